#include "templates/forms/card_file_commands.h"

#include <deque>
#include <mutex>

#include "foundation/neighbour_services.h"

namespace {

struct TQueue {
  std::mutex Lock;
  std::deque<TSubmitCardFileCommand> Commands;
};

TQueue &Queue() {
  static auto *q = new TQueue;
  return *q;
}

void PostRun() { PostMessage(MainWindowHooks().MessageTarget(), WM_MAIN_REQUEST, kRequestRunCardFile, 0); }

struct TInstall {
  TInstall() { TemplateServices().AddCardFileCommand = [](const TSubmitCardFileCommand &C) { AddCardFileCommand(C); }; }
} gInstall;

}  // namespace

void AddCardFileCommand(const TSubmitCardFileCommand &Command) {
  bool first = false;
  {
    std::lock_guard<std::mutex> guard(Queue().Lock);
    Queue().Commands.push_back(Command);
    first = Queue().Commands.size() == 1;
  }
  if (first) PostRun();
}

bool PeekCardFileCommand(TSubmitCardFileCommand &Command) {
  std::lock_guard<std::mutex> guard(Queue().Lock);
  if (Queue().Commands.empty()) return false;
  Command = Queue().Commands.front();
  return true;
}

void FinishCardFileCommand() {
  bool more = false;
  {
    std::lock_guard<std::mutex> guard(Queue().Lock);
    if (!Queue().Commands.empty()) Queue().Commands.pop_front();
    more = !Queue().Commands.empty();
  }
  if (more) PostRun();
}

std::size_t PendingCardFileCommands() {
  std::lock_guard<std::mutex> guard(Queue().Lock);
  return Queue().Commands.size();
}
