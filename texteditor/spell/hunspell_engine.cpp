/*
 * Offers Hunspell dictionaries found on disk as a spelling engine. Initialize moves old user word
 * files, scans the folders and fills two registries, one of main and one of user dictionaries,
 * which own the dictionary objects. Language objects are made on demand, borrow raw pointers from
 * these registries and count their use of a dictionary; the Hunspell handle is created at the
 * first use and destroyed after the last. User dictionary objects edit the word file and reload
 * the handle so that checks see the change. Because of the borrowed pointers, languages must be
 * detached before the registries are cleared. Checks, edits, setup and teardown share one
 * recursive lock.
 */
#include "texteditor/spell/hunspell_engine.h"

#include <hunspell/hunspell.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "foundation/charsets.h"
#include "foundation/files_paths.h"
#include "foundation/name_hashes.h"
#include "foundation/startup_mgr.h"
#include "foundation/text_utils.h"
#include "msgformat/charset_table.h"
#include "platform/process.h"
#include "platform/utf.h"

namespace fs = std::filesystem;

namespace {

// Counts real Hunspell_spell calls: words that are skipped, empty, too long or not encodable do
// not raise it.
std::atomic<std::uint64_t> gSpellCalls{0};
// Counts attempts to write a user word file, including failed ones.
std::atomic<std::uint64_t> gUserDicWrites{0};

// The Windows code page number of UTF-8.
constexpr int kUtf8 = 65001;
// The longest 8-bit form of a word or a suggestion.
constexpr std::size_t kMaxWordBytes = 512;

// Rows in the order they are searched (the two-letter rule takes the first).
const std::pair<const char16_t *, const char16_t *> kLanguageTable[] = {
    {u"any_lang", u"_ANY_"}, {u"af_ZA", u"AF"}, {u"en_US", u"AM"}, {u"ar", u"AR"}, {u"eu_ES", u"EU"},
    {u"eu_ANY", u"EU"},      {u"en_GB", u"BR"}, {u"bg_BG", u"BG"}, {u"en_CA", u"CA"}, {u"en_AU", u"AU"},
    {u"ca_ES", u"CT"},       {u"hr_HR", u"HR"}, {u"cs_CZ", u"CS"}, {u"da_DK", u"DA"}, {u"nl_NL", u"DU"},
    {u"eo", u"EO"},          {u"et_EE", u"ET"}, {u"fo_FO", u"FO"}, {u"fi_FI", u"FI"}, {u"fr_FR", u"FR"},
    {u"de_DE_neu", u"GN"},   {u"de_DE_frami", u"GE"}, {u"de_DE", u"GE"}, {u"el_GR", u"EL"}, {u"he_IL", u"IW"},
    {u"hu_HU", u"HU"},       {u"is_IS", u"IS"}, {u"it_IT", u"IT"}, {u"it_IT_cognome", u"IT"}, {u"lv_LV", u"LV"},
    {u"lt_LT", u"LT"},       {u"nb_NO", u"NB"}, {u"nn_NO", u"NN"}, {u"pl_PL", u"PL"}, {u"pt_PT", u"PT"},
    {u"pt_BR", u"PB"},       {u"ro_RO", u"RO"}, {u"ru_RU", u"RU"}, {u"sr_CS", u"SR"}, {u"sk_SK", u"SK"},
    {u"sl_SI", u"SL"},       {u"es_ES", u"SP"}, {u"sw_TZ", u"SI"}, {u"sv_SE", u"SW"}, {u"uk_UA", u"UK"},
};

bool SameText(std::u16string_view a, std::u16string_view b) { return CompareTextW(a, b) == 0; }

std::string Path8(const std::u16string &P) { return Utf16ToUtf8(P); }

bool FileExists(const std::u16string &P) {
  // With the error code form a path that cannot be read counts as missing and throws nothing.
  std::error_code ec;
  return fs::is_regular_file(Path8(P), ec);
}

// The code page of a hunspell character-set name ("UTF-8", "ISO8859-1",
// "microsoft-cp1251", "KOI8-R"); 0 when unknown.
int CodePageOfDicEncoding(std::string Name) {
  Name = TrimA(Name);
  std::string up = UpperCaseAsciiA(Name);
  if (up == "UTF-8" || up == "UTF8") return kUtf8;
  // Hunspell's spelling is turned into the one looked up below: "ISO8859-1" loses its first 8
  // characters and becomes "iso-8859-1".
  if (up.rfind("ISO8859-", 0) == 0) Name = "iso-8859-" + Name.substr(8);
  // In the same way "microsoft-cp1251" loses 12 characters and becomes "windows-1251".
  if (up.rfind("MICROSOFT-CP", 0) == 0) Name = "windows-" + Name.substr(12);
  EnsureCharsetTable();
  const TCSetDBRecord *rec = FindBuiltinCharset(Crc32OfAnsiCI(Name));
  // A record without a positive code page, or with one that cannot be converted here, counts as
  // unknown too, so callers keep the page they had.
  return rec && rec->WCP > 0 && IsCodePageSupported(rec->WCP) ? rec->WCP : 0;
}

// The "SET" line of an affix file, for a user dictionary that has no word file yet.
std::string AffixEncoding(const std::u16string &AffFile) {
  std::ifstream in(Path8(AffFile), std::ios::binary);
  std::string line;
  while (std::getline(in, line)) {
    // The mark must be followed by a space or a tab, so a longer keyword that starts with SET is
    // not taken. "SET UTF-8" gives "UTF-8".
    if (line.rfind("SET", 0) == 0 && line.size() > 3 && (line[3] == ' ' || line[3] == '\t')) return line.substr(4);
  }
  return "ISO8859-1";  // hunspell's default
}

// Text in a dictionary's code page; false when a character has no place in it.
bool Encode(std::u16string_view W, int CPage, std::string &Out) {
  if (CPage == kUtf8) {
    // Only a surrogate can fail in UTF-8. Text that has one is converted there and back, since a
    // lone half does not survive the round trip while a proper pair does.
    for (char16_t c : W)
      if (c >= 0xD800 && c <= 0xDFFF) {
        Out = Utf16ToUtf8(W);
        return Utf8ToUtf16(Out) == W;
      }
    Out = Utf16ToUtf8(W);
    return true;
  }
  // Code page 0 means that the dictionary's encoding is not known; the system's legacy ANSI page
  // stands in, here and in Decode.
  const int cp = CPage ? CPage : LegacyAnsiCodePage();
  Out = UnicodeToCodePage(W, cp);
  // Comparing the round trip catches characters that were dropped or replaced by a lookalike.
  // Empty text fails in this branch, though it passes for UTF-8.
  return !Out.empty() && CodePageToUnicode(Out, cp) == W;
}

// Out is filled even when the answer is false. The UTF-8 branch reports success without checking
// the bytes.
bool Decode(std::string_view S, int CPage, std::u16string &Out) {
  if (CPage == kUtf8) {
    Out = Utf8ToUtf16(S);
    return true;
  }
  bool invalid = false;
  Out = CodePageToUnicodeChecked(S, CPage ? CPage : LegacyAnsiCodePage(), invalid);
  return !invalid;
}

std::u16string BaseName(const std::u16string &FileName) {
  // Cuts the four characters of ".aff": "en_US.aff" gives "en_US". A name that is nothing but the
  // extension gives an empty base, which the folder scan passes over.
  return FileName.size() > 4 ? FileName.substr(0, FileName.size() - 4) : std::u16string();
}

// Sorted insertion by base name; answers the entry and whether it was there.
template <class T> std::pair<T *, bool> FindOrInsert(std::vector<T> &List, const std::u16string &Base) {
  // Finds the first entry not less than Base, which is either the match or the place to insert.
  // The returned pointer aims into the vector, so it must be used before the next insertion.
  auto at = std::lower_bound(List.begin(), List.end(), Base,
                             [](const T &a, const std::u16string &b) { return CompareTextW(a.Base, b) < 0; });
  if (at != List.end() && SameText(at->Base, Base)) return {&*at, true};
  at = List.insert(at, T{Base, nullptr});
  return {&*at, false};
}

// Writes Text to Path through a temporary file of the same folder and a rename.
bool WriteWholeFile(const std::u16string &Path, const std::string &Text) {
  const std::string target = Path8(Path);
  // The temporary file lies beside the target so that the rename stays within one file system and
  // replaces the old file in one step. mkstemp writes the real name over the X characters.
  std::string tmp = target + ".XXXXXX";
  const int fd = ::mkstemp(tmp.data());
  if (fd < 0) return false;
  bool ok = true;
  // write may take just a part of the data, so the loop goes on from where it stopped.
  for (std::size_t done = 0; ok && done < Text.size();) {
    const ssize_t n = ::write(fd, Text.data() + done, Text.size() - done);
    if (n <= 0) ok = false;
    else done += static_cast<std::size_t>(n);
  }
  // The data must reach the disk before the rename; otherwise a crash could leave the new name on
  // an incomplete file.
  ok = ok && ::fsync(fd) == 0;
  // close stands on the left so that it runs even after an earlier failure.
  ok = ::close(fd) == 0 && ok;
  if (ok) ok = ::rename(tmp.c_str(), target.c_str()) == 0;
  // On failure the target still has its old contents and only the temporary file is removed.
  if (!ok) ::unlink(tmp.c_str());
  return ok;
}

}  // namespace

std::uint64_t HunspellSpellCalls() { return gSpellCalls.load(); }
std::uint64_t HunspellUserDicWrites() { return gUserDicWrites.load(); }

THunspellFolders DefaultHunspellFolders() {
  std::u16string program = Utf8ToUtf16(GetProgramDir());
  // Subfolder names are appended to this path without a separator, so it needs the closing slash.
  // An empty path stays empty, which makes Initialize pass over the program folders.
  if (!program.empty() && program.back() != u'/') program += u'/';
  return {u"/usr/share/hunspell/", program, GetDefaultMailDir()};
}

std::u16string FindHunspellLanguage(std::u16string Name) {
  // Accepts "en-US" as "en_US".
  if (Name.size() > 2 && Name[2] == u'-') Name[2] = u'_';
  // A full match in the whole table goes before the two-letter rule; otherwise "en_GB" would stop
  // at the "en_US" row.
  for (const auto &row : kLanguageTable)
    if (SameText(row.first, Name)) return row.second;
  // "en_NZ" has no row and takes the first "en" row, en_US, which gives "AM". A bare two-letter
  // name does not get this far: "de" gives an empty code.
  if (Name.size() > 2)
    for (const auto &row : kLanguageTable)
      if (std::u16string_view(row.first).size() >= 2 &&
          SameText(std::u16string_view(row.first).substr(0, 2), std::u16string_view(Name).substr(0, 2)))
        return row.second;
  return {};
}

std::u16string SpellLanguageOfLocale(const TWMESpellCentre &Centre, const std::string &Locale) {
  // Drops the character set and the modifier: "de_AT.UTF-8" becomes "de_AT".
  const std::string name = Locale.substr(0, Locale.find_first_of(".@"));
  if (name.size() < 2 || name == "C" || name == "POSIX") return {};
  const std::u16string wide = Utf8ToUtf16(name);
  // The table's own choice comes first, but it counts only if the centre has that language. For
  // "de_AT" it is "GN", from the first "de" row; without such a dictionary the loop below goes on
  // to "GE".
  if (const std::u16string code = FindHunspellLanguage(wide); !code.empty())
    if (const int i = Centre.FindLanguage(code); i >= 0) return Centre.LanguageCode(i);
  // Another country's dictionary of the same language ("de_AT" checks with "de_DE").
  for (const auto &row : kLanguageTable)
    if (std::u16string_view(row.first).size() >= 2 &&
        SameText(std::u16string_view(row.first).substr(0, 2), std::u16string_view(wide).substr(0, 2)))
      if (const int i = Centre.FindLanguage(row.second); i >= 0) return Centre.LanguageCode(i);
  return {};
}

// ---- One dictionary ---------------------------------------------------------------------

class TWMEHunspellDictionary {
public:
  // Nothing is loaded here. Afterwards the object is in one of three states: Speller set means
  // loaded, fEmpty means that there is no word file, and neither means not loaded or failed to
  // load.
  TWMEHunspellDictionary(std::u16string AAffFile, std::u16string ADicFile, std::u16string ALID)
      : AffFile(std::move(AAffFile)), DicFile(std::move(ADicFile)), LID(std::move(ALID)) {}
  ~TWMEHunspellDictionary() { Close(); }

  void Initialize(bool Force) {
    // Counted before the early return, so that each Initialize can be paired with one Finalize
    // even when there is nothing to load.
    ++FInitCount;
    // Force gets past this line but does not replace a live handle; to read the files again, the
    // caller must close with Finalize(true) first.
    if (!Force && (Speller || fEmpty)) return;
    fEmpty = false;
    if (!Speller) {
      if (!FileExists(DicFile)) {
        // A user dictionary without its file yet: no words.
        fEmpty = true;
        // The page is taken from the affix file, so that the first words are written in the
        // encoding in which Hunspell will read them later.
        if (const int cp = CodePageOfDicEncoding(AffixEncoding(AffFile))) CPage = cp;
        return;
      }
      Speller = Hunspell_create(Path8(AffFile).c_str(), Path8(DicFile).c_str());
    }
    if (Speller)
      if (const char *enc = Hunspell_get_dic_encoding(Speller))
        if (const int cp = CodePageOfDicEncoding(enc)) CPage = cp;
  }

  void Finalize(bool Force) {
    // Force closes the handle whatever the count is, yet still lowers the count by just one, so a
    // caller that reloads has to restore it. CPage survives the closing, and the user dictionary
    // relies on that to encode its lines.
    if (FInitCount > 0) --FInitCount;
    if (!Force && FInitCount > 0) return;
    Close();
  }

  // Answers 0 for a right word, 1 for a wrong one and -1 when there is no dictionary to ask.
  int IsWordValid(const char16_t *AWord, int ALen) {
    // Must come before the handle test: an empty user dictionary has no handle either, but it does
    // know that the word is not in it.
    if (fEmpty) return 1;
    if (!Speller) return -1;
    std::string w;
    // A word that the code page cannot hold cannot be in the dictionary, so it is wrong rather
    // than an error.
    if (ALen <= 0 || !Encode(std::u16string_view(AWord, ALen), CPage, w) || w.size() > kMaxWordBytes) return 1;
    ++gSpellCalls;
    return Hunspell_spell(Speller, w.c_str()) ? 0 : 1;
  }

  // Fills Results with zero-terminated suggestions one after another, closed by an extra zero.
  // AWord must be zero-terminated, as no length is passed.
  int Suggest(const char16_t *AWord, char16_t *Results, int ResultSize, std::uint16_t *Scores, int ScoreSize) {
    // Having no words is a success with an empty list, not a failure.
    if (fEmpty) {
      if (ResultSize > 0) Results[0] = 0;
      return 0;
    }
    std::string w;
    if (!Speller || !Encode(AWord, CPage, w) || w.empty() || w.size() > kMaxWordBytes || ResultSize <= 0 ||
        ScoreSize <= 0)
      return -1;
    char **list = nullptr;
    const int n = Hunspell_suggest(Speller, &list, w.c_str());
    // Hunspell gives an order but no scores, so they are spread evenly: for ScoreSize 4 the step
    // is 16384 and the scores are 65535, 49151, 32767 and 16383.
    const int step = static_cast<int>(std::lround(65535.0 / ScoreSize));
    int score = 65535, written = 0, pos = 0;
    for (int i = 0; i < n && written < ScoreSize; ++i) {
      Scores[written++] = static_cast<std::uint16_t>(score);
      // The test keeps the score above zero once the steps are used up.
      if (score > step) score -= step;
      std::u16string s;
      const std::string_view raw(list[i]);
      if (!Decode(raw.substr(0, std::min<std::size_t>(raw.size(), kMaxWordBytes)), CPage, s)) {
        // The list belongs to Hunspell and has to be given back on this early way out as well.
        Hunspell_free_list(Speller, &list, n);
        return -1;
      }
      // The 2 leaves room for the word's own zero and for the one that closes the list: "cat"
      // needs 5 places.
      if (!s.empty() && pos + static_cast<int>(s.size()) + 2 <= ResultSize) {
        std::copy(s.begin(), s.end(), Results + pos);
        pos += static_cast<int>(s.size());
        Results[pos++] = 0;
      }
    }
    Results[std::min(pos, ResultSize - 1)] = 0;
    if (list) Hunspell_free_list(Speller, &list, n);
    return 0;
  }

  std::u16string AffFile, DicFile, LID;
  Hunhandle *Speller = nullptr;
  // Stays 0 while no known encoding was found, and 0 is converted as the system's legacy page.
  int CPage = 0;
  // The number of Initialize calls not yet matched by Finalize; the handle is closed when it falls
  // to 0.
  int FInitCount = 0;

private:
  void Close() {
    if (Speller) Hunspell_destroy(Speller);
    // Clearing the pointer lets Close run again from the destructor after a Finalize.
    Speller = nullptr;
    fEmpty = false;
  }
  bool fEmpty = false;
};

// ---- One language ------------------------------------------------------------------------

class TWMEHunspellSpellLanguage : public IWMESpellLanguage {
public:
  // The engine is held as a plain pointer, which Detach clears before the engine goes away.
  TWMEHunspellSpellLanguage(TWmeHunspellEngine *AEngine, std::u16string ALngID)
      : fEngine(AEngine), fLngID(std::move(ALngID)) {}
  ~TWMEHunspellSpellLanguage() override { Finalize(); }

  void Initialize() override {
    std::lock_guard<std::recursive_mutex> guard(SpellEngineLock());
    // A second Initialize must not raise the dictionaries' counts again, because Finalize lowers
    // them just once. After Detach there is no engine to ask, so nothing happens.
    if (fNeedFinalize || !fEngine) return;
    fNeedFinalize = true;
    fDictionaries = fEngine->MainDictionaries(fLngID);
    fUserDictionaries = fEngine->UserDictionaries(fLngID);
    for (auto *d : fDictionaries) d->Initialize(false);
    for (auto *d : fUserDictionaries) d->Initialize(false);
  }
  void Finalize() override {
    std::lock_guard<std::recursive_mutex> guard(SpellEngineLock());
    if (!fNeedFinalize) return;
    fNeedFinalize = false;
    // Not forced, because a user dictionary for "_ANY_" is shared by several languages and must
    // stay loaded while another one uses it.
    for (auto *d : fDictionaries) d->Finalize(false);
    for (auto *d : fUserDictionaries) d->Finalize(false);
    // The pointers are dropped at once, since the engine may destroy the dictionaries next.
    fDictionaries.clear();
    fUserDictionaries.clear();
  }
  // The engine goes: nothing of it may be reached any more.
  void Detach() {
    Finalize();
    // Callers may still hold this object. Its lists are empty by now, so checks find no dictionary
    // and answer 1.
    fEngine = nullptr;
  }
  std::u16string GetID() override { return fLngID; }
  // Nothing to store: each check reads the options from the engine.
  int SetOptions(std::uint32_t) override { return 0; }

  int IsWordValid(const char16_t *AWord, int ALen) override {
    std::lock_guard<std::recursive_mutex> guard(SpellEngineLock());
    // Skipped word classes are accepted before a dictionary is asked.
    if (fEngine && ALen > 0 && HunspellSkipsWord(std::u16string_view(AWord, static_cast<std::size_t>(ALen)),
                                                 fEngine->GetOptions()))
      return 0;
    // Without dictionaries the word is wrong. Otherwise the first 0 wins, and if there is none,
    // the answer of the last dictionary asked is returned.
    int r = 1;
    for (auto *list : {&fDictionaries, &fUserDictionaries})
      for (auto *d : *list) {
        r = d->IsWordValid(AWord, ALen);
        if (r == 0) return 0;
      }
    return r;
  }

  // The length is ignored, so AWord must end with a zero. User dictionaries are asked first here,
  // the reverse of the order used for checks.
  int Suggest(const char16_t *AWord, int, char16_t *Results, int ResultSize, std::uint16_t *Scores,
              int ScoreSize) override {
    std::lock_guard<std::recursive_mutex> guard(SpellEngineLock());
    TSuggestionMerge merge(Results, ResultSize, Scores, ScoreSize);
    for (auto *list : {&fUserDictionaries, &fDictionaries})
      for (auto *d : *list) {
        // The sources write into the same buffers one after another, so the merge has to be told
        // before and after each of them.
        merge.BeforeSource();
        int r;
        try {
          r = d->Suggest(AWord, Results, ResultSize, Scores, ScoreSize);
        } catch (...) {
          // An exception counts as a failure of this one source, and the remaining dictionaries
          // are still asked.
          r = -1;
        }
        merge.AfterSource(r);
      }
    return merge.Finish();
  }

private:
  TWmeHunspellEngine *fEngine;
  std::u16string fLngID;
  // True between Initialize and Finalize; keeps the use counts balanced.
  bool fNeedFinalize = false;
  std::vector<TWMEHunspellDictionary *> fDictionaries;
  std::vector<TWMEHunspellDictionary *> fUserDictionaries;
};

// ---- One user dictionary -------------------------------------------------------------------

namespace {

// A word as a line of a word file: "/" would start affix flags.
std::u16string EscapeWord(std::u16string_view W) {
  // "and/or" becomes "and\/or", which Hunspell reads as a word with a plain slash.
  std::u16string out;
  for (char16_t c : W) {
    if (c == u'/') out += u'\\';
    out += c;
  }
  return out;
}

std::u16string UnescapeWord(std::u16string_view L) {
  std::u16string out;
  for (std::size_t i = 0; i < L.size(); ++i) {
    // Only a backslash before a slash is dropped: "and\/or" gives "and/or" and other backslashes
    // stay.
    if (L[i] == u'\\' && i + 1 < L.size() && L[i + 1] == u'/') ++i;
    out += L[i];
  }
  return out;
}

int CopyOut(const std::u16string &S, char16_t *Buf, int CharCount) {
  // The closing zero needs a place too: "AM" takes a buffer of at least 3.
  if (!Buf || static_cast<int>(S.size()) + 1 > CharCount) return -1;
  std::copy(S.begin(), S.end(), Buf);
  Buf[S.size()] = 0;
  return 0;
}

}  // namespace

class TWMEHunspellUserDictionary : public IWMEUserDictionary {
public:
  TWMEHunspellUserDictionary(TWMEHunspellDictionary *ADic)
      : fDic(ADic),
        fDisplayName(u"Hunspell\\" + Utf8ToUtf16(fs::path(Path8(ADic->DicFile)).filename().string()) + u" (" +
                     ADic->LID + u")") {}

  std::u16string GetID() override { return fDisplayName; }
  int GetDisplayName(char16_t *AName, int CharCount) override {
    return fDisplayName.empty() ? -1 : CopyOut(fDisplayName, AName, CharCount);
  }
  int GetLanguages(char16_t *ALngList, int CharCount) override { return CopyOut(fDic->LID, ALngList, CharCount); }
  int SupportedActions() override { return udaIgnore; }

  int AddWord(const char16_t *AWord, int AAction, const char16_t *) override {
    std::lock_guard<std::recursive_mutex> guard(SpellEngineLock());
    if (AAction != udaIgnore || !AWord || !*AWord || !LoadWords()) return -1;
    const std::u16string w(AWord);
    // A control character would start another line of the file.
    if (std::any_of(w.begin(), w.end(), [](char16_t c) { return c < 0x20 || c == 0x7F; })) return -1;
    std::string probe;
    // Tested before the list changes: a character outside the code page would be lost when the
    // file is written.
    if (!Encode(w, fDic->CPage, probe)) return -1;
    fSL.push_back(EscapeWord(w));
    // Inside an update the word is just noted, and the file is written by the last EndUpdate. The
    // 0 then means accepted, not yet saved.
    if (fUpdating > 0) {
      fDirty = true;
      return 0;
    }
    return SaveWords() ? 0 : -1;
  }
  int GetWordCount() override {
    std::lock_guard<std::recursive_mutex> guard(SpellEngineLock());
    // The count line is not a word.
    return LoadWords() ? static_cast<int>(fSL.size()) - 1 : 0;
  }
  // AWordSize is the room on entry and the word's length on return. No closing zero is written, so
  // callers must use the length.
  int GetWord(int Index, char16_t *AWord, int &AWordSize, int &AAction, char16_t *, int &AReplaceSize) override {
    std::lock_guard<std::recursive_mutex> guard(SpellEngineLock());
    if (!LoadWords() || Index < 0 || Index + 1 >= static_cast<int>(fSL.size())) return -1;
    const std::u16string w = UnescapeWord(fSL[Index + 1]);
    if (!AWord || static_cast<int>(w.size()) > AWordSize) return -1;
    std::copy(w.begin(), w.end(), AWord);
    AWordSize = static_cast<int>(w.size());
    AAction = udaIgnore;
    AReplaceSize = 0;
    return 0;
  }
  int DeleteWord(const char16_t *AWord) override {
    std::lock_guard<std::recursive_mutex> guard(SpellEngineLock());
    if (!AWord || !LoadWords()) return -1;
    // The lines are stored escaped, so the search needs the escaped form as well.
    const std::u16string line = EscapeWord(AWord);
    // Starts after the count line, which LoadWords guarantees to exist; otherwise deleting the
    // word "3" could hit a count of 3. A word that is not found is a success, and nothing is
    // written.
    auto at = std::find(fSL.begin() + 1, fSL.end(), line);
    if (at == fSL.end()) return 0;
    fSL.erase(at);
    // A deletion is written at once, even inside an update, and takes the words waiting there with
    // it.
    return SaveWords() ? 0 : -1;
  }
  int NeedFile() override { return 0; }
  int SetFile(const char16_t *) override { return 0; }
  int GetFile(char16_t *) override { return 0; }
  void BeginUpdate() override {
    std::lock_guard<std::recursive_mutex> guard(SpellEngineLock());
    ++fUpdating;
  }
  void EndUpdate() override {
    std::lock_guard<std::recursive_mutex> guard(SpellEngineLock());
    // Only the outermost call writes, and only if words were added. A call without a matching
    // BeginUpdate does nothing.
    if (fUpdating > 0 && --fUpdating == 0 && fDirty) {
      fDirty = false;
      SaveWords();
    }
  }

private:
  bool LoadWords() {
    if (fLoaded) return true;
    // This pair sets CPage, which is needed to decode the file below, and leaves the use count as
    // it was. A dictionary that nobody else uses is closed again, but CPage stays.
    fDic->Initialize(false);
    fDic->Finalize(false);
    fSL.clear();
    std::error_code ec;
    if (!fs::exists(Path8(fDic->DicFile), ec)) {
      // A missing file is an empty list, with just the count line that SaveWords will fill in.
      fSL.push_back(u"0");
      fLoaded = true;
      return true;
    }
    std::ifstream in(Path8(fDic->DicFile), std::ios::binary);
    if (!in) return false;
    std::ostringstream text;
    text << in.rdbuf();
    std::u16string all;
    Decode(text.str(), fDic->CPage, all);
    std::size_t start = 0;
    while (start < all.size()) {
      std::size_t end = all.find(u'\n', start);
      if (end == std::u16string::npos) end = all.size();
      std::u16string line = all.substr(start, end - start);
      // Files with CR LF line ends give the same lines as those with LF.
      if (!line.empty() && line.back() == u'\r') line.pop_back();
      fSL.push_back(std::move(line));
      // With a line end at the very end of the file the loop stops here, so no empty last line is
      // added.
      start = end + 1;
    }
    // An empty file gets a count line too, because SaveWords writes to fSL[0] and the word search
    // starts behind it.
    if (fSL.empty()) fSL.push_back(u"0");
    fLoaded = true;
    return true;
  }

  bool SaveWords() {
    const int users = fDic->FInitCount;
    // The handle has to go before the file changes, as Initialize would keep a live one with the
    // old words. Closing also clears the mark for a missing file, which may exist after this.
    fDic->Finalize(true);
    // The count is renewed on each save: three words give "3".
    fSL[0] = Utf8ToUtf16(std::to_string(fSL.size() - 1));
    std::string text;
    for (const auto &line : fSL) {
      std::string l;
      Encode(line, fDic->CPage, l);
      text += l;
      text += '\n';
    }
    const bool ok = WriteWholeFile(fDic->DicFile, text);
    ++gUserDicWrites;
    // The list is read again at the next use, so a change that did not reach the file is
    // forgotten.
    if (!ok) fLoaded = false;
    // Checks see the change at once; the users of the dictionary stay as they were.
    if (users > 0) {
      fDic->Initialize(true);
      fDic->FInitCount = users;
    }
    return ok;
  }

  TWMEHunspellDictionary *fDic;
  bool fLoaded = false;
  int fUpdating = 0;   // BeginUpdate depth: changes wait for EndUpdate
  bool fDirty = false;  // words added while updating, not yet written
  std::vector<std::u16string> fSL;
  std::u16string fDisplayName;
};

// ---- The engine ----------------------------------------------------------------------------

TWmeHunspellEngine::TWmeHunspellEngine(THunspellFolders Folders) : fFolders(std::move(Folders)) {}

// Detaches the languages, which callers may still hold, before the members are destroyed.
TWmeHunspellEngine::~TWmeHunspellEngine() { Finalize(); }

// The index counts the "_ANY_" entry, which is 0 after Initialize; real languages start at 1.
int TWmeHunspellEngine::FindLng(const std::u16string &Code) const {
  for (std::size_t i = 0; i < fLngs.size(); ++i)
    if (SameText(fLngs[i].Code, Code)) return static_cast<int>(i);
  return -1;
}

void TWmeHunspellEngine::AddLanguage(const std::u16string &Code) {
  if (Code.empty() || FindLng(Code) >= 0) return;
  // Keeps the codes sorted behind the fixed first entry. That entry must already be there, so
  // Initialize pushes it before scanning.
  auto at = std::lower_bound(fLngs.begin() + 1, fLngs.end(), Code,
                             [](const TLng &a, const std::u16string &b) { return CompareTextW(a.Code, b) < 0; });
  fLngs.insert(at, TLng{Code, nullptr});
}

std::shared_ptr<TWMEHunspellSpellLanguage> TWmeHunspellEngine::FindLanguage(const std::u16string &Code) {
  const int i = FindLng(Code);
  if (i < 0) return nullptr;
  // The object is made at the first request and then reused, so callers asking for the same code
  // share one.
  if (!fLngs[i].Obj) fLngs[i].Obj = std::make_shared<TWMEHunspellSpellLanguage>(this, fLngs[i].Code);
  return fLngs[i].Obj;
}

void TWmeHunspellEngine::DeleteLanguage(int Index) {
  // Others may still share the object, so it has to let go of the dictionaries before its entry is
  // removed.
  if (fLngs[Index].Obj) fLngs[Index].Obj->Detach();
  fLngs.erase(fLngs.begin() + Index);
}

void TWmeHunspellEngine::MigrateUserDictionaries(const std::u16string &Sub) {
  const fs::path source = Path8(fFolders.ProgramDir + Sub + u"/");
  const fs::path target = Path8(fFolders.WorkDir + u"UserDics/");
  std::error_code ec;
  // When both paths are the same folder there is nothing to move.
  if (fFolders.ProgramDir.empty() || fs::equivalent(source, target, ec) || !fs::is_directory(source, ec)) return;
  for (const auto &e : fs::directory_iterator(source, ec)) {
    if (!e.is_regular_file() || e.path().extension() != ".udc") continue;
    const fs::path to = target / e.path().filename();
    // A file already in the target wins, and the old one stays where it is.
    if (fs::exists(to, ec)) continue;
    fs::create_directories(target, ec);
    fs::rename(e.path(), to, ec);
    // A rename fails between file systems; the file is then copied and the source remains.
    if (ec) fs::copy_file(e.path(), to, fs::copy_options::skip_existing, ec);
  }
}

void TWmeHunspellEngine::ScanHunspellFolder(const std::u16string &Folder) {
  std::error_code ec;
  if (Folder.empty() || !fs::is_directory(Path8(Folder), ec)) return;
  std::vector<std::u16string> names;
  for (const auto &e : fs::directory_iterator(Path8(Folder), ec))
    if (e.is_regular_file() && e.path().extension() == ".aff") names.push_back(Utf8ToUtf16(e.path().filename().string()));
  // Directory order is not defined. Sorting makes the result the same on each run, which matters
  // for what is registered first.
  std::sort(names.begin(), names.end());
  for (const std::u16string &name : names) {
    const std::u16string base = BaseName(name);
    if (base.empty()) continue;
    const std::u16string affix = Folder + name;
    const std::u16string words = Folder + base + u".dic";
    std::u16string user = fFolders.WorkDir + u"dictionaries/" + base + u".udc";
    // A word file in "dictionaries" is still used if it exists; otherwise the path in "UserDics"
    // is taken, whether or not the file is there yet.
    if (!FileExists(user)) user = fFolders.WorkDir + u"UserDics/" + base + u".udc";
    std::u16string code = FindHunspellLanguage(base);
    // A language outside the table goes by its file name: "ga_IE" becomes its own code.
    if (code.empty()) code = base;
    // A later folder replaces the main dictionary of the same base name. This is possible because
    // no language object holds pointers during the scan.
    if (FileExists(words)) FindOrInsert(fDicRegistry, base).first->Dic =
        std::make_unique<TWMEHunspellDictionary>(affix, words, code);
    auto [entry, had] = FindOrInsert(fUserDicRegistry, base);
    // Unlike the main dictionary, the user one stays as the first folder set it up. It is
    // registered even when the affix file has no word file beside it.
    if (!had) {
      // The folder is made now because saving creates its temporary file there and would fail
      // without it.
      fs::create_directories(fs::path(Path8(user)).parent_path(), ec);
      entry->Dic = std::make_unique<TWMEHunspellDictionary>(affix, user, code);
    }
    AddLanguage(code);
  }
}

bool TWmeHunspellEngine::Initialize(const std::u16string &, const std::vector<std::u16string> &OrfoLngs) {
  std::lock_guard<std::recursive_mutex> guard(SpellEngineLock());
  // Allows a repeated Initialize: the lists are rebuilt from nothing.
  Finalize();
  fLngs.push_back(TLng{u"_ANY_", nullptr});
  // Moving comes before scanning, since a scan fixes the path of each user word file. If the
  // program and work folders are the same, a file in "dictionaries" would otherwise be moved away
  // from under its entry.
  MigrateUserDictionaries(u"dictionaries");
  MigrateUserDictionaries(u"Speller");
  // The order decides which main dictionary is kept: of two with the same base name the later
  // folder wins, so the work folder goes before the system's.
  ScanHunspellFolder(fFolders.SystemDir);
  ScanHunspellFolder(fFolders.ProgramDir.empty() ? u"" : fFolders.ProgramDir + u"dictionaries/");
  ScanHunspellFolder(fFolders.ProgramDir.empty() ? u"" : fFolders.ProgramDir + u"Speller/");
  ScanHunspellFolder(fFolders.WorkDir.empty() ? u"" : fFolders.WorkDir + u"Speller/");
  ScanHunspellFolder(fFolders.WorkDir.empty() ? u"" : fFolders.WorkDir + u"UserDics/");
  // Languages in OrfoLngs are taken out of this engine's list. The test for i > 0 protects the
  // "_ANY_" entry.
  for (const auto &o : OrfoLngs)
    if (const int i = FindLng(o); i > 0) DeleteLanguage(i);
  // Built in step with the registry so that the indexes agree. A user dictionary whose language
  // was taken out leaves a null entry, which GetDictionary returns as it is.
  for (auto &reg : fUserDicRegistry)
    fUserDics.push_back(FindLanguage(reg.Dic->LID) ? std::make_shared<TWMEHunspellUserDictionary>(reg.Dic.get())
                                                   : nullptr);
  if (fDicRegistry.empty() && fUserDicRegistry.empty()) {
    Finalize();
    return false;
  }
  return true;
}

void TWmeHunspellEngine::Finalize() {
  std::lock_guard<std::recursive_mutex> guard(SpellEngineLock());
  // Languages go first, because detaching them calls into the dictionaries that the registries
  // own; the user dictionary objects borrow from there as well, so the registries are cleared
  // last.
  for (auto &l : fLngs)
    if (l.Obj) l.Obj->Detach();
  fLngs.clear();
  fUserDics.clear();
  fDicRegistry.clear();
  fUserDicRegistry.clear();
}

namespace {

bool IsUpperChar(char16_t C) {
  // A character is upper case if lowering changes it, so digits and signs are neither upper nor
  // lower.
  const std::u16string_view one(&C, 1);
  return LowerCaseW(one) != one;
}
bool IsLowerChar(char16_t C) {
  const std::u16string_view one(&C, 1);
  return UpperCaseW(one) != one;
}

// Letters of roman numerals, all of one case ("XXIV", "xxiv").
bool IsRomanNumeral(std::u16string_view W) {
  constexpr std::u16string_view upper = u"IVXLCDM", lower = u"ivxlcdm";
  const auto all_of = [W](std::u16string_view Set) {
    return std::all_of(W.begin(), W.end(), [Set](char16_t C) { return Set.find(C) != Set.npos; });
  };
  // Only the set of letters is tested, not their order: "XXIV" passes, the mixed "Xiv" does not.
  // Empty text would pass, but the caller has ruled it out.
  return all_of(upper) || all_of(lower);
}

}  // namespace

bool HunspellSkipsWord(std::u16string_view Word, std::uint32_t Options) {
  // The empty test also protects front() and begin() + 1 below.
  if (Word.empty() || (Options & TWmeHunspellEngine::kWordClassOptions) == 0) return false;
  // 0x4 accepts words with a digit, such as "mp3".
  if ((Options & 0x4) && std::any_of(Word.begin(), Word.end(), [](char16_t C) { return C >= u'0' && C <= u'9'; }))
    return true;
  if ((Options & 0x40000) && IsRomanNumeral(Word)) return true;
  const bool anyLower = std::any_of(Word.begin(), Word.end(), IsLowerChar);
  const bool upperAfterFirst = std::any_of(Word.begin() + 1, Word.end(), IsUpperChar);
  // 0x8 accepts words in capitals, such as "NATO". Signs and digits do not disturb this, as long
  // as the first character is a capital.
  if ((Options & 0x8) && !anyLower && IsUpperChar(Word.front())) return true;
  // The two rules that follow are for words with at least one small letter.
  if (!anyLower) return false;
  // 0x1 accepts a capital at the start alone: "House" but not "HoUse".
  if ((Options & 0x1) && IsUpperChar(Word.front()) && !upperAfterFirst) return true;
  // 0x2 accepts a capital after the first character: "eBook" or "HoUse".
  return (Options & 0x2) && upperAfterFirst;
}

std::uint32_t TWmeHunspellEngine::GetOptions() {
  std::lock_guard<std::recursive_mutex> guard(SpellEngineLock());
  return fOptions;
}

int TWmeHunspellEngine::SetOptions(std::uint32_t AOptions) {
  std::lock_guard<std::recursive_mutex> guard(SpellEngineLock());
  // Bits outside the supported word classes are dropped, so GetOptions can return less than was
  // set.
  fOptions = AOptions & kWordClassOptions;
  return 0;
}

// The "_ANY_" entry is not reported. Before Initialize the list is empty, and max turns the -1
// into 0.
int TWmeHunspellEngine::GetLanguageCount() { return std::max(static_cast<int>(fLngs.size()) - 1, 0); }

int TWmeHunspellEngine::GetLanguageID(int Index, char16_t *Buf, int BufSize) {
  if (Index < 0 || Index + 1 >= static_cast<int>(fLngs.size())) return 0;
  // Skips the "_ANY_" entry, so index 0 is the first real language.
  const std::u16string &code = fLngs[Index + 1].Code;
  if (!Buf || static_cast<int>(code.size()) + 1 > BufSize) return 0;
  std::copy(code.begin(), code.end(), Buf);
  Buf[code.size()] = 0;
  return static_cast<int>(code.size());
}

IWMESpellLanguagePtr TWmeHunspellEngine::GetLanguage(const std::u16string &ID) { return FindLanguage(ID); }

// Also true for "_ANY_" after Initialize, although GetLanguageID does not list it.
bool TWmeHunspellEngine::HasLanguage(const std::u16string &ID) { return FindLng(ID) >= 0; }

// Null entries are counted too, so callers must test what GetDictionary returns.
int TWmeHunspellEngine::GetDictionaryCount() { return static_cast<int>(fUserDicRegistry.size()); }

IWMEUserDictionaryPtr TWmeHunspellEngine::GetDictionary(int Index) {
  return Index >= 0 && Index < static_cast<int>(fUserDics.size()) ? fUserDics[Index] : nullptr;
}

// Several dictionaries can serve one language: de_DE and de_DE_frami both have the code "GE". The
// pointers are good until Finalize.
std::vector<TWMEHunspellDictionary *> TWmeHunspellEngine::MainDictionaries(const std::u16string &Code) {
  std::vector<TWMEHunspellDictionary *> out;
  for (auto &r : fDicRegistry)
    if (SameText(r.Dic->LID, Code)) out.push_back(r.Dic.get());
  return out;
}

// Dictionaries for "_ANY_" are added to whatever language is asked for.
std::vector<TWMEHunspellDictionary *> TWmeHunspellEngine::UserDictionaries(const std::u16string &Code) {
  std::vector<TWMEHunspellDictionary *> out;
  for (auto &r : fUserDicRegistry)
    if (SameText(r.Dic->LID, Code) || r.Dic->LID == u"_ANY_") out.push_back(r.Dic.get());
  return out;
}

// ---- The factory ---------------------------------------------------------------------------

namespace {

class TWMEHunspellFactory : public TWMESpellEngineFactory {
public:
  void RegisterEngines(TWMESpellCentre &ACentre) override { ACentre.AddEngine(std::make_shared<TWmeHunspellEngine>()); }
};

}  // namespace

void InitializeHunspell() {
  // Registers just a way to make the factory; the engine itself is made when RegisterEngines runs.
  RegisterSpellEngineFactory([]() -> std::unique_ptr<TWMESpellEngineFactory> {
    return std::make_unique<TWMEHunspellFactory>();
  });
}

namespace {
// A static object, so the initializer is handed to the startup manager while the program's statics
// are constructed, without a call from elsewhere.
TStartupRegistration gInitializeHunspell(InitializeHunspell, slmStartImmediately, 230, u"InitializeHunspell");
}  // namespace
