/*
 * Runs receiving sessions against a scripted provider library and compares what arrived, what was
 * logged and what was deleted with what the script held. A test puts the script together from
 * MessageDef and FolderDef, Script writes it out and loads it, and Session drives one task to its
 * end on the main thread. Afterwards the test reads the local folders, the protocol log, the event
 * list and the provider's recorded calls. The account's key lists outlive a session, so a second
 * Session in the same test shows what is skipped, while Restart drops the lists held in memory.
 */
#include "connectors/mapi/mapi_receive.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <algorithm>
#include <cerrno>
#include <regex>
#include <set>

#include "config/store_files.h"
#include "config/workplace_settings.h"
#include "connectors/mapi/mapi_task.h"
#include "connectors/mapi/mapi_to_rfc.h"
#include "foundation/files_paths.h"
#include "model/folder.h"
#include "net/pop3/pop3_test_support.h"

namespace {

using namespace pop3_test;

// The same path is given to dlopen in TFake and to the provider setting in SetUp. One file loaded
// twice in a process is one image, so the script loaded through TFake is the one the session sees.
std::string FakeLibrary() { return std::string(PELLAM_TEST_MAPI_DIR) + "/mapi_fake_full.so"; }

// The control entry points of the loaded scripted provider.
class TFake {
public:
  // RTLD_NOW resolves the library's symbols at once, so an unresolved one shows here as a null
  // handle, which SetUp checks through Ok, and not later in the middle of a session.
  TFake() : fHandle(dlopen(FakeLibrary().c_str(), RTLD_NOW | RTLD_LOCAL)) {}
  ~TFake() {
    if (fHandle) dlclose(fHandle);
  }
  // A copy would close the same handle a second time.
  TFake(const TFake &) = delete;
  TFake &operator=(const TFake &) = delete;
  bool Ok() const { return fHandle != nullptr; }
  void Load(const std::string &Script) { Fn<void (*)(const char *)>("MapiFakeLoad")(Script.c_str()); }
  // Asks for the length with a null buffer first, then fetches the text into a buffer one byte
  // longer for the terminator, which the last resize cuts off. With five characters recorded, the
  // buffer has six bytes and the result five.
  std::string Calls() {
    auto F = Fn<std::size_t (*)(char *, std::size_t)>("MapiFakeCalls");
    std::string B(F(nullptr, 0) + 1, '\0');
    F(B.data(), B.size());
    B.resize(B.size() - 1);
    return B;
  }
  std::size_t LiveBuffers() { return Fn<std::size_t (*)()>("MapiFakeLiveBuffers")(); }
  // The caller owns the returned reference and has to Release it, as the test that compares
  // conversions does.
  mapi::IMessage *OpenMessage(const std::string &Id) {
    return Fn<mapi::IMessage *(*)(const char *)>("MapiFakeOpenMessage")(Id.c_str());
  }

private:
  // dlsym gives an untyped address, so F has to be the exact pointer type of the exported
  // function; the compiler cannot check it.
  template <class F> F Fn(const char *Name) { return reinterpret_cast<F>(dlsym(fHandle, Name)); }
  void *fHandle;
};

// The script is read by lines, so line ends inside a message must not break its stream line.
// Backslashes are doubled to keep a backslash in the text apart from an escape: "a", CR, LF, "b"
// becomes the six characters a\r\nb.
std::string Escape(const std::string &S) {
  std::string R;
  for (char c : S) {
    if (c == '\r')
      R += "\\r";
    else if (c == '\n')
      R += "\\n";
    else if (c == '\\')
      R += "\\\\";
    else
      R += c;
  }
  return R;
}

// A message of the script: its keys are "rk-ID" and "sk-ID"; with a text it
// has that Internet form, Extra adds lines of its own.
std::string MessageDef(const std::string &Id, const std::string &Internet, const std::string &Extra = "",
                       bool SearchKey = true) {
  // An empty Internet leaves the stream line out, so the message has to be converted from its
  // properties. Without SearchKey the property is absent, not empty. Extra must end with its own
  // line break, because "end" is appended directly to it.
  std::string S = "message " + Id + "\nprop 0FF90102 rk-" + Id + "\n";
  if (SearchKey) S += "prop 300B0102 sk-" + Id + "\n";
  if (!Internet.empty()) S += "stream 66590102 " + Escape(Internet) + "\n";
  return S + Extra + "end\n";
}

std::string InternetText(const std::string &Id, const std::string &Subject = "") {
  return "From: sender@example.org\r\nTo: jane@example.org\r\nSubject: " + (Subject.empty() ? "message " + Id : Subject) +
         "\r\nMessage-ID: <" + Id + "@example.org>\r\n\r\nbody of " + Id + "\r\n";
}

// A folder of the script holding the messages; Count is what its hierarchy row says.
std::string FolderDef(const std::string &Id, const std::string &Parent, const std::string &Name,
                      const std::string &Class, long Count, int Subfolders, const std::vector<std::string> &Msgs,
                      const std::string &Extra = "") {
  // Count is written as given and not taken from Msgs, which lets a test have the hierarchy
  // promise four messages while the folder contains three. A negative Subfolders omits the
  // property, and the log then shows "SubFolders: n/a".
  std::string S = "folder " + Id + " " + Parent + "\nprop 3001001F " + Name + "\n";
  if (!Class.empty()) S += "prop 3613001F " + Class + "\n";
  S += "prop 36020003 " + std::to_string(Count) + "\n";
  if (Subfolders >= 0) S += "prop 360A000B " + std::to_string(Subfolders) + "\n";
  for (const std::string &M : Msgs) S += "contains " + M + "\n";
  return S + Extra + "end\n";
}

// A scripted folder takes on a special role by using one of the identifiers named here, whatever
// its display name: "Sent Items" with sent-id maps to the account's Sent folder, while a folder
// named "Tasks" with another identifier is judged by its container class.
const char *kStore =
    "store\n"
    "prop 3400000B 1\n"
    "prop 340D0003 0x30021\n"
    "prop 35E00102 root\n"
    "prop 35E20102 outbox-id\n"
    "prop 35E40102 sent-id\n"
    "prop 35E30102 deleted-id\n"
    "end\n"
    "inbox\n"
    "prop 36D10102 contacts-id\n"
    "prop 36D40102 tasks-id\n"
    "end\n";

// Fixture with an account set up for Exchange. Fake is a member, so the library is loaded before
// SetUp and stays loaded until after TearDown.
class MapiReceiveTest : public Pop3Test {
protected:
  void SetUp() override {
    Pop3Test::SetUp();
    ASSERT_TRUE(Fake.Ok());
    // The setting is shared by the whole process, so the old value is kept for TearDown to put
    // back.
    fSavedLibrary = WorkplaceSettings().MapiProviderLibrary;
    WorkplaceSettings().MapiProviderLibrary = Utf8ToUtf16(FakeLibrary());
    TAccountSettings A(*U);
    A.SetReceiveHost(u"mail.example.org");
    A.SetReceiveUser(u"jane");
    A.SetExchangeLog(true);
    // The messages of the Exchange folders with the outbox, sent and deleted roles are expected in
    // these three, so they have to exist before a session maps the hierarchy.
    U->Outbox = NewTreeFolder(U, u"Outbox");
    U->SentBox = NewTreeFolder(U, u"Sent");
    U->Trash = NewTreeFolder(U, u"Trash");
    // The folders a session creates get a base of their own, except the
    // ones named in NoBase.
    const auto Known = MsgBaseFileNameOfFolder();
    // The earlier function is held by value and asked first, so folders that already have a base
    // keep it. A folder listed in NoBase gets the empty name back, which makes storing into it
    // fail. Other new folders get a name made from their address, which differs between folders
    // that exist at the same time.
    MsgBaseFileNameOfFolder() = [this, Known](TMailFolder *F) {
      std::u16string N = Known(F);
      if (!N.empty() || NoBase.count(F->Name())) return N;
      return Utf8ToUtf16(fDir + "new-" + std::to_string(reinterpret_cast<std::uintptr_t>(F)) + ".PLB");
    };
  }
  void TearDown() override {
    WorkplaceSettings().MapiProviderLibrary = fSavedLibrary;
    // Done before the base class's TearDown, while the account whose filters these are is still
    // there.
    if (fFiltersLoaded) AccountFilters(*U).UnloadSorting();
    Pop3Test::TearDown();
  }
  void Script(const std::string &Text) {
    const std::string File = fDir + "script.txt";
    // The stream is a temporary that is closed at the end of this statement, so the whole script
    // is on disk before Load reads it.
    std::ofstream(File, std::ios::binary) << kStore << Text;
    Fake.Load(File);
  }
  // Runs one receiving session of the account to its end.
  std::unique_ptr<TMapiConnectionCentreTask> Session() {
    auto T = std::make_unique<TMapiConnectionCentreTask>(U);
    T->TransportLogFileName = Utf8ToUtf16(fDir + "account_exchange.log");
    // Sessions of one test append to the same log file. The number of lines before the start lets
    // SessionLog leave out the earlier ones.
    fLogStart = ReadLog().size();
    T->Execute();
    // The wait has to keep dispatching, because the session sends jobs such as the creation of
    // folders to the main thread and waits for them. A plain blocking wait here would leave both
    // sides waiting until the time ran out.
    EXPECT_TRUE(DispatchingWait([&] { return T->State() == mtsFinished; }, 30000));
    ProcessMessages();
    // Every buffer the provider handed out must be freed by the end of each session, so each test
    // also checks for leaks.
    EXPECT_EQ(Fake.LiveBuffers(), 0u);
    return T;
  }
  // The protocol log's lines of all sessions, without their time stamps.
  std::vector<std::string> ReadLog() {
    std::ifstream In(fDir + "account_exchange.log", std::ios::binary);
    std::string B((std::istreambuf_iterator<char>(In)), std::istreambuf_iterator<char>());
    std::u16string W;
    // Skips the two-byte mark at the start and joins the bytes with the low one first: 41 00
    // becomes "A". The casts to unsigned char keep bytes above 7F from being sign-extended into
    // the high half.
    for (std::size_t i = 2; i + 1 < B.size(); i += 2)
      W += static_cast<char16_t>(static_cast<unsigned char>(B[i]) | (static_cast<unsigned char>(B[i + 1]) << 8));
    std::vector<std::string> Lines;
    // The lazy start removes everything up to and including the first time stamp and its blank, so
    // a time inside the message text stays. "x 10:11:12.13 Receiving mail..." becomes "Receiving
    // mail...", and a line without a stamp is left whole.
    static const std::regex kStamp(R"(^.*?\d\d:\d\d:\d\d\.\d\d )");
    std::size_t At = 0;
    while (At < W.size()) {
      std::size_t End = W.find(u"\r\n", At);
      // A last line without a line end runs to the end of the text; At then passes the size and
      // ends the loop.
      if (End == std::u16string::npos) End = W.size();
      Lines.push_back(std::regex_replace(Utf16ToUtf8(W.substr(At, End - At)), kStamp, "",
                                         std::regex_constants::format_first_only));
      At = End + 2;
    }
    return Lines;
  }
  // The lines of the last session.
  std::vector<std::string> SessionLog() {
    std::vector<std::string> L = ReadLog();
    // The min keeps the start of the range from passing the end if the log holds fewer lines than
    // were noted.
    return std::vector<std::string>(L.begin() + static_cast<std::ptrdiff_t>(std::min(fLogStart, L.size())), L.end());
  }
  bool Logged(const std::string &Line) {
    const auto L = SessionLog();
    return std::find(L.begin(), L.end(), Line) != L.end();
  }
  int LoggedStarting(const std::string &Start) {
    int N = 0;
    // rfind with position 0 matches nowhere but at the start, so this counts the lines that begin
    // with Start.
    for (const std::string &L : SessionLog()) N += L.rfind(Start, 0) == 0;
    return N;
  }
  std::string Dump() {
    std::string S;
    for (const std::string &L : SessionLog()) S += L + "\n";
    return S;
  }
  TMailFolder *Local(const std::u16string &Path) { return U->Folders->FindSubfolder(std::u16string_view(Path)); }
  std::vector<std::string> DeleteCalls() {
    std::vector<std::string> R;
    std::istringstream In(Fake.Calls());
    for (std::string L; std::getline(In, L);)
      if (L.rfind("DeleteMessages ", 0) == 0) R.push_back(L);
    return R;
  }
  void DeleteOnServer() { TAccountSettings(*U).Set_DelMessages(true); }
  // The account as after a restart of the program: the key lists are read again.
  void Restart() {
    // With the lists gone from memory, the next session can know just the keys that an earlier one
    // wrote to disk.
    TAccountFiles &A = AccountFiles(*U);
    A.ExchangeRecordKeys.reset();
    A.ExchangeSearchKeys.reset();
  }
  void AddMoveFilter(const std::u16string &Target) {
    AddListMoveFilter(*U, fDir, u"move", Target);
    fFiltersLoaded = true;
  }

  TFake Fake;
  std::set<std::u16string> NoBase;
  std::size_t fLogStart = 0;
  bool fFiltersLoaded = false;

private:
  std::u16string fSavedLibrary;
};

// ---- the folder hierarchy ---------------------------------------------------

TEST_F(MapiReceiveTest, ContainerClassesDecideMailAndTheRolesMapToTheAccountsFolders) {
  // The "Tasks" folder does not use tasks-id, so its class alone rules it out, here in lower case.
  // It still has to be walked, because "Kept" below it is mail. "Empty" has no messages but gets a
  // local folder as the parent of "Deep", whereas "Nothing" has neither messages nor sub-folders.
  Script(MessageDef("i1", InternetText("i1")) + MessageDef("o1", InternetText("o1")) +
         MessageDef("s1", InternetText("s1")) + MessageDef("d1", InternetText("d1")) +
         MessageDef("w1", InternetText("w1")) + MessageDef("e1", InternetText("e1")) +
         MessageDef("c1", InternetText("c1")) + MessageDef("t1", InternetText("t1")) +
         MessageDef("k1", InternetText("k1")) +
         FolderDef("INBOX-ENTRY", "root", "Inbox", "IPF.Note", 1, 0, {"i1"}) +
         FolderDef("outbox-id", "root", "Outbox", "IPF.Note", 1, 0, {"o1"}) +
         FolderDef("sent-id", "root", "Sent Items", "IPF.Note", 1, 0, {"s1"}) +
         FolderDef("deleted-id", "root", "Deleted Items", "IPF.Note", 1, 0, {"d1"}) +
         FolderDef("contacts-id", "root", "Contacts", "IPF.Contact", 1, 0, {"c1"}) +
         FolderDef("lower", "root", "Tasks", "ipf.task", 1, 1, {"t1"}) +
         FolderDef("kept", "lower", "Kept", "IPF.Note", 1, 0, {"k1"}) +
         FolderDef("dotted", "root", "Archive", "IPF.Journal.Archive", 1, 0, {"t1"}) +
         FolderDef("odd", "root", "Odd", "IPF.Note.Custom", 1, 0, {"w1"}) +
         FolderDef("empty", "root", "Empty", "IPF.Note", 0, 1, {}) +
         FolderDef("deep", "empty", "Deep", "", 1, -1, {"e1"}) +
         FolderDef("nothing", "root", "Nothing", "IPF.Note", 0, 0, {}));
  auto T = Session();
  const struct {
    const char *Line;
  } lines[] = {
      {"Found mail folder \"Inbox\" (Class: \"IPF.Note\", Items: 1, SubFolders: no)"},
      {"Folder \"Contacts\" is not an e-mail folder because it is contacts folder (Class: \"IPF.Contact\", Items: 1, "
       "SubFolders: no)"},
      {"Folder \"Tasks\" is not an e-mail folder because of its container class (Class: \"ipf.task\", Items: 1, "
       "SubFolders: yes)"},
      {"Folder \"Archive\" is not an e-mail folder because of its container class (Class: \"IPF.Journal.Archive\", "
       "Items: 1, SubFolders: no)"},
      {"Warning: \"Odd\" has unknown container class IPF.NOTE.CUSTOM, please report to Mendrix (Class: "
       "\"IPF.Note.Custom\", Items: 1, SubFolders: no)"},
      {"Found mail folder \"Empty\" (Class: \"IPF.Note\", Items: 0, SubFolders: yes)"},
      {"Found mail folder \"Empty\\Deep\" (Class: \"\", Items: 1, SubFolders: n/a)"},
      {"Folder \"Nothing\" does not need to be synchronized"},
      {"Folder \"Contacts\" does not need to be synchronized"},
      {"Skipping \"Tasks\" because it is not an email folder"},
      {"Checking folder \"Empty\\Deep\", 1 total message(s)"},
      {"Receiving mail..."},
  };
  for (const auto &L : lines) EXPECT_TRUE(Logged(L.Line)) << L.Line << "\n" << Dump();
  // Only a sub-folder of "Empty" holds messages: both get a local folder.
  ASSERT_NE(Local(u"Empty"), nullptr);
  ASSERT_NE(Local(u"Empty\\Deep"), nullptr);
  EXPECT_EQ(Payloads(Local(u"Empty\\Deep")), std::vector<std::string>{InternetText("e1")});
  ASSERT_NE(Local(u"Odd"), nullptr);
  EXPECT_EQ(Payloads(Local(u"Odd")).size(), 1u);
  // A folder that is not mail holding one that is: both get a local folder.
  ASSERT_NE(Local(u"Tasks\\Kept"), nullptr);
  EXPECT_EQ(Payloads(Local(u"Tasks\\Kept")), std::vector<std::string>{InternetText("k1")});
  EXPECT_TRUE(Payloads(Local(u"Tasks")).empty());
  // "Sent Items" and "Deleted Items" are missing because their messages went to the account's own
  // Sent and Trash folders by role, not by name.
  for (const char16_t *None : {u"Nothing", u"Contacts", u"Archive", u"Sent Items", u"Deleted Items"})
    EXPECT_EQ(Local(None), nullptr) << Utf16ToUtf8(None);
  const struct {
    TMailFolder *F;
    const char *Id;
  } roles[] = {{Inbox, "i1"}, {U->Outbox, "o1"}, {U->SentBox, "s1"}, {U->Trash, "d1"}};
  for (const auto &R : roles) EXPECT_EQ(Payloads(R.F), std::vector<std::string>{InternetText(R.Id)}) << R.Id;
  // Inbox, Outbox, Sent, Deleted, Kept, Odd and Deep hold messages.
  EXPECT_TRUE(HasEvent(102, "7")) << EventDump();
  EXPECT_EQ(T->GetParamW(2), u"7/7");
}

TEST(MapiFolderClass, TheListedClassesInAnyCaseOrWithADottedSuffixAreNotMail) {
  // A suffix counts only after a dot: "IPF.StickyNote.Old" matches a listed class, while
  // "IPF.Tasks" is not "IPF.Task" followed by a dot and so stays mail, with a warning.
  const struct {
    const char16_t *Class;
    bool Mail;
    const char *Start;
  } cases[] = {
      {u"IPF.Note", true, "Found mail folder"},
      {u"ipf.note", true, "Found mail folder"},
      {u"", true, "Found mail folder"},
      {u"IPF.Appointment", false, "Folder \"F\" is not an e-mail folder because of its container class"},
      {u"ipf.contact", false, "Folder \"F\" is not an e-mail folder because of its container class"},
      {u"IPF.StickyNote.Old", false, "Folder \"F\" is not an e-mail folder because of its container class"},
      {u"Outlook.Reminder", false, "Folder \"F\" is not an e-mail folder because of its container class"},
      {u"IPF.Note.OutlookHomepage", false, "Folder \"F\" is not an e-mail folder because of its container class"},
      {u"IPF.Note.Archive", true, "Warning: \"F\" has unknown container class IPF.NOTE.ARCHIVE"},
      {u"IPF.Tasks", true, "Warning: \"F\" has unknown container class IPF.TASKS"},
  };
  for (const auto &C : cases) {
    TMapiFolderInfo I;
    I.FullDisplayName = u"F";
    I.ContainerClass = C.Class;
    std::u16string Line;
    // Empty identifiers and a Same that answers false rule out the special folders, so the class
    // alone decides.
    EXPECT_EQ(DecideMailFolder(I, {}, [](const std::string &, const std::string &) { return false; }, Line), C.Mail)
        << Utf16ToUtf8(C.Class);
    EXPECT_EQ(Utf16ToUtf8(Line).rfind(C.Start, 0), 0u) << Utf16ToUtf8(Line);
  }
}

// ---- receiving ----------------------------------------------------------------

TEST_F(MapiReceiveTest, AHundredMessagesInThreeFoldersAreStoredFilteredAndNotFetchedAgain) {
  TMailFolder *Lists = NewTreeFolder(U, u"Lists");
  AddMoveFilter(u"Lists");
  std::string S;
  std::vector<std::string> InboxIds, ProjectIds, SubIds;
  for (int i = 0; i < 100; ++i) {
    // Gives Inbox m0 to m39, Projects m40 to m69 and Sub m70 to m99, that is 40, 30 and 30
    // messages, the counts their hierarchy rows state below.
    const std::string Id = "m" + std::to_string(i);
    (i < 40 ? InboxIds : i < 70 ? ProjectIds : SubIds).push_back(Id);
    if (i == 5)
      S += MessageDef(Id, InternetText(Id, "[list] news"));
    else if (i % 10 == 9)  // built from its properties
      S += MessageDef(Id, "", "prop 001A001E IPM.Note\nprop 0037001F Converted " + Id +
                                  "\nprop 1000001F text of " + Id + "\nprop 0C1F001F sender@example.org\n");
    else
      S += MessageDef(Id, InternetText(Id));
  }
  S += FolderDef("INBOX-ENTRY", "root", "Inbox", "IPF.Note", 40, 0, InboxIds) +
       FolderDef("projects", "root", "Projects", "IPF.Note", 30, 1, ProjectIds) +
       FolderDef("sub", "projects", "Sub", "IPF.Note", 30, 0, SubIds);
  Script(S);
  Session();
  // What each message should be: its Internet form, or the conversion of its properties.
  TMapiInterface B(Utf8ToUtf16(FakeLibrary()));
  ASSERT_TRUE(B.LoadMapi());
  // Converts the scripted messages directly for comparison, as those ending in 9 have no Internet
  // form to compare with. m5 is left out because the filter moves it to Lists.
  const auto Expected = [&](const std::vector<std::string> &Ids) {
    std::vector<std::string> R;
    for (const std::string &Id : Ids) {
      if (Id == "m5") continue;
      mapi::IMessage *M = Fake.OpenMessage(Id);
      std::string Text;
      TM2R_InternalAttributes A;
      EXPECT_TRUE(MapiMessageToRfc(M, Text, B, kM2RTryInternetForm | kM2RSkipContacts, nullptr, A));
      M->Release();
      R.push_back(Text);
    }
    return R;
  };
  // Both sides are sorted, so the order of storing is not part of what is tested.
  const auto Sorted = [](std::vector<std::string> V) {
    std::sort(V.begin(), V.end());
    return V;
  };
  EXPECT_EQ(Sorted(Payloads(Inbox)), Sorted(Expected(InboxIds)));
  ASSERT_NE(Local(u"Projects"), nullptr);
  ASSERT_NE(Local(u"Projects\\Sub"), nullptr);
  EXPECT_EQ(Sorted(Payloads(Local(u"Projects"))), Sorted(Expected(ProjectIds)));
  EXPECT_EQ(Sorted(Payloads(Local(u"Projects\\Sub"))), Sorted(Expected(SubIds)));
  EXPECT_EQ(Payloads(Lists), std::vector<std::string>{InternetText("m5", "[list] news")}) << "the moving filter";
  B.UnloadMapi();
  EXPECT_TRUE(HasEvent(15, "100")) << EventDump();

  // A second session, and one after a restart, fetch nothing.
  for (bool AfterRestart : {false, true}) {
    if (AfterRestart) Restart();
    Session();
    // All 40 are skipped although Inbox holds 39: messages are recognised by their record keys,
    // not by what lies in the local folder, so the moved m5 is not fetched again.
    EXPECT_TRUE(Logged("Skipped 40 messages in the folder \"Inbox\" because we have retrieved them in previous "
                       "sessions"))
        << Dump();
    EXPECT_TRUE(Logged("Skipped 30 messages in the folder \"Projects\\Sub\" because we have retrieved them in "
                       "previous sessions"))
        << Dump();
    EXPECT_EQ(Payloads(Inbox).size(), 39u);
    EXPECT_EQ(Payloads(Local(u"Projects")).size(), 30u);
    EXPECT_EQ(Payloads(Lists).size(), 1u);
    EXPECT_TRUE(Logged("There are 100 record keys and 0 search keys in the list")) << Dump();
  }
  EXPECT_TRUE(IsExistingFile(AccountFiles(*U).FileInHome(GetAccountXidFileName())));
}

TEST_F(MapiReceiveTest, AShortContentsTableIsReadOneByOneThenWithHrQueryAllRows) {
  const struct {
    const char *Extra;
    long Count;
    std::size_t Stored;
    bool AllRows;
  } cases[] = {
      // The batches stop after one row; one by one all three come.
      {"batchlimit 1\n", 3, 3, false},
      // The hierarchy counts four, the table holds three.
      {"", 4, 3, true},
  };
  for (const auto &C : cases) {
    Script(MessageDef("a", InternetText("a")) + MessageDef("b", InternetText("b")) +
           MessageDef("c", InternetText("c")) +
           FolderDef("INBOX-ENTRY", "root", "Inbox", "IPF.Note", C.Count, 0, {"a", "b", "c"}, C.Extra));
    AccountFiles(*U).LoadExchangeIds();
    // Both cases use the messages a, b and c. Without clearing the keys, the second case would
    // skip all three; the list has to be loaded first so that there is one to clear.
    AccountFiles(*U).ExchangeRecordKeys->Clear();
    // The Inbox is not emptied between the cases, so the growth is compared: from 0 to 3, then
    // from 3 to 6.
    const std::size_t Before = Payloads(Inbox).size();
    Session();
    EXPECT_EQ(Payloads(Inbox).size() - Before, C.Stored) << C.Count;
    EXPECT_EQ(LoggedStarting("GetContentsTable has returned only " + std::string(C.AllRows ? "3" : "1") +
                             " messages while there are " + std::to_string(C.Count) +
                             " messages in the folder \"Inbox\". Table status in the end of query: Status: COMPLETE"),
              1)
        << Dump();
    EXPECT_EQ(LoggedStarting("Opening message with ENTRYID "), C.AllRows ? 0 : 2) << Dump();
    // Compared with AllRows rather than expected outright, so the first case also proves that the
    // line is absent.
    EXPECT_EQ(Logged("Trying HrQueryAllRows..."), C.AllRows) << Dump();
    EXPECT_EQ(Logged("Still incomplete data: after HrQueryAllRows we have only 3 messages out of 4"), C.AllRows)
        << Dump();
    EXPECT_EQ(LoggedStarting("Still incomplete data: we have only 3 messages while there are 4"), C.AllRows ? 1 : 0)
        << Dump();
  }
}

TEST_F(MapiReceiveTest, AMessageWithoutSearchKeyIsReportedCountedAndNotFetched) {
  Script(MessageDef("a", InternetText("a")) + MessageDef("nokey", InternetText("nokey"), "", false) +
         FolderDef("INBOX-ENTRY", "root", "Inbox", "IPF.Note", 2, 0, {"a", "nokey"}));
  auto T = Session();
  EXPECT_EQ(Payloads(Inbox), std::vector<std::string>{InternetText("a")});
  EXPECT_TRUE(HasEvent(70, "A message in \"Inbox\" has empty SEARCH_KEY.")) << EventDump();
  // The message without a key counts as dealt with; otherwise the progress would stop at 1/2.
  EXPECT_EQ(T->GetParamW(2), u"2/2");
  EXPECT_EQ(T->GetParamW(1), u"100%");
}

TEST_F(MapiReceiveTest, AMessageConvertedToNothingIsNeverTriedAgain) {
  Script(MessageDef("card", "", "prop 001A001E IPM.Contact\nprop 0037001F Jane's card\n") +
         FolderDef("INBOX-ENTRY", "root", "Inbox", "IPF.Note", 1, 0, {"card"}));
  Session();
  EXPECT_TRUE(Payloads(Inbox).empty());
  EXPECT_TRUE(HasEvent(70, "A message in \"Inbox\" has been exported to a zero-sized stream (Class: \"IPM.Contact\", "
                           "Subject: \"\")"))
      << EventDump();
  // Removes the first session's events, so that the check at the end sees just those of the
  // second.
  fEntries.clear();
  Restart();
  Session();
  // Nothing was stored, yet the record key was kept and written to disk. Without that, each
  // session would convert the card again and report it again.
  EXPECT_TRUE(Logged("This message has the same RECORD_KEY as a previously received message, skipping. RECORD_KEY " +
                     Utf16ToUtf8(MapiHexW("rk-card"))))
      << Dump();
  EXPECT_FALSE(HasEvent(70, "zero-sized")) << EventDump();
}

// ---- deletion on the server -------------------------------------------------

TEST_F(MapiReceiveTest, StoredMessagesAreDeletedOnTheServerAndOneWhoseStoreFailedStays) {
  DeleteOnServer();
  // Leaves the folder made for "Broken" without a message base, so that storing x fails while a
  // and b succeed.
  NoBase.insert(u"Broken");
  Script(MessageDef("a", InternetText("a")) + MessageDef("b", InternetText("b")) +
         MessageDef("x", InternetText("x")) +
         FolderDef("INBOX-ENTRY", "root", "Inbox", "IPF.Note", 2, 0, {"a", "b"}) +
         FolderDef("broken", "root", "Broken", "IPF.Note", 1, 0, {"x"}));
  Session();
  EXPECT_EQ(Payloads(Inbox).size(), 2u);
  EXPECT_EQ(DeleteCalls(), std::vector<std::string>{"DeleteMessages INBOX-ENTRY a b"});
  EXPECT_TRUE(HasEvent(23)) << "the failed store is reported\n" << EventDump();
  // The message that was not stored is fetched again (and fails again), the
  // deleted ones are gone; nothing more is deleted.
  fEntries.clear();
  Session();
  EXPECT_TRUE(Logged("Checking folder \"Broken\", 1 total message(s)")) << Dump();
  EXPECT_EQ(LoggedStarting("This message has the same RECORD_KEY"), 0) << Dump();
  EXPECT_TRUE(HasEvent(23)) << EventDump();
  EXPECT_EQ(Payloads(Inbox).size(), 2u);
  // The recorded calls of both sessions are counted together, so one means that the second session
  // deleted nothing.
  EXPECT_EQ(DeleteCalls().size(), 1u);
}

// A batch whose folder cannot be made durable is not deleted on the server,
// and its messages are not counted as fetched: the next session stores them
// again (rather than losing them) and deletes them then.
TEST_F(MapiReceiveTest, ABatchThatIsNotDurableIsNeitherDeletedNorCountedAsFetched) {
  DeleteOnServer();
  Script(MessageDef("a", InternetText("a")) + MessageDef("b", InternetText("b")) +
         FolderDef("INBOX-ENTRY", "root", "Inbox", "IPF.Note", 2, 0, {"a", "b"}));
  const std::string Where = fDir;
  // The hook makes syncing a folder below the test's directory fail with EIO, except for paths
  // containing "ex_log"; 0 lets the operation go ahead. It applies to the whole process and is
  // therefore removed before the second session, which has to succeed.
  SetFileFaultHook([Where](TFileFault Kind, const std::u16string &Path) {
    const std::string P = Utf16ToUtf8(Path);
    return Kind == TFileFault::FolderSync && P.rfind(Where, 0) == 0 && P.find("ex_log") == std::string::npos ? EIO
                                                                                                             : 0;
  });
  Session();
  SetFileFaultHook(nullptr);
  EXPECT_TRUE(DeleteCalls().empty());
  // The keys were added as the messages were stored and taken out again when the batch turned out
  // not to be durable. Had they stayed, the next session would skip both messages.
  EXPECT_EQ(AccountFiles(*U).ExchangeRecordKeys->Count(), 0);
  Session();
  EXPECT_EQ(LoggedStarting("This message has the same RECORD_KEY"), 0) << Dump();
  EXPECT_EQ(DeleteCalls(), std::vector<std::string>{"DeleteMessages INBOX-ENTRY a b"});
}

TEST_F(MapiReceiveTest, APartialDeletionOfTenIsDoneAgainInBatchesOfTwo) {
  DeleteOnServer();
  std::string S;
  std::vector<std::string> Ids;
  std::string All = "DeleteMessages INBOX-ENTRY";
  for (int i = 0; i < 10; ++i) {
    Ids.push_back("m" + std::to_string(i));
    S += MessageDef(Ids.back(), InternetText(Ids.back()));
    All += " " + Ids.back();
  }
  Script(S + FolderDef("INBOX-ENTRY", "root", "Inbox", "IPF.Note", 10, 0, Ids) + "deletepartial 1\n");
  Session();
  // The first call names all ten messages and reports a partial result; five calls for m0 m1, m2
  // m3 and so on up to m8 m9 follow. The order is compared too.
  std::vector<std::string> Want{All};
  for (int i = 0; i < 10; i += 2)
    Want.push_back("DeleteMessages INBOX-ENTRY m" + std::to_string(i) + " m" + std::to_string(i + 1));
  EXPECT_EQ(DeleteCalls(), Want);
  EXPECT_EQ(AccountFiles(*U).ExchangeRecordKeys->Count(), 0) << "the deleted messages' keys go";
}

TEST_F(MapiReceiveTest, AFailedDeletionKeepsTheRecordKeysSoNothingIsFetchedTwice) {
  DeleteOnServer();
  Script(MessageDef("a", InternetText("a")) + MessageDef("b", InternetText("b")) +
         FolderDef("INBOX-ENTRY", "root", "Inbox", "IPF.Note", 2, 0, {"a", "b"}) +
         "fail DeleteMessages 0x80004005\n");
  Session();
  EXPECT_EQ(DeleteCalls(), std::vector<std::string>{"DeleteMessages INBOX-ENTRY a b"});
  EXPECT_TRUE(HasEvent(70, "DeleteMessages")) << EventDump();
  // Reading the lists from disk again shows that the keys were saved in spite of the failed
  // deletion. Both messages are still on the server, and without their keys they would be stored
  // twice.
  Restart();
  Session();
  EXPECT_EQ(Payloads(Inbox).size(), 2u);
  EXPECT_EQ(LoggedStarting("This message has the same RECORD_KEY"), 2) << Dump();
}

TEST_F(MapiReceiveTest, AMessageSentFromHereIsSkippedInSentItemsAndDeletedThere) {
  for (bool Delete : {false, true}) {
    TAccountSettings(*U).Set_DelMessages(Delete);
    Script(MessageDef("s1", InternetText("s1")) + MessageDef("s2", InternetText("s2")) +
           FolderDef("sent-id", "root", "Sent Items", "IPF.Note", 2, 0, {"s1", "s2"}));
    // The sending half notes the search key of what it submitted.
    AccountFiles(*U).LoadExchangeIds();
    // Drops the record keys of the first round, so that s2 is fetched again in the second and s1
    // can be recognised by nothing but its search key.
    AccountFiles(*U).ExchangeRecordKeys->Clear();
    AddSubmittedExchangeKeys(*U, "", "sk-s1");
    const std::size_t Before = Payloads(U->SentBox).size();
    Session();
    EXPECT_EQ(Payloads(U->SentBox).size() - Before, 1u) << Delete;
    EXPECT_TRUE(Logged("This message has the same SEARCH_KEY as a previously received message, skipping. SEARCH_KEY " +
                       Utf16ToUtf8(MapiHexW("sk-s1"))))
        << Dump();
    EXPECT_EQ(Logged("Marking this sent message for deletion."), Delete) << Dump();
    if (Delete) {
      // s1 is deleted without having been stored here, since it was sent from this account; s2
      // follows after it was stored.
      EXPECT_EQ(DeleteCalls(), (std::vector<std::string>{"DeleteMessages sent-id s1 s2"}));
    } else {
      EXPECT_TRUE(DeleteCalls().empty());
    }
  }
}

}  // namespace
