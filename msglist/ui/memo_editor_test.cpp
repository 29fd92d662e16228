// The memo window over a real base, offscreen: what it stores through
// "set.Memo", the question before unsaved changes go, its caption, the
// stay-on-top setting and clearing; and one screenshot on a private Xvfb
// display.

#include "msglist/ui/memo_editor.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImage>
#include <QPointer>
#include <QScreen>

#include "config/window_layout.h"
#include "foundation/message_boxes.h"
#include "foundation/ui/xvfb_test_support.h"
#include "msglist/holders/holders_test_support.h"
#include "tests/support/temp_dir.h"
#include "uidef/lang/def_compile.h"
#include "uidef/lang/ui_definitions.h"
#include "uidef/model/ident_cache.h"
#include "uidef/model/properties.h"
#include "uidef/ui/gui_controller.h"

namespace {

// Answers each message box with the preset Answer and keeps its text, so a test can count the
// questions and no modal window blocks the run.
class TAnsweringBoxes : public TMessageBoxPresenter {
public:
  int Show(const TMessageBoxRequest &R) override {
    Texts.push_back(R.Text);
    return Answer;
  }
  std::vector<std::u16string> Texts;
  int Answer = IDYES;
};

class MemoEditorTest : public HoldersTest {
protected:
  void SetUp() override {
    HoldersTest::SetUp();
    InitializePropertyManager();
    InitParser();
    // The window copies its commands from the "MemoEditor" collection, so the definitions must be
    // compiled before a test makes a window.
    ASSERT_EQ(CompileBuiltInDefinitions(), kDefCompiled);
    PropertyManager()->LockDefaultObjects();
    // The settings are global; resetting them here and in TearDown keeps a font or "StayOnTop"
    // from reaching the next test.
    ViewSections().MemoViewer = TMemoViewerSettings();
    BoxesRef = std::make_shared<TAnsweringBoxes>();
    SetMessageBoxPresenter(BoxesRef);
    User = NewUser(u"Acc");
    Inbox = NewFolder(User, "inbox");
  }
  void TearDown() override {
    // Deleting skips closeEvent, so no question is asked; with no window open this deletes null,
    // which does nothing. It comes first because the destructor still needs the property manager.
    delete MsgMemoEditor();
    Messages.clear();
    SetMessageBoxPresenter(nullptr);
    ViewSections().MemoViewer = TMemoViewerSettings();
    FinalizeParserScope();
    HoldersTest::TearDown();
  }
  // A message of the inbox stored from Raw, read back from the base.
  TMailMessage *Stored(const std::string &Raw) {
    std::int32_t Idx = -1;
    {
      // The inner scope ends the writing object's life before Reread opens the base for reading.
      TUnixMsgBase MB(Inbox);
      EXPECT_TRUE(MB.BeginWrite());
      TMemoryStream S(Raw);
      // Messages grows with each record read, so the uids differ: "uid0" for the first message
      // stored, "uid1" for a second stored right after it.
      Idx = MB.StoreMsgExMemo(&S, "uid" + std::to_string(Messages.size()), 0, 0, u"");
      MB.EndWrite();
    }
    return Reread(Idx);
  }
  TMailMessage *Reread(std::int32_t Idx) {
    TUnixMsgBase MB(Inbox);
    EXPECT_TRUE(MB.BeginRead());
    // Messages owns the record, so the returned pointer stays valid until TearDown clears the
    // list.
    Messages.emplace_back(MB.GetMsgHeader(Idx));
    return Messages.back().get();
  }
  // The user's typing replaces the memo's text (a text set by code is not a change).
  static void Type(TMsgMemoEditor &E, const QString &Text) {
    E.Memo().selectAll();
    E.Memo().insertPlainText(Text);
  }
  // Reads a new record each time, so the result is what the base holds and not what an older
  // record remembers.
  std::u16string MemoInBase(std::int32_t Idx) { return Reread(Idx)->MemoW(); }

  std::shared_ptr<TAnsweringBoxes> BoxesRef;
  TAnsweringBoxes &Boxes() { return *BoxesRef; }
  TUser *User = nullptr;
  TMailFolder *Inbox = nullptr;
  std::vector<TMailMessagePtr> Messages;
};

TEST_F(MemoEditorTest, TextEndingInEmptyLinesIsSavedWithoutThemAndReadBack) {
  TMailMessage *M = Stored(TestMessage(1));
  auto *E = new TMsgMemoEditor;
  E->SetData(M);
  EXPECT_FALSE(E->Memo().isReadOnly());
  E->Memo().setPlainText(QStringLiteral("call back\nbefore noon\n\n\n"));
  E->RunCommand(u"Save");
  EXPECT_FALSE(E->Memo().document()->isModified());
  // The three line breaks at the end are dropped, and the one between the two lines is stored as
  // CR LF.
  EXPECT_EQ(MemoInBase(M->BaseIdx), u"call back\r\nbefore noon");
  // Shown again from the base, line by line.
  E->SetData(Reread(M->BaseIdx));
  // The way back: ShownText turns the stored CR LF into a single line break again.
  EXPECT_EQ(E->Memo().toPlainText(), QStringLiteral("call back\nbefore noon"));
  EXPECT_TRUE(Boxes().Texts.empty());
  // Without a message nothing can be edited or saved.
  E->SetData(nullptr);
  EXPECT_TRUE(E->Memo().isReadOnly());
  EXPECT_FALSE(E->PropCol()->FindProperty(UIIdentOf(u"Save"))->IsEnabled());
  EXPECT_EQ(E->windowTitle(), QStringLiteral("Memo Viewer/Editor"));
}

TEST_F(MemoEditorTest, ClosingWithUnsavedChangesAsksOnceAndSavesOnYes) {
  TMailMessage *M = Stored(TestMessage(1));
  const std::int32_t Idx = M->BaseIdx;
  QPointer<TMsgMemoEditor> E = new TMsgMemoEditor;
  E->show();
  E->SetData(M);
  Type(*E, QStringLiteral("ask me"));
  E->close();
  // The window is deleted on close through the event loop, so the test pumps events until the
  // QPointer reads null.
  ASSERT_TRUE(PumpUntil([&] { return E.isNull(); }));
  ASSERT_EQ(Boxes().Texts, std::vector<std::u16string>{u"Memo text has been modified. Do you want to save changes?"});
  EXPECT_EQ(MemoInBase(Idx), u"ask me");
  // No: the text is dropped.
  Boxes().Answer = IDNO;
  auto *F = new TMsgMemoEditor;
  // This window is never shown; SetData(nullptr) alone leads to the same question that closing
  // asks.
  F->SetData(Reread(Idx));
  Type(*F, QStringLiteral("forget me"));
  F->SetData(nullptr);
  EXPECT_EQ(MemoInBase(Idx), u"ask me");
  // One question from the closing above and one from this change.
  EXPECT_EQ(Boxes().Texts.size(), 2u);
}

TEST_F(MemoEditorTest, TheShownMemoWindowFollowsTheFocusedMessage) {
  TMailMessage *A = Stored(TestMessage(1));
  TMailMessage *B = Stored(TestMessage(2));
  // No window, or a hidden one: nothing follows.
  MemoFollowsFocus(A);
  EXPECT_EQ(MsgMemoEditor(), nullptr);
  auto *E = new TMsgMemoEditor;
  MemoFollowsFocus(A);
  EXPECT_EQ(E->Folder(), nullptr);
  E->show();
  MemoFollowsFocus(A);
  EXPECT_EQ(E->Index(), A->BaseIdx);
  // The same message focused again keeps what is being typed, without a question.
  Type(*E, QStringLiteral("half written"));
  // A second record of the same message at another address: folder and index match, so SetData is
  // not called.
  MemoFollowsFocus(Reread(A->BaseIdx));
  EXPECT_TRUE(Boxes().Texts.empty());
  EXPECT_EQ(E->Memo().toPlainText(), QStringLiteral("half written"));
  // Another message: the pending text is offered for saving first.
  MemoFollowsFocus(B);
  EXPECT_EQ(Boxes().Texts.size(), 1u);
  // The preset answer is Yes, so the text went to the message shown before, not to the newly
  // focused one.
  EXPECT_EQ(MemoInBase(A->BaseIdx), u"half written");
  EXPECT_EQ(E->Index(), B->BaseIdx);
  MemoFollowsFocus(nullptr);
  EXPECT_EQ(E->Folder(), nullptr);
}

TEST_F(MemoEditorTest, TheCaptionCutsEachNameTo200Characters) {
  const std::string Long(250, 'a');
  TMailMessage *M = Stored("From: " + Long + " <a@example.org>\r\nTo: Bob <bob@example.org>\r\nSubject: s\r\n\r\nbody\r\n");
  auto *E = new TMsgMemoEditor;
  E->SetData(M);
  // Of the sender's 250 letters 200 remain, while the short recipient name appears whole.
  EXPECT_EQ(E->windowTitle(), QStringLiteral("Memo of the message from %1 to Bob").arg(QString(200, QLatin1Char('a'))));
}

TEST_F(MemoEditorTest, StayOnTopIsStoredAndAppliedOnTheNextOpening) {
  QPointer<TMsgMemoEditor> E = new TMsgMemoEditor;
  E->show();
  EXPECT_FALSE(E->windowFlags() & Qt::WindowStaysOnTopHint);
  E->RunCommand(u"StayOnTop", 1);
  // No pumping is needed here: the command reaches SetStayOnTop directly through the change
  // notice.
  EXPECT_TRUE(E->windowFlags() & Qt::WindowStaysOnTopHint);
  EXPECT_TRUE(ViewSections().MemoViewer.StayOnTop);
  E->close();
  ASSERT_TRUE(PumpUntil([&] { return E.isNull(); }));
  QPointer<TMsgMemoEditor> Next = new TMsgMemoEditor;
  // The constructor has already loaded the setting into the property, before the window is shown.
  EXPECT_TRUE(Next->PropCol()->FindProperty(UIIdentOf(u"StayOnTop"))->GetAsBoolean());
  Next->show();
  // On opening, the flag is set by an event posted from showEvent, so events must be pumped first.
  ASSERT_TRUE(PumpUntil([&] { return bool(Next->windowFlags() & Qt::WindowStaysOnTopHint); }));
}

TEST_F(MemoEditorTest, CancelAsksAndOnOkClearsAndSaves) {
  TMailMessage *M = Stored(TestMessage(1));
  const std::int32_t Idx = M->BaseIdx;
  auto *E = new TMsgMemoEditor;
  E->SetData(M);
  // Text set by code does not mark the document as modified, but Save writes it all the same,
  // without looking at that flag.
  E->Memo().setPlainText(QStringLiteral("keep"));
  E->RunCommand(u"Save");
  Boxes().Answer = IDCANCEL;
  E->RunCommand(u"Cancel");
  // The box was answered with Cancel, so neither the edit nor the base changes.
  EXPECT_EQ(E->Memo().toPlainText(), QStringLiteral("keep"));
  Boxes().Answer = IDOK;
  E->RunCommand(u"Cancel");
  EXPECT_EQ(Boxes().Texts, (std::vector<std::u16string>{u"OK to clear memo?", u"OK to clear memo?"}));
  EXPECT_TRUE(E->Memo().toPlainText().isEmpty());
  // The emptied memo was saved by the command itself, without a separate "Save".
  EXPECT_EQ(MemoInBase(Idx), u"");
  // Without a message nothing is asked.
  E->SetData(nullptr);
  E->RunCommand(u"Cancel");
  // Still two: the command tests for a message before it opens the box.
  EXPECT_EQ(Boxes().Texts.size(), 2u);
}

// Runs on the Xvfb display only: the memo window with its toolbar and a memo.
TEST_F(MemoEditorTest, DISABLED_ShowAndGrab) {
  const char *Out = std::getenv("PELLAM_SHOT_DIR");
  ASSERT_NE(Out, nullptr);
  TGuiController Gui(*PropertyManager());
  // Must be set before the window is made, as the constructor builds the toolbar with it.
  TMsgMemoEditor::MenuController = &Gui;
  TMailMessage *M = Stored(TestMessage(1));
  auto *E = new TMsgMemoEditor;
  E->SetData(M);
  E->Memo().setPlainText(QStringLiteral("Call the sender back before noon.\nThe invoice is in the second attachment."));
  // Size and position match the screen area grabbed below, 420 by 220 from the top left corner.
  E->resize(420, 220);
  E->move(0, 0);
  E->show();
  // Gives the window time to be shown and painted before the grab.
  PumpQtEvents(500);
  const QImage Shot = QGuiApplication::primaryScreen()->grabWindow(0, 0, 0, 420, 220).toImage();
  E->Memo().document()->setModified(false);
  delete E;
  // Reset only after the window is gone, since its destructor releases the toolbar through this
  // controller, and before the local Gui ends.
  TMsgMemoEditor::MenuController = nullptr;
  ASSERT_TRUE(Shot.save(QString::fromLocal8Bit(Out) + QStringLiteral("/memo.png"), "PNG"));
}

TEST(MemoEditorScreenshot, TheMemoWindowOnARealDisplay) {
  PELLAM_NEED_XVFB();
  TTempDir Dir("memo-shot");
  // The DISABLED_ prefix keeps the grabbing test out of normal runs; here it is run by name on a
  // display of its own, and its picture is read back from the temporary directory.
  ASSERT_TRUE(RunShotOnOwnDisplay("MemoEditorTest.DISABLED_ShowAndGrab", Dir.Path(), 800, 600));
  const QImage Shot(QString::fromStdString(Dir / "memo.png"));
  ASSERT_EQ(Shot.size(), QSize(420, 220));
  // The reference picture is written only when this variable is set; an ordinary run leaves the
  // source tree alone.
  if (std::getenv("PELLAM_WRITE_REFERENCE"))
    Shot.save(QStringLiteral(PELLAM_SOURCE_DIR "/testdata/screenshots/memo_editor.png"), "PNG");
}

}  // namespace
