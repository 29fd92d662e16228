// The list's requests to the main window (3071) posted through the pane's
// hook to the real window offscreen: the preferences pages, links (POP links
// open in their own account), what has no window yet, showing a message in
// its own folder, the tool windows of the pane's commands, and the card-file
// editor's send; a Simple MAPI client's request for the window restores it.

#include "foundation/hook_tables.h"
#include "foundation/text_utils.h"
#include "mainwindow/ui/main_requests.h"

#include <gtest/gtest.h>

#include <set>

#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "addrbook/mail_history.h"
#include "model/folder_classes.h"
#include "addrbook/ui/addr_history_tab.h"
#include "addrbook/ui/addr_window.h"
#include "addrbook/ui/address_editor.h"
#include "addrbook/ui/address_selector.h"
#include "addrbook/ui/book_test_support.h"
#include "search/ui/message_finder.h"
#include "search/virtual/virtual_folders.h"
#include "composer/editor_calls.h"
#include "config/store_files.h"
#include "config/window_layout.h"
#include "config/workplace_settings.h"
#include "foundation/app_hooker.h"
#include "foundation/content_types.h"
#include "foundation/files_paths.h"
#include "foundation/locks.h"
#include "foundation/log_window_services.h"
#include "foundation/main_requests.h"
#include "foundation/message_boxes.h"
#include "mainwindow/account_commands.h"
#include "mainwindow/feed_commands.h"
#include "mainwindow/main_close.h"
#include "mainwindow/main_form.h"
#include "mainwindow/mapi_requests.h"
#include "mainwindow/open_requests.h"
#include "mainwindow/ui/mailer_form.h"
#include "mainwindow/window_requests.h"
#include "model/account.h"
#include "model/account_settings.h"
#include "model/attachment_storage.h"
#include "model/attachments.h"
#include "model/folder.h"
#include "model/model_services.h"
#include "msglist/foldertree/folder_tree_pane.h"
#include "msglist/pane/msglist_commands.h"
#include "msglist/pane/msglist_pane_hooks.h"
#include "msglist/pane/msglist_links.h"
#include "msglist/list/xt_messages.h"
#include "msglist/ui/folders_frame_test_support.h"
#include "msglist/ui/message_list_frame.h"
#include "organizer/builtin_actions.h"
#include "organizer/event_link_services.h"
#include "organizer/open_link_action.h"
#include "platform/message_loop.h"
#include "platform/utf.h"
#include "templates/ui/card_file_editor.h"
#include "templates/ui/open_cardfile_window.h"
#include "viewer/frame/header_block.h"
#include "viewer/parts/attach_openers.h"
#include "widgets/ui/basic_form.h"

namespace {

class TQuietBoxes : public TMessageBoxPresenter {
public:
  int Show(const TMessageBoxRequest &R) override {
    Texts.push_back(R.Text);
    return Answer;
  }
  std::vector<std::u16string> Texts;
  int Answer = IDOK;
};

class MainRequestsTest : public FolderTreeHoldersTest {
protected:
  void SetUp() override {
    MainWindowConfig() = TMainWindowConfig();
    TWorkplaceSettings &w = WorkplaceSettings();
    w.ShowLog = w.ShowAutoview = false;
    w.LastFolder.clear();
    FolderTreeHoldersTest::SetUp();
    SetMessageBoxPresenter(Boxes);
    fSavedActions = MainRequestActions();
    InstallMainRequestHooks();
    TMainRequestActions &a = MainRequestActions();
    a.ShowPreferences = [this](int Page, QWidget *Owner) {
      Pages.push_back(Page);
      Owners.push_back(Owner);
    };
    a.OpenPopLink = [this](TUser *U, const std::u16string &Url) { PopLinks.push_back({U, Url}); };
    a.OpenLink = [this](TMailerForm &, const std::u16string &Url) { Links.push_back(Url); };
    a.ShowAccountLog = [this](TUser *U, QWidget *) { Logs.push_back(U); };
    a.ShowSMIMEPrefs = [this](QWidget *) { ++SMIMEPrefs; };
    a.DecryptOrVerifyFile = [this](TUser *U, QWidget *) { FileOpens.push_back(U); };
    a.ShowFileSigner = [this](TUser *U, QWidget *) { FileSigners.push_back(U); };
    a.NotAvailable = [this](const std::u16string &What) { Missing.push_back(What); };
    a.ShowMessageFinder = [this](TMailFolder *F) { Finders.push_back(F); };
  }
  void TearDown() override {
    MainRequestActions() = fSavedActions;
    SetMessageBoxPresenter(nullptr);
    FolderTreeHoldersTest::TearDown();
  }
  std::unique_ptr<TMailerForm> Window() {
    std::unique_ptr<TMailerForm> form(TBasicForm::CreateForm<TMailerForm>());
    form->DoInitialize();
    form->show();
    EXPECT_TRUE(PumpUntil([&] { return form->SizesAdjusted; }));
    return form;
  }
  TUser *PopAccount(const std::u16string &Name, const std::u16string &Host, const std::u16string &User) {
    TUser *U = OpenAccount(Name);
    TAccountSettings s(*U);
    s.SetReceiveHost(Host);
    s.SetReceiveUser(User);
    return U;
  }
  // As the pane's hook posts it, then the window has handled it.
  void Post(std::uint32_t Code, std::intptr_t Param, const std::u16string &Text) {
    PostMainRequest(Code, Param, Text);
    ASSERT_TRUE(PumpUntil([] { return MessageQueueLength() == 0; }));
  }

  std::shared_ptr<TQuietBoxes> Boxes = std::make_shared<TQuietBoxes>();
  TMainRequestActions fSavedActions;
  std::vector<int> Pages;
  std::vector<QWidget *> Owners;
  std::vector<std::pair<TUser *, std::u16string>> PopLinks;
  std::vector<std::u16string> Links, Missing;
  std::vector<TMailFolder *> Finders;
  std::vector<TUser *> Logs;
  std::vector<TUser *> FileOpens, FileSigners;
  int SMIMEPrefs = 0;
};

TEST_F(MainRequestsTest, ThePreferencesRequestsOpenTheirPageOverTheWindow) {
  OpenAccount(u"Work");
  auto form = Window();
  // The view modes, the colour groups, the headers, the forms, the list tabs
  // and the mail folder; then a viewer's own page.
  const struct {
    std::uint32_t Code;
    std::intptr_t Param;
    int Page;
  } cases[] = {{0x18, 13, 13}, {0x18, 4, 4}, {0x18, 10, 10}, {0x18, 18, 18}, {0x18, 19, 19}, {0x18, 20, 20},
               {39, 5, 5}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Param);
    Pages.clear();
    Owners.clear();
    Post(c.Code, c.Param, u"");
    ASSERT_EQ(Pages, std::vector<int>{c.Page});
    EXPECT_EQ(Owners[0], form.get());
  }
  // A code the window does not serve does nothing.
  Pages.clear();
  Post(19, 4, u"");
  Post(61, 4, u"");
  EXPECT_TRUE(Pages.empty());
  EXPECT_TRUE(Missing.empty());
}

TEST_F(MainRequestsTest, TheCardFileSendOpensAnEditorToTheReadersWithTheFormAttached) {
  TUser *Work = OpenAccount(u"Work");
  auto form = Window();
  struct TSeen {
    TUser *User;
    std::u16string To, Name, Type, Data;
  };
  std::vector<TSeen> seen;
  auto saved = MsgEditorCallOpener();
  MsgEditorCallOpener() = [&](TMsgEditorCall &C) -> TMsgEditor * {
    TSeen s{C.GetUser(), C.GetField(u"to"), u"", u"", u""};
    std::vector<std::unique_ptr<TAttach>> files = C.TakeFiles();
    if (files.size() == 1) {
      s.Name = files[0]->GetFileNameW();
      s.Type = files[0]->GetWStr(attach_id::ContentType);
      const std::string raw = files[0]->RawSourceA();
      s.Data.assign(raw.begin(), raw.end());
    }
    seen.push_back(s);
    return nullptr;
  };
  for (const std::string type : {"application/x-cardfile", ""}) {
    SCOPED_TRACE(type);
    auto request = std::make_unique<TMsgOpenEditor>();
    request->User = Work;
    request->FToW = u"ann@example.org; ";
    request->FAttachmentContentsNameW = u"form.txt";
    request->FAttachmentContentType = type;
    request->FAttachmentContentsData = std::make_unique<TMemoryStream>();
    request->FAttachmentContentsData->Write("card", 4);  // at its end, as the editor leaves it
    PostMessage(MainWindowHandle(), WM_MAIN_REQUEST, kRequestOpenEditor, 0, std::move(request));
    ASSERT_TRUE(PumpUntil([] { return MessageQueueLength() == 0; }));
  }
  MsgEditorCallOpener() = saved;
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].User, Work);
  EXPECT_EQ(seen[0].To, u"ann@example.org; ");
  EXPECT_EQ(seen[0].Name, u"form.txt");
  EXPECT_EQ(seen[0].Type, u"application/x-cardfile");
  EXPECT_EQ(seen[0].Data, u"card");
  EXPECT_EQ(seen[1].Type, GetFileContentType(u"form.txt"));  // none given: the name's
  EXPECT_FALSE(seen[1].Type.empty());
}

TEST_F(MainRequestsTest, ASimpleMapiRequestFromItsServiceThreadIsAnsweredByTheWindow) {
  TUser *Work = OpenAccount(u"Work");
  TUser *Home = OpenAccount(u"Home");
  auto form = Window();
  const TMapiRequestUi saved = MapiRequestUi();
  TUser *preselected = nullptr;
  TUser *answer = Home;
  MapiRequestUi().SelectAccount = [&](TUser *Pre) {
    preselected = Pre;
    return answer;
  };
  // As the service does it: post from its own thread, then wait on the event.
  const auto ask = [&](WPARAM Code, TMapiAutoMsg &R) {
    TPellamEvent done(true, false);
    R.hEvent = done.GetHandle();
    bool answered = false;
    std::thread service([&] {
      PostMessage(form->Handle(), WM_MAPI_REQUEST, Code, reinterpret_cast<LPARAM>(&R));
      answered = done.WaitFor(10000);
    });
    PumpUntil([&] { return done.WaitFor(0); });
    service.join();
    return answered;
  };
  struct TCase {
    const char *Name;
    WPARAM Code;
    TUser *Chosen;
    int Result;
  } cases[] = {{"chosen", 4, Home, kMapiSuccess}, {"cancelled", 4, nullptr, kMapiUserAbort},
               {"code 0 only sets the event", 0, nullptr, 77}, {"code 7 too", 7, nullptr, 77}};
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    answer = c.Chosen;
    preselected = nullptr;
    TMapiAutoMsg R;
    R.Result = 77;
    R.UserNameW = u"work";
    ASSERT_TRUE(ask(c.Code, R));
    EXPECT_EQ(R.Result, c.Result);
    EXPECT_EQ(R.ResultPtr, c.Chosen);
    EXPECT_EQ(preselected, c.Code == 4 ? Work : nullptr);
  }
  // Once the window closed, a request fails at once instead of waiting.
  MainLifecycle().Closed = true;
  TMapiAutoMsg R;
  ASSERT_TRUE(ask(4, R));
  MainLifecycle().Closed = false;
  EXPECT_EQ(R.Result, kMapiFailure);
  MapiRequestUi() = saved;
}

TEST_F(MainRequestsTest, TheAddressTabsSearchOpensTheFinderOnTheMessagesFromOrToTheAddress) {
  OpenAccount(u"Work");
  ASSERT_TRUE(AddrHistoryRowHooks().SearchMessages);
  AddrHistoryRowHooks().SearchMessages(u"ann@example.org");
  TMessageFinder *W = nullptr;
  ForEachBasicForm([&W](TBasicForm *F) {
    if (auto *M = qobject_cast<TMessageFinder *>(F)) W = M;
  });
  ASSERT_NE(W, nullptr) << "no finder opened";
  std::unique_ptr<TMessageFinder> owned(W);
  const TFinderSearch S = W->Conditions();
  EXPECT_FALSE(S.AllMatch);
  EXPECT_EQ(S.Rows, (std::vector<TFinderCondition>{{kFinderFieldSender, 0, u"ann@example.org"},
                                                    {kFinderFieldRecipient, 0, u"ann@example.org"}}));
  ASSERT_TRUE(PumpUntil([&] { return !W->Running(); }));
  W->StopSearch();
}

TEST_F(MainRequestsTest, AnAddressGetsOneVirtualFolderOfTheRootAccountOnItsMessages) {
  // The filter folders' class, in the folder maker the binary has or one of the test's own.
  const bool ownCreator = FolderCreator() == nullptr;
  if (ownCreator) CreateFolderCreator();
  InitVirtualFolders();
  struct TEnd {
    bool OwnCreator;
    ~TEnd() {
      FinalizeVFolders();
      if (OwnCreator) FreeFolderCreator();
    }
  } end{ownCreator};
  Root->FolderDB = CreateDCStorage<TFolderStorage>(Utf8ToUtf16(fDir + "ROOT.FLB"));
  auto &make = AddrHistoryRowHooks().AddressVirtualFolder;
  ASSERT_TRUE(make);
  TMailFolder *V = make(u"a(b)?c@x.test", u"Abc");
  ASSERT_NE(V, nullptr);
  auto *F = dynamic_cast<TFilterMailFolder *>(V);
  ASSERT_NE(F, nullptr);
  EXPECT_EQ(F->User, Root);
  EXPECT_NE(F->Name().find(u"Abc"), std::u16string::npos) << "named after the entry";
  EXPECT_EQ(F->Filter(), AddressVFolderSearchText(u"a(b)?c@x.test"));
  // The same address in another letter case finds the folder made for it.
  EXPECT_EQ(make(u"A(B)?C@x.test", u"Other"), V);
  EXPECT_NE(make(u"d@x.test", u""), V);
  // The folders' first gathering ends before the test does.
  EXPECT_TRUE(PumpUntil([] { return MLHolders->RunningTaskCount() == 0; }));
  ProcessMessages();
}

// The finder's Virtual Folder makes a filter folder under the main window's
// current folder, or at the top level of the account whose own row is
// chosen, with the finder's filter over the finder's folders.
TEST_F(MainRequestsTest, TheFindersVirtualFolderGoesUnderTheCurrentFolderOrTheChosenAccountsTopLevel) {
  const bool ownCreator = FolderCreator() == nullptr;
  if (ownCreator) CreateFolderCreator();
  InitVirtualFolders();
  struct TEnd {
    bool OwnCreator;
    ~TEnd() {
      FinalizeVFolders();
      if (OwnCreator) FreeFolderCreator();
    }
  } end{ownCreator};
  TUser *U = OpenAccount(u"Work");
  U->FolderDB = CreateDCStorage<TFolderStorage>(Utf8ToUtf16(fDir + "WORK.FLB"));
  U->Inbox = NewTreeFolder(U, u"Inbox");
  auto form = Window();
  struct TCase {
    const char *Chosen;  // the tree row chosen before the finder opens
    TObject *Row;
    TMailFolder *Parent;
  };
  const TCase cases[] = {{"the account's row", U, U->Folders}, {"the Inbox", U->Inbox, U->Inbox}};
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Chosen);
    form->Folders().SetSelectedDataEx(c.Row);
    TMsgListPane &pane = form->ListFrame().Pane();
    ASSERT_TRUE(PumpUntil([&] {
      return c.Row == U ? pane.CurFolder() == nullptr && pane.CurUser() == U : pane.CurFolder() == c.Row;
    }));
    ASSERT_TRUE(fSavedActions.ShowMessageFinder);
    fSavedActions.ShowMessageFinder(nullptr);
    TMessageFinder *W = nullptr;
    ForEachBasicForm([&W](TBasicForm *F) {
      if (auto *M = qobject_cast<TMessageFinder *>(F)) W = M;
    });
    ASSERT_NE(W, nullptr) << "no finder opened";
    std::unique_ptr<TMessageFinder> owned(W);
    ASSERT_TRUE(W->OnMakeVirtualFolder);
    const int before = c.Parent->Count();
    W->OnMakeVirtualFolder(u"FROM ann@example.org", {U->Inbox}, 0);
    ASSERT_EQ(c.Parent->Count(), before + 1);
    TFilterMailFolder *V = nullptr;
    for (int i = 0; i < c.Parent->Count(); ++i)
      if (auto *F = dynamic_cast<TFilterMailFolder *>(c.Parent->GetSubfolder(i))) V = F;
    ASSERT_NE(V, nullptr);
    EXPECT_EQ(V->User, U);
    EXPECT_EQ(V->Filter(), u"FROM ann@example.org");
    // The tree shows the new folder chosen.
    EXPECT_TRUE(PumpUntil([&] { return form->ListFrame().Pane().CurFolder() == V; }));
    EXPECT_TRUE(PumpUntil([&] { return !W->Running(); }));
  }
  EXPECT_TRUE(PumpUntil([] { return MLHolders->RunningTaskCount() == 0; }));
  ProcessMessages();
}

// The kind of feed accounts with a new-feed dialog that counts and is cancelled.
class TCancelledFeedKind : public TProtocolHandler {
public:
  using TProtocolHandler::TProtocolHandler;
  TUserProtocolType ProtocolID() const override { return uptRSS; }
  void Fetch(bool) override {}
  void DispatchMail(bool) override {}
  TMailFolder *NewFeedDialog(TMailFolder *) override {
    ++Dialogs;
    return nullptr;
  }
  static inline int Dialogs = 0;
};

// Puts TCancelledFeedKind in for the feed accounts made while it lives.
struct TCancelledFeedScope {
  TCancelledFeedScope() { RegisterProtocolHandlerClass(ProtocolHandlerEntry<TCancelledFeedKind>(uptRSS)); }
  ~TCancelledFeedScope() { ProtocolHandlerClasses() = fSaved; }
  std::vector<TProtocolHandlerClass> fSaved = ProtocolHandlerClasses();
};

TEST_F(MainRequestsTest, TheFeedRequestOpensTheNewFeedDialog) {
  OpenAccount(u"Work");
  auto form = Window();
  TCancelledFeedScope feeds;
  TCancelledFeedKind::Dialogs = 0;
  Post(58, 0, u"");
  EXPECT_EQ(TCancelledFeedKind::Dialogs, 1);
}

TEST_F(MainRequestsTest, SimpleMapisRequestForTheMainWindowBringsItBack) {
  auto form = Window();
  form->showMinimized();
  ASSERT_TRUE(PumpUntil([&] { return form->isMinimized(); }));
  TWindowMessage M{};
  M.Wnd = MainWindowHandle();
  M.Msg = WM_MAIN_MAPI_WINDOW;
  M.WParam = 112;  // the client asks for the window
  LRESULT r = 0;
  ASSERT_TRUE(HandleWindowRequest(M, r));
  EXPECT_EQ(r, static_cast<LRESULT>(MainWindowHandle()));
  EXPECT_TRUE(PumpUntil([&] { return !form->isMinimized() && form->isVisible(); }));
}

TEST_F(MainRequestsTest, TheFirstFeedAccountShowsTheItemLinkInTheViewerAndInTheStoredLists) {
  OpenAccount(u"Work");
  auto form = Window();
  // The window fills what the feed account's making needs of it.
  std::set<std::string> atDefault;
  for (const THookSlotState &h : RegisteredHookSlots())
    if (h.AtDefault) atDefault.insert(h.Name);
  for (const char *slot : {"FeedCommandUi.StoredViewerHeaderLists", "FeedCommandUi.StoreViewerProfiles",
                           "FeedCommandUi.OpenViewerHeaderLists", "FeedCommandUi.StoreAccountList"})
    EXPECT_FALSE(atDefault.count(slot)) << slot;

  auto lists = [](int Context) {
    std::u16string shown;
    for (const std::u16string &H : LoadHdrData(Context).DisplayedHeaders) shown += UpperCaseW(H) + u"|";
    return shown;
  };
  const std::u16string link = u"X-RSS-ITEM-LINK|";
  ASSERT_EQ(lists(0).find(link), std::u16string::npos);
  const std::u16string before = lists(0);
  {
    TCancelledFeedScope feeds;
    Post(58, 0, u"");
  }
  // The stored list keeps its fields and shows the link after them; so does
  // the open viewer, whose own list the window's close stores.
  EXPECT_EQ(lists(0), before + link);
  form->ViewFrame().SaveHdrData();
  EXPECT_EQ(lists(0), before + link);
}

TEST_F(MainRequestsTest, APopLinkOpensInTheAccountOfItsHostAndUserOnly) {
  TUser *Work = PopAccount(u"Work", u" Mail.Example.org ", u"ann");
  TUser *Locked = PopAccount(u"Old", u"old.example.org", u"ann");
  Locked->SetIsLocked(true);
  PopAccount(u"Other", u"mail.example.org", u"bob");
  auto form = Window();
  TMsgListPane &pane = form->ListFrame().Pane();
  // The list's own link route posts POP links to the window.
  DoOpenLinkW(pane, u"pop://ann@mail.example.org/");
  ASSERT_TRUE(PumpUntil([&] { return !PopLinks.empty(); }));
  EXPECT_EQ(PopLinks[0].first, Work);
  EXPECT_EQ(PopLinks[0].second, u"pop://ann@mail.example.org/");
  Post(0x19, 0, u"pops://ann@MAIL.example.org");
  ASSERT_EQ(PopLinks.size(), 2u);
  EXPECT_EQ(PopLinks[1].first, Work);
  // A user of no account, a locked account, a host of none: nothing opens.
  // A POP link the parser cannot read is not handed back to the list either.
  for (const char16_t *Url : {u"pop://carol@mail.example.org", u"pop://ann@old.example.org", u"pop://ann@elsewhere",
                              u"POP:", u"pops:ann"})
    Post(0x19, 0, Url);
  EXPECT_EQ(PopLinks.size(), 2u);
  EXPECT_TRUE(Links.empty());
  EXPECT_EQ(AccountOfPopLink(u"pop://bob@mail.example.org")->Name(), u"Other");
  // Any other link goes to the list; a request without its text does nothing.
  Post(0x19, 0, u"https://example.org/help");
  Post(0x19, 0, u"");
  EXPECT_EQ(Links, std::vector<std::u16string>{u"https://example.org/help"});
}

TEST_F(MainRequestsTest, AFileLinkAsksBeforeItOpensAndAMailLinkBecomesANewMessage) {
  OpenAccount(u"Work");
  auto form = Window();
  // The list's own route for links, as the window fills it.
  MainRequestActions().OpenLink = fSavedActions.OpenLink;
  std::vector<std::u16string> opened;
  const auto savedShell = MsgListLinkHooks().ShellOpen;
  MsgListLinkHooks().ShellOpen = [&](HWND, const std::u16string &Url) {
    opened.push_back(Url);
    return true;
  };
  std::vector<std::pair<WPARAM, std::u16string>> made;
  const TOpenRequestActions savedOpen = OpenRequestActions();
  OpenRequestActions().NewMessage = [&](WPARAM Mode, const std::u16string &T) { made.emplace_back(Mode, T); };
  Boxes->Answer = IDCANCEL;
  Post(0x19, 0, u"file:///etc/passwd");
  EXPECT_EQ(Boxes->Texts.size(), 1u);  // asked first
  EXPECT_TRUE(opened.empty());         // and refused: nothing opened
  Boxes->Answer = IDOK;
  Post(0x19, 0, u"file:///tmp/letter.txt");
  EXPECT_EQ(Boxes->Texts.size(), 2u);
  EXPECT_EQ(opened, std::vector<std::u16string>{u"file:///tmp/letter.txt"});
  // A mail link comes back as the window's new-message request with its mode.
  Post(0x19, 0, u"mailto:a@b.example");
  ASSERT_TRUE(PumpUntil([&] { return !made.empty(); }));
  EXPECT_EQ(made[0].first, 3u);
  EXPECT_EQ(made[0].second, u"mailto:a@b.example");
  OpenRequestActions() = savedOpen;
  MsgListLinkHooks().ShellOpen = savedShell;
}

TEST_F(MainRequestsTest, AddressRequestsFillTheHistoryAndTheFinderRequestsOpenTheFinder) {
  TUser *U = OpenAccount(u"Work");
  auto form = Window();
  // A history of this test's own, started empty and removed at the end.
  const std::string file = Utf16ToUtf8(GetDefaultMailDir() + GetAddrHistoryFileName());
  std::filesystem::remove(file);
  RecreateMailHistory();
  Post(0x2c, 0, u"Ann <ann@example.org>, bob@example.org");
  Post(45, 0, u"ANN@example.org");
  Post(47, 0, u"\"Cy\" <cy@example.org>");
  Post(49, 0, u"");
  Post(0x20, reinterpret_cast<std::intptr_t>(U->Inbox), u"");
  Post(30, 0, u"");
  EXPECT_EQ(Finders, (std::vector<TMailFolder *>{U->Inbox, nullptr}));
  EXPECT_TRUE(Missing.empty());
  EXPECT_TRUE(Boxes->Texts.empty());
  TMailHistory *H = GetMailHistory();
  std::vector<std::pair<std::u16string, std::u16string>> got;
  for (TMailHistoryItem *I : H->GetAddrList()) got.emplace_back(I->EMail(), I->Name());
  std::sort(got.begin(), got.end());
  EXPECT_EQ(got, (std::vector<std::pair<std::u16string, std::u16string>>{
                     {u"ann@example.org", u"Ann"}, {u"bob@example.org", u""}, {u"cy@example.org", u"Cy"}}));
  // What was added is in the file when the history is opened again.
  RecreateMailHistory();
  EXPECT_EQ(GetMailHistory()->GetAddrList().size(), 3u);
  FinalizeMailHistory();
  std::filesystem::remove(file);
}

TEST_F(MainRequestsTest, AScheduledEventsStoredMessageOpensAtItsBaseUIDAndAGoneOneOpensNothing) {
  TUser *U = OpenAccount(u"Work");
  TMailFolder *Lists = NewTreeFolder(U, u"Lists");
  Fill(Lists, {1, 2, 3});
  std::vector<std::pair<TMailFolder *, std::int32_t>> opened;
  const TOpenRequestActions saved = OpenRequestActions();
  OpenRequestActions().OpenMessage = [&](TMailFolder *F, std::int32_t Index) { opened.emplace_back(F, Index); };
  auto form = Window();
  const std::u16string path = Lists->FullUserNameSearchable();
  for (std::uint32_t uid : {2u, 99u}) {
    PostMessageEx(MainWindowHandle(), WM_MAIN_REQUEST, kRequestOpenStoredMessage, 0,
                  std::make_unique<TOpenStoredMessage>(path, uid));
    ASSERT_TRUE(PumpUntil([] { return MessageQueueLength() == 0; }));
  }
  PostMessageEx(MainWindowHandle(), WM_MAIN_REQUEST, kRequestOpenStoredMessage, 0,
                std::make_unique<TOpenStoredMessage>(u"\\\\Work\\Gone", 1));
  ASSERT_TRUE(PumpUntil([] { return MessageQueueLength() == 0; }));
  OpenRequestActions() = saved;
  EXPECT_EQ(opened, (std::vector<std::pair<TMailFolder *, std::int32_t>>{{Lists, 1}}));
}

TEST_F(MainRequestsTest, FollowingAMessageShowsItInItsOwnFolder) {
  TUser *U = OpenAccount(u"Work");
  TMailFolder *Lists = NewTreeFolder(U, u"Lists");
  Fill(Lists, {1, 2, 3});
  TMailFolder *Other = NewTreeFolder(U, u"Other");
  Fill(Other, {4});
  auto form = Window();
  TMsgListPane &pane = form->ListFrame().Pane();
  form->Folders().SetSelectedDataEx(Lists);
  ASSERT_TRUE(PumpUntil([&] { return pane.CurFolder() == Lists && pane.Messages().MessagesTotal() == 3; }));
  TMailMessage *M = pane.Messages().GetIdxMsg(2);
  ASSERT_TRUE(M);
  const std::uint32_t uid = M->BaseUID();
  form->Folders().SetSelectedDataEx(Other);
  ASSERT_TRUE(PumpUntil([&] { return pane.CurFolder() == Other && pane.Messages().MessagesTotal() == 1; }));
  Post(0x37, reinterpret_cast<std::intptr_t>(M), u"");
  ASSERT_TRUE(PumpUntil([&] {
    TMailMessage *C = pane.Messages().CurrentMessage();
    return pane.CurFolder() == Lists && C && C->BaseUID() == uid;
  }));
  // Without a message the request does nothing.
  Post(0x37, 0, u"");
  EXPECT_EQ(pane.CurFolder(), Lists);
}

TEST_F(MainRequestsTest, ThePanesToolCommandsOpenTheWindowsThatExist) {
  TUser *U = OpenAccount(u"Work");
  U->Inbox = NewTreeFolder(U, u"Inbox");
  auto form = Window();
  TMsgListPane &pane = form->ListFrame().Pane();
  form->Folders().SetSelectedDataEx(U->Inbox);
  ASSERT_TRUE(PumpUntil([&] { return pane.CurFolder() == U->Inbox; }));
  OpenPaneToolWindow(pane, MsgCtlId(u"ActionGlobalPreferences"));
  EXPECT_EQ(Pages, std::vector<int>{0});
  OpenPaneToolWindow(pane, MsgCtlId(u"AccountViewLog"));
  EXPECT_EQ(Logs, std::vector<TUser *>{U});
  OpenPaneToolWindow(pane, MsgCtlId(u"ActionEditSMIME"));
  EXPECT_EQ(SMIMEPrefs, 1);
  OpenPaneToolWindow(pane, MsgCtlId(u"MessageSecurityFileDecryptOrVerify"));
  EXPECT_EQ(FileOpens, std::vector<TUser *>{U});
  OpenPaneToolWindow(pane, MsgCtlId(u"MessageSecurityFileEncryptOrSign"));
  EXPECT_EQ(FileSigners, std::vector<TUser *>{U});
  OpenPaneToolWindow(pane, MsgCtlId(u"MsgSearch"));
  OpenPaneToolWindow(pane, MsgCtlId(u"OpenPGPPrefs"));
  OpenPaneToolWindow(pane, MsgCtlId(u"NoSuchCommand"));
  // "Notes" opens the notes pad, "Scheduler" the same window at its planner.
  int notes = 0, scheduler = 0;
  const auto showNotes = ModelOrganizerServices().ShowSmartPad;
  const auto showScheduler = ModelOrganizerServices().ShowScheduler;
  ModelOrganizerServices().ShowSmartPad = [&notes] { ++notes; };
  ModelOrganizerServices().ShowScheduler = [&scheduler] { ++scheduler; };
  OpenPaneToolWindow(pane, MsgCtlId(u"SmartPad"));
  OpenPaneToolWindow(pane, MsgCtlId(u"Scheduler"));
  ModelOrganizerServices().ShowSmartPad = showNotes;
  ModelOrganizerServices().ShowScheduler = showScheduler;
  EXPECT_EQ(notes, 1);
  EXPECT_EQ(scheduler, 1);
  EXPECT_EQ(Finders, std::vector<TMailFolder *>{nullptr});
  EXPECT_EQ(Missing, (std::vector<std::u16string>{u"OpenPGPPrefs"}));
}

// The callers of the contact editor on a card file: the attachment opener
// and the open request offer the cards for adding with no OK; an event
// person's card keeps OK, which confirms it.
TEST_F(MainRequestsTest, ACardFileOpensInTheContactEditorWithOKOnlyForAnEventPersonsCard) {
  ASSERT_NE(CreateAddressBookWindow(), nullptr);
  TAddrWindowData &data = *AddrWindow();
  TAddressBook *book = OpenBookFile(data, fDir, "Home", {});
  data.DefaultBook = book;
  const std::string card = "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Jane Doe\r\nEMAIL:jane@x.test\r\nEND:VCARD\r\n";
  // An attachment lies in a plain temporary file, an event person's card
  // in one written as the store writes (enciphered when it is).
  const std::u16string name = Utf8ToUtf16(fDir + "/card.vcf"), stored = Utf8ToUtf16(fDir + "/stored.vcf");
  std::ofstream(Utf16ToUtf8(name), std::ios::binary) << card;
  TMemoryStream m(card);
  SaveStreamToStoreFile(stored, m);
  struct {
    const char *Caller;
    std::function<bool()> Open;  // whether it answered that the editor was confirmed
    bool OK;  // shown, enabled and pressed: the card goes to the default book
  } cases[] = {
      {"a vCard attachment",
       [&] {
         AttachOpenerHooks().ImportVCardFile(name, 1, 0);
         return false;
       },
       false},
      {"a vCard file to open",
       [&] {
         OpenRequestActions().ImportVCard(name);
         return false;
       },
       false},
      {"an event person's card", [&] { return EventLinkServices().EditVCardFile(stored); }, true},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Caller);
    bool shown = false;
    QTimer::singleShot(0, [&] {
      auto *E = qobject_cast<TAddressEditor *>(QApplication::activeModalWidget());
      ASSERT_NE(E, nullptr);
      shown = true;
      EXPECT_EQ(E->ePresent->text(), QStringLiteral("Jane Doe"));
      EXPECT_FALSE(E->pnAdd->isHidden());
      EXPECT_EQ(!E->bOK->isHidden() && E->bOK->isEnabled(), c.OK);
      if (c.OK) E->bOKClick();
      if (E->isVisible()) {
        EXPECT_FALSE(c.OK) << "OK left the editor open";
        E->bCancelClick();
      }
    });
    EXPECT_EQ(c.Open(), c.OK);
    EXPECT_TRUE(shown);
    EXPECT_EQ(book->Count(), c.OK ? 1 : 0);
  }
  EXPECT_TRUE(Boxes->Texts.empty());
  FreeAddressBookWindow();
}

// The event editor's Add picks persons in the address picker and gets
// their address-book links; Cancel gives none.
TEST_F(MainRequestsTest, TheEventsPersonsArePickedInTheAddressPickerAsLinks) {
  ASSERT_NE(CreateAddressBookWindow(), nullptr);
  TAddrWindowData &data = *AddrWindow();
  TAddressBook *book = OpenBookFile(data, fDir, "Home", [](TAddressBook &B) {
    TAddressItem t;
    t.SetName(u"Ann");
    t.AddEmail(u"ann@example.test");
    B.Add(&t);
  });
  data.DefaultBook = book;
  TAddressItem *ann = book->GetItem(0);
  ASSERT_NE(ann, nullptr);
  for (bool ok : {true, false}) {
    SCOPED_TRACE(ok);
    bool shown = false;
    QTimer::singleShot(0, [&] {
      auto *S = qobject_cast<TAddressSelector *>(QApplication::activeModalWidget());
      ASSERT_NE(S, nullptr);
      shown = true;
      S->Grid().SetActiveItemEx(ann);
      S->b_Add->click();
      (ok ? S->bOK : S->bCancel)->click();
    });
    const std::u16string links = EventLinkServices().PickPersons();
    EXPECT_TRUE(shown);
    EXPECT_EQ(links, ok ? book->ItemURL(ann) : std::u16string());
  }
  FreeAddressBookWindow();
}

// A received fill-in form opens in "New Submission Form" with the form's
// name, modal, through the viewer's openers.
TEST_F(MainRequestsTest, AReceivedCardFileOpensInTheNewSubmissionForm) {
  TCardFile f;
  f.SetWStr(card_id::Name, u"Order");
  f.SetAStr(card_id::Html, "<html>form</html>");
  TMemoryStream bytes;
  f.SaveToStream(bytes);
  TAttachRawStream part(new TMemoryStream(bytes.DataString()), true);
  part.SetBasicsW(u"order.sbf", u"application/octet-stream", dteBase64);
  QString name;
  QTimer::singleShot(0, [&] {
    auto *W = qobject_cast<Tfm_OpenAttachCardfile *>(QApplication::activeModalWidget());
    ASSERT_NE(W, nullptr);
    name = W->eNameW->text();
    W->reject();
  });
  EXPECT_TRUE(OpenAttachWithOpener(nullptr, &part));
  EXPECT_EQ(name, QStringLiteral("Order"));
  EXPECT_TRUE(Boxes->Texts.empty());
}

// The command line's "/URL:" and "/MsgID:" (request 33): a link opens as
// the list's links do, a message identifier shows its message from the folder
// that holds it, and one that no folder holds is said so.
TEST_F(MainRequestsTest, TheCommandLinesLinksOpenAsLinksAndAMessageIdentifierShowsItsMessage) {
  TUser *U = OpenAccount(u"Work");
  TMailFolder *Lists = NewTreeFolder(U, u"Lists");
  Fill(Lists, {1, 2});
  TMailFolder *Other = NewTreeFolder(U, u"Other");
  Fill(Other, {3, 4});
  auto form = Window();
  MainRequestActions().OpenLink = fSavedActions.OpenLink;
  const TOpenRequestActions savedOpen = OpenRequestActions();
  std::vector<std::pair<TMailFolder *, std::int32_t>> opened;
  std::vector<std::u16string> made, shell;
  OpenRequestActions().OpenMessage = [&](TMailFolder *F, std::int32_t Index) { opened.emplace_back(F, Index); };
  OpenRequestActions().NewMessage = [&](WPARAM, const std::u16string &T) { made.push_back(T); };
  const auto savedShell = MsgListLinkHooks().ShellOpen;
  MsgListLinkHooks().ShellOpen = [&](HWND, const std::u16string &Url) {
    shell.push_back(Url);
    return true;
  };
  struct {
    std::u16string Text;
    TMailFolder *Folder;  // the message shown, in this folder at Index
    std::int32_t Index;
    std::u16string Made, Shell, Box;
  } cases[] = {
      {u"MsgID:<m4@example.org>", Other, 1, u"", u"", u""},
      {u"MsgID:m1@example.org", Lists, 0, u"", u"", u""},
      {u"MsgID:<gone@example.org>", nullptr, -1, u"", u"", u"No folder holds the message <gone@example.org>."},
      {u"mailto:a@b.example", nullptr, -1, u"mailto:a@b.example", u"", u""},
      {u"https://example.org/help", nullptr, -1, u"", u"https://example.org/help", u""},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(Utf16ToUtf8(c.Text));
    opened.clear();
    made.clear();
    shell.clear();
    Boxes->Texts.clear();
    Post(kRequestOpenLink, 0, c.Text);
    if (!c.Made.empty()) {
      ASSERT_TRUE(PumpUntil([&] { return !made.empty(); }));
    }
    using TOpened = std::vector<std::pair<TMailFolder *, std::int32_t>>;
    const TOpened want = c.Folder ? TOpened{{c.Folder, c.Index}} : TOpened{};
    EXPECT_EQ(opened, want);
    EXPECT_EQ(made, c.Made.empty() ? std::vector<std::u16string>{} : std::vector<std::u16string>{c.Made});
    EXPECT_EQ(shell, c.Shell.empty() ? std::vector<std::u16string>{} : std::vector<std::u16string>{c.Shell});
    EXPECT_EQ(Boxes->Texts, c.Box.empty() ? std::vector<std::u16string>{} : std::vector<std::u16string>{c.Box});
  }
  OpenRequestActions() = savedOpen;
  MsgListLinkHooks().ShellOpen = savedShell;
}

// "/REFRESHAB" (request 17): the address book window reads its books again
// from their files, which another program changed.
TEST_F(MainRequestsTest, TheAddressBookRefreshRequestReadsTheWindowsBooksAgain) {
  ASSERT_NE(CreateAddressBookWindow(), nullptr);
  TAddrWindowData &data = *AddrWindow();
  TAddressBook *book = OpenBookFile(data, fDir, "Team", [](TAddressBook &B) { B.AddAddress(u"Anna", u"anna@x.test"); });
  ASSERT_EQ(book->Count(), 1);
  {
    TAddressBook other;
    TBookFile::LoadFromFile(other, book->fFileName);
    other.AddAddress(u"Bert", u"bert@x.test");
    TBookFile::SaveToFile(other, book->fFileName);
  }
  auto form = Window();
  EXPECT_EQ(book->Count(), 1);
  TAddressBook *shown = data.CurBook;
  Post(kRequestRefreshAddrBook, 0, u"");
  EXPECT_EQ(book->Count(), 2);
  // The window still shows the book it showed.
  EXPECT_EQ(data.CurBook, shown);
  FreeAddressBookWindow();
}

// A scheduled event's "Analyze messages" reaches the window, which runs the
// Inbox Analyzer over the accounts it was last given, without asking.
TEST_F(MainRequestsTest, TheScheduledAnalysisRunsTheInboxAnalyzerOverItsAccounts) {
  OpenAccount(u"Work");
  OpenAccount(u"Home");
  auto form = Window();
  const TAccountCommandUi savedUi = AccountCommandUi();
  const auto savedMain = LogWindowServices().MainWindow;
  LogWindowServices().MainWindow = [] { return MainWindowHandle(); };
  TAccountCommandUi &ui = AccountCommandUi();
  bool asked = false;
  std::vector<std::u16string> analysed;
  std::vector<TAnalysedAddress> shown;
  ui.SelectAccounts = [&](std::vector<std::u16string> &) { return asked = true; };
  ui.LoadUnselected = [] { return std::vector<std::u16string>{u"home"}; };
  ui.AnalyseAccounts = [&](const std::vector<TUser *> &Accounts, std::vector<TAnalysedAddress> &Found) {
    for (TUser *U : Accounts) analysed.push_back(U->Name());
    Found = {{u"x@example.org", 3, 1}};
    return true;
  };
  ui.ShowAnalyser = [&](const std::vector<TAnalysedAddress> &L) { shown = L; };
  TAnalyzeMsgsAction action;
  bool stop = false;
  action.Execute(stop);
  EXPECT_TRUE(PumpUntil([&] { return !shown.empty(); }));
  AccountCommandUi() = savedUi;
  LogWindowServices().MainWindow = savedMain;
  EXPECT_FALSE(asked);
  EXPECT_EQ(analysed, (std::vector<std::u16string>{u"Work"}));
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].Address, u"x@example.org");
}

TEST_F(MainRequestsTest, AnAccountsNewColourGroupRepaintsItsRowInTheWindowsTree) {
  TUser *U = OpenAccount(u"Work");
  auto form = Window();
  std::vector<TFolderTreePane *> trees;
  GetAllFolderFrames(trees);
  ASSERT_EQ(trees.size(), 1u);
  TFolderTreePane &tree = *trees[0];
  const std::int32_t node = tree.FindData(U);
  ASSERT_GT(node, 0);
  std::vector<int> rows;
  auto repaint = tree.OnRepaintRow;
  tree.OnRepaintRow = [&](int Row) { rows.push_back(Row); };
  MsgListWindowHooks().AccountColorChanged(U);
  tree.OnRepaintRow = repaint;
  EXPECT_EQ(rows, (std::vector<int>{tree.Nodes().VisibleIndex(node)}));
}

TEST_F(MainRequestsTest, WithoutAWindowARequestIsDroppedWithItsText) {
  ASSERT_EQ(MainWindowHandle(), HWND(0));
  PostMainRequest(0x19, 0, u"pop://ann@mail.example.org");
  EXPECT_EQ(MessageQueueLength(), 0);
}

// A form released while a modal dialog ran waits; once the dialog is gone,
// the next message the application hooker sees for the main window frees it.
TEST_F(MainRequestsTest, AFormReleasedUnderAModalDialogIsFreedAtTheMainWindowsNextMessage) {
  auto *form = new TBasicForm();
  QPointer<TBasicForm> watch = form;
  QDialog modal;
  modal.setModal(true);
  modal.show();
  ASSERT_NE(QApplication::activeModalWidget(), nullptr);
  form->Release();
  ASSERT_FALSE(watch.isNull());
  modal.hide();
  ASSERT_EQ(QApplication::activeModalWidget(), nullptr);
  TWindowMessage m;
  m.Msg = WM_USER;
  LRESULT result = 0;
  GetAppHooker()->MainWindowMsgHook(m, result);
  EXPECT_TRUE(watch.isNull());
  EXPECT_EQ(ReleasedFormCount(), 0);
}

}  // namespace
