// The message editor window offscreen: the questions on closing by state,
// the store-finished message, the open-editors list and its hooks, the
// automatic save and the save for a restart; and a screenshot under Xvfb.

#include "composer/ui/msg_editor.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPointer>
#include <QScreen>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <set>
#include <thread>

#include "composer/header_fields.h"
#include "composer/ui/plain_text_edit_ctl.h"
#include "filters/msgactions/msg_window_hooks.h"
#include "foundation/message_boxes.h"
#include "foundation/neighbour_services.h"
#include "foundation/ui/xvfb_test_support.h"
#include "model/account.h"
#include "model/attachment_storage.h"
#include "net/smtp/msg_editor_services.h"
#include "tests/support/temp_dir.h"

namespace {

// Answers the boxes from a script and keeps their texts.
class TScriptedBoxes : public THeadlessMessageBoxes {
public:
  TScriptedBoxes() : THeadlessMessageBoxes([](const std::u16string &) {}) {}
  int Show(const TMessageBoxRequest &R) override {
    Texts.push_back(R.Text);
    // A question the script did not foresee is answered with IDCANCEL, so the editor stays open
    // and the extra text shows up in Texts instead of the test hanging.
    if (Answers.empty()) return IDCANCEL;
    const int a = Answers.front();
    Answers.erase(Answers.begin());
    return a;
  }
  std::vector<std::u16string> Texts;
  std::vector<int> Answers;
};

// One recorded call of the store hook. Post is shared rather than unique so that the record can be
// copied in the vector and Finish can read the action without taking it away.
struct TStoreCall {
  TMsgEditor *Editor;
  bool MarkUnmodified, Draft, Quiet;
  std::shared_ptr<TPostStoreAction> Post;
};

// Serves only as an identity to compare. The fixture's hooks ignore their folder argument and
// nothing may read through this pointer, so it must not reach code that opens the folder.
TMailFolder *const kOutbox = reinterpret_cast<TMailFolder *>(0x1000);

// Records stores, deletions and flag actions; the clock is the test's.
struct TEditorTest : ::testing::Test {
  std::shared_ptr<TScriptedBoxes> Boxes = std::make_shared<TScriptedBoxes>();
  std::shared_ptr<TMessageBoxPresenter> OldBoxes;
  std::vector<TStoreCall> Stores;
  std::vector<std::int32_t> Deleted;
  std::vector<std::pair<std::int32_t, int>> Flags;
  // Counted in units of 100 ns, so 10000000 is one second. Tests move it by hand, and the editor
  // sees it through the NowFT hook.
  std::int64_t Now = 130000000000000000LL;
  bool StoreStarts = true;

  void SetUp() override {
    OldBoxes = GetMessageBoxPresenter();
    SetMessageBoxPresenter(Boxes);
    TMsgEditorStoreHooks &h = MsgEditorStoreHooks();
    h.ComposeAndStoreMessage = [this](TMsgEditor &E, bool Mark, bool Draft, std::unique_ptr<TPostStoreAction> P,
                                      bool Quiet) {
      // The call is recorded even when StoreStarts is false, so a test can tell a store that was
      // refused from one that was never requested.
      Stores.push_back({&E, Mark, Draft, Quiet, std::shared_ptr<TPostStoreAction>(std::move(P))});
      return StoreStarts;
    };
    h.DeleteStoredCopy = [this](TMailFolder *, std::int32_t I, std::uint32_t) { Deleted.push_back(I); };
    h.FlagMessage = [this](TMailFolder *, std::int32_t I, int V) { Flags.push_back({I, V}); };
    h.NowFT = [this] { return Now; };
    h.MailerCloseAcceptedAt = 0;
    h.MailerClosingQuietly = false;
  }
  void TearDown() override {
    // The editors are deleted while the hooks still point at this fixture, since closing may call
    // them. The hook table is reset afterwards because its lambdas capture the fixture, which is
    // about to be destroyed.
    for (TMsgEditor *e : TMsgEditor::OpenEditorList()) delete e;
    SetMessageBoxPresenter(OldBoxes);
    MsgEditorStoreHooks() = TMsgEditorStoreHooks();
  }

  TMsgEditor *Open(TUser *U = nullptr) {
    auto *e = CreateMsgEditorWindow(nullptr, U, cemNewMessage, u"");
    e->Show();
    return e;
  }
  // Sends key presses straight to the inner text widget, so no focus is needed. The key code is
  // counted from Key_A, for example "h" gives 'H' - 'A' = 7 and so Key_H; the text must therefore
  // consist of the letters A to Z in either case.
  static void Type(TMsgEditor *E, const QString &Text) {
    QWidget *w = static_cast<TPlainTextEditCtl &>(E->Body()).EditorWidget();
    for (QChar c : Text) {
      QKeyEvent press(QEvent::KeyPress, Qt::Key_A + (c.toUpper().unicode() - 'A'), Qt::NoModifier, QString(c));
      QApplication::sendEvent(w, &press);
    }
  }
  // Closes as the user does; true when the window went.
  static bool TryClose(TMsgEditor *E) {
    QPointer<QWidget> p(E);
    E->close();
    // A closed window is deleted later through an event that Qt holds back until the event loop is
    // reached. It is delivered by hand here, otherwise the pointer would still be set after a
    // successful close.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return p.isNull();
  }
  // Finishes the last store as message 1274 does.
  void Finish(TMsgEditor *E, std::int32_t Index, bool MarkUnmodified = true) {
    TStoreFinished r;
    r.Index = Index;
    r.Folder = kOutbox;
    r.ServerUID = 77;
    r.MarkUnmodified = MarkUnmodified;
    // The action is copied, so the entry in Stores keeps its own and can still be examined
    // afterwards. Without a recorded store the result carries no action, and an Index of -1
    // reports a failed store.
    if (!Stores.empty() && Stores.back().Post) r.PostAction = std::make_unique<TPostStoreAction>(*Stores.back().Post);
    E->StoreFinished(std::move(r));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
};

TEST_F(TEditorTest, AnUntouchedNewEditorClosesUnaskedAndIsDiscarded) {
  TMsgEditor *e = Open();
  bool cancelled = false;
  e->RegisterNotifier(1, [&](TMsgEditor *E) { cancelled = E->Cancelled; });
  // The editor holds one notifier at a time: with id 1 registered, a second registration is
  // refused with -1 even under another id.
  EXPECT_EQ(e->RegisterNotifier(2, [](TMsgEditor *) {}), -1);
  EXPECT_TRUE(TryClose(e));
  EXPECT_TRUE(Boxes->Texts.empty());
  EXPECT_TRUE(cancelled);
  EXPECT_TRUE(TMsgEditor::OpenEditorList().empty());
}

TEST_F(TEditorTest, AModifiedEditorAsksAndYesStoresADraftThenCloses) {
  TMsgEditor *e = Open();
  Type(e, QStringLiteral("hello"));
  ASSERT_TRUE(e->IsModified());
  Boxes->Answers = {IDCANCEL};
  EXPECT_FALSE(TryClose(e));
  ASSERT_EQ(Boxes->Texts.size(), 1u);
  EXPECT_EQ(Boxes->Texts[0], u"Save the message?");
  EXPECT_TRUE(Stores.empty());
  Boxes->Answers = {IDYES};
  // Yes does not close the window at once. The store is started with a post-store action of kind
  // pskClose, and the window goes when Finish reports success.
  EXPECT_FALSE(TryClose(e));
  ASSERT_EQ(Stores.size(), 1u);
  EXPECT_TRUE(Stores[0].Draft);
  EXPECT_TRUE(Stores[0].MarkUnmodified);
  EXPECT_EQ(Stores[0].Post->Kind, pskClose);
  // A failed store changes nothing and runs no post-store action.
  Finish(e, -1);
  ASSERT_EQ(TMsgEditor::OpenEditorList().size(), 1u);
  EXPECT_EQ(e->CurMessageIndex, -1);
  EXPECT_TRUE(e->IsModified());
  EXPECT_FALSE(e->StoreRunning());
  // The store the second Yes starts succeeds: the window closes after 1274.
  Boxes->Answers = {IDYES};
  EXPECT_FALSE(TryClose(e));
  ASSERT_EQ(Stores.size(), 2u);
  QPointer<QWidget> p(e);
  Finish(e, 12);
  EXPECT_TRUE(p.isNull());
  // Three questions in all: the one cancelled, the Yes whose store failed and the Yes whose store
  // succeeded. The finishing itself asks nothing.
  EXPECT_EQ(Boxes->Texts.size(), 3u);
}

TEST_F(TEditorTest, WithinTenSecondsAfterTheMainWindowClosedNothingIsAsked) {
  TMsgEditor *asked = Open(), *never = Open();
  Type(asked, QStringLiteral("a"));
  Type(never, QStringLiteral("b"));
  Boxes->Answers = {IDNO};
  EXPECT_TRUE(TryClose(asked));
  MsgEditorStoreHooks().MailerCloseAcceptedAt = Now - 50000000;  // 5 s ago
  const std::size_t boxes = Boxes->Texts.size();
  QPointer<QWidget> p(never);
  // Inside the ten seconds the close is refused silently: no box appears and the modified editor
  // stays open.
  EXPECT_FALSE(TryClose(never));
  EXPECT_FALSE(p.isNull());
  EXPECT_EQ(Boxes->Texts.size(), boxes);
  // Past the ten seconds the question comes again.
  Now += 60000000;
  Boxes->Answers = {IDNO};
  EXPECT_TRUE(TryClose(never));
  EXPECT_EQ(Boxes->Texts.size(), boxes + 1);
}

TEST_F(TEditorTest, NoAfterAnAutomaticSaveAsksAgainAndNoDeletesTheCopy) {
  TMsgEditor *e = Open();
  e->SetAutoSavePeriod(5);
  EXPECT_EQ(e->AutoSaveInterval(), 5000);
  Type(e, QStringLiteral("x"));
  e->SaveTimerTick();
  ASSERT_EQ(Stores.size(), 1u);
  EXPECT_TRUE(Stores[0].Quiet);
  EXPECT_TRUE(Stores[0].Draft);
  EXPECT_TRUE(Stores[0].Post->ByTimer);
  // A second tick while the store runs starts none.
  e->SaveTimerTick();
  EXPECT_EQ(Stores.size(), 1u);
  // Index 9 becomes the editor's current stored copy. The window stays because the action was
  // started by the timer, not by a close.
  Finish(e, 9, false);
  EXPECT_TRUE(e->WasAutoSave);
  EXPECT_EQ(e->CurMessageIndex, 9);
  EXPECT_EQ(TMsgEditor::OpenEditorList().size(), 1u);
  // Unmodified since the save: a tick starts nothing.
  e->SaveTimerTick();
  EXPECT_EQ(Stores.size(), 1u);
  Type(e, QStringLiteral("y"));
  // The first No declines "Save the message?", the second declines keeping the automatic copy.
  // Only the second leads to the deletion of index 9.
  Boxes->Answers = {IDNO, IDNO};
  EXPECT_TRUE(TryClose(e));
  ASSERT_EQ(Boxes->Texts.size(), 2u);
  EXPECT_EQ(Boxes->Texts[1], u"This message was automatically saved\rWould you like to keep the saved copy?");
  EXPECT_EQ(Deleted, std::vector<std::int32_t>{9});
}

TEST_F(TEditorTest, AnEditorOnAParkedMessageLeavesItParked) {
  for (bool discard : {false, true}) {
    Flags.clear();
    TMsgEditor *e = Open();
    // Without content and without a user EditExisting just notes the folder, index and UIDs, so
    // the made-up folder pointer is not followed.
    e->EditExisting(nullptr, kOutbox, 7, 70, 700);
    EXPECT_TRUE(e->EditsMessage(kOutbox, 7));
    EXPECT_FALSE(e->EditsMessage(kOutbox, 8));
    if (discard) {
      Type(e, QStringLiteral("z"));
      Boxes->Answers = {IDNO};
      // The mark of a message being replied that this editor set goes too.
      e->MarkedInReply = true;
      e->RepliedMsgBaseIndex = 2;
    }
    EXPECT_TRUE(TryClose(e));
    std::vector<std::pair<std::int32_t, int>> want{{7, kFlagSetParked}};
    // The replied message is released before the edited one is parked again, so its flag call is
    // expected at the front. Nothing is deleted in either round: the edited message is not a copy
    // this editor made.
    if (discard) want.insert(want.begin(), {2, kFlagClearBeingReplied});
    EXPECT_EQ(Flags, want);
    EXPECT_TRUE(Deleted.empty());
  }
}

TEST_F(TEditorTest, CloseMsgEditorsForClosesOnlyThatAccountsCopyUnasked) {
  TUser a, b;
  // Account and index must both match. The editors stand for (a, 4), (a, 5) and (b, 4), so a
  // request for a and 4 reaches just the first, and one for b and 5 finds none and returns false.
  TMsgEditor *match = Open(&a), *other = Open(&a), *foreign = Open(&b);
  match->CurMessageIndex = 4;
  other->CurMessageIndex = 5;
  foreign->CurMessageIndex = 4;
  Type(match, QStringLiteral("q"));
  QPointer<QWidget> m(match);
  EXPECT_TRUE(MsgEditorServices().CloseMsgEditorsFor(&a, 4));
  EXPECT_FALSE(MsgEditorServices().CloseMsgEditorsFor(&b, 5));
  // The closing is carried out by posted messages, and handling one may post another, hence
  // several rounds. Deferred deletions are asked for separately below because a plain pass does
  // not deliver them outside an event loop.
  for (int i = 0; i < 5; ++i) QCoreApplication::sendPostedEvents();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(m.isNull());
  EXPECT_TRUE(Boxes->Texts.empty());
  const auto left = TMsgEditor::OpenEditorList();
  EXPECT_EQ(left, (std::vector<TMsgEditor *>{other, foreign}));
  EXPECT_TRUE(MsgEditorServices().IsMsgEditor(other));
  EXPECT_EQ(MsgEditorHooks().OpenEditors().size(), 2u);
}

TEST_F(TEditorTest, TheCaptionNamesTheRecipientAndQuietShutdownAsksNothing) {
  TMsgEditor *e = Open();
  e->Header().SetField(u"To", u"  ann@example.org ");
  e->UpdateCaption();
  EXPECT_EQ(e->windowTitle().toStdU16String(), u"Edit Mail Message -> ann@example.org");
  e->Header().SetField(u"To", u"");
  e->UpdateCaption();
  EXPECT_EQ(e->windowTitle().toStdU16String(), u"Edit Mail Message");
  EXPECT_GE(e->minimumWidth(), 364);
  EXPECT_GE(e->minimumHeight(), 190);
  EXPECT_TRUE(e->isWindow());
  Type(e, QStringLiteral("w"));
  // The editor was modified just before, so an ordinary close would ask. With this switch it
  // closes without a question.
  MsgEditorStoreHooks().MailerClosingQuietly = true;
  EXPECT_TRUE(TryClose(e));
  EXPECT_TRUE(Boxes->Texts.empty());
}

TEST_F(TEditorTest, SaveForRestartWaitsForTheStoreOnBothThreads) {
  TMsgEditor *e = Open();
  // The store reports through the window's message queue as the store thread does.
  MsgEditorStoreHooks().ComposeAndStoreMessage = [this](TMsgEditor &E, bool, bool, std::unique_ptr<TPostStoreAction> P,
                                                        bool Quiet) {
    EXPECT_TRUE(Quiet);
    Stores.push_back({&E, false, true, Quiet, nullptr});
    TStoreFinished r;
    r.Index = 3;
    r.ServerUID = 41;
    r.PostAction = std::move(P);
    // The result arrives from another thread while SaveForRestart is waiting on the main one, so
    // that wait has to keep handling the window's messages or it would never see the result. The
    // lambda is mutable because the result is moved out of it.
    std::thread([&E, r = std::move(r)]() mutable { TMsgEditor::PostStoreFinished(&E, std::move(r)); }).detach();
    return true;
  };
  std::uint32_t uid = 0;
  // Starts non-empty so that the check below proves SaveForRestart clears it.
  std::u16string data = u"x";
  EXPECT_TRUE(e->SaveForRestart(uid, data));
  EXPECT_EQ(uid, 41u);
  EXPECT_TRUE(data.empty());
  // From a worker: the main thread goes on dispatching until it returns.
  std::atomic<bool> done{false}, result{false};
  std::uint32_t workerUid = 0;
  std::thread worker([&] {
    std::u16string d;
    result = e->SaveForRestart(workerUid, d);
    done = true;
  });
  // The worker's call depends on the main thread handling the posted result, so the loop below
  // must run before join. The ten seconds bound the dispatching if the result does not come.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!done && std::chrono::steady_clock::now() < deadline) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  worker.join();
  EXPECT_TRUE(result);
  EXPECT_EQ(workerUid, 41u);
  // A store that does not start ends the wait at once.
  StoreStarts = false;
  MsgEditorStoreHooks().ComposeAndStoreMessage = [](TMsgEditor &, bool, bool, std::unique_ptr<TPostStoreAction>,
                                                    bool) { return false; };
  EXPECT_FALSE(e->SaveForRestart(uid, data));
  // The earlier 41 is overwritten: a failed save leaves no UID from the previous one behind.
  EXPECT_EQ(uid, 0u);
}

// Run on its own Xvfb screen by the test below: the window with a reply's original text.
TEST(MsgEditorScreenshot, DISABLED_ShowAndGrab) {
  const char *dir = std::getenv("PELLAM_SHOT_DIR");
  ASSERT_NE(dir, nullptr);
  auto *e = CreateMsgEditorWindow(nullptr, nullptr, cemReply, u"");
  // Without a frame, and placed at the origin, the window fills exactly the 560 by 420 area that
  // is grabbed, whatever the screen around it holds.
  e->setWindowFlag(Qt::FramelessWindowHint);
  e->resize(560, 420);
  e->move(0, 0);
  e->Header().SetField(u"To", u"Ann Example <ann@example.org>");
  e->Header().SetField(u"Subject", u"Re: the meeting");
  e->ShowOriginalText(u"> The meeting moves to Thursday at ten,\r\n> room 4 as before.\r\n");
  e->Body().SetTextW(u"Hello Ann,\r\n\r\nThursday suits me.\x01\r\n\r\n-- \r\nBen", false);
  e->Show();
  PumpQtEvents(100);
  const QImage shot = QGuiApplication::primaryScreen()->grabWindow(0, 0, 0, 560, 420).toImage();
  ASSERT_TRUE(shot.save(QString::fromLocal8Bit(dir) + QStringLiteral("/shot.png"), "PNG"));
  delete e;
}

TEST(MsgEditorScreenshot, HeaderGridOriginalTextBodyAndStatusBar) {
  PELLAM_NEED_XVFB();
  TTempDir dir("msg-editor-shot");
  ASSERT_TRUE(RunShotOnOwnDisplay("MsgEditorScreenshot.DISABLED_ShowAndGrab", dir.Path(), 640, 480));
  const QImage shot(QString::fromStdString(dir / "shot.png"));
  ASSERT_EQ(shot.size(), QSize(560, 420));
  if (std::getenv("PELLAM_WRITE_REFERENCE"))
    shot.save(QStringLiteral(PELLAM_SOURCE_DIR "/testdata/screenshots/msg_editor.png"), "PNG");
  // Looks at every second pixel in both directions, 280 by 210 or 58800 samples. More than three
  // colours shows that something was drawn without tying the test to exact fonts or themes.
  std::set<QRgb> colours;
  for (int y = 0; y < shot.height(); y += 2)
    for (int x = 0; x < shot.width(); x += 2) colours.insert(shot.pixel(x, y));
  EXPECT_GT(colours.size(), 3u);
}

// Run on its own Xvfb screen by the test below: a new message with two
// attachments listed in the pane under the body.
TEST(MsgEditorScreenshot, DISABLED_ShowAndGrabWithAttachments) {
  const char *dir = std::getenv("PELLAM_SHOT_DIR");
  ASSERT_NE(dir, nullptr);
  auto *e = CreateMsgEditorWindow(nullptr, nullptr, cemNewMessage, u"");
  e->setWindowFlag(Qt::FramelessWindowHint);
  e->resize(560, 420);
  e->move(0, 0);
  e->Header().SetField(u"To", u"Ann Example <ann@example.org>");
  e->Header().SetField(u"Subject", u"The plans");
  e->Body().SetTextW(u"Hello Ann,\r\n\r\nthe plans are attached.", false);
  // Puts the attachment pane below the body, the layout this picture is meant to show.
  e->SetAttachPaneSide(1);
  std::vector<std::unique_ptr<TAttach>> parts;
  for (const char16_t *n : {u"plans.pdf", u"site photo.jpg"}) {
    auto p = std::make_unique<TAttachRawStream>(new TMemoryStream(std::string(2048, 'x')), true);
    p->SetBasicsW(n, u"application/octet-stream", dteBase64);
    parts.push_back(std::move(p));
  }
  e->Show();
  // Added after Show, so the picture also covers the pane being filled in a window that is already
  // visible.
  e->AddAttachments(std::move(parts));
  PumpQtEvents(100);
  const QImage shot = QGuiApplication::primaryScreen()->grabWindow(0, 0, 0, 560, 420).toImage();
  ASSERT_TRUE(shot.save(QString::fromLocal8Bit(dir) + QStringLiteral("/shot.png"), "PNG"));
  e->RememberOriginal();
  delete e;
}

TEST(MsgEditorScreenshot, TheAttachmentPaneUnderTheBody) {
  PELLAM_NEED_XVFB();
  TTempDir dir("msg-editor-attach-shot");
  ASSERT_TRUE(RunShotOnOwnDisplay("MsgEditorScreenshot.DISABLED_ShowAndGrabWithAttachments", dir.Path(), 640, 480));
  const QImage shot(QString::fromStdString(dir / "shot.png"));
  ASSERT_EQ(shot.size(), QSize(560, 420));
  std::set<QRgb> colours;
  for (int y = 0; y < shot.height(); y += 2)
    for (int x = 0; x < shot.width(); x += 2) colours.insert(shot.pixel(x, y));
  EXPECT_GT(colours.size(), 3u);
}

}  // namespace
