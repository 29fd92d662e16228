#pragma once
// The main window's re-filter request (3136): the "Re-filter Messages"
// window over a folder. From the command line ("/REFILTER", WParam 1 with
// its options) it runs at once and closes when done, and the waiting task
// goes on when the window has gone; with a folder, or with nothing (the
// current folder), it opens for the user to start. Main thread.

#include "platform/message_loop.h"

class TMailerForm;
class TMailFolder;
class TMsgHunter;

// Handles 3136; false for every other message. The window it opens, or
// nullptr (Opened, when given).
bool HandleRefilterRequest(TMailerForm &F, TWindowMessage &M, TMsgHunter **Opened = nullptr);

// The scheduler's re-filter runs: each opens the window over the action's
// folders, preset and started at once (TRefilterTask::RunHook).
void InstallRefilterTaskRunner();
