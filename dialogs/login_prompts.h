#pragma once
// The login prompts of the mail tasks: the ID-and-password request of the
// POP3, SMTP and IMAP tasks, answered on the main thread by the dialog that
// the windows give (dialogs/ui); a worker (an IMAP connection's thread) hands
// its prompt, and the storing of what was typed, to the main thread through
// the cross-thread dispatcher and waits for the answer a bounded time.
// Without the windows a request cancels.

#include <functional>

#include "net/tasks/base_cc_mail_task.h"

// The ID-and-password dialog as the windows show it (main thread): true on
// OK with the prompt's fields as typed.
using TIdPswDlgPresenter = std::function<bool(TMailLoginPrompt &Prompt)>;
TIdPswDlgPresenter &IdPswDlgPresenter();

// Fills the mail tasks' prompt hooks; the dispatcher is made on the main
// thread. Called by a start-up step of the program and by tests.
void InstallLoginPrompts();
