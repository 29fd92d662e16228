/*
 * Drives the quick reply widget through Qt events and checks what reaches the text, the menus, the
 * settings and the frame's reply callback. A test usually gives the editor the focus, which makes
 * the pane live, then inserts text through a cursor and presses a key or triggers a menu action.
 * Work that the widget does later, such as leaving the live state or marking words, is waited for
 * by running the event loop. The spelling settings are shared by the whole program, so the tests
 * that change them save them first and put them back after their widget is gone.
 */
#include "viewer/frame/ui/quick_reply_widget.h"

#include <gtest/gtest.h>

#include "composer/ui/html_driver.h"
#include "composer/ui/html_editor.h"
#include "composer/ui/html_spelling.h"
#include "config/editor_sections.h"
#include "model/template_stores.h"
#include "texteditor/spell/real_dictionary_test_support.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QSplitter>
#include <QTextCursor>

#include "foundation/ui/xvfb_test_support.h"
#include "viewer/frame/ui/msg_view_frame_widget.h"
#include "viewer/parts/viewer_test_support.h"

namespace {

// The panes of these tests make their spell-check centre without the
// program's configuration store.
const bool kSpellingWithoutStore = [] {
  // Set while the program's static objects are made, so it is in place before a test makes a pane.
  // A spell-check centre that already exists is kept; only a missing one is made.
  TQuickReplyPane::InitSpelling() = [] {
    if (!SpellCentre()) InitSpellCentre(nullptr);
  };
  return true;
}();

// Runs the event loop until Done holds or MaxMs has passed. Done is asked before the first round
// and once more at the end, so it must be cheap and without side effects. One round may take 20 ms
// or longer, so the wait can overrun MaxMs a little.
template <class F> bool WaitFor(F Done, int MaxMs) {
  QElapsedTimer T;
  T.start();
  while (!Done() && T.elapsed() < MaxMs) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  return Done();
}

// Delivers the focus event directly, before returning. The application's real focus stays where it
// was, so this needs no active window, but hasFocus() does not follow it.
void SendFocus(QWidget &W, QEvent::Type Type) {
  QFocusEvent E(Type, Qt::OtherFocusReason);
  QApplication::sendEvent(&W, &E);
}

// The arguments of one reply callback. Msg is only compared, so no use is counted for it.
struct TReply {
  TMsgContent *Msg = nullptr;
  std::u16string Body, To;
  int Action = -1;
  bool All = false;
};

TEST(QuickReplyWidget, LeavingWithoutTypingReturnsTheHint) {
  SetMainThread();
  QWidget Window;
  auto *Other = new QLineEdit(&Window);
  auto *Host = new QWidget(&Window);
  Host->setGeometry(0, 30, 400, 120);
  TFrQreply Q(Host);
  Window.resize(400, 150);
  Window.show();
  Other->setFocus();
  // Gets the real focus away from the editor before the checks; a timeout here is no failure by
  // itself.
  WaitFor([&] { return Other->hasFocus(); }, 1000);
  // The editor is the "html" editor driver's control.
  EXPECT_NE(dynamic_cast<EditDrv::THTMLEditCtl *>(&Q.Driver()), nullptr);
  EXPECT_EQ(Q.Driver().GetEditCtl(), &Q.EditorWidget());
  EXPECT_TRUE(Q.EditorWidget().toPlainText().startsWith(QStringLiteral("Type your Quick Reply here")));
  EXPECT_FALSE(Q.SendButton().isEnabled());
  Q.EditorWidget().setFocus();
  ASSERT_TRUE(WaitFor([&] { return Q.Pane().Live(); }, 1000));
  EXPECT_TRUE(Q.EditorWidget().toPlainText().isEmpty());
  EXPECT_TRUE(Q.SendButton().isEnabled());
  Other->setFocus();
  // The return to the hint goes through the event loop, so it is waited for and not checked at
  // once.
  EXPECT_TRUE(WaitFor([&] { return !Q.Pane().Live(); }, 2000));
  EXPECT_TRUE(Q.EditorWidget().toPlainText().startsWith(QStringLiteral("Type your Quick Reply here")));
  // The controls sit inside the margins, the list left of the button.
  EXPECT_EQ(Q.EditorWidget().parentWidget()->geometry().left(), 12);
  // QRect's right() is the last pixel inside. With the button at 300 the list must end at 288 or
  // before, which leaves at least 11 free pixels.
  EXPECT_LT(Q.TargetList().geometry().right(), Q.SendButton().geometry().left() - 11);
  // In a widget 400 wide the button's last pixel is 387, which leaves 12 pixels, the same margin
  // as on the left.
  EXPECT_EQ(Q.SendButton().geometry().right(), Q.width() - 13);
}

TEST(QuickReplyWidget, CtrlEnterSendsTheAnswerOfTheFramesMessage) {
  SetMainThread();
  TParsedMessage M(
      "From: Alice <alice@example.org>\r\nTo: bob@example.org\r\nSubject: hi\r\nContent-Type: text/plain\r\n\r\n"
      "Lunch?\r\n");
  // The parsed message gives up its content, and the test holds a use of its own so that the count
  // can still be read when the frame is gone.
  TMsgContent *C = M.Msg.release();
  C->IncUse();
  std::vector<TReply> Replies;
  {
    // The inner block destroys the frame, and the pane with it, before the uses are counted.
    TMsgViewFrameWidget W;
    W.ReplyMessagesWithStr = [&](TMsgContent *Msg, const std::u16string &B, const std::u16string &T, int A,
                                 bool All) { Replies.push_back({Msg, B, T, A, All}); };
    W.resize(480, 400);
    W.show();
    W.ShowQuickReply(true);
    ASSERT_TRUE(WaitFor([&] { return W.QReply() != nullptr; }, 2000)) << W.QReplyHost().height();
    W.LoadMessage(C);
    TFrQreply &Q = *W.QReply();
    SendFocus(Q.EditorWidget(), QEvent::FocusIn);
    ASSERT_GE(Q.TargetList().count(), 1);
    EXPECT_EQ(Q.TargetList().itemText(0), QStringLiteral("Reply to Alice <alice@example.org>"));
    QTextCursor Cur(Q.EditorWidget().document());
    Cur.insertText(QStringLiteral("Yes, at noon."));
    QKeyEvent Enter(QEvent::KeyPress, Qt::Key_Return, Qt::ControlModifier);
    QApplication::sendEvent(&Q.EditorWidget(), &Enter);
    ASSERT_EQ(Replies.size(), 1u);
    EXPECT_EQ(Replies[0].Msg, C);
    EXPECT_EQ(Replies[0].Action, kQrSendNow);
    EXPECT_EQ(Replies[0].Body, u"Yes, at noon.");
    EXPECT_EQ(Replies[0].To, u"Alice <alice@example.org>");
    EXPECT_FALSE(Replies[0].All);
    EXPECT_FALSE(Q.Pane().Live());
  }
  EXPECT_EQ(C->UseCount(), 1) << "the frame and the pane let go";
  C->DecUse();
}

TEST(QuickReplyWidget, ThePaneIsFreedBelowEightyPixelsMadeAboveAndTheSplitterStopsAtEighty) {
  SetMainThread();
  TMsgViewFrameWidget W;
  W.resize(480, 400);
  W.show();
  W.ShowQuickReply(true, 120);
  ASSERT_TRUE(WaitFor([&] { return W.QReply() != nullptr; }, 2000));
  EXPECT_EQ(W.QReplyHost().minimumHeight(), 80) << "the splitter refuses less";
  auto *S = qobject_cast<QSplitter *>(W.QReplyHost().parentWidget());
  ASSERT_NE(S, nullptr);
  // A host lower than 80 pixels (the splitter collapsing it) frees the pane.
  W.QReplyHost().setMinimumHeight(0);
  // The minimum has to be lifted first, or the splitter would not go down to 40.
  S->setSizes({S->height() - 40, 40});
  EXPECT_TRUE(WaitFor([&] { return W.QReply() == nullptr; }, 2000));
  // Taller again: a new pane. Quick reply off hides the host.
  S->setSizes({S->height() - 150, 150});
  EXPECT_TRUE(WaitFor([&] { return W.QReply() != nullptr; }, 2000));
  W.ShowQuickReply(false);
  EXPECT_TRUE(W.QReplyHost().isHidden());
}

// The editor's focus turns on live spelling in the program's languages
// (hunspell's dictionaries): a word no dictionary knows is marked.
TEST(QuickReplyWidget, TheEditorChecksSpellingAsOneTypes) {
  NEED_HUNSPELL_DICTIONARY("en_US");
  TRealDictionaryCentre Centre;
  const std::u16string SavedLanguages = EditorSettings().Languages;
  const bool SavedAuto = EditorSettings().Autospell;
  EditorSettings().Languages = u"AM";
  EditorSettings().Autospell = true;
  {
    // The widget lives in this block so that it is gone before the settings are put back.
    QWidget Host;
    Host.resize(400, 120);
    TFrQreply Q(&Host);
    Host.show();
    SendFocus(Q.EditorWidget(), QEvent::FocusIn);
    ASSERT_TRUE(Q.Pane().Live());
    EXPECT_EQ(Q.Pane().SpellLanguages(), u"AM");
    QTextCursor Cur(Q.EditorWidget().document());
    Cur.insertText(QStringLiteral("house xqzvbw"));
    auto &Html = dynamic_cast<EditDrv::THTMLEditCtl &>(Q.Driver()).Core();
    // Both conditions are needed: just after the insertion there may be no mark yet, and while
    // checking is pending the marks may be incomplete.
    EXPECT_TRUE(WaitFor([&] { return !HtmlLiveSpellingPending(Html) && !Html.MarkedWords().empty(); }, 30000));
    EXPECT_EQ(Html.MarkedWords(), (std::vector<std::u16string>{u"xqzvbw"}));
    // The spelling menu of a misspelled word: its suggestions replace it.
    Cur.insertText(QStringLiteral(" housse"));
    Q.EditorWidget().setTextCursor(Cur);
    // Calls the driver's handler as a misspelled word under the caret would, so that the menu has
    // a word to make suggestions for.
    Q.Driver().OnSetMisSpell(Q.Driver(), u"housse");
    QMenu *M = Q.MakePopup(true);
    ASSERT_NE(M, nullptr);
    QAction *House = nullptr, *Auto = nullptr;
    // The first "house" is kept, since suggestions come first in the menu. The mnemonic's
    // ampersand is taken out before the caption is compared.
    for (QAction *A : M->actions()) {
      if (A->text() == QStringLiteral("house") && !House) House = A;
      if (A->text().remove(QLatin1Char('&')) == QStringLiteral("Check Spelling As You Type")) Auto = A;
    }
    ASSERT_NE(House, nullptr);
    House->trigger();
    EXPECT_EQ(Q.EditorWidget().toPlainText(), QStringLiteral("house xqzvbw house"));
    // Checking as one types goes off for every pane, and its marks with it.
    ASSERT_NE(Auto, nullptr);
    EXPECT_TRUE(Auto->isChecked());
    Auto->trigger();
    EXPECT_FALSE(EditorSettings().Autospell);
    EXPECT_TRUE(WaitFor([&] { return Html.MarkedWords().empty(); }, 30000));
  }
  EditorSettings().Languages = SavedLanguages;
  EditorSettings().Autospell = SavedAuto;
}

// "Add to Dictionary" lists the user dictionaries of the engines that speak
// the pane's languages; the one chosen becomes the program's default.
TEST(QuickReplyWidget, TheUserDictionaryChosenBecomesTheDefault) {
  NEED_HUNSPELL_DICTIONARY("en_US");
  TRealDictionaryCentre Centre;
  const std::u16string SavedLanguages = EditorSettings().Languages;
  const std::u16string SavedDict = EditorSettings().LastSpellAddDic;
  EditorSettings().Languages = u"AM";
  EditorSettings().LastSpellAddDic.clear();
  {
    QWidget Host;
    Host.resize(400, 120);
    TFrQreply Q(&Host);
    Host.show();
    SendFocus(Q.EditorWidget(), QEvent::FocusIn);
    ASSERT_EQ(Q.Pane().SpellLanguages(), u"AM");
    const std::vector<std::u16string> Names = Q.Pane().UserDicts();
    ASSERT_FALSE(Names.empty());
    EXPECT_FALSE(Names.back().empty()) << "each dictionary by its name";
    // The menu is made anew on each call, so the check mark is read from a fresh one after the
    // choice.
    auto DictMenu = [&] { return Q.MakePopup(false)->findChild<QMenu *>(QStringLiteral("UserDicts")); };
    QMenu *Dicts = DictMenu();
    ASSERT_NE(Dicts, nullptr);
    ASSERT_EQ(Dicts->actions().size(), static_cast<qsizetype>(Names.size()));
    EXPECT_TRUE(Dicts->isEnabled());
    QAction *Last = Dicts->actions().back();
    EXPECT_EQ(Last->text().toStdU16String(), Names.back());
    // The default was cleared above, so no dictionary name can match it yet.
    EXPECT_FALSE(Last->isChecked());
    Last->trigger();
    EXPECT_EQ(EditorSettings().LastSpellAddDic, Names.back());
    EXPECT_TRUE(DictMenu()->actions().back()->isChecked());
    // Without a language no engine speaks, no dictionary is offered.
    Q.Pane().SetSpellLanguages(u"");
    EXPECT_TRUE(Q.Pane().UserDicts().empty());
    EXPECT_FALSE(DictMenu()->isEnabled());
  }
  EditorSettings().Languages = SavedLanguages;
  EditorSettings().LastSpellAddDic = SavedDict;
}

// Ctrl+Space takes the word before the caret as a quick template's name;
// unknown, the selection dialog offers the templates and the chosen one
// takes the word's place.
TEST(QuickReplyWidget, CtrlSpacePutsInTheChosenQuickTemplateInPlaceOfTheWord) {
  SetMainThread();
  QWidget Host;
  Host.resize(400, 120);
  TFrQreply Q(&Host);
  Host.show();
  TQTemplate Regards;
  Regards.SetTemplate(u"Best regards");
  std::u16string Filter;
  // Stands in for the selection dialog: keeps the word it is given and answers with the one
  // template.
  Q.OnSelectQuickTemplate = [&](const std::vector<TQTemplate *> &, const std::u16string &W) {
    Filter = W;
    return &Regards;
  };
  SendFocus(Q.EditorWidget(), QEvent::FocusIn);
  QTextCursor Cur(Q.EditorWidget().document());
  Cur.insertText(QStringLiteral("See you. br"));
  Q.EditorWidget().setTextCursor(Cur);
  QKeyEvent Space(QEvent::KeyPress, Qt::Key_Space, Qt::ControlModifier);
  QApplication::sendEvent(&Q.EditorWidget(), &Space);
  EXPECT_EQ(Filter, u"br");
  const QString Text = Q.EditorWidget().toPlainText();
  EXPECT_TRUE(Text.contains(QStringLiteral("See you. Best regards"))) << Text.toStdString();
  // "Best regards" has no " br" in it, so finding one would mean that the typed word was left
  // behind.
  EXPECT_FALSE(Text.contains(QStringLiteral(" br"))) << Text.toStdString();
}

}  // namespace
