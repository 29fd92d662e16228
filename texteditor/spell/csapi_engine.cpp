/*
 * Turns UTF-16 spelling requests into calls on Common Speller libraries, which work in a
 * language's code page, and converts the answers back. The engine's Initialize reads the registry
 * into lexicon records, a sorted language list and user dictionaries, without binding a library. A
 * language's own Initialize, or the first access to a user dictionary's words, starts a session
 * and opens the lexicon. Checks ask the language's lexicons in turn, while suggestions are merged
 * in the caller's buffers. These calls share the recursive SpellEngineLock, and teardown has to
 * drop user dictionaries before the lexicons whose sessions they use.
 */
#include "texteditor/spell/csapi_engine.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "foundation/charsets.h"
#include "foundation/files_paths.h"
#include "foundation/registry.h"
#include "foundation/startup_mgr.h"
#include "foundation/text_utils.h"
#include "platform/utf.h"

namespace fs = std::filesystem;

namespace {

constexpr std::uint16_t kMissing = 0xFFFF;
constexpr std::size_t kMaxWordBytes = 512;
// The longest word of 512 bytes plus its terminating zero.
constexpr int kTextBytes = 513;
// Holds one rating per suggested word of a batch; Suggest treats words beyond the 65th as unrated.
constexpr int kRatingBytes = 65;

const char16_t *const kSpellingKey = u"\\Software\\Microsoft\\Shared Tools\\Proofing Tools\\Spelling";
const char16_t *const kOrfoSpellingKey = u"\\SOFTWARE\\Informatic\\Orfo\\14.0\\Proofing Tools\\Spelling";

struct TCSAPILang {
  const char16_t *Code;
  int Lcid;
  int CodePage;
};
constexpr TCSAPILang kLanguages[] = {
    {u"AM", 0x0409, 1252}, {u"EA", 0x0C09, 1252}, {u"BR", 0x0809, 1252}, {u"CT", 0x0403, 1252},
    {u"DA", 0x0406, 1252}, {u"NL", 0x0413, 1252}, {u"FI", 0x040B, 1252}, {u"FR", 0x040C, 1252},
    {u"FC", 0x0C0C, 1252}, {u"GE", 0x0407, 1252}, {u"IT", 0x0410, 1252}, {u"NO", 0x0414, 1252},
    {u"NN", 0x0814, 1252}, {u"PB", 0x0416, 1252}, {u"PT", 0x0816, 1252}, {u"SP", 0x040A, 1252},
    {u"SW", 0x041D, 1252}, {u"RU", 0x0419, 1251}, {u"CS", 0x0405, 1250}, {u"HU", 0x040E, 1250},
    {u"PL", 0x0415, 1250}, {u"AF", 0x0436, 1252}, {u"SQ", 0x041C, 1252}, {u"AR", 0x0401, 1256},
    {u"EU", 0x042D, 1252}, {u"BE", 0x0423, 1251}, {u"BG", 0x0402, 1251}, {u"ZH", 0x0404, 936},
    {u"HR", 0x041A, 1252}, {u"ET", 0x0425, 1257}, {u"FO", 0x0438, 1252}, {u"FA", 0x0429, 1256},
    {u"EL", 0x0408, 1253}, {u"IW", 0x040D, 1255}, {u"IS", 0x040F, 1252}, {u"ID", 0x0421, 1252},
    {u"JA", 0x0411, 932},  {u"KO", 0x0412, 949},  {u"LV", 0x0426, 1257}, {u"LT", 0x0427, 1257},
    {u"RO", 0x0418, 1250}, {u"SR", 0x041A, 1250}, {u"SK", 0x041B, 1250}, {u"SL", 0x0424, 1250},
    {u"TH", 0x041E, 874},  {u"TU", 0x041F, 1254}, {u"UK", 0x0422, 1251}, {u"VI", 0x042A, 1258},
};

// The engine's option bits and the library's bits they set (0x400 is always set).
constexpr std::pair<std::uint32_t, std::uint32_t> kOptionMap[] = {
    {0x4, 0x4}, {0x8, 0x2}, {0x8000, 0x2000}, {0x40000, 0x8}, {0x4000, 0x20}, {0x80000, 0x1}};

// Accepts plain digits only, without sign or blanks. The limit of nine digits keeps the sum inside
// an int, as 999999999 is below 2147483647. On failure V may hold a partial number: "12a" leaves
// 12, so callers must look at the result first.
bool ParseDecimal(const std::u16string &S, int &V) {
  if (S.empty() || S.size() > 9) return false;
  V = 0;
  for (char16_t c : S) {
    if (c < u'0' || c > u'9') return false;
    V = V * 10 + (c - u'0');
  }
  return true;
}

int CodePageOrAnsi(int CP) { return CP ? CP : LegacyAnsiCodePage(); }

// Text in the code page within MaxBytes; false when a character has no place in it.
bool Encode(std::u16string_view W, int CP, std::size_t MaxBytes, std::string &Out) {
  const int cp = CodePageOrAnsi(CP);
  Out = UnicodeToCodePage(W, cp);
  // The round trip finds characters that the code page replaced by a substitute: the text that
  // comes back then differs from W. Without it the library would judge another word than the one
  // asked for. An empty word also fails, because Out is empty.
  return !Out.empty() && Out.size() <= MaxBytes && CodePageToUnicode(Out, cp) == W;
}

bool Decode(std::string_view S, int CP, std::u16string &Out) {
  bool invalid = false;
  Out = CodePageToUnicodeChecked(S, CodePageOrAnsi(CP), invalid);
  return !invalid;
}

int CopyOut(const std::u16string &S, char16_t *Buf, int CharCount) {
  // Room for the terminating zero is part of the requirement: "RU" needs a CharCount of at least
  // 3. A buffer that is too small is left untouched, not filled with a shortened text.
  if (!Buf || static_cast<int>(S.size()) + 1 > CharCount) return -1;
  std::copy(S.begin(), S.end(), Buf);
  Buf[S.size()] = 0;
  return 0;
}

bool IsFile(const std::u16string &P) {
  std::error_code ec;
  // The error_code overload makes a path that cannot be examined count as no file instead of
  // throwing.
  return !P.empty() && fs::is_regular_file(Utf16ToUtf8(P), ec);
}

}  // namespace

std::function<std::shared_ptr<TCSAPILibrary>(const std::u16string &)> &CSAPILibraryLoader() {
  // Created on the first call, so it exists however early start-up code wants to set it. It begins
  // empty, which Lib() has to test before calling it.
  static std::function<std::shared_ptr<TCSAPILibrary>(const std::u16string &)> loader;
  return loader;
}

// Two rows share 0x041A, and the search answers "HR" for it because that row precedes "SR". The
// order of the table is therefore part of the result.
std::u16string CSAPILanguageCode(int Lcid) {
  for (const auto &row : kLanguages)
    if (row.Lcid == Lcid) return row.Code;
  return {};
}

int CSAPICodePage(const std::u16string &Code) {
  for (const auto &row : kLanguages)
    if (CompareTextW(row.Code, Code) == 0) return row.CodePage;
  return 0;
}

// Reads both version keys and keeps a language only when its subkey name is a decimal identifier
// known to the table and has a "Normal" subkey. For example, a subkey "1049" is 0x0419 and yields
// "RU". A language registered under both versions appears twice in the result.
std::vector<std::u16string> GetOrfoLanguages(const std::u16string &RegistryFile) {
  std::vector<std::u16string> out;
  for (const char16_t *key : {u"\\Software\\Informatic\\Orfo\\10.0\\Proofing Tools\\Spelling",
                              u"\\Software\\Informatic\\Orfo\\14.0\\Proofing Tools\\Spelling"}) {
    TRegistryX reg(RegistryFile);
    if (!reg.OpenKeyReadOnly(key)) continue;
    for (const auto &name : reg.GetKeyNames()) {
      int lcid = 0;
      if (!ParseDecimal(name, lcid)) continue;
      const std::u16string code = CSAPILanguageCode(lcid);
      if (!code.empty() && reg.KeyExists(std::u16string(key) + u"\\" + name + u"\\Normal")) out.push_back(code);
    }
  }
  return out;
}

TCSAPIPlaces DefaultCSAPIPlaces() {
  const std::u16string app = GetAppDataDir();
  // The folder is joined without a separator, so it has to end with one already. Without an
  // application folder ProofDir stays empty, and relative dictionary names then stay relative.
  return {u"", app.empty() ? std::u16string() : app + u"Microsoft/Proof/"};
}

// ---- One main lexicon ----------------------------------------------------------------------

class TWMECSAPIDictionary {
public:
  // The Windows language identifier from the registry key name. Only identifiers found in
  // kLanguages get this far, so the cast to 16 bits in OpenMainDictionary loses nothing.
  int CSAPI_ID = 0;
  std::u16string LID, DicName, EngName;
  int CodePage = 0;
  std::shared_ptr<TCSAPILibrary> Speller;
  // Records that binding was tried, not that it worked. A loader that answers nullptr is thus
  // asked once, and again only after Finalize.
  bool SpellerBound = false;
  std::uint32_t splid = 0;
  bool HasSession = false;
  Tmdrs mdrs;
  bool MdrLoaded = false;
  // Handles passed along with each check. They are borrowed: the user dictionary objects opened
  // them and close them, so Finalize merely forgets them.
  std::vector<std::uint32_t> UDRList;

  virtual ~TWMECSAPIDictionary() { Finalize(); }

  // Binds the library on first use. Calling this has a side effect, so code that only wants to
  // know whether a library is there reads Speller instead, as Finalize does.
  TCSAPILibrary *Lib() {
    if (!SpellerBound) {
      SpellerBound = true;
      if (CSAPILibraryLoader()) Speller = CSAPILibraryLoader()(EngName);
    }
    return Speller.get();
  }
  // Starts the session once and answers whether there is one. A failed start leaves HasSession
  // false, so a later call tries again.
  virtual bool InitSpeller() {
    if (!HasSession) {
      TWizSpecChars chars;
      chars.bIgnore = 0x00;
      chars.bHyphenHard = 0x2D;
      chars.bHyphenSoft = 0xAD;
      chars.bHyphenNonBreaking = 0x1E;
      chars.bEmDash = 0x97;
      chars.bEnDash = 0x96;
      chars.bEllipsis = 0x85;
      chars.rgLineBreak[0] = chars.rgLineBreak[1] = 0x20;
      chars.rgParaBreak[0] = 0x0D;
      chars.rgParaBreak[1] = 0x0A;
      std::uint32_t id = 0;
      if (Lib() && Lib()->SpellInit(id, chars) == 0) {
        splid = id;
        HasSession = true;
      }
    }
    return HasSession;
  }
  // Needs a session, since splid is passed to the library: callers run InitSpeller first. Once
  // open, the lexicon is not opened again; a failure is not remembered and the next call makes a
  // new attempt.
  virtual bool OpenMainDictionary() {
    if (MdrLoaded || DicName.empty()) return MdrLoaded;
    if (!Lib()) return false;
    MdrLoaded = Lib()->SpellOpenMdr(splid, UnicodeToCodePage(DicName, LegacyAnsiCodePage()), nullptr, true, true,
                                    static_cast<std::uint16_t>(CSAPI_ID), mdrs) == 0;
    return MdrLoaded;
  }
  virtual void Initialize(const std::vector<std::shared_ptr<TWMECSAPIUserDictionary>> &UserDics);
  virtual void Finalize() {
    // Tests Speller and not Lib(), so that dropping a lexicon nobody used does not load its
    // library. The lexicon is closed first because the call still needs the session that
    // SpellTerminate ends.
    if (Speller) {
      if (MdrLoaded) Speller->SpellCloseMdr(splid, mdrs);
      if (HasSession) Speller->SpellTerminate(splid, false);
    }
    MdrLoaded = false;
    HasSession = false;
    UDRList.clear();
    Speller.reset();
    SpellerBound = false;
  }
  // The record holds pointers into W, mdrs and UDRList and copies none of them. W must outlive the
  // record, and UDRList must not grow while it is in use, as that could move the handles.
  TSpellInputBuffer Input(const std::string &W) {
    TSpellInputBuffer in;
    in.cch = static_cast<std::uint16_t>(W.size());
    in.cMdr = 1;
    in.lrgMdr = &mdrs.mdr;
    in.cUdr = static_cast<std::uint16_t>(UDRList.size());
    in.lrgUdr = UDRList.empty() ? nullptr : UDRList.data();
    in.wSpellState = 2;
    in.lrgch = W.c_str();
    return in;
  }
  // Answers 0 for a word the library accepts, 1 for one it reports, and -1 when there is no
  // session or the call fails.
  virtual int IsWordValid(const std::string &W) {
    if (!Lib() || !HasSession) return -1;
    char text[kTextBytes] = {};
    std::uint8_t rating[kRatingBytes] = {};
    TSpellReturnBuffer out;
    out.lrgsz = text;
    out.cch = kTextBytes;
    out.lrgbRating = rating;
    out.cbRate = kRatingBytes;
    if (Lib()->SpellCheck(splid, 1, Input(W), out) != 0) return -1;
    return out.scrs == 0 ? 0 : 1;
  }
  // Writes the suggestions as zero-terminated words in a row, closed by one more zero, with one
  // score per word. The first batch comes from command 3 and further ones from command 4, until
  // the scores are full, a call fails or the library reports a non-zero scrs.
  virtual int Suggest(const std::string &W, char16_t *Results, int ResultSize, std::uint16_t *Scores,
                      int ScoreSize) {
    if (!Lib() || !HasSession || !Results || ResultSize < 1 || ScoreSize <= 0) return -1;
    char text[kTextBytes] = {};
    std::uint8_t rating[kRatingBytes] = {};
    TSpellReturnBuffer out;
    out.lrgsz = text;
    out.cch = kTextBytes;
    out.lrgbRating = rating;
    out.cbRate = kRatingBytes;
    const TSpellInputBuffer in = Input(W);
    // Spreads the fallback scores over the whole range. With ScoreSize 10 the step is 6554, giving
    // 65535, 58981, 52427 and so on down to 6549 for the tenth word.
    const int step = static_cast<int>(std::lround(65535.0 / ScoreSize));
    int running = 65535, written = 0, pos = 0;
    if (Lib()->SpellCheck(splid, 3, in, out) != 0) return -1;
    bool more = true;
    while (more) {
      int number = 0;
      // The library packs the words of a batch one after another, each with its zero. An empty
      // word, the end given by cchMac or a full score list stops the walk. The strnlen below keeps
      // a last word without a zero inside the buffer.
      for (int p = 0; p < out.cchMac && p < kTextBytes && text[p] && written < ScoreSize; ++number) {
        const std::size_t len = strnlen(text + p, static_cast<std::size_t>(kTextBytes - p));
        std::u16string word;
        if (!Decode(std::string_view(text + p, len), CodePage, word) || word.size() > 128) {
          // A word that cannot be decoded or exceeds 128 characters ends the whole search, yet the
          // words stored before it still count, hence the result 0.
          Results[pos] = 0;
          return 0;
        }
        // The 2 covers this word's zero and the one that closes the list. It keeps pos below
        // ResultSize at all times, so the closing write is in range. With ResultSize 8 and pos 0,
        // a word of 6 characters just fits.
        if (pos + static_cast<int>(word.size()) + 2 > ResultSize) break;
        std::copy(word.begin(), word.end(), Results + pos);
        pos += static_cast<int>(word.size());
        Results[pos++] = 0;
        // A rating of 0 means none was given, and the word gets the running score by its position.
        // The running score falls for rated words too, so it follows the position in the list.
        const std::uint8_t r = number < kRatingBytes ? rating[number] : 0;
        Scores[written++] = r ? ScaleToScore(r, 1, 255) : static_cast<std::uint16_t>(running);
        if (running > step) running -= step;
        p += static_cast<int>(len) + 1;
      }
      // Without clearing, a shorter next batch could be read together with words or ratings left
      // from this one.
      std::memset(text, 0, sizeof text);
      std::memset(rating, 0, sizeof rating);
      more = written < ScoreSize && Lib()->SpellCheck(splid, 4, in, out) == 0 && out.scrs == 0;
    }
    Results[pos] = 0;
    return 0;
  }
};

// ---- Languages -----------------------------------------------------------------------------

class TWMECSAPISpellLanguage : public IWMESpellLanguage {
public:
  TWMECSAPISpellLanguage(TWmeCSAPIEngine *AEngine, std::u16string ALngID)
      : fEngine(AEngine), fLngID(std::move(ALngID)), fCodePage(CSAPICodePage(fLngID)) {}
  ~TWMECSAPISpellLanguage() override { Finalize(); }

  // Collects the lexicons of this language and opens each with its user dictionaries. A lexicon
  // that fails to open stays in the list and answers -1 to checks. Repeated calls do nothing until
  // Finalize lowers the flag.
  void Initialize() override {
    std::lock_guard<std::recursive_mutex> guard(SpellEngineLock());
    if (fNeedFinalize) return;
    fNeedFinalize = true;
    fDictionaries.clear();
    for (auto &[key, dic] : fEngine->fDicRegistry)
      if (CompareTextW(dic->LID, fLngID) == 0) {
        fDictionaries.push_back(dic.get());
        dic->Initialize(fEngine->fUserDics);
      }
    // Has to follow the loop: SetOptions passes over lexicons without a session, and the sessions
    // start in dic->Initialize.
    SetOptions(fEngine->fOptions);
  }
  void Finalize() override { fNeedFinalize = false; }
  std::u16string GetID() override { return fLngID; }
  // Translates the engine's option bits to the library's. For example, 0x8008 becomes 0x400 |
  // 0x2000 | 0x2 = 0x2402. The bits in kOptionMap add up to 0xCC00C, the value SupportedOptions
  // reports, so the two must change together.
  int SetOptions(std::uint32_t AOptions) override {
    std::lock_guard<std::recursive_mutex> guard(SpellEngineLock());
    std::uint32_t word = 0x400;
    for (const auto &[bit, lib] : kOptionMap)
      if (AOptions & bit) word |= lib;
    for (auto &[key, dic] : fEngine->fDicRegistry)
      if (CompareTextW(dic->LID, fLngID) == 0 && dic->HasSession && dic->Lib()) dic->Lib()->SpellOptions(dic->splid, word);
    return 0;
  }
  // One accepting lexicon is enough: answers 1 then 0 give 0, and later lexicons are not asked.
  // Otherwise the last answer stands, so 1 then -1 gives -1. A word that does not fit the code
  // page counts as misspelled without asking, and so does any word when the language has no
  // lexicon.
  int IsWordValid(const char16_t *AWord, int ALen) override {
    std::lock_guard<std::recursive_mutex> guard(SpellEngineLock());
    std::string w;
    if (!AWord || ALen <= 0 ||
        !Encode(std::u16string_view(AWord, static_cast<std::size_t>(ALen)), fCodePage, kMaxWordBytes, w))
      return 1;
    int answer = 1;
    for (TWMECSAPIDictionary *d : fDictionaries) {
      answer = d->IsWordValid(w);
      if (answer == 0) break;
    }
    return answer;
  }
  // The length argument is not used, so AWord must end with a zero here, unlike in IsWordValid.
  int Suggest(const char16_t *AWord, int, char16_t *Results, int ResultSize, std::uint16_t *Scores,
              int ScoreSize) override {
    std::lock_guard<std::recursive_mutex> guard(SpellEngineLock());
    std::string w;
    // The library takes at most 127 bytes with the terminating zero.
    if (!AWord || !Encode(AWord, fCodePage, 126, w)) return -1;
    TSuggestionMerge merge(Results, ResultSize, Scores, ScoreSize);
    for (TWMECSAPIDictionary *d : fDictionaries) {
      // Every lexicon writes to the start of the same two buffers. The merge therefore has to be
      // told before and after each one, or a lexicon would overwrite the suggestions of the one
      // before it.
      merge.BeforeSource();
      int answer = -1;
      try {
        answer = d->Suggest(w, Results, ResultSize, Scores, ScoreSize);
      } catch (...) {
        // An exception counts as a failure of this lexicon alone, so the remaining ones still get
        // their turn.
        answer = -1;
      }
      merge.AfterSource(answer);
    }
    return merge.Finish();
  }
  int CodePage() const { return fCodePage; }

private:
  TWmeCSAPIEngine *fEngine;
  std::u16string fLngID;
  // Computed from fLngID in the constructor, so it must stay declared after it.
  int fCodePage;
  bool fNeedFinalize = false;
  std::vector<TWMECSAPIDictionary *> fDictionaries;
};

// ---- User dictionaries ---------------------------------------------------------------------

class TWMECSAPIUserDictionary : public IWMEUserDictionary {
public:
  TWMECSAPIUserDictionary(std::shared_ptr<TWMECSAPISpellLanguage> ALng, std::u16string AFile,
                          TWMECSAPIDictionary *AMainDic, std::u16string AEngineName)
      : fLng(std::move(ALng)), fMainDic(AMainDic), fUDicFN(std::move(AFile)),
        fDisplayName(AEngineName + u"\\" + Utf8ToUtf16(fs::path(Utf16ToUtf8(fUDicFN)).filename().string()) + u" (" +
                     fLng->GetID() + u")") {}
  ~TWMECSAPIUserDictionary() override {
    // Runs while fMainDic still exists, which the engine ensures by clearing fUserDics before
    // fDicRegistry. Speller is read directly so that closing cannot bind a library anew.
    if (fHasUdr && fMainDic->Speller) fMainDic->Speller->SpellCloseUdr(fMainDic->splid, fUdrID, false);
  }

  std::u16string GetID() override { return fDisplayName; }
  int GetDisplayName(char16_t *AName, int CharCount) override { return CopyOut(fDisplayName, AName, CharCount); }
  int GetLanguages(char16_t *ALngList, int CharCount) override { return CopyOut(fLng->GetID(), ALngList, CharCount); }
  int SupportedActions() override { return udaIgnore; }
  // The word must be zero-terminated; its length and the replacement text are ignored, as the only
  // action here is udaIgnore. The first call may start the session and open the lexicon through
  // OpenUdr.
  int AddWord(const char16_t *AWord, int, const char16_t *) override {
    std::lock_guard<std::recursive_mutex> guard(SpellEngineLock());
    std::string w;
    if (!AWord || !Encode(AWord, fLng->CodePage(), kMaxWordBytes, w) || !OpenUdr()) return -1;
    return fMainDic->Lib()->SpellAddUdr(fMainDic->splid, fUdrID, w.c_str()) == 0 ? 0 : -1;
  }
  int GetWordCount() override {
    std::lock_guard<std::recursive_mutex> guard(SpellEngineLock());
    if (!OpenUdr()) return 0;
    std::uint16_t count = 0;
    return fMainDic->Lib()->SpellGetSizeUdr(fMainDic->splid, fUdrID, count) == 0 ? count : 0;
  }
  // AWordSize is the buffer's capacity on entry and the word's length on return. The text gets no
  // terminating zero, so callers must go by the length. Indexes stop at 0xFFFF because the library
  // takes 16 bits. A word that is too long for the buffer answers -1 and leaves AWordSize
  // unchanged.
  int GetWord(int Index, char16_t *AWord, int &AWordSize, int &AAction, char16_t *, int &AReplaceSize) override {
    std::lock_guard<std::recursive_mutex> guard(SpellEngineLock());
    if (Index < 0 || Index > 0xFFFF || !OpenUdr()) return -1;
    char text[kTextBytes] = {};
    TSpellReturnBuffer out;
    out.lrgsz = text;
    out.cch = kTextBytes;
    if (fMainDic->Lib()->SpellGetListUdr(fMainDic->splid, fUdrID, static_cast<std::uint16_t>(Index), out) != 0 ||
        out.cchMac == 0)
      return -1;
    std::u16string w;
    if (!Decode(std::string_view(text, strnlen(text, kTextBytes)), fLng->CodePage(), w) || !AWord ||
        static_cast<int>(w.size()) > AWordSize)
      return -1;
    std::copy(w.begin(), w.end(), AWord);
    AWordSize = static_cast<int>(w.size());
    AAction = udaIgnore;
    AReplaceSize = 0;
    return 0;
  }
  int DeleteWord(const char16_t *AWord) override {
    std::lock_guard<std::recursive_mutex> guard(SpellEngineLock());
    std::string w;
    if (!AWord || !Encode(AWord, fLng->CodePage(), kMaxWordBytes, w) || !OpenUdr()) return -1;
    return fMainDic->Lib()->SpellDelUdr(fMainDic->splid, fUdrID, w.c_str()) == 0 ? 0 : -1;
  }
  int NeedFile() override { return 0; }
  int SetFile(const char16_t *) override { return 0; }
  int GetFile(char16_t *) override { return 0; }

  // The handle, opened once in the lexicon's session; false without it.
  bool OpenUdr() {
    if (fHasUdr) return true;
    // Both steps do nothing when already done, so this works whether or not the language was
    // initialized before.
    if (!fMainDic->InitSpeller() || !fMainDic->OpenMainDictionary()) return false;
    bool readOnly = false;
    std::uint32_t udr = 0;
    if (fMainDic->Lib()->SpellOpenUdr(fMainDic->splid, UnicodeToCodePage(fUDicFN, LegacyAnsiCodePage()), false,
                                      0xFFFE, udr, readOnly) != 0)
      return false;
    fUdrID = udr;
    fHasUdr = true;
    return true;
  }
  std::uint32_t Handle() const { return fUdrID; }
  std::shared_ptr<TWMECSAPISpellLanguage> fLng;
  // Borrowed from the engine's fDicRegistry. The entries are held by unique_ptr, so the address
  // stays the same when that vector grows.
  TWMECSAPIDictionary *fMainDic;

private:
  std::u16string fUDicFN;
  // Looks like "CSAPI\custom.dic (RU)". It is built from fUDicFN and fLng, because the constructor
  // has already moved its arguments into them; both must stay declared before it.
  std::u16string fDisplayName;
  std::uint32_t fUdrID = 0;
  bool fHasUdr = false;
};

// Takes only the user dictionaries made for this very lexicon, and of those only the ones that
// open. A file that fails is left out without affecting the others.
void TWMECSAPIDictionary::Initialize(const std::vector<std::shared_ptr<TWMECSAPIUserDictionary>> &UserDics) {
  if (!InitSpeller() || !OpenMainDictionary()) return;
  for (const auto &u : UserDics)
    if (u && u->fMainDic == this && u->fLng->GetID() == LID && u->OpenUdr()) UDRList.push_back(u->Handle());
}

// ---- The engine ----------------------------------------------------------------------------

TWmeCSAPIEngine::TWmeCSAPIEngine(TCSAPIPlaces Places) : fPlaces(std::move(Places)) {}

TWmeCSAPIEngine::~TWmeCSAPIEngine() { Finalize(); }

std::u16string TWmeCSAPIEngine::GetID() { return fOrfo ? u"ORFO" : u"CSAPI"; }

int TWmeCSAPIEngine::FindLng(const std::u16string &Code) const {
  for (std::size_t i = 0; i < fLngs.size(); ++i)
    if (CompareTextW(fLngs[i].Code, Code) == 0) return static_cast<int>(i);
  return -1;
}

// Creates the language object on first request and keeps it, so a code has one object and callers
// may compare pointers. Creating it binds no library; that waits for the object's Initialize.
std::shared_ptr<TWMECSAPISpellLanguage> TWmeCSAPIEngine::FindLanguage(const std::u16string &Code) {
  const int i = FindLng(Code);
  if (i < 0) return nullptr;
  TLng &l = fLngs[static_cast<std::size_t>(i)];
  if (!l.Obj) l.Obj = std::make_shared<TWMECSAPISpellLanguage>(this, l.Code);
  return l.Obj;
}

// Answers the length of the code without its zero, or 0 for a bad index or a buffer that is too
// small.
int TWmeCSAPIEngine::GetLanguageID(int Index, char16_t *Buf, int BufSize) {
  if (Index < 0 || Index >= static_cast<int>(fLngs.size())) return 0;
  const std::u16string &code = fLngs[static_cast<std::size_t>(Index)].Code;
  return CopyOut(code, Buf, BufSize) == 0 ? static_cast<int>(code.size()) : 0;
}

IWMESpellLanguagePtr TWmeCSAPIEngine::GetLanguage(const std::u16string &ID) { return FindLanguage(ID); }

IWMEUserDictionaryPtr TWmeCSAPIEngine::GetDictionary(int Index) {
  return Index >= 0 && Index < static_cast<int>(fUserDics.size()) ? fUserDics[static_cast<std::size_t>(Index)]
                                                                   : nullptr;
}

int TWmeCSAPIEngine::SetOptions(std::uint32_t AOptions) {
  if (AOptions == fOptions) return 0;
  // Stored before it is passed on, because a language initialized later takes its options from
  // here. Languages nobody has asked for have no object yet and are skipped.
  fOptions = AOptions;
  for (auto &l : fLngs)
    if (l.Obj) l.Obj->SetOptions(AOptions);
  return 0;
}

std::vector<std::u16string> TWmeCSAPIEngine::GetCustomDictionaryFiles() {
  std::vector<std::u16string> out;
  // Relative names resolve in the proofing folder; no folder is made and the
  // process's current folder stays as it is (the spell thread may be running).
  auto resolve = [this](const std::u16string &Name) {
    const std::string n = Utf16ToUtf8(Name);
    if (fs::path(n).is_absolute()) return Name;
    return Utf8ToUtf16((fs::path(Utf16ToUtf8(fPlaces.ProofDir)) / n).lexically_normal().string());
  };
  TRegistryX reg(fPlaces.RegistryFile);
  // The second key is tried only when the first cannot be opened; a first key without usable
  // values leads straight to the "custom.dic" fallback below.
  if (reg.OpenKeyReadOnly(u"Software\\Microsoft\\Shared Tools\\Proofing Tools\\Custom Dictionaries") ||
      reg.OpenKeyReadOnly(u"Software\\Microsoft\\Shared Tools\\Proofing Tools\\1.0\\Custom Dictionaries")) {
    for (const auto &name : reg.GetValueNames()) {
      int n = 0;
      if (!ParseDecimal(name, n)) continue;
      const std::u16string file = reg.ReadStringDef(name, u"");
      if (!file.empty()) out.push_back(resolve(file));
    }
  }
  if (out.empty()) out.push_back(resolve(u"custom.dic"));
  return out;
}

// Looks for a first line such as "#LID 1049", which is 0x0419 and gives "RU". Only 16 bytes are
// read, enough for the mark and 11 more characters. A missing file or one without the mark answers
// "_ANY_"; an unreadable file, a malformed number or an unknown identifier answers an empty
// string.
std::u16string TWmeCSAPIEngine::GetCustomDictionaryLanguage(const std::u16string &File) {
  std::error_code ec;
  const std::string path = Utf16ToUtf8(File);
  if (!fs::exists(path, ec)) return u"_ANY_";
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  char head[16] = {};
  in.read(head, sizeof head);
  const std::streamsize got = in.gcount();
  if (got <= 5 || std::memcmp(head, "#LID ", 5) != 0) return u"_ANY_";
  std::u16string digits;
  for (std::streamsize i = 5; i < got && head[i] != '\r' && head[i] != '\n'; ++i) digits += static_cast<char16_t>(head[i]);
  int lcid = 0;
  return ParseDecimal(TrimW(digits), lcid) ? CSAPILanguageCode(lcid) : std::u16string();
}

// Rebuilds everything from the registry and answers false when no usable lexicon is found. The
// path argument is ignored, and OrfoLngs only decides the name the engine goes by. The lock is
// recursive, so Finalize can take it again inside this call.
bool TWmeCSAPIEngine::Initialize(const std::u16string &, const std::vector<std::u16string> &OrfoLngs) {
  std::lock_guard<std::recursive_mutex> guard(SpellEngineLock());
  Finalize();
  fOptions = 0;
  fOrfo = !OrfoLngs.empty();
  TRegistryX reg(fPlaces.RegistryFile);
  std::vector<std::u16string> names;
  if (reg.OpenKeyReadOnly(kSpellingKey) || reg.OpenKeyReadOnly(kOrfoSpellingKey)) names = reg.GetKeyNames();
  // Fixes the order in which a language asks its lexicons, whatever order the registry lists them
  // in. The names are compared as text, not as numbers.
  std::sort(names.begin(), names.end());
  for (const auto &name : names) {
    int lcid = 0;
    if (!ParseDecimal(name, lcid)) continue;
    const std::u16string code = CSAPILanguageCode(lcid);
    if (code.empty()) continue;
    TRegistryX key(fPlaces.RegistryFile);
    if (!key.OpenKeyReadOnly(std::u16string(kSpellingKey) + u"\\" + name + u"\\Normal") &&
        !key.OpenKeyReadOnly(std::u16string(kOrfoSpellingKey) + u"\\" + name + u"\\Normal"))
      continue;
    const std::u16string dic = key.ReadStringDef(u"Dictionary", u""), eng = key.ReadStringDef(u"Engine", u"");
    // Both the lexicon and its library must exist as files, or the language would be offered with
    // nothing behind it.
    if (!IsFile(dic) || !IsFile(eng)) continue;
    auto d = std::make_unique<TWMECSAPIDictionary>();
    d->CSAPI_ID = lcid;
    d->LID = code;
    d->DicName = dic;
    d->EngName = eng;
    d->CodePage = CSAPICodePage(code);
    fDicRegistry.emplace_back(name, std::move(d));
    if (FindLng(code) < 0) {
      // Keeps fLngs sorted while inserting: "RU" followed by "AM" ends up as AM, RU. A code with
      // several lexicons has a single entry here.
      auto at = std::lower_bound(fLngs.begin(), fLngs.end(), code,
                                 [](const TLng &a, const std::u16string &b) { return CompareTextW(a.Code, b) < 0; });
      fLngs.insert(at, TLng{code, nullptr});
    }
  }
  if (fDicRegistry.empty()) {
    Finalize();
    return false;
  }
  struct TFile {
    std::u16string Name;
    std::shared_ptr<TWMECSAPISpellLanguage> Lng;  // nullptr: every language
  };
  std::vector<TFile> files;
  for (const auto &f : GetCustomDictionaryFiles()) {
    const std::u16string lng = GetCustomDictionaryLanguage(f);
    files.push_back({f, lng.empty() || lng == u"_ANY_" ? nullptr : FindLanguage(lng)});
  }
  for (auto &[key, dic] : fDicRegistry) {
    auto lng = FindLanguage(dic->LID);
    if (!lng) continue;
    // Pairs lexicons with files. With lexicons for AM and RU, one file for every language and one
    // for RU, AM gets one user dictionary and RU two. Comparing pointers is enough because
    // FindLanguage hands out one object per code.
    for (const auto &f : files)
      if (!f.Lng || f.Lng == lng)
        fUserDics.push_back(std::make_shared<TWMECSAPIUserDictionary>(lng, f.Name, dic.get(), GetName()));
  }
  return true;
}

void TWmeCSAPIEngine::Finalize() {
  std::lock_guard<std::recursive_mutex> guard(SpellEngineLock());
  // Goes first: the destructors close their handles in sessions that end when fDicRegistry is
  // cleared. The other way round they would reach through fMainDic into a destroyed lexicon.
  fUserDics.clear();
  for (auto &l : fLngs)
    if (l.Obj) l.Obj->Finalize();
  fLngs.clear();
  fDicRegistry.clear();
}

// ---- The factory ---------------------------------------------------------------------------

namespace {

class TWMECSAPIFactory : public TWMESpellEngineFactory {
public:
  void RegisterEngines(TWMESpellCentre &ACentre) override { ACentre.AddEngine(std::make_shared<TWmeCSAPIEngine>()); }
};

}  // namespace

void InitializeCSAPI() {
  // Registers only a way to make the factory. The engine itself is created when RegisterEngines
  // runs, and reads the registry no earlier than its Initialize.
  RegisterSpellEngineFactory([]() -> std::unique_ptr<TWMESpellEngineFactory> {
    return std::make_unique<TWMECSAPIFactory>();
  });
}

namespace {
TStartupRegistration gInitializeCSAPI(InitializeCSAPI, slmStartImmediately, 232, u"InitializeCSAPI");
}  // namespace
