#include <gtest/gtest.h>

#include <thread>

#include "foundation/messages.h"
#include "foundation/text_format.h"
#include "model/account.h"
#include "model/model_test_support.h"

namespace {

using AccountTest = ModelTest;

std::vector<std::u16string> TopNames(TUser &U) {
  std::vector<std::u16string> n;
  for (int i = 0; i < U.Folders->Count(); ++i) n.push_back(U.Folders->GetSubfolder(i)->GetSearchableName());
  return n;
}

TEST_F(AccountTest, StandardFoldersFollowTheProtocol) {
  const struct {
    TUserProtocolType T;
    std::vector<std::u16string> Names;
  } cases[] = {
      {uptPop, {u"Inbox", u"Outbox", u"Sent", u"Trash"}},
      {uptIMAP, {u"Inbox"}},
      {uptRSS, {u"Trash"}},
      {uptEws, {}},
      {uptExchange, {u"Inbox", u"Outbox", u"Sent", u"Trash"}},
  };
  for (const auto &c : cases) {
    auto U = NewUser(u"A", c.T);
    U->FillStdFolders();
    EXPECT_EQ(TopNames(*U), c.Names) << c.T;
    U->FillStdFolders();  // only missing folders are made
    EXPECT_EQ(TopNames(*U), c.Names) << c.T;
  }
  auto U = NewUser(u"A");
  U->FillStdFolders();
  ASSERT_TRUE(U->Inbox && U->Outbox && U->SentBox && U->Trash);
  EXPECT_TRUE(U->Inbox->ExitCompress());
  EXPECT_TRUE(U->Outbox->ExitCompress());
  EXPECT_TRUE(U->Trash->ExitCompress());
  EXPECT_FALSE(U->SentBox->ExitCompress());
  EXPECT_EQ(U->SentBox->FolderType, fldtSent);
  EXPECT_TRUE(U->IsStdFolder(U->SentBox));
  EXPECT_EQ(U->Inbox->Owner, U->Folders);
  EXPECT_EQ(U->Folders->GetInt(fldv::ColumnsType), mlvfctAccount);
}

TEST_F(AccountTest, FindFolderByPathAccountNameAndRootAccount) {
  auto root = std::make_unique<TUser>();
  root->AfterConstruction();
  root->XList = std::make_unique<std::vector<TObject *>>();
  RootUser() = root.get();
  auto home = NewUser(u"Home");
  auto work = NewUser(u"Work");
  UsersList() = {home.get(), work.get()};
  home->FillStdFolders();
  work->FillStdFolders();
  TMailFolder *y2024 = Sub(home.get(), home->Inbox, u"2024");
  TMailFolder *workYear = Sub(work.get(), work->Inbox, u"2024");
  TMailFolder *common = Sub(root.get(), root->Folders, u"Common");

  EXPECT_EQ(work->FindFolder(u"\\\\Home\\Inbox\\2024"), y2024);
  EXPECT_EQ(work->FindFolder(u"\\\\hOmE\\inbox\\2024"), y2024);
  EXPECT_EQ(work->FindFolder(u"Inbox\\2024"), workYear);
  EXPECT_EQ(work->FindFolder(u"  \\Inbox \\ 2024 "), workYear);
  EXPECT_EQ(home->FindFolder(u"\\\\\\Common"), common);
  EXPECT_EQ(home->FindFolder(u"\\\\Nobody\\Inbox"), nullptr);
  EXPECT_EQ(home->FindFolder(u"Inbox\\2025"), nullptr);
  EXPECT_EQ(home->FindFolder(u""), nullptr);
  EXPECT_EQ(home->GetFolderNameSearchable(workYear), u"\\\\Work\\Inbox\\2024");
  EXPECT_EQ(home->GetFolderNameSearchable(y2024), u"Inbox\\2024");
  EXPECT_EQ(y2024->FullUserNameSearchable(), u"\\\\Home\\Inbox\\2024");
}

TEST_F(AccountTest, FindUniqueFolderFallsBackOnIdentifiersAndSkipsClosedAccounts) {
  auto a = NewUser(u"A");
  auto b = NewUser(u"B");
  UsersList() = {a.get(), b.get()};
  a->FillStdFolders();
  b->FillStdFolders();
  TMailFolder *f = Sub(b.get(), b->Inbox, u"Old");
  std::u16string ref = f->UniqueNameW();
  f->SetPhysicalName(u"Renamed");  // the path in the reference no longer exists
  EXPECT_EQ(a->FindUniqueFolder(ref), f);
  b->SetOKPassword(false);
  EXPECT_EQ(a->FindUniqueFolder(ref), nullptr);
  EXPECT_EQ(a->FindFolderByID(false, f->UID1(), f->UID2()), f);
  EXPECT_EQ(a->FindUniqueFolder(u"no colons"), nullptr);
}

TEST_F(AccountTest, ProtocolHandlerByTypeAndNoneForUnknownTypes) {
  TFakeHandlerLog log;
  ProtocolHandlerClasses() = {
      {uptPop, [&log](TUser *U) { return std::make_unique<TFakeHandler>(U, uptPop, &log); }},
      {uptIMAP, [&log](TUser *U) { return std::make_unique<TFakeHandler>(U, uptIMAP, &log); }},
  };
  auto U = NewUser(u"A", uptNNTP);
  EXPECT_FALSE(U->EnsureProtocolHandler());
  U->Fetch(true);
  U->DispatchMail(true);
  U->OpenURL(u"mailto:x@y");
  EXPECT_EQ(U->MakeFolder(u"X", 0, 0, U->Folders), nullptr);
  EXPECT_EQ(log.Fetches + log.Dispatches + log.Urls + log.Branches, 0);

  U->SetProtocolType(uptIMAP);
  U->Fetch(true);
  ASSERT_NE(U->ProtocolHandler(), nullptr);
  EXPECT_EQ(U->ProtocolHandler()->ProtocolID(), uptIMAP);
  TProtocolHandler *first = U->ProtocolHandler();
  U->DispatchMail(false);
  EXPECT_EQ(U->ProtocolHandler(), first);  // kept while the type stays
  U->SetProtocolType(uptPop);
  U->OpenURL(u"x");
  EXPECT_EQ(U->ProtocolHandler()->ProtocolID(), uptPop);
  EXPECT_EQ(log.Fetches, 1);
  EXPECT_EQ(log.Dispatches, 1);
  EXPECT_EQ(log.Urls, 1);
}

TEST_F(AccountTest, MakeFolderHandsAnotherAccountsPathToThatAccount) {
  TFakeHandlerLog log;
  ProtocolHandlerClasses() = {
      {uptPop, [&log](TUser *U) { return std::make_unique<TFakeHandler>(U, uptPop, &log); }}};
  auto a = NewUser(u"A");
  auto b = NewUser(u"B");
  UsersList() = {a.get(), b.get()};
  EXPECT_EQ(a->MakeFolder(u"\\\\B\\New", 0, 0, nullptr), b->Folders);
  EXPECT_EQ(a->MakeFolder(u"\\\\a\\New", 0, 0, nullptr), a->Folders);
  EXPECT_EQ(a->MakeFolder(u"\\\\C\\New", 0, 0, nullptr), nullptr);
  EXPECT_EQ(a->MakeFolder(u"\\\\B", 0, 0, nullptr), nullptr);
  EXPECT_EQ(log.Branches, 2);
}

TEST_F(AccountTest, ImapConnectModeIsDerivedOnceAndGatesActions) {
  auto U = NewUser(u"A", uptIMAP);
  EXPECT_EQ(U->GetImapConnectAllowedFor(), 2);
  EXPECT_EQ(U->GetInt(accv::ImapConnectMode), 2);
  EXPECT_FALSE(U->IsImapActionAllowed(iaStartup));
  EXPECT_TRUE(U->IsImapActionAllowed(iaAccountSelected));

  const struct {
    std::int32_t Flag, Mode;
  } derive[] = {{accv::ImapConnectStartup, 1},
                {accv::ImapConnectSelected, 2},
                {accv::ImapConnectOnAction, 3},
                {accv::ImapConnectExplicit, 4}};
  for (const auto &d : derive) {
    auto V = NewUser(u"B", uptIMAP);
    V->SetBool(d.Flag, true);
    EXPECT_EQ(V->GetImapConnectAllowedFor(), d.Mode);
  }
  // mode -> allowed for startup, selected, load content, folder selected, explicit, find
  const bool table[4][6] = {{1, 1, 1, 1, 1, 0}, {0, 1, 1, 1, 1, 0}, {0, 0, 1, 0, 1, 0}, {0, 0, 0, 0, 1, 0}};
  for (int m = 1; m <= 4; ++m) {
    U->SetInt(accv::ImapConnectMode, m);
    for (int a = 0; a < 6; ++a)
      EXPECT_EQ(U->IsImapActionAllowed(static_cast<TImapAction>(a)), table[m - 1][a]) << m << " " << a;
  }
}

TEST_F(AccountTest, OnlineTaskOfImapAccountsIsMadeOnTheMainThread) {
  TFakeTask *made = nullptr;
  RegisterProtocolHandlerClass(OnlineTaskKind(uptIMAP, [&made](TUser *) {
    auto T = std::make_unique<TFakeTask>();
    made = T.get();
    return std::unique_ptr<TMailConnectionCentreTask>(std::move(T));
  }));
  auto U = NewUser(u"A", uptIMAP);
  U->FillStdFolders();
  EXPECT_TRUE(U->WillExecuteImapAction(iaAccountSelected));
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->OnlineCalls, 1);
  EXPECT_TRUE(U->Inbox->GetBool(fldv::ImapRefetchFlags));
  EXPECT_FALSE(U->WillExecuteImapAction(iaStartup));
  made->SetState(mtsLogged);
  EXPECT_TRUE(U->WillExecuteImapAction(iaStartup));
  MainWindowServices().ProgramClosing = [] { return true; };
  EXPECT_FALSE(U->WillExecuteImapAction(iaExplicitConnect));

  // From a worker thread the main window is asked to make the task.
  TFakeTask windowTask;
  int sent = 0;
  MainWindowServices() = TMainWindowServices();
  MainWindowServices().IsMainThread = [] { return false; };
  MainWindowServices().SendCreateOnlineTask = [&](TUser *) {
    ++sent;
    return &windowTask;
  };
  auto V = NewUser(u"B", uptIMAP);
  EXPECT_EQ(V->GetOnlineTask(), &windowTask);
  EXPECT_EQ(V->GetOnlineTask(), &windowTask);
  EXPECT_EQ(sent, 1);

  auto P = NewUser(u"C", uptPop);
  EXPECT_EQ(P->GetOnlineTask(), nullptr);
  EXPECT_FALSE(P->WillExecuteImapAction(iaExplicitConnect));
}

TEST_F(AccountTest, MessageLocksKeepOneEntry) {
  auto U = NewUser(u"A");
  int a = 0, b = 0;
  EXPECT_FALSE(U->IsMessageLocked(&a));
  U->UnLockMessage(&a);  // nothing locked yet
  U->LockMessage(&a);
  U->LockMessage(&a);
  EXPECT_TRUE(U->IsMessageLocked(&a));
  U->UnLockMessage(&b);
  U->UnLockMessage(&a);
  EXPECT_FALSE(U->IsMessageLocked(&a));
}

TEST_F(AccountTest, RecalcTotalsSumsFoldersAndIgnoresNestedCalls) {
  auto U = NewUser(u"A");
  U->FillStdFolders();
  TMailFolder *sub = Sub(U.get(), U->Inbox, u"Sub");
  U->Inbox->SetInt(fldv::Total, 5);
  U->Inbox->SetInt(fldv::Unread, 2);
  sub->SetInt(fldv::Total, 7);
  sub->SetInt(fldv::Unread, 3);
  U->Trash->SetInt(fldv::Total, 1);
  int calls = 0;
  U->OnChange = [&calls](TUser *A) {
    ++calls;
    A->RecalcTotals();  // nested: does nothing
  };
  U->RecalcTotals();
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(U->TotalMsgs(), 13);
  EXPECT_EQ(U->UnreadMsgs(), 5);
  EXPECT_EQ(U->Inbox->SubTotal(), 7);

  SetFormatSeparators(u',', u'.');
  EXPECT_EQ(U->GetWStr(2), u"5");
  EXPECT_EQ(U->GetWStr(30), u"13");
  U->SetOKPassword(false);
  EXPECT_EQ(U->GetWStr(2), u"");
  EXPECT_EQ(U->GetWStr(1), u"A");
}

TEST_F(AccountTest, ChangeFlagsAndNames) {
  auto U = NewUser(u"");
  U->SetChanges(uchMsg, true);
  U->SetChanges(9, true);  // ignored
  EXPECT_TRUE(U->GetChanges(uchMsg));
  EXPECT_FALSE(U->GetChanges(uchFolders));
  EXPECT_FALSE(U->GetChanges(9));
  U->SetChanges(uchMsg, false);
  EXPECT_FALSE(U->GetChanges(uchMsg));
  EXPECT_EQ(U->XName(), std::u16string(1, u'\x01'));
  EXPECT_EQ(U->BckName(), GetLngString(1420));
}

TEST_F(AccountTest, CreateRootFolderScansAndTellsTheMainWindow) {
  std::vector<std::string> actions;
  std::vector<std::uint32_t> posted;
  TFakeFolderStore store;
  store.Action = [&](const std::string &K, const std::vector<TMailFolder *> &) { actions.push_back(K); };
  MainWindowServices().MainWindowExists = [] { return true; };
  MainWindowServices().PostToMainWindow = [&](std::uint32_t M, std::uintptr_t, std::uintptr_t) {
    posted.push_back(M);
  };
  auto U = NewUser(u"A");
  TMailFolder *j = U->GetJunkFolder(true);
  ASSERT_NE(j, nullptr);
  EXPECT_EQ(U->Junk, j);
  EXPECT_EQ(j->FolderType, fldtJunk);
  EXPECT_EQ(U->GetJunkFolder(true), j);
  EXPECT_EQ(U->CreateRootFolder(u"$junk$", 0), j);
  EXPECT_EQ(actions, std::vector<std::string>{"scan"});
  EXPECT_EQ(posted, std::vector<std::uint32_t>{WM_MODEL_FOLDER_TREE_CHANGED});
}

TEST_F(AccountTest, DeleteFolderRemovesTheBranch) {
  auto U = NewUser(u"A");
  U->FillStdFolders();
  TMailFolder *a = Sub(U.get(), U->Inbox, u"A");
  TMailFolder *b = Sub(U.get(), a, u"B");
  auto other = NewUser(u"O");
  other->FillStdFolders();
  U->DeleteFolder(other->Inbox);  // not this account's: nothing
  EXPECT_EQ(other->Inbox->Owner, other->Folders);
  U->DeleteFolder(a);
  EXPECT_EQ(U->Inbox->Count(), 0);
  EXPECT_TRUE(a->IsDeleted());
  EXPECT_TRUE(b->IsDeleted());
  EXPECT_EQ(U->fDeletedFolders.size(), 2u);
}

}  // namespace

namespace {

using AccountDefaultsTest = ModelTest;

TEST_F(AccountDefaultsTest, NewAccountDefaultsAndEwsFoldersFromTheServer) {
  auto U = NewUser(u"A");
  const struct {
    std::int32_t Id, Value;
  } ints[] = {{accv::Timeout, 60},        {accv::HistoryMax, 40},    {accv::MaxLog, 20},
              {accv::MaxMsgSize, 100},    {accv::ReadTime, 2},       {accv::AltDelMode, 1},
              {accv::Port_Smtp, 25},      {accv::Port_Pop, 110},     {accv::Port_Imap, 143},
              {accv::Port_Smtp_TLS, 465}, {accv::Port_Pop_TLS, 995}, {accv::Port_Imap_TLS, 993}};
  for (const auto &i : ints) EXPECT_EQ(U->GetInt(i.Id), i.Value) << i.Id;
  EXPECT_TRUE(U->GetBool(accv::NewPassword));
  EXPECT_TRUE(U->GetBool(accv::AddressHistory));  // no other account
  EXPECT_EQ(U->TDataContainer::GetWStr(accv::VFolderTemplate), u"[%Name]");
  U->SetInt(accv::Port_Pop, 0);
  U->SetInt(accv::Port_Imap, 1143);
  U->SetDefaultPorts();
  EXPECT_EQ(U->GetInt(accv::Port_Pop), 110);
  EXPECT_EQ(U->GetInt(accv::Port_Imap), 1143);

  U->SetBool(accv::AddressHistory, false);
  UsersList() = {U.get()};
  auto V = NewUser(u"B");
  EXPECT_FALSE(V->GetBool(accv::AddressHistory));

  std::vector<TMailConnectionCentreTask *> queued;
  // The EWS kind's class makes the account's online task.
  class TFakeEwsKind : public TFakeHandler {
  public:
    TFakeEwsKind(TUser *U, TFakeHandlerLog *L) : TFakeHandler(U, uptEws, L) {}
    std::unique_ptr<TMailConnectionCentreTask> CreateOnlineTask() override { return std::make_unique<TFakeTask>(); }
  };
  TFakeHandlerLog log;
  RegisterProtocolHandlerClass({uptEws, [&log](TUser *U) { return std::make_unique<TFakeEwsKind>(U, &log); }});
  NetworkTaskServices().AddTaskToConnectionCentre = [&](TMailConnectionCentreTask *T) { queued.push_back(T); };
  auto E = NewUser(u"E", uptEws);
  E->FillStdFolders();
  EXPECT_EQ(E->Folders->Count(), 0);
  E->FillStdFoldersByServer();
  ASSERT_EQ(queued.size(), 1u);
  delete queued[0];
  NetworkTaskServices() = TNetworkTaskServices();
}

}  // namespace
