// Commands of the main window's built-in menus and toolbar, given on a window
// over one account with messages as a user gives them: each opens its
// window, or says that its window is not available yet.

#include "dialogs/new_account.h"
#include "mainwindow/ui/mailer_form.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QTimer>
#include <QToolBar>

#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "addrbook/address_book.h"
#include "addrbook/address_item.h"
#include "addrbook/global_item_provider.h"
#include "uidef/model/global_item_providers.h"
#include "addrbook/ui/addr_window.h"
#include "mainwindow/window_requests.h"
#include "filters/msgactions/window_fakes_test_support.h"
#include "model/account_services.h"
#include "msglist/pane/msglist_pane_hooks.h"
#include "config/window_layout.h"
#include "widgets/treeview/draw_helpers.h"
#include "config/workplace_settings.h"
#include "foundation/app_hooker.h"
#include "foundation/message_boxes.h"
#include "foundation/ui/help_window.h"
#include "mainwindow/folder_selection.h"
#include "model/account.h"
#include "model/account_files.h"
#include "model/model_startup.h"
#include "model/template_stores.h"
#include "model/folder.h"
#include "msglist/foldertree/folder_tree_setup_rules.h"
#include "msglist/list/xt_messages.h"
#include "msglist/pane/msglist_commands.h"
#include "msglist/ui/folders_frame_test_support.h"
#include "mainwindow/ui/main_window_test_support.h"
#include "msglist/ui/message_list_frame.h"
#include "platform/utf.h"
#include "uidef/lang/def_compile.h"
#include "uidef/lang/ui_definitions.h"
#include "uidef/model/property_manager.h"
#include "uidef/ui/gui_controller.h"
#include "mainwindow/mail_commands.h"
#include "mainwindow/main_form.h"
#include "mainwindow/ui/main_requests.h"
#include "mainwindow/ui/tray_icon.h"

namespace {

class MainWindowCommandsTest : public TMainWindowUiTest {};

// What a command brought about: the classes of the windows it opened (modal
// dialogs among them, closed again) and the texts it showed.
struct TEffect {
  std::vector<std::string> Windows;
  std::vector<std::string> Texts;
};

// Gives the command of Action once and collects what it brought about: the
// windows that came up within a short while, the modal dialogs it ran, the
// boxes it showed.
TEffect Give(QAction &Action, TRecordedBoxes &Boxes, std::uint32_t WaitMs = 3000) {
  TEffect e;
  std::set<QWidget *> before;
  for (QWidget *w : QApplication::topLevelWidgets())
    if (w->isVisible()) before.insert(w);
  const std::size_t shown = Boxes.Texts.size();
  QTimer closer;
  QObject::connect(&closer, &QTimer::timeout, [&] {
    if (QWidget *m = QApplication::activeModalWidget()) {
      e.Windows.push_back(m->metaObject()->className());
      if (auto *d = qobject_cast<QDialog *>(m))
        d->reject();
      else
        m->close();
    }
  });
  closer.start(20);
  Action.trigger();
  DispatchingWait([&] {
    for (QWidget *w : QApplication::topLevelWidgets())
      if (w->isVisible() && !before.count(w)) return true;
    return !e.Windows.empty() || Boxes.Texts.size() > shown;
  }, WaitMs);
  closer.stop();
  // Closing one window may free others (its own top-level children).
  std::vector<QPointer<QWidget>> opened;
  for (QWidget *w : QApplication::topLevelWidgets())
    if (w->isVisible() && !before.count(w)) {
      e.Windows.push_back(w->metaObject()->className());
      opened.emplace_back(w);
    }
  for (const QPointer<QWidget> &w : opened)
    if (w) w->close();
  for (std::size_t i = shown; i < Boxes.Texts.size(); ++i) e.Texts.push_back(Utf16ToUtf8(Boxes.Texts[i]));
  return e;
}

// The commands that did nothing a user could see: each opens its window, or
// says that its window is not available yet.
TEST_F(MainWindowCommandsTest, EachCommandOpensItsWindowOrSaysItIsNotAvailableYet) {
  TUser *U = OpenAccount(u"Home");
  U->Inbox = NewTreeFolder(U, u"Inbox");
  Fill(U->Inbox, {1, 2});
  // The tool windows of the list's commands (Preferences) open through the
  // start-up's hooks; the preferences dialog is recorded, not run.
  InstallMainRequestHooks();
  std::vector<int> pages;
  const TMainRequestActions saved = MainRequestActions();
  MainRequestActions().ShowPreferences = [&](int Page, QWidget *) { pages.push_back(Page); };
  std::unique_ptr<TMailerForm> form(TBasicForm::CreateForm<TMailerForm>());
  form->DoInitialize();
  form->show();
  ASSERT_TRUE(PumpUntil([&] { return form->SizesAdjusted; }));
  form->ApplyLayoutCollection(CommandId(u"MailerForm"));
  ASSERT_NE(form->Docks().menuBar(), nullptr);
  form->Folders().SetSelectedDataEx(U->Inbox);
  ASSERT_TRUE(PumpUntil([&] { return form->ListFrame().Pane().CurFolder() == U->Inbox; }));
  // A message is focused, as a user reads one.
  TXTMessages &messages = form->ListFrame().Pane().Messages();
  ASSERT_TRUE(PumpUntil([&] { return messages.MessagesTotal() == 2; }));
  ASSERT_GT(messages.FocusOn(12, false, false), 0);
  ASSERT_TRUE(PumpUntil([&] { return form->ListFrame().Pane().LastMessage() != nullptr; }));

  std::map<std::string, QAction *> entries;
  std::vector<std::pair<std::string, QAction *>> list;
  for (QAction *top : form->Docks().menuBar()->actions())
    if (top->menu()) CollectEntries(*top->menu(), top->text().remove(u'&').toStdString(), list);
  for (QToolBar *bar : form->Docks().findChildren<QToolBar *>())
    for (QAction *a : bar->actions())
      if (!a->isSeparator() && a->isVisible() && !a->text().isEmpty())
        list.emplace_back("Toolbar > " + a->text().remove(u'&').toStdString(), a);
  for (const auto &[name, a] : list) entries.emplace(name, a);

  auto boxes = std::make_shared<TRecordedBoxes>();
  SetMessageBoxPresenter(boxes);
  // The Maintenance Centre opens without its format warning first.
  const bool backupWarning = WorkplaceSettings().BackupVersionWarning;
  WorkplaceSettings().BackupVersionWarning = false;
  // New Account... asks the dialogs for the account wizard.
  bool wizardAsked = false;
  NewAccountWizardPresenter() = [&wizardAsked] { wizardAsked = true; };
  // The address book window is made at start-up, hidden.
  ASSERT_NE(CreateAddressBookWindow(), nullptr);
  AddrBookWindow()->CreatePropertyManager();
  struct TCase {
    const char *Entry;
    const char *Window;  // the class of the window it opens, or nullptr
    const char *Text;    // the text it shows, or nullptr
  };
  const TCase cases[] = {
      {"File > New Message", "TMsgEditor", nullptr},
      {"Message > New Message", "TMsgEditor", nullptr},
      {"Toolbar > New Message", "TMsgEditor", nullptr},
      {"Account > Sorting Office...", "TActionEditor", nullptr},
      {"View > Connection Centre", "TConnectMonitorWindow", nullptr},
      {"Toolbar > Connection Centre", "TConnectMonitorWindow", nullptr},
      {"View > View Log", "TLogForm", nullptr},
      {"File > Backup...", "TBackupCentre", nullptr},
      {"File > Restore...", "TBackupCentre", nullptr},
      {"File > Synchronise...", "TBackupCentre", nullptr},
      // Checked below: the wizard's presenter is asked for it.
      {"Account > New Account...", nullptr, nullptr},
      {"Account > Account Properties...", nullptr, "Account Properties is not available yet."},
      // No server the program talks to can change an account's password.
      {"Account > Change Password on Server...", nullptr,
       "The mail server of this account offers no way to change its password. Change it with your mail provider, "
       "then enter the new password in the account's properties."},
      {"Tools > Address Book", "TAddrWindow", nullptr},
      {"Toolbar > Address Book", "TAddrWindow", nullptr},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Entry);
    const auto it = entries.find(c.Entry);
    ASSERT_NE(it, entries.end());
    ASSERT_TRUE(it->second->isEnabled());
    const TEffect e = Give(*it->second, *boxes);
    if (c.Window) {
      EXPECT_EQ(e.Windows, std::vector<std::string>{c.Window});
      EXPECT_TRUE(e.Texts.empty()) << e.Texts.front();
    }
    if (c.Text) {
      EXPECT_TRUE(e.Windows.empty()) << e.Windows.front();
      EXPECT_EQ(e.Texts, std::vector<std::string>{c.Text});
    }
  }
  EXPECT_TRUE(wizardAsked);
  NewAccountWizardPresenter() = nullptr;
  // Preferences is in the Tools menu and opens the dialog at its first page.
  const auto prefs = entries.find("Tools > Preferences...");
  ASSERT_NE(prefs, entries.end());
  prefs->second->trigger();
  EXPECT_EQ(pages, std::vector<int>{0});
  // The editor's Preferences, Edit Headers and Viewer Profiles open the
  // dialog at their pages through the main window (the start-up tells the
  // settings the window's handle).
  TellPartsTheMainWindowHandle();
  entries.at("File > New Message")->trigger();
  QPointer<QWidget> editor;
  ASSERT_TRUE(PumpUntil([&] {
    for (QWidget *w : QApplication::topLevelWidgets())
      if (w->isVisible() && std::string(w->metaObject()->className()) == "TMsgEditor") editor = w;
    return editor != nullptr;
  }));
  std::map<std::string, QAction *> editorEntries;
  std::vector<std::pair<std::string, QAction *>> editorList;
  for (QMenuBar *bar : editor->findChildren<QMenuBar *>())
    for (QAction *top : bar->actions())
      if (top->menu()) CollectEntries(*top->menu(), top->text().remove(u'&').toStdString(), editorList);
  for (const auto &[name, a] : editorList) editorEntries.emplace(name, a);
  pages.clear();
  for (const char *entry : {"Options > Preferences...", "Options > Headers > Edit Headers...",
                            "Format > Viewer Profile > Manage Viewer Profiles..."}) {
    const auto it = editorEntries.find(entry);
    ASSERT_NE(it, editorEntries.end()) << entry;
    it->second->trigger();
  }
  EXPECT_TRUE(PumpUntil([&] { return pages.size() == 3; }));
  EXPECT_EQ(pages, (std::vector<int>{2, 10, 22}));
  editor->close();
  // Each item has its own caption where a command is placed twice with a value.
  for (const char *entry : {"File > Backup...", "File > Restore...", "File > Synchronise...", "Folder > New Folder...",
                            "Folder > New Filtered Folder...", "Folder > New Common Folder...",
                            "Folder > New Common Filtered Folder...", "Message > View source"})
    EXPECT_TRUE(entries.count(entry)) << entry;
  SetMessageBoxPresenter(nullptr);
  WorkplaceSettings().BackupVersionWarning = backupWarning;
  form.reset();
  FreeAddressBookWindow();
  MainRequestActions() = saved;
}

// The address book window from the main window: its menu entry (Ctrl+B)
// shows it, the system hot key hides it again, and the list pane's tool
// command shows it instead of telling that it is not available.
TEST_F(MainWindowCommandsTest, TheAddressBookShowsFromTheMainWindowAndTheHotKeyHidesIt) {
  InstallMainRequestHooks();
  const TMainRequestActions saved = MainRequestActions();
  std::vector<std::u16string> missing;
  MainRequestActions().NotAvailable = [&](const std::u16string &What) { missing.push_back(What); };
  std::unique_ptr<TMailerForm> form = ShownForm();
  ASSERT_NE(CreateAddressBookWindow(), nullptr);
  TAddrWindow &book = *AddrBookWindow();
  book.CreatePropertyManager();
  std::vector<std::pair<std::string, QAction *>> list;
  for (QAction *top : form->Docks().menuBar()->actions())
    if (top->menu()) CollectEntries(*top->menu(), top->text().remove(u'&').toStdString(), list);
  QAction *entry = nullptr;
  for (const auto &[name, a] : list)
    if (name == "Tools > Address Book") entry = a;
  ASSERT_NE(entry, nullptr);
  // Ctrl+B is the window's own shortcut action of the command.
  QAction *ctrlB = nullptr;
  for (QAction *a : form->Docks().actions())
    if (a->shortcuts().contains(QKeySequence(QStringLiteral("Ctrl+B")))) ctrlB = a;
  ASSERT_NE(ctrlB, nullptr);
  ASSERT_FALSE(book.isVisible());
  ctrlB->trigger();
  EXPECT_TRUE(PumpUntil([&] { return book.isVisible(); }));
  book.close();
  ASSERT_FALSE(book.isVisible());
  entry->trigger();
  EXPECT_TRUE(PumpUntil([&] { return book.isVisible(); }));
  HandleMailHotKey(1005);
  EXPECT_TRUE(PumpUntil([&] { return !book.isVisible(); }));
  HandleMailHotKey(1005);
  EXPECT_TRUE(PumpUntil([&] { return book.isVisible(); }));
  book.close();
  ASSERT_FALSE(book.isVisible()) << "closing hides the window";
  EXPECT_EQ(AddrBookWindow(), &book) << "and keeps it";
  OpenPaneToolWindow(form->ListFrame().Pane(), MsgCtlId(u"AddrBook"));
  EXPECT_TRUE(PumpUntil([&] { return book.isVisible(); }));
  EXPECT_TRUE(missing.empty()) << Utf16ToUtf8(missing.front());
  form.reset();
  FreeAddressBookWindow();
  MainRequestActions() = saved;
}

// The system hot keys that belong to the window: "new message" opens the
// list frame's editor, "minimise" hides the window to the tray even where
// "MiniTray" is off, and the same key brings it back.
TEST_F(MainWindowCommandsTest, TheSystemHotKeysOpenANewMessageAndMinimiseToTheTrayAndBack) {
  TWorkplaceSettings &w = WorkplaceSettings();
  const TWorkplaceSettings kept = w;
  w.MiniTray = w.AlwaysInTray = false;
  w.TaskBarShow = true;
  TUser *U = OpenAccount(u"Home");
  U->Inbox = NewTreeFolder(U, u"Inbox");
  std::unique_ptr<TMailerForm> form = ShownForm();
  form->Folders().SetSelectedDataEx(U->Inbox);
  ASSERT_TRUE(PumpUntil([&] { return form->ListFrame().Pane().CurFolder() == U->Inbox; }));
  auto editors = [] {
    std::vector<QWidget *> out;
    for (QWidget *e : QApplication::topLevelWidgets())
      if (e->isVisible() && std::string(e->metaObject()->className()) == "TMsgEditor") out.push_back(e);
    return out;
  };
  ASSERT_TRUE(editors().empty());
  EXPECT_TRUE(HandleMailHotKey(1007));
  ASSERT_TRUE(PumpUntil([&] { return editors().size() == 1; }));
  QPointer<QWidget> editor = editors().front();
  editor->close();
  ASSERT_TRUE(PumpUntil([&] { return editor.isNull() || !editor->isVisible(); }));

  ASSERT_TRUE(form->isVisible());
  EXPECT_TRUE(HandleMailHotKey(1008));
  EXPECT_TRUE(PumpUntil([&] { return !form->isVisible(); })) << "hidden to the tray";
  EXPECT_TRUE(form->TrayIcon().Visible());
  EXPECT_FALSE(w.MiniTray) << "the option itself stays as it was";
  EXPECT_TRUE(HandleMailHotKey(1008));
  EXPECT_TRUE(PumpUntil([&] { return form->isVisible() && !form->isMinimized(); }));
  EXPECT_FALSE(form->TrayIcon().Visible()) << "a window with its task-bar button shows no tray icon";
  form.reset();
  w = kept;
}

// Without a help address and without help pages beside the program, Help
// Topics and F1 open the program's own help: its README in a help window.
TEST_F(MainWindowCommandsTest, HelpTopicsAndF1OpenTheProgramsOwnHelpWithoutAHelpAddress) {
  const std::u16string site = MakerWebsite();
  SetMakerWebsite(u"");
  std::unique_ptr<TMailerForm> form = ShownForm();
  std::vector<std::pair<std::string, QAction *>> list;
  for (QAction *top : form->Docks().menuBar()->actions())
    if (top->menu()) CollectEntries(*top->menu(), top->text().remove(u'&').toStdString(), list);
  QAction *topics = nullptr, *f1 = nullptr;
  for (const auto &[name, a] : list)
    if (name == "Help > Help Topics") topics = a;
  for (QAction *a : form->Docks().actions())
    if (a->shortcuts().contains(QKeySequence(Qt::Key_F1))) f1 = a;
  ASSERT_NE(topics, nullptr);
  ASSERT_NE(f1, nullptr);
  auto helpWindow = [] {
    for (QWidget *w : QApplication::topLevelWidgets())
      if (auto *b = qobject_cast<THelpWindow *>(w); b && b->isVisible()) return b;
    return static_cast<THelpWindow *>(nullptr);
  };
  for (QAction *a : {f1, topics}) {
    SCOPED_TRACE(a->text().toStdString());
    ASSERT_EQ(helpWindow(), nullptr);
    a->trigger();
    ASSERT_TRUE(PumpUntil([&] { return helpWindow() != nullptr; }));
    QPointer<THelpWindow> help = helpWindow();
    // The README's first lines, rendered: its heading is no "#" line.
    const QString text = help->toPlainText();
    EXPECT_TRUE(text.startsWith(QStringLiteral("Pellam"))) << text.left(80).toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("Pellam is a desktop e-mail client for Linux")));
    EXPECT_FALSE(text.contains(QStringLiteral("# Pellam")));
    help->close();
    ASSERT_TRUE(PumpUntil([&] { return help == nullptr; }));
  }
  form.reset();
  SetMakerWebsite(site);
}

// After a mail import from Outlook (3124) or Outlook Express (3126) the
// window offers that program's contacts: OK shows the address book and runs
// its import, which on this system cannot reach the Outlook folder, and whose
// Outlook Express book is kept only on another system: a box says so.
TEST_F(MainWindowCommandsTest, TheOffersAfterAMailImportAskAndOnOkRunTheAddressBooksImport) {
  struct TAnswers : TMessageBoxPresenter {
    int Show(const TMessageBoxRequest &R) override {
      Texts.push_back(Utf16ToUtf8(R.Text));
      return R.Text.starts_with(u"Do you wish") ? Answer : IDOK;
    }
    std::vector<std::string> Texts;
    int Answer = IDCANCEL;
  };
  auto boxes = std::make_shared<TAnswers>();
  SetMessageBoxPresenter(boxes);
  std::unique_ptr<TMailerForm> form = ShownForm();
  ASSERT_NE(CreateAddressBookWindow(), nullptr);
  TAddrWindow &book = *AddrBookWindow();
  book.CreatePropertyManager();
  struct TCase {
    std::uint32_t Msg;
    int Answer;
    std::vector<std::string> Texts;
    bool Shown;
  };
  const std::string outlook = "Do you wish to import Outlook Contacts?";
  const std::vector<TCase> cases = {
      {WM_MAIN_OFFER_OUTLOOK_CONTACTS, IDCANCEL, {outlook}, false},
      {WM_MAIN_OFFER_OUTLOOK_EXPRESS_CONTACTS,
       IDOK,
       {"Do you wish to import Outlook Express (Windows Address Book) items?",
        "This address book is kept only on another operating system and cannot be imported here. Export it there "
        "as a vCard or LDIF file and import that file."},
       true},
      {WM_MAIN_OFFER_OUTLOOK_CONTACTS, IDOK, {outlook, "Cannot connect to Outlook Contacts folder"}, true},
  };
  for (const TCase &c : cases) {
    book.hide();
    boxes->Texts.clear();
    boxes->Answer = c.Answer;
    PostMessage(form->Handle(), c.Msg, 0, 0);
    EXPECT_TRUE(PumpUntil([&] { return boxes->Texts.size() == c.Texts.size(); })) << c.Msg;
    EXPECT_EQ(boxes->Texts, c.Texts) << c.Msg;
    EXPECT_EQ(book.isVisible(), c.Shown) << c.Msg;
  }
  book.hide();
  form.reset();
  FreeAddressBookWindow();
  SetMessageBoxPresenter(nullptr);
}

// The Tools menu's Favourites lists the address book's favourite contacts;
// choosing one writes a new message to that contact.
TEST_F(MainWindowCommandsTest, TheFavouritesSubmenuListsTheFavouritesAndChoosingOneWritesToIt) {
  TUser *U = OpenAccount(u"Home");
  U->Inbox = NewTreeFolder(U, u"Inbox");
  const TGlobalItemProviderHooks savedGlobal = GlobalItemProviderHooks();
  InstallGlobalItemProviderHooks();
  std::unique_ptr<TMailerForm> form = ShownForm();
  ASSERT_NE(CreateAddressBookWindow(), nullptr);
  AddrBookWindow()->CreatePropertyManager();
  TAddrWindowData &data = *AddrWindow();
  TAddressBook *book = data.AddAddressBook(std::make_unique<TAddressBook>());
  book->fName = u"Friends";
  book->AddAddress(u"Ann Lee", u"ann@example.test")->SetOption(aioFavourite, true);
  book->AddAddress(u"Bob Stone", u"bob@example.test");
  data.AddrBooksModified = true;

  std::vector<std::unique_ptr<TRecordingEditor>> editors;
  const auto savedOpen = MsgEditorHooks().OpenEditor;
  MsgEditorHooks().OpenEditor = [&](TUser *, TCreateMsgEditPurpose) -> IMsgEditor * {
    editors.push_back(std::make_unique<TRecordingEditor>());
    return editors.back().get();
  };
  std::vector<TNewMessageData> filled;
  const auto savedFill = MsgListWindowHooks().FillNewEditor;
  MsgListWindowHooks().FillNewEditor = [&](IMsgEditor *, const TNewMessageData &D) { filled.push_back(D); };
  const auto savedLogon = AccountServicesHooks().LogonUser;
  AccountServicesHooks().LogonUser = [U] { return U; };

  std::vector<std::pair<std::string, QAction *>> list;
  for (QAction *top : form->Docks().menuBar()->actions())
    if (top->menu()) CollectEntries(*top->menu(), top->text().remove(u'&').toStdString(), list);
  std::vector<std::string> favourites;
  QAction *ann = nullptr;
  for (const auto &[name, a] : list)
    if (name.rfind("Tools > Favourites > ", 0) == 0) {
      favourites.push_back(name.substr(21));
      if (name.find("Ann Lee") != std::string::npos) ann = a;
    }
  EXPECT_EQ(favourites, std::vector<std::string>{"Ann Lee <ann@example.test>"});
  // The account and language lists of the same menus come from the program-wide lists too.
  std::vector<std::string> names;
  for (const auto &[name, a] : list) names.push_back(name);
  EXPECT_NE(std::find(names.begin(), names.end(), "Tools > Language > British English"), names.end());
  for (const char *entry : {"Account > Get Mail for > Home", "Account > Send Mail from > Home",
                            "Account > Active Account > Home"})
    EXPECT_NE(std::find(names.begin(), names.end(), entry), names.end()) << entry;
  // The language in force chosen again loads nothing and asks nothing.
  auto boxes = std::make_shared<TRecordedBoxes>();
  SetMessageBoxPresenter(boxes);
  for (const auto &[name, a] : list)
    if (name == "Tools > Language > British English") a->trigger();
  EXPECT_TRUE(boxes->Texts.empty()) << Utf16ToUtf8(boxes->Texts.front());
  SetMessageBoxPresenter(nullptr);
  if (ann) {
    ann->trigger();
    EXPECT_TRUE(PumpUntil([&] { return !filled.empty(); }));
    if (!filled.empty()) {
      EXPECT_EQ(Utf16ToUtf8(filled[0].Address), "Ann Lee <ann@example.test>");
      EXPECT_EQ(filled[0].User, U);
    }
    EXPECT_EQ(editors.size(), 1u);
    // A second choice of the same favourite writes again.
    ann->trigger();
    EXPECT_TRUE(PumpUntil([&] { return filled.size() == 2; }));
  }

  AccountServicesHooks().LogonUser = savedLogon;
  MsgListWindowHooks().FillNewEditor = savedFill;
  MsgEditorHooks().OpenEditor = savedOpen;
  form.reset();
  FreeAddressBookWindow();
  FinalizeGlobalDyno();
  GlobalItemProviderHooks() = savedGlobal;
}

// The Message menu's "New Message from Quick Template" lists the account's
// templates for new messages; choosing one opens a new message made from it.
// The menu also reaches the address book's mass mailing and its favourites.
TEST_F(MainWindowCommandsTest, TheMessageMenuOpensANewMessageFromTheChosenQuickTemplate) {
  TUser *U = OpenAccount(u"Home");
  U->Inbox = NewTreeFolder(U, u"Inbox");
  std::vector<std::unique_ptr<TQTemplate>> templates;
  for (const char16_t *handle : {u"greet", u"later"}) {
    auto T = std::make_unique<TQTemplate>();
    T->SetName(handle);
    T->SetHandle(handle);
    T->SetTemplate(std::u16string(u"Text of ") + handle);
    T->SetForNew(true);
    T->User = U;
    AccountFiles(*U).QTemplates->AddObject(handle, T.get());
    templates.push_back(std::move(T));
  }
  std::vector<std::unique_ptr<TRecordingEditor>> editors;
  const auto savedOpen = MsgEditorHooks().OpenEditor;
  MsgEditorHooks().OpenEditor = [&](TUser *, TCreateMsgEditPurpose) -> IMsgEditor * {
    editors.push_back(std::make_unique<TRecordingEditor>());
    return editors.back().get();
  };
  std::vector<TNewMessageData> filled;
  const auto savedFill = MsgListWindowHooks().FillNewEditor;
  MsgListWindowHooks().FillNewEditor = [&](IMsgEditor *, const TNewMessageData &D) { filled.push_back(D); };
  // The text of a menu entry's template, as the program looks it up.
  const auto savedText = MsgListWindowHooks().QuickTemplateText;
  MsgListWindowHooks().QuickTemplateText = [&](std::intptr_t Handle) {
    for (const auto &T : templates)
      if (reinterpret_cast<std::intptr_t>(T.get()) == Handle) return T->Template();
    return std::u16string();
  };

  std::unique_ptr<TMailerForm> form = ShownForm();
  form->Folders().SetSelectedDataEx(U->Inbox);
  ASSERT_TRUE(PumpUntil([&] { return form->ListFrame().Pane().CurFolder() == U->Inbox; }));
  PropertyManager()->UpdateDynamicItemProvider(CommandId(u"NewMessageQTList"));
  std::vector<std::pair<std::string, QAction *>> list;
  for (QAction *top : form->Docks().menuBar()->actions())
    if (top->menu()) CollectEntries(*top->menu(), top->text().remove(u'&').toStdString(), list);
  const std::string prefix = "Message > New Message from Quick Template > ";
  std::vector<std::string> offered;
  QAction *later = nullptr;
  for (const auto &[name, a] : list)
    if (name.rfind(prefix, 0) == 0) {
      offered.push_back(name.substr(prefix.size()));
      if (offered.back() == "later (later)") later = a;
    }
  EXPECT_EQ(offered, (std::vector<std::string>{"greet (greet)", "later (later)"}));
  ASSERT_NE(later, nullptr);
  later->trigger();
  ASSERT_TRUE(PumpUntil([&] { return !filled.empty(); }));
  EXPECT_EQ(editors.size(), 1u);
  EXPECT_EQ(filled[0].User, U);
  EXPECT_EQ(Utf16ToUtf8(filled[0].Template), "Text of later");
  // The same templates start a mass mailing.
  std::vector<std::string> mass;
  for (const auto &[name, a] : list)
    if (name.rfind("Message > Mass Mailing from Quick Template > ", 0) == 0) mass.push_back(name);
  EXPECT_EQ(mass.size(), 2u);

  form.reset();
  MsgListWindowHooks().QuickTemplateText = savedText;
  MsgListWindowHooks().FillNewEditor = savedFill;
  MsgEditorHooks().OpenEditor = savedOpen;
  AccountFiles(*U).QTemplates->Clear();
}

// Every command of the window's menus and toolbar once (but Exit and
// Minimise, which take the window away): none posts the window a request
// that nothing handles. Boxes are answered No, dialogs closed at once.
TEST_F(MainWindowCommandsTest, NoCommandPostsARequestThatNothingHandles) {
  TUser *U = OpenAccount(u"Home");
  U->Inbox = NewTreeFolder(U, u"Inbox");
  Fill(U->Inbox, {1, 2});
  InstallMainRequestHooks();
  const TMainRequestActions saved = MainRequestActions();
  MainRequestActions().ShowPreferences = [](int, QWidget *) {};
  std::unique_ptr<TMailerForm> form(TBasicForm::CreateForm<TMailerForm>());
  std::vector<std::string> unhandled;
  std::string current;
  form->OnUnhandledRequest = [&](const TWindowMessage &M) {
    unhandled.push_back(current + ": message " + std::to_string(M.Msg) + " (" + std::to_string(M.WParam) + ")");
  };
  form->DoInitialize();
  form->show();
  ASSERT_TRUE(PumpUntil([&] { return form->SizesAdjusted; }));
  form->ApplyLayoutCollection(CommandId(u"MailerForm"));
  form->Folders().SetSelectedDataEx(U->Inbox);
  TXTMessages &messages = form->ListFrame().Pane().Messages();
  ASSERT_TRUE(PumpUntil([&] { return messages.MessagesTotal() == 2; }));
  ASSERT_GT(messages.FocusOn(12, false, false), 0);

  std::vector<std::pair<std::string, QAction *>> list;
  for (QAction *top : form->Docks().menuBar()->actions())
    if (top->menu()) CollectEntries(*top->menu(), top->text().remove(u'&').toStdString(), list);
  for (QToolBar *bar : form->Docks().findChildren<QToolBar *>())
    for (QAction *a : bar->actions())
      if (!a->isSeparator() && a->isVisible() && !a->text().isEmpty())
        list.emplace_back("Toolbar > " + a->text().remove(u'&').toStdString(), a);
  ASSERT_GT(list.size(), 80u);
  auto boxes = std::make_shared<TRecordedBoxes>();
  SetMessageBoxPresenter(boxes);
  std::set<QWidget *> windowsBefore;
  for (QWidget *w : QApplication::topLevelWidgets()) windowsBefore.insert(w);
  int given = 0;
  for (const auto &[name, action] : list) {
    if (name == "File > Exit" || name == "File > Minimise") continue;
    QPointer<QAction> a(action);
    if (!a || !a->isEnabled()) continue;
    current = name;
    // The window's requests are handled, or found unhandled, within the
    // dispatching that follows the command.
    Give(*a, *boxes, 50);
    ++given;
  }
  EXPECT_GT(given, 60);
  EXPECT_TRUE(unhandled.empty()) << ::testing::PrintToString(unhandled);
  SetMessageBoxPresenter(nullptr);
  // The windows the commands opened go with the test (they hold copies of
  // the definitions' collections).
  std::vector<QPointer<QWidget>> opened;
  for (QWidget *w : QApplication::topLevelWidgets())
    if (!windowsBefore.count(w) && !w->parentWidget()) opened.emplace_back(w);
  for (const QPointer<QWidget> &w : opened) delete w.data();
  form.reset();
  MainRequestActions() = saved;
}

}  // namespace

namespace {

// The captions of a menu and its submenus as shown, each after the path of
// captions (without their marks) that leads to it.
void CollectCaptions(QMenu &Menu, const std::string &Path, std::vector<std::string> &Out) {
  emit Menu.aboutToShow();
  for (QAction *a : Menu.actions()) {
    if (a->isSeparator() || a->text().isEmpty()) continue;
    const QString caption = a->text().section(u'\t', 0, 0);
    Out.push_back(Path + " > " + caption.toStdString());
    if (a->menu()) CollectCaptions(*a->menu(), Path + " > " + QString(caption).remove(u'&').toStdString(), Out);
  }
}

std::vector<std::string> MenuBarCaptions(QMenuBar &Bar) {
  std::vector<std::string> out;
  for (QAction *top : Bar.actions()) {
    out.push_back(top->text().toStdString());
    if (top->menu()) CollectCaptions(*top->menu(), top->text().remove(u'&').toStdString(), out);
  }
  return out;
}

}  // namespace

// The letters the main menus have always had, menu bar and every submenu.
const char *const kMainMenuLetters[] = {
      "&File",
      "File > &New Message",
      "File > Im&port",
      "File > Import > Message &Files...",
      "File > Import > &Unix Mailbox...",
      "File > Import > Import &Wizard...",
      "File > &Backup...",
      "File > &Restore...",
      "File > S&ynchronise...",
      "File > &Minimise",
      "File > E&xit",
      "&Account",
      "Account > &Get New Mail",
      "Account > Send &Queued Mail",
      "Account > &Check Mail for All Accounts",
      "Account > &Send Mail from All Accounts",
      "Account > Send and Check &All",
      "Account > Get Mail &for",
      "Account > Send Mail f&rom",
      "Account > &Dispatch Mail on Server",
      "Account > Dispatch Mail on Server > &New Messages Only",
      "Account > Dispatch Mail on Server > &All Messages",
      "Account > C&onnect",
      "Account > Disco&nnect",
      "Account > &Manage IMAP Folders...",
      "Account > R&efresh Folders",
      "Account > Find &Lost Folders",
      "Account > Ne&w Account...",
      "Account > Account &Properties...",
      "Account > Dele&te Account",
      "Account > Acco&unt Password...",
      "Account > C&hange Password on Server...",
      "Account > Acti&ve Account",
      "Account > &Sorting Office...",
      "Account > In&box Analyzer...",
      "Account > Find Certificate b&y Address...",
      "F&older",
      "Folder > &New Folder...",
      "Folder > New &Filtered Folder...",
      "Folder > N&ew Feed Folder...",
      "Folder > New &Common Folder...",
      "Folder > Ne&w Common Filtered Folder...",
      "Folder > Folder &Properties...",
      "Folder > &Mark All Read",
      "Folder > Emp&ty Folder",
      "Folder > &Delete Folder",
      "Folder > &Virus Check",
      "Folder > M&aintenance...",
      "Folder > &Refresh",
      "Folder > Re&set",
      "Folder > &Browse",
      "Folder > Distrib&ute Columns",
      "Folder > M&ove",
      "Folder > Move > Move &Up",
      "Folder > Move > Move &Down",
      "Folder > Move > &Move In",
      "Folder > Move > Move &Out",
      "&Message",
      "Message > &New Message",
      "Message > &Reply",
      "Message > Reply to &All",
      "Message > For&ward",
      "Message > &Delete",
      "Message > Mark as R&ead",
      "Message > Mark as &Unread",
      "Message > Mark as &Junk",
      "Message > Mark as N&ot Junk",
      "Message > &Tag Message...",
      "Message > Veri&fy",
      "Message > Add &Senders to Address Book",
      "Message > Add Re&cipients to Address Book",
      "Message > &View source",
      "Message > New Message from &Quick Template",
      "Message > &Mass Mailing from Quick Template",
      "Message > Messa&ge To",
      "&View",
      "View > &Preview Pane",
      "View > &Address Viewer",
      "View > &Status Bar",
      "View > Show &Folder Tabs",
      "View > &Layout",
      "View > Layout > &List Above the Viewer",
      "View > Layout > List &Beside the Viewer",
      "View > Layout > &Folders, List and Viewer in Columns",
      "View > Layout > Folders &Above, List Left",
      "View > Layout > &Viewer Below the Folders",
      "View > Layout > &Wide Viewer",
      "View > Layout > Wi&de List",
      "View > Mail &Ticker",
      "View > Mail Ticker > &Hidden",
      "View > Mail Ticker > &Always",
      "View > Mail Ticker > &When New Mail Arrives",
      "View > Show &Connection Centre",
      "View > Show Connection Centre > &Never",
      "View > Show Connection Centre > &Always",
      "View > Show Connection Centre > &While Tasks Are Queued",
      "View > C&onnection Centre",
      "View > &View Log",
      "View > Tool&bars",
      "View > Toolbars > &Toolbars",
      "View > Toolbars > Toolbars > Standard",
      "View > Toolbars > Toolbars > Lock Toolbars",
      "View > Toolbars > Toolbars > &Customise...",
      "&Tools",
      "Tools > &Find Messages...",
      "Tools > Address &Book",
      "Tools > Fa&vourites",
      "Tools > &Menu Navigator",
      "Tools > F&eeds",
      "Tools > Feeds > &RSS Create Feed",
      "Tools > Feeds > R&SS Import",
      "Tools > Feeds > RSS &Export",
      "Tools > &QR Form",
      "Tools > Q&R Clipboard Text",
      "Tools > &Notes",
      "Tools > &Scheduler",
      "Tools > Si&gn/Encrypt File...",
      "Tools > &Decrypt or Verify File...",
      "Tools > &Language",
      "Tools > Network and &Administration...",
      "Tools > &Preferences...",
      "&Help",
      "Help > &Help Topics",
      "Help > &Tip of the Day...",
      "Help > Home &Page",
      "Help > &Frequently Asked Questions",
      "Help > Download &Language Pack",
      "Help > Download &Wizards",
      "Help > &Check For Update",
      "Help > &About...",
};

// A main window that is built but never shown (a run from the command line)
// chooses no menu letters; once shown its menus get the same letters, whether
// the layout was applied before or after the window showed.
TEST_F(MainWindowCommandsTest, SortingTheAccountsReordersTheListsOfTheirNames) {
  InstallMainRequestHooks();
  const TGlobalItemProviderHooks savedGlobal = GlobalItemProviderHooks();
  InstallGlobalItemProviderHooks();
  OpenAccount(u"Alpha");
  OpenAccount(u"Beta");
  std::unique_ptr<TMailerForm> form = ShownForm();
  // The accounts that the window's lists of account names offer, in order.
  auto listed = [&](const char16_t *List) {
    std::vector<std::string> out;
    std::shared_ptr<TSelectionList> L = form->PropCol()->FindSelectionList(CommandId(List));
    if (!L) return out;
    for (int i = 0, n = L->GetCount(); i < n; ++i) {
      const std::string name = Utf16ToUtf8(L->GetGuiTag(i)->GetMenuCaption());
      if (name.find("Alpha") != std::string::npos || name.find("Beta") != std::string::npos) out.push_back(name);
    }
    return out;
  };
  for (const char16_t *list : {u"UserAccounts", u"UserAccountsNoRSS"}) ASSERT_EQ(listed(list).size(), 2u);
  const std::vector<std::string> before = listed(u"UserAccounts");
  EXPECT_EQ(listed(u"UserAccountsNoRSS"), before);
  // By name, descending, as the dialog's OK sorts the accounts only; then
  // ascending again.
  for (int key : {-1, 1}) {
    SortFoldersAndAccounts(RootUser(), fstAccountsOnly, key, false);
    const std::vector<std::string> after = listed(u"UserAccounts");
    ASSERT_EQ(after.size(), 2u);
    EXPECT_NE(after[0].find(key < 0 ? "Beta" : "Alpha"), std::string::npos) << after[0];
    EXPECT_EQ(listed(u"UserAccountsNoRSS"), after);
  }
  form.reset();
  GlobalItemProviderHooks() = savedGlobal;
}

TEST_F(MainWindowCommandsTest, TheMainMenusGetTheirLettersOnlyOnceShown) {
  for (const bool applyFirst : {true, false}) {
    SCOPED_TRACE(applyFirst ? "layout applied before showing" : "layout applied after showing");
    TGuiController *gui = GuiController();
    ASSERT_NE(gui, nullptr);
    std::unique_ptr<TMailerForm> form(TBasicForm::CreateForm<TMailerForm>());
    form->DoInitialize();
    if (applyFirst) {
      const int before = gui->AcceleratorRounds();
      form->ApplyLayoutCollection(CommandId(u"MailerForm"));
      for (int i = 0; i < 5; ++i) QApplication::processEvents();
      ASSERT_NE(form->Docks().menuBar(), nullptr);
      EXPECT_EQ(gui->AcceleratorRounds(), before) << "no letters for a window nobody sees";
    }
    form->show();
    ASSERT_TRUE(PumpUntil([&] { return form->SizesAdjusted; }));
    if (!applyFirst) form->ApplyLayoutCollection(CommandId(u"MailerForm"));
    QMenuBar *bar = form->Docks().menuBar();
    ASSERT_NE(bar, nullptr);
    ASSERT_TRUE(PumpUntil([&] { return bar->isVisible(); }));
    const std::vector<std::string> shown = MenuBarCaptions(*bar);
    const std::vector<std::string> expected(std::begin(kMainMenuLetters), std::end(kMainMenuLetters));
    EXPECT_EQ(shown, expected);
  }
}
