#pragma once
// The login prompts of the mail tasks: the ID-and-password dialog answers
// the login data requests of the POP3, SMTP and IMAP tasks on the main
// thread; a worker (an IMAP connection's thread) hands its prompt, and the
// storing of what was typed, to the main thread and waits for the answer a
// bounded time. The account's password prompt is the password dialog's
// (dialogs/).

// Fills the hooks; the message target of the workers' prompts is made on the
// main thread. Called by a start-up step of the program and by tests.
void InstallLoginPrompts();
