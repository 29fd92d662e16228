/*
 * Checks the hunspell engine against the system's dictionaries and against tiny ones that the
 * tests write into temporary folders. Folders and files are put in place first, and then an engine
 * over them is handed to a spelling centre, whose answer for a word is 0 when it is right and 1
 * when it is wrong. Tests that need an installed dictionary or the hunspell command skip
 * themselves without it, but fail in CI. User dictionaries are judged by the bytes of their files
 * as well as by the words accepted afterwards.
 */
#include "texteditor/spell/hunspell_engine.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>

#include "foundation/ansi_strings.h"
#include "platform/utf.h"
#include "tests/support/fixtures.h"
#include "tests/support/peer_tool.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_files.h"

namespace fs = std::filesystem;

namespace {

std::u16string U(const std::string &S) { return Utf8ToUtf16(S); }

using test_files::ReadFile;

void WriteFile(const std::string &Path, const std::string &Text) {
  // Creates the parent folders first, so that a test can name a deep path such as
  // "prog/dictionaries/xx_YY.aff" in a fresh temporary folder.
  fs::create_directories(fs::path(Path).parent_path());
  test_files::WriteFile(Path, Text);
}

// A centre with only the hunspell engine over Folders.
struct TCentreWith {
  explicit TCentreWith(THunspellFolders Folders) {
    // Factories registered earlier in the process are dropped, so that the engine added here by
    // hand is the one under test. The pointer is kept so that tests can also call the engine
    // directly, for its options and user dictionaries.
    ClearSpellEngineFactories();
    Engine = std::make_shared<TWmeHunspellEngine>(std::move(Folders));
    Centre.AddEngine(Engine);
  }
  int Check(const std::u16string &Code, const std::u16string &W) {
    const int i = Centre.FindLanguage(Code);
    // 99 stands for a language the centre does not have. It differs from 0 and 1, so a missing
    // language cannot pass for a right or a wrong word.
    return i < 0 ? 99 : Centre.IsWordOK(i, W.data(), static_cast<int>(W.size()));
  }
  std::vector<std::u16string> Languages() {
    std::vector<std::u16string> out;
    for (int i = 0; i < Centre.LanguageCount(); ++i) out.push_back(Centre.LanguageCode(i));
    return out;
  }
  TWMESpellCentre Centre;
  std::shared_ptr<TWmeHunspellEngine> Engine;
};

// The system's dictionaries alone, the working directory a temporary folder.
THunspellFolders SystemOnly(const TTempDir &Work) {
  // The program's folder stays empty and the working folder is a temporary one. The "/" is added
  // because the engine expects its folders with a trailing one.
  return {DefaultHunspellFolders().SystemDir, u"", U(Work.Path() + "/")};
}

bool HaveSystemDictionary(const std::string &Base) {
  // Base is appended directly, since SystemDir ends with "/". The word file alone is looked for,
  // not the affix file.
  return fs::exists(Utf16ToUtf8(DefaultHunspellFolders().SystemDir) + Base + ".dic");
}

// This has to be a macro: FAIL and GTEST_SKIP return from the function they stand in, which must
// be the test itself. Base must be a string literal, because it is joined to the message texts at
// compile time.
#define NEED_DICTIONARY(Base)                                                                \
  do {                                                                                       \
    if (!HaveSystemDictionary(Base)) {                                                       \
      if (fixtures::InCI()) FAIL() << "the hunspell dictionary " Base " is not installed";   \
      GTEST_SKIP() << "the hunspell dictionary " Base " is not installed "                   \
                      "(scripts/install-deps.sh --test)";                                    \
    }                                                                                        \
  } while (0)

std::vector<std::u16string> Suggestions(const std::u16string &Word, const std::u16string &Lngs) {
  TStringList out;
  // The call takes no centre, so the test sets up the shared one with InitSpellCentre beforehand;
  // a TCentreWith would not do here.
  GetSpellSuggestions(Word, Lngs, out);
  std::vector<std::u16string> v;
  for (int i = 0; i < out.Count(); ++i) v.push_back(out.Get(i));
  return v;
}

TEST(HunspellEngine, ChecksAndSuggestsWithDebiansDictionaries) {
  NEED_DICTIONARY("en_US");
  NEED_DICTIONARY("de_DE");
  TTempDir work("hunspell");
  ClearSpellEngineFactories();
  InitSpellCentre(nullptr);
  SpellCentre()->AddEngine(std::make_shared<TWmeHunspellEngine>(SystemOnly(work)));
  TWMESpellCentre &c = *SpellCentre();
  auto check = [&](const std::u16string &Code, const std::u16string &W) {
    return c.IsWordOK(c.FindLanguage(Code), W.data(), static_cast<int>(W.size()));
  };
  // AM is the code of en_US and GE that of de_DE, so the British "colour" is wrong and "color"
  // right, while "Strasse" is wrong where the dictionary wants "Straße".
  EXPECT_EQ(check(u"AM", u"colour"), 1);
  EXPECT_EQ(check(u"AM", u"color"), 0);
  EXPECT_EQ(check(u"AM", u"don't"), 0);
  EXPECT_EQ(check(u"GE", u"Straße"), 0);
  EXPECT_EQ(check(u"GE", u"Strasse"), 1);
  const std::pair<std::u16string, std::u16string> first[] = {
      {u"colour", u"color"}, {u"teh", u"the"}, {u"recieve", u"receive"}};
  for (const auto &[word, best] : first) {
    auto s = Suggestions(word, u"AM");
    // Must hold before s[0] is read. The first suggestion alone is compared, which leaves the rest
    // of the list free to differ between dictionaries.
    ASSERT_FALSE(s.empty()) << Utf16ToUtf8(word);
    EXPECT_EQ(s[0], best) << Utf16ToUtf8(word);
  }
  auto s = Suggestions(u"Strasse", u"GE");
  ASSERT_FALSE(s.empty());
  EXPECT_EQ(s[0], u"Straße");
  DoneSpellCentre();
}

TEST(HunspellEngine, NamesLanguagesByTheTableOrTheBaseName) {
  NEED_DICTIONARY("en_US");
  TTempDir work("hunspell");
  TCentreWith w(SystemOnly(work));
  auto langs = w.Languages();
  EXPECT_NE(std::find(langs.begin(), langs.end(), u"AM"), langs.end());
  if (HaveSystemDictionary("de_BE")) {
    // de_BE has no row: the first row of "de" (de_DE_neu) names it.
    EXPECT_NE(std::find(langs.begin(), langs.end(), u"GE"), langs.end());
    EXPECT_NE(std::find(langs.begin(), langs.end(), u"GN"), langs.end());
  }
  // "_ANY_" is a code for user dictionaries and must not show up as a language of the centre.
  EXPECT_EQ(std::find(langs.begin(), langs.end(), u"_ANY_"), langs.end());
  // The rows cover the ways of matching: a hyphen counts as an underscore (en-GB), letter case is
  // ignored (DE_de_FRAMI), an unknown name gives an empty code (xx_YY), and so does a bare "de",
  // although longer names beginning with it have one.
  const std::pair<std::u16string, std::u16string> rows[] = {
      {u"en_US", u"AM"}, {u"en-GB", u"BR"}, {u"en_ZA", u"AM"}, {u"de_DE", u"GE"}, {u"de_AT", u"GN"},
      {u"DE_de_FRAMI", u"GE"}, {u"xx_YY", u""}, {u"de", u""}, {u"any_lang", u"_ANY_"}};
  for (const auto &[base, code] : rows) EXPECT_EQ(FindHunspellLanguage(base), code) << Utf16ToUtf8(base);
}

TEST(HunspellEngine, FindsTestMadeDictionariesAndUserFiles) {
  TTempDir dir("hunspell");
  const std::string prog = dir / "prog/", workdir = dir / "work/";
  const std::string aff = "SET UTF-8\n";
  WriteFile(prog + "dictionaries/xx_YY.aff", aff);
  WriteFile(prog + "dictionaries/xx_YY.dic", "1\nfrobnicate\n");
  WriteFile(workdir + "Speller/zz_QQ.aff", aff);  // an affix file alone
  WriteFile(workdir + "UserDics/any_lang.aff", aff);
  // A user dictionary left in the program's folder moves to the working directory.
  WriteFile(prog + "Speller/old.udc", "1\nkept\n");
  TCentreWith w({u"", U(prog), U(workdir)});
  // Neither name has a row in the table, so the base name itself serves as the language code. The
  // list has no entry for any_lang, and comes out sorted.
  EXPECT_EQ(w.Languages(), (std::vector<std::u16string>{u"xx_YY", u"zz_QQ"}));
  EXPECT_EQ(w.Check(u"xx_YY", u"frobnicate"), 0);
  EXPECT_EQ(w.Check(u"xx_YY", u"frobnicat"), 1);
  // A dictionary with an affix file but no words still makes a language, one in which this word is
  // wrong.
  EXPECT_EQ(w.Check(u"zz_QQ", u"frobnicate"), 1);
  EXPECT_TRUE(fs::exists(workdir + "UserDics/old.udc"));
  EXPECT_FALSE(fs::exists(prog + "Speller/old.udc"));
  // One user dictionary per base name, the "_ANY_" one among them.
  ASSERT_EQ(w.Engine->GetDictionaryCount(), 3);
  // The registry is sorted by base name, so any_lang comes before xx_YY and zz_QQ. The moved
  // old.udc has no affix file beside it and is not counted, which is why there are three and not
  // four.
  EXPECT_EQ(w.Engine->GetDictionary(0)->GetID(), u"Hunspell\\any_lang.udc (_ANY_)");
  // The ID is found although its letter case differs from the engine's own spelling.
  EXPECT_TRUE(w.Centre.FindUserDic(u"hunspell\\XX_YY.UDC (xx_yy)"));

  // User files of "_ANY_" only: no language, still an engine.
  TTempDir only("hunspell");
  WriteFile(only / "UserDics/any_lang.aff", aff);
  TWmeHunspellEngine e({u"", u"", U(only.Path() + "/")});
  // Initialize is called by hand here because no centre is involved, and its result is what
  // matters: one user dictionary is enough for true, while the language count stays 0.
  EXPECT_TRUE(e.Initialize(u"", {}));
  EXPECT_EQ(e.GetLanguageCount(), 0);
  // Nothing at all: no engine.
  TTempDir none("hunspell");
  TWmeHunspellEngine empty({u"", u"", U(none.Path() + "/")});
  EXPECT_FALSE(empty.Initialize(u"", {}));
}

// Hunspell has no options: the engine accepts the word classes the options
// name before it asks a dictionary, each option its own class only, and
// keeps no bit it does not honour.
TEST(HunspellEngine, TheWordClassOptionsAcceptTheirWordsOnly) {
  TTempDir dir("hunspell");
  const std::string prog = dir / "prog/";
  WriteFile(prog + "dictionaries/xx_YY.aff", "SET UTF-8\n");
  WriteFile(prog + "dictionaries/xx_YY.dic", "1\nfrobnicate\n");
  TCentreWith w({u"", U(prog), U((dir / "work") + "/")});
  struct TCase {
    std::uint32_t Option;
    const char16_t *Word;
    bool Accepted;
  };
  // None of these words is in the dictionary, so acceptance can come from the option alone. The
  // near misses fix the borders between the classes: "FYI" is not capitalised but all capitals,
  // and roman numerals must be in one letter case, so "XXIV" and "xxiv" pass and "XxIV" does not.
  // The last row sets four options at once, and a plain lower-case word fits none of them.
  const TCase cases[] = {
      {0x1, u"Europa", true},      {0x1, u"Übergröße", true},  {0x1, u"FYI", false},
      {0x1, u"SuperBase", false},  {0x1, u"frobnicat", false}, {0x2, u"SuperBase", true},
      {0x2, u"iPhone", true},      {0x2, u"Europa", false},    {0x2, u"FYI", false},
      {0x4, u"Win32", true},       {0x4, u"2nd", true},        {0x4, u"Winxx", false},
      {0x8, u"FYI", true},         {0x8, u"ÄÖÜ", true},        {0x8, u"Europa", false},
      {0x8, u"SuperBase", false},  {0x40000, u"XXIV", true},   {0x40000, u"xxiv", true},
      {0x40000, u"XxIV", false},   {0x40000, u"XXIVa", false}, {0x4 | 0x8 | 0x40000 | 0x2, u"frobnicat", false},
  };
  for (const auto &c : cases) {
    const std::string what = Utf16ToUtf8(c.Word) + " with option " + std::to_string(c.Option);
    w.Engine->SetOptions(0);
    // Without options the word must be wrong; otherwise the check after the next SetOptions would
    // prove nothing about the option.
    EXPECT_EQ(w.Check(u"xx_YY", c.Word), 1) << what << " unset";
    w.Engine->SetOptions(c.Option);
    EXPECT_EQ(w.Check(u"xx_YY", c.Word), c.Accepted ? 0 : 1) << what;
  }
  // A word of the dictionary stays right whatever is set.
  w.Engine->SetOptions(0);
  EXPECT_EQ(w.Check(u"xx_YY", u"frobnicate"), 0);
  // The options the engine does not honour are not kept.
  w.Engine->SetOptions(0x400 | 0x1 | 0x8000);
  // kWordClassOptions is 0x4000F, and of the 0x8401 passed in just 0x1 lies within it.
  EXPECT_EQ(w.Engine->GetOptions(), 0x1u);
}

// A locale's name gives the language of its dictionary where the centre has
// one (the country may differ), and nothing for the plain C locale or a
// language without a dictionary.
TEST(HunspellEngine, TheLocalesLanguageIsTheOneOfItsDictionary) {
  TTempDir dir("hunspell");
  const std::string prog = dir / "prog/";
  for (const char *base : {"en_US", "de_DE"}) {
    WriteFile(prog + "dictionaries/" + base + ".aff", "SET UTF-8\n");
    WriteFile(prog + "dictionaries/" + base + ".dic", "1\nword\n");
  }
  TCentreWith w({u"", U(prog), U(dir / "work/")});
  // The codes are taken from the table instead of being spelled out, so the test follows the table
  // if its codes change.
  const std::u16string american = FindHunspellLanguage(u"en_US"), german = FindHunspellLanguage(u"de_DE");
  ASSERT_FALSE(american.empty());
  ASSERT_NE(w.Centre.FindLanguage(german), -1);
  // The table gives de_AT the code GN, which this centre lacks, yet the locale de_AT still finds
  // German through the de_DE dictionary. fr_FR has no dictionary of its language and gives an
  // empty code. Encoding and "@euro" do not count.
  const std::pair<const char *, std::u16string> cases[] = {
      {"en_US.UTF-8", american}, {"de_DE.UTF-8", german}, {"de_AT.UTF-8", german}, {"de_DE@euro", german},
      {"en_US", american},       {"C.UTF-8", u""},       {"POSIX", u""},          {"", u""},
      {"fr_FR.UTF-8", u""}};
  for (const auto &[locale, want] : cases) EXPECT_EQ(SpellLanguageOfLocale(w.Centre, locale), want) << locale;
}

TEST(HunspellEngine, UserDictionaryFileAndChecks) {
  TTempDir dir("hunspell");
  const std::string work = dir.Path() + "/";
  WriteFile(work + "Speller/xx_YY.aff", "SET UTF-8\n");
  WriteFile(work + "Speller/xx_YY.dic", "1\nknown\n");
  TCentreWith w({u"", u"", U(work)});
  ASSERT_EQ(w.Engine->GetDictionaryCount(), 1);
  IWMEUserDictionaryPtr d = w.Engine->GetDictionary(0);
  const std::string udc = work + "UserDics/xx_YY.udc";
  // No file exists yet, and the dictionary simply counts as empty.
  EXPECT_EQ(d->GetWordCount(), 0);
  EXPECT_EQ(w.Check(u"xx_YY", u"foo"), 1);
  ASSERT_EQ(d->AddWord(u"foo", udaIgnore, nullptr), 0);
  // The file is written by AddWord itself. Its first line is the number of words, and then comes
  // one word per line in the order of adding.
  EXPECT_EQ(ReadFile(udc), "1\nfoo\n");
  ASSERT_EQ(d->AddWord(u"bar", udaIgnore, nullptr), 0);
  EXPECT_EQ(ReadFile(udc), "2\nfoo\nbar\n");
  // An added word is accepted at once.
  EXPECT_EQ(w.Check(u"xx_YY", u"foo"), 0);
  EXPECT_EQ(w.Check(u"xx_YY", u"known"), 0);
  ASSERT_EQ(d->AddWord(u"foo", udaIgnore, nullptr), 0);
  // Adding a word again succeeds and stores it twice; duplicates are not filtered.
  EXPECT_EQ(ReadFile(udc), "3\nfoo\nbar\nfoo\n");
  ASSERT_EQ(d->DeleteWord(u"foo"), 0);
  // One call removes the first match and no more: of foo, bar, foo the later foo stays, and the
  // count drops from 3 to 2.
  EXPECT_EQ(ReadFile(udc), "2\nbar\nfoo\n");
  // Deleting a word that is not there counts as success.
  EXPECT_EQ(d->DeleteWord(u"absent"), 0);
  // Other actions, control characters and "/" cannot add lines or flags.
  EXPECT_EQ(d->AddWord(u"baz", udaChange, u"bar"), -1);
  EXPECT_EQ(d->AddWord(u"two\nlines", udaIgnore, nullptr), -1);
  ASSERT_EQ(d->AddWord(u"and/or", udaIgnore, nullptr), 0);
  // In a hunspell word file "/" starts a word's flags, so it is written as "\/". The checks below
  // show that "and/or" is one word and that "and" was not added with flags.
  EXPECT_EQ(ReadFile(udc), "3\nbar\nfoo\nand\\/or\n");
  EXPECT_EQ(w.Check(u"xx_YY", u"and/or"), 0);
  EXPECT_EQ(w.Check(u"xx_YY", u"and"), 1);
  char16_t buf[16];
  // size goes in as the room in buf and comes back as the length of the word, here 6.
  int size = 16, action = 0, rsize = 0;
  ASSERT_EQ(d->GetWord(2, buf, size, action, nullptr, rsize), 0);
  EXPECT_EQ(std::u16string(buf, size), u"and/or");
  EXPECT_EQ(action, udaIgnore);
  // Three characters cannot hold the six of "and/or", so the call fails instead of cutting the
  // word short.
  size = 3;
  EXPECT_EQ(d->GetWord(2, buf, size, action, nullptr, rsize), -1);
  size = 16;
  // With three words the indexes run from 0 to 2, so 3 is the first one out of range.
  EXPECT_EQ(d->GetWord(3, buf, size, action, nullptr, rsize), -1);
  // No temporary file is left beside it.
  int files = 0;
  for (const auto &e : fs::directory_iterator(work + "UserDics")) files += e.is_regular_file();
  EXPECT_EQ(files, 1);
}

TEST(HunspellEngine, EightBitDictionary) {
  TTempDir dir("hunspell");
  const std::string work = dir.Path() + "/";
  WriteFile(work + "Speller/xx_YY.aff", "SET ISO8859-1\n");
  // 0xEF is "ï" and 0xE9 is "é" in ISO 8859-1. As UTF-8 these bytes would be malformed, so the two
  // checks below pass just when the engine heeds the SET line.
  WriteFile(work + "Speller/xx_YY.dic", "2\nna\xEFve\ncaf\xE9\n");
  TCentreWith w({u"", u"", U(work)});
  EXPECT_EQ(w.Check(u"xx_YY", u"naïve"), 0);
  EXPECT_EQ(w.Check(u"xx_YY", u"café"), 0);
  EXPECT_EQ(w.Check(u"xx_YY", u"cafe"), 1);
  // A character outside the code page is rejected before the library is asked.
  const auto calls = HunspellSpellCalls();
  EXPECT_EQ(w.Check(u"xx_YY", u"caf€"), 1);
  // The unchanged counter proves that the word was turned down during conversion, without a call
  // into the library.
  EXPECT_EQ(HunspellSpellCalls(), calls);
  // The user dictionary is written in the dictionary's code page.
  IWMEUserDictionaryPtr d = w.Engine->GetDictionary(0);
  ASSERT_EQ(d->AddWord(u"señor", udaIgnore, nullptr), 0);
  EXPECT_EQ(ReadFile(work + "UserDics/xx_YY.udc"), "1\nse\xF1or\n");
  EXPECT_EQ(w.Check(u"xx_YY", u"señor"), 0);
  // ISO 8859-1 has no euro sign, so the word cannot be written to this file and AddWord refuses
  // it.
  EXPECT_EQ(d->AddWord(u"€uro", udaIgnore, nullptr), -1);
}

// Words of a generated English text: dictionary words, their misspellings
// and made-up ones, drawn with a fixed seed.
std::vector<std::string> GeneratedWords(int Count) {
  const char *base[] = {"the",      "quick",   "brown",    "fox",     "jumps",   "over",     "lazy",  "dog",
                        "receive",  "believe", "separate", "definitely", "colour", "color", "theatre", "center",
                        "running",  "happily", "organize", "analyse", "Europe",  "London",   "don't", "it's",
                        "children", "mice",    "went",     "written", "beautiful", "necessary", "accommodate",
                        "privilege", "embarrass", "occurrence", "rhythm", "Wednesday", "February", "mail"};
  // The C++ standard fixes the numbers mt19937 yields for a seed, but not those of its
  // distributions. Plain remainders therefore give the same words on each platform.
  std::mt19937 rng(136);
  std::vector<std::string> out;
  const std::string letters = "abcdefghijklmnopqrstuvwxyz";
  while (static_cast<int>(out.size()) < Count) {
    std::string w = base[rng() % std::size(base)];
    switch (rng() % 4) {
      case 0:  // a letter swapped
        // Swaps the second and third letters: "jumps" becomes "jmups". Words of three letters,
        // such as "the", stay as they are.
        if (w.size() > 3) std::swap(w[1], w[2]);
        break;
      case 1:  // a letter dropped
        if (w.size() > 3) w.erase(rng() % w.size(), 1);
        break;
      case 2:  // made up
        w.clear();
        // Makes 3 to 8 letters, as the remainder runs from 0 to 5.
        for (int n = 3 + rng() % 6; n > 0; --n) w += letters[rng() % letters.size()];
        break;
      default:
        break;
    }
    // A word's own apostrophe stays inside it, as in running text.
    if (w.empty() || w.front() == '\'' || w.back() == '\'') continue;
    out.push_back(w);
  }
  return out;
}

TEST(HunspellEngine, AgreesWithTheHunspellCommand) {
  NEED_DICTIONARY("en_US");
  if (!peer_tool::HaveTool("hunspell")) {
    if (fixtures::InCI()) FAIL() << "the hunspell command is not installed";
    GTEST_SKIP() << "the hunspell command is not installed (scripts/install-deps.sh --test)";
  }
  const std::vector<std::string> words = GeneratedWords(5000);
  std::string input;
  for (const auto &w : words) input += w + "\n";
  // -l lists the rejected words in the order of the input.
  int status = -1;
  const std::vector<std::string> rejected =
      peer_tool::SplitLines(peer_tool::RunTool({"hunspell", "-d", "en_US", "-l"}, input, &status));
  ASSERT_EQ(status, 0);
  std::vector<bool> accepted;
  std::size_t next = 0;
  for (const auto &w : words) {
    // Both lists are in the same order, so one pass pairs them: for the words the, teh, fox and
    // the rejected list teh, the result is yes, no, yes. A repeated wrong word uses up one line of
    // the output each time.
    const bool no = next < rejected.size() && rejected[next] == w;
    if (no) ++next;
    accepted.push_back(!no);
  }
  // If the command printed something that is not an input word, next would stick there and later
  // words would wrongly count as accepted. This stops the test before such a list is compared.
  ASSERT_EQ(next, rejected.size());
  ASSERT_EQ(accepted.size(), words.size());
  TTempDir work("hunspell");
  TCentreWith w(SystemOnly(work));
  int differ = 0;
  for (std::size_t i = 0; i < words.size(); ++i) {
    const bool ours = w.Check(u"AM", U(words[i])) == 0;
    // Each difference raises the count, but just the first five are printed, so that a broad
    // failure stays readable.
    if (ours != accepted[i] && ++differ <= 5) ADD_FAILURE() << words[i] << ": ours " << ours;
  }
  EXPECT_EQ(differ, 0);
}

}  // namespace
