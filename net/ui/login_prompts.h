#pragma once
// The login prompts of the mail tasks: the ID-and-password dialog answers
// the POP3 and SMTP tasks' password requests (on the main thread) and the
// account's password prompt, which IMAP connections ask from their own
// threads: a worker hands the prompt to the main thread and waits for the
// answer a bounded time.

// Fills the hooks; the message target of the workers' prompts is made on the
// main thread. Called by a start-up step of the program and by tests.
void InstallLoginPrompts();
