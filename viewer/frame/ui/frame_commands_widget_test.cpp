// The view popup of the running frame: built from the frame's layout
// collection over its own commands, given to the viewers, and acting.

#include <gtest/gtest.h>

#include <QAbstractScrollArea>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QMainWindow>
#include <QTreeWidget>
#include <QMenu>

#include <functional>

#include "foundation/message_boxes.h"
#include "foundation/ui/xvfb_test_support.h"
#include "platform/utf.h"
#include "uidef/lang/def_compile.h"
#include "uidef/lang/ui_definitions.h"
#include "uidef/model/property_manager.h"
#include "uidef/model/uidef_test_support.h"
#include "uidef/ui/gui_controller.h"
#include "model/model_services.h"
#include "msgformat/charset_registry.h"
#include "viewer/frame/frame_commands.h"
#include "viewer/frame/ui/charset_chooser.h"
#include "viewer/frame/ui/find_bar_widget.h"
#include "viewer/frame/ui/msg_view_frame_widget.h"
#include "viewer/parts/text_viewers.h"
#include "viewer/parts/ui/part_view_controls.h"
#include "viewer/parts/viewer_test_support.h"

namespace {

// The frame's shown message text (its HTML or its plain view), or nullptr.
QWidget *ShownTextView(TMsgViewFrameWidget &W) {
  QWidget *Ctl = nullptr;
  for (QWidget *Child : W.ViewPanelWidget().findChildren<QWidget *>())
    if ((dynamic_cast<TMsgHtmlView *>(Child) || dynamic_cast<TPlainTextView *>(Child)) && Child->isVisible()) Ctl = Child;
  return Ctl;
}

// The context-menu key pressed over Ctl.
void AskForTheContextMenuByKeyboard(QWidget *Ctl) {
  QContextMenuEvent Menu(QContextMenuEvent::Keyboard, QPoint(5, 5), Ctl->mapToGlobal(QPoint(5, 5)));
  QCoreApplication::sendEvent(Ctl, &Menu);
}

// A right-click over Ctl: a scrolling view takes it on its viewport.
void RightClick(QWidget *Ctl) {
  auto *Area = qobject_cast<QAbstractScrollArea *>(Ctl);
  QWidget *Target = Area ? Area->viewport() : Ctl;
  QContextMenuEvent Menu(QContextMenuEvent::Mouse, QPoint(5, 5), Target->mapToGlobal(QPoint(5, 5)));
  QCoreApplication::sendEvent(Target, &Menu);
}

enum class TAsk { Keyboard, RightClick };

// The frame's popup asked for over its shown text opens.
void ExpectThePopupOverTheShownText(TMsgViewFrameWidget &W, QMenu *Popup, TAsk How) {
  QWidget *Ctl = ShownTextView(W);
  ASSERT_NE(Ctl, nullptr);
  if (How == TAsk::Keyboard) AskForTheContextMenuByKeyboard(Ctl);
  else RightClick(Ctl);
  PumpQtEvents(20);
  EXPECT_TRUE(Popup->isVisible());
}

QAction *FindAction(QMenu &M, const QString &Caption) {
  for (QAction *A : M.actions()) {
    // The caption without accelerator marks and the shortcut after the tab.
    QString T = A->text().section(QLatin1Char('\t'), 0, 0);
    T.remove(QLatin1Char('&'));
    if (T == Caption) return A;
  }
  return nullptr;
}

class FrameCommandsWidget : public UidefTest {
protected:
  void SetUp() override {
    UidefTest::SetUp();
    SetMainThread();
    InitParser();
    ASSERT_EQ(CompileBuiltInDefinitions(), kDefCompiled);
    Gui = std::make_unique<TGuiController>(M());
    TMsgViewFrameWidget::MenuController = Gui.get();
  }
  void TearDown() override {
    if (Shown) Shown->Clear();
    Shown.reset();
    if (Content) Content->DecUse();
    Content = nullptr;
    TMsgViewFrameWidget::MenuController = nullptr;
    Gui.reset();
    UidefTest::TearDown();
    FinalizeParserScope();
  }

  // The message Source shown as a reader sees it: in a frame that is shown
  // and sized, loaded and its events pumped (the test then asserts that a
  // viewer holds it). The frame and the message go at the end of the test.
  TMsgViewFrameWidget &ShowMessage(const std::string &Source) {
    Parsed = std::make_unique<TParsedMessage>(Source);
    Content = Parsed->Msg.release();
    Content->IncUse();
    Shown = std::make_unique<TMsgViewFrameWidget>();
    Shown->resize(480, 260);
    Shown->show();
    Shown->LoadMessage(Content);
    PumpQtEvents(20);
    return *Shown;
  }

  std::unique_ptr<TGuiController> Gui;
  std::unique_ptr<TParsedMessage> Parsed;
  TMsgContent *Content = nullptr;
  std::unique_ptr<TMsgViewFrameWidget> Shown;
};

constexpr char kHelloBob[] =
    "From: Alice <alice@example.org>\r\nSubject: one\r\nContent-Type: text/plain\r\n\r\nHello Bob\r\n";

TEST_F(FrameCommandsWidget, TheViewPopupIsBuiltFromTheDefinitionsAndItsItemsAct) {
  TMsgViewFrameWidget &W = ShowMessage("From: Alice <alice@example.org>\r\nSubject: one\r\nContent-Type: text/plain\r\n\r\n"
                                       "Hello Bob, see https://example.org/page\r\n");
  QMenu *Popup = W.ViewPopupMenu();
  ASSERT_NE(Popup, nullptr);
  EXPECT_EQ(W.Frame().ViewPopup() != nullptr, true) << "the viewers get the frame's menu";
  ASSERT_NE(W.Frame().CurrentViewer(), nullptr);
  EXPECT_FALSE(W.Frame().HasSelection());

  emit Popup->aboutToShow();
  QAction *SelectAll = FindAction(*Popup, QStringLiteral("Select All"));
  ASSERT_NE(SelectAll, nullptr);
  SelectAll->trigger();
  PumpQtEvents(10);
  EXPECT_TRUE(W.Frame().HasSelection());
  EXPECT_NE(W.Frame().SelectedTextW().find(u"Hello Bob"), std::u16string::npos);

  // With the selection, the popup offers the link found in it, and copies it.
  std::u16string Copied;
  W.Commands().SetClipboardText = [&](const std::u16string &T) { Copied = T; };
  emit Popup->aboutToShow();
  QAction *CopyLink = FindAction(*Popup, QStringLiteral("Copy URL"));
  ASSERT_NE(CopyLink, nullptr);
  EXPECT_TRUE(CopyLink->isVisible());
  ASSERT_NE(FindAction(*Popup, QStringLiteral("Open URL")), nullptr);
  EXPECT_TRUE(FindAction(*Popup, QStringLiteral("Open URL"))->isVisible());
  CopyLink->trigger();
  EXPECT_EQ(Copied, u"https://example.org/page");
}

// Find... of the view popup and Ctrl+F show the find bar over the shown
// message; typing into its box finds the text and marks each match in the
// view, and the command again hides the bar.
TEST_F(FrameCommandsWidget, FindAndCtrlFShowTheFindBarAndTypingFindsInTheMessage) {
  TMsgViewFrameWidget &W = ShowMessage("From: Alice <alice@example.org>\r\nSubject: one\r\nContent-Type: text/plain\r\n\r\n"
                                       "The harbour opens at dawn.\r\nBoats leave the harbour at noon.\r\n");
  ASSERT_NE(W.Frame().CurrentViewer(), nullptr);
  QMenu *Popup = W.ViewPopupMenu();
  ASSERT_NE(Popup, nullptr);
  emit Popup->aboutToShow();
  QAction *Find = FindAction(*Popup, QStringLiteral("Find..."));
  ASSERT_NE(Find, nullptr);
  QAction *CtrlF = nullptr;
  for (QAction *A : W.actions())
    if (A->shortcuts().contains(QKeySequence(Qt::CTRL | Qt::Key_F))) CtrlF = A;
  ASSERT_NE(CtrlF, nullptr);
  EXPECT_EQ(CtrlF->shortcutContext(), Qt::WidgetWithChildrenShortcut);
  TVFFindBarWidget &Bar = W.FindBarWidget();
  auto Wait = [](const std::function<bool()> &Done) {
    for (int i = 0; i < 1000 && !Done(); ++i) PumpQtEvents(10);
    return Done();
  };
  for (QAction *A : {Find, CtrlF}) {
    SCOPED_TRACE(A->text().toStdString());
    ASSERT_FALSE(Bar.isVisible());
    A->trigger();
    ASSERT_TRUE(Wait([&] { return Bar.isVisible(); }));
    QLineEdit *Box = Bar.eSearch().lineEdit();
    Box->clear();
    for (const QChar Ch : QStringLiteral("harbour")) {
      QKeyEvent E(QEvent::KeyPress, 0, Qt::NoModifier, QString(Ch));
      QApplication::sendEvent(Box, &E);
    }
    EXPECT_EQ(Box->text(), QStringLiteral("harbour"));
    // The search runs a moment after the last key.
    ASSERT_TRUE(Wait([&] { return W.Frame().FindBar().LastSearchOK(); }));
    // The plain text view of the message marks both matches and shows the first.
    auto *Plain = dynamic_cast<TWMEPlainTextViewer *>(W.Frame().CurrentViewer());
    ASSERT_NE(Plain, nullptr);
    ASSERT_NE(Plain->Editor(), nullptr);
    TMETextCaret &Caret = Plain->Editor()->Caret();
    EXPECT_EQ(Caret.AllSearchSelCount(), 2);
    TMETextSelection *Hit = Caret.GetCurrentSearchSelection();
    ASSERT_NE(Hit, nullptr);
    EXPECT_TRUE(Caret.IsHitShown(Hit));
    EXPECT_FALSE(Bar.NotFoundColours());
    A->trigger();
    EXPECT_TRUE(Wait([&] { return !Bar.isVisible(); }));
  }
  // A text the message lacks turns the box red.
  Find->trigger();
  ASSERT_TRUE(Wait([&] { return Bar.isVisible(); }));
  Bar.eSearch().lineEdit()->setText(QStringLiteral("lighthouse"));
  EXPECT_TRUE(Wait([&] { return Bar.NotFoundColours(); }));
  EXPECT_FALSE(W.Frame().FindBar().LastSearchOK());
}

// Verify of the Message menu on what the frame shows: without a message,
// and on a message without a signature, a box says why nothing is checked.
TEST_F(FrameCommandsWidget, VerifyWithoutAMessageOrWithoutASignatureSaysWhy) {
  struct TBoxes : TMessageBoxPresenter {
    int Show(const TMessageBoxRequest &R) override {
      Texts.push_back(Utf16ToUtf8(R.Text));
      return IDOK;
    }
    std::vector<std::string> Texts;
  };
  auto Boxes = std::make_shared<TBoxes>();
  SetMessageBoxPresenter(Boxes);
  TParsedMessage Msg("From: Alice <alice@example.org>\r\nSubject: plain\r\nContent-Type: text/plain\r\n\r\nHello Bob\r\n");
  TMsgContent *C = Msg.Msg.release();
  C->IncUse();
  {
    TMsgViewFrameWidget W;
    W.resize(480, 260);
    W.show();
    EXPECT_TRUE(W.VerifyShownMessage());
    W.LoadMessage(C);
    PumpQtEvents(20);
    ASSERT_EQ(W.Frame().Content(), C);
    EXPECT_TRUE(W.VerifyShownMessage());
    EXPECT_EQ(Boxes->Texts,
              (std::vector<std::string>{
                  "Verify checks the message shown in the viewer: select a message and show the viewer first.",
                  "This message is not signed: it carries no signature to verify."}));
    W.Clear();
  }
  C->DecUse();
  SetMessageBoxPresenter(nullptr);
}

// The frame's menus are built again once the frame knows its list pane: the
// viewer shown then opens the new view popup, not the one freed with the old menus.
TEST_F(FrameCommandsWidget, TheShownViewerOpensThePopupOfMenusBuiltAgain) {
  TMsgViewFrameWidget &W = ShowMessage(kHelloBob);
  ASSERT_NE(W.Frame().CurrentViewer(), nullptr);
  W.ApplyMenus();
  QMenu *Popup = W.ViewPopupMenu();
  ASSERT_NE(Popup, nullptr);
  ExpectThePopupOverTheShownText(W, Popup, TAsk::Keyboard);
  Popup->close();
}

// A frame whose list pane went (its window closes) lets go of its menus: no
// view popup remains built for it, and the frame's viewers hold none; once
// the menus are asked for again the popup is there and the viewer opens it.
TEST_F(FrameCommandsWidget, ReleasedMenusGoAndComeBackWhenAppliedAgain) {
  TMsgViewFrameWidget &W = ShowMessage(kHelloBob);
  ASSERT_NE(W.Frame().CurrentViewer(), nullptr);
  ASSERT_NE(W.ViewPopupMenu(), nullptr);
  W.ReleaseMenus();
  EXPECT_EQ(W.ViewPopupMenu(), nullptr);
  EXPECT_TRUE(W.MenuHost().findChildren<QMenu *>().isEmpty());
  W.ApplyMenus();
  QMenu *Popup = W.ViewPopupMenu();
  ASSERT_NE(Popup, nullptr);
  ExpectThePopupOverTheShownText(W, Popup, TAsk::Keyboard);
  Popup->close();
}

// The controller builds every window's menus again (the definitions were
// loaded again, a toolbar customised): a right-click on the shown text opens
// the frame's popup as built now, never the viewer's plain edit menu.
TEST_F(FrameCommandsWidget, TheShownViewerOpensThePopupTheControllerBuiltAgain) {
  TMsgViewFrameWidget &W = ShowMessage(kHelloBob);
  ASSERT_NE(W.Frame().CurrentViewer(), nullptr);
  Gui->RecreateNow();
  QMenu *Popup = W.ViewPopupMenu();
  ASSERT_NE(Popup, nullptr);
  ExpectThePopupOverTheShownText(W, Popup, TAsk::RightClick);
  Popup->close();
}

// The main window's frame is made while the start-up still compiles the
// definitions: its menus, applied again once the window is set up, bring the
// frame's collection and the viewer's popup.
class FrameMadeBeforeTheDefinitions : public UidefTest {
protected:
  void SetUp() override {
    UidefTest::SetUp();
    SetMainThread();
    InitParser();
    Gui = std::make_unique<TGuiController>(M());
    TMsgViewFrameWidget::MenuController = Gui.get();
  }
  void TearDown() override {
    TMsgViewFrameWidget::MenuController = nullptr;
    Gui.reset();
    UidefTest::TearDown();
    FinalizeParserScope();
  }
  std::unique_ptr<TGuiController> Gui;
};

TEST_F(FrameMadeBeforeTheDefinitions, MenusAppliedOnceTheyAreCompiledGiveTheViewerItsPopup) {
  TParsedMessage Msg("From: Alice <alice@example.org>\r\nSubject: one\r\nContent-Type: text/plain\r\n\r\nHello Bob\r\n");
  TMsgContent *C = Msg.Msg.release();
  C->IncUse();
  {
    TMsgViewFrameWidget W;
    EXPECT_EQ(W.ViewPopupMenu(), nullptr);
    ASSERT_EQ(CompileBuiltInDefinitions(), kDefCompiled);
    W.ApplyMenus();
    W.resize(480, 260);
    W.show();
    W.LoadMessage(C);
    PumpQtEvents(20);
    ASSERT_NE(W.Frame().CurrentViewer(), nullptr);
    QMenu *Popup = W.ViewPopupMenu();
    ASSERT_NE(Popup, nullptr);
    ExpectThePopupOverTheShownText(W, Popup, TAsk::RightClick);
    EXPECT_NE(FindAction(*Popup, QStringLiteral("Preferences...")), nullptr);
    Popup->close();
    W.Clear();
  }
  C->DecUse();
}

TEST(CharsetChooser, ListsTheConvertersWithTheCurrentOneSelectedAndPreviewsAPick) {
  SetMainThread();
  const std::uint32_t Koi = XlatTables().IndexByName("koi8-r");
  std::vector<std::uint32_t> Previewed;
  TXLATChooser D(Koi, [&](std::uint32_t X) { Previewed.push_back(X); }, nullptr);
  QTreeWidget &L = D.Charsets();
  ASSERT_GT(L.topLevelItemCount(), 1);
  ASSERT_NE(L.currentItem(), nullptr);
  EXPECT_EQ(L.currentItem()->data(0, Qt::UserRole).toULongLong(), XlatTables().NormalIndex(Koi));
  PumpQtEvents(2 * TXLATChooser::kPreviewDelayMs);
  EXPECT_TRUE(Previewed.empty()) << "opening previews nothing";
  const int Other = L.indexOfTopLevelItem(L.currentItem()) == 0 ? 1 : 0;
  L.setCurrentItem(L.topLevelItem(Other));
  for (int Tries = 0; Previewed.empty() && Tries < 250; ++Tries) PumpQtEvents(20);
  ASSERT_EQ(Previewed.size(), 1u);
  EXPECT_EQ(Previewed[0], L.topLevelItem(Other)->data(0, Qt::UserRole).toULongLong());
  EXPECT_EQ(D.windowTitle(), QStringLiteral("Browse Character Sets"));
}

// The item of a caption anywhere in M and its submenus.
QAction *FindDeep(QMenu &M, const QString &Caption) {
  if (QAction *A = FindAction(M, Caption)) return A;
  for (QAction *A : M.actions())
    if (A->menu())
      if (QAction *F = FindDeep(*A->menu(), Caption)) return F;
  return nullptr;
}

TEST_F(FrameCommandsWidget, TheHeaderAndAttachmentPopupsOfTheLayoutShowAndChangeTheFramesState) {
  TParsedMessage Msg("From: Alice <alice@example.org>\r\nTo: Bob <bob@example.org>\r\nSubject: Plans\r\n"
                     "MIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"B\"\r\n\r\n"
                     "--B\r\nContent-Type: text/plain\r\n\r\nHello\r\n--B\r\nContent-Type: application/octet-stream; "
                     "name=\"a.bin\"\r\nContent-Disposition: attachment; filename=\"a.bin\"\r\n\r\nxyz\r\n--B--\r\n");
  TMsgContent *C = Msg.Msg.release();
  C->IncUse();
  std::vector<std::u16string> Subjects;
  MainWindowServices().MainWindowExists = [] { return true; };
  MainWindowServices().PostToMainWindow = [&](std::uint32_t M, std::uintptr_t, std::uintptr_t L) {
    if (M != 3166) return;
    std::unique_ptr<TMsgEditorCall> R(reinterpret_cast<TMsgEditorCall *>(L));
    Subjects.push_back(R->GetField(u"subject"));
  };
  {
    TMsgViewFrameWidget W;
    W.resize(480, 260);
    W.show();
    W.LoadMessage(C);
    QMenu *Header = Gui->Popup(W.MenuHost(), "xtAddr");
    ASSERT_NE(Header, nullptr);
    W.Commands().BeforeHeaderPopup({u"Bob <bob@example.org>", u"MAILTO:bob@example.org", u""});
    QAction *Reply = FindDeep(*Header, QStringLiteral("Reply to this address"));
    ASSERT_NE(Reply, nullptr);
    EXPECT_TRUE(Reply->isVisible());
    EXPECT_FALSE(FindDeep(*Header, QStringLiteral("Copy"))->isEnabled()) << "nothing selected";
    Reply->trigger();
    EXPECT_EQ(Subjects, (std::vector<std::u16string>{u"Re: Plans"}));
    // Over a subject there is no address to act on.
    W.Commands().BeforeHeaderPopup({u"Plans", u"", u"Pla"});
    EXPECT_FALSE(Reply->isVisible());
    EXPECT_FALSE(FindDeep(*Header, QStringLiteral("Open this link"))->isVisible());
    EXPECT_TRUE(FindDeep(*Header, QStringLiteral("Copy"))->isEnabled());

    // The attachment button's popup shows the default command and puts the pane back.
    TVFAttachPane &P = W.Frame().AttachPane();
    P.HandleCommand(u"AttachViewMode", u"button");
    P.HandleCommand(u"DefaultAttachAction", u"print");
    QMenu *Button = Gui->Popup(W.MenuHost(), "AttachButtonPopupParent");
    ASSERT_NE(Button, nullptr);
    emit Button->aboutToShow();
    QAction *Print = FindDeep(*Button, QStringLiteral("Print..."));
    ASSERT_NE(Print, nullptr);
    EXPECT_TRUE(Print->isChecked());
    QAction *ToPane = FindDeep(*Button, QStringLiteral("Show on Pane"));
    ASSERT_NE(ToPane, nullptr);
    ToPane->trigger();
    EXPECT_EQ(P.AttachMode(), vfamAsPane);
    W.Clear();
  }
  MainWindowServices() = TMainWindowServices();
  C->DecUse();
}

}  // namespace
