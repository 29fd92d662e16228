// The server message manager over a POP3 task and Dovecot: what it lists,
// how it sorts, opening a message, and starting the transfer.

#include "net/ui/fetch_mgr.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QPointer>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QScreen>
#include <QSplitter>
#include <QTreeWidget>

#include <chrono>

#include "config/store_files.h"
#include "config/window_layout.h"
#include "config/window_sizes.h"
#include "config/workplace_settings.h"
#include "foundation/file_streams.h"
#include "foundation/files_paths.h"
#include "model/account_settings.h"
#include "net/pop3/pop3_mail_task.h"
#include "net/pop3/pop3_test_support.h"

namespace {

using namespace pop3_test;

const char *const kSubjects[] = {"Re: beta", "alpha", "Re: Gamma", "delta"};

std::string Message(int I) {
  std::string M = "From: Sender " + std::to_string(I) + " <s" + std::to_string(I) + "@example.org>\n"
                  "To: tester@example.org\nSubject: " + kSubjects[I - 1] + "\n"
                  "Message-ID: <m" + std::to_string(I) + "@example.org>\n\n";
  // Big enough that a download is still running when the second request comes.
  for (int L = 0; L < 20000 * I; ++L) M += "line " + std::to_string(L) + " of message " + std::to_string(I) + "\n";
  return M;
}

// The task makes the window itself, so the test has to look for it; null until one is visible,
// which suits polling from PumpUntil.
TFetchMgr *OpenManager() {
  for (QWidget *W : QApplication::topLevelWidgets())
    if (auto *F = qobject_cast<TFetchMgr *>(W); F && F->isVisible()) return F;
  return nullptr;
}

class FetchMgrTest : public Pop3Test {
protected:
  void SetUp() override {
    Pop3Test::SetUp();
    // Window placements go to the test's own working folder.
    ResetWindowLayout();
    const std::u16string Work = Utf8ToUtf16(fDir);
    WorkplaceSectionHooks().WorkingDirectory = [Work] { return Work; };
    // The openers are shared by the whole process. They are saved before being replaced, and
    // TearDown must put them back because the new one captures this fixture.
    fOldOpeners = FetchMgrOpeners();
    // Records the action and the complete text of the file instead of opening a window, so a test
    // can tell which request was served and with what content.
    FetchMgrOpeners().Open = [this](TUser *, const std::u16string &File, TDspAct A) {
      std::unique_ptr<TStream> In = WrapStoreStream(TDosStream::CreateW(File, foRead));
      std::string Text;
      char Buf[65536];
      for (std::int64_t Got; (Got = In->Read(Buf, sizeof Buf)) > 0;) Text.append(Buf, static_cast<std::size_t>(Got));
      Opened.push_back({A, Text});
      return false;
    };
  }
  void TearDown() override {
    FetchMgrOpeners() = fOldOpeners;
    WorkplaceSectionHooks().WorkingDirectory = nullptr;
    ResetWindowLayout();
    Pop3Test::TearDown();
  }
  void Deliver(TDovecotPeer &P, const std::string &Msg) { ASSERT_EQ(P.Save(Msg), 0); }
  std::string MailboxStatus(TDovecotPeer &P) { return P.InboxStatus(); }
  // Delivers messages and window events until Done or 30 seconds.
  static bool PumpUntil(const std::function<bool()> &Done) {
    // A steady clock, so that a change of the system time can neither cut the wait short nor
    // stretch it.
    const auto Until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!Done() && std::chrono::steady_clock::now() < Until) {
      ProcessMessages();
      QApplication::processEvents();
      WaitForMessages(10);
    }
    // Asked once more after the loop, so a condition met during the last turn still counts
    // although the time is up.
    return Done();
  }
  // Runs the full time with no condition to end it early: it gives something that must not happen
  // the chance to show itself.
  static void PumpFor(int Ms) {
    const auto Until = std::chrono::steady_clock::now() + std::chrono::milliseconds(Ms);
    while (std::chrono::steady_clock::now() < Until) {
      ProcessMessages();
      QApplication::processEvents();
      WaitForMessages(10);
    }
  }
  struct TOpened {
    TDspAct Act;
    std::string Text;
  };
  std::vector<TOpened> Opened;
  TFetchMgrOpeners fOldOpeners;
};

TEST_F(FetchMgrTest, ListsSortsOpensAndTransfersWhatIsMarked) {
  PELLAM_NEED_DOVECOT_POP3();
  TDovecotPeer Peer;
  ASSERT_NE(Peer.Pop3Port, 0);
  std::vector<std::string> Sent;
  for (int I = 1; I <= 4; ++I) {
    Sent.push_back(Message(I));
    Deliver(Peer, Sent.back());
  }
  TAccountSettings A(*U);
  A.SetAuthMethod(pamApop);
  UsePort(Peer.Pop3Port);

  TPOPMailTask Task(U, 1, false, false, false);
  Task.Execute();
  TFetchMgr *W = nullptr;
  ASSERT_TRUE(PumpUntil([&] { return (W = OpenManager()) != nullptr; })) << EventDump();
  EXPECT_NE(W->windowTitle().indexOf(QStringLiteral("Message Dispatcher")), -1);

  // Every message with its header; the newest first at the start.
  std::vector<const TPopMessage *> Shown = W->Shown();
  // An ASSERT, since the loop below indexes four entries.
  ASSERT_EQ(Shown.size(), 4u);
  for (std::size_t I = 0; I < 4; ++I) {
    // Row 0 is message 4 with kSubjects[3], row 3 is message 1 with kSubjects[0].
    EXPECT_EQ(Shown[I]->N, static_cast<std::int32_t>(4 - I));
    EXPECT_NE(Shown[I]->FHeaders.find(std::string("Subject: ") + kSubjects[3 - I]), std::string::npos);
  }
  EXPECT_EQ(W->List()->topLevelItem(0)->text(6), QStringLiteral("Sender 4 <s4@example.org>"));

  // By subject, "Re:" aside and without regard to case.
  W->SortBy(kPopColSubject);
  std::vector<std::int32_t> Order;
  for (const TPopMessage *M : W->Shown()) Order.push_back(M->N);
  EXPECT_EQ(Order, (std::vector<std::int32_t>{2, 1, 4, 3}));
  W->SetSortDescend(true);
  Order.clear();
  for (const TPopMessage *M : W->Shown()) Order.push_back(M->N);
  EXPECT_EQ(Order, (std::vector<std::int32_t>{3, 4, 1, 2}));

  // Open message 4 (the largest); asking for message 1 meanwhile does nothing.
  W->List()->setCurrentItem(W->List()->topLevelItem(1));
  // The descending sort left the order 3, 4, 1, 2, so row 1 is message 4. The check guards the row
  // numbers used here against a change of that order.
  ASSERT_EQ(W->Shown()[1]->N, 4);
  // The two requests differ in their action, so the recorded Act shows which of them was carried
  // out.
  W->GetCurrent(daReply);
  EXPECT_TRUE(W->Progress()->isVisibleTo(W));
  W->List()->setCurrentItem(W->List()->topLevelItem(3));
  W->GetCurrent(daShow);
  ASSERT_TRUE(PumpUntil([&] { return !Opened.empty(); }));
  // Opened is already filled by now; pumping on gives a second open time to arrive before the
  // entries are counted.
  PumpFor(300);
  ASSERT_EQ(Opened.size(), 1u) << "the second request while one downloads did nothing";
  EXPECT_EQ(Opened[0].Act, daReply);
  EXPECT_EQ(Opened[0].Text, WithCrLf(Sent[3]));
  EXPECT_FALSE(W->Progress()->isVisibleTo(W));

  // Receive 1 and 3, delete 3 and 2.
  W->ChangeFlag(pmfReceive, dfsReset, true);
  // Both flags are cleared on all messages first, because the toggle further down sets a mark only
  // where none was. The calls that pass false work on the selection made just before them.
  W->ChangeFlag(pmfDelete, dfsReset, true);
  W->SortBy(kPopColNumber);
  // Rows of the list and entries of Shown share their index. The number is read from Shown, so the
  // loop holds for either sort direction.
  for (int I = 0; I < 4; ++I) W->List()->topLevelItem(I)->setSelected(W->Shown()[static_cast<std::size_t>(I)]->N % 2 == 1);
  W->ChangeFlag(pmfReceive, dfsSet, false);
  for (int I = 0; I < 4; ++I) {
    const std::int32_t N = W->Shown()[static_cast<std::size_t>(I)]->N;
    // Every row gets an explicit true or false, which also drops message 1 from the earlier
    // selection while 3 stays selected.
    W->List()->topLevelItem(I)->setSelected(N == 2 || N == 3);
  }
  // The marks are now: 1 receive, 2 delete, 3 receive and delete, 4 none.
  W->ChangeFlag(pmfDelete, dfsToggle, false);
  // The window frees itself after the transfer starts, so W may dangle from here on; the QPointer
  // turns null when that happens.
  QPointer<TFetchMgr> Alive(W);
  W->DoFetch();
  // An error ends the wait as well, so a failed transfer is reported by the checks below without
  // using up the 30 seconds.
  ASSERT_TRUE(PumpUntil([&] { return Task.State() == mtsFinished || Task.State() == mtsError; }));
  EXPECT_TRUE(Alive.isNull()) << "the window closed and freed itself";
  // Message 4 was opened earlier but not marked for receiving, so it must not turn up in the
  // inbox.
  EXPECT_EQ(Payloads(Inbox), (std::vector<std::string>{WithCrLf(Sent[0]), WithCrLf(Sent[2])})) << EventDump();
  // Four delivered less the two marked for deletion, 2 and 3, leaves messages 1 and 4.
  EXPECT_NE(MailboxStatus(Peer).find("messages=2"), std::string::npos) << MailboxStatus(Peer);
}

// A window left open after its session ended touches nothing: starting the
// transfer only closes it.
TEST_F(FetchMgrTest, StartingAfterTheSessionEndedOnlyCloses) {
  // Collects whatever reaches the target that the window takes for its task, so the test can check
  // which notices were sent.
  std::vector<std::uint32_t> TaskGot;
  const HWND Pck = AllocateMessageTarget([&](TWindowMessage &M) -> LRESULT {
    TaskGot.push_back(M.Msg);
    return 0;  // 3108: no session runs
  });
  TPopMsgList ML;
  ML.SetSizes("1 100\r\n");
  std::atomic<int> Action{paNone};
  std::int32_t Cur = 0;
  std::atomic<HWND> Handle{0};
  auto Ev = std::make_shared<TPopDispatchEvent>();
  // Ev holds plain pointers to locals of this test. They have to outlive the window, which is why
  // it is freed before the test returns.
  Ev->ML = &ML;
  Ev->A = &Action;
  Ev->M = &Cur;
  Ev->DispatcherHandle = &Handle;
  std::vector<std::unique_ptr<TPopMessage>> Msgs;
  TPopMsgFlags F;
  F.Include(pmfHeader);
  Msgs.push_back(std::make_unique<TPopMessage>(1, "Subject: one\r\n\r\n", F, 100));
  auto *W = new TFetchMgr();
  W->SetData(U, std::move(Msgs), Ev, Pck);
  W->show();
  // The window publishes its handle through the shared event data, where the session side can read
  // it.
  EXPECT_EQ(Handle.load(), W->Handle());
  QPointer<TFetchMgr> Alive(W);
  // Gives the transfer something to pass on: had DoFetch written the marks back, the flag check on
  // ML below would see this one.
  W->ChangeFlag(pmfReceive, dfsSet, true);
  W->DoFetch();
  ProcessMessages();
  QApplication::processEvents();
  // processEvents does not deliver a deferred delete when no event loop is running, so it is sent
  // explicitly; without this the window would still exist at the next check.
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(Alive.isNull());
  EXPECT_EQ(Action.load(), paNone);
  // A wait of 0 only polls: the event must not have been signalled.
  EXPECT_FALSE(Ev->E->WaitFor(0));
  EXPECT_FALSE(ML.GetFlags(0).Has(pmfReceive));
  EXPECT_EQ(std::count(TaskGot.begin(), TaskGot.end(), WM_POP_DISPATCHER_CLOSED), 0);
  DeallocateMessageTarget(Pck);
}

// The window opens where and as the last one closed: its size and position
// from "\Mail Dispatcher" of the integer store, the header panel, its share
// of the height and the column widths from the global settings.
TEST_F(FetchMgrTest, NextWindowOpensWithThePlacementTheLastOneClosedWith) {
  auto Open = [] {
    auto *W = new TFetchMgr();
    W->SetData(nullptr, {}, nullptr, 0);
    return W;
  };
  // Frees the window completely before the next one opens, so what the next one shows can come
  // only from the stored placement.
  auto CloseAndFree = [](TFetchMgr *W) {
    QPointer<TFetchMgr> Alive(W);
    W->close();
    QApplication::processEvents();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(Alive.isNull());
  };
  const QRect Work = QGuiApplication::primaryScreen()->availableGeometry();
  // Counted from the available area, which need not start at 0, 0. The rectangle reaches 780 by
  // 520 pixels into it.
  const QRect Placed(Work.left() + 60, Work.top() + 40, 720, 480);

  TFetchMgr *First = Open();
  // A first window has no header panel and the designed widths.
  EXPECT_TRUE(First->HeaderView()->isHidden());
  EXPECT_EQ(First->List()->columnWidth(8), 200);
  First->setGeometry(Placed);
  First->show();
  QApplication::processEvents();
  First->SetHeaderAutoView(true);
  First->List()->setColumnWidth(8, 321);
  auto *Split = qobject_cast<QSplitter *>(First->HeaderView()->parentWidget());
  ASSERT_NE(Split, nullptr);
  // The splitter's sizes leave out its handle. With a height of 405 and a handle of 5, Area is 400
  // and the panes get 250 and 150.
  const int Area = Split->height() - Split->handleWidth();
  Split->setSizes({Area - 150, 150});
  QApplication::processEvents();
  // The splitter may adjust the requested 150 to the limits of its panes, so the height it really
  // gave is what later checks use.
  const int HeaderHeight = First->HeaderView()->height();
  CloseAndFree(First);

  // Kept for the next run too: the integers and the global settings.
  TIntegerSaverIniFile Store;
  Store.SetSection(u"\\Mail Dispatcher");
  // The default of -1 makes a missing entry fail the comparison.
  EXPECT_EQ(Store.ReadIntegerDef(u"Width", -1), 720);
  EXPECT_EQ(Store.ReadIntegerDef(u"Left", -1), Placed.left());
  const TMailDispatcherSettings &D = ViewSections().MailDispatcher;
  EXPECT_TRUE(D.ShowHeader);
  EXPECT_EQ(D.Header[8], 321);
  EXPECT_EQ(D.HeaderWindow, HeaderHeight);

  TFetchMgr *Second = Open();
  Second->show();
  QApplication::processEvents();
  EXPECT_EQ(Second->geometry().size(), Placed.size());
  EXPECT_EQ(Second->List()->columnWidth(8), 321);
  EXPECT_EQ(Second->List()->columnWidth(7), 150) << "a column nobody changed keeps its width";
  ASSERT_FALSE(Second->HeaderView()->isHidden());
  EXPECT_NEAR(Second->HeaderView()->height(), HeaderHeight, 2);
  // Hiding the panel is remembered as well.
  Second->SetHeaderAutoView(false);
  CloseAndFree(Second);
  EXPECT_FALSE(ViewSections().MailDispatcher.ShowHeader);
  TFetchMgr *Third = Open();
  // isHidden tells whether the panel itself was hidden, not whether it is on screen, so the check
  // works on a window that was never shown.
  EXPECT_TRUE(Third->HeaderView()->isHidden());
  CloseAndFree(Third);
}

}  // namespace
