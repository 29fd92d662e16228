// The scheduler's folder maintenance through the maintenance window: the
// action's setup keeps what the window shows, and a queued run compacts its
// folders on a real enciphered base and closes the window by itself.

#include "organizer/ui/maintenance_setup.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QPushButton>
#include <QTimer>

#include <memory>
#include <string>
#include <vector>

#include "model/account_test_support.h"
#include "model/folder.h"
#include "model/folder_registry.h"
#include "model/message_record.h"
#include "msgbase/base_test_support.h"
#include "msgbase/folder_actions.h"
#include "msgbase/ui/folder_maintenancer.h"
#include "msgbase/unix_msg_base.h"
#include "net/tasks/task_executor.h"
#include "organizer/maintenance_action.h"
#include "tests/support/folder_store_env.h"
#include "tests/support/saved_state.h"

namespace {

// Runs each test on an account with standard folders, while a lambda in MainWindowServices catches
// posted task pointers in fPosted so that the test decides when a task executes. Both tests steer
// the window through FolderMaintenancerRunHook, which checks or changes the controls and queues a
// click or a timeout for the window's event loop. SetUp and TearDown both clear the task queue, so
// nothing queued passes from one test to the next.
class MaintenanceSetupTest : public AccountFixture {
protected:
  void SetUp() override {
    AccountFixture::SetUp();
    InitializeFldActions();
    InstallMaintenanceWindow();
    fUser = AddWithStdFolders(u"Work");
    fUser->SetOKPassword(true);
    TMntTask::ClearQueue();
    // The third argument carries the task itself. Wrapping it in a unique_ptr takes ownership, so
    // a task that a test never runs is still freed when fPosted is cleared.
    MainWindowServices().PostToMainWindow = [this](std::uint32_t, std::uintptr_t, std::uintptr_t L) {
      fPosted.emplace_back(reinterpret_cast<TMntTask *>(L));
    };
  }
  void TearDown() override {
    fPosted.clear();
    TMntTask::ClearQueue();
    FolderMaintenancerRunHook() = nullptr;
    FinalizeFldActions();
    InstallUnixFolderStore();
    AccountFixture::TearDown();
  }
  // Turns folders into the text form that the settings' Folders field holds, so expected and
  // actual choices compare as plain strings.
  std::u16string IdsOf(const std::vector<TMailFolder *> &Folders) {
    TFolderIDList ids;
    ids.FillFromList(Folders);
    return ids.Text();
  }
  void Store(const std::string &Text, std::uint32_t Flags) {
    TUnixMsgBase mb(fUser->Inbox);
    ASSERT_TRUE(mb.BeginWrite());
    TMemoryStream s(Text);
    // Rewound so that the store reads from the first byte, wherever the constructor left the
    // position.
    s.Seek(0, soBeginning);
    ASSERT_GE(mb.StoreMsgExMemo(&s, "", Flags, 0, u""), 0);
    mb.EndWrite();
  }
  std::vector<std::string> Stored() { return StoredMessagesOf(fUser->Inbox); }
  TSavedState<std::function<bool(TObject *, TMaintenanceSettings &)>> fSavedEdit{TTimeMntAction::EditHook()};
  TSavedState<std::function<void(const TMaintenanceSettings &)>> fSavedRun{TMntTask::RunHook()};
  TUser *fUser = nullptr;
  std::vector<std::unique_ptr<TMntTask>> fPosted;
};

TEST_F(MaintenanceSetupTest, TheSetupShowsTheActionsFoldersAndKeepsWhatTheWindowHolds) {
  TTimeMntAction a;
  TMaintenanceSettings s;
  s.Folders = IdsOf({fUser->Inbox});
  s.Compress = true;
  a.SetSettings(s);
  FolderMaintenancerRunHook() = [this](TFolderMaintenancer &W) {
    EXPECT_EQ(W.GetFolderList(), (std::vector<TMailFolder *>{fUser->Inbox}));
    EXPECT_TRUE(W.cbCompress->isChecked());
    EXPECT_TRUE(W.bStart->isHidden());
    W.SetFolders({fUser->Trash});
    W.cbCompress->setChecked(false);
    W.cbKillDupes->setChecked(true);
    W.cbNoModality->setChecked(true);
    // The zero timer delivers the click from the event loop, after this hook has returned, and so
    // after the controls were changed.
    QTimer::singleShot(0, W.bOK, &QPushButton::click);
  };
  ASSERT_TRUE(a.Edit(nullptr));
  // Folders and Compress now differ from what SetSettings gave, so these checks cannot pass on the
  // old values.
  const TMaintenanceSettings r = a.Settings();
  EXPECT_EQ(r.Folders, IdsOf({fUser->Trash}));
  EXPECT_FALSE(r.Compress);
  EXPECT_TRUE(r.DelDupes);
  EXPECT_TRUE(r.NoModal);

  // With no folder ticked the action keeps none.
  FolderMaintenancerRunHook() = [](TFolderMaintenancer &W) {
    W.SetFolders({});
    QTimer::singleShot(0, W.bOK, &QPushButton::click);
  };
  ASSERT_TRUE(a.Edit(nullptr));
  EXPECT_TRUE(a.Settings().Folders.empty());
}

TEST_F(MaintenanceSetupTest, AQueuedRunCompactsItsFoldersAndItsWindowClosesWhenDone) {
  // The lone byte 0x80 is not valid UTF-8, so the exact comparison at the end would reveal a text
  // conversion on the way through the base.
  const std::string kept = "Subject: kept\r\n\r\nstays \x80\r\n";
  // The deleted message is stored ahead of the kept one, so the compaction has to drop a record
  // that lies before one it must preserve.
  Store("Subject: gone\r\n\r\ngoes\r\n", mmflag::Deleted);
  Store(kept, 0);
  TTimeMntAction a;
  TMaintenanceSettings s;
  s.Folders = IdsOf({fUser->Inbox});
  s.Compress = true;
  a.SetSettings(s);
  bool stop = false;
  a.Execute(stop);
  // Execute only posts the task; the folder is compacted later, when the test calls _Execute.
  ASSERT_EQ(fPosted.size(), 1u);
  bool shown = false;
  FolderMaintenancerRunHook() = [&](TFolderMaintenancer &W) {
    shown = true;
    EXPECT_TRUE(W.cbCompress->isChecked());
    EXPECT_FALSE(W.cbPurge->isChecked());
    // A run that never ends fails the test rather than hang it.
    QTimer::singleShot(20000, &W, [&W] { W.done(QDialog::Rejected); });
  };
  // The main window runs it: the modal window returns once the run ended.
  std::unique_ptr<TMntTask> t = std::move(fPosted.front());
  fPosted.clear();
  t->_Execute();
  EXPECT_TRUE(shown);
  EXPECT_EQ(Stored(), (std::vector<std::string>{kept}));
  EXPECT_EQ(TMntTask::QueueCount(), 0u);
}

}  // namespace
