// The manual spelling check of the message editor with Debian's en_US
// hunspell dictionary: the spelling command and the check before sending
// both reach the "Spell checking" dialog over the plain-text body.

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

#include "composer/msg_editor_store.h"
#include "composer/ui/msg_editor.h"
#include "composer/ui/msg_editor_send.h"
#include "composer/ui/plain_text_edit_ctl.h"
#include "filters/msgactions/msgactions_test_support.h"
#include "foundation/message_boxes.h"
#include "model/account.h"
#include "texteditor/spell/real_dictionary_test_support.h"
#include "texteditor/ui/spell_dialogs.h"

namespace {

// Message boxes that answer themselves: the texts are kept in the order shown, and the caller gets
// the one value in Answer, which is IDOK unless a test sets another before the box appears.
class TAnsweringBoxes : public THeadlessMessageBoxes {
public:
  TAnsweringBoxes() : THeadlessMessageBoxes([](const std::u16string &) {}) {}
  int Show(const TMessageBoxRequest &R) override {
    Texts.push_back(R.Text);
    return Answer;
  }
  std::vector<std::u16string> Texts;
  int Answer = IDOK;
};

class EditorSpellingTest : public MsgActionsBaseTest {
protected:
  void SetUp() override {
    MsgActionsBaseTest::SetUp();
    // Read after the base SetUp, so TearDown puts back whatever presenter the base fixture works
    // with before the base undoes its own part.
    fOldBoxes = GetMessageBoxPresenter();
    SetMessageBoxPresenter(fBoxes);
    fUser = NewUser(u"Sender");
  }
  void TearDown() override {
    // Editors go first, while the recording presenter is installed and the base fixture is still
    // up: a box raised during deletion is then recorded here.
    for (TMsgEditor *e : TMsgEditor::OpenEditorList()) delete e;
    SetMessageBoxPresenter(fOldBoxes);
    MsgActionsBaseTest::TearDown();
  }
  TMsgEditor *Open(const std::u16string &Body) {
    auto *e = CreateMsgEditorWindow(nullptr, fUser, cemNewMessage, u"");
    e->Show();
    e->Body().SetTextW(Body, false);
    e->SetSpellLanguages({u"AM"});
    return e;
  }
  // Answers each "Spell checking" dialog in turn: a replacement to change
  // to, or empty for Cancel.
  void Answer(std::vector<QString> Changes) {
    // The answer holds itself only weakly: the pending timer keeps it alive.
    auto next = std::make_shared<std::function<void()>>();
    std::weak_ptr<std::function<void()>> self = next;
    auto left = std::make_shared<std::vector<QString>>(std::move(Changes));
    // Locks the weak pointer and gives the timer a strong copy, so the function lives exactly as
    // long as a round is pending. A strong copy inside the function itself would be a cycle that
    // is never freed.
    auto again = [self](int Ms) {
      if (auto n = self.lock()) QTimer::singleShot(Ms, [n] { (*n)(); });
    };
    *next = [this, again, left] {
      // The dialog is modal, so this runs from its own event loop. While another widget or none is
      // modal the round is repeated after 1 ms and no answer is used up.
      auto *d = dynamic_cast<TWMESpellSuggester *>(QApplication::activeModalWidget());
      if (!d) return again(1);
      Shown.push_back(d->eWordW->text());
      const QString change = left->empty() ? QString() : left->front();
      if (!left->empty()) left->erase(left->begin());
      if (change.isEmpty()) return d->Cancel->click();
      d->eChangeW->setText(change);
      d->bChange->click();
      // A further round is queued only while answers remain. With "Hello" and "well" the first
      // round leaves one answer and queues the second, which leaves none and stops.
      if (!left->empty()) again(0);
    };
    // Answer has to be called before the command that opens the dialog, because that command does
    // not return until the dialog is done; the timer waits in the queue until then.
    QTimer::singleShot(0, [next] { (*next)(); });
  }
  std::shared_ptr<TAnsweringBoxes> fBoxes = std::make_shared<TAnsweringBoxes>();
  std::shared_ptr<TMessageBoxPresenter> fOldBoxes;
  TUser *fUser = nullptr;
  std::vector<QString> Shown;
};

TEST_F(EditorSpellingTest, TheSpellingCommandWalksTheBodyWithTheDialog) {
  NEED_HUNSPELL_DICTIONARY("en_US");
  TRealDictionaryCentre centre;
  QPointer<TMsgEditor> e = Open(u"Helo there\r\n> quotd text\r\nall is wel");
  Answer({QStringLiteral("Hello"), QStringLiteral("well")});
  e->HandleCommand(u"SpellAll");
  EXPECT_EQ(Shown, (std::vector<QString>{QStringLiteral("Helo"), QStringLiteral("wel")}));
  EXPECT_EQ(e->Body().GetTextW(false), u"Hello there\r\n> quotd text\r\nall is well");
  ASSERT_EQ(fBoxes->Texts.size(), 1u);
  // The five words are Helo, there, all, is and wel. The line starting with ">" is neither counted
  // nor offered, although "quotd" is misspelt.
  EXPECT_EQ(fBoxes->Texts[0], u"Spell checking finished.\r\nWords checked: 5, changed: 2");
}

TEST_F(EditorSpellingTest, WithoutLanguagesTheCommandSaysSo) {
  NEED_HUNSPELL_DICTIONARY("en_US");
  TRealDictionaryCentre centre;
  QPointer<TMsgEditor> e = Open(u"Helo");
  e->SetSpellLanguages({});
  e->HandleCommand(u"SpellFromCursor");
  EXPECT_TRUE(Shown.empty());
  EXPECT_EQ(fBoxes->Texts, std::vector<std::u16string>{u"Please select languages used in the text"});
}

// A new editor starts with the languages the program gives new editors
// (the system locale's): its first spelling command checks without a
// language chosen by hand.
TEST_F(EditorSpellingTest, ANewEditorChecksInTheStartLanguagesWithoutAChoice) {
  NEED_HUNSPELL_DICTIONARY("en_US");
  TRealDictionaryCentre centre;
  MsgEditorStoreHooks().StartSpellLanguages = [] { return std::vector<std::u16string>{u"AM"}; };
  auto *e = CreateMsgEditorWindow(nullptr, fUser, cemNewMessage, u"");
  // The hook is needed only while the window is created: the editor has already taken its
  // languages by now, as the check of SpellLanguages below shows, and a later test must not
  // inherit them.
  MsgEditorStoreHooks().StartSpellLanguages = nullptr;
  e->Show();
  e->Body().SetTextW(u"Helo", false);
  EXPECT_EQ(e->SpellLanguages(), std::vector<std::u16string>{u"AM"});
  Answer({QString()});
  e->HandleCommand(u"SpellAll");
  EXPECT_EQ(Shown, std::vector<QString>{QStringLiteral("Helo")});
  for (const std::u16string &t : fBoxes->Texts) EXPECT_NE(t, u"Please select languages used in the text");
}

TEST_F(EditorSpellingTest, TheCheckBeforeSendingShowsTheDialogAndCancelAsksWhetherToGoOn) {
  NEED_HUNSPELL_DICTIONARY("en_US");
  TRealDictionaryCentre centre;
  QPointer<TMsgEditor> e = Open(u"Some txt to sned");
  e->ComposeProperties.emplace(std::u16string(u"CheckComplete"), std::u16string(1, u'1'));
  Answer({QStringLiteral("text"), QString()});
  // This answers the question put after the dialog is cancelled. IDCANCEL means not going on, so
  // the check reports failure, while the change of "txt" to "text" made earlier stays in the body.
  fBoxes->Answer = IDCANCEL;
  EXPECT_TRUE(e->AutoCheckMsgFailed(false)) << "cancelled, and the user does not go on";
  EXPECT_EQ(Shown, (std::vector<QString>{QStringLiteral("txt"), QStringLiteral("sned")}));
  EXPECT_EQ(e->Body().GetTextW(false), u"Some text to sned");
  EXPECT_EQ(fBoxes->Texts, std::vector<std::u16string>{u"Spell checking cancelled. Would you like to continue anyway?"});
  // All known now: nothing is asked and sending goes on.
  e->Body().SetTextW(u"Some text to send", false);
  Shown.clear();
  fBoxes->Texts.clear();
  EXPECT_FALSE(e->AutoCheckMsgFailed(false));
  EXPECT_TRUE(Shown.empty());
  EXPECT_TRUE(fBoxes->Texts.empty());
}

}  // namespace
