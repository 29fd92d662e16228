#include "templates/forms/card_file_commands.h"

#include <deque>
#include <mutex>

#include "config/config_db.h"
#include "config/config_db_items.h"
#include "foundation/locks.h"
#include "foundation/message_boxes.h"
#include "foundation/neighbour_services.h"
#include "foundation/report_except.h"
#include "foundation/text_utils.h"
#include "model/account.h"
#include "model/accounts_list.h"
#include "templates/forms/form_submission.h"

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

void RunSubmitCardFileCommand() {
  TSubmitCardFileCommand c;
  if (!PeekCardFileCommand(c)) return;
  TCardFileLink *found = nullptr;
  const std::u16string wanted = UpperCaseW(c.CardFileName);
  if (TConfigDB *db = GetConfigDB())
    for (int i = 0; i < db->CardFileCount() && !found; ++i)
      if (TCardFileLink *link = db->GetCardFile(i); link && UpperCaseW(link->GetWStr(1)) == wanted) found = link;
  if (!found) {
    ErrorBox(u"Submission form " + wanted + u" not found");
    if (c.Event) c.Event->SetEvent();
    FinishCardFileCommand();
    return;
  }
  TUser *user = c.User.empty() ? nullptr : LookupUserByName(c.User);
  try {
    FormSubmissionServices().ShowCardFileSubmiter(user, *found, c.Options, c.CardFileData, nullptr);
  } catch (const std::exception &e) {
    WriteExLog(u"card_file_commands", u"RunSubmitCardFileCommand", &e);
  }
  // The window has closed (or never opened): the waiting command line goes
  // on, and so does the queue.
  if (c.Event) c.Event->SetEvent();
  FinishCardFileCommand();
}

bool HandleCardFileRequest(WPARAM Code, TObject *Payload) {
  if (Code == kRequestAddCardFile) {
    if (auto *r = dynamic_cast<TSubmitCardFileRequest *>(Payload)) AddCardFileCommand(r->Command);
    return true;
  }
  if (Code == kRequestRunCardFile) {
    RunSubmitCardFileCommand();
    return true;
  }
  return false;
}
