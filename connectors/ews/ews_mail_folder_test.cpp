/*
 * Checks the folder's file naming, its type mapping and its known-id cache. The naming test builds
 * folders inside an account, because the directory comes from the account's home; the other two
 * use a folder standing alone. Expected values are written out rather than computed by the code
 * under test.
 */
#include "connectors/ews/ews_mail_folder.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "connectors/ews/ews_test_support.h"
#include "config/store_files.h"
#include "model/folder_dirs.h"
#include "platform/utf.h"

namespace {

using ews::TEwsMailFolder;

class EwsMailFolderTest : public ews_test::EwsTest {
protected:
  TEwsMailFolder *Folder(TUser *U, const std::u16string &Key) {
    auto *F = new TEwsMailFolder();
    F->SetData(U, U->Folders, u"Folder");
    U->Folders->AddSubFolder(F);
    F->SetWStr(ews::kEwsFolderKey, Key);
    return F;
  }
};

bool IsLowerHex(const std::u16string &S) {
  return std::all_of(S.begin(), S.end(), [](char16_t C) { return (C >= u'0' && C <= u'9') || (C >= u'a' && C <= u'f'); });
}

TEST_F(EwsMailFolderTest, BaseFilesStayInTheAccountsEwsDirectory) {
  TUser *U = Account();
  const std::u16string Dir = HomeDirOf(U->Folders) + u"/EWS";
  // The keys cover both naming ways and their border at 200 and 201 characters. "/etc/passwd"
  // holds only accepted characters, so it is not hashed but loses its slashes. The NUL case needs
  // its explicit length of 4: without it the string would end at "a", a plain key.
  struct TCase {
    const char *Name;
    std::u16string Key;
    std::u16string Expected;  // empty: the SHA-256 of the key in hexadecimal
  } Cases[] = {
      {"base64 key", u"AAMkAGI2TG93AAA=", u"AAMkAGI2TG93AAA="},
      {"slash becomes underscore", u"AQMk/Ab+c/d=", u"AQMk_Ab+c_d="},
      {"parent directory", u"../x", u""},
      {"absolute path", u"/etc/passwd", u"_etc_passwd"},
      {"backslash", u"..\\..\\x", u""},
      {"NUL and control characters", std::u16string(u"a\0b\n", 4), u""},
      {"non-ASCII", u"Ordner\u00e4", u""},
      {"longest plain key", std::u16string(200, u'A'), std::u16string(200, u'A')},
      {"too long", std::u16string(201, u'A'), u""},
  };
  for (const TCase &C : Cases) {
    SCOPED_TRACE(C.Name);
    TEwsMailFolder *F = Folder(U, C.Key);
    EXPECT_EQ(F->PathName(), Dir);
    const std::u16string Base = F->BaseName();
    ASSERT_EQ(Base.rfind(Dir + u"/", 0), 0u) << Utf16ToUtf8(Base);
    const std::u16string File = Base.substr(Dir.size() + 1);
    // Guards the subtractions below: sizes are unsigned, so a name shorter than the four-character
    // extension would wrap around.
    ASSERT_GT(File.size(), 4u);
    EXPECT_EQ(File.substr(File.size() - 4), GetMsgBaseExt());
    const std::u16string Stem = File.substr(0, File.size() - 4);
    EXPECT_EQ(Stem.find(u'/'), std::u16string::npos);
    if (C.Expected.empty()) {
      // SHA-256 gives 32 bytes, written as two digits each.
      EXPECT_EQ(Stem.size(), 64u);
      EXPECT_TRUE(IsLowerHex(Stem)) << Utf16ToUtf8(Stem);
    } else {
      EXPECT_EQ(Stem, C.Expected);
    }
    // Normalising resolves any ".." in the text without touching the disk, so a name that climbed
    // out of the directory would show a different parent.
    const auto Normal = std::filesystem::path(Utf16ToUtf8(Base)).lexically_normal();
    EXPECT_EQ(Normal.parent_path(), std::filesystem::path(Utf16ToUtf8(Dir)).lexically_normal());
  }
  // Two hostile keys get two names; the hash is the key's own.
  EXPECT_NE(ews::EwsKeyFileName(u"../x"), ews::EwsKeyFileName(u"../y"));
  // The fixed digest pins the algorithm, the UTF-8 input and the lower-case digits; changing one
  // of them would give existing folders new file names.
  EXPECT_EQ(ews::EwsKeyFileName(u"../x"), u"d6b96a97d147daaae49eb87a5ca7bfbc280e79551016df8aa5edc5920d21c274");
}

TEST(EwsMailFolder, FolderTypesFollowTheServersKinds) {
  // The empty kind expects 5, while "5", "9", "10", "12" and "x" are not in the table and expect
  // 0.
  const std::pair<std::u16string, std::int32_t> Cases[] = {
      {u"", 5},   {u"0", 11}, {u"1", 10}, {u"2", 3},  {u"3", 6},  {u"4", 1},  {u"5", 0},  {u"6", 10},
      {u"7", 2},  {u"8", 4},  {u"9", 0},  {u"10", 0}, {u"11", 8}, {u"12", 0}, {u"13", 9}, {u"x", 0},
  };
  for (const auto &[Kind, Type] : Cases) {
    TEwsMailFolder F;
    F.SetWStr(ews::kEwsFolderKind, Kind);
    EXPECT_EQ(F.GetFolderType(), Type) << Utf16ToUtf8(Kind);
  }
}

TEST(EwsMailFolder, KnownIdsAnswerFromTheSetAndSortOnRequest) {
  TEwsMailFolder F;
  EXPECT_TRUE(F.KnownIdsEmpty());
  F.SetKnownIds({"c", "a", "b", "a"});
  EXPECT_EQ(F.KnownIds(), (std::vector<std::string>{"a", "b", "c"}));
  // "0" goes to the end although it sorts before "a", and "b" is already known, so the list grows
  // by one. Only SortKnownIds brings "0" to the front.
  F.AddKnownId("0");
  F.AddKnownId("b");
  EXPECT_EQ(F.KnownIds(), (std::vector<std::string>{"a", "b", "c", "0"}));
  EXPECT_TRUE(F.IsKnownId("0"));
  EXPECT_FALSE(F.IsKnownId("d"));
  F.SortKnownIds();
  EXPECT_EQ(F.KnownIds(), (std::vector<std::string>{"0", "a", "b", "c"}));
  F.ClearKnownIds();
  EXPECT_TRUE(F.KnownIdsEmpty());
  EXPECT_FALSE(F.IsKnownId("a"));
}

}  // namespace
