// The editor, character-set and preference sections: ranged values, the
// older reply key, tables without a lookup text or with a short block, and
// the LDAP list that drops empty entries and is written anew.

#include "config/settings_test_support.h"
#include "foundation/charsets.h"
#include "msgformat/charset_registry.h"
#include "msgformat/mime_coders.h"

namespace {

// Load reads just the groups named in Flags into the settings objects that EditorSettings() and
// its neighbours hand out. Those objects live on between loads, so a test that loads in a loop
// resets them first.
class EditorSectionsTest : public SettingsSectionsTest {
protected:
  void Load(TSettingsStoreFlags Flags) { LoadWorkplaceSettingsEx(Flags, Ini()); }
};

TEST_F(EditorSectionsTest, RangedHintValuesKeepTheCurrentValueOutsideTheirRange) {
  struct TCase {
    const char *Line;
    int Wait, Hide;
  };
  // Both limits belong to their range: 100 and 500 are taken, while 101 and 501, like 0 and 19,
  // leave 15 and 35.
  const TCase cases[] = {{"WaitBeforeShow=0\r\nTimeBeforeHide=19", 15, 35},
                         {"WaitBeforeShow=100\r\nTimeBeforeHide=500", 100, 500},
                         {"WaitBeforeShow=101\r\nTimeBeforeHide=501", 15, 35},
                         {"WaitBeforeShow=1\r\nTimeBeforeHide=20", 1, 20}};
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Line);
    // Puts 15 and 35 back, which the rows with refused values expect to find; the row before may
    // have left 100 and 500.
    ResetEditorSections();
    PutIni(std::string("[Hints]\r\n") + c.Line + "\r\n");
    Load(SsfSet(ssfGlobalPref));
    EXPECT_EQ(HintSettings().WaitBeforeShow, c.Wait);
    EXPECT_EQ(HintSettings().TimeBeforeHide, c.Hide);
  }
  // The hour takes 0 and 24 themselves; 25 and -1 leave the default of 14.
  const std::pair<const char *, int> hours[] = {{"25", 14}, {"-1", 14}, {"0", 0}, {"24", 24}};
  for (const auto &[stored, read] : hours) {
    SCOPED_TRACE(stored);
    ResetEditorSections();
    PutIni(std::string("[Analyze]\r\nAnalyzeShedulerTimeToRunH=") + stored + "\r\n");
    Load(SsfSet(ssfGlobalPref));
    EXPECT_EQ(AnalyzeSettings().AnalyzeShedulerTimeToRunH, read);
  }
}

TEST_F(EditorSectionsTest, OlderReplyKeyStandsInForTheNewerOne) {
  // ReplayHtml counts only while ReplyHtml is absent: with 0 and 1 stored side by side the result
  // is true. The row with neither key shows the default.
  const std::pair<const char *, bool> cases[] = {
      {"ReplayHtml=0", false}, {"ReplayHtml=0\r\nReplyHtml=1", true}, {"Font Size=9", true}, {"ReplyHtml=0", false}};
  for (const auto &[lines, reply] : cases) {
    SCOPED_TRACE(lines);
    ResetEditorSections();
    PutIni(std::string("[Editor]\r\n") + lines + "\r\n");
    Load(SsfSet(ssfEditor));
    EXPECT_EQ(EditorSettings().ReplyHtml, reply);
  }
}

TEST_F(EditorSectionsTest, EditorColoursAndStylesRoundTrip) {
  PutIni("[Editor Colors]\r\nBackground=255\r\nQuotation=4660\r\n");
  Load(SsfSet(ssfEditor));
  // The section has no background for a single kind, so the common Background of 255 must reach
  // all four.
  for (const auto &kind : EditorColors().Kinds) EXPECT_EQ(kind.BackColor, 255u);
  EXPECT_EQ(EditorColors().Kinds[etkQuotation].TextColor, 4660u);
  EXPECT_EQ(EditorColors().Kinds[etkText].TextColor, 0xFF000008u);
  // These two values exist in memory only, so the store has to carry them into the file.
  EditorColors().Kinds[etkReferences].Style = 5;
  EditorSettings().Options = {1, 2, 3, 4};
  StoreWorkplaceSettingsEx(SsfSet(ssfEditor), Ini());
  // Clears the memory, so that the values checked below can only come from the file.
  ResetEditorSections();
  Load(SsfSet(ssfEditor));
  EXPECT_EQ(EditorColors().Kinds[etkReferences].Style, 5);
  EXPECT_EQ(EditorColors().Kinds[etkQuotation].TextColor, 4660u);
  EXPECT_EQ(EditorSettings().Options, (std::array<std::uint8_t, 4>{1, 2, 3, 4}));
}

TEST_F(EditorSectionsTest, CharsetTablesNeedALookupTextAndFullBlocks) {
  // The short block lacks one byte of the 256 that a table needs, so it is valid base64 that must
  // still be refused.
  std::string full(256, '\0'), shortBlock(255, '\0');
  for (int i = 0; i < 256; ++i) full[static_cast<std::size_t>(i)] = static_cast<char>(255 - i);
  const std::string b64Full = Base64Coder().EncodeStr(full), b64Short = Base64Coder().EncodeStr(shortBlock);
  PutIni("[XLT]\r\nList=nodefault, short ,full\r\n"
         "[XLT\\nodefault]\r\nScript=204\r\n"
         "[XLT\\short]\r\nScript=204\r\nDefault=x-short\r\nTable=" + b64Short + "\r\n"
         "[XLT\\full]\r\nScript=161\r\nCodePage=1253\r\nDefault=x-full\r\nTable=" + b64Full +
         "\r\nReverse Table=" + b64Full + "\r\n");
  Load(SsfSet(ssfXLTs));
  // Three names are listed but two tables load: the one without a Default key is left out.
  ASSERT_EQ(XlatTableList().size(), 2u);
  EXPECT_EQ(FindXlatTable(u"x-nodefault"), nullptr);
  TDataContainer *shortTable = FindXlatTable(u"x-short");
  ASSERT_NE(shortTable, nullptr);
  // A refused block does not cost the table its place in the list; only its loaded mark stays
  // false.
  EXPECT_FALSE(shortTable->GetBool(8));
  EXPECT_EQ(shortTable->GetInt(3), FontCharsetToCodePage(204)) << "the code page of the script by default";
  TDataContainer *fullTable = FindXlatTable(u"x-full");
  ASSERT_NE(fullTable, nullptr);
  EXPECT_TRUE(fullTable->GetBool(8));
  EXPECT_TRUE(fullTable->GetBool(9));
  EXPECT_EQ(fullTable->GetInt(3), 1253);

  StoreWorkplaceSettingsEx(SsfSet(ssfXLTs), Ini());
  // A new storage object reads the file again, so the checks see what was stored and not the state
  // in memory.
  TConfigStorageIni check(Ini());
  check.SetSection(u"XLT\\short");
  std::uint8_t block[256];
  // The filler differs from the expected zeros, so a read that left the buffer alone could not
  // pass.
  std::fill(std::begin(block), std::end(block), 0xAA);
  ASSERT_TRUE(check.ReadBinaryDataFixedBlock(u"Table", block, 256)) << "a 256-byte table is written";
  EXPECT_TRUE(std::all_of(std::begin(block), std::end(block), [](std::uint8_t b) { return b == 0; }));
  check.SetSection(u"XLT");
  // The blanks around "short" and the dropped name are gone from the list written back.
  EXPECT_EQ(check.ReadNonPathString(u"List", u""), u"short,full");
}

TEST_F(EditorSectionsTest, EmptyLdapEntriesAreDroppedAndTheSectionRewritten) {
  PutIni("[LDAP Search]\r\nName=smith\r\nAdvanced count=3\r\nAdvanced #0=cn=a\r\nAdvanced #1=  \r\n"
         "Advanced #2=cn=c\r\nColumn #1=7\r\n");
  // No store call follows: the load alone has to write the section anew once it drops the blank
  // entry.
  Load(SsfSet(ssfGlobalPref));
  const auto &advanced = LdapSearchSettings().Advanced;
  ASSERT_TRUE(advanced.has_value());
  EXPECT_EQ(*advanced, (std::vector<std::u16string>{u"cn=a", u"cn=c"}));
  EXPECT_EQ(LdapSearchSettings().Columns[1], 7);

  TConfigStorageIni check(Ini());
  check.SetSection(u"LDAP Search");
  EXPECT_EQ(check.ReadInteger(u"Advanced count", -1), 2);
  EXPECT_EQ(check.ReadNonPathString(u"Advanced #1", u""), u"cn=c");
  // The third entry moved up to #1, and its old key must go, or the file would hold it twice.
  EXPECT_FALSE(check.KeyExists(u"Advanced #2"));
  EXPECT_EQ(check.ReadNonPathString(u"Name", u""), u"smith");
}

TEST_F(EditorSectionsTest, LoadedCharsetTablesReachTheConverters) {
  std::string table(256, '\0');
  for (int i = 0; i < 256; ++i) table[static_cast<std::size_t>(i)] = static_cast<char>(i);
  // One changed letter makes the table differ from the identity mapping.
  table['a'] = 'b';
  PutIni("[XLT]\r\nList=x-test-swap\r\n[XLT\\x-test-swap]\r\nScript=0\r\nCodePage=1252\r\nDefault=x-test-swap\r\n"
         "Table=" + Base64Coder().EncodeStr(table) + "\r\n");
  Load(SsfSet(ssfXLTs));
  ASSERT_EQ(XlatTableList().size(), 1u);
  LoadXlatTables();
  TAbstractXLAT *converter = XlatTables().GetXlatByName("x-test-swap");
  EXPECT_NE(converter, XlatTables().DefaultXlat());
  // Takes the name out of the shared registry again, so that it does not stay there for later
  // tests.
  XlatTables().DeleteTable("x-test-swap");
}

}  // namespace
