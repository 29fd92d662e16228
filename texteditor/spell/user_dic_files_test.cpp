/*
 * Tests the import, the export and the language look-ups against a dictionary held in memory, then
 * runs one large import through a real Hunspell dictionary. The memory dictionary records each
 * AddWord call and plays its entries back through GetWord, so both directions can be compared
 * exactly. The Hunspell test counts file writes to prove that the import is bracketed as a single
 * update.
 */
#include "texteditor/spell/user_dic_files.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "platform/utf.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_files.h"
#include "texteditor/spell/real_dictionary_test_support.h"

namespace {

// A dictionary that keeps what it is given.
class TRecordingDic : public IWMEUserDictionary {
public:
  // The defaulted comparison lets a test check the whole entry list with one EXPECT_EQ.
  struct TEntry {
    std::u16string Word;
    int Action;
    std::u16string Other;
    bool operator==(const TEntry &) const = default;
  };
  // Language text that GetLanguages reports; the code page test replaces it for each case.
  std::u16string Lngs = u"AM";
  std::vector<TEntry> Entries;
  // Counts BeginUpdate calls, so a test can tell one bracketed import from an update for every
  // word.
  int Updates = 0;
  std::u16string GetID() override { return u"rec"; }
  int GetDisplayName(char16_t *, int) override { return -1; }
  int GetLanguages(char16_t *L, int N) override {
    // The extra one is the terminating zero, which has to fit in the buffer too.
    if (static_cast<int>(Lngs.size()) + 1 > N) return -1;
    std::copy(Lngs.begin(), Lngs.end(), L);
    L[Lngs.size()] = 0;
    return 0;
  }
  int SupportedActions() override { return 63; }
  int AddWord(const char16_t *W, int A, const char16_t *R) override {
    // A null other word is stored as an empty string, so entries with and without one compare
    // alike.
    Entries.push_back({W, A, R ? R : u""});
    return 0;
  }
  int GetWordCount() override { return static_cast<int>(Entries.size()); }
  int GetWord(int I, char16_t *W, int &WS, int &A, char16_t *R, int &RS) override {
    const TEntry &e = Entries.at(static_cast<std::size_t>(I));
    std::copy(e.Word.begin(), e.Word.end(), W);
    // Hands back the text length in place of the capacity, which the export relies on when it
    // builds its line.
    WS = static_cast<int>(e.Word.size());
    std::copy(e.Other.begin(), e.Other.end(), R);
    RS = static_cast<int>(e.Other.size());
    A = e.Action;
    return 0;
  }
  int DeleteWord(const char16_t *) override { return -1; }
  int NeedFile() override { return 0; }
  int SetFile(const char16_t *) override { return 0; }
  int GetFile(char16_t *) override { return 0; }
  void BeginUpdate() override { ++Updates; }
};

std::string ReadAll(const std::string &P) {
  std::ifstream in(P, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Covers a line without a tab, a tab with nothing behind it, each known letter, an unknown letter,
// an empty line and a last line without a line end. Small and capital letters must stay apart: 'a'
// gives 2 and 'A' gives 4.
TEST(UserDicFiles, ImportReadsTheActionLetterAndTheOtherWord) {
  TTempDir dir("udic");
  const std::string file = dir.Path() + "/in.txt";
  // Cp1252: "caf\xE9" is café.
  test_files::WriteFile(file, "plain\r\nonly\t\r\nwa\taother\r\nwA\tAOther\r\nwc\tcx\r\nwC\tCy\r\nwe\te\r\n"
                              "wz\tzqq\r\ncaf\xE9\ti\r\n\r\nlast");
  TRecordingDic d;
  ASSERT_TRUE(ImportUserDictionary(d, Utf8ToUtf16(file), 1252));
  using E = TRecordingDic::TEntry;
  // The unknown letter 'z' is consumed like any other: "zqq" becomes action 1 with the other word
  // "qq".
  EXPECT_EQ(d.Entries, (std::vector<E>{{u"plain", 1, u""}, {u"only", 1, u""}, {u"wa", 2, u"other"},
                                       {u"wA", 4, u"Other"}, {u"wc", 8, u"x"}, {u"wC", 16, u"y"}, {u"we", 32, u""},
                                       {u"wz", 1, u"qq"}, {u"caf\u00E9", 1, u""}, {u"last", 1, u""}}));
  EXPECT_EQ(d.Updates, 1);
  EXPECT_FALSE(ImportUserDictionary(d, Utf8ToUtf16(dir.Path() + "/missing.txt"), 0));
}

TEST(UserDicFiles, ExportWritesTabAndLetterForEveryEntry) {
  TTempDir dir("udic");
  TRecordingDic d;
  // Action 16 must come out as the capital letter 'C', directly followed by the other word.
  d.Entries = {{u"word", 1, u""}, {u"teh", 2, u"the"}, {u"caf\u00E9", 16, u"X"}};
  const std::string file = dir.Path() + "/out.txt";
  ASSERT_TRUE(ExportUserDictionary(d, Utf8ToUtf16(file), 1252));
  EXPECT_EQ(ReadAll(file), "word\ti\r\nteh\tathe\r\ncaf\xE9\tCX\r\n");
  EXPECT_FALSE(ExportUserDictionary(d, Utf8ToUtf16(dir.Path() + "/no/such/folder/out.txt"), 1252));
}

// The cases cover small letters, leading separators, several codes, a code outside the table and
// an empty list.
TEST(UserDicFiles, CodePageOfTheFirstLanguageCode) {
  const std::pair<const char16_t *, int> cases[] = {
      {u"AM", 1252}, {u"ru", 1251}, {u"PL;AM", 1250}, {u" ,EL", 1253}, {u"JA", 932}, {u"_ANY_", 0}, {u"", 0},
      {u"XX AM", 0}};
  for (const auto &[lngs, cp] : cases) {
    TRecordingDic d;
    d.Lngs = lngs;
    EXPECT_EQ(GetUserDicCodePage(d), cp) << Utf16ToUtf8(lngs);
  }
}

TEST(UserDicFiles, WordInListMatchesWholeCodesWithCase) {
  EXPECT_TRUE(IsWordInList(u"AM", u"GE AM"));
  EXPECT_TRUE(IsWordInList(u"AM", u"GE,;AM;"));
  EXPECT_FALSE(IsWordInList(u"am", u"AM"));
  EXPECT_FALSE(IsWordInList(u"A", u"AM"));
  // Both sides empty is still no match, since an empty list holds no codes.
  EXPECT_FALSE(IsWordInList(u"", u""));
}

// Compares the dictionary's whole language text with Code, so a dictionary that lists several
// languages is not found by one of them. Returns null when none matches.
IWMEUserDictionaryPtr HunspellUserDic(TWmeHunspellEngine &E, const std::u16string &Code) {
  for (int i = 0; i < E.GetDictionaryCount(); ++i) {
    auto d = E.GetDictionary(i);
    char16_t buf[64] = {};
    if (d && d->GetLanguages(buf, 64) == 0 && buf == Code) return d;
  }
  return nullptr;
}

TEST(UserDicFiles, ImportingTenThousandLinesWritesTheHunspellDictionaryOnce) {
  NEED_HUNSPELL_DICTIONARY("en_US");
  TRealDictionaryCentre centre;
  auto dic = HunspellUserDic(*centre.Engine, u"AM");
  ASSERT_TRUE(dic);
  std::string text;
  for (int i = 0; i < 10000; ++i) text += "qzword" + std::to_string(i) + "\r\n";
  const std::string file = centre.Work.Path() + "/big.txt";
  test_files::WriteFile(file, text);
  // Taken as a difference, because the counter may already have moved before the import.
  const auto before = HunspellUserDicWrites();
  ASSERT_TRUE(ImportUserDictionary(*dic, Utf8ToUtf16(file), GetUserDicCodePage(*dic)));
  EXPECT_EQ(HunspellUserDicWrites() - before, 1u);
  EXPECT_EQ(dic->GetWordCount(), 10000);
  // The words count at once for checking.
  const int am = SpellCentre()->FindLanguage(u"AM");
  EXPECT_EQ(SpellCentre()->IsWordOK(am, u"qzword9999", 10), 0);
  // Exporting writes them back as ignore entries.
  const std::string out = centre.Work.Path() + "/out.txt";
  ASSERT_TRUE(ExportUserDictionary(*dic, Utf8ToUtf16(out), GetUserDicCodePage(*dic)));
  // Twelve characters reach just into the second line, which shows the tab, the letter and the CR
  // LF of the first one.
  EXPECT_EQ(ReadAll(out).substr(0, 12), "qzword0\ti\r\nq");
}

}  // namespace
