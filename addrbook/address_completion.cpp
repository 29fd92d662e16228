/*
 * Completes a typed address from the address books. FindNextAddress steps from hit to hit: the
 * caller keeps the scanner between calls, and CheckData decides whether it goes on, turns round or
 * starts anew. The scanners share one ring walk and differ only in direction and starting place.
 * ScanAddressPart instead goes through the e-mails once and reports each to a callback, finding
 * the text anywhere in the address or handle and not just at the beginning. Both services hold the
 * window data's lock while they work, and the scanners take none themselves.
 */
#include "addrbook/address_completion.h"

#include <algorithm>
#include <mutex>
#include <optional>

#include "addrbook/addr_window_data.h"
#include "addrbook/address_book.h"
#include "foundation/text_utils.h"

namespace {

// The first Length characters of Text equal Prefix ignoring case.
bool StartsWithNoCase(const std::u16string &Text, const std::u16string &Prefix) {
  return Text.size() >= Prefix.size() && CompareTextW(std::u16string_view(Text).substr(0, Prefix.size()), Prefix) == 0;
}

// An LDAP book without a server counts as an ordinary book and needs no abfIncludeLDAP.
bool IsDirectory(const TAddressBook &B) { return B.IsLdap() && !B.fLdapServer.empty(); }

bool Wanted(const TAddressBook &B, TFindABOptions Options) {
  if (IsDirectory(B) && !(Options & abfIncludeLDAP)) return false;
  if (B.fCA != 0 && !(Options & abfIncludeCA)) return false;
  return true;
}

}  // namespace

// ---- the scanners

TAddrBookScanner::TAddrBookScanner(const std::u16string &AKey, std::vector<TAddressBook *> ABookList,
                                   TFindABOptions AOptions)
    : fKey(AKey), fBookList(std::move(ABookList)), fOptions(AOptions) {
  // The key with its opening quote toggled: ann gives "ann and "ann gives ann. A name is thus
  // found whether or not its address form is quoted.
  fNQ = !fKey.empty() && fKey.front() == u'"' ? fKey.substr(1) : u"\"" + fKey;
  TAddrBookScanner::InitCounters();
}

TAddrBookBackScanner::TAddrBookBackScanner(const std::u16string &AKey, std::vector<TAddressBook *> ABookList,
                                           TFindABOptions AOptions)
    : TAddrBookScanner(AKey, std::move(ABookList), AOptions) {
  // The base constructor has just set the forward start, since its call can't reach this class.
  // Without this line a backward scan would begin at the first entry.
  TAddrBookBackScanner::InitCounters();
}

std::unique_ptr<TAddrBookScanner> TAddrBookScanner::Make(const std::u16string &AKey,
                                                         std::vector<TAddressBook *> ABookList,
                                                         TFindABOptions AOptions, int Step) {
  if (Step < 0) return std::make_unique<TAddrBookBackScanner>(AKey, std::move(ABookList), AOptions);
  return std::make_unique<TAddrBookScanner>(AKey, std::move(ABookList), AOptions);
}

std::unique_ptr<TAddrBookScanner> TAddrBookScanner::CheckData(std::unique_ptr<TAddrBookScanner> Old,
                                                              const std::u16string &AKey,
                                                              std::vector<TAddressBook *> ABookList, int Step) {
  // A hit hands the key back in the candidate's own case and quoting, so the next call may bring
  // "Ann for ann. That still counts as the same search.
  const bool sameKey = CompareTextW(AKey, Old->fKey) == 0 || CompareTextW(AKey, Old->fNQ) == 0;
  // A changed book list makes the stored indexes meaningless, so the scan starts again from its
  // first place.
  if (!sameKey || ABookList != Old->fBookList) return Make(AKey, std::move(ABookList), Old->fOptions, Step);
  if (Old->IsMyStep(Step)) return Old;
  // The other direction goes on from the last hit.
  std::unique_ptr<TAddrBookScanner> next = Make(AKey, std::move(ABookList), Old->fOptions, Step);
  next->BookIdx = Old->BookIdx;
  next->AddrIdx = Old->AddrIdx;
  next->EmailIdx = Old->EmailIdx;
  // The copied place is the last hit, which must not be offered again when the direction turns.
  next->SkipNext = true;
  return next;
}

int TAddrBookScanner::EntryCount(int Book) const {
  return Book >= 0 && Book < static_cast<int>(fBookList.size()) ? fBookList[static_cast<std::size_t>(Book)]->Count()
                                                                 : 0;
}

TAddressItem *TAddrBookScanner::Entry(int Book, int Index) const {
  if (Book < 0 || Book >= static_cast<int>(fBookList.size())) return nullptr;
  return fBookList[static_cast<std::size_t>(Book)]->GetItem(Index);
}

int TAddrBookScanner::EmailCount(int Book, int Index) const {
  TAddressItem *I = Entry(Book, Index);
  return I ? I->EmailCount() : 0;
}

void TAddrBookScanner::InitCounters() {
  if (fBookList.empty()) {
    // -1 marks a scanner without books; Walk then gives up at once.
    BookIdx = AddrIdx = EmailIdx = -1;
    return;
  }
  BookIdx = AddrIdx = EmailIdx = 0;
}

void TAddrBookBackScanner::InitCounters() {
  if (fBookList.empty()) {
    BookIdx = AddrIdx = EmailIdx = -1;
    return;
  }
  BookIdx = static_cast<int>(fBookList.size()) - 1;
  AddrIdx = EntryCount(BookIdx) - 1;
  // If the last book is empty AddrIdx is -1 here, and Walk moves on to a real entry by itself.
  EmailIdx = AddrIdx >= 0 ? EmailCount(BookIdx, AddrIdx) - 1 : 0;
}

bool TAddrBookScanner::IsOK(TAddressItem &A, int Idx, std::u16string &AStart, std::u16string &AEnd) const {
  const std::u16string address = TrimW(A.GetIdxEmail(Idx));
  if (address.empty() && (fOptions & abfIgnoreEmptyAddr)) return false;
  const std::u16string candidates[] = {A.EmailAddressRFC(Idx), address, A.fLastName + u" <" + address + u">",
                                       A.Handle()};
  for (const std::u16string &c : candidates) {
    // A completion always adds text: a candidate as long as the key is no hit.
    for (const std::u16string *k : {&fKey, &fNQ}) {
      if (k->empty() || c.size() <= k->size() || !StartsWithNoCase(c, *k)) continue;
      AStart = c.substr(0, k->size());
      AEnd = c.substr(k->size());
      return true;
    }
  }
  return false;
}

namespace {

struct TScanPos {
  int B, A, E;
  bool operator==(const TScanPos &) const = default;
};

}  // namespace

// Tests e-mails from the stored place in direction Dir, going round the books at most once. The
// place is stored only on a hit, so after a miss the next call starts from the same place.
bool TAddrBookScanner::Walk(int Dir, std::u16string &AStart, std::u16string &AEnd) {
  const int books = static_cast<int>(fBookList.size());
  if (books == 0 || BookIdx < 0) return false;
  // The position one e-mail further in the direction of the walk, across
  // entries and books and round from the last book to the first.
  auto move = [&](TScanPos p) -> std::optional<TScanPos> {
    p.E += Dir;
    if (p.E >= 0 && p.A >= 0 && p.A < EntryCount(p.B) && p.E < EmailCount(p.B, p.A)) return p;
    p.A += Dir;
    for (int turns = 0; p.A < 0 || p.A >= EntryCount(p.B); ++turns) {
      // Going through every book and back to the first one without finding an entry means that all
      // are empty; without this limit the loop would never end.
      if (turns > books) return std::nullopt;
      // The remainder of a negative number is negative in C++, so books is added before the second
      // one: from book 0 of 3 backwards, -1 becomes 2.
      p.B = ((p.B + Dir) % books + books) % books;
      p.A = Dir > 0 ? 0 : EntryCount(p.B) - 1;
    }
    p.E = Dir > 0 ? 0 : EmailCount(p.B, p.A) - 1;
    return p;
  };
  auto valid = [&](const TScanPos &p) {
    return p.A >= 0 && p.A < EntryCount(p.B) && p.E >= 0 && p.E < EmailCount(p.B, p.A);
  };
  TScanPos start{BookIdx, AddrIdx, EmailIdx};
  // The books may have changed since the last call, so the stored indexes can point past their
  // end.
  if (!valid(start)) {
    // Normalised to the first e-mail there is from the stored place on.
    std::optional<TScanPos> p = move({start.B, Dir > 0 ? -1 : EntryCount(start.B), 0});
    if (!p) return false;
    start = *p;
  }
  // One ring at most: it ends where it began, and a last hit is not tested again.
  std::optional<TScanPos> cur = SkipNext ? move(start) : std::optional<TScanPos>(start);
  bool atBeginning = !SkipNext;
  for (; cur; cur = move(*cur)) {
    // After a hit the walk begins one step on and stops on reaching the old hit. On a fresh scan
    // the start itself is tested first, and atBeginning lets it pass that once. With a single
    // e-mail, the second call moves from it to itself and returns false.
    if (*cur == start && !atBeginning) return false;
    atBeginning = false;
    if (TAddressItem *I = Entry(cur->B, cur->A); I && IsOK(*I, cur->E, AStart, AEnd)) {
      BookIdx = cur->B;
      AddrIdx = cur->A;
      EmailIdx = cur->E;
      SkipNext = true;
      return true;
    }
  }
  return false;
}

bool TAddrBookScanner::FindNext(std::u16string &AStart, std::u16string &AEnd) { return Walk(1, AStart, AEnd); }

bool TAddrBookBackScanner::FindNext(std::u16string &AStart, std::u16string &AEnd) { return Walk(-1, AStart, AEnd); }

// ---- the services

std::vector<TAddressBook *> SearchBookList(TAddrWindowData &Data, TUser *AUser, TFindABOptions Options) {
  std::vector<TAddressBook *> list;
  TAddressBook *first = AccountDefaultBook(Data, AUser);
  // The account's default book goes first and isn't put through Wanted; the loop below leaves it
  // out so that it is not scanned twice.
  if (first) list.push_back(first);
  if (Options & abfDefaultOnly) return list;
  for (TAddressBook *B : Data.AddrBooks())
    if (B != first && Wanted(*B, Options)) list.push_back(B);
  return list;
}

bool FindNextAddress(TAddrWindowData &Data, TUser *AUser, int Step, std::u16string &Start, std::u16string &Ending,
                     std::unique_ptr<TAddrBookScanner> &Scanner, TFindABOptions Options) {
  std::lock_guard lock(Data.CS);
  if (Data.AddrBooks().empty()) return false;
  // Built anew on each call, because CheckData compares it with the scanner's list to notice
  // added, removed or reordered books.
  std::vector<TAddressBook *> list = SearchBookList(Data, AUser, Options);
  if (Scanner)
    Scanner = TAddrBookScanner::CheckData(std::move(Scanner), Start, std::move(list), Step);
  else if (Step < 0)
    Scanner = std::make_unique<TAddrBookBackScanner>(Start, std::move(list), Options);
  else
    Scanner = std::make_unique<TAddrBookScanner>(Start, std::move(list), Options);
  // Start is both the key and a result: on a hit it and Ending make up the found text, on a miss
  // both stay as they were.
  return Scanner->FindNext(Start, Ending);
}

void ScanAddressPart(TAddrWindowData &Data, TUser *AUser, const std::u16string &AText,
                     const std::function<void(const std::u16string &Item, bool &Stop)> &Callback,
                     TFindABOptions Options) {
  const std::u16string key = UpperCaseW(AText);
  // The window's lock, then each book's own while it is read: the main
  // thread changes and deletes contacts under these locks.
  std::lock_guard lock(Data.CS);
  std::vector<TAddressBook *> books;
  // Without an account only a search of the default book starts with it.
  TAddressBook *first = AUser || (Options & abfDefaultOnly) ? AccountDefaultBook(Data, AUser) : nullptr;
  if (first) books.push_back(first);
  if (!(Options & abfDefaultOnly))
    for (TAddressBook *B : Data.AddrBooks())
      if (B != first && Wanted(*B, Options)) books.push_back(B);
  bool stop = false;
  for (TAddressBook *B : books) {
    // Books with fCA set are passed over here whatever the options say, the default book included.
    if (!B || B->fCA != 0) continue;
    std::lock_guard bookLock(B->Lock());
    // The count is read once, which holds only because the book's lock is kept for the whole loop.
    // A stop set by the callback ends all three loops.
    for (int i = 0, n = B->Count(); i < n && !stop; ++i) {
      TAddressItem *I = B->GetItem(i);
      if (!I) continue;
      const std::u16string handle = UpperCaseW(I->Handle());
      for (int e = 0, m = I->EmailCount(); e < m && !stop; ++e) {
        const std::u16string rfc = I->EmailAddressRFC(e);
        // An address form with "<>" has no address in it and is never a hit. A match in the handle
        // reports the address form and not the handle.
        const bool hit = rfc.find(u"<>") == std::u16string::npos &&
                         (UpperCaseW(rfc).find(key) != std::u16string::npos ||
                          (!handle.empty() && handle.find(key) != std::u16string::npos));
        // Called for each e-mail, with an empty text where there is no hit, so the callback can
        // stop a long search that finds nothing.
        Callback(hit ? rfc : std::u16string(), stop);
      }
    }
    if (stop) break;
  }
}
