/*
 * Feeds the readers of the older account files with sample images, hand-built bytes and cut-off
 * copies, and checks what lands in the account. The Read and Apply functions get the bytes
 * directly, while the Load functions find a file that PutFile has placed in the account's home.
 * Folder and rule tests need an account with a folder tree first, because records are merged into
 * that tree or resolved against it. The service hooks are shared between tests, so a test that
 * fills them relies on their being emptied again before the next one runs.
 */
#include "model/account_legacy_files.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "config/config_db_items.h"
#include "config/store_files.h"
#include "foundation/charsets.h"
#include "model/account_filters.h"
#include "model/account_settings.h"
#include "model/account_test_support.h"
#include "model/folder.h"
#include "model/folder_settings.h"
#include "model/template_stores.h"
#include "msgformat/mail_text_helpers.h"

namespace {

// Opens in binary mode so that no line-end translation alters the image. A file that cannot be
// opened gives an empty string here, and the caller's expectations have to notice it.
std::string ReadTestFile(const std::string &Name) {
  std::ifstream f(std::string(PELLAM_TESTDATA_DIR) + "/legacy_account/" + Name, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

// Builds the four bytes lowest first, whatever the host's byte order. The cast to unsigned keeps
// the shift well defined for negative input: -5 gives FB FF FF FF.
std::string LE32(std::int32_t V) {
  std::string s(4, '\0');
  for (int i = 0; i < 4; ++i) s[static_cast<std::size_t>(i)] = static_cast<char>((static_cast<std::uint32_t>(V) >> (8 * i)) & 0xFF);
  return s;
}

// Lists only the direct children, in tree order, so comparing the result with a whole vector
// checks order and absence as well as presence.
std::vector<std::u16string> TopNames(TMailFolder *Root) {
  std::vector<std::u16string> out;
  for (TMailFolder *F : Root->GetFolderList().Items()) out.push_back(F->GetSearchableName());
  return out;
}

class LegacyFilesTest : public AccountFixture {
protected:
  void SetUp() override {
    AccountFixture::SetUp();
    // The samples hold ANSI text as well as Unicode. Fixing the code page makes those bytes decode
    // alike on every machine.
    SetLegacyAnsiCodePage(1252);
  }
  void TearDown() override {
    // Hooks set by a test may capture its local variables by reference, so they must not outlive
    // it.
    LegacyFileServices() = TLegacyFileServices();
    AccountFixture::TearDown();
  }
  // Puts an image into the account's home as the store keeps its files.
  void PutFile(TUser *U, const std::u16string &TableName, const std::string &Bytes) {
    // The directory has to exist before the store file can be written into it.
    ForceDirectoriesLogged(AccountFiles(*U).HomeDir());
    TMemoryStream ms(Bytes);
    SaveStreamToStoreFile(AccountFiles(*U).FileInHome(TableName), ms);
  }
  // CreateFolders makes the root that the folder readers take as U->Folders. Tests of values and
  // templates need no tree and call Add alone.
  TUser *WithFolders(const std::u16string &Name) {
    TUser *U = Add(Name);
    U->CreateFolders();
    return U;
  }
};

TEST_F(LegacyFilesTest, ValueRecordsApplyByTagAndStopAtTheEndTag) {
  TUser *U = Add(u"A");
  EXPECT_TRUE(ApplyLegacyValueRecords(*U, ReadTestFile("ACCOUNT.CFG")));
  TAccountSettings S(*U);
  EXPECT_EQ(S.GetMaxLog(), 50);
  EXPECT_EQ(S.GetFromName(), u"J\u00f6rg");  // after the unknown tag 200 of length 12
  EXPECT_EQ(S.GetPort_Pop(), 1110);
  EXPECT_EQ(S.GetImapRootUtf7Encoded(), "INBOX");
  EXPECT_NE(S.GetMaxDays(), 99);  // the record after tag -1 is not read

  const std::string pwd = ScramblePassword(u"s3cr\u00e9t", true);
  // A record is a tag, the byte length of its payload, then the payload. A string payload starts
  // with its own length, so 6 scrambled bytes would give a record length of 10 and an inner length
  // of 6.
  const std::string rec16 = LE32(16) + LE32(static_cast<std::int32_t>(4 + pwd.size())) +
                            LE32(static_cast<std::int32_t>(pwd.size())) + pwd;
  // False only says that the data ended without tag -1. The record before that point is applied
  // all the same, as the password shows.
  EXPECT_FALSE(ApplyLegacyValueRecords(*U, rec16));
  EXPECT_EQ(S.GetReceivePassword(), u"s3cr\u00e9t");
}

TEST_F(LegacyFilesTest, ValuesFileIsReadWhenTheCurrentOneIsMissing) {
  TUser *U = Add(u"A");
  PutFile(U, GetAccountCfgFileName(), ReadTestFile("ACCOUNT.CFG"));
  // Only the older file was put into the home, so this load has to fall back on it.
  AccountFiles(*U).LoadValues(false);
  TAccountSettings S(*U);
  EXPECT_EQ(S.GetMaxLog(), 50);
  EXPECT_EQ(S.GetVFolderTemplate(), u"* %Name *");
  EXPECT_GT(AccountFiles(*U).CFGAge, 0);
  // The older file is only read.
  EXPECT_TRUE(IsExistingFile(AccountFiles(*U).FileInHome(GetAccountCfgFileName())));
}

TEST_F(LegacyFilesTest, FolderListKeepsSentMailOverSentAndNestsRecords) {
  TUser *U = WithFolders(u"A");
  bool expanded = false;
  ReadLegacyFolderImage(*U, ReadTestFile("ACCOUNT.FLX"), U->Folders, &expanded);
  // The whole list is compared, so a leftover second sent folder or a changed order would fail
  // here.
  EXPECT_EQ(TopNames(U->Folders), (std::vector<std::u16string>{u"Inbox", u"Sent Mail", u"Trash"}));
  EXPECT_TRUE(expanded);
  TMailFolder *inbox = U->Folders->GetSubfolder(0);
  EXPECT_EQ(inbox->GetInt(221), 500);
  EXPECT_TRUE(inbox->GetBool(202));
  // The UTF-8 name wins over the ANSI one.
  EXPECT_EQ(TopNames(U->Folders->GetSubfolder(1)), (std::vector<std::u16string>{u"2024", u"Jahr \u00e4"}));
}

TEST_F(LegacyFilesTest, FolderListIsMergedIntoTheTreeByLoadFolders) {
  TUser *U = WithFolders(u"A");
  PutFile(U, GetAccountFlxFileName(), ReadTestFile("ACCOUNT.FLX"));
  AccountFiles(*U).LoadFolders(false);
  ASSERT_NE(U->Folders, nullptr);
  const auto names = TopNames(U->Folders);
  // Names are looked up one by one because the merged tree may hold folders besides those of the
  // file.
  for (const char16_t *n : {u"Inbox", u"Sent Mail", u"Trash"})
    EXPECT_NE(std::find(names.begin(), names.end(), n), names.end()) << Utf16ToUtf8(n);
  EXPECT_EQ(std::find(names.begin(), names.end(), u"SENT"), names.end());
  EXPECT_NE(U->FindFolder(u"Sent Mail\\2024"), nullptr);
  EXPECT_TRUE(IsExistingFile(AccountFiles(*U).FileInHome(GetAccountFlxFileName())));
}

TEST_F(LegacyFilesTest, RulesGetUniqueNamesFoldersAndDropSetsPastTheFifth) {
  TUser *U = WithFolders(u"A");
  // Rules name their folders, and the names are resolved against the tree during the read, so both
  // folders must exist beforehand.
  for (const char16_t *n : {u"Inbox", u"Trash"}) Sub(U, U->Folders, n);
  TLegacyRuleLists lists;
  ReadLegacyRuleImage(*U, ReadTestFile("ACCOUNT.SRX"), lists);
  ASSERT_EQ(lists[0].size(), 3u);
  EXPECT_EQ(lists[0][0]->Name, u"Spam");
  // Names are compared without regard to case and must be unique within a set. The search for a
  // free number also counts rules that come later in the file.
  EXPECT_EQ(lists[0][1]->Name, u"spam #2");  // "Spam #1" is taken by the third rule
  EXPECT_EQ(lists[0][2]->Name, u"Spam #1");
  EXPECT_EQ(lists[0][0]->Source, U->FindFolder(u"Inbox"));
  EXPECT_EQ(lists[0][0]->Target, U->FindFolder(u"Trash"));
  // Without a source a rule takes the first top-level folder, and its target its source.
  EXPECT_EQ(lists[0][1]->Source, U->Folders->GetSubfolder(0));
  EXPECT_EQ(lists[0][1]->Target, lists[0][1]->Source);
  EXPECT_TRUE(lists[0][0]->Active);
  EXPECT_EQ(lists[0][0]->L, (std::vector<std::u16string>{u"a", u"b", u"c"}));
  EXPECT_TRUE(lists[0][0]->AltConditions.empty());
  EXPECT_EQ(lists[0][0]->AddAddrItems, 8);
  // The index is the set number less one, so this is set 4. Its second rule gets #1 because no
  // other rule there holds that name.
  ASSERT_EQ(lists[3].size(), 2u);
  EXPECT_EQ(lists[3][1]->Name, u"dup #1");
  EXPECT_EQ(lists[2].size(), 1u);
  EXPECT_TRUE(lists[4].empty());
}

// A second read matches rules by name, ignoring case, and refills the existing object, so pointers
// to it stay valid. Rules that the file no longer names are dropped.
TEST_F(LegacyFilesTest, RulesReadAgainKeepTheObjectsOfTheSameName) {
  TUser *U = WithFolders(u"A");
  TLegacyRuleLists lists;
  auto old = std::make_unique<TLegacyRule>();
  old->Name = u"READ";
  // Taken before the move: moving the unique_ptr changes the owner, not the address.
  TLegacyRule *kept = old.get();
  lists[2].push_back(std::move(old));
  auto gone = std::make_unique<TLegacyRule>();
  gone->Name = u"Not in the file";
  lists[2].push_back(std::move(gone));
  ReadLegacyRuleImage(*U, ReadTestFile("ACCOUNT.SRX"), lists);
  ASSERT_EQ(lists[2].size(), 1u);
  EXPECT_EQ(lists[2][0].get(), kept);
  EXPECT_EQ(kept->Name, u"Read");
}

TEST_F(LegacyFilesTest, RulesConvertIntoTheFilterStoreSetBySet) {
  TUser *U = WithFolders(u"A");
  PutFile(U, GetAccountSrxFileName(), ReadTestFile("ACCOUNT.SRX"));
  EXPECT_EQ(LoadLegacyRules(*U, AccountFiles(*U).FileInHome(GetAccountSrxFileName())), 0);
  EXPECT_EQ(LoadLegacyRules(*U, AccountFiles(*U).FileInHome(u"/MISSING.SRX")), 1);

  // A store without any sets is enough, since the conversion is observed through the hooks alone.
  struct TNoStore : TAbstractFilterStorage {
    TAbstractMsgFilterList *GetFilterSet(int) override { return nullptr; }
    void Update() override {}
    void SetFileName(const std::u16string &) override {}
  };
  AccountFilterServices().CreateFilterStorage = [](TUser &, const std::u16string &) {
    return std::make_unique<TNoStore>();
  };
  std::vector<std::pair<int, std::u16string>> converted;
  std::vector<int> stored;
  int sessions = 0;
  auto &S = LegacyFileServices();
  S.ConvertOldRuleToFilter = [&](TUser &, TAbstractFilterStorage &, const TLegacyRule &R, int Set) {
    converted.emplace_back(Set, R.Name);
    // An empty filter must not end the conversion; the remaining rules are still offered.
    return std::shared_ptr<TAbstractMessageFilter>();
  };
  S.StoreSet = [&](TAbstractFilterStorage &, int Set) { stored.push_back(Set); };
  S.BeginWrite = [&](TAbstractFilterStorage &) { ++sessions; };
  S.EndWrite = [&](TAbstractFilterStorage &) { ++sessions; };
  ConvertRulesToStore(*U);  // no store yet: nothing to convert into
  EXPECT_TRUE(converted.empty());
  AccountFilters(*U).CreateFilterDB(AccountFiles(*U).FileInHome(GetAccountSortingFileName()));
  // The earlier call without a store must have left the rule lists intact, or nothing would be
  // converted now.
  ConvertRulesToStore(*U);
  // TearDown above empties only the legacy hooks, so this factory is put back here to keep the
  // stub store out of other tests.
  AccountFilterServices() = TAccountFilterServices();
  EXPECT_EQ(converted, (std::vector<std::pair<int, std::u16string>>{
                           {1, u"Spam"}, {1, u"spam #2"}, {1, u"Spam #1"}, {3, u"Read"}, {4, u"Dup"}, {4, u"dup #1"}}));
  // Sets 2 and 5 have no rules in the sample but are written too.
  EXPECT_EQ(stored, (std::vector<int>{1, 2, 3, 4, 5}));
  // One counter serves both hooks: one opening and one closing make 2, whereas a session for each
  // set would make 10.
  EXPECT_EQ(sessions, 2);
}

TEST_F(LegacyFilesTest, QuickTemplatesNeedAKnownSignatureInEitherForm) {
  TUser *U = Add(u"A");
  const std::string qtn = ReadTestFile("ACCOUNT.QTN");
  std::string scrambled = qtn;
  // XOR with the same byte undoes itself, so one operation serves both ways: 'H' is 0x48, becomes
  // 0x12, and a second pass gives 0x48 again.
  for (char &c : scrambled) c = static_cast<char>(c ^ kQuickTemplateScrambleKey);
  for (const std::string *image : std::vector<const std::string *>{&qtn, &scrambled}) {
    auto T = ReadLegacyTemplateImage(*U, *image);
    ASSERT_EQ(T.size(), 2u);  // "HI" repeats " hi " once trimmed and upper-cased
    EXPECT_EQ(T[0]->Handle(), u"hi");
    EXPECT_EQ(T[0]->Template(), u"Hello %To");
    EXPECT_TRUE(T[0]->ForNew());
    EXPECT_FALSE(T[0]->ForReply());
    EXPECT_EQ(T[0]->NewMsgHotkey(), 65);
    EXPECT_EQ(T[0]->EditorHotkey(), 67);
    EXPECT_EQ(T[1]->Handle(), u"gr\u00fc\u00df");
    EXPECT_EQ(T[1]->Template(), u"Gr\u00fc\u00dfe");
  }
  // An account with a password reads the scrambled form first; the plain one still loads.
  TAccountSettings(*U).SetGuiPassword(u"pw");
  EXPECT_EQ(ReadLegacyTemplateImage(*U, qtn).size(), 2u);
  EXPECT_TRUE(ReadLegacyTemplateImage(*U, ReadTestFile("ACCOUNT-other-signature.QTN")).empty());
}

TEST_F(LegacyFilesTest, QuickTemplatesLoadFromTheOlderFile) {
  TUser *U = Add(u"A");
  PutFile(U, GetAccountQtnFileName(), ReadTestFile("ACCOUNT.QTN"));
  EXPECT_EQ(LoadLegacyTemplates(*U).size(), 2u);
}

// Every prefix of every file reads without a fault and keeps what came before the cut.
TEST_F(LegacyFilesTest, TruncatedFilesKeepWhatWasRead) {
  TUser *U = WithFolders(u"A");
  const std::string cfg = ReadTestFile("ACCOUNT.CFG"), flx = ReadTestFile("ACCOUNT.FLX"),
                    srx = ReadTestFile("ACCOUNT.SRX"), qtn = ReadTestFile("ACCOUNT.QTN");
  for (std::size_t n = 0; n < cfg.size(); ++n) {
    TUser *V = Add(u"V" + std::u16string(1, char16_t(u'a' + n % 26)));
    ApplyLegacyValueRecords(*V, cfg.substr(0, n));
    // The first record takes 12 bytes: tag, length and a four-byte number. From there on its value
    // must survive any cut.
    if (n >= 12) {
      EXPECT_EQ(TAccountSettings(*V).GetMaxLog(), 50) << n;
    }
  }
  for (std::size_t n = 0; n < flx.size(); ++n) {
    TUser *V = WithFolders(u"F");
    // The expand flag is optional; a caller that does not want it passes null.
    ReadLegacyFolderImage(*V, flx.substr(0, n), V->Folders, nullptr);
    if (n >= 40) {
      EXPECT_GE(V->Folders->Count(), 1) << n;  // the first record is whole
    }
  }
  for (std::size_t n = 0; n < srx.size(); ++n) {
    TLegacyRuleLists lists;
    // The loop stops one byte short of the full image, so every prefix counts as damaged, even
    // when whole rules were read from it.
    EXPECT_FALSE(ReadLegacyRuleImage(*U, srx.substr(0, n), lists));
    if (n >= 60) {
      EXPECT_FALSE(lists[0].empty()) << n;  // the first rule is whole
    }
  }
  for (std::size_t n = 0; n < qtn.size(); ++n) {
    auto T = ReadLegacyTemplateImage(*U, qtn.substr(0, n));
    // Shorter cuts are only required to return; the count is checked just for the image that lacks
    // its last byte.
    if (n + 1 == qtn.size()) {
      EXPECT_EQ(T.size(), 1u);  // the last template lacks its end, the first is kept
    }
  }
}

TEST_F(LegacyFilesTest, HostileFolderNestingAndCountsAreBounded) {
  TUser *U = WithFolders(u"A");
  // Each record opens tag 24 with one nested record, far deeper than allowed.
  std::string deep = "\x02\x01";
  // Each round adds tag 24 and a count of 1, giving 5000 levels against the limit of
  // kMaxLegacyFolderDepth, 64. Without that limit the nesting in the data would set the depth of
  // the recursion.
  for (int i = 0; i < 5000; ++i) deep += std::string("\x02\x18\x02\x04", 4) + LE32(1);
  ReadLegacyFolderImage(*U, deep, U->Folders, nullptr);
  EXPECT_LE(U->Folders->Count(), 1);
  // A count far beyond the data.
  std::string many = "\x04" + LE32(0x7fffffff);
  // 2147483647 records are announced and none follow. There is nothing to compare: the read has to
  // stop at the end of the data instead of trusting the count.
  ReadLegacyFolderImage(*U, many, U->Folders, nullptr);
  std::string sub = "\x02\x01" + std::string("\x02\x18\x02\x04", 4) + LE32(0x7fffffff) + "\x02\xff";
  ReadLegacyFolderImage(*U, sub, U->Folders, nullptr);
  TLegacyRuleLists lists;
  EXPECT_FALSE(ReadLegacyRuleImage(*U, "\x04" + LE32(0x7fffffff), lists));
  // A negative length must be refused before it is used as a size; read as unsigned, -5 would be
  // 4294967291.
  EXPECT_TRUE(ReadLegacyTemplateImage(*U, "\x0c" + LE32(-5)).empty());
}

}  // namespace

namespace {

TEST_F(LegacyFilesTest, FoldersInMemoryKeepTheirObjectsWhenTheFileNamesThem) {
  TUser *U = WithFolders(u"A");
  TMailFolder *inbox = Sub(U, U->Folders, u"INBOX");
  TMailFolder *sentMail = Sub(U, U->Folders, u"Sent Mail");
  TMailFolder *old = Sub(U, U->Folders, u"Old");
  PutFile(U, GetAccountFlxFileName(), ReadTestFile("ACCOUNT.FLX"));
  LoadLegacyFolders(*U);
  // The file spells this folder "Inbox", yet the object in memory is kept, so pointers held
  // elsewhere stay valid while its values come from the file.
  EXPECT_EQ(U->Folders->GetSubfolder(0), inbox);
  EXPECT_EQ(inbox->GetInt(221), 500);
  EXPECT_EQ(inbox->Owner, U->Folders);
  EXPECT_EQ(U->Folders->GetSubfolder(1), sentMail);
  // The nested records must hang under the kept object, with Owner pointing to it and no deletion
  // mark left on them.
  ASSERT_EQ(sentMail->Count(), 2);
  for (int i = 0; i < 2; ++i) {
    EXPECT_FALSE(sentMail->GetSubfolder(i)->IsDeleted());
    EXPECT_EQ(sentMail->GetSubfolder(i)->Owner, sentMail);
  }
  // Exactly the folder that the file does not name ends up here; kept and newly read folders must
  // not.
  EXPECT_EQ(U->fDeletedFolders, (std::vector<TMailFolder *>{old}));
}

TEST_F(LegacyFilesTest, OlderColumnSetupsFillTheAccountsViewModes) {
  TUser *U = Add(u"Columns");
  TViewMode lists[2];
  // The hook answers for lists 0 and 1 and gives null for 2, which supplies the case of a list
  // without a view mode. It refers to a local array, hence the reset at the end of the test.
  MLVRecServices().AccountViewMode = [&lists](TUser &, int Which) -> TViewMode * {
    return Which < 2 ? &lists[Which] : nullptr;
  };
  TMLVRec rec;
  MakeDefaultMLVRec(rec);
  rec[0] = 2;
  // The block is the record's raw bytes, passed with an explicit size because zero bytes inside it
  // would otherwise end the string.
  ColumnSetupToViewMode(*U, std::string(reinterpret_cast<const char *>(rec), sizeof rec), true, 1);
  EXPECT_EQ(lists[1].ThreadBy(), 2);
  EXPECT_TRUE(lists[1].ExpandAllThreads());
  // Only the first entry was changed, so this sort value comes from the default record.
  EXPECT_EQ(lists[1].GetThreading(2)->SortBy(), 4);
  // No block, or no view mode for the list: nothing changes.
  ColumnSetupToViewMode(*U, std::string(), true, 0);
  ColumnSetupToViewMode(*U, std::string(reinterpret_cast<const char *>(rec), sizeof rec), true, 2);
  EXPECT_EQ(lists[0].ThreadBy(), 0);
  EXPECT_FALSE(lists[0].ExpandAllThreads());
  MLVRecServices() = TMLVRecServices();
}

}  // namespace
