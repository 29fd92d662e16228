/*
 * Starts address book synchronisations on background threads and keeps a record of them by book
 * address. SyncBookNow launches the thread, whose callbacks pass log texts, deleted contacts and
 * login questions back to the book, the window and AskLogin. A finished run stays in fRuns, marked
 * Done, until the next start for that book or WaitAll joins its thread. fLock guards the map and
 * the Done flags, while the atomic fStopping lets StopAll break off a login wait.
 */
#include "addrbook/net/book_sync_runs.h"

#include <chrono>
#include <future>
#include <vector>

#include "addrbook/addr_window_data.h"
#include "addrbook/address_book.h"
#include "addrbook/net/carddav_sync.h"
#include "foundation/messages.h"
#include "foundation/report_except.h"
#include "net/tasks/base_cc_mail_task.h"
#include "net/tls/tls_socket.h"
#include "platform/message_loop.h"

namespace {

constexpr int kMsgEnterLoginData = 3671;

}  // namespace

TBookSyncRuns &TBookSyncRuns::Instance() {
  static TBookSyncRuns runs;
  return runs;
}

TBookSyncRuns::~TBookSyncRuns() { StopAll(); }

bool TBookSyncRuns::AskLogin(std::u16string &User, std::u16string &Password) {
  if (fStopping) return false;
  auto prompt = std::make_shared<TMailLoginPrompt>();
  prompt->Caption = GetLngString(kMsgEnterLoginData);
  prompt->ShowCheckBox = false;
  prompt->User = User;
  prompt->Password = Password;
  // Shared ownership matters here: a stop can end the wait below before the posted question has
  // run, and the lambda must still find a live prompt and promise.
  auto answer = std::make_shared<std::promise<bool>>();
  std::future<bool> answered = answer->get_future();
  const bool posted = MailTaskPromptHooks().OnMainThread(
      [prompt, answer] { answer->set_value(MailTaskPromptHooks().AskLogin(*prompt)); }, false);
  if (!posted) return false;
  // The user takes the time they need; only the program's end stops the wait.
  while (answered.wait_for(std::chrono::milliseconds(100)) != std::future_status::ready)
    if (fStopping) return false;
  if (!answered.get()) return false;
  User = prompt->User;
  Password = prompt->Password;
  return true;
}

bool TBookSyncRuns::Running(const TAddressBook &Book) {
  std::lock_guard lock(fLock);
  auto it = fRuns.find(&Book);
  return it != fRuns.end() && !it->second->Done;
}

bool TBookSyncRuns::SyncBookNow(TAddrWindowData &Data, TAddressBook &Book) {
  if (!Book.CanSync() || (Book.fBookType == abhCardDAVServer && Book.fSyncServer.empty())) return false;
  std::lock_guard lock(fLock);
  auto it = fRuns.find(&Book);
  if (it != fRuns.end()) {
    if (!it->second->Done) return false;
    // Done was set under fLock as the thread's last step, so this join is short even with the lock
    // held. Erasing the entry unjoined would end the program, as std::thread demands.
    it->second->Thread.join();
    fRuns.erase(it);
  }
  Data.AllocateHandle();
  // The run's trust question about the server's certificate reaches the
  // main thread (where this is called) through its receiver.
  if (IsMainThread()) EnsureTlsSocketSync();
  auto run = std::make_unique<TRun>();
  // The pointer stays valid when the unique_ptr moves into the map, since the TRun itself does not
  // move.
  TRun *r = run.get();
  TAddressBook *book = &Book;
  TAddrWindowData *data = &Data;
  r->Thread = std::thread([this, r, book, data] {
    TCardDAVProto p(*book);
    p.OnLog = [book, data](int Code, const std::u16string &Text) {
      book->AddLog(Text);
      if (Code != 224) data->AddLog(book, Text);
    };
    p.OnAskLogin = [this](std::u16string &User, std::u16string &Password) { return AskLogin(User, Password); };
    p.OnLocalDeletions = [data](std::vector<std::unique_ptr<TAddressItem>> Copies) {
      data->PostCloudDeleted(std::move(Copies));
    };
    try {
      p.Run();
    } catch (const std::exception &e) {
      // Storing the book's last synchronisation can fail too; the thread must not end the program.
      WriteExLog(u"AddrBook", u"SyncBookNow", &e);
    }
    data->PostBookModified(*book);
    // The caller holds fLock until the run is in fRuns, so even a very quick run is marked Done
    // only after that.
    std::lock_guard done(fLock);
    r->Done = true;
  });
  fRuns[&Book] = std::move(run);
  return true;
}

void TBookSyncRuns::StopAll() {
  // Must come before the wait, or a run sitting in AskLogin would hold up its join.
  fStopping = true;
  WaitAll();
  fStopping = false;
}

void TBookSyncRuns::WaitAll() {
  std::map<const TAddressBook *, std::unique_ptr<TRun>> runs;
  {
    // The joins happen after this lock is released, because a run needs fLock to set Done and
    // would otherwise deadlock.
    std::lock_guard lock(fLock);
    runs.swap(fRuns);
  }
  for (auto &[book, run] : runs)
    if (run->Thread.joinable()) run->Thread.join();
}
