/*
 * Reads and writes a user dictionary as 8-bit text and answers two questions about language lists.
 * Import and export mirror each other: both resolve the code page through CodePageOrAnsi and both
 * take the action letters from kLetters, so a new action needs just a new row there. The list
 * look-ups share SplitList, which drops empty pieces.
 */
#include "texteditor/spell/user_dic_files.h"

#include <cstdio>
#include <fstream>
#include <sstream>
#include <vector>

#include "foundation/charsets.h"
#include "foundation/text_utils.h"
#include "platform/utf.h"

namespace {

// An action is compared as a whole value, so a combination of several action bits finds no row and
// falls back to 'i'.
constexpr std::pair<int, char16_t> kLetters[] = {{udaIgnore, u'i'},          {udaChange, u'a'},
                                                 {udaChangeCase, u'A'},      {udaConditional, u'c'},
                                                 {udaConditionalCase, u'C'}, {udaExclude, u'e'}};

bool IsListSeparator(char16_t c) { return c == u' ' || c == u',' || c == u';'; }

// Runs of separators and separators at either end yield no empty entries: " ,EL" gives just "EL".
std::vector<std::u16string> SplitList(const std::u16string &L) {
  std::vector<std::u16string> out;
  std::u16string cur;
  for (char16_t c : L) {
    if (IsListSeparator(c)) {
      if (!cur.empty()) out.push_back(std::move(cur));
      cur.clear();
    } else {
      cur += c;
    }
  }
  if (!cur.empty()) out.push_back(std::move(cur));
  return out;
}

int CodePageOrAnsi(int CP) { return CP ? CP : LegacyAnsiCodePage(); }

// Brackets a run of AddWord calls so that the dictionary writes its file once.
class TUpdateScope {
public:
  // The destructor ends the update on every way out of the import, an exception included, so
  // BeginUpdate is never left unpaired.
  explicit TUpdateScope(IWMEUserDictionary &D) : fDic(D) { fDic.BeginUpdate(); }
  ~TUpdateScope() { fDic.EndUpdate(); }
  TUpdateScope(const TUpdateScope &) = delete;
  TUpdateScope &operator=(const TUpdateScope &) = delete;

private:
  IWMEUserDictionary &fDic;
};

}  // namespace

char16_t UserDicActionLetter(int AAction) {
  for (const auto &[action, letter] : kLetters)
    if (action == AAction) return letter;
  return u'i';
}

int UserDicActionOfLetter(char16_t ALetter) {
  for (const auto &[action, letter] : kLetters)
    if (letter == ALetter) return action;
  return udaIgnore;
}

// Only the first code decides: "PL;AM" gives 1250, and "XX AM" gives 0 although AM is in the
// table. A failed GetLanguages and an empty list give 0 as well.
int GetUserDicCodePage(IWMEUserDictionary &ADic) {
  static const std::pair<int, const char16_t *> kTable[] = {
      {1250, u"CS CZ HU PL RO SK SL SR"},
      {1251, u"BE BG RU UK"},
      {1252, u"AF AM BR CT DA EA FC FI FR GE GN GO HR IC IN IT NL NN NO PB PT SP SQ SW"},
      {1253, u"EL"},
      {1254, u"TU"},
      {1255, u"HE"},
      {1256, u"AR FA"},
      {1257, u"ET LT LV"},
      {1258, u"VI"},
      {874, u"TH"},
      {932, u"JA"},
      {949, u"KO"}};
  std::vector<char16_t> buf(1024, 0);
  if (ADic.GetLanguages(buf.data(), static_cast<int>(buf.size())) != 0) return 0;
  const auto codes = SplitList(std::u16string(buf.data()));
  if (codes.empty()) return 0;
  std::u16string first = codes.front();
  // The table is in capitals, so ASCII small letters are raised first; "ru" then finds 1251.
  for (char16_t &c : first)
    if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
  for (const auto &[cp, list] : kTable)
    for (const auto &code : SplitList(list))
      if (code == first) return cp;
  return 0;
}

// An empty AWord never matches, because SplitList returns no empty codes.
bool IsWordInList(const std::u16string &AWord, const std::u16string &AList) {
  for (const auto &code : SplitList(AList))
    if (code == AWord) return true;
  return false;
}

bool ImportUserDictionary(IWMEUserDictionary &ADic, const std::u16string &AFileName, int ACodePage) {
  std::ifstream in(Utf16ToUtf8(AFileName), std::ios::binary);
  if (!in) return false;
  const int cp = CodePageOrAnsi(ACodePage);
  // Opened after the file check, so a missing file does not touch the dictionary.
  TUpdateScope scope(ADic);
  std::string raw;
  while (std::getline(in, raw)) {
    // The stream is binary, so the CR of a CR LF pair is still on the line and would become part
    // of the word.
    if (!raw.empty() && raw.back() == '\r') raw.pop_back();
    if (raw.empty()) continue;
    const std::u16string line = CodePageToUnicode(raw, cp);
    const std::size_t tab = line.find(u'\t');
    if (tab == std::u16string::npos) {
      ADic.AddWord(line.c_str(), udaIgnore, nullptr);
      continue;
    }
    const std::u16string word = line.substr(0, tab);
    int action = udaIgnore;
    std::u16string other;
    // "wa", tab, "aother" gives action 'a' and the other word "other". With nothing after the tab
    // the entry stays an ignore entry without another word.
    if (tab + 1 < line.size()) {
      action = UserDicActionOfLetter(line[tab + 1]);
      other = line.substr(tab + 2);
    }
    ADic.AddWord(word.c_str(), action, other.empty() ? nullptr : other.c_str());
  }
  return true;
}

bool ExportUserDictionary(IWMEUserDictionary &ADic, const std::u16string &AFileName, int ACodePage) {
  std::FILE *f = std::fopen(Utf16ToUtf8(AFileName).c_str(), "wb");
  if (!f) return false;
  const int cp = CodePageOrAnsi(ACodePage);
  const int count = ADic.GetWordCount();
  std::vector<char16_t> word(256), other(256);
  for (int i = 0; i < count; ++i) {
    // The sizes go in as buffer capacities and come back as text lengths, so they are set afresh
    // for each entry. An entry that GetWord refuses is left out of the file.
    int wordSize = static_cast<int>(word.size()), otherSize = static_cast<int>(other.size()), action = 0;
    if (ADic.GetWord(i, word.data(), wordSize, action, other.data(), otherSize) != 0) continue;
    std::u16string line(word.data(), static_cast<std::size_t>(wordSize));
    line += u'\t';
    line += UserDicActionLetter(action);
    line.append(other.data(), static_cast<std::size_t>(otherSize));
    std::string bytes = UnicodeToCodePage(line, cp);
    bytes += "\r\n";
    if (std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) break;
  }
  return std::fclose(f) == 0;
}
