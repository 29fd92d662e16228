/*
 * Tests the engine against a temporary program folder, a temporary working folder and an
 * in-process fake library. A test places lexicon files, tells the fake their languages, and runs
 * an engine that scans the folders and writes its cache to global.ini. What outlives an engine is
 * that ini file, the files on disk and the shared fake, so building a second engine plays the part
 * of a program restart. The assertions then look at the engine's answers, the ini text and the
 * calls the fake recorded.
 */
#include "texteditor/spell/ssce_engine.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "config/ini_files.h"
#include "platform/utf.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_files.h"
#include "texteditor/spell/ssce_fake_library_test_support.h"

namespace fs = std::filesystem;

namespace {

// The fake is shared by the engines a test makes, and its records pile up across them. A test that
// wants the calls of one run has to clear Opened or Options first.
class SSCEEngineTest : public ::testing::Test {
protected:
  SSCEEngineTest() : Prog("ssce-prog"), Work("ssce-work") {
    fs::create_directories(Prog.Path() + "/Speller");
    fs::create_directories(Work.Path() + "/Speller");
    Ini = Utf8ToUtf16(Work.Path() + "/global.ini");
    Lib = std::make_shared<TFakeSSCELibrary>();
  }
  // The file on disk gives the engine something to find; the entry in the fake gives the language
  // reported when it is opened. The fake looks entries up by bare file name, so a main and a user
  // lexicon of the same name would share one entry. Body matters only for its length and for the
  // rewrite it causes.
  void Main(const std::string &Name, int Lang, std::string Body = "x") {
    test_files::WriteFile(Prog.Path() + "/Speller/" + Name, Body);
    Lib->Lexicons[Name].Language = Lang;
  }
  void User(const std::string &Name, int Lang) {
    test_files::WriteFile(Work.Path() + "/Speller/" + Name, "u");
    Lib->Lexicons[Name].Language = Lang;
  }
  std::shared_ptr<TWmeSSCEEngine> Make() {
    return std::make_shared<TWmeSSCEEngine>(
        TSSCEFolders{Utf8ToUtf16(Prog.Path() + "/"), Utf8ToUtf16(Work.Path() + "/")}, Lib);
  }
  std::string IniValue(const char *Section, const char *Key) {
    TBigIniFile f(Ini, false);
    return Utf16ToUtf8(f.ReadStringU(Section, Key, u"<none>"));
  }
  std::vector<std::u16string> Codes(IWMESpellEngine &E) {
    std::vector<std::u16string> out;
    char16_t buf[16];
    // GetLanguageID fills buf and returns the length, and the string is built only after that call
    // has finished.
    for (int i = 0; i < E.GetLanguageCount(); ++i) out.emplace_back(buf, E.GetLanguageID(i, buf, 16));
    return out;
  }
  TTempDir Prog, Work;
  std::u16string Ini;
  std::shared_ptr<TFakeSSCELibrary> Lib;
};

constexpr const char *kMain = "\\Software\\MDX\\SpellCheck\\SSCE\\Dictionaries";

TEST_F(SSCEEngineTest, WithoutTheLibraryThereIsNothingToOffer) {
  // The loader is shared by the whole process, so it is put back before the second half. The
  // lexicon is present here, which leaves the library as the only thing lacking.
  auto saved = SSCELibraryLoader();
  SSCELibraryLoader() = nullptr;
  Main("am.clx", 0x616D);
  TWmeSSCEEngine e(TSSCEFolders{Utf8ToUtf16(Prog.Path() + "/"), Utf8ToUtf16(Work.Path() + "/")});
  EXPECT_FALSE(e.Initialize(Ini, {}));
  EXPECT_FALSE(fs::exists(Utf16ToUtf8(Ini)));
  SSCELibraryLoader() = saved;
  // With the library but no lexicon there is nothing either.
  fs::remove(Prog.Path() + "/Speller/am.clx");
  EXPECT_FALSE(Make()->Initialize(Ini, {}));
}

// Three runs over one ini file: the first opens both lexicons, the second neither, the third only
// the one whose size went from 1 to 11 bytes. Changing the size keeps the test independent of how
// finely the file system stamps time.
TEST_F(SSCEEngineTest, AnUnchangedLexiconIsNotOpenedAgain) {
  Main("am.clx", 0x616D);
  Main("fr.clx", 0x6672);
  ASSERT_TRUE(Make()->Initialize(Ini, {}));
  EXPECT_EQ(Lib->Opened, (std::vector<std::string>{"am.clx", "fr.clx"}));
  Lib->Opened.clear();
  auto e = Make();
  ASSERT_TRUE(e->Initialize(Ini, {}));
  EXPECT_TRUE(Lib->Opened.empty()) << "the cache describes both";
  EXPECT_EQ(Codes(*e), (std::vector<std::u16string>{u"AM", u"FR"}));
  // A changed size is looked at again.
  Main("fr.clx", 0x6672, "longer body");
  ASSERT_TRUE(Make()->Initialize(Ini, {}));
  EXPECT_EQ(Lib->Opened, std::vector<std::string>{"fr.clx"});
}

// With a.clx gone, b.clx moves from #02 to #01 and c.clx from #03 to #02, and the left-over #03
// must be removed. The records follow file names while the languages follow their codes, so FR
// comes before GE although its file is the later one.
TEST_F(SSCEEngineTest, ADeletedLexiconLeavesTheCacheRenumbered) {
  Main("a.clx", 0x616D);
  Main("b.clx", 0x6765);
  Main("c.clx", 0x6672);
  ASSERT_TRUE(Make()->Initialize(Ini, {}));
  EXPECT_EQ(IniValue(kMain, "Count"), "3");
  fs::remove(Prog.Path() + "/Speller/a.clx");
  auto e = Make();
  ASSERT_TRUE(e->Initialize(Ini, {}));
  EXPECT_EQ(IniValue(kMain, "Count"), "2");
  EXPECT_NE(IniValue(kMain, "#01").find("b.clx|"), std::string::npos) << IniValue(kMain, "#01");
  EXPECT_NE(IniValue(kMain, "#02").find("c.clx|"), std::string::npos);
  EXPECT_EQ(IniValue(kMain, "#03"), "<none>");
  EXPECT_EQ(Codes(*e), (std::vector<std::u16string>{u"FR", u"GE"}));
}

// The ini file overrides the language code only. The number reported by the library stays in the
// record, so LID and SSCE_LID may disagree.
TEST_F(SSCEEngineTest, ASettingsFileBesideTheLexiconNamesItsLanguage) {
  Main("x.clx", 0x6765);
  test_files::WriteFile(Prog.Path() + "/Speller/x.ini", "[Language]\nLID=AM\n");
  auto e = Make();
  ASSERT_TRUE(e->Initialize(Ini, {}));
  EXPECT_EQ(Codes(*e), std::vector<std::u16string>{u"AM"});
  ASSERT_EQ(e->MainRecords().size(), 1u);
  EXPECT_EQ(e->MainRecords()[0]->SSCE_LID, 0x6765);
}

TEST_F(SSCEEngineTest, ARecordReadsBackFromItsText) {
  TWMESSCEDicRegRecord r;
  r.FName = u"/some/where/x.clx";
  r.Size = 1234;
  // This value is above 2^53, so a detour through a double would change its last digits and fail
  // the comparison.
  r.Date = 1700000000123456789LL;
  r.LID = u"AM";
  r.SSCE_LID = 0x616D;
  const auto back = TWMESSCEDicRegRecord::CreateFromString(r.Text());
  EXPECT_EQ(back.FName, r.FName);
  EXPECT_EQ(back.Size, 1234);
  EXPECT_EQ(back.Date, r.Date);
  EXPECT_EQ(back.LID, u"AM");
  EXPECT_EQ(back.SSCE_LID, 0x616D);
  // A size that is no number and fields that are absent both read as 0 instead of failing.
  const auto bad = TWMESSCEDicRegRecord::CreateFromString(u"/p|zz");
  EXPECT_EQ(bad.Size, 0);
  EXPECT_EQ(bad.SSCE_LID, 0);
}

TEST_F(SSCEEngineTest, TheTableAnswersTheFirstMatchingRow) {
  EXPECT_EQ(SSCELanguageCode(0x7363), u"CT");
  EXPECT_EQ(SSCELanguageCode(0x6475), u"DU");
  EXPECT_EQ(SSCELanguageCode(0x6E62), u"NB");
  EXPECT_EQ(SSCELanguageCode(0x706F), u"PO");
  EXPECT_EQ(SSCELanguageCode(0x1234), u"");
  // The table is not one to one: "nl" leads to 0x6475, yet that number reads back as DU. Lower
  // case codes are accepted too.
  EXPECT_EQ(SSCELanguageNumber(u"nl"), 0x6475);
  EXPECT_EQ(SSCELanguageNumber(u"QQ"), 0x7878);
  EXPECT_EQ(SSCECodePage(u"RU"), 28595);
  EXPECT_EQ(SSCECharSetOfCodePage(28591), 1);
  EXPECT_EQ(SSCECharSetOfCodePage(28599), 9);
  EXPECT_EQ(SSCECharSetOfCodePage(1252), -1);
}

// The library options are not a plain copy of the engine's bits: 0x20 is set in 0x30D30, yet
// option 0x20 is expected to be 0. The order of the pairs counts as well, since the vectors are
// compared element by element.
TEST_F(SSCEEngineTest, LanguagesSetTheOptionsAndFrenchAndItalianAlsoOption2048) {
  Main("am.clx", 0x616D);
  Main("fr.clx", 0x6672);
  Main("it.clx", 0x6974);
  auto e = Make();
  ASSERT_TRUE(e->Initialize(Ini, {}));
  EXPECT_EQ(e->GetOptions(), 0x30D30u);
  EXPECT_EQ(e->GetDepth(), 50);
  using P = std::pair<std::uint32_t, std::uint32_t>;
  // 0x30D30: bits 0x10, 0x20, 0x100, 0x400, 0x800, 0x10000, 0x20000.
  const std::vector<P> expect = {{0x1, 0},     {0x2, 0},     {0x4, 0},     {0x8, 0},      {0x20000, 1},
                                 {0x10, 1},    {0x20, 0},    {0x40, 0},    {0x80, 1},     {0x100, 0},
                                 {0x200, 1},   {0x400, 1},   {0x800, 0},   {0x1000, 0},   {0x2000, 0},
                                 {0x4000, 0},  {0x8000, 1},  {0x10000, 1}};
  // Drops what the scan may have recorded, so that the single remaining session is the one of this
  // language.
  Lib->Options.clear();
  auto am = e->GetLanguage(u"AM");
  am->Initialize();
  ASSERT_EQ(Lib->Options.size(), 1u);
  EXPECT_EQ(Lib->Options.begin()->second, expect);
  EXPECT_EQ(Lib->CharSets[Lib->Options.begin()->first], 1);
  for (const char16_t *code : {u"FR", u"IT"}) {
    Lib->Options.clear();
    e->GetLanguage(code)->Initialize();
    ASSERT_EQ(Lib->Options.size(), 1u);
    std::vector<P> withFr = expect;
    withFr.emplace_back(2048, 1);
    EXPECT_EQ(Lib->Options.begin()->second, withFr);
  }
  // A new option word reaches the languages already made.
  Lib->Options.clear();
  e->SetOptions(0x1);
  ASSERT_EQ(Lib->Options.size(), 3u);
  EXPECT_EQ(Lib->Options.begin()->second.front(), P(0x1, 1));
  e->SetOptions(0x1);
  // The lowest session is that of AM, which gets 18 options and no 2048. Had the second call sent
  // them again, the list would hold 36.
  EXPECT_EQ(Lib->Options.begin()->second.size(), 18u) << "an unchanged word does nothing";
}

TEST_F(SSCEEngineTest, ChecksAndSuggestsInTheLanguagesSession) {
  Main("am.clx", 0x616D);
  Lib->Lexicons["am.clx"].Words = {"house"};
  auto e = Make();
  ASSERT_TRUE(e->Initialize(Ini, {}));
  auto am = e->GetLanguage(u"AM");
  am->Initialize();
  EXPECT_EQ(am->IsWordValid(u"house", 5), 0);
  EXPECT_GT(am->IsWordValid(u"housx", 5), 0);
  // The fake would also answer 1 for an unknown word, so this checks the result for a character
  // that the language's code page cannot hold.
  EXPECT_EQ(am->IsWordValid(u"\u0416ab", 3), 1) << "outside the code page";
  char16_t res[64] = {};
  std::uint16_t scores[4] = {};
  // The fake suggests the word with an "s" added, at a score of 80, which the engine must bring to
  // its own scale.
  ASSERT_EQ(am->Suggest(u"cat", -1, res, 64, scores, 4), 0);
  EXPECT_EQ(std::u16string(res), u"cats");
  EXPECT_EQ(scores[0], ScaleToScore(80, 0, 100));
}

TEST_F(SSCEEngineTest, UserEntriesKeepTheirActionAndOtherWord) {
  Main("am.clx", 0x616D);
  User("mine.tlx", 0x616D);
  User("other.tlx", 0x7275);  // ru: no main lexicon of that language... but its own
  auto e = Make();
  ASSERT_TRUE(e->Initialize(Ini, {}));
  ASSERT_EQ(e->GetDictionaryCount(), 2);
  auto d = e->GetDictionary(0);
  ASSERT_TRUE(d);
  char16_t name[64];
  ASSERT_EQ(d->GetDisplayName(name, 64), 0);
  EXPECT_EQ(std::u16string(name), u"SSCE\\mine.tlx (AM)");
  EXPECT_EQ(d->SupportedActions(), 63);
  EXPECT_EQ(d->AddWord(u"teh", 16, u"the"), 0);
  EXPECT_EQ(d->AddWord(u"plain", 1, nullptr), 0);
  // The supported actions, 63, are the six bits from 1 to 32. The value 3 joins two of them and is
  // refused, so the word count below stays at 2.
  EXPECT_EQ(d->AddWord(u"bad", 3, nullptr), -1);
  ASSERT_EQ(d->GetWordCount(), 2);
  char16_t w[32], r[32];
  // The sizes go in as capacities and come back as lengths, which is why they are set to 32 again
  // before the next call.
  int ws = 32, rs = 32, action = 0;
  ASSERT_EQ(d->GetWord(0, w, ws, action, r, rs), 0);
  EXPECT_EQ(std::u16string(w, ws), u"teh");
  EXPECT_EQ(action, 16);
  EXPECT_EQ(std::u16string(r, rs), u"the");
  ws = rs = 32;
  ASSERT_EQ(d->GetWord(1, w, ws, action, r, rs), 0);
  EXPECT_EQ(action, 1);
  EXPECT_EQ(rs, 0);
  // "teh" needs three characters, so a capacity of 2 must fail.
  ws = 2;
  EXPECT_EQ(d->GetWord(0, w, ws, action, r, rs), -1) << "too small a buffer";
  EXPECT_EQ(d->DeleteWord(u"teh"), 0);
  EXPECT_EQ(d->GetWordCount(), 1);
}

}  // namespace
