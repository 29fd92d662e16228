/*
 * Joins the spelling engines into one process-wide centre that answers by language code. A caller
 * turns a language-list text into indexes with GetLngIndexes and passes these to IsWordOK,
 * IsWordOKs or Suggest; the centre forwards to its language items, which gather the matching
 * languages of the engines on first use. Suggestions from several sources pass through
 * TSuggestionMerge, which reuses the caller's buffers. Engine factories have to be registered
 * before InitSpellCentre, since the constructor is what runs them, and DoneSpellCentre ends the
 * thread before it deletes the centre.
 */
#include "texteditor/spell/spell_centre.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "foundation/data_container.h"
#include "foundation/files_paths.h"
#include "foundation/lists.h"
#include "foundation/name_hashes.h"
#include "foundation/neighbour_services.h"
#include "foundation/startup_mgr.h"
#include "foundation/text_utils.h"
#include "platform/utf.h"
#include "texteditor/spell/spell_thread.h"

namespace {

// Owned here: InitSpellCentre creates it and DoneSpellCentre deletes it. It is null outside that
// span, so users of SpellCentre() check for null.
TWMESpellCentre *gCentre = nullptr;

// A local static is built on first use, so a factory can be registered from another unit's static
// initializer whatever the initialization order.
std::vector<CWMESpellEngineFactory> &Factories() {
  static std::vector<CWMESpellEngineFactory> list;
  return list;
}

bool SameCode(std::u16string_view a, std::u16string_view b) { return CompareTextW(a, b) == 0; }

// Words of a result buffer: NUL-separated, ended by an empty word or the buffer's end.
template <class F> void ForEachResult(const char16_t *Results, int ResultSize, int Max, F Visit) {
  int i = 0;
  // With "the", NUL, "tea", NUL, NUL the visits are (0, "the") and (1, "tea"); the walk stops at
  // index 8, where an empty word stands. Max bounds the visits so that n can index a score array
  // of that size.
  for (int n = 0; n < Max && i < ResultSize && Results[i] != 0; ++n) {
    int j = i;
    while (j < ResultSize && Results[j] != 0) ++j;
    Visit(n, std::u16string(Results + i, Results + j));
    // May step past the buffer's end when the last word has no NUL; the loop condition tests i
    // before it reads.
    i = j + 1;
  }
}

// One NUL is enough, since readers stop at the first empty word; the rest of the buffer and the
// scores keep their old content.
void ClearResults(char16_t *Results, int ResultSize) {
  if (ResultSize > 0) Results[0] = 0;
}

struct TLngName {
  const char16_t *Code;
  const char16_t *Name;
};

// Fallback names for codes that have no interface string. Different codes may share a name, such
// as CS and CZ, so a name cannot be turned back into a code.
const TLngName kLngNames[] = {
    {u"_ANY_", u"Any"}, {u"AF", u"Afrikaans"}, {u"SQ", u"Albanian"}, {u"AM", u"English (American)"},
    {u"AR", u"Arabic"}, {u"EU", u"Basque"}, {u"BR", u"English (British)"}, {u"BG", u"Bulgarian"},
    {u"BE", u"Belarusian"}, {u"CA", u"English (Canadian)"}, {u"EA", u"English (Australian)"},
    {u"CT", u"Catalan"}, {u"SC", u"Catalan"}, {u"HR", u"Croatian"}, {u"CS", u"Czech"},
    {u"CS_wnc", u"Czech (without national chars)"}, {u"CZ", u"Czech"},
    {u"CZ_wnc", u"Czech (without national chars)"}, {u"DA", u"Danish"}, {u"DU", u"Dutch"}, {u"NL", u"Dutch"},
    {u"EO", u"Esperanto"}, {u"ET", u"Estonian"}, {u"FO", u"Faroese"}, {u"FA", u"Persian"}, {u"FI", u"Finnish"},
    {u"FR", u"French"}, {u"FC", u"French (Canadian)"}, {u"GE", u"German"}, {u"GN", u"German (New)"},
    {u"GO", u"German (Old)"}, {u"EL", u"Greek"}, {u"KL", u"Greenlandic"}, {u"IW", u"Hebrew"},
    {u"HU", u"Hungarian"}, {u"HU_wnc", u"Hungarian (without national chars)"}, {u"ID", u"Indonesian"},
    {u"IS", u"Icelandic"}, {u"IT", u"Italian"}, {u"JA", u"Japanese"}, {u"KO", u"Korean"}, {u"LV", u"Latvian"},
    {u"LT", u"Lithuanian"}, {u"MK", u"Macedonian"}, {u"MT", u"Maltese"}, {u"NB", u"Norwegian (Bokmal)"},
    {u"NO", u"Norwegian (Bokmal)"}, {u"NN", u"Norwegian (Nynorsk)"}, {u"PL", u"Polish"},
    {u"PB", u"Portuguese (Brazil)"}, {u"PO", u"Portuguese (Iberian)"}, {u"PT", u"Portuguese (Iberian)"},
    {u"RM", u"Romanic"}, {u"RO", u"Romanian"}, {u"RU", u"Russian"}, {u"SR", u"Serbian"}, {u"SK", u"Slovak"},
    {u"SK_wnc", u"Slovak (without national chars)"}, {u"SL", u"Slovenian"}, {u"SP", u"Spanish"},
    {u"SI", u"Swahili"}, {u"SW", u"Swedish"}, {u"TH", u"Thai"}, {u"TU", u"Turkish"}, {u"UK", u"Ukrainian"},
    {u"VI", u"Vietnamese"}, {u"JI", u"Yiddish"}, {u"ZH", u"Chinese"},
};

// The INI file the engines get: global.ini in the settings folder.
std::u16string EngineIniPath() { return GetSettingsDir() + u"global.ini"; }

// Accepts an optional sign and digits only; on failure V is left as it was.
bool ParseDecimal(std::string_view S, int &V) {
  if (S.empty()) return false;
  std::size_t i = S[0] == '-' || S[0] == '+' ? 1 : 0;
  if (i == S.size()) return false;
  long long n = 0;
  for (; i < S.size(); ++i) {
    if (S[i] < '0' || S[i] > '9') return false;
    n = n * 10 + (S[i] - '0');
    // The limit is the full unsigned 32-bit range, so flags written either way are read to the
    // same bits: "4294967295" and "-1" both give -1. Testing at each digit also keeps n from
    // overflowing on long input.
    if (n > 0xFFFFFFFFLL) return false;
  }
  V = static_cast<int>(S[0] == '-' ? -n : n);
  return true;
}

// The storage key is derived from the engine's ID alone, so changing an ID orphans the options
// saved under it.
std::int32_t OptionsKey(IWMESpellEngine &E) {
  return static_cast<std::int32_t>(Crc32OfAnsi(Utf16ToUtf8(E.GetID())));
}

}  // namespace

// Guards the engines and the languages taken from them. It is recursive so that a thread already
// holding it can enter another locking method without blocking itself.
std::recursive_mutex &SpellEngineLock() {
  static std::recursive_mutex lock;
  return lock;
}

std::uint16_t ScaleToScore(std::uint16_t v, std::uint16_t lo, std::uint16_t hi) {
  if (v <= lo) return 0;
  if (v >= hi) return 65535;
  // Reached only when lo < v < hi, so the divisor is never zero. For v 200 between 100 and 300
  // this is 100 * 65535 / 200 = 32767.5, rounded to 32768.
  return static_cast<std::uint16_t>(std::lround((v - lo) * 65535.0 / (hi - lo)));
}

// An interface string such as "SpLng_GE" wins over the table. The table is matched exactly, unlike
// SameCode, and a code found in neither place serves as its own name.
std::u16string GetSpellLanguageName(const std::u16string &Code) {
  std::u16string named = InterfaceServices().GetNamedUIString(u"SpLng_" + Code);
  if (!named.empty()) return named;
  for (const TLngName &n : kLngNames)
    if (Code == n.Code) return n.Name;
  return Code;
}

// ---- The suggestion merge ---------------------------------------------------------------

TSuggestionMerge::TSuggestionMerge(char16_t *Results, int ResultSize, std::uint16_t *Scores, int ScoreSize)
    : fResults(Results), fResultSize(ResultSize), fScores(Scores), fScoreSize(ScoreSize) {}

// Copies the words now in the shared buffers into fList, which is kept sorted by CompareTextW so
// that the binary search finds duplicates. Only the first fScoreSize words are read, because each
// needs a score.
void TSuggestionMerge::Collect() {
  fListMade = true;
  ForEachResult(fResults, fResultSize, fScoreSize, [&](int i, std::u16string W) {
    auto at = std::lower_bound(fList.begin(), fList.end(), W,
                               [](const TItem &a, const std::u16string &b) { return CompareTextW(a.W, b) < 0; });
    if (at != fList.end() && CompareTextW(at->W, W) == 0) return;  // the first spelling and score stay
    fList.insert(at, TItem{std::move(W), fScores[i]});
  });
}

// The next source writes into the same buffers, so the first source's words are saved just before
// that. With a single source this never happens and nothing is copied.
void TSuggestionMerge::BeforeSource() {
  if (fAnswered == 1 && !fListMade) Collect();
}

// An answer of -1 adds nothing. The first real answer is only counted and stays in the buffers;
// from the second on, the words are collected at once. For two sources the order is: count A,
// collect A before B runs, collect B.
void TSuggestionMerge::AfterSource(int Answer) {
  if (Answer == -1) return;
  if (fAnswered >= 1) Collect();
  ++fAnswered;
}

int TSuggestionMerge::Finish() {
  if (fAnswered == 1 && !fListMade) return 0;  // the one source's buffers stand as written
  // Nothing was collected: the answer is 0 if some source replied, even without words, and -1 if
  // none did.
  if (fList.empty()) {
    ClearResults(fResults, fResultSize);
    return fAnswered > 0 ? 0 : -1;
  }
  // Being stable, the sort leaves words of equal score in the CompareTextW order of the list.
  std::stable_sort(fList.begin(), fList.end(), [](const TItem &a, const TItem &b) { return a.Score > b.Score; });
  int pos = 0;
  int i = 0;
  for (const TItem &item : fList) {
    const int n = static_cast<int>(item.W.size());
    // The 2 covers the word's own NUL and the closing one. In a buffer of 10, "house" needs 7 and
    // fits, then "cat" would need 6 + 3 + 2 = 11 and ends the list; shorter words further down are
    // not tried.
    if (i >= fScoreSize || pos + n + 2 > fResultSize) break;
    std::copy(item.W.begin(), item.W.end(), fResults + pos);
    pos += n;
    fResults[pos++] = 0;
    fScores[i++] = static_cast<std::uint16_t>(item.Score);
  }
  if (pos < fResultSize) fResults[pos] = 0;
  return 0;
}

// ---- Centre languages ---------------------------------------------------------------------

TWMECentreLngItem::TWMECentreLngItem(std::u16string ALngID, TWMESpellCentre *ACentre)
    : LngID(std::move(ALngID)), fCentre(ACentre) {}

// Letting go of the languages may run engine code, so it happens under the engine lock.
TWMECentreLngItem::~TWMECentreLngItem() {
  std::lock_guard<std::recursive_mutex> guard(SpellEngineLock());
  fItems.clear();
}

// The caller must hold the engine lock. The flag is set before the search, so the search runs once
// even if no engine has the language, and an engine added after that does not reach this item.
void TWMECentreLngItem::InitItems() {
  if (Initialized) return;
  Initialized = true;
  for (int i = 0; i < fCentre->EngineCount(); ++i) {
    IWMESpellEnginePtr e = fCentre->Engines(i);
    if (!e->HasLanguage(LngID)) continue;
    IWMESpellLanguagePtr l = e->GetLanguage(LngID);
    if (!l) continue;
    fItems.push_back(l);
    l->Initialize();
  }
}

int TWMECentreLngItem::Count() {
  std::lock_guard<std::recursive_mutex> guard(SpellEngineLock());
  InitItems();
  return static_cast<int>(fItems.size());
}

// Throws on a bad index, unlike the centre's own lookups. Index 2 of two items reports a maximum
// of 1; an empty item reports -1.
IWMESpellLanguagePtr TWMECentreLngItem::GetItem(int Idx) {
  std::lock_guard<std::recursive_mutex> guard(SpellEngineLock());
  InitItems();
  const int count = static_cast<int>(fItems.size());
  if (Idx < 0 || Idx >= count)
    throw EListError(u"Index error - " + Utf8ToUtf16(std::to_string(Idx)) + u" (max - " +
                     Utf8ToUtf16(std::to_string(count - 1)) + u") ");
  return fItems[Idx];
}

// Answers 0 for a known word, -1 for undecided and 1 for unknown. One engine that knows the word
// settles it; otherwise a single undecided engine outweighs those that reject it, so 1 and -1 give
// -1. Without engines the answer is 1.
int TWMECentreLngItem::CheckWord(const char16_t *AWord, int ALen) {
  std::lock_guard<std::recursive_mutex> guard(SpellEngineLock());
  InitItems();
  bool undecided = false;
  for (auto &l : fItems) {
    const int r = l->IsWordValid(AWord, ALen);
    if (r == 0) return 0;
    if (r < 0) undecided = true;
  }
  return undecided ? -1 : 1;
}

int TWMECentreLngItem::Suggest(const char16_t *AWord, int Depth, char16_t *Results, int ResultSize,
                               std::uint16_t *Scores, int ScoreSize) {
  std::lock_guard<std::recursive_mutex> guard(SpellEngineLock());
  InitItems();
  // No engine has the language: that counts as an answer with no words, not as a failure.
  if (fItems.empty()) {
    ClearResults(Results, ResultSize);
    return 0;
  }
  TSuggestionMerge merge(Results, ResultSize, Scores, ScoreSize);
  for (auto &l : fItems) {
    merge.BeforeSource();
    merge.AfterSource(l->Suggest(AWord, Depth, Results, ResultSize, Scores, ScoreSize));
  }
  return merge.Finish();
}

// ---- Factories ------------------------------------------------------------------------------

void RegisterSpellEngineFactory(CWMESpellEngineFactory AFactory) {
  // Affects only centres made later, because the list is read in the centre's constructor. A null
  // factory is dropped.
  if (AFactory) Factories().push_back(AFactory);
}

void ClearSpellEngineFactories() { Factories().clear(); }

// ---- The centre -----------------------------------------------------------------------------

TWMESpellCentre::TWMESpellCentre() {
  fEngines.reserve(4);
  for (CWMESpellEngineFactory make : Factories()) {
    // The factory object lives for one turn of the loop, so the engines it registers must not keep
    // a pointer to it.
    std::unique_ptr<TWMESpellEngineFactory> f = make();
    if (f) f->RegisterEngines(*this);
  }
}

TWMESpellCentre::~TWMESpellCentre() {
  // A destructor cannot raise: a thread still running is ended here.
  FreeThread();
  if (hWnd) {
    KillTimer(hWnd, kSpellIdleTimer);
    DeallocateMessageTarget(hWnd);
  }
  fReq.clear();
  // Languages go before engines, so each is released while the centre still holds the engine it
  // came from.
  fLng.clear();
  std::lock_guard<std::recursive_mutex> guard(SpellEngineLock());
  fEngines.clear();
}

// Takes the engine only if its Initialize succeeds, then adds an item for each language code not
// yet present. Two engines that both offer "AM" share one item, which finds them both when it is
// first used.
void TWMESpellCentre::AddEngine(IWMESpellEnginePtr E) {
  if (!E) return;
  std::lock_guard<std::recursive_mutex> guard(SpellEngineLock());
  // No ORFO speller exists here: its language list is empty.
  if (!E->Initialize(EngineIniPath(), {})) return;
  fEngines.push_back(E);
  std::vector<char16_t> buf(4096);
  for (int i = 0; i < E->GetLanguageCount(); ++i) {
    const int n = E->GetLanguageID(i, buf.data(), static_cast<int>(buf.size()));
    if (n <= 0) continue;
    // Clamped, so that a reported length above the buffer size cannot read past it.
    std::u16string code(buf.data(), std::min<std::size_t>(n, buf.size()));
    if (FindLanguage(code) < 0) fLng.push_back(std::make_unique<TWMECentreLngItem>(code, this));
  }
}

std::u16string TWMESpellCentre::LanguageCode(int Index) const {
  return Index >= 0 && Index < LanguageCount() ? fLng[Index]->LngID : std::u16string();
}

// The item still belongs to the centre. An index out of range gives nullptr, which callers treat
// as a language without words.
TWMECentreLngItem *TWMESpellCentre::LanguageItem(int Index) const {
  return Index >= 0 && Index < LanguageCount() ? fLng[Index].get() : nullptr;
}

int TWMESpellCentre::FindLanguage(std::u16string_view Code) const {
  for (int i = 0; i < LanguageCount(); ++i)
    if (SameCode(fLng[i]->LngID, Code)) return i;
  return -1;
}

// Each engine's entry has the form "options;depth", such as "5;2". Both numbers must parse before
// either is applied, so a missing or damaged entry leaves that engine's settings alone. Only
// engines present at the time of the call are served.
void TWMESpellCentre::LoadOptions(TDataContainer *Storage) {
  if (!Storage) return;
  for (auto &e : fEngines) {
    const std::string v = Storage->GetAStr(OptionsKey(*e));
    const auto semi = v.find(';');
    int options = 0, depth = 0;
    if (semi == std::string::npos || !ParseDecimal(std::string_view(v).substr(0, semi), options) ||
        !ParseDecimal(std::string_view(v).substr(semi + 1), depth))
      continue;
    std::lock_guard<std::recursive_mutex> guard(SpellEngineLock());
    e->SetOptions(static_cast<std::uint32_t>(options));
    e->SetDepth(depth);
  }
}

void TWMESpellCentre::SaveOptions(TDataContainer *Storage) {
  if (!Storage) return;
  for (auto &e : fEngines) {
    std::lock_guard<std::recursive_mutex> guard(SpellEngineLock());
    // The flags are written as a signed number: 0xFFFFFFFF becomes "-1", which LoadOptions casts
    // back to the same bits.
    const std::string v =
        std::to_string(static_cast<std::int32_t>(e->GetOptions())) + ";" + std::to_string(e->GetDepth());
    Storage->SetAStr(OptionsKey(*e), v);
  }
}

TWMEIntArray TWMESpellCentre::GetLngIndexes(const std::u16string &ALngs) const {
  TWMEIntArray out;
  auto separator = [](char16_t c) { return c == u' ' || c == u',' || c == u';'; };
  int end = static_cast<int>(ALngs.size());
  // Reads the list from its end, so "AM;GE" yields the index of GE first and then that of AM. Runs
  // of separators are skipped, codes the centre lacks are dropped, and repeated codes stay
  // repeated.
  while (end > 0) {
    while (end > 0 && separator(ALngs[end - 1])) --end;
    int start = end;
    while (start > 0 && !separator(ALngs[start - 1])) --start;
    if (start < end) {
      const int idx = FindLanguage(std::u16string_view(ALngs).substr(start, end - start));
      if (idx >= 0) out.push_back(idx);
    }
    end = start;
  }
  return out;
}

// Indexes out of range are left out. The order is kept as given, so a list that went through
// GetLngIndexes comes back reversed.
std::u16string TWMESpellCentre::GetLngList(const TWMEIntArray &LngIDs) const {
  std::u16string out;
  for (int i : LngIDs) {
    if (i < 0 || i >= LanguageCount()) continue;
    if (!out.empty()) out += u';';
    out += fLng[i]->LngID;
  }
  return out;
}

// An index without a language answers 1, the same as an unknown word.
int TWMESpellCentre::IsWordOK(int ALng, const char16_t *AWord, int ALen) {
  TWMECentreLngItem *item = LanguageItem(ALng);
  return item ? item->CheckWord(AWord, ALen) : 1;
}

// Stops at the first language that knows the word; an empty list answers 1.
int TWMESpellCentre::IsWordOKs(const TWMEIntArray &LngIDs, const char16_t *AWord, int ALen) {
  int r = 1;
  for (int i : LngIDs) {
    r = IsWordOK(i, AWord, ALen);
    if (r == 0) return 0;
  }
  return r;
}

int TWMESpellCentre::Suggest(int ALng, const char16_t *AWord, int Depth, char16_t *Results, int ResultSize,
                             std::uint16_t *Scores, int ScoreSize) {
  TWMECentreLngItem *item = LanguageItem(ALng);
  if (!item) {
    ClearResults(Results, ResultSize);
    return 0;
  }
  return item->Suggest(AWord, Depth, Results, ResultSize, Scores, ScoreSize);
}

int TWMESpellCentre::Suggest(const TWMEIntArray &ALngIDs, const char16_t *AWord, int Depth, char16_t *Results,
                             int ResultSize, std::uint16_t *Scores, int ScoreSize) {
  if (ALngIDs.empty()) {
    ClearResults(Results, ResultSize);
    return 0;
  }
  TSuggestionMerge merge(Results, ResultSize, Scores, ScoreSize);
  for (int i : ALngIDs) {
    merge.BeforeSource();
    // Each language may already have merged its engines in these same buffers; this outer merge
    // then joins the finished lists.
    merge.AfterSource(Suggest(i, AWord, Depth, Results, ResultSize, Scores, ScoreSize));
  }
  return merge.Finish();
}

// Tells whether a dictionary pointer kept by a caller still belongs to an engine. It compares
// identity, not IDs, and gives back the same pointer or nullptr.
IWMEUserDictionaryPtr TWMESpellCentre::HasUserDic(const IWMEUserDictionaryPtr &Idx) {
  if (!Idx) return nullptr;
  std::lock_guard<std::recursive_mutex> guard(SpellEngineLock());
  for (auto &e : fEngines)
    for (int i = 0; i < e->GetDictionaryCount(); ++i)
      if (e->GetDictionary(i) == Idx) return Idx;
  return nullptr;
}

// With equal IDs in several engines, the engine added first wins.
IWMEUserDictionaryPtr TWMESpellCentre::FindUserDic(const std::u16string &W) {
  std::lock_guard<std::recursive_mutex> guard(SpellEngineLock());
  for (auto &e : fEngines)
    for (int i = 0; i < e->GetDictionaryCount(); ++i) {
      IWMEUserDictionaryPtr d = e->GetDictionary(i);
      if (d && CompareTextW(d->GetID(), W) == 0) return d;
    }
  return nullptr;
}

void TWMESpellCentre::FinalizeEngines() {
  std::lock_guard<std::recursive_mutex> guard(SpellEngineLock());
  for (auto &e : fEngines) e->Finalize();
}

// ---- The process's centre -------------------------------------------------------------------

TWMESpellCentre *SpellCentre() { return gCentre; }

// A second call does nothing, not even load its Storage. Options reach the engines that the
// factories registered, since loading follows construction directly.
void InitSpellCentre(TDataContainer *Storage) {
  if (gCentre) return;
  gCentre = new TWMESpellCentre();
  if (Storage) gCentre->LoadOptions(Storage);
}

void DoneSpellCentre() {
  if (!gCentre) return;
  // Called ahead of the delete, so that an error raised here leaves the centre in place. The
  // destructor calls it again, so it must bear a second call.
  gCentre->FreeThread();
  delete gCentre;
  gCentre = nullptr;
}

std::vector<TNamedUserDictionary> UserDictionariesFor(const std::vector<std::u16string> &Languages) {
  std::vector<TNamedUserDictionary> R;
  TWMESpellCentre *C = SpellCentre();
  for (int n = 0; C && n < C->EngineCount(); ++n) {
    const IWMESpellEnginePtr Engine = C->Engines(n);
    if (!Engine) continue;
    std::lock_guard<std::recursive_mutex> G(SpellEngineLock());
    bool Speaks = false;
    for (const std::u16string &Code : Languages) Speaks = Speaks || Engine->HasLanguage(Code);
    // One matching language is enough for an engine to contribute all its dictionaries; an empty
    // language list therefore yields none.
    if (!Speaks) continue;
    for (int d = 0; d < Engine->GetDictionaryCount(); ++d) {
      IWMEUserDictionaryPtr Dict = Engine->GetDictionary(d);
      if (!Dict) continue;
      // The call answers 0 with the name and its NUL in the buffer, -1 without one.
      std::u16string Name(512, u'\0');
      if (Dict->GetDisplayName(Name.data(), static_cast<int>(Name.size())) < 0) Name.clear();
      // The buffer holds 512 characters whatever the name's length, so it is cut at the first NUL.
      if (const auto Nul = Name.find(u'\0'); Nul != std::u16string::npos) Name.resize(Nul);
      R.push_back({std::move(Name), std::move(Dict)});
    }
  }
  return R;
}

// Appends to AList without clearing it, and leaves it untouched when there is no centre, no word
// or no language the centre has. At most 16 words are added.
void GetSpellSuggestions(const std::u16string &AWord, const std::u16string &ALngs, TStrings &AList) {
  TWMESpellCentre *c = SpellCentre();
  if (AWord.empty() || !c) return;
  const TWMEIntArray lngs = c->GetLngIndexes(ALngs);
  if (lngs.empty()) return;
  constexpr int kMax = 16;
  std::vector<char16_t> results(1024, 0);
  std::uint16_t scores[kMax] = {};
  c->Suggest(lngs, AWord.c_str(), -1, results.data(), static_cast<int>(results.size()), scores, kMax);
  struct TSpellWordRec {
    std::u16string W;
    int Score;
    int Order;
  };
  std::vector<TSpellWordRec> words;
  // The k-th word belongs to the k-th score; k is kept as well, to break ties.
  ForEachResult(results.data(), static_cast<int>(results.size()), kMax,
                [&](int k, std::u16string W) { words.push_back({std::move(W), scores[k], k}); });
  std::sort(words.begin(), words.end(), [](const TSpellWordRec &a, const TSpellWordRec &b) {
    // Best score first; on a tie the later word comes first. Scores 900, 900, 500 give the order
    // 1, 0, 2. As no two words share an Order, the result does not depend on std::sort being
    // unstable.
    return a.Score != b.Score ? a.Score > b.Score : a.Order > b.Order;
  });
  for (auto &w : words) AList.Add(w.W);
}

namespace {
// The spell thread goes first, then the centre.
TStartupRegistration gFinalizeSpell(DoneSpellCentre, slmShutdown, 16550, u"FinalizeWMESpell");
}  // namespace
