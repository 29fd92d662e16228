/*
 * Runs the CSAPI spelling engine against a fake in-process library, a registry file and lexicon
 * files in a temporary folder. The fixture replaces the global library loader with one that
 * records the requested path and hands out the fake, and puts the old loader back at the end. A
 * test first writes keys and files, then initializes the engine, which discovers languages, and
 * then initializes a language, which binds the library. What reached the library is read back from
 * the fake's fields.
 */
#include "texteditor/spell/csapi_engine.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>

#include "foundation/registry.h"
#include "platform/utf.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_files.h"

namespace {

// An in-process speller library: accepts the words of Known, suggests the
// word with an "s" appended, and records the option words and bindings.
class TFakeCSAPILibrary : public TCSAPILibrary {
public:
  // Words are kept as 8-bit code-page bytes, the form in which the engine passes them, so an
  // accented word must be stored encoded.
  std::set<std::string> Known;
  std::vector<std::uint32_t> OptionWords;
  std::vector<std::string> UserWords;
  // The hyphen code is kept so that a test can check which special characters the engine hands
  // over.
  std::uint16_t SpellInit(std::uint32_t &id, const TWizSpecChars &C) override {
    id = 7;
    HyphenHard = C.bHyphenHard;
    return 0;
  }
  std::uint16_t SpellOptions(std::uint32_t, std::uint32_t O) override {
    OptionWords.push_back(O);
    return 0;
  }
  // Command 1 is a check: the call itself succeeds and the verdict is in scrs, 0 for a known word
  // and 3 for others. Command 4 asks for more suggestions and fails, which ends a caller's loop.
  // Other commands answer one suggestion.
  std::uint16_t SpellCheck(std::uint32_t, std::uint16_t Cmd, const TSpellInputBuffer &In,
                           TSpellReturnBuffer &Out) override {
    const std::string w(In.lrgch, In.cch);
    if (Cmd == 1) {
      Out.scrs = Known.count(w) ? 0 : 3;
      return 0;
    }
    if (Cmd == 4) return 1;  // no more batches
    const std::string s = w + "s";
    std::memcpy(Out.lrgsz, s.c_str(), s.size() + 1);
    // The count includes the closing zero: "cat" gives "cats" and a count of 5.
    Out.cchMac = static_cast<std::uint16_t>(s.size() + 1);
    // The highest rating a byte can hold; the suggestion test expects it to come out as the score
    // 65535.
    Out.lrgbRating[0] = 255;
    Out.scrs = 0;
    return 0;
  }
  std::uint16_t SpellTerminate(std::uint32_t, bool) override { return 0; }
  std::uint16_t SpellOpenMdr(std::uint32_t, const std::string &, const char *, bool, bool, std::uint16_t Lid,
                             Tmdrs &M) override {
    M.mdr = 1;
    M.lid = Lid;
    return 0;
  }
  std::uint16_t SpellCloseMdr(std::uint32_t, Tmdrs &) override { return 0; }
  std::uint16_t SpellOpenUdr(std::uint32_t, const std::string &, bool, std::uint16_t, std::uint32_t &U,
                             bool &) override {
    U = 9;
    return 0;
  }
  std::uint16_t SpellAddUdr(std::uint32_t, std::uint32_t, const char *W) override {
    UserWords.push_back(W);
    return 0;
  }
  std::uint16_t SpellDelUdr(std::uint32_t, std::uint32_t, const char *) override { return 0; }
  std::uint16_t SpellGetSizeUdr(std::uint32_t, std::uint32_t, std::uint16_t &C) override {
    C = static_cast<std::uint16_t>(UserWords.size());
    return 0;
  }
  std::uint16_t SpellGetListUdr(std::uint32_t, std::uint32_t, std::uint16_t I, TSpellReturnBuffer &Out) override {
    if (I >= UserWords.size()) return 1;
    std::string all;
    for (std::size_t k = I; k < UserWords.size(); ++k) all += UserWords[k] + '\0';
    std::memcpy(Out.lrgsz, all.data(), std::min<std::size_t>(all.size(), Out.cch));
    Out.cchMac = static_cast<std::uint16_t>(all.size());
    return 0;
  }
  std::uint16_t SpellCloseUdr(std::uint32_t, std::uint32_t, bool) override { return 0; }
  int HyphenHard = 0;
};

// Ends with a backslash because the language number is appended to it directly.
const char16_t *kBase = u"\\Software\\Microsoft\\Shared Tools\\Proofing Tools\\Spelling\\";

// Holds the temporary places, the fake and the paths that were bound. Engines made by the tests
// see nothing of the real registry or proofing folder.
class CSAPIEngineTest : public ::testing::Test {
protected:
  CSAPIEngineTest() : Dir("csapi") {
    Reg = Utf8ToUtf16(Dir.Path() + "/registry.ini");
    Proof = Utf8ToUtf16(Dir.Path() + "/Proof/");
    Lib = std::make_shared<TFakeCSAPILibrary>();
    // The old loader has to be copied before the next statement overwrites it.
    saved = CSAPILibraryLoader();
    // The lambda captures the fixture, and it returns the same fake for whatever path is asked, so
    // a test can prepare Lib before the engine binds it.
    CSAPILibraryLoader() = [this](const std::u16string &Path) {
      Bound.push_back(Path);
      return Lib;
    };
  }
  // The loader is global and the installed lambda points to this fixture, so it must not outlive
  // it.
  ~CSAPIEngineTest() override { CSAPILibraryLoader() = saved; }
  // A lexicon key; files "lex<lcid>" and "eng<lcid>" exist when asked.
  void Lexicon(int Lcid, bool LexFile = true, bool EngFile = true) {
    const std::string n = std::to_string(Lcid);
    const std::string lex = Dir.Path() + "/lex" + n, eng = Dir.Path() + "/eng" + n;
    if (LexFile) test_files::WriteFile(lex, "l");
    if (EngFile) test_files::WriteFile(eng, "e");
    // A failed ASSERT leaves just this helper, not the calling test, which then goes on with an
    // incomplete key.
    TRegistry r(Reg);
    // The store holds every key of the path, as the registry has them.
    ASSERT_TRUE(r.OpenKey(kBase, true));
    ASSERT_TRUE(r.OpenKey(kBase + Utf8ToUtf16(n), true));
    ASSERT_TRUE(r.OpenKey(kBase + Utf8ToUtf16(n) + u"\\Normal", true));
    // Both values are written even when a file was not made, so a test can have a key that names a
    // missing file.
    r.WriteString(u"Dictionary", Utf8ToUtf16(lex));
    r.WriteString(u"Engine", Utf8ToUtf16(eng));
  }
  // Writes the file and registers its full path under the given value name; the name matters,
  // since the tests expect a non-numeric one to be passed over.
  void Custom(const char16_t *Value, const std::string &File, const std::string &Body) {
    test_files::WriteFile(File, Body);
    TRegistry r(Reg);
    ASSERT_TRUE(r.OpenKey(u"\\Software\\Microsoft\\Shared Tools\\Proofing Tools\\Custom Dictionaries", true));
    r.WriteString(Value, Utf8ToUtf16(File));
  }
  std::shared_ptr<TWmeCSAPIEngine> Make() { return std::make_shared<TWmeCSAPIEngine>(TCSAPIPlaces{Reg, Proof}); }
  // Builds each string from the returned length, so a refused index would show up as an empty
  // code.
  static std::vector<std::u16string> Codes(IWMESpellEngine &E) {
    std::vector<std::u16string> out;
    char16_t buf[16];
    for (int i = 0; i < E.GetLanguageCount(); ++i) out.emplace_back(buf, E.GetLanguageID(i, buf, 16));
    return out;
  }
  // Null entries and names that do not fit are left out, so the result can be shorter than
  // GetDictionaryCount.
  static std::vector<std::u16string> DicNames(IWMESpellEngine &E) {
    std::vector<std::u16string> out;
    for (int i = 0; i < E.GetDictionaryCount(); ++i) {
      char16_t buf[256];
      if (E.GetDictionary(i) && E.GetDictionary(i)->GetDisplayName(buf, 256) == 0) out.emplace_back(buf);
    }
    return out;
  }
  TTempDir Dir;
  std::u16string Reg, Proof;
  std::shared_ptr<TFakeCSAPILibrary> Lib;
  std::vector<std::u16string> Bound;
  std::function<std::shared_ptr<TCSAPILibrary>(const std::u16string &)> saved;
};

// Initialize has to find the language from the key and the two files alone, without asking the
// loader for the library.
TEST_F(CSAPIEngineTest, ALexiconKeyWithBothFilesGivesItsLanguage) {
  Lexicon(1033);
  auto e = Make();
  ASSERT_TRUE(e->Initialize(u"", {}));
  EXPECT_EQ(Codes(*e), std::vector<std::u16string>{u"AM"});
  EXPECT_EQ(e->GetID(), u"CSAPI");
  EXPECT_TRUE(Bound.empty()) << "nothing is loaded at discovery";
}

// Key 1033 fails for its missing engine file and 9999 for its unknown language although both its
// files exist. The second engine reads a registry file that was not written.
TEST_F(CSAPIEngineTest, WithoutTheEngineFileThereIsNothing) {
  Lexicon(1033, true, false);
  Lexicon(9999);  // not a language of the table
  EXPECT_FALSE(Make()->Initialize(u"", {}));
  EXPECT_FALSE(std::make_shared<TWmeCSAPIEngine>(TCSAPIPlaces{Reg + u".none", Proof})->Initialize(u"", {}));
}

// german.dic names language 1031 and joins that lexicon alone, while any.dic names none and
// appears once for each of the two lexicons. The file under the value "name" is expected to be
// missing from the list.
TEST_F(CSAPIEngineTest, CustomDictionariesServeTheirLanguageOrEveryLexicon) {
  Lexicon(1033);
  Lexicon(1031);
  Custom(u"1", Dir.Path() + "/german.dic", "#LID 1031\r\nWort\r\n");
  Custom(u"2", Dir.Path() + "/any.dic", "word\r\n");
  Custom(u"name", Dir.Path() + "/skipped.dic", "x\r\n");
  auto e = Make();
  ASSERT_TRUE(e->Initialize(u"", {}));
  // Languages are expected in order of their codes, unlike the dictionaries below: key 1031 comes
  // first there, yet AM stands before GE here.
  EXPECT_EQ(Codes(*e), (std::vector<std::u16string>{u"AM", u"GE"}));
  // Lexicons in key-name order: 1031 (GE), then 1033 (AM).
  EXPECT_EQ(DicNames(*e), (std::vector<std::u16string>{u"CSAPI\\german.dic (GE)", u"CSAPI\\any.dic (GE)",
                                                       u"CSAPI\\any.dic (AM)"}));
}

// A number that is not in the table gives an empty code, which is different from "_ANY_" for a
// file with no complete "#LID" mark. The second case has no line end, so the number must also be
// read at the end of the file.
TEST_F(CSAPIEngineTest, TheLanguageOfACustomFile) {
  const std::pair<std::string, const char16_t *> cases[] = {
      {"#LID 1031\r\nx", u"GE"}, {"#LID 1033", u"AM"}, {"#LID 4242\r\n", u""}, {"#LI", u"_ANY_"},
      {"words\r\n", u"_ANY_"}};
  for (const auto &[body, code] : cases) {
    const std::string f = Dir.Path() + "/c.dic";
    test_files::WriteFile(f, body);
    EXPECT_EQ(TWmeCSAPIEngine::GetCustomDictionaryLanguage(Utf8ToUtf16(f)), code) << body;
  }
  EXPECT_EQ(TWmeCSAPIEngine::GetCustomDictionaryLanguage(Utf8ToUtf16(Dir.Path() + "/none.dic")), u"_ANY_");
}

TEST_F(CSAPIEngineTest, RelativeCustomNamesResolveInTheProofingFolderWhichIsNotMade) {
  TRegistry r(Reg);
  ASSERT_TRUE(r.OpenKey(u"\\Software\\Microsoft\\Shared Tools\\Proofing Tools\\Custom Dictionaries", true));
  r.WriteString(u"1", u"mine.dic");
  // Resolving a relative name must not change the process's working folder, so it is noted here
  // and compared afterwards.
  const auto cwd = std::filesystem::current_path();
  auto files = Make()->GetCustomDictionaryFiles();
  EXPECT_EQ(files, std::vector<std::u16string>{Proof + u"mine.dic"});
  EXPECT_EQ(std::filesystem::current_path(), cwd);
  EXPECT_FALSE(std::filesystem::exists(Utf16ToUtf8(Proof)));
  // Without any value, custom.dic.
  files = std::make_shared<TWmeCSAPIEngine>(TCSAPIPlaces{Reg + u".none", Proof})->GetCustomDictionaryFiles();
  EXPECT_EQ(files, std::vector<std::u16string>{Proof + u"custom.dic"});
}

// The byte E9 is the accented e of Windows-1252, so the check of that word succeeds only when the
// engine converts it from UTF-16 first.
TEST_F(CSAPIEngineTest, ChecksInTheCodePageAndLimitsSuggestions) {
  Lexicon(1033);
  Lib->Known = {"house", "caf\xE9"};
  auto e = Make();
  ASSERT_TRUE(e->Initialize(u"", {}));
  auto am = e->GetLanguage(u"AM");
  am->Initialize();
  // The library is bound when the language is initialized, with the path from the key's Engine
  // value.
  EXPECT_EQ(Bound, std::vector<std::u16string>{Utf8ToUtf16(Dir.Path() + "/eng1033")});
  EXPECT_EQ(Lib->HyphenHard, 0x2D);
  EXPECT_EQ(am->IsWordValid(u"house", 5), 0);
  EXPECT_EQ(am->IsWordValid(u"caf\u00E9", 4), 0);
  EXPECT_EQ(am->IsWordValid(u"housx", 5), 1);
  EXPECT_EQ(am->IsWordValid(u"\u0416\u0416", 2), 1) << "a word outside the code page is misspelled";
  char16_t res[64] = {};
  std::uint16_t scores[4] = {};
  ASSERT_EQ(am->Suggest(u"cat", -1, res, 64, scores, 4), 0);
  EXPECT_EQ(std::u16string(res), u"cats");
  EXPECT_EQ(scores[0], 65535);
  // These two words fix the length limit: 126 characters still get suggestions, and 127 are
  // refused with -1.
  const std::u16string w126(126, u'a'), w127(127, u'a');
  EXPECT_EQ(am->Suggest(w126.c_str(), -1, res, 64, scores, 4), 0);
  EXPECT_EQ(am->Suggest(w127.c_str(), -1, res, 64, scores, 4), -1);
}

// Engine bits are translated one by one and 0x400 is added. For 0xCC00C the mapped bits are 0x4,
// 0x2, 0x2000, 0x8, 0x20 and 0x1, together 0x202F, and with 0x400 that makes 0x242F. The bits 0x3
// are not supported and leave 0x400 alone.
TEST_F(CSAPIEngineTest, TheOptionWordCarries0x400AndTheMappedBits) {
  Lexicon(1033);
  auto e = Make();
  ASSERT_TRUE(e->Initialize(u"", {}));
  EXPECT_EQ(e->GetOptions(), 0u);
  EXPECT_EQ(e->SupportedOptions(), 0xCC00Cu);
  auto am = e->GetLanguage(u"AM");
  am->Initialize();
  EXPECT_EQ(Lib->OptionWords, std::vector<std::uint32_t>{0x400});
  const std::pair<std::uint32_t, std::uint32_t> cases[] = {{0x4, 0x404},     {0x8, 0x402},    {0x8000, 0x2400},
                                                           {0x40000, 0x408}, {0x4000, 0x420}, {0x80000, 0x401},
                                                           {0xCC00C, 0x242F}, {0x3, 0x400}};
  for (const auto &[engine, library] : cases) {
    // Cleared on each round so that the size check shows exactly one library call for one
    // SetOptions.
    Lib->OptionWords.clear();
    e->SetOptions(engine);
    ASSERT_EQ(Lib->OptionWords.size(), 1u) << engine;
    EXPECT_EQ(Lib->OptionWords[0], library) << std::hex << engine;
  }
}

// No custom dictionary is registered here, so the single entry comes from the default custom.dic.
TEST_F(CSAPIEngineTest, UserDictionariesGoThroughTheLexiconsSession) {
  Lexicon(1033);
  auto e = Make();
  ASSERT_TRUE(e->Initialize(u"", {}));
  ASSERT_EQ(e->GetDictionaryCount(), 1);
  auto d = e->GetDictionary(0);
  EXPECT_EQ(d->SupportedActions(), 1);
  EXPECT_EQ(d->AddWord(u"zorblat", 1, nullptr), 0);
  // The Cyrillic letter has no place in the lexicon's code page; the count of 1 below shows that
  // it was not added.
  EXPECT_EQ(d->AddWord(u"\u0416", 1, nullptr), -1);
  EXPECT_EQ(d->GetWordCount(), 1);
  char16_t w[32], r[8];
  int ws = 32, rs = 8, action = 0;
  ASSERT_EQ(d->GetWord(0, w, ws, action, r, rs), 0);
  EXPECT_EQ(std::u16string(w, ws), u"zorblat");
  EXPECT_EQ(action, 1);
  EXPECT_EQ(d->GetWord(1, w, ws, action, r, rs), -1);
}

// Discovery needs just the registry and the files, so Initialize still succeeds. Checks must then
// answer -1, "cannot tell", and not 1, which would mark the word as misspelled.
TEST_F(CSAPIEngineTest, WithoutALibraryEveryCallFails) {
  Lexicon(1033);
  CSAPILibraryLoader() = nullptr;
  auto e = Make();
  ASSERT_TRUE(e->Initialize(u"", {}));
  auto am = e->GetLanguage(u"AM");
  am->Initialize();
  EXPECT_EQ(am->IsWordValid(u"house", 5), -1) << "the lexicon cannot tell";
  EXPECT_EQ(e->GetDictionary(0)->GetWordCount(), 0);
  EXPECT_EQ(e->GetDictionary(0)->AddWord(u"x", 1, nullptr), -1);
}

}  // namespace
