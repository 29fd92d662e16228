/*
 * Splits an address field's text around the caret, gathers suggestions for the part typed there
 * and puts a chosen one back in its place. GetSplitText yields the split that
 * TAddressSuggester::AutomaticStep turns into a step: a list from the history or narrowed from the
 * last one, and whether a book scan must follow. StartBackground runs that scan on a
 * TWAGSearchThread, which posts batches and an end message to a window instead of changing the
 * suggester's list. NotifySearch and NotifySearchFinish take these in and ignore those of a search
 * that is no longer current.
 */
#include "composer/address_search.h"

#include <algorithm>
#include <unordered_set>

#include "foundation/text_utils.h"
#include "msgformat/address_lists.h"

namespace {

bool IsSpace(char16_t C) { return C == u' ' || C == u'\t'; }

std::u16string Trim(const std::u16string &S) {
  std::size_t b = 0, e = S.size();
  while (b < e && (IsSpace(S[b]) || S[b] == u'\r' || S[b] == u'\n')) ++b;
  while (e > b && (IsSpace(S[e - 1]) || S[e - 1] == u'\r' || S[e - 1] == u'\n')) --e;
  return S.substr(b, e - b);
}

// UpperPart must be upper-cased already, since only Text is converted here; an empty part matches
// every text.
bool ContainsUpper(const std::u16string &Text, const std::u16string &UpperPart) {
  return UpperCaseW(Text).find(UpperPart) != std::u16string::npos;
}

// Adds Entry unless the list has it already, ignoring case; Seen holds the
// upper-cased entries of List, so that long lists cost one look-up an entry.
void AddUnique(std::vector<std::u16string> &List, std::unordered_set<std::u16string> &Seen,
               const std::u16string &Entry, std::vector<std::u16string> *Added) {
  if (!Seen.insert(UpperCaseW(Entry)).second) return;
  List.push_back(Entry);
  if (Added) Added->push_back(Entry);
}

std::unordered_set<std::u16string> UpperCasedSet(const std::vector<std::u16string> &List) {
  std::unordered_set<std::u16string> seen;
  seen.reserve(List.size());
  for (const std::u16string &e : List) seen.insert(UpperCaseW(e));
  return seen;
}

}  // namespace

// In "a@x, bo" with the caret at 7, the comma at 3 puts the start at 4 and the blank moves it to
// 5: Before is "a@x, ", Typed "bo" and After empty.
TAddressSplit GetSplitText(const std::u16string &Text, int Caret, int SelEnd) {
  const int n = static_cast<int>(Text.size());
  Caret = std::clamp(Caret, 0, n);
  SelEnd = std::clamp(std::max(SelEnd, Caret), 0, n);
  // Which characters are item separators: CR, "," and ";" outside quotes and
  // parentheses; a backslash makes the next character ordinary.
  std::vector<bool> sep(static_cast<std::size_t>(n), false);
  // A quote or parenthesis left open hides all later separators, so the rest of the text belongs
  // to one item.
  bool quoted = false, escaped = false;
  int depth = 0;
  for (int i = 0; i < n; ++i) {
    const char16_t c = Text[static_cast<std::size_t>(i)];
    if (escaped) {
      escaped = false;
      continue;
    }
    if (c == u'\\') {
      escaped = true;
    } else if (depth > 0) {
      if (c == u'(') ++depth;
      if (c == u')') --depth;
    } else if (quoted) {
      if (c == u'"') quoted = false;
    } else if (c == u'"') {
      quoted = true;
    } else if (c == u'(') {
      depth = 1;
    } else if (c == u'\r' || c == u',' || c == u';') {
      sep[static_cast<std::size_t>(i)] = true;
    }
  }
  // The item begins after the last separator before the caret, not counting
  // the character right before the caret.
  int start = 0;
  // Starting at Caret - 2 keeps the item current just after its separator is typed: "bo," with the
  // caret at 3 still starts at 0.
  for (int i = Caret - 2; i >= 0; --i)
    if (sep[static_cast<std::size_t>(i)]) {
      start = i + 1;
      break;
    }
  while (start < SelEnd && start < n && (IsSpace(Text[static_cast<std::size_t>(start)]) ||
                                         Text[static_cast<std::size_t>(start)] == u'\n'))
    ++start;
  int end = n;
  for (int i = std::max(Caret - 1, 0); i < n; ++i)
    if (sep[static_cast<std::size_t>(i)] && i >= start) {
      end = i;
      break;
    }
  TAddressSplit r;
  // Skipping blanks inside a selection can carry start past the caret; the larger of the two keeps
  // the length of Typed from going negative.
  const int typedEnd = std::max(start, Caret);
  r.Before = Text.substr(0, static_cast<std::size_t>(start));
  r.Typed = Text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(std::min(typedEnd, n) - start));
  r.After = end < n ? Text.substr(static_cast<std::size_t>(end)) : std::u16string();
  return r;
}

bool CheckReturn(const std::u16string &Text, int SelStart, int SelEnd) {
  const std::u16string t = Trim(Text);
  return t.empty() || (SelStart == 0 && SelEnd == static_cast<int>(t.size()));
}

// A CR becomes the separator and an LF is dropped, so "a\r\nb" gives "a, b", with one separator
// for the pair.
std::u16string StoredAddressText(const std::u16string &Text, bool &Changed) {
  Changed = false;
  std::u16string out;
  for (char16_t c : Text) {
    if (c == u'\n') continue;
    if (c == u'\r') {
      out += u", ";
      Changed = true;
    } else {
      out += c;
    }
  }
  return out;
}

// The rest of the item behind the caret is in neither Before nor After, so Entry replaces it too.
std::u16string ReplaceCurrentItem(const TAddressSplit &Split, const std::u16string &Entry) {
  return Split.Before + Entry + Split.After;
}

std::vector<std::u16string> HistoryCandidates(const std::vector<std::u16string> &History, const std::u16string &Typed) {
  const std::u16string up = UpperCaseW(Typed);
  std::vector<std::u16string> out;
  std::unordered_set<std::u16string> seen;
  for (const std::u16string &entry : History) {
    if (!ContainsUpper(entry, up)) continue;
    TRFCAddressList list;
    list.AddFromString(std::u16string_view(entry));
    // An entry with at most one address is kept as it was written; a longer one is split, and each
    // address must match by itself, as the hit may lie in its neighbour.
    if (list.Count() <= 1) {
      AddUnique(out, seen, entry, nullptr);
      continue;
    }
    for (int i = 0; i < list.Count(); ++i) {
      const std::u16string one = list.GetNameWithAddrW(i);
      if (ContainsUpper(one, up)) AddUnique(out, seen, one, nullptr);
    }
  }
  return out;
}

// ---- the background scan

TWAGSearchThread::TWAGSearchThread(HWND Target, std::shared_ptr<TWAGSearchData> Data, IAddressBookScanner &Books,
                                   bool DefaultOnly, std::function<std::uint64_t()> TickMs)
    : fTarget(Target), fData(std::move(Data)), fTick(std::move(TickMs)) {
  // The thread uses this object and Books by reference, so both must stay in place until it is
  // joined.
  fThread = std::thread([this, &Books, DefaultOnly] { Run(Books, DefaultOnly); });
}

TWAGSearchThread::~TWAGSearchThread() {
  Stop();
  Join();
}

// May be called again after the thread was joined, as the destructor does after
// NotifySearchFinish.
void TWAGSearchThread::Join() {
  if (fThread.joinable()) fThread.join();
}

void TWAGSearchThread::Run(IAddressBookScanner &Books, bool DefaultOnly) {
  // A batch goes out at the 50th entry if none went before, or when an entry arrives 500 ms or
  // more after the last batch; time alone sends nothing.
  constexpr std::size_t kFirstBatch = 50;
  std::vector<std::u16string> found;
  std::uint64_t last = fTick();
  bool stopped = false, postedFirst = false;
  auto post = [this](std::vector<std::u16string> &Entries) {
    if (Entries.empty()) return;
    auto b = std::make_unique<TWAGSearchBatch>();
    b->Data = fData;
    b->Entries = std::move(Entries);
    Entries.clear();
    PostMessageEx(fTarget, kMsgAddrSearchBatch, 0, 0, std::move(b));
  };
  try {
    Books.ScanAddressPart(fData->Text, DefaultOnly, [&](const std::u16string &Entry) {
      found.push_back(Entry);
      const std::uint64_t now = fTick();
      // The first entries go at once, so that the list shows before a long
      // scan of large books has ended; the rest in batches.
      if (now - last >= 500 || (!postedFirst && found.size() >= kFirstBatch)) {
        post(found);
        postedFirst = true;
        last = now;
      }
      if (fStop) stopped = true;
      return !stopped;
    });
  } catch (...) {
    // An exception leaving the thread function would terminate the program; it counts as a stopped
    // scan instead, and the end message still goes out.
    stopped = true;
  }
  if (fStop) stopped = true;
  // The remaining entries must be posted before the end message, because NotifySearchFinish clears
  // fCurrent and later batches would be ignored.
  post(found);
  auto e = std::make_unique<TWAGSearchEnd>();
  e->Data = fData;
  e->Stopped = stopped;
  PostMessageEx(fTarget, kMsgAddrSearchDone, 0, stopped ? 1 : 0, std::move(e));
}

// ---- one field's search state

TAddressSuggester::TStep TAddressSuggester::AutomaticStep(const TAddressSplit &Split,
                                                          const std::vector<std::u16string> &History,
                                                          const TAddressSearchSettings &S) {
  TStep step;
  step.Typed = Split.Typed;
  if (Split.Typed.size() < 2) return step;
  if (S.AddressSuggestions) {
    const std::u16string up = UpperCaseW(Split.Typed);
    const bool background = S.AddressSuggestionSource != 0;
    // Whatever contains "bob" also contains "bo", so a finished list for "bo" can be narrowed
    // without a new scan. An unfinished list may lack entries and is searched anew.
    if (fHaveList && LastSearchFinished && !LastSearchText.empty() &&
        up.find(UpperCaseW(LastSearchText)) != std::u16string::npos) {
      // Refining: the finished candidates that still contain the typed part.
      std::erase_if(LastSearchList, [&](const std::u16string &C) { return !ContainsUpper(C, up); });
      fSeen = UpperCasedSet(LastSearchList);
      step.ShowList = true;
      step.Suggestions = LastSearchList;
    } else {
      EndSearch();
      LastSearchList.clear();
      fHaveList = true;
      const int src = S.AddressSuggestionSource;
      // Source 0 is the history alone, 1 the default book alone, 3 the history and the default
      // book, 4 the history and a scan not limited to that book.
      if (src == 0 || src == 3 || src == 4) LastSearchList = HistoryCandidates(History, Split.Typed);
      fSeen = UpperCasedSet(LastSearchList);
      step.ShowList = true;
      step.Suggestions = LastSearchList;
      LastSearchFinished = !background;
      step.StartBackground = background;
      step.DefaultBookOnly = src == 1 || src == 3;
    }
  }
  // After narrowing to "bob" this holds "bob", so going back to "bo" starts a new search for the
  // entries dropped.
  LastSearchText = Split.Typed;
  return step;
}

void TAddressSuggester::StartBackground(const TStep &Step, HWND Target, IAddressBookScanner &Books,
                                        std::function<std::uint64_t()> TickMs) {
  if (!Step.StartBackground) return;
  EndSearch();
  fCurrent = std::make_shared<TWAGSearchData>(++fSerial, Step.Typed);
  ++fStarted;
  fThread = std::make_unique<TWAGSearchThread>(Target, fCurrent, Books, Step.DefaultBookOnly, std::move(TickMs));
}

// Blocks until the scan thread has returned, since destroying it joins. Clearing fCurrent makes
// batches still queued from that search count as outdated.
void TAddressSuggester::EndSearch() {
  if (fThread) fThread->Stop();
  fThread.reset();
  fCurrent.reset();
}

// Returns just the entries new to the list, so that the caller can append them to what it shows.
std::vector<std::u16string> TAddressSuggester::NotifySearch(const TWAGSearchBatch &Batch) {
  std::vector<std::u16string> added;
  if (!fCurrent || Batch.Data != fCurrent) return added;
  for (const std::u16string &e : Batch.Entries) AddUnique(LastSearchList, fSeen, e, &added);
  return added;
}

void TAddressSuggester::NotifySearchFinish(const TWAGSearchEnd &End) {
  if (!fCurrent || End.Data != fCurrent) return;
  // A stopped scan leaves the list marked unfinished, so the next typed text searches again
  // instead of narrowing a partial list.
  if (!End.Stopped) LastSearchFinished = true;
  if (fThread) fThread->Join();
  fThread.reset();
  fCurrent.reset();
}

// Two passes put the current account's addresses first and otherwise keep the order of All;
// duplicates stay in.
std::vector<std::u16string> AccountAddressHistory(const void *Current, const std::vector<TAccountAddress> &All) {
  std::vector<std::u16string> out;
  for (const TAccountAddress &a : All)
    if (a.Account == Current && !a.Common && !a.Address.empty()) out.push_back(a.Address);
  for (const TAccountAddress &a : All)
    if (a.Account != Current && !a.Common && !a.Address.empty()) out.push_back(a.Address);
  return out;
}

namespace {

std::shared_ptr<IAddressBookScanner> &TheEditorScanner() {
  static std::shared_ptr<IAddressBookScanner> S;
  return S;
}

}  // namespace

// Null until a scanner is set. The pointer does not own it, so a scan using it must end before
// SetEditorAddressScanner replaces it.
IAddressBookScanner *EditorAddressScanner() { return TheEditorScanner().get(); }
void SetEditorAddressScanner(std::shared_ptr<IAddressBookScanner> Scanner) { TheEditorScanner() = std::move(Scanner); }

TEditorAddressAdder &EditorAddressAdder() {
  static TEditorAddressAdder Adder;
  return Adder;
}
