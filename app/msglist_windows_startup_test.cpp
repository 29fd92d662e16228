// The message list's windows as the program wires them: the list's commands
// over a real folder open a filled message editor (from a quick template, a
// mail link, or after the account choice), the single quick templates editor
// (with its picture) and print the chosen messages through the print queue.

#include "app/msglist_windows_startup.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFileDialog>
#include <QTimer>
#include <QImage>
#include <QMainWindow>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "composer/header_fields.h"
#include "composer/ui/msg_editor.h"
#include "filters/msgactions/msg_window_hooks.h"
#include "platform/utf.h"
#include "tests/support/temp_dir.h"
#include "mainwindow/ui/main_panes.h"
#include "model/account_dialogs.h"
#include "model/account_settings.h"
#include "model/folder_settings.h"
#include "model/model_startup.h"
#include "model/account_files.h"
#include "model/template_stores.h"
#include "widgets/treeview/ui/xtree_view.h"
#include "msglist/holders/holders_test_support.h"
#include "msglist/list/xt_messages.h"
#include "msglist/pane/msglist_actions.h"
#include "msglist/pane/msglist_commands.h"
#include "msglist/pane/msglist_compose.h"
#include "msglist/pane/msglist_pane_hooks.h"
#include "msglist/ui/message_list_frame.h"
#include "msglist/ui/msglist_commands_ui.h"
#include "render/paint/paint_test_support.h"
#include "render/view/print_test_support.h"
#include "templates/ui/qt_templates_editor.h"
#include "uidef/lang/def_compile.h"
#include "uidef/lang/ui_definitions.h"
#include "uidef/model/property_manager.h"
#include "viewer/print/msg_printer.h"
#include "viewer/print/print_settings.h"

namespace {

// A printer that keeps the texts of every document it printed, and a print
// dialog that answers as told.
class TLogPrinter : public render::TFakePrinter {
public:
  TLogPrinter() { Page = {96, 96, 96, 96, 816, 1056, 816, 1056, 0, 0}; }
  // The base class closes the document first, then Docs takes a copy of Pages as it stands.
  // Docs.size() is therefore the number of finished documents, which the print tests wait for.
  void enddoc() override {
    TFakePrinter::enddoc();
    Docs.push_back(Pages);
  }
  // Whether a document shows the text (its words joined by spaces).
  bool Shows(const std::string &Text) const {
    for (const auto &D : Docs) {
      std::string Words;
      for (const auto &P : D)
        for (const auto &T : P) Words += T + " ";
      if (Words.find(Text) != std::string::npos) return true;
    }
    return false;
  }
  // Documents in the order they ended, each a list of pages, each page the list of its texts.
  std::vector<std::vector<std::vector<std::string>>> Docs;
};

// Stands in for the program's print surroundings: a fixed 800 by 600 layout window, one printer at
// index 0 and no preview. The tests register the address of a local object with SetPrintHost, so
// they have to unset it before that object goes out of scope.
class TFakePrintHost : public viewer::TPrintHost {
public:
  render::TFakeScreenWindow W;
  TLogPrinter P;
  int Dialogs = 0;
  bool Answer = true;
  TFakePrintHost() {
    W.Width = 800;
    W.Height = 600;
  }
  render::TScreenWindow *LayoutWindow() override { return &W; }
  render::TPrinterInfo *Printer() override { return &P; }
  int PrinterIndex() override { return 0; }
  bool ExecutePrintDialog(viewer::TPrintDialogData &) override {
    // Counted before the answer is given, so a cancelled dialog counts as well.
    ++Dialogs;
    return Answer;
  }
  render::TPrintViewer *PreviewViewer(viewer::TMsgPrinter &, viewer::TPrintMsgData &) override { return nullptr; }
  render::TPrintViewer *CurrentPreviewViewer() override { return nullptr; }
  void ExecutePreview(viewer::TMsgPrinter &, viewer::TPrintMsgData &, std::unique_ptr<TMemoryStream>) override {}
  int PreviewPageCount() override { return 0; }
  viewer::TPageNumberDevice NumberDevice(bool) override {
    return {P.Page.PhysHeight, P.Page.OffsetY, P.Page.PageWidth, P.Page.PageHeight};
  }
};

// Gives each test one account with an inbox, the built-in command definitions and a confirmation
// that answers without a window. Tests fill the inbox, call Open for the list, then Run commands
// on it. The hooks and lists set here are global, so TearDown has to put them back.
class MsgListWindowsTest : public HoldersTest {
protected:
  void SetUp() override {
    HoldersTest::SetUp();
    Saved = MsgListWindowHooks();
    InitializePropertyManager();
    InitParser();
    ASSERT_EQ(CompileBuiltInDefinitions(), kDefCompiled);
    PropertyManager()->LockDefaultObjects();
    // Replaces the question box: the kind of each question goes to Asked and ConfirmAnswer is the
    // reply. The lambda captures this fixture, which is why TearDown clears it.
    MsgListConfirmation() = [this](TMsgListPane &, std::int32_t Kind, const std::vector<TFormatArg> &) {
      Asked.push_back(Kind);
      return ConfirmAnswer;
    };
    User = NewUser(u"Acc");
    User->SetOKPassword(true);
    Inbox = NewFolder(User, "inbox");
    User->Inbox = Inbox;
    UsersList().push_back(User);
  }
  void TearDown() override {
    // The frame goes first, taking the list and its pane with it; Pane dangles from here on.
    Frame.reset();
    for (TMsgEditor *E : TMsgEditor::OpenEditorList()) delete E;
    if (TQTemplatesEditor *Q = OpenQuickTemplatesEditor()) delete Q;
    // The account's list holds plain pointers to templates that Templates owns, so it is emptied
    // before they are freed. It is null in tests that added no template.
    if (AccountFiles(*User).QTemplates) AccountFiles(*User).QTemplates->Clear();
    Templates.clear();
    AccountDialogServices().UserSelectDlg = nullptr;
    MsgListConfirmation() = nullptr;
    MsgListWindowHooks() = Saved;
    FinalizeParserScope();
    HoldersTest::TearDown();
  }
  // The list frame of the program with its commands, on F once its Count messages are listed.
  TMsgListPane &Open(TMailFolder *F, std::int32_t Count) {
    Frame = std::make_unique<QMainWindow>();
    // The frame is the parent and deletes the list, so the plain pointer needs no delete.
    auto *L = new TMessageListFrame(0, Frame.get());
    Frame->setCentralWidget(L);
    AttachMsgListCommands(*L, nullptr);
    TMsgListPane &P = L->Pane();
    if (F) P.SetCurFolder(F);
    // The list fills while events run, so this waits for the expected count. A timeout is recorded
    // as a failure, but the test goes on.
    EXPECT_TRUE(PumpUntil([&] { return P.Messages().MessagesTotal() == Count; }));
    Pane = &P;
    return P;
  }
  void Run(std::u16string_view Command, std::intptr_t Value = 0) {
    // Pane is set by Open, so Open has to come before Run.
    TProperty *Prop = Pane->Commands().PropCol()->FindProperty(MsgCtlId(Command));
    // A fatal assertion leaves just this function: the test marks the failure and continues after
    // the Run call.
    ASSERT_NE(Prop, nullptr) << "no command " << std::string(Command.begin(), Command.end());
    // A trigger command gets Value as its argument; another kind of property is set to Value,
    // which for "MessageAction" is the id of the action to carry out.
    if (Prop->PropertyType() == ptTrigger)
      Prop->Trigger(Value);
    else
      Prop->SetAsInteger(Value);
  }
  // Name serves as list entry, name and handle alike. The returned pointer stays valid when
  // Templates grows, because the vector moves the owning pointers and not the templates.
  TQTemplate *AddQuickTemplate(const std::u16string &Name, const std::u16string &Text) {
    std::unique_ptr<TStringList> &L = AccountFiles(*User).QTemplates;
    if (!L) L = NewQTemplateList();
    auto T = std::make_unique<TQTemplate>();
    T->SetName(Name);
    T->SetHandle(Name);
    T->SetTemplate(Text);
    T->SetForNew(true);
    T->User = User;
    // The list takes its plain pointer before the next line moves the ownership away and leaves T
    // empty.
    L->AddObject(Name, T.get());
    Templates.push_back(std::move(T));
    return Templates.back().get();
  }
  // Gives nullptr for no editor and also for two or more, so a test that expects one fails when a
  // command opens a second by mistake.
  static TMsgEditor *OnlyEditor() {
    const std::vector<TMsgEditor *> L = TMsgEditor::OpenEditorList();
    return L.size() == 1 ? L.front() : nullptr;
  }

  TMsgListWindowHooks Saved;
  TUser *User = nullptr;
  TMailFolder *Inbox = nullptr;
  TMsgListPane *Pane = nullptr;
  std::unique_ptr<QMainWindow> Frame;
  std::vector<std::unique_ptr<TQTemplate>> Templates;
  std::vector<std::int32_t> Asked;
  int ConfirmAnswer = IDOK;
};

TEST_F(MsgListWindowsTest, ANewMessageFromAQuickTemplateHasItsTextAndAGoneTemplateNone) {
  Fill(Inbox, {1});
  TQTemplate *T = AddQuickTemplate(u"greet", u"Hello from the quick template");
  Open(Inbox, 1);
  // The command carries the template's address as its number, the same form QuickTemplateTextOf
  // takes below.
  Run(u"NewMessageQT", reinterpret_cast<std::intptr_t>(T));
  TMsgEditor *E = OnlyEditor();
  ASSERT_NE(E, nullptr);
  EXPECT_EQ(E->User(), User);
  EXPECT_NE(E->Body().GetTextW(false).find(u"Hello from the quick template"), std::u16string::npos);
  delete E;
  // A menu entry whose template left every list names nothing that is followed.
  const std::intptr_t Gone = reinterpret_cast<std::intptr_t>(T) + 64;
  EXPECT_EQ(QuickTemplateTextOf(Gone), u"");
  EXPECT_EQ(QuickTemplateTextOf(0), u"");
  EXPECT_EQ(QuickTemplateTextOf(reinterpret_cast<std::intptr_t>(T)), u"Hello from the quick template");
}

TEST_F(MsgListWindowsTest, AReplyWithAQuickTemplateTakesItsTextByHandleOrByTheMenuEntry) {
  Fill(Inbox, {1});
  TQTemplate *T = AddQuickTemplate(u"greet", u"Hello from the quick template");
  // The reply's template name: the handle in any case, or the number a menu entry carries.
  const struct {
    std::u16string Name;
    bool Found;
  } Cases[] = {{u"greet", true}, {u" GREET ", true}, {Utf8ToUtf16(std::to_string(reinterpret_cast<std::intptr_t>(T))), true},
               {u"unknown", false}, {u"", false}};
  for (const auto &C : Cases) {
    std::u16string Text;
    // Goes through the editor's hook and so covers the wiring too. " GREET " shows that case and
    // outer spaces do not matter, and the unknown and empty names must leave Text empty.
    EXPECT_EQ(MsgEditorHooks().FindAccountTemplate(User, C.Name, Text), C.Found) << Utf16ToUtf8(C.Name);
    EXPECT_EQ(Text, C.Found ? u"Hello from the quick template" : u"");
  }
  // "Reply with" on the selected message opens the reply with the template's text.
  TMsgListPane &P = Open(Inbox, 1);
  P.Messages().SelectAll();
  Run(u"ReplyMessageQT", reinterpret_cast<std::intptr_t>(T));
  // The reply may open later from the event loop, so this waits up to five seconds. The assertion
  // also guards the use of OnlyEditor() on the next line.
  ASSERT_TRUE(DispatchingWait([] { return OnlyEditor() != nullptr; }, 5000));
  EXPECT_NE(OnlyEditor()->Body().GetTextW(false).find(u"Hello from the quick template"), std::u16string::npos);
}

TEST_F(MsgListWindowsTest, AMailLinkGivesTheNewEditorItsRecipientSubjectCopiesAndBody) {
  Fill(Inbox, {1});
  TMsgListPane &P = Open(Inbox, 1);
  // The link's query is split into fields and its escapes decoded: "See%20you%20at%20noon" has to
  // arrive in the body as "See you at noon".
  CreateNewMessageW(P, nmMailtoURL, u"", u"",
                    u"mailto:ann@example.org?subject=Lunch&cc=carl@example.org&body=See%20you%20at%20noon");
  TMsgEditor *E = OnlyEditor();
  ASSERT_NE(E, nullptr);
  EXPECT_NE(E->Header().GetField(u"To").find(u"ann@example.org"), std::u16string::npos);
  EXPECT_EQ(E->Header().GetField(u"Subject"), u"Lunch");
  EXPECT_NE(E->Header().GetField(u"CC").find(u"carl@example.org"), std::u16string::npos);
  EXPECT_NE(E->Body().GetTextW(false).find(u"See you at noon"), std::u16string::npos);
}

TEST_F(MsgListWindowsTest, WithoutAnOpenAccountTheUserPicksOneOrNoEditorOpens) {
  // A second account makes the choice a real one: the editor must belong to the picked account and
  // not to the fixture's.
  TUser *Other = NewUser(u"Other");
  Other->SetOKPassword(true);
  Other->Inbox = NewFolder(Other, "other");
  UsersList().push_back(Other);
  // A list of no folder has no account of its own.
  Open(nullptr, 0);
  int Asks = 0;
  TUser *Pick = nullptr;
  // Stands in for the account dialog. A null Pick acts as Cancel and returns false; otherwise the
  // account goes back through U.
  AccountDialogServices().UserSelectDlg = [&](TUser *&U, bool) {
    ++Asks;
    U = Pick;
    return Pick != nullptr;
  };
  Run(u"CreateMessage");
  // The question came once and, being cancelled, left no editor behind.
  EXPECT_EQ(Asks, 1);
  EXPECT_TRUE(TMsgEditor::OpenEditorList().empty());
  Pick = Other;
  Run(u"CreateMessage");
  EXPECT_EQ(Asks, 2);
  TMsgEditor *E = OnlyEditor();
  ASSERT_NE(E, nullptr);
  EXPECT_EQ(E->User(), Other);
}

TEST_F(MsgListWindowsTest, TheQuickTemplatesCommandShowsTheOneEditorAtTheAccount) {
  Fill(Inbox, {1});
  TQTemplate *Greet = AddQuickTemplate(u"greet", u"Hello from the quick template");
  AddQuickTemplate(u"thanks", u"Thank you, %To");
  Open(Inbox, 1);
  Run(u"ActionEditQuckTemplates");
  TQTemplatesEditor *Q = OpenQuickTemplatesEditor();
  ASSERT_NE(Q, nullptr);
  EXPECT_TRUE(Q->isVisible());
  EXPECT_EQ(Q->UserOf(Q->CurrentRow()), User);
  Run(u"ActionEditQuckTemplates");
  // The same pointer after a second command shows that the open window is reused.
  EXPECT_EQ(OpenQuickTemplatesEditor(), Q);
  // The picture shows one template in the edit panel.
  Q->SelectRow(Q->FindTreeItem(Greet));
  Q->resize(860, 480);
  // Lets the new size and selection take effect before the picture is taken.
  QApplication::processEvents();
  const QImage Shot = Q->grab().toImage();
  // The reference picture is written just when the environment variable is set; a normal run
  // leaves the source tree alone.
  if (std::getenv("PELLAM_WRITE_REFERENCE"))
    Shot.save(QStringLiteral(PELLAM_SOURCE_DIR "/testdata/screenshots/quick_templates_editor.png"), "PNG");
  ASSERT_FALSE(Shot.isNull());
  // The image is measured in device pixels and the widget in logical ones, so the sizes agree at a
  // scale factor of 1.
  EXPECT_EQ(Shot.size(), Q->size());
}

TEST_F(MsgListWindowsTest, PrintingTwoMessagesAsksOnceThenPrintsEachFromTheBase) {
  TFakePrintHost Host;
  viewer::SetPrintHost(&Host);
  viewer::SetTemplateW(GlobalPrintControl(), u"%Text");
  Fill(Inbox, {1, 2});
  TMsgListPane &P = Open(Inbox, 2);
  P.Messages().SelectAll();
  // Cancelling the question prints nothing.
  ConfirmAnswer = IDCANCEL;
  Run(u"MessageAction", MsgCtlId(u"MsgPrint"));
  // One question of kind 11 covers both messages.
  EXPECT_EQ(Asked, (std::vector<std::int32_t>{11}));
  EXPECT_EQ(viewer::MsgPrinter(), nullptr);
  // The viewer shows nothing: both messages go to the printer, each with its dialog.
  ConfirmAnswer = IDOK;
  Run(u"MessageAction", MsgCtlId(u"MsgPrint"));
  // Printing runs on from the event loop. Waiting for two documents and for the printer object to
  // be gone makes sure that the whole group has ended before the counts are read.
  EXPECT_TRUE(DispatchingWait([&] { return Host.P.Docs.size() >= 2 && viewer::MsgPrinter() == nullptr; }, 10000));
  EXPECT_EQ(Host.Dialogs, 2);
  EXPECT_TRUE(Host.P.Shows("line 31 line 32"));
  EXPECT_TRUE(Host.P.Shows("line 62 line 63"));
  // Cancelled print dialogs print nothing.
  Host.Answer = false;
  Run(u"MessageAction", MsgCtlId(u"MsgPrint"));
  EXPECT_TRUE(DispatchingWait([&] { return viewer::MsgPrinter() == nullptr; }, 10000));
  // Two dialogs came from the first run, so at least one more was shown and refused. The bound is
  // open because the test does not fix whether one refusal ends the group.
  EXPECT_GE(Host.Dialogs, 3);
  EXPECT_EQ(Host.P.Docs.size(), 2u);
  // The printer is freed while its host is still registered; the host is a local object and must
  // be unset before the test returns.
  viewer::FreeMsgPrinter();
  viewer::SetPrintHost(nullptr);
  FreeGlobalPrintControl();
}

TEST_F(MsgListWindowsTest, TheShownMessagePrintsWithItsDialogAndTheOthersStraightAfter) {
  TFakePrintHost Host;
  viewer::SetPrintHost(&Host);
  viewer::SetTemplateW(GlobalPrintControl(), u"%Text");
  const std::vector<std::int32_t> Idx = Fill(Inbox, {1, 2});
  TMsgListPane &P = Open(Inbox, 2);
  auto *L = dynamic_cast<TMessageListFrame *>(Frame->centralWidget());
  ASSERT_NE(L, nullptr);
  // The first message is shown in the viewer, both are chosen.
  TMailMessage *Shown = nullptr;
  // The message is looked up by its base index, so the test does not depend on the order in which
  // the list sorts the two.
  for (std::int32_t k = 0; k < P.Messages().MessageCount(); ++k)
    if (TMailMessage *M = P.Messages().GetIdxMsg(k); M && M->BaseIdx == Idx[0]) Shown = M;
  ASSERT_NE(Shown, nullptr);
  P.Messages().FocusMessage(Shown->BaseIdx, Shown->BaseUID(), Shown->Folder, "");
  P.FocusItem(Shown);
  // The viewer loads the message while events run. Printing before it has content would take the
  // path of the previous test, with a dialog for each message.
  ASSERT_TRUE(DispatchingWait([&] { return L->Viewer().Content() != nullptr; }, 10000));
  P.Messages().SelectAll();
  Run(u"MessageAction", MsgCtlId(u"MsgPrint"));
  EXPECT_TRUE(DispatchingWait([&] { return Host.P.Docs.size() >= 2 && viewer::MsgPrinter() == nullptr; }, 10000));
  EXPECT_EQ(Asked, (std::vector<std::int32_t>{11}));
  // One print dialog: the other message follows the shown one's answer.
  EXPECT_EQ(Host.Dialogs, 1);
  EXPECT_TRUE(Host.P.Shows("line 31 line 32"));
  EXPECT_TRUE(Host.P.Shows("line 62 line 63"));
  viewer::FreeMsgPrinter();
  viewer::SetPrintHost(nullptr);
  FreeGlobalPrintControl();
}

TEST_F(MsgListWindowsTest, DeletingWithTheKeyAsksFirstOnlyWhileTheFocusIsInTheViewer) {
  Fill(Inbox, {1, 2});
  TMsgListPane &P = Open(Inbox, 2);
  auto *L = dynamic_cast<TMessageListFrame *>(Frame->centralWidget());
  ASSERT_NE(L, nullptr);
  ASSERT_EQ(P.VFrame(), static_cast<IMsgViewFrame *>(&L->Viewer()));
  int Sets = 0;
  // Counts non-empty action sets instead of carrying them out, so both messages are still there
  // for the second delete.
  MsgListActionRunner() = [&](TMsgListPane &, TMsgActionVector A) { Sets += A.empty() ? 0 : 1; };
  Frame->show();
  // Keyboard focus needs a shown, active window; without it both focus checks would have nothing
  // to look at.
  QApplication::setActiveWindow(Frame.get());
  P.Messages().SelectAll();
  // The focus in the message view: the question comes first, and No keeps the messages.
  L->Viewer().setFocus();
  QApplication::processEvents();
  ASSERT_TRUE(FocusInPaneViewer(P));
  ConfirmAnswer = IDNO;
  Run(u"MessageDelete", 112);
  EXPECT_EQ(Asked, (std::vector<std::int32_t>{9}));
  EXPECT_EQ(Sets, 0);
  // The focus in the list: no question, the messages go.
  Asked.clear();
  L->XMLV().setFocus();
  QApplication::processEvents();
  ASSERT_FALSE(FocusInPaneViewer(P));
  Run(u"MessageDelete", 112);
  // ConfirmAnswer is still IDNO here, so the one action set below also proves that no answer was
  // consulted.
  EXPECT_TRUE(Asked.empty());
  EXPECT_EQ(Sets, 1);
  // The runner refers to the local Sets and must not outlive this test.
  MsgListActionRunner() = nullptr;
}

TEST_F(MsgListWindowsTest, TheMainWindowsViewerBehindItsSeamIsTheOneTheHooksReach) {
  Fill(Inbox, {1});
  TMsgListPane &P = Open(Inbox, 1);
  IViewFrame *Seam = CreateViewFrame(Frame.get());
  ASSERT_NE(Seam, nullptr);
  // Puts the separately created viewer in place of the list frame's own, so the hooks have to work
  // through the interface alone.
  P.SetVFrame(Seam);
  Frame->show();
  QApplication::setActiveWindow(Frame.get());
  Seam->Widget()->show();
  Seam->Widget()->setFocus();
  QApplication::processEvents();
  EXPECT_TRUE(FocusInPaneViewer(P));
  // A viewer without a message has no attachments to save.
  EXPECT_FALSE(ViewerSavesAttachments(P, 4));
  // The widget is still there, but the pane no longer has a viewer, so the answer must be false.
  P.SetVFrame(nullptr);
  EXPECT_FALSE(FocusInPaneViewer(P));
}

TEST(MsgSaveDialog, TheFiltersListTheirPatternsAndTheChosenFileAndFilterComeBack) {
  const std::u16string Filter =
      u"E-mail messages (*.msg)|*.msg|UNIX mailboxes (*.mbox)|*.mbx;*.mbox|E-mail messages (*.eml)|*.eml|"
      u"All files|*.*";
  // The bracket in a name is rebuilt from its patterns: "UNIX mailboxes (*.mbox)" with
  // "*.mbx;*.mbox" becomes "UNIX mailboxes (*.mbx *.mbox)", and "All files" gains "(*.*)".
  EXPECT_EQ(SaveDialogFilters(Filter),
            (QStringList{QStringLiteral("E-mail messages (*.msg)"), QStringLiteral("UNIX mailboxes (*.mbx *.mbox)"),
                         QStringLiteral("E-mail messages (*.eml)"), QStringLiteral("All files (*.*)")}));
  EXPECT_TRUE(SaveDialogFilters(u"").isEmpty());
  // An entry without a pattern half makes no pair and is dropped.
  EXPECT_TRUE(SaveDialogFilters(u"odd entry without patterns").isEmpty());

  TTempDir Dir("save-dialog");
  const QString Chosen = QString::fromStdString(Dir / "saved.eml");
  QStringList Offered;
  QString Preselected;
  // The dialog is modal: it is answered from the event loop it runs.
  QTimer::singleShot(0, [&] {
    for (QWidget *W : QApplication::topLevelWidgets())
      if (auto *D = qobject_cast<QFileDialog *>(W); D && D->isVisible()) {
        // What the dialog offered is read before the test changes the selection.
        Offered = D->nameFilters();
        Preselected = D->selectedNameFilter();
        D->selectNameFilter(Offered.value(2));
        D->selectFile(Chosen);
        // The slot is protected in QFileDialog, so it is called by name through the meta-object.
        QMetaObject::invokeMethod(D, "accept");
      }
  });
  std::u16string Name = u"message.msg";
  // The index counts from 1: 2 preselects the UNIX mailboxes, and picking Offered.value(2), the
  // third entry, brings back 3.
  int Index = 2;
  ASSERT_TRUE(MsgViewerHooks().SaveMessageFileDialog(0, u"Save Message As", Utf8ToUtf16(Dir.Path()), Name, Filter,
                                                     Index));
  EXPECT_EQ(Offered.size(), 4);
  EXPECT_EQ(Preselected, QStringLiteral("UNIX mailboxes (*.mbx *.mbox)"));
  EXPECT_EQ(QString::fromStdU16String(Name), Chosen);
  EXPECT_EQ(Index, 3);
  // Cancelled, it answers false and leaves the name.
  QTimer::singleShot(0, [&] {
    for (QWidget *W : QApplication::topLevelWidgets())
      if (auto *D = qobject_cast<QFileDialog *>(W); D && D->isVisible()) D->reject();
  });
  EXPECT_FALSE(MsgViewerHooks().SaveMessageFileDialog(0, u"Save Message As", u"", Name, Filter, Index));
  // Name still holds the path from the first dialog, which the cancelled one must not touch.
  EXPECT_EQ(QString::fromStdU16String(Name), Chosen);
}

}  // namespace
