// The message editor's commands as the running program shows them: the
// built-in definitions give the window its menu bar, toolbar and status
// menus; commands reach the store, the picker and the body; the status bar's
// numbered elements toggle settings and open their menus.

#include "composer/ui/msg_editor_commands.h"

#include <gtest/gtest.h>

#include <map>

#include "model/model_services.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QFontDatabase>
#include <QTextCursor>
#include <QTextEdit>
#include <QGuiApplication>
#include <QMainWindow>
#include <QMenu>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QMenuBar>
#include <QScreen>
#include <QToolBar>

#include <cstdlib>

#include "composer/editor_commands.h"
#include "composer/header_fields.h"
#include "composer/ui/editor_lists.h"
#include "composer/ui/header_field_editor.h"
#include "composer/ui/html_editor.h"
#include "composer/ui/msg_fill.h"
#include "composer/ui/msg_editor.h"
#include "composer/ui/plain_text_edit_ctl.h"
#include "config/editor_sections.h"
#include "config/other_config_items.h"
#include "config/ui/pref_program_services.h"
#include "foundation/message_boxes.h"
#include "foundation/ui/xvfb_test_support.h"
#include "config/workplace_settings.h"
#include "widgets/ui/menu_navigator.h"
#include "widgets/ui/vista_status_bar.h"
#include "model/account.h"
#include "model/account_settings.h"
#include "model/attachment_storage.h"
#include "msgformat/charset_converters.h"
#include "widgets/treeview/ui/xtree_view.h"
#include "platform/message_loop.h"
#include "platform/utf.h"
#include "foundation/text_utils.h"
#include "tests/support/temp_dir.h"
#include "uidef/lang/def_compile.h"
#include "uidef/lang/ui_definitions.h"
#include "uidef/model/global_item_providers.h"
#include "uidef/model/gui_tags.h"
#include "uidef/model/ident_cache.h"
#include "uidef/model/propcol_helpers.h"
#include "uidef/model/property_manager.h"
#include "uidef/ui/gui_controller.h"
#include "uidef/glyphs/glyph_manager.h"
#include "texteditor/ui/search_dialogs.h"
#include "texteditor/ui/dizezad_widget.h"
#include "viewer/parts/rogue_holder.h"

namespace {

// Stands in for the real message boxes: keeps the text of each request and answers No at once, so
// a question in the code under test takes its No branch and no test waits for a user.
class TQuietBoxes : public THeadlessMessageBoxes {
public:
  TQuietBoxes() : THeadlessMessageBoxes([](const std::u16string &) {}) {}
  int Show(const TMessageBoxRequest &R) override {
    Texts.push_back(R.Text);
    return IDNO;
  }
  std::vector<std::u16string> Texts;
};

// One call of the store hook: whether it stored a draft, and the kind of the post-store action,
// pskNone when the call brought no action.
struct TStore {
  bool Draft;
  TPostStoreKind Kind;
};

// Gives each test freshly compiled interface definitions, a menu controller of its own and hooks
// that record instead of opening windows. What the tests look at afterwards (Shown, Pages, Stores)
// are members, so the records of several editors opened in one test add up in the order of the
// calls.
class MsgEditorCommandsTest : public ::testing::Test {
protected:
  // The order matters: the previous presenter and hooks are read before they are overwritten, and
  // the property manager exists before the controller that is built over it.
  void SetUp() override {
    OldBoxes = GetMessageBoxPresenter();
    SetMessageBoxPresenter(Boxes);
    // The hooks that the units fill as they start come back after the test.
    SavedCommandHooks = MsgEditorCommandHooks();
    SavedStoreHooks = MsgEditorStoreHooks();
    InitializePropertyManager();
    InitParser();
    // A failed ASSERT in SetUp makes the framework skip the test body, but TearDown still runs.
    ASSERT_EQ(CompileBuiltInDefinitions(), kDefCompiled);
    PropertyManager()->LockDefaultObjects();
    Gui = std::make_unique<TGuiController>(*PropertyManager());
    MsgEditorCommandHooks().Gui = Gui.get();
    // Only the pointer is recorded and the menu stays closed, so a test can compare it with the
    // editor's PopupMenu() and look through its actions without a menu loop running. The pointer
    // owns nothing.
    MsgEditorCommandHooks().ShowPopup = [this](QMenu &M, const QPoint &) { Shown.push_back(&M); };
    // Acts as a user who fills in To and presses OK. The CC and BCC texts stay as they came in,
    // and Pages keeps the page that was asked for.
    MsgEditorCommandHooks().PickAddresses = [this](TMsgEditor &, int Page, std::u16string &To, std::u16string &,
                                                   std::u16string &) {
      Pages.push_back(Page);
      To = u"picked@example.org";
      return true;
    };
    // Reports success without storing anything. The hook owns the action P, which is destroyed on
    // return, so its kind is copied into Stores first; a null P is recorded as pskNone.
    MsgEditorStoreHooks().ComposeAndStoreMessage = [this](TMsgEditor &, bool, bool Draft,
                                                          std::unique_ptr<TPostStoreAction> P, bool) {
      Stores.push_back({Draft, P ? P->Kind : pskNone});
      return true;
    };
    SavedHeaders = EditorSettings().Headers;
    // The header list is a program-wide setting that hiding a field rewrites, so each test begins
    // with it empty and TearDown puts the saved text back.
    EditorSettings().Headers = u"";
  }
  // Takes things down in the reverse order of use: the editors go first because their menus and
  // commands rely on the hooks, the controller and the property manager, then the hooks return to
  // their old values, then the controller goes before the parser and the property manager it was
  // built over.
  void TearDown() override {
    for (TMsgEditor *e : TMsgEditor::OpenEditorList()) delete e;
    // Objects released with deleteLater() wait for an event loop, and none runs here. Delivering
    // their deletion now lets them go while the controller and the property manager still exist.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EditorSettings().Headers = SavedHeaders;
    MsgEditorCommandHooks() = SavedCommandHooks;
    MsgEditorStoreHooks() = SavedStoreHooks;
    Gui.reset();
    FinalizeParserScope();
    FinalizePropertyManager();
    SetMessageBoxPresenter(OldBoxes);
  }
  // Opens and shows an editor for a new message. The test need not delete it: TearDown deletes
  // whatever is still in the open editor list.
  TMsgEditor *Open() {
    auto *e = CreateMsgEditorWindow(nullptr, nullptr, cemNewMessage, u"");
    e->Show();
    return e;
  }
  // Searches depth first and returns the first match, or nullptr. A text is cut at the tab that
  // starts the shortcut and loses its ampersands before an exact, case-sensitive comparison: "Save
  // as &Draft\tCtrl+S" matches "Save as Draft". An entry is compared before its submenu is
  // entered, so a menu's own title finds the entry that carries the menu.
  static QAction *Find(const QList<QAction *> &Actions, const QString &Text) {
    for (QAction *A : Actions) {
      if (A->text().section(QLatin1Char('\t'), 0, 0).remove(QLatin1Char('&')) == Text) return A;
      if (QMenu *Sub = A->menu())
        if (QAction *In = Find(Sub->actions(), Text)) return In;
    }
    return nullptr;
  }
  // Returns the names of the visible fields in row order. Field indexes also count hidden rows, so
  // a position in this result is not an index for GetFObject(): with From hidden, CC is second
  // here but has index 2, counted from 0.
  static std::vector<std::u16string> VisibleFields(TMsgEditor &E) {
    std::vector<std::u16string> out;
    for (int i = 0; i < E.Header().FieldCount(); ++i)
      if (E.Header().GetFObject(i)->Visible()) out.push_back(E.Header().GetFObject(i)->RfcID());
    return out;
  }
  // Looks the property up in this editor's own collection, so two open editors do not mix. Many
  // callers use the result without a null check, so the name has to exist in the built-in
  // definitions.
  TProperty *Prop(TMsgEditor &E, const char16_t *Name) { return E.PropCol()->FindProperty(UIIdentOf(Name)); }

  std::shared_ptr<TQuietBoxes> Boxes = std::make_shared<TQuietBoxes>();
  std::shared_ptr<TMessageBoxPresenter> OldBoxes;
  std::unique_ptr<TGuiController> Gui;
  std::vector<QMenu *> Shown;
  std::vector<int> Pages;
  std::vector<TStore> Stores;
  std::u16string SavedHeaders;
  TMsgEditorCommandHooks SavedCommandHooks;
  TMsgEditorStoreHooks SavedStoreHooks;
};

TEST_F(MsgEditorCommandsTest, TheMenuBarAndToolbarSendStoreAndSaveADraft) {
  TMsgEditor *e = Open();
  ASSERT_NE(e->PropCol(), nullptr);
  QMenuBar *bar = e->Docks()->menuBar();
  ASSERT_NE(bar, nullptr);
  EXPECT_NE(Find(bar->actions(), QStringLiteral("Message")), nullptr);
  EXPECT_FALSE(Gui->Toolbars(*e->Docks()).empty());
  QAction *draft = Find(bar->actions(), QStringLiteral("Save as Draft"));
  ASSERT_NE(draft, nullptr);
  // Triggering the action runs the whole path from the menu entry through the command to the store
  // hook, which is synchronous: the record is there on the next line.
  draft->trigger();
  ASSERT_EQ(Stores.size(), 1u);
  EXPECT_TRUE(Stores[0].Draft);
  EXPECT_EQ(Stores[0].Kind, pskSaveStore);
  // The finished store closes the window; a new one sends from the toolbar.
  TMsgEditor *f = Open();
  // The window may have several toolbars; the first one with a Send button wins.
  QAction *send = nullptr;
  for (QToolBar *t : Gui->Toolbars(*f->Docks()))
    if (!send) send = Find(t->actions(), QStringLiteral("Send"));
  ASSERT_NE(send, nullptr);
  send->trigger();
  // Stores belongs to the fixture, so the draft of the first editor is still entry 0 and this
  // sending is entry 1.
  ASSERT_EQ(Stores.size(), 2u);
  EXPECT_FALSE(Stores[1].Draft);
  EXPECT_EQ(Stores[1].Kind, pskSend);
}

TEST_F(MsgEditorCommandsTest, AnEmptyHeaderListShowsToCcAndSubject) {
  TMsgEditor *e = Open();
  EXPECT_EQ(VisibleFields(*e), (std::vector<std::u16string>{u"To", u"CC", u"Subject"}));
  // The property behind the menu has to agree with the rows: three selected entries for To, CC and
  // Subject.
  TProperty *view = Prop(*e, u"HeadersView");
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(view->GetSelectionCount(), 3);
}

TEST_F(MsgEditorCommandsTest, HidingTheFocusedHeaderKeepsARowSelectedAtItsPlace) {
  TMsgEditor *e = Open();
  e->Header().FocusOnField(u"CC");
  ASSERT_EQ(e->Header().CurrentFieldID(), u"CC");
  const int cc = 2;  // From, To, CC, Subject
  ASSERT_EQ(e->Header().GetFObject(cc)->RfcID(), u"CC");
  // XHeaderClick() takes the field index that also counts hidden rows: From 0, To 1, CC 2, Subject
  // 3. A click on a visible field hides it.
  e->XHeaderClick(cc, false);
  EXPECT_EQ(VisibleFields(*e), (std::vector<std::u16string>{u"To", u"Subject"}));
  // CC was the second visible row: the second row is selected now.
  EXPECT_EQ(e->Header().CurrentFieldID(), u"Subject");
  // The setting follows each click: the visible fields in upper case, in row order, joined by
  // colons.
  EXPECT_EQ(EditorSettings().Headers, u"TO:SUBJECT");
  // The last visible row hidden: the row before it.
  e->XHeaderClick(3, false);
  EXPECT_EQ(e->Header().CurrentFieldID(), u"To");
}

TEST_F(MsgEditorCommandsTest, CopyTakesTheFocusedHeaderFieldBeforeTheBodySelection) {
  TMsgEditor *e = Open();
  // A field can take the keyboard focus only in the active window, and the routing of Copy depends
  // on that focus.
  e->activateWindow();
  e->Body().SetTextW(u"body text", false);
  // The whole body is selected on purpose: if Copy went to the body, the clipboard would hold
  // "body text" and the test would fail.
  e->Body().ProcessCommand(ecmSelectAll);
  e->Header().SetField(u"Subject", u"subject text");
  e->Header().FocusOnField(u"Subject");
  auto *grid = e->findChild<TXTreeView *>();
  ASSERT_NE(grid, nullptr);
  // Opens the cell editor in column 1 of the Subject row; before that the grid has no text control
  // whose selection could be copied.
  grid->EditItem(e->Header().FindField(u"Subject")->Node, 1, true);
  auto *field = dynamic_cast<TXTRichTextEditor *>(grid->Editor());
  ASSERT_NE(field, nullptr);
  field->SetFocus();
  // Selects the first 7 characters of "subject text", which is "subject".
  field->SetSelectionPos(0, 7);
  // Focus changes arrive as events, so the test lets them run until the control has the focus,
  // with a limit of 2000.
  ASSERT_TRUE(DispatchingWait([&] { return field->IsFocused(); }, 2000));
  // Cleared so that text left from earlier cannot satisfy the check below.
  QGuiApplication::clipboard()->clear();
  e->HandleCommand(u"Copy");
  EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("subject"));
}

// "Generate QR Code": each of its four commands hands the body's selection,
// read as its kind, to the QR code window.
TEST_F(MsgEditorCommandsTest, GenerateQrCodeHandsTheSelectionToTheQrWindowAsItsKind) {
  std::vector<std::pair<TQrTextKind, std::u16string>> asked;
  // This hook is not among those the fixture restores. The replacement refers to a local vector,
  // so the old one is put back before the test ends.
  auto saved = ModelOrganizerServices().ShowQrForText;
  ModelOrganizerServices().ShowQrForText = [&](TQrTextKind K, const std::u16string &T) { asked.emplace_back(K, T); };
  TMsgEditor *e = Open();
  e->Body().SetTextW(u"https://www.example.test/a", false);
  e->Body().ProcessCommand(ecmSelectAll);
  // The body is the same for the four commands although it is neither a phone number nor a mail
  // address. The text must arrive unchanged; only the kind differs, in the order of this list.
  for (const char16_t *command : {u"ShowQRPhone", u"ShowQRFreeText", u"ShowQRURL", u"ShowQREmail"})
    e->HandleCommand(command);
  ModelOrganizerServices().ShowQrForText = saved;
  const std::vector<std::pair<TQrTextKind, std::u16string>> want = {{qtkPhone, u"https://www.example.test/a"},
                                                                    {qtkFreeText, u"https://www.example.test/a"},
                                                                    {qtkURL, u"https://www.example.test/a"},
                                                                    {qtkEmail, u"https://www.example.test/a"}};
  EXPECT_EQ(asked, want);
}

TEST_F(MsgEditorCommandsTest, TheMenuNavigatorFindsTheEditorsCommands) {
  // Set before the window opens, because the test expects the navigator's button on a newly opened
  // editor. The fixture does not restore this setting, so the test switches it off at its end.
  WorkplaceSettings().MenuNavigator = true;
  TMsgEditor *e = Open();
  ASSERT_NE(e->MenuNavigator(), nullptr);
  EXPECT_NE(e->MenuNavigator()->Button(), nullptr) << "shown while the setting is on";
  e->HandleCommand(u"ActionMenuNavigator");
  TSearchForm *f = e->MenuNavigator()->Window();
  ASSERT_NE(f, nullptr);
  // Typed in lower case while the entry reads "Save as Draft": the search has to ignore case.
  f->SearchBox().setText(QStringLiteral("save as draft"));
  f->Find();
  ASSERT_FALSE(f->Found().empty());
  // The first line of the result text is the best place to check the form of a hit: the path "Main
  // Menu -> " and then the entry.
  const QString first = f->ResultMemo().toPlainText().section(QLatin1Char('\n'), 0, 0);
  EXPECT_TRUE(first.startsWith(QStringLiteral("Main Menu -> "))) << first.toStdString();
  EXPECT_TRUE(first.contains(QStringLiteral("Save as Draft"))) << first.toStdString();
  WorkplaceSettings().MenuNavigator = false;
}

TEST_F(MsgEditorCommandsTest, TheOptionsMenuAndCtrlF2OpenTheMenuNavigator) {
  TMsgEditor *e = Open();
  QAction *item = Find(e->Docks()->menuBar()->actions(), QStringLiteral("Menu Navigator"));
  ASSERT_NE(item, nullptr);
  item->trigger();
  ASSERT_NE(e->MenuNavigator()->Window(), nullptr);
  EXPECT_TRUE(e->MenuNavigator()->Window()->isVisible());
  e->MenuNavigator()->Window()->close();
  // The window's own action carries the key while the menu is closed.
  QAction *key = nullptr;
  // Looks among the actions attached to the window itself, not those inside the menus, since a
  // shortcut works without its menu open only when the window carries the action.
  for (QAction *a : e->Docks()->actions())
    if (a->shortcuts().contains(QKeySequence(QStringLiteral("Ctrl+F2")))) key = a;
  ASSERT_NE(key, nullptr);
  key->trigger();
  // After the close above Window() may be null or a hidden window, so the pointer is tested before
  // isVisible().
  EXPECT_TRUE(e->MenuNavigator()->Window() && e->MenuNavigator()->Window()->isVisible());
}

TEST_F(MsgEditorCommandsTest, TestOpensThePickerOnceAndSetsTheFields) {
  TMsgEditor *e = Open();
  e->HandleCommand(u"Test");
  // Test opens the picker from a timer and not within the command, so events must run before Pages
  // gets its entry.
  ASSERT_TRUE(DispatchingWait([&] { return !Pages.empty(); }, 2000));
  // The picker returned true, so its To text is written back into the header.
  EXPECT_EQ(e->Header().GetField(u"To"), u"picked@example.org");
  // The timer ran once: nothing more comes without a new Test.
  QCoreApplication::processEvents();
  EXPECT_EQ(Pages.size(), 1u);
  // The focused field chooses the picker's page: 0 for To, 1 for CC, 2 for BCC. AddressPicker
  // calls the hook directly, so no wait is needed here.
  e->Header().FocusOnField(u"CC");
  e->HandleCommand(u"AddressPicker");
  ASSERT_EQ(Pages.size(), 2u);
  EXPECT_EQ(Pages[1], 1);
}

TEST_F(MsgEditorCommandsTest, TheStatusBarHasEveryElementInItsOrder) {
  TMsgEditor *e = Open();
  auto &core = e->StatusBar()->Core();
  const auto &defs = EditorStatusElements();
  ASSERT_EQ(core.Count(), static_cast<int>(defs.size()));
  // Core().Items() goes by position and StatusElement() by the element's number. This loop ties
  // the two together: the item at position i carries the number of definition i.
  for (int i = 0; i < core.Count(); ++i) EXPECT_EQ(core.Items(i).ID, static_cast<std::uint32_t>(defs[i].No));
  // The blanks on both sides belong to the caption.
  EXPECT_EQ(e->StatusElement(2)->Caption(), u"   1:1   ");
  EXPECT_EQ(e->StatusElement(5)->Caption(), u"Insert");
  EXPECT_EQ(e->StatusElement(10)->Caption(), u"Auto");
  // The body editor's kind by its interface text, never by the name of that text.
  EXPECT_NE(e->StatusElement(8)->Caption(), u"PlainTextDizezAd");
  // The interface text comes from a menu entry and may hold a mnemonic mark, which must not show
  // on the status bar.
  EXPECT_EQ(e->StatusElement(8)->Caption().find(u"&"), std::u16string::npos);
  EXPECT_EQ(e->StatusElement(15)->Hint, u"Priority - Normal");
}

TEST_F(MsgEditorCommandsTest, EncryptWithoutASecurityMethodTurnsItOnAndOpensTheSecurityMenu) {
  TMsgEditor *e = Open();
  // The test depends on encryption being off at the start; otherwise the first click would not
  // show that it turns on.
  ASSERT_FALSE(e->PropertyOn(u"Crypt"));
  e->StatusElementClick(19);
  EXPECT_TRUE(e->PropertyOn(u"Crypt"));
  // Crypt and its status-menu twin sbCrypt are separate properties for one setting, and both have
  // to follow it.
  EXPECT_TRUE(Prop(*e, u"Crypt")->GetAsBoolean());
  EXPECT_TRUE(Prop(*e, u"sbCrypt")->GetAsBoolean());
  // Without a method the message goes in clear: the element shows it so.
  EXPECT_FALSE(e->StatusElement(19)->Checked());
  EXPECT_EQ(e->StatusElement(9)->Caption(), u"Clear text");
  ASSERT_EQ(Shown.size(), 1u);
  EXPECT_EQ(Shown[0], e->PopupMenu("pnSecurityPop"));
  // Clicked again it stays on and the menu opens again.
  e->StatusElementClick(19);
  EXPECT_TRUE(e->PropertyOn(u"Crypt"));
  EXPECT_EQ(Shown.size(), 2u);
  // With OpenPGP chosen the element toggles.
  Prop(*e, u"ApplyPGP")->SetAsBoolean(true);
  EXPECT_TRUE(e->StatusElement(19)->Checked());
  EXPECT_EQ(e->StatusElement(9)->Caption(), u"OpenPGP (auto)");
  e->StatusElementClick(19);
  EXPECT_FALSE(e->PropertyOn(u"Crypt"));
  e->StatusElementClick(18);
  EXPECT_TRUE(e->PropertyOn(u"Sign"));
  // Still two: with OpenPGP chosen, neither the third click on element 19 nor the click on element
  // 18 opened a menu.
  EXPECT_EQ(Shown.size(), 2u);
}

TEST_F(MsgEditorCommandsTest, AStatusMenuTwinSetsTheSettingAndItsElement) {
  TMsgEditor *e = Open();
  // Set through the status-menu twin, the value has to reach the main property, the message's own
  // Priority and the element's hint. RcptConfirm below goes the other way, from the main property
  // to the twin.
  Prop(*e, u"sbPriority")->SetAsInteger(-1);
  EXPECT_EQ(Prop(*e, u"Priority")->GetAsInteger(), -1);
  EXPECT_EQ(e->Fill.Priority, -1);
  EXPECT_EQ(e->StatusElement(15)->Hint, u"Priority - Low");
  Prop(*e, u"RcptConfirm")->SetAsBoolean(true);
  EXPECT_TRUE(Prop(*e, u"sbRcptConfirm")->GetAsBoolean());
  EXPECT_TRUE(e->StatusElement(16)->Checked());
  e->StatusElementClick(15);
  ASSERT_EQ(Shown.size(), 1u);
  EXPECT_EQ(Shown[0], e->PopupMenu("pnPriorityPop"));
  // Collected only for the failure message, so that it lists what the menu really offered.
  QStringList texts;
  for (QAction *a : Shown[0]->actions()) texts << a->text();
  EXPECT_NE(Find(Shown[0]->actions(), QStringLiteral("Low")), nullptr) << texts.join(QStringLiteral("|")).toStdString();
}

TEST_F(MsgEditorCommandsTest, TheDelayMenuOffersTheAccountsSendingsAndTheAttachmentCommandsFollowTheSelection) {
  // The account lives on the stack and the editor keeps its address, so the test ends with
  // SetUser(nullptr) before the account goes out of scope; TearDown deletes the editor only after
  // that.
  TUser account;
  account.SetName(u"Delays");
  // Each sending is a caption and a delay, each ended by the character 1. The literal is cut into
  // pieces because a hex escape takes every hex digit after it: "\x0115m" would read 0115 as one
  // code, while "\x01" followed by u"15m" keeps them apart.
  TAccountSettings(account).SetPostponedSendings(u"+15 min\x01" u"15m\x01+1 hour\x01" u"1h\x01");
  TMsgEditor *e = Open();
  e->SetDataW(nullptr, &account, false, 0, u"", u"", u"", u"", u"", nullptr);
  e->StatusElementClick(21);
  ASSERT_EQ(Shown.size(), 1u);
  EXPECT_EQ(Shown[0], e->PopupMenu("pnDelayPop"));
  EXPECT_NE(Find(Shown[0]->actions(), QStringLiteral("+1 hour")), nullptr);
  // Choosing an entry sets its delay; the menus and the element follow.
  Prop(*e, u"MessageDelay")->SetAsInteger(1);
  // The menus and the status element are brought up to date by events, so these must run before
  // the checks.
  QCoreApplication::processEvents();
  EXPECT_EQ(e->SendDelay(), u"1h");
  EXPECT_EQ(Prop(*e, u"MessageDelay")->GetAsInteger(), 1);
  EXPECT_FALSE(Prop(*e, u"MsgDelayNone")->GetAsBoolean());
  EXPECT_TRUE(e->StatusElement(21)->Checked());
  EXPECT_EQ(e->StatusElement(21)->Hint, u"+1 hour");
  // The opposite of choosing an entry: the delay becomes empty and the list's value -1, which
  // stands for no entry chosen.
  Prop(*e, u"MsgDelayNone")->SetAsBoolean(true);
  QCoreApplication::processEvents();
  EXPECT_TRUE(e->SendDelay().empty());
  EXPECT_EQ(Prop(*e, u"MessageDelay")->GetAsInteger(), -1);
  EXPECT_TRUE(Prop(*e, u"MsgDelayNone")->GetAsBoolean());
  EXPECT_FALSE(e->StatusElement(21)->Checked());

  // The attachment commands are enabled while an attachment is selected.
  std::vector<std::unique_ptr<TAttach>> parts;
  auto p = std::make_unique<TAttachRawStream>(new TMemoryStream(std::string("x")), true);
  p->SetBasicsW(u"a.txt", u"text/plain", dteBase64);
  parts.push_back(std::move(p));
  e->AddAttachments(std::move(parts));
  // The attachment is in the list but not selected, so the commands must still be off: having
  // attachments is not enough.
  for (const char16_t *name : {u"atView", u"atSave", u"atPrint", u"atDel"}) EXPECT_FALSE(Prop(*e, name)->IsEnabled()) << Utf16ToUtf8(name);
  e->AttachmentListView()->item(0)->setSelected(true);
  for (const char16_t *name : {u"atView", u"atSave", u"atPrint", u"atDel"}) EXPECT_TRUE(Prop(*e, name)->IsEnabled()) << Utf16ToUtf8(name);
  // The pane's side from the menus.
  Prop(*e, u"AttachPaneViewPlace")->SetAsInteger(3);
  EXPECT_EQ(e->AttachPaneSide(), 3);
  e->RememberOriginal();
  e->SetUser(nullptr);
}

// Run on its own Xvfb screen by the test below: the editor with every status
// element and the security menu open above it.
TEST(MsgEditorCommandsScreenshot, DISABLED_ShowAndGrab) {
  const char *dir = std::getenv("PELLAM_SHOT_DIR");
  ASSERT_NE(dir, nullptr);
  InitializePropertyManager();
  InitParser();
  ASSERT_EQ(CompileBuiltInDefinitions(), kDefCompiled);
  PropertyManager()->LockDefaultObjects();
  TGuiController gui(*PropertyManager());
  MsgEditorCommandHooks().Gui = &gui;
  CheckResources();  // the status images
  // The header grid in the display settings' colours: names on light blue.
  InitializeMHColors();
  // The colour is stored as 0x00BBGGRR: blue F0, green D8, red C0, a light blue. The colour table
  // has to be created by the call above before it can be set.
  HeaderPaneColors()->SetDword(kEditorHeaderColorBase + 1, 0x00F0D8C0);
  auto *e = CreateMsgEditorWindow(nullptr, nullptr, cemNewMessage, u"");
  // Without a frame the window covers exactly the 1000 by 420 area at the screen's corner that is
  // grabbed below.
  e->setWindowFlag(Qt::FramelessWindowHint);
  e->resize(1000, 420);
  e->move(0, 0);
  e->Header().SetField(u"To", u"Ann Example <ann@example.org>");
  e->Header().SetField(u"Subject", u"The status bar");
  e->Body().SetTextW(u"Hello Ann,\r\n\r\nevery element below.\r\n", false);
  e->Show();
  PumpQtEvents(100);
  // This element is made visible explicitly so that the picture contains it.
  e->StatusElement(2)->SetVisible(true);
  e->Body().SetModified(true);
  e->SetMailPriority(1);
  e->UpdateSBar();
  // Encryption without a method opens the security menu, which is what the picture has to show
  // above the window.
  e->StatusElementClick(19);
  PumpQtEvents(200);
  // Grabs from the screen and not from the editor widget, because the open menu is a window of its
  // own and would be missing from a widget's picture.
  const QImage shot = QGuiApplication::primaryScreen()->grabWindow(0, 0, 0, 1000, 420).toImage();
  ASSERT_TRUE(shot.save(QString::fromLocal8Bit(dir) + QStringLiteral("/shot.png"), "PNG"));
  if (QMenu *m = e->PopupMenu("pnSecurityPop")) m->hide();
  delete e;
  // The Gui hook points to the local controller, so it must be cleared before this function
  // returns; the editor that used it is already deleted.
  MsgEditorCommandHooks() = TMsgEditorCommandHooks();
}

TEST(MsgEditorCommandsScreenshot, StatusBarWithEveryElementAndTheSecurityMenu) {
  PELLAM_NEED_XVFB();
  TTempDir dir("msg-editor-commands-shot");
  // The disabled test runs on a display of 1024 by 480, large enough to hold the whole window.
  ASSERT_TRUE(RunShotOnOwnDisplay("MsgEditorCommandsScreenshot.DISABLED_ShowAndGrab", dir.Path(), 1024, 480));
  const QImage shot(QString::fromStdString(dir / "shot.png"));
  ASSERT_EQ(shot.size(), QSize(1000, 420));
  // The reference picture is written only on request; this test does not compare with it.
  if (std::getenv("PELLAM_WRITE_REFERENCE"))
    shot.save(QStringLiteral(PELLAM_SOURCE_DIR "/testdata/screenshots/msg_editor_status.png"), "PNG");
  // Samples every second pixel in both directions, 500 by 210 or 105,000 points. More than three
  // colours rules out an empty or single-coloured screen without tying the test to fonts or
  // styles.
  std::set<QRgb> colours;
  for (int y = 0; y < shot.height(); y += 2)
    for (int x = 0; x < shot.width(); x += 2) colours.insert(shot.pixel(x, y));
  EXPECT_GT(colours.size(), 3u);
}

}  // namespace

namespace {

TEST_F(MsgEditorCommandsTest, UsAsciiIsTheAutomaticCharset) {
  TMsgEditor *e = Open();
  // The smallest converter the editor will accept: its name is us-ascii, each conversion copies
  // the characters one for one and it claims to handle any text.
  struct TAscii : TAbstractXLAT {
    TAscii() : TAbstractXLAT(TCSetDBRecord()) { Charset = "us-ascii"; }
    std::string ConvertString(std::string_view S) override { return std::string(S); }
    std::string RevertString(std::string_view S) override { return std::string(S); }
    std::u16string ToUnicodeEx(std::string_view S, bool &) override { return std::u16string(S.begin(), S.end()); }
    std::string FromUnicode(std::u16string_view S) override { return std::string(S.begin(), S.end()); }
    bool CanEncode(std::u16string_view, int) override { return true; }
    bool CanDecode(std::string_view, int) override { return true; }
  } ascii;
  // Choosing us-ascii counts as choosing nothing: no charset is held as the user's choice and the
  // element keeps showing "Auto".
  e->SetXlatIndex(&ascii);
  EXPECT_EQ(e->ChosenCharset(), nullptr);
  EXPECT_EQ(e->StatusElement(10)->Caption(), u"Auto");
}

TEST_F(MsgEditorCommandsTest, NoSpellingLanguageShowsNoLanguageAndKeepsAutomaticCheckingOff) {
  TMsgEditor *e = Open();
  const bool saved = EditorSettings().Autospell;
  // The setting is on from the start, so the checks below show that automatic checking also needs
  // a language: with an empty list it reads as off, and it comes back with the languages.
  EditorSettings().Autospell = true;
  e->SetSpellLanguages({});
  EXPECT_EQ(e->StatusElement(4)->Caption(), u"no language");
  EXPECT_FALSE(e->PropertyOn(u"AutoSpell"));
  EXPECT_FALSE(Prop(*e, u"AutoSpell")->GetAsBoolean());
  // Knows only "de". For "en" it returns an empty text, which makes the editor show the code
  // itself.
  MsgEditorCommandHooks().SpellLanguageName = [](const std::u16string &C) {
    return C == u"de" ? std::u16string(u"German") : std::u16string();
  };
  e->SetSpellLanguages({u"en", u"de"});
  // The caption begins with German although "en" was given first: it does not simply repeat the
  // order of the list.
  EXPECT_EQ(e->StatusElement(4)->Caption(), u"German+en");
  EXPECT_TRUE(e->PropertyOn(u"AutoSpell"));
  EditorSettings().Autospell = saved;
}

}  // namespace

namespace {

TEST_F(MsgEditorCommandsTest, AnAccountThatSignsTurnsSignOnAndSwitchingBackLeavesItOn) {
  TUser plain, signing;
  plain.SetName(u"Plain");
  signing.SetName(u"Signing");
  signing.SetBool(33084, true);
  TMsgEditor *e = Open();
  e->SetUser(&plain);
  // UserChanged() is the user's way of switching and says whether the switch was made; SetUser()
  // above just installs the first account.
  ASSERT_TRUE(e->UserChanged(&signing));
  EXPECT_EQ(e->User(), &signing);
  EXPECT_TRUE(e->PropertyOn(u"Sign"));
  EXPECT_TRUE(Prop(*e, u"Sign")->GetAsBoolean());
  EXPECT_TRUE(Prop(*e, u"sbSign")->GetAsBoolean());
  ASSERT_TRUE(e->UserChanged(&plain));
  // An account can turn signing on but does not turn it off: the account without signing leaves
  // the message as it was.
  EXPECT_TRUE(e->PropertyOn(u"Sign"));
  EXPECT_EQ(e->StatusElement(7)->Caption(), u"Plain");
  e->SetUser(nullptr);
}

TEST_F(MsgEditorCommandsTest, ARefusedAccountPasswordKeepsTheEditorsAccount) {
  TUser mine, locked;
  locked.SetIsLocked(true);
  int asked = 0;
  // Returns true, so the prompt was not cancelled; the switch has to fail because of the password
  // itself.
  MsgEditorCommandHooks().AskAccountPassword = [&](TUser &, std::u16string &Typed) {
    ++asked;
    Typed = u"wrong";
    return true;
  };
  TMsgEditor *e = Open();
  e->SetUser(&mine);
  EXPECT_FALSE(e->UserChanged(&locked));
  // A wrong password is not asked for again, and the refused switch leaves the former account in
  // place.
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(e->User(), &mine);
  e->SetUser(nullptr);
}

}  // namespace

namespace {

TEST_F(MsgEditorCommandsTest, TheMisspelledWordMenuOffers16SuggestionsAndAddWordOnlyWithOneDictionary) {
  TMsgEditor *e = Open();
  // The dictionary hook captures this by reference, so changing it later changes what the editor
  // sees at the next menu.
  int dictionaries = 1;
  std::vector<std::u16string> added;
  MsgEditorCommandHooks().SpellSuggestions = [](const std::u16string &, const std::vector<std::u16string> &L) {
    EXPECT_EQ(L.back(), u"_ANY_");
    std::vector<std::u16string> out;
    // Twenty different words, "worda" to "wordt". The editor must keep the first 16 and drop the
    // other four.
    for (int i = 0; i < 20; ++i) out.push_back(u"word" + std::u16string(1, char16_t(u'a' + i)));
    return out;
  };
  MsgEditorCommandHooks().UserDictionaryCount = [&] { return dictionaries; };
  MsgEditorCommandHooks().AddToUserDictionary = [&](const std::u16string &W, int) { added.push_back(W); };
  // The three outcomes: no body gives no menu, an empty word gives the ordinary editor menu, and a
  // word gives the misspelling menu with its suggestions.
  EXPECT_EQ(e->SetMisspelledWord(nullptr, u"wrod"), nullptr);
  EXPECT_EQ(e->SetMisspelledWord(&e->Body(), u""), e->PopupMenu("pnEditorPopup"));
  QMenu *menu = e->SetMisspelledWord(&e->Body(), u"wrod");
  ASSERT_NE(menu, nullptr);
  EXPECT_EQ(menu, e->PopupMenu("pnErrorPopup"));
  EXPECT_EQ(e->fSpellSuggestions.size(), 16u);
  EXPECT_TRUE(Prop(*e, u"mspAddWord")->IsVisible());
  // The command has no argument: it adds the word remembered by the last SetMisspelledWord().
  e->HandleCommand(u"mspAddWord");
  EXPECT_EQ(added, (std::vector<std::u16string>{u"wrod"}));
  // With one dictionary there is nothing to choose, so a single command adds the word; with two,
  // the list of dictionaries takes its place.
  dictionaries = 2;
  e->SetMisspelledWord(&e->Body(), u"wrod");
  EXPECT_FALSE(Prop(*e, u"mspAddWord")->IsVisible());
  EXPECT_TRUE(Prop(*e, u"UserDicts")->IsVisible());
}

}  // namespace

namespace {

TEST_F(MsgEditorCommandsTest, AppliedDisplaySettingsRedrawTheHeaderPanes) {
  TMsgEditor *e = Open();
  auto *grid = e->findChild<TXTreeView *>();
  ASSERT_NE(grid, nullptr);
  QPalette pal = grid->palette();
  // A marker colour that no setting would give. If it is gone after the settings were applied, the
  // grid has really been redrawn from them.
  pal.setColor(QPalette::Base, QColor(1, 2, 3));
  grid->setPalette(pal);
  ASSERT_TRUE(static_cast<bool>(PrefPageHooks().DisplaySettingsApplied));
  ProgramPrefPageServices().DisplaySettingsApplied();
  EXPECT_NE(grid->palette().color(QPalette::Base), QColor(1, 2, 3));
}

}  // namespace

namespace {

TEST_F(MsgEditorCommandsTest, TheHeaderGridTakesTheHeaderFontAndTheEditorsColours) {
  // The colour table is shared by the program. The test creates it only when nobody has, and
  // remembers that, so that at the end it frees no table that others still use.
  const bool made = HeaderPaneColors() == nullptr;
  if (made) InitializeMHColors();
  const std::u16string savedFont = WorkplaceSettings().FontHeader;
  const int savedSize = WorkplaceSettings().FontHeaderSize;
  WorkplaceSettings().FontHeader = u"DejaVu Sans";
  WorkplaceSettings().FontHeaderSize = 15;
  // Stored as 0x00BBGGRR: 0x00336699 is blue 33, green 66, red 99, which is QColor(0x99, 0x66,
  // 0x33) below. The viewer gets another colour so that a mix-up of the two bases would show.
  HeaderPaneColors()->SetDword(kEditorHeaderColorBase + 1, 0x00336699);
  HeaderPaneColors()->SetDword(kViewerHeaderColorBase + 1, 0x00010101);
  TMsgEditor *e = Open();
  auto *grid = e->findChild<TXTreeView *>();
  ASSERT_NE(grid, nullptr);
  EXPECT_EQ(grid->font().pointSize(), 15);
  EXPECT_EQ(grid->palette().color(QPalette::Base), QColor(0x99, 0x66, 0x33)) << "the editor's colour 1, not the viewer's";
  // Changed in the preferences: applying them redraws the open editor.
  HeaderPaneColors()->SetDword(kEditorHeaderColorBase + 1, 0x20000000);
  WorkplaceSettings().FontHeaderSize = 11;
  ProgramPrefPageServices().DisplaySettingsApplied();
  EXPECT_EQ(grid->font().pointSize(), 11);
  EXPECT_NE(grid->palette().color(QPalette::Base), QColor(0x99, 0x66, 0x33)) << "the default colour again";
  HeaderPaneColors()->SetDword(kViewerHeaderColorBase + 1, 0x20000000);
  WorkplaceSettings().FontHeader = savedFont;
  WorkplaceSettings().FontHeaderSize = savedSize;
  if (made) FinalizeMHColors();
}

TEST_F(MsgEditorCommandsTest, TheStatusElementsShowTheirImagesAndAStoreHidesTheModifiedOne) {
  CheckResources();  // the program's glyphs
  TMsgEditor *e = Open();
  // A build may lack the images; there is nothing to compare then, so the test is skipped and does
  // not fail.
  if (!e->StatusElement(11)->ImageList()) GTEST_SKIP() << "the program was built without its glyphs";
  for (int no : {11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21})
    EXPECT_EQ(e->StatusElement(no)->ImageIndex(), EditorStatusImage(no, 0)) << no;
  EXPECT_EQ(e->StatusElement(1)->ImageIndex(), -1) << "not modified: no image";
  e->Body().SetModified(true);
  e->UpdateSBar();
  const int modified = EditorStatusImage(1, 1);
  ASSERT_GE(modified, 0);
  EXPECT_EQ(e->StatusElement(1)->ImageIndex(), modified);
  // While a store runs the image is away, whatever the state does meanwhile.
  e->SetModifiedImageVisible(false);
  EXPECT_EQ(e->StatusElement(1)->ImageIndex(), -1);
  e->UpdateSBar();
  EXPECT_EQ(e->StatusElement(1)->ImageIndex(), -1);
  e->SetModifiedImageVisible(true);
  EXPECT_EQ(e->StatusElement(1)->ImageIndex(), modified);
  // The priority and the block type change their images.
  Prop(*e, u"Priority")->SetAsInteger(1);
  EXPECT_EQ(e->StatusElement(15)->ImageIndex(), EditorStatusImage(15, 1));
  // Makes the check above mean something: if both states had the same image, it would pass even
  // when nothing changed.
  EXPECT_NE(EditorStatusImage(15, 1), EditorStatusImage(15, 0));
  Prop(*e, u"msbBlockType")->SetAsInteger(1);
  EXPECT_EQ(e->StatusElement(20)->ImageIndex(), EditorStatusImage(20, 1));
  EXPECT_NE(EditorStatusImage(20, 1), EditorStatusImage(20, 0));
  e->Body().SetModified(false);
}

TEST_F(MsgEditorCommandsTest, SearchInTheOriginalTextOpensItsFinderWhereTheLastOneClosed) {
  TMsgEditor *e = Open();
  e->ShowOriginalText(u"Dear Ann,\r\nthe original text\r\n");
  e->OriginalPane()->setFocus();
  // FocusedPart() 1 is the original text pane. Search picks its target by the focus, so the
  // command must not run before the focus has arrived.
  ASSERT_TRUE(DispatchingWait([&] { return e->FocusedPart() == 1; }, 2000));
  e->HandleCommand(u"Search");
  TWMEFinder *f = e->PaneSearcher()->Finder();
  ASSERT_NE(f, nullptr);
  EXPECT_TRUE(f->isVisible());
  EXPECT_EQ(f->windowTitle(), QStringLiteral("Find text"));
  EXPECT_EQ(f->Editor, &e->OriginalPane()->Editor()) << "it searches the pane, not the body";
  EXPECT_FALSE(f->cbSelected->isEnabled()) << "the pane has no selection";
  // The pane is read-only: Replace finds too.
  e->HandleCommand(u"Replace");
  // No replace window is made for the pane; the command reuses the open finder, which the next
  // line checks by its address.
  EXPECT_EQ(e->PaneSearcher()->Replacer(), nullptr);
  EXPECT_EQ(e->PaneSearcher()->Finder(), f);
  f->move(120, 90);
  // Read back after the move and not assumed, since the window system may place the window
  // elsewhere.
  const QPoint closedAt = f->pos();
  f->close();
  // Closing the finder only schedules its deletion. Delivering that event makes the pointer in the
  // searcher null, as the next line expects.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(e->PaneSearcher()->Finder(), nullptr);
  // The next editor's finder opens there.
  TMsgEditor *g = Open();
  g->ShowOriginalText(u"more original text\r\n");
  g->OriginalPane()->setFocus();
  ASSERT_TRUE(DispatchingWait([&] { return g->FocusedPart() == 1; }, 2000));
  g->HandleCommand(u"SearchView");
  ASSERT_NE(g->PaneSearcher()->Finder(), nullptr);
  // The position outlives the finder and its editor window: it is shared by the editors, while
  // each editor has a finder of its own.
  EXPECT_EQ(g->PaneSearcher()->Finder()->pos(), closedAt);
  // Without the pane's focus the body's own search runs.
  EXPECT_EQ(e->PaneSearcher()->Finder(), nullptr);
}

TEST_F(MsgEditorCommandsTest, ThePrintSetupOfAnUnsavedMessageIsTheGlobalOne) {
  TMsgEditor *e = Open();
  std::vector<TMailFolder *> asked;
  MsgEditorCommandHooks().PrintSetup = [&](TMsgEditor &, TMailFolder *F) { asked.push_back(F); };
  e->HandleCommand(u"PrintSetup");
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0], nullptr);
  // An address that belongs to no folder. The hook only records the pointer and nothing may read
  // through it, so the editor's folder and index are reset before TearDown deletes the window.
  auto *stored = reinterpret_cast<TMailFolder *>(0x1000);
  e->CurMessageFolder = stored;
  e->CurMessageIndex = 4;
  e->HandleCommand(u"PrintSetup");
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_EQ(asked[1], stored);
  e->CurMessageFolder = nullptr;
  e->CurMessageIndex = -1;
}


// The HTML body editors for kinds 2 and 3, as the program has them, while it lives.
struct THtmlBodies {
  // The old factory is saved in the initialiser list, before the body overwrites the hook. An
  // instance must therefore exist before SetEditor() asks for an HTML body.
  THtmlBodies() : Saved(MsgEditorFillHooks().CreateBodyEditor) { MsgEditorFillHooks().CreateBodyEditor = CreateHtmlBodyEditor; }
  // Runs also when a failed ASSERT leaves the test early, so the factory does not stay behind for
  // the next test.
  ~THtmlBodies() { MsgEditorFillHooks().CreateBodyEditor = Saved; }
  decltype(TMsgEditorFillHooks::CreateBodyEditor) Saved;
};

TEST_F(MsgEditorCommandsTest, TheBodyEditorsFeaturesEnableAndShowTheirCommands) {
  THtmlBodies html;
  TMsgEditor *e = Open();
  struct TCase {
    int Kind;
    bool Font, HtmlObjects, BlockType;
  };
  // Kind 0 comes twice: the second time shows that leaving the HTML editor switches its commands
  // off again, not just that they start out off.
  for (const TCase &c : {TCase{0, false, false, true}, TCase{3, true, true, false}, TCase{0, false, false, true}}) {
    e->SetEditor(c.Kind);
    for (const char16_t *name : {u"FontNameN", u"FontSizeS", u"TextColor", u"Bold"}) {
      EXPECT_EQ(Prop(*e, name)->IsEnabled(), c.Font) << c.Kind;
      // Font commands disappear from a plain body, while for the object commands below only the
      // enabled state is checked. The block type goes the opposite way and belongs to the plain
      // body.
      EXPECT_EQ(Prop(*e, name)->IsVisible(), c.Font) << c.Kind;
    }
    for (const char16_t *name : {u"AddHrLine", u"InsertTable", u"DocBkg"})
      EXPECT_EQ(Prop(*e, name)->IsEnabled(), c.HtmlObjects) << c.Kind;
    EXPECT_EQ(Prop(*e, u"msbBlockType")->IsEnabled(), c.BlockType) << c.Kind;
  }
}

TEST_F(MsgEditorCommandsTest, TheHtmlCaretsFontReachesTheFormatBoxesWithoutChangingTheText) {
  THtmlBodies bodies;
  TMsgEditor *e = Open();
  e->SetEditor(3);
  auto *html = dynamic_cast<THTMLEditCtl *>(&e->Body());
  ASSERT_NE(html, nullptr);
  html->SetTextW(u"plain marked", false);
  // "marked" in another installed font, 20 points, red on green, bold.
  QString family;
  // Without a break the last suitable family wins; any installed one will do as long as it is not
  // Times New Roman.
  for (const QString &f : QFontDatabase::families())
    if (f.compare(QStringLiteral("times new roman"), Qt::CaseInsensitive) != 0) family = f;
  ASSERT_FALSE(family.isEmpty());
  QTextCursor c(html->Editor()->document());
  // In "plain marked" the word "marked" takes positions 6 to 12, so the anchor is set at 6 and the
  // selection extended to 12.
  c.setPosition(6);
  c.setPosition(12, QTextCursor::KeepAnchor);
  QTextCharFormat m;
  // Written in lower case on purpose: the property has to return the spelling of the font list,
  // not that of the text.
  m.setFontFamilies(QStringList{family.toLower()});
  m.setFontPointSize(20);
  m.setForeground(QColor(0xFF, 0, 0));
  m.setBackground(QColor(0, 0xFF, 0));
  m.setFontWeight(QFont::Bold);
  c.mergeCharFormat(m);
  // The formatting above was a change. Clearing the flag and keeping the HTML gives the state that
  // must still hold at the end, when the caret has only moved.
  html->SetModified(false);
  const std::string before = html->SaveAsHTML();
  // Inside "marked", then back in "plain".
  html->SetCarretPos(9);
  // The name as the screen's font list spells it.
  EXPECT_EQ(Prop(*e, u"FontNameN")->GetAsString(kSidName), family.toStdU16String());
  EXPECT_EQ(Prop(*e, u"FontSizeS")->GetAsInteger(kSidSize), 20);
  // Here red is the high byte, 0xRRGGBB, unlike the header colours with red in the low byte.
  EXPECT_EQ(e->HTTextColor(), 0xFF0000);
  EXPECT_EQ(e->HTBkColor(), 0x00FF00);
  EXPECT_TRUE(html->fBold);
  html->SetCarretPos(2);
  EXPECT_NE(Prop(*e, u"FontNameN")->GetAsString(kSidName), family.toStdU16String());
  EXPECT_NE(Prop(*e, u"FontSizeS")->GetAsInteger(kSidSize), 20);
  EXPECT_EQ(e->HTBkColor(), 0xFFFFFF);  // no background of its own: white
  EXPECT_FALSE(html->fBold);
  // Taking the values ran no font command.
  EXPECT_EQ(html->SaveAsHTML(), before);
  EXPECT_FALSE(html->IsModified());
}

// A plain-text body that records what the window hands it.
class TRecordingBody : public TPlainTextEditCtl {
public:
  using TPlainTextEditCtl::TPlainTextEditCtl;
  // The three overrides only record and do not call the base class, so the checks see exactly what
  // the window handed over.
  void SetHistory(TInputHistory *H, int Max) override {
    History = H;
    HistoryMax = Max;
  }
  void SetSpellCheckLanguages(const std::u16string &L) override { Languages.push_back(L); }
  void SetViewProfile(int P) override { Profiles.push_back(P); }
  // Starts as neither null nor a real object, and the maximum below as -1, so a call with nullptr
  // and 0 can be told from no call at all.
  TInputHistory *History = reinterpret_cast<TInputHistory *>(1);
  int HistoryMax = -1;
  std::vector<std::u16string> Languages;
  std::vector<int> Profiles;
};

TEST_F(MsgEditorCommandsTest, EveryInstalledBodyGetsTheHistoryLanguagesAndViewerProfile) {
  TMsgEditor *e = Open();
  auto saved = MsgEditorFillHooks().CreateBodyEditor;
  TRecordingBody *made = nullptr;
  // Makes the recording body for whatever kind is asked. The window becomes its owner; made is a
  // plain pointer that stays valid only while the window keeps this body.
  MsgEditorFillHooks().CreateBodyEditor = [&](int, TEditCtlHost *Host, QWidget *Parent) {
    auto b = std::make_unique<TRecordingBody>(Host, Parent);
    made = b.get();
    return std::unique_ptr<TEditCtl>(std::move(b));
  };
  e->SetSpellLanguages({u"en_US", u"de_DE"});
  e->ApplyViewerProfile(0);
  // Both the languages and the profile are set before the new body exists, so SetEditor() has to
  // pass them on to it.
  PropColAssignInt(e->PropCol(), UIIdentOf(u"ViewerProfile"), 7);
  e->SetEditor(2);
  // The factory refers to local variables, so it is removed as soon as the body has been made.
  MsgEditorFillHooks().CreateBodyEditor = saved;
  ASSERT_NE(made, nullptr);
  // No account: no history.
  EXPECT_EQ(made->History, nullptr);
  EXPECT_EQ(made->HistoryMax, 0);
  ASSERT_FALSE(made->Languages.empty());
  // The codes are joined by commas with "_ANY_" added last. The empty list checked at the end
  // gives "_ANY_" alone, without a leading comma.
  EXPECT_EQ(made->Languages.back(), u"en_US,de_DE,_ANY_");
  ASSERT_FALSE(made->Profiles.empty());
  EXPECT_EQ(made->Profiles.back(), 7);
  // The user's choice of a profile reaches the body at once.
  Prop(*e, u"ViewerProfile")->SetAsInteger(0);
  EXPECT_EQ(made->Profiles.back(), 0);
  EXPECT_EQ(SpellLanguagesWithAny(u""), u"_ANY_");
}

TEST_F(MsgEditorCommandsTest, TheRunTimeListsOfferProfilesAndEscapedTemplateCaptions) {
  TMsgEditor *e = Open();
  TMEditListController *l = e->ListController();
  ASSERT_NE(l, nullptr);
  const std::uint32_t profiles = UIIdentOf(u"ViewerProfile");
  EXPECT_TRUE(l->Reset(profiles));
  ASSERT_GE(l->GetCount(profiles), 1);
  EXPECT_EQ(l->Caption(profiles, 0), u"<Generic Profile>");
  EXPECT_EQ(l->GetValue(profiles, 0), 0);
  // An index beyond the list is answered with -1.
  EXPECT_EQ(l->GetValue(profiles, 99), -1);
  // The suggestions the spelling menu put there, by position.
  e->fSpellSuggestions = {u"one", u"two"};
  const std::uint32_t words = UIIdentOf(u"SpellWords");
  l->Reset(words);
  ASSERT_EQ(l->GetCount(words), 2);
  EXPECT_EQ(l->Caption(words, 1), u"two");
  EXPECT_EQ(l->GetValue(words, 1), 1);
  // "HeadersView" reports nothing; the header fields come from another list.
  EXPECT_FALSE(l->Reset(UIIdentOf(u"HeadersView")));
  // A single ampersand in a menu text marks a mnemonic and would vanish, so it is doubled to be
  // shown.
  EXPECT_EQ(QuickTemplateMenuCaption(u"sig", u"Tom & Jerry"), u"sig - Tom && Jerry");
}

TEST_F(MsgEditorCommandsTest, FocusRequestsAndTheOneShotTimersOfTheWindow) {
  TMsgEditor *e = Open();
  // Undo and Redo follow the body 200 ms after it changed; the timer fires once.
  e->Body().SetTextW(u"text", false);
  e->Body().InsertTextW(u"more");
  EXPECT_TRUE(e->WindowTimerRunning(TMsgEditor::tmrUndoRedo));
  // Calls the timer's handler directly and does not wait for the 200 ms; the handler stops the
  // timer itself.
  e->WindowTimer(TMsgEditor::tmrUndoRedo);
  EXPECT_FALSE(e->WindowTimerRunning(TMsgEditor::tmrUndoRedo));
  // Compares with the body's own answer; the next line fixes that answer as true, so the two
  // cannot agree merely by both being false.
  EXPECT_EQ(Prop(*e, u"Undo")->IsEnabled(), e->Body().GetParameter(ecpCanUndo) != 0);
  EXPECT_TRUE(Prop(*e, u"Undo")->IsEnabled());
  // The copy commands follow the body's selection.
  for (bool selected : {true, false, true}) {
    if (selected) e->Body().ProcessCommand(ecmSelectAll);
    else e->Body().SetCarretPos(0);
    e->WindowTimer(TMsgEditor::tmrSelection);
    for (const char16_t *name : {u"Copy", u"Cut", u"Delete", u"CopyTo", u"MakeQT"})
      EXPECT_EQ(Prop(*e, name)->IsEnabled(), selected) << selected;
  }
  // Message 1045 names a header field by its name in any case and blanks.
  e->Header().SetField(u"Subject", u"s");
  // The blanks and the small letters must not matter. The request is posted and not carried out at
  // once, so the test waits until a field is current.
  e->PostFocusRequest(u" subject ");
  EXPECT_TRUE(DispatchingWait([&] { return !e->Header().CurrentFieldID().empty(); }, 2000));
  EXPECT_EQ(UpperCaseW(e->Header().CurrentFieldID()), u"SUBJECT");
}

TEST_F(MsgEditorCommandsTest, TheWindowOpensWhereTheLastOneClosed) {
  // Copies all the editor settings, since opening and closing windows changes several of them.
  const TEditorSettings saved = EditorSettings();
  EditorSettings().Width = 520;
  EditorSettings().Height = 330;
  EditorSettings().Left = 30;
  EditorSettings().Top = 40;
  EditorSettings().Maximized = false;
  TMsgEditor *e = Open();
  EXPECT_EQ(e->size(), QSize(520, 330));
  EXPECT_EQ(e->pos(), QPoint(30, 40));
  // A closing editor keeps its size; without StorePos no position.
  e->resize(480, 300);
  // Only the position depends on StorePos; the size is kept either way.
  Prop(*e, u"StorePos")->SetAsBoolean(false);
  // Called directly, it saves the size as a closing window would, while the window itself stays
  // open.
  ASSERT_TRUE(e->FormCloseQuery());
  EXPECT_EQ(EditorSettings().Width, 480);
  EXPECT_EQ(EditorSettings().Height, 300);
  // As a signed 32-bit number this is -2147483647, far outside any screen.
  EXPECT_EQ(EditorSettings().Left, static_cast<std::int32_t>(0x80000001u));
  // The size comes from the settings just saved, 480 by 300, and no longer from the 520 by 330 set
  // at the start.
  TMsgEditor *f = Open();
  EXPECT_EQ(f->size(), QSize(480, 300));
  EditorSettings() = saved;
}

}  // namespace

namespace {

TEST_F(MsgEditorCommandsTest, AChosenEmoticonGoesInAsTextOrAsAPicture) {
  THtmlBodies bodies;
  TMsgEditor *e = Open();
  struct TCall {
    bool LikeText, Pictures;
  };
  std::vector<TCall> calls;
  // Keep the two callbacks the editor gives the picker, so the test can choose and close like a
  // user after the command has returned.
  std::function<void(const std::u16string &, const std::u16string &, bool, bool)> choose;
  std::function<void(bool, bool)> closed;
  MsgEditorCommandHooks().ShowEmoticons = [&](TMsgEditor &, bool LikeText, bool, bool Pictures, auto Chosen,
                                              auto Closed) {
    calls.push_back({LikeText, Pictures});
    choose = Chosen;
    closed = Closed;
  };
  TTempDir dir("emoticons");
  QImage smile(12, 12, QImage::Format_ARGB32);
  smile.fill(Qt::yellow);
  const std::string file = dir / "smile.png";
  ASSERT_TRUE(smile.save(QString::fromStdString(file), "PNG"));
  // The emoticons are shared by the program, so the list is emptied here and again at the end.
  GetRogueHolder().Clear();
  e->HandleCommand(u"InsSmile");
  EXPECT_TRUE(calls.empty()) << "no picker without emoticons";
  ASSERT_TRUE(GetRogueHolder().AddRogueF(Utf8ToUtf16(file), Utf8ToUtf16(file), u":-)"));
  e->Body().SetTextW(u"", false);
  e->HandleCommand(u"InsSmile");
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_TRUE(calls[0].LikeText) << "as text by default";
  EXPECT_FALSE(calls[0].Pictures) << "the plain body takes no pictures";
  // LikeText is false, but this body takes no pictures, so the smiley text goes in all the same.
  choose(Utf8ToUtf16(file), u":-)", false, false);
  EXPECT_EQ(e->Body().GetTextW(false), u":-)") << "a plain body gets the smiley text";
  // Closing hands the options back to the window; the next InsSmile starts with LikeText false
  // because of it.
  closed(false, false);
  // The HTML body takes the picture when the picker does not ask for text.
  e->SetEditor(3);
  e->Body().SetTextW(u"", false);
  e->HandleCommand(u"InsSmile");
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_FALSE(calls[1].LikeText) << "the window kept the picker's choice";
  EXPECT_TRUE(calls[1].Pictures);
  choose(Utf8ToUtf16(file), u":-)", false, false);
  // Read with true the HTML body gives its markup, with false its plain text. A picture shows up
  // in the first and leaves no smiley text in the second.
  EXPECT_NE(e->Body().GetTextW(true).find(u"<img"), std::u16string::npos);
  EXPECT_EQ(e->Body().GetTextW(false).find(u":-)"), std::u16string::npos);
  choose(Utf8ToUtf16(file), u":-)", true, false);
  EXPECT_NE(e->Body().GetTextW(false).find(u":-)"), std::u16string::npos);
  GetRogueHolder().Clear();
}

}  // namespace

namespace {

// The program-wide lists as the address books give them: two accounts and
// one favourite, whose choice is recorded.
class TProgramLists : public IDynamicItemProvider {
public:
  // Counts how often each list was asked for anew, so a test can see that opening a menu refreshes
  // it.
  bool Reset(std::uint32_t Id) override {
    ++Resets[Id];
    return true;
  }
  int GetCount(std::uint32_t Id) override { return static_cast<int>(Entries(Id).size()); }
  // The index is not checked: it must be below GetCount() for the same list.
  std::shared_ptr<TGuiTag> GetGuiTag(std::uint32_t Id, int Index) override {
    auto T = std::make_shared<TGuiTag>();
    T->SetAsString(kCaptionIndex, Entries(Id)[static_cast<std::size_t>(Index)].first);
    return T;
  }
  std::uint16_t GetShortcut(std::uint32_t, int) override { return 0; }
  TDynamicItemStatus GetItemStatus(std::uint32_t, int) override { return 0; }
  std::intptr_t GetValue(std::uint32_t Id, int Index) override {
    return Entries(Id)[static_cast<std::size_t>(Index)].second;
  }
  int GetNestingLevel(std::uint32_t, int) override { return 0; }
  void GetHint(std::uint32_t, int, std::u16string &Text) override { Text.clear(); }

  // Builds the captions and values anew at each call. A list other than these two is empty, so its
  // count is 0 and no entry is asked for.
  std::vector<std::pair<std::u16string, std::intptr_t>> Entries(std::uint32_t Id) {
    if (Id == UIIdentOf(u"UserAccountNames")) return {{u"Work", 0}, {u"Home", 1}};
    if (Id == UIIdentOf(u"AddrBookFavorites")) return {{u"Ann Lee <ann@example.test>", 0}};
    return {};
  }
  std::map<std::uint32_t, int> Resets;
};

TEST_F(MsgEditorCommandsTest, TheMessageMenuListsTheAccountsAndTheFavouritesAndAFavouriteWritesANewMessage) {
  const TGlobalItemProviderHooks saved = GlobalItemProviderHooks();
  auto lists = std::make_shared<TProgramLists>();
  std::vector<std::intptr_t> written;
  // The lambda holds its own reference to the lists, so they live at least as long as the hook.
  // Both hooks are set before the window opens and its menus are built.
  GlobalItemProviderHooks().Provider = [lists] { return TDynamicItemProviderRef(lists); };
  GlobalItemProviderHooks().WriteToFavourite = [&](std::intptr_t V) {
    written.push_back(V);
    return true;
  };
  TMsgEditor *e = Open();
  QMenuBar *bar = e->Docks()->menuBar();
  ASSERT_NE(bar, nullptr);
  QAction *message = Find(bar->actions(), QStringLiteral("Message"));
  ASSERT_TRUE(message && message->menu());
  // Opening the menu asks for the favourites as they are now.
  const int before = lists->Resets[UIIdentOf(u"AddrBookFavorites")];
  // Sends the signal a menu gives just before it opens, without showing it.
  emit message->menu()->aboutToShow();
  EXPECT_GT(lists->Resets[UIIdentOf(u"AddrBookFavorites")], before);
  EXPECT_NE(Find(bar->actions(), QStringLiteral("Home")), nullptr);
  QAction *ann = Find(bar->actions(), QStringLiteral("Ann Lee <ann@example.test>"));
  ASSERT_NE(ann, nullptr);
  // Triggered twice, because each choice must write a message of its own; the value is the
  // favourite's 0 both times.
  ann->trigger();
  ann->trigger();
  EXPECT_EQ(written, (std::vector<std::intptr_t>{0, 0}));
  // Deleted here and not left to TearDown, because the menus use the provider and the callback
  // refers to a local vector; both go when the hooks are restored and the test returns.
  delete e;
  GlobalItemProviderHooks() = saved;
}

}  // namespace
