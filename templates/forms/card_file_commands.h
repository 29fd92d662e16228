#pragma once
// The queue of form submissions. Every submission window (from the command
// line, the message list or any other caller) is opened through it, one at a
// time from its head: adding to an empty queue asks the main window (request
// kRequestRunCardFile) to run the head.

#include <cstddef>

#include "foundation/main_requests.h"
#include "msgformat/mail_services.h"

inline constexpr WPARAM kRequestRunCardFile = 51;

// Appends the command; when it is now the only one, posts the request (a
// main window that is gone drops the queue).
void AddCardFileCommand(const TSubmitCardFileCommand &Command);
// A command's waiter (TSubmitCardFileCommand::Waiter) that signals Event
// when its last hold is released.
std::shared_ptr<const void> MakeCardFileWaiter(TEventHandle Event);
// Drops every command waiting (the program closes before their forms
// open): their waiting callers go on.
void DropCardFileCommands();
// The command at the head; false when the queue is empty.
bool PeekCardFileCommand(TSubmitCardFileCommand &Command);
// Removes the head once its window has closed; posts the request again when
// more commands wait.
void FinishCardFileCommand();
std::size_t PendingCardFileCommands();

// Runs the head of the queue (the main window's request kRequestRunCardFile):
// opens the submission window of the installed form of that name, or says
// "Submission form %s not found"; once the window has closed the command's
// waiter is released and the next command goes on.
void RunSubmitCardFileCommand();
// The main window's requests of the queue: kRequestAddCardFile carries a
// TSubmitCardFileRequest (a command from the command line), and
// kRequestRunCardFile runs the head. False for any other code.
inline constexpr WPARAM kRequestAddCardFile = 50;
bool HandleCardFileRequest(WPARAM Code, TObject *Payload);

// A command as a posted object.
class TSubmitCardFileRequest : public TObject {
public:
  TSubmitCardFileCommand Command;
};
