#include "uidef/model/ident_cache.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "config/store_files.h"
#include "foundation/program_resources.h"
#include "uidef/model/uidef_test_support.h"

namespace {

TEST(IdentCacheTest, NamesMapBackToTheirFirstSpelling) {
  TIdentCache cache;
  const std::uint32_t id = cache.RegisterString(u"Item");
  EXPECT_EQ(cache.RegisterString(u"item"), id);
  EXPECT_EQ(id, UIIdentOf(u"ITEM"));
  EXPECT_EQ(cache.GetCRC32Name(id), u"Item");
  EXPECT_EQ(cache.Count(), 1);
  EXPECT_EQ(cache.GetCRC32Name(12345), u"<unknown>");
  EXPECT_EQ(UIIdentOf(u""), 0xFFFFFFFFu);
  EXPECT_EQ(UIIdentOf(u"menubar"), 0x1CD3A16Du);
  // Non-ASCII names hash their UTF-8 upper-case form.
  EXPECT_EQ(UIIdentOf(u"\u00e9t\u00e9"), UIIdentOf(u"\u00c9T\u00c9"));

  cache.RegisterString(u"UserDefined1");
  cache.RegisterString(u"userdefined2");
  const std::uint32_t fresh = cache.MakeUniqueId();
  EXPECT_EQ(cache.GetCRC32Name(fresh), u"UserDefined3");

  TIdentCache successor;
  successor.RegisterString(u"ITEM");
  successor.Adopt(cache);
  EXPECT_EQ(successor.GetCRC32Name(id), u"ITEM");
  EXPECT_EQ(successor.GetCRC32Name(fresh), u"UserDefined3");
}

TEST(IdentCacheTest, TextRoutines) {
  EXPECT_EQ(EscapeDefString("a\\\"b"), "a\\\\\\\"b");
  EXPECT_EQ(EscapeDefString("plain"), "plain");
  EXPECT_EQ(EncodeIdentChars("Re: all_1."), "Re5832all_146");
  EXPECT_EQ(StripAmpersands(u"&File && more"), u"File  more");
  EXPECT_EQ(RemoveChars(u"ab", u"abcab"), u"c");
  EXPECT_EQ(SpaceString(3), "   ");
  EXPECT_EQ(SpaceString(-1), "");
  const std::pair<std::u16string, std::u16string> unquote[] = {
      {u"\"folder/\"", u"folder"}, {u"'x'", u"x"}, {u"\"only", u"only"}, {u"dir/", u"dir"}, {u"", u""}};
  for (const auto &[in, out] : unquote) EXPECT_EQ(UnquoteTrimSlash(in), out) << Utf16ToUtf8(in);
  EXPECT_EQ(DefinitionResourceName(u"/some/where/main-form.def"), u"MAIN_FORM_DEF");
}

class DefinitionTextTest : public UidefTest {
protected:
  void TearDown() override {
    ClearStoreKey();
    UidefTest::TearDown();
  }
  std::u16string Write(const std::string &Name, const std::string &Bytes) {
    std::ofstream(Temp() / Name, std::ios::binary) << Bytes;
    return Utf8ToUtf16(Temp() / Name);
  }
};

TEST_F(DefinitionTextTest, AFileOnThePathWinsOverTheResourceOnlyWithoutAnInstance) {
  RegisterProgramResource(u"TESTFORM_DEF", "from the resource");
  Write("testform.def", "from the disk");
  const std::u16string path = u"/nonexistent;" + Utf8ToUtf16(Temp().Path());
  std::string text;
  LoadDefinitionText(u"testform.def", path, 0, text, false);
  EXPECT_EQ(text, "from the disk");
  LoadDefinitionText(u"testform.def", path, 1, text, false);
  EXPECT_EQ(text, "from the resource");
  LoadDefinitionText(Utf8ToUtf16(Temp() / "testform.def"), u"", 0, text, false);
  EXPECT_EQ(text, "from the disk");
  LoadDefinitionText(u"testform.def", u"", 0, text, false);  // not on the path
  EXPECT_EQ(text, "from the resource");

  RegisterProgramResource(u"EMPTY_DEF", "");
  text = "stale";
  LoadDefinitionText(u"empty.def", u"", 0, text, false);
  EXPECT_EQ(text, "");
  LoadDefinitionText(u"missing.def", path, 0, text, false);
  EXPECT_EQ(text, "");
}

TEST_F(DefinitionTextTest, AnEncryptedFileIsReadThroughTheStoreCipher) {
  SetStoreEncrypted(true);
  SetStoreKey("0123456789abcdef", 16, 2);
  const std::u16string file = Utf8ToUtf16(Temp() / "user.def");
  TMemoryStream data(std::string("menu \"Mine\""));
  SaveStreamToStoreFile(file, data);
  std::string text;
  LoadDefinitionText(file, u"", 0, text, true);
  EXPECT_EQ(text, "menu \"Mine\"");
  LoadDefinitionText(file, u"", 0, text, false);
  EXPECT_NE(text, "menu \"Mine\"");
  ClearStoreKey();
  EXPECT_THROW(LoadDefinitionText(file, u"", 0, text, true), E_OTFE_Not_Initialized);
}

}  // namespace

namespace {

// Every built-in definition text of resources/uidef/ is in the program's
// resource table under the name LoadDefinitionText asks for.
TEST(BuiltInDefinitionsTest, EveryDefinitionFileIsAProgramResource) {
  const std::filesystem::path dir = std::filesystem::path(PELLAM_SOURCE_DIR) / "resources" / "uidef";
  if (!std::filesystem::is_directory(dir)) return;  // none built in yet
  for (const auto &entry : std::filesystem::directory_iterator(dir)) {
    if (entry.path().extension() != ".def") continue;
    std::ifstream in(entry.path(), std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::string text;
    LoadDefinitionText(Utf8ToUtf16(entry.path().filename().string()), u"", 1, text, false);
    EXPECT_EQ(text, bytes) << entry.path();
  }
}

}  // namespace
