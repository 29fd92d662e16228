// The account list and the groups file over a fake account model.

#include "config/account_list.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>

#include "config/damage_test_support.h"
#include "config/damaged_files.h"
#include "config/file_write_failures.h"
#include "config/store_files.h"
#include "config/workplace_settings.h"
#include "foundation/files_paths.h"
#include "foundation/report_except.h"
#include "foundation/system_info.h"
#include "foundation/text_format.h"
#include "platform/utf.h"

namespace {

// Name, Dir, Filters and SharedRefs are filled by position in the brace lists below, so their
// order matters. Stored and FiltersStored record that the code asked the model to save.
struct FakeAccount {
  std::u16string Name, Dir;
  std::vector<std::u16string> Filters;
  std::vector<std::u16string> SharedRefs;
  bool Locked = false, DefMailTo = false, Stored = false, FiltersStored = false;
};

// Puts an in-memory account model behind AccountListModel() while the list and groups files are
// real ones in a temporary folder. Tests set up fAccounts, fRoot and fGroups, call the free
// functions and look at the same members again.
class AccountListTest : public ::testing::Test {
protected:
  void SetUp() override {
    fDir = MakeTempDir();
    ASSERT_FALSE(fDir.empty());
    SetStoreEncrypted(true);
    // The key is set before any store is opened, since the files are enciphered with it.
    SetStoreKey("0123456789abcdef", 16, 2);
    fSavedHooks = WorkplaceSectionHooks();
    fWork = AppendPathW(fDir, u"MAIL/");
    std::filesystem::create_directories(Utf16ToUtf8(fWork));
    // Reads fWork at each call, so a test that changes fWork moves the list file and the groups
    // file with it.
    WorkplaceSectionHooks().WorkingDirectory = [this] { return fWork; };
    // The hooks below capture this fixture, so the former model is kept and put back in TearDown;
    // otherwise they would outlive the object they point to.
    fSavedModel = AccountListModel();
    auto &m = AccountListModel();
    m.Count = [this] { return fAccounts.size(); };
    m.Name = [this](std::size_t i) { return fAccounts[i].Name; };
    // Dir holds the macro form that AddAccount receives, so it is expanded on the way out.
    m.DirExpanded = [this](std::size_t i) { return ExpandPathMacros(fAccounts[i].Dir); };
    m.Locked = [this](std::size_t i) { return fAccounts[i].Locked; };
    m.AddAccount = [this](const std::u16string &N, const std::u16string &D) { fAccounts.push_back({N, D, {}, {}}); };
    m.DefaultAccount = [this] { return fDefault; };
    m.SetDefaultAccount = [this](std::ptrdiff_t i) { fDefault = i; };
    m.DefMailTo = [this](std::size_t i) { return fAccounts[i].DefMailTo; };
    m.ClearDefMailTo = [this](std::size_t i) {
      fAccounts[i].DefMailTo = false;
      fAccounts[i].Stored = true;
    };
    // Marks the groups as existing even when none follow, because StoreUserGroups writes nothing
    // until they have been loaded once.
    m.ResetGroups = [this] {
      fGroups.clear();
      fGroupsExist = true;
    };
    // The layout of one group belongs to the model; here it is a length byte and that many bytes.
    // A read past the end throws before push_back, so a cut-off group is never added.
    m.LoadGroup = [this](TStream &S) {
      std::uint8_t len;
      S.ReadBuffer(&len, 1);
      std::string s(len, '\0');
      if (len) S.ReadBuffer(s.data(), len);
      fGroups.push_back(s);
    };
    m.GroupsExist = [this] { return fGroupsExist; };
    m.GroupCount = [this] { return fGroups.size(); };
    m.StoreGroup = [this](std::size_t i, TStream &S) {
      // One length byte limits a test group to 255 bytes.
      auto len = static_cast<std::uint8_t>(fGroups[i].size());
      S.WriteBuffer(&len, 1);
      S.WriteString(fGroups[i]);
    };
    // With a root account present, CheckupFilters visits it before the listed accounts, so its
    // identifiers win over theirs.
    m.HasRoot = [] { return true; };
    // Answers from memory, which is why no LoadFilters hook is needed. The root's index is the
    // largest size_t and must be caught before fAccounts is indexed.
    m.FilterIds = [this](std::size_t i) { return i == kRootAccountIndex ? fRoot.Filters : fAccounts[i].Filters; };
    m.DelSharedFilter = [this](const std::u16string &Id) {
      for (auto &a : fAccounts) std::erase(a.SharedRefs, Id);
      std::erase(fRoot.SharedRefs, Id);
    };
    m.RenewFilterId = [this](std::size_t i, std::size_t f) {
      auto &a = i == kRootAccountIndex ? fRoot : fAccounts[i];
      // Gives new1, new2 and so on in call order; the single digit covers nine renewals in a test.
      a.Filters[f] = u"new" + std::u16string(1, static_cast<char16_t>(u'0' + fNextId++));
      return a.Filters[f];
    };
    m.StoreFilterChanges = [this](std::size_t i) {
      (i == kRootAccountIndex ? fRoot : fAccounts[i]).FiltersStored = true;
    };
    // The name is a static that lives across tests, so it is emptied both here and in TearDown.
    DefaultMailtoName().clear();
  }
  void TearDown() override {
    AccountListModel() = fSavedModel;
    WorkplaceSectionHooks() = fSavedHooks;
    DefaultMailtoName().clear();
    ClearStoreKey();
    std::filesystem::remove_all(Utf16ToUtf8(fDir));
  }
  // The folder must really exist, because loading drops an entry whose folder is not there.
  std::u16string MakeAccountDir(const std::u16string &Name) {
    std::u16string d = AppendPathW(fWork, Name);
    std::filesystem::create_directories(Utf16ToUtf8(d));
    return d;
  }
  // Goes through the store writer, so the content is enciphered like a real groups file and only
  // its plain bytes are up to the test.
  void WriteGroupsFile(const std::string &Content) {
    TMemoryStream m(Content);
    SaveStreamToStoreFile(GroupsFileName(), m);
  }

  std::u16string fDir, fWork;
  TWorkplaceSectionHooks fSavedHooks;
  TAccountListModel fSavedModel;
  std::vector<FakeAccount> fAccounts;
  FakeAccount fRoot;
  // An index into fAccounts; -1 means that there is no default account.
  std::ptrdiff_t fDefault = -1;
  std::vector<std::string> fGroups;
  bool fGroupsExist = false;
  int fNextId = 1;
};

TEST_F(AccountListTest, MissingFolderIsSkippedAndTheNextStoreDropsIt) {
  {
    auto store = OpenAccountListStorage(false);
    store->WriteInteger(u"Count", 3);
    store->WriteNonPathString(u"User #1", u"One");
    store->WritePathString(u"Dir #1", MakeAccountDir(u"One"));
    store->WriteNonPathString(u"User #2", u"Gone");
    // This folder is never created. The entry has both a name and a folder text, so it counts as
    // gone and not as damage.
    store->WritePathString(u"Dir #2", AppendPathW(fWork, u"Gone"));
    store->WriteNonPathString(u"User #3", u"Three");
    store->WritePathString(u"Dir #3", MakeAccountDir(u"Three"));
    store->Flush();
  }
  // The store is enciphered: the names are not in the file in the clear.
  std::string plain;
  // Reads through the store and so gets the deciphered text; the plain ifstream below sees the
  // bytes as they lie on disk.
  LoadStoreFileToAnsiString(AccountListFileName(), plain);
  EXPECT_NE(plain.find("Three"), std::string::npos);
  std::ifstream f(Utf16ToUtf8(AccountListFileName()), std::ios::binary);
  std::string raw((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  EXPECT_EQ(raw.find("Three"), std::string::npos);

  EXPECT_TRUE(LoadUsersDepotData(true));
  // Three was entry 3 in the file but is index 1 in the model, since the dropped entry leaves no
  // gap.
  ASSERT_EQ(fAccounts.size(), 2u);
  EXPECT_EQ(fAccounts[0].Name, u"One");
  EXPECT_EQ(fAccounts[1].Name, u"Three");
  EXPECT_EQ(ExpandPathMacros(fAccounts[1].Dir), AppendPathW(fWork, u"Three"));
  EXPECT_TRUE(fGroupsExist);  // the groups were read (none there)

  // Index 1 is Three. The rewrite stores the default by name, under the mail-link key as well.
  fDefault = 1;
  WriteAccountListFile();
  auto store = OpenAccountListStorage(true);
  EXPECT_EQ(store->ReadInteger(u"Count", 0), 2);
  // Entries are numbered afresh from 1, so Three moves from #3 to #2.
  EXPECT_EQ(store->ReadNonPathString(u"User #2", u""), u"Three");
  EXPECT_EQ(store->ReadNonPathString(u"Default mailto User", u""), u"Three");
  EXPECT_EQ(store->ReadPathString(u"Dir #2", u""), AppendPathW(fWork, u"Three"));
}

TEST_F(AccountListTest, WorkingDirectoryEntryAndEmptyListsLoadNothing) {
  // Without a file the missing count is no damage: nothing is reported, and the load just answers
  // false.
  EXPECT_FALSE(LoadUsersDepotData(true));  // no file at all
  {
    auto store = OpenAccountListStorage(false);
    store->WriteInteger(u"Count", 0);
    store->Flush();
  }
  // A count of 0 was written, so the list is read as sound and empty, unlike a file with no count
  // at all.
  EXPECT_FALSE(LoadUsersDepotData(true));  // a list of no accounts
  {
    auto store = OpenAccountListStorage(false);
    store->WriteInteger(u"Count", 1);
    store->WriteNonPathString(u"User #1", u"Self");
    store->WritePathString(u"Dir #1", fWork);
    store->Flush();
  }
  // The load answers true because it ran through, though its one entry was dropped for naming the
  // working directory.
  EXPECT_TRUE(LoadUsersDepotData(true));
  EXPECT_TRUE(fAccounts.empty());
  EXPECT_FALSE(IsReportedDamaged(AccountListFileName()));
}

// A list that lost entries or every byte is told once, logged and kept
// aside by the next rewrite; its sound entries load, and no account stands
// in for a lost one (an empty folder would be the working directory).
TEST_F(AccountListTest, ListsCutShortOrEmptyAreToldKeptAsideAndLoadNoNamelessAccount) {
  struct Entry {
    const char16_t *Name;  // nullptr: no line
    const char16_t *Dir;   // nullptr: no line; else a folder made in the working directory
  };
  // Name is the text shown on failure, Count is what the file claims, Entries is what it really
  // holds, and Loaded is the names that must survive.
  struct Case {
    const char *What;
    bool EmptyFile;
    std::int32_t Count;
    std::vector<Entry> Entries;
    std::vector<std::u16string> Loaded;
  };
  // The loop is bounded by the keys present. In the last case the section has three, Count, User
  // #1 and Dir #1, so at most three entries are tried and not two billion; entry 2 is then the
  // first bad one.
  const Case cases[] = {
      {"count 3, entries 1 and 2", false, 3, {{u"One", u"One"}, {u"Two", u"Two"}}, {u"One", u"Two"}},
      {"a file of no bytes", true, 0, {}, {}},
      {"an entry without its folder", false, 2, {{u"One", u"One"}, {u"NoDir", nullptr}}, {u"One"}},
      {"an entry without its name", false, 2, {{nullptr, u"Nameless"}, {u"Two", u"Two"}}, {u"Two"}},
      {"a count far beyond the entries", false, 2000000000, {{u"One", u"One"}}, {u"One"}},
  };
  const std::u16string root = fWork;
  int n = 0;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.What);
    // A working directory of its own: each file is told once per process.
    fWork = AppendPathW(root, u"case" + Utf8ToUtf16(std::to_string(++n)) + u"/");
    // Damage reports are remembered by file, so without a new folder the later cases would show no
    // box.
    std::filesystem::create_directories(Utf16ToUtf8(fWork));
    fAccounts.clear();
    const std::string file = Utf16ToUtf8(AccountListFileName());
    if (c.EmptyFile) {
      // Written past the store code, which gives a file of no bytes at all.
      WriteRawFile(file, "");
    } else {
      auto store = OpenAccountListStorage(false);
      store->WriteInteger(u"Count", c.Count);
      for (std::size_t i = 0; i < c.Entries.size(); ++i) {
        const auto k = static_cast<std::int32_t>(i + 1);
        // A null leaves the line out altogether, which is how a lost name or folder is made.
        if (c.Entries[i].Name) store->WriteNonPathString(FormatW(u"User #%d", {k}), c.Entries[i].Name);
        if (c.Entries[i].Dir) store->WritePathString(FormatW(u"Dir #%d", {k}), MakeAccountDir(c.Entries[i].Dir));
      }
      store->Flush();
    }
    // The exact bytes before loading, to show that the load leaves the file alone and that the
    // rewrite keeps these same bytes aside.
    const std::string damaged = ReadRawFile(file);
    SetExLogFolderForTest(fWork);
    {
      // Catches the message boxes, so they can be counted and none waits for an answer.
      TBoxRecorderScope boxes;
      LoadUsersDepotData(true);
      std::vector<std::u16string> names;
      for (const auto &a : fAccounts) {
        EXPECT_FALSE(a.Name.empty());
        EXPECT_FALSE(a.Dir.empty());
        // A lost folder must not turn into the working directory, whose files belong to the root
        // account.
        EXPECT_NE(ExpandPathMacros(a.Dir), fWork);
        names.push_back(a.Name);
      }
      EXPECT_EQ(names, c.Loaded);
      // Fatal, because the next line reads the first box.
      ASSERT_EQ(boxes.Boxes->Texts.size(), 1u);
      EXPECT_NE(boxes.Boxes->Texts[0].find("USERDEPT.ENI"), std::string::npos) << boxes.Boxes->Texts[0];
      EXPECT_NE(ReadExLogText(Utf16ToUtf8(fWork) + "ex_log.txt").find(file + "\" cannot be read"), std::string::npos);
      EXPECT_TRUE(ReadRawFile(file) == damaged);

      // The rewrite keeps the damaged list aside and writes the loaded accounts.
      WriteAccountListFile();
      EXPECT_TRUE(ReadRawFile(file + ".damaged") == damaged);
      // The default of -1 tells a missing count from a stored 0, which the empty file case
      // expects.
      EXPECT_EQ(OpenAccountListStorage(true)->ReadInteger(u"Count", -1), static_cast<std::int32_t>(c.Loaded.size()));
      // AddAccount appends, so the second load needs an empty list for its size to be compared.
      fAccounts.clear();
      LoadUsersDepotData(true);
      EXPECT_EQ(fAccounts.size(), c.Loaded.size());
      EXPECT_EQ(boxes.Boxes->Texts.size(), 1u);  // the new list is sound
      EXPECT_FALSE(IsReportedDamaged(AccountListFileName()));
    }
    SetExLogFolderForTest(u"");
  }
}

TEST_F(AccountListTest, ListUnderAnotherKeyIsToldAndKeptBeforeItIsRewritten) {
  {
    auto store = OpenAccountListStorage(false);
    store->WriteInteger(u"Count", 1);
    store->WriteNonPathString(u"User #1", u"One");
    store->WritePathString(u"Dir #1", MakeAccountDir(u"One"));
    store->Flush();
  }
  const std::string file = Utf16ToUtf8(AccountListFileName());
  // With the file under another key the count does not read, and a file that exists without a
  // count is reported as damaged before any entry is tried.
  DamageStoreFile(file, TFileDamage::AnotherKey, "0123456789abcdef");
  const std::string damaged = ReadRawFile(file);
  SetExLogFolderForTest(fWork);
  TBoxRecorderScope boxes;
  EXPECT_FALSE(LoadUsersDepotData(true));
  EXPECT_TRUE(fAccounts.empty());
  ASSERT_EQ(boxes.Boxes->Texts.size(), 1u);
  EXPECT_NE(boxes.Boxes->Texts[0].find("USERDEPT.ENI"), std::string::npos) << boxes.Boxes->Texts[0];
  EXPECT_NE(ReadExLogText(Utf16ToUtf8(fWork) + "ex_log.txt").find(file), std::string::npos);
  EXPECT_TRUE(ReadRawFile(file) == damaged);
  // The shutdown's rewrite keeps the old list aside first.
  WriteAccountListFile();
  EXPECT_TRUE(ReadRawFile(file + ".damaged") == damaged);
  // No account was loaded, so the new list holds a count of 0; -1 would mean that no count was
  // written.
  EXPECT_EQ(OpenAccountListStorage(true)->ReadInteger(u"Count", -1), 0);
  SetExLogFolderForTest(u"");
}

TEST_F(AccountListTest, DefaultMailtoIgnoresCaseAndClearsOtherUnlockedFlags) {
  fAccounts = {{u"Work", u"", {}, {}}, {u"Home", u"", {}, {}}, {u"Other", u"", {}, {}}};
  // Two other accounts carry the mail-link flag: Work is open and must lose it, Other is locked
  // and must keep it.
  fAccounts[0].DefMailTo = true;
  fAccounts[2].DefMailTo = true;
  fAccounts[2].Locked = true;
  DefaultMailtoName() = u"HOME";
  AdjustDefaultUser();
  // HOME matches Home at index 1, whatever the case of the letters.
  EXPECT_EQ(fDefault, 1);
  EXPECT_FALSE(fAccounts[0].DefMailTo);
  EXPECT_TRUE(fAccounts[0].Stored);
  EXPECT_TRUE(fAccounts[2].DefMailTo);  // locked: left alone
  EXPECT_FALSE(fAccounts[2].Stored);
}

TEST_F(AccountListTest, GroupsRoundTripAndForeignSignatureLoadsNone) {
  // Set by hand, as no load has run; StoreUserGroups would otherwise return without writing.
  fGroupsExist = true;
  fGroups = {"alpha", "beta"};
  StoreUserGroups();
  fGroups.clear();
  LoadUserGroups();
  EXPECT_EQ(fGroups, (std::vector<std::string>{"alpha", "beta"}));

  // The signature's frame: 0x06, its length and its bytes, then the count.
  std::string raw;
  LoadStoreFileToAnsiString(GroupsFileName(), raw);
  std::string sig = Utf16ToUtf8(GetInternalNameText()) + " Groups file\r\n\x1A";
  // Guards the indexing below: the tag, the length and the signature must be there with something
  // after them.
  ASSERT_GT(raw.size(), sig.size() + 2);
  EXPECT_EQ(static_cast<unsigned char>(raw[0]), 0x06);
  EXPECT_EQ(static_cast<unsigned char>(raw[1]), sig.size());
  EXPECT_EQ(raw.substr(2, sig.size()), sig);
  // The count of two groups in its smallest form: 02 marks a one-byte integer and the second 02 is
  // its value.
  EXPECT_EQ(raw.substr(2 + sig.size(), 2), std::string("\x02\x02", 2));

  std::string foreign = "Another Groups file\r\n\x1A";
  // Everything after the signature is well formed, a count of 1 and the one-letter group x, so
  // only the foreign signature can stop the load.
  WriteGroupsFile(std::string("\x06", 1) + static_cast<char>(foreign.size()) + foreign + "\x02\x01\x01x");
  LoadUserGroups();
  // The groups are reset before the file is looked at, so a refused file leaves an empty list and
  // not the old one.
  EXPECT_TRUE(fGroups.empty());
  // The next store overwrites the foreign file.
  fGroups = {"gamma"};
  StoreUserGroups();
  fGroups.clear();
  LoadUserGroups();
  EXPECT_EQ(fGroups, (std::vector<std::string>{"gamma"}));
}

// The groups are stored at every close: the same groups leave the file in
// place (the same inode), another group is written and read back.
TEST_F(AccountListTest, StoringTheSameGroupsLeavesTheFileAndAChangeReachesIt) {
  // Answers 0 when the file cannot be read by stat, which the assertion below rules out.
  const auto inode = [](const std::u16string &P) {
    struct stat st {};
    return ::stat(Utf16ToUtf8(P).c_str(), &st) == 0 ? st.st_ino : 0;
  };
  fGroupsExist = true;
  fGroups = {"alpha", "beta"};
  StoreUserGroups();
  const auto before = inode(GroupsFileName());
  ASSERT_NE(before, 0u);
  StoreUserGroups();
  EXPECT_EQ(inode(GroupsFileName()), before);
  // Differs in one letter and keeps the length, so comparing sizes alone would miss the change.
  fGroups = {"alpha", "betb"};
  StoreUserGroups();
  // A changed file is put in place as a new one, so its inode differs from the first.
  EXPECT_NE(inode(GroupsFileName()), before);
  fGroups.clear();
  LoadUserGroups();
  EXPECT_EQ(fGroups, (std::vector<std::string>{"alpha", "betb"}));
}

// The groups are written as the program closes: a disk that refuses the
// file tells the user that the session's changes to them are lost (in the
// sentence of the data stores, with the process to exit with 1) and leaves
// the file as it was; nothing is thrown at the close.
TEST_F(AccountListTest, AGroupsFileTheDiskRefusesIsToldAsLost) {
  fGroupsExist = true;
  fGroups = {"alpha"};
  StoreUserGroups();
  std::vector<TDCSWriteFailure> Told;
  SetDCSWriteFailureReport([&](const TDCSWriteFailure &F) { Told.push_back(F); });
  const std::u16string File = GroupsFileName();
  // Fails only writes to the groups file, with the error of a full disk; 0 lets each other
  // operation through.
  SetFileFaultHook([File](TFileFault Kind, const std::u16string &P) {
    return Kind == TFileFault::Write && P == File ? ENOSPC : 0;
  });
  fGroups = {"alpha", "beta"};
  EXPECT_NO_THROW(StoreUserGroups());
  // Both hooks are removed before the assertions, so a fatal one cannot leave behind a report hook
  // that points at the local Told.
  SetFileFaultHook(nullptr);
  SetDCSWriteFailureReport(nullptr);
  ASSERT_EQ(Told.size(), 1u);
  EXPECT_EQ(Told[0].FileName, File);
  EXPECT_EQ(Told[0].Error, ENOSPC);
  // The failure must be marked as one at closing, when there is no later store to make up for it.
  EXPECT_TRUE(Told[0].Closing);
  EXPECT_TRUE(DCSWriteFailed());
  fGroups.clear();
  LoadUserGroups();
  // The refused write left the earlier file whole, so beta is missing and alpha is still there.
  EXPECT_EQ(fGroups, std::vector<std::string>{"alpha"});
}

TEST_F(AccountListTest, DamagedGroupsFileKeepsWhatWasRead) {
  // UTF-8 and the low-byte form agree for plain ASCII, so the signature can be built this way
  // here.
  std::string sig = Utf16ToUtf8(GroupsFileSignature());
  std::string head = std::string("\x06", 1) + static_cast<char>(sig.size()) + sig;
  // Count 3, one whole group, then a cut-off one.
  WriteGroupsFile(head + std::string("\x02\x03\x02ok\x05x", 7));
  // The content reads as count 3, then 02 o k, then 05 x. The third field asks for five bytes and
  // finds one, so the read throws; LoadUserGroups logs it and keeps the group already added.
  LoadUserGroups();
  EXPECT_EQ(fGroups, (std::vector<std::string>{"ok"}));
  // A huge count is refused before any group is read.
  WriteGroupsFile(head + std::string("\x04\xFF\xFF\xFF\x7F", 5));
  // The tag 04 and the bytes FF FF FF 7F give 2147483647, far more than the bytes in the file, so
  // the count is refused.
  LoadUserGroups();
  EXPECT_TRUE(fGroups.empty());
}

TEST_F(AccountListTest, DuplicateFilterIdsAreRenumberedAndSharedReferencesDropped) {
  fRoot.Filters = {u"r1"};
  fAccounts = {{u"A", u"", {}, {}}, {u"B", u"", {}, {}}};
  fAccounts[0].Filters = {u"f1", u"f2"};
  // The order of visits is root, A, B. By then r1, f1 and f2 are taken, so f3 stays while f1
  // becomes new1 and r1 becomes new2.
  fAccounts[1].Filters = {u"f3", u"f1", u"r1"};
  // Once f1 and r1 prove to be doubled, references to them no longer name one filter and are
  // removed everywhere, even though A and the root keep those identifiers.
  fAccounts[0].SharedRefs = {u"f1", u"r1"};
  fAccounts[1].SharedRefs = {u"f3"};
  CheckupFilters();
  EXPECT_EQ(fAccounts[0].Filters, (std::vector<std::u16string>{u"f1", u"f2"}));
  EXPECT_EQ(fAccounts[1].Filters, (std::vector<std::u16string>{u"f3", u"new1", u"new2"}));
  // Only an account whose filters were renumbered is stored, which here is B alone.
  EXPECT_FALSE(fAccounts[0].FiltersStored);
  EXPECT_TRUE(fAccounts[1].FiltersStored);
  EXPECT_FALSE(fRoot.FiltersStored);
  EXPECT_TRUE(fAccounts[0].SharedRefs.empty());
  EXPECT_EQ(fAccounts[1].SharedRefs, (std::vector<std::u16string>{u"f3"}));
}

TEST_F(AccountListTest, LoadAtStartupOnlyWhenTheListIsEmpty) {
  fAccounts = {{u"Kept", u"", {}, {}}};
  {
    auto store = OpenAccountListStorage(false);
    store->WriteInteger(u"Count", 1);
    store->WriteNonPathString(u"User #1", u"Other");
    store->Flush();
  }
  // Returns as soon as it sees an account in the model, before the file is opened or the filters
  // are checked.
  LoadAccountsAtStartup();
  ASSERT_EQ(fAccounts.size(), 1u);
  EXPECT_EQ(fAccounts[0].Name, u"Kept");
}

TEST(AccountListSignatures, QuickTemplateSignature) {
  // Has the same frame as the groups signature: the internal name, its own text, then CR, LF and
  // 0x1A.
  EXPECT_EQ(QuickTemplateFileSignature(), GetInternalNameText() + u" User Quick Template file\r\n\x1A");
}

}  // namespace
