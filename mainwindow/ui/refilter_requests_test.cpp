// The main window's re-filter request with the real window offscreen: the
// command line's run over a folder ends by itself and only then lets the
// waiting task go on; a folder of the request opens the window for the user.

#include "mainwindow/ui/refilter_requests.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QPointer>

#include <memory>

#include "config/window_layout.h"
#include "config/workplace_settings.h"
#include "filters/ui/refilter_window.h"
#include "filters/ui/sorting_office.h"
#include "foundation/cmdline_tasks.h"
#include "foundation/data_container.h"
#include "foundation/locks.h"
#include "mainwindow/ui/mailer_form.h"
#include "model/account.h"
#include "msglist/ui/folders_frame_test_support.h"
#include "organizer/refilter_action.h"
#include "net/ui/log_view.h"

namespace {

class RefilterRequestsTest : public FolderTreeHoldersTest {
protected:
  void SetUp() override {
    MainWindowConfig() = TMainWindowConfig();
    TWorkplaceSettings &w = WorkplaceSettings();
    w.ShowLog = w.ShowAutoview = w.ShowTips = false;
    w.LastFolder.clear();
    FolderTreeHoldersTest::SetUp();
    Home = OpenAccount(u"Home");
    Home->Inbox = NewTreeFolder(Home, u"Inbox");
    Form.reset(TBasicForm::CreateForm<TMailerForm>());
    Form->DoInitialize();
  }
  void TearDown() override {
    Form.reset();
    FolderTreeHoldersTest::TearDown();
  }
  TMsgHunter *Handle(WPARAM W, LPARAM L, std::unique_ptr<TObject> Carried) {
    TWindowMessage M{};
    M.Msg = kRefilterSelectedFolderRequest;
    M.WParam = W;
    M.LParam = L;
    M.Object = std::move(Carried);
    TMsgHunter *opened = nullptr;
    EXPECT_TRUE(HandleRefilterRequest(*Form, M, &opened));
    return opened;
  }
  TUser *Home = nullptr;
  std::unique_ptr<TMailerForm> Form;
};

TEST_F(RefilterRequestsTest, TheCommandLinesRunEndsByItselfAndThenLetsTheTaskGoOn) {
  TPellamEvent done(true, false);
  auto params = std::make_shared<TDataContainer>();
  params->SetPtr(201, Home->Inbox);
  params->SetBool(202, true);
  QPointer<TMsgHunter> w = Handle(1, 0, std::make_unique<TRefilterRequest>(params, done.GetHandle()));
  ASSERT_TRUE(w);
  EXPECT_TRUE(w->IncomingBox()->isChecked());
  EXPECT_FALSE(w->ReadBox()->isChecked());
  // The request lives with the window: the task waits until the run ended and the window went.
  EXPECT_FALSE(done.WaitFor(0));
  ASSERT_TRUE(PumpUntil([&] { return w.isNull(); }));
  EXPECT_TRUE(done.WaitFor(0));

  // Without a folder nothing opens, and the task goes on at once.
  TPellamEvent none(true, false);
  auto empty = std::make_shared<TDataContainer>();
  EXPECT_EQ(Handle(1, 0, std::make_unique<TRefilterRequest>(empty, none.GetHandle())), nullptr);
  EXPECT_TRUE(none.WaitFor(0));
}

TEST_F(RefilterRequestsTest, AFolderOfTheRequestOpensTheWindowForTheUser) {
  QPointer<TMsgHunter> w = Handle(0, reinterpret_cast<LPARAM>(Home->Inbox), nullptr);
  ASSERT_TRUE(w);
  EXPECT_TRUE(w->isVisible());
  EXPECT_FALSE(w->Running());  // the user starts it
  w->close();
  ASSERT_TRUE(PumpUntil([&] { return w.isNull(); }));
  TWindowMessage other{};
  other.Msg = 3050;
  EXPECT_FALSE(HandleRefilterRequest(*Form, other));
}

// The scheduler's run: the window opens as the action's log type says and
// closes by itself when the run ended.
TEST_F(RefilterRequestsTest, AScheduledRunShowsItsWindowAsTheLogTypeSaysAndClosesByItself) {
  InstallRefilterTaskRunner();
  struct TCase {
    std::int32_t LogType;
    bool Shown, LogShown;  // the log only counts in a shown window
  } cases[] = {{0, false, false}, {1, true, false}, {2, true, true}};
  for (const TCase &c : cases) {
    TRefilterTask task;
    task.Folders = {Home->Inbox};
    task.Options = RefilterOptions(1, c.LogType);
    task.MainAction();
    QPointer<TMsgHunter> w;
    for (QWidget *top : QApplication::topLevelWidgets())
      if (auto *h = qobject_cast<TMsgHunter *>(top)) w = h;
    ASSERT_TRUE(w) << c.LogType;
    EXPECT_TRUE(w->IncomingBox()->isChecked());
    EXPECT_EQ(w->isVisible(), c.Shown) << c.LogType;
    if (c.Shown) {
      EXPECT_EQ(!w->Log()->isHidden(), c.LogShown) << c.LogType;
    }
    ASSERT_TRUE(PumpUntil([&] { return w.isNull(); })) << c.LogType;
  }
  TRefilterTask::RunHook() = nullptr;
}

}  // namespace
