/*
 * Drives the refresh event by hand with a settable clock: the test sets the login state, asks for
 * the due time, runs the event and counts the requests queued on the task. Nothing connects,
 * because the service that hands tasks to the connection centre is replaced by one that does
 * nothing.
 */
#include "imap/imap_refresh_event.h"

#include <gtest/gtest.h>

#include <climits>

#include "foundation/date_time.h"
#include "model/account.h"
#include "model/folder.h"
#include "model/imap_folders.h"
#include "model/model_services.h"
#include "model/model_test_support.h"

namespace {

TFileTime gNow = 0;
TFileTime TestClock() { return gNow; }
constexpr std::int64_t kSecond = 10000000;

class ImapRefreshEventTest : public ModelTest {
protected:
  void SetUp() override {
    // Kept so that TearDown can give the service back to the tests that follow.
    fAddToCentre = NetworkTaskServices().AddTaskToConnectionCentre;
    NetworkTaskServices().AddTaskToConnectionCentre = [](TMailConnectionCentreTask *) {};
    gNow = 133000000000000000LL;
    SetUtcClock(TestClock);
    fUser = NewUser(u"imap", uptIMAP);
    TMailFolder *inbox = Imap(fUser->Folders, u"INBOX");
    Imap(inbox, u"Lists");
    Imap(fUser->Folders, u"Sent");
    Sub(fUser.get(), fUser->Folders, u"Local");  // not an IMAP folder
  }
  void TearDown() override {
    SetUtcClock(nullptr);
    NetworkTaskServices().AddTaskToConnectionCentre = fAddToCentre;
    ModelTest::TearDown();
  }
  TMailFolder *Imap(TMailFolder *Parent, const std::u16string &Name) {
    fFolders.push_back(std::make_unique<TImapMailFolder>());
    TMailFolder *F = fFolders.back().get();
    F->AfterConstruction();
    F->SetData(fUser.get(), Parent, Name);
    Parent->AddSubFolder(F);
    return F;
  }
  std::unique_ptr<TUser> fUser;
  // Owns the folders made by Imap; the folder tree is given plain pointers to them.
  std::vector<std::unique_ptr<TMailFolder>> fFolders;
  std::function<void(TMailConnectionCentreTask *)> fAddToCentre;
};

TEST_F(ImapRefreshEventTest, DueAtOnceAfterLoginThenEveryIntervalOrOnceOnly) {
  for (std::int64_t interval : {600, 0}) {
    SCOPED_TRACE(interval);
    TImapConnectionCentreMailTask task(fUser.get());
    TImapRefreshFoldersEvent e(task, interval);
    EXPECT_EQ(e.GetDue(), INT64_MAX);  // not logged in
    task.SetState(mtsLogged);
    EXPECT_EQ(e.GetDue(), static_cast<std::int64_t>(gNow));
    const std::size_t before = task.PendingRequestCount();
    e.ExecuteEvent();
    const std::size_t folders = task.PendingRequestCount() - before;
    // INBOX, its sub-folder Lists, and Sent; Local is passed over because it is not an IMAP
    // folder.
    EXPECT_EQ(folders, 3u);  // every IMAP folder, sub-folders too
    gNow += 10 * kSecond;
    // The clock has moved 10 seconds since the run, so they are taken off again: with 600 the
    // event is due 590 seconds from now.
    EXPECT_EQ(e.GetDue(), interval ? static_cast<std::int64_t>(gNow) - 10 * kSecond + interval * kSecond : INT64_MAX);
    task.SetState(mtsWait);
    EXPECT_EQ(e.GetDue(), INT64_MAX);
  }
}

}  // namespace
