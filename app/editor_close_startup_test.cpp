// The main window's close query asks the open message editors through the
// answers wired at start-up: an editor with an unsaved message that refuses
// stops the query, one that may close lets it go on; the close has them save
// for a restart and closes them.

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QPointer>

#include <memory>
#include <string>
#include <vector>

#include "composer/ui/msg_editor.h"
#include "composer/ui/plain_text_edit_ctl.h"
#include "foundation/message_boxes.h"
#include "mainwindow/main_close.h"

namespace {

// Answers the boxes from a script (Cancel once it runs out) and keeps their texts.
class TScriptedBoxes : public THeadlessMessageBoxes {
public:
  TScriptedBoxes() : THeadlessMessageBoxes([](const std::u16string &) {}) {}
  int Show(const TMessageBoxRequest &R) override {
    Texts.push_back(R.Text);
    if (Answers.empty()) return IDCANCEL;
    const int a = Answers.front();
    Answers.erase(Answers.begin());
    return a;
  }
  std::vector<std::u16string> Texts;
  std::vector<int> Answers;
};

struct EditorCloseAnswers : ::testing::Test {
  std::shared_ptr<TScriptedBoxes> Boxes = std::make_shared<TScriptedBoxes>();
  std::shared_ptr<TMessageBoxPresenter> OldBoxes;
  TMainCloseHooks H;
  int Stores = 0;

  void SetUp() override {
    OldBoxes = GetMessageBoxPresenter();
    SetMessageBoxPresenter(Boxes);
    TMsgEditorStoreHooks &s = MsgEditorStoreHooks();
    // A store that finishes at once, telling a waiting save so.
    s.ComposeAndStoreMessage = [this](TMsgEditor &, bool, bool, std::unique_ptr<TPostStoreAction> P, bool) {
      ++Stores;
      if (P && P->SetEvent) P->SetEvent(true, 77);
      return true;
    };
    s.DeleteStoredCopy = [](TMailFolder *, std::int32_t, std::uint32_t) {};
    s.FlagMessage = [](TMailFolder *, std::int32_t, int) {};
    s.MailerCloseAcceptedAt = 0;
    s.MailerClosingQuietly = false;
    MainLifecycle() = TMainLifecycle();
    MainLifecycle().StartupComplete = true;
    // The query with its other questions answered by fakes; the editors are the wired ones.
    H.SessionEnding = [] { return false; };
    H.StoreGlobalSettings = [] {};
    H.RunningConnections = [] { return std::vector<std::u16string>(); };
    H.CmdLineOperationRunning = [] { return false; };
    H.DisconnectWhenAllFinished = [] {};
    H.ClearExitWhenDone = [] {};
    H.LocalNow = [] { return TFileTime(1234); };
    H.MsgEditors = MainCloseHooks().MsgEditors;
  }
  void TearDown() override {
    for (TMsgEditor *e : TMsgEditor::OpenEditorList()) delete e;
    SetMessageBoxPresenter(OldBoxes);
    MsgEditorStoreHooks() = TMsgEditorStoreHooks();
    MainLifecycle() = TMainLifecycle();
  }

  static TMsgEditor *Open() {
    auto *e = CreateMsgEditorWindow(nullptr, nullptr, cemNewMessage, u"");
    e->Show();
    return e;
  }
  static void Type(TMsgEditor *E, const QString &Text) {
    QWidget *w = static_cast<TPlainTextEditCtl &>(E->Body()).EditorWidget();
    for (QChar c : Text) {
      QKeyEvent press(QEvent::KeyPress, Qt::Key_A + (c.toUpper().unicode() - 'A'), Qt::NoModifier, QString(c));
      QApplication::sendEvent(w, &press);
    }
  }
};

TEST_F(EditorCloseAnswers, TheStartUpWiringListsTheOpenEditorsOldestFirst) {
  ASSERT_TRUE(H.MsgEditors);
  EXPECT_TRUE(H.MsgEditors().empty());
  TMsgEditor *a = Open();
  TMsgEditor *b = Open();
  ASSERT_EQ(H.MsgEditors().size(), 2u);
  // An editor that went is no longer asked; its answer is kept for the next one.
  delete a;
  ASSERT_EQ(H.MsgEditors().size(), 1u);
  EXPECT_TRUE(H.MsgEditors()[0]->FormCloseQuery());
  (void)b;
}

TEST_F(EditorCloseAnswers, AnEditorThatRefusesStopsTheCloseQueryAndOneThatMayCloseLetsItGoOn) {
  TMsgEditor *untouched = Open();
  TMsgEditor *edited = Open();
  Type(edited, QStringLiteral("hello"));
  ASSERT_TRUE(edited->IsModified());

  // "Save the message?" answered Cancel: the editor stays and the window too.
  Boxes->Answers = {IDCANCEL};
  EXPECT_FALSE(MainFormCloseQuery(H));
  ASSERT_EQ(Boxes->Texts.size(), 1u);
  EXPECT_EQ(Boxes->Texts[0], u"Save the message?");
  EXPECT_FALSE(MainLifecycle().Closing);
  EXPECT_EQ(TMsgEditor::OpenEditorList().size(), 2u);

  // Answered No: the message is dropped and the close may go on.
  Boxes->Answers = {IDNO};
  EXPECT_TRUE(MainFormCloseQuery(H));
  EXPECT_EQ(Boxes->Texts.size(), 2u);
  EXPECT_EQ(Stores, 0);
  (void)untouched;
}

TEST_F(EditorCloseAnswers, TheCloseSavesTheEditorsForARestartAndClosesThemUnasked) {
  TMsgEditor *edited = Open();
  Type(edited, QStringLiteral("draft"));
  QPointer<TMsgEditor> watch(edited);
  std::vector<IMainCloseEditor *> answers = H.MsgEditors();
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_FALSE(answers[0]->SavedForRestart());
  answers[0]->SaveForRestart();
  EXPECT_EQ(Stores, 1);
  EXPECT_TRUE(answers[0]->SavedForRestart());
  answers[0]->PostClose();
  // The posted close runs without a question, and the editor leaves the list.
  for (int i = 0; i < 20 && !TMsgEditor::OpenEditorList().empty(); ++i) QCoreApplication::processEvents();
  EXPECT_TRUE(TMsgEditor::OpenEditorList().empty());
  EXPECT_TRUE(Boxes->Texts.empty());
  // The answer of an editor that went says it may close and has nothing to save.
  EXPECT_TRUE(answers[0]->FormCloseQuery());
  if (watch) delete watch.data();
}

}  // namespace
