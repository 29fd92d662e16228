// The list's requests to the main window (3071) posted through the pane's
// hook to the real window offscreen: the preferences pages, links (POP links
// open in their own account), what has no window yet, showing a message in
// its own folder, the tool windows of the pane's commands, and the card-file
// editor's send.

#include "mainwindow/ui/main_requests.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "composer/editor_calls.h"
#include "config/window_layout.h"
#include "config/workplace_settings.h"
#include "foundation/content_types.h"
#include "foundation/locks.h"
#include "foundation/main_requests.h"
#include "foundation/message_boxes.h"
#include "mainwindow/feed_commands.h"
#include "mainwindow/main_close.h"
#include "mainwindow/main_form.h"
#include "mainwindow/mapi_requests.h"
#include "mainwindow/open_requests.h"
#include "mainwindow/ui/mailer_form.h"
#include "model/account.h"
#include "model/account_settings.h"
#include "model/attachments.h"
#include "model/folder.h"
#include "msglist/pane/msglist_commands.h"
#include "msglist/pane/msglist_links.h"
#include "msglist/list/xt_messages.h"
#include "msglist/ui/folders_frame_test_support.h"
#include "msglist/ui/message_list_frame.h"
#include "platform/message_loop.h"
#include "templates/ui/card_file_editor.h"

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

TEST_F(MainRequestsTest, TheFeedRequestOpensTheNewFeedDialog) {
  OpenAccount(u"Work");
  auto form = Window();
  const TFeedCommandUi saved = FeedCommandUi();
  int dialogs = 0;
  FeedCommandUi().NewFeedDialog = [&](TMailFolder *) -> TMailFolder * {
    ++dialogs;
    return nullptr;  // cancelled
  };
  Post(58, 0, u"");
  FeedCommandUi() = saved;
  EXPECT_EQ(dialogs, 1);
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

TEST_F(MainRequestsTest, TheAddressHistoryAndTheMessageFinderAreLoggedAsNotAvailable) {
  TUser *U = OpenAccount(u"Work");
  auto form = Window();
  Post(0x2c, 0, u"ann@example.org, bob@example.org");
  Post(45, 0, u"ann@example.org");
  Post(0x20, reinterpret_cast<std::intptr_t>(U->Inbox), u"");
  EXPECT_EQ(Missing, (std::vector<std::u16string>{u"Address History", u"Address History", u"Message Finder"}));
  EXPECT_TRUE(Boxes->Texts.empty());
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
  EXPECT_EQ(Missing, (std::vector<std::u16string>{u"MsgSearch", u"OpenPGPPrefs"}));
}

TEST_F(MainRequestsTest, WithoutAWindowARequestIsDroppedWithItsText) {
  ASSERT_EQ(MainWindowHandle(), HWND(0));
  PostMainRequest(0x19, 0, u"pop://ann@mail.example.org");
  EXPECT_EQ(MessageQueueLength(), 0);
}

}  // namespace
