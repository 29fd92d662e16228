#pragma once
// Completion of addresses from the open books while the user types: the
// stepping scanners (TAddrBookScanner forward, TAddrBookBackScanner
// backward) that complete a typed prefix inline and keep the position of
// their last hit between calls, and ScanAddressPart, which reports every
// address that contains a text (the editor's search thread calls it).
// Scanners keep positions (book, entry, e-mail), never pointers to entries.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class TAddressBook;
class TAddressItem;
class TUser;
class TAddrWindowData;

// The books a search looks at (bits).
enum TFindABOption : unsigned {
  abfDefaultOnly = 1u << 0,
  abfIncludeLDAP = 1u << 1,
  abfIncludeCA = 1u << 2,
  abfIgnoreEmptyAddr = 1u << 3,
};
using TFindABOptions = unsigned;

class TAddrBookScanner {
public:
  TAddrBookScanner(const std::u16string &AKey, std::vector<TAddressBook *> ABookList, TFindABOptions AOptions);
  virtual ~TAddrBookScanner() = default;
  // The scanner for the next call: this one when the key and the books are
  // the same and the direction holds, one for the other direction that goes
  // on from the last hit, or a new one.
  static std::unique_ptr<TAddrBookScanner> CheckData(std::unique_ptr<TAddrBookScanner> Old, const std::u16string &AKey,
                                                     std::vector<TAddressBook *> ABookList, int Step);
  // The next candidate: AStart the typed part as the candidate spells it, AEnd the rest.
  virtual bool FindNext(std::u16string &AStart, std::u16string &AEnd);
  virtual bool IsMyStep(int AStep) const { return AStep >= 0; }
  const std::u16string &Key() const { return fKey; }
  const std::u16string &NQ() const { return fNQ; }

protected:
  static std::unique_ptr<TAddrBookScanner> Make(const std::u16string &AKey, std::vector<TAddressBook *> ABookList,
                                                TFindABOptions AOptions, int Step);
  virtual void InitCounters();
  bool IsOK(TAddressItem &A, int Idx, std::u16string &AStart, std::u16string &AEnd) const;
  int EntryCount(int Book) const;
  int EmailCount(int Book, int Entry) const;
  TAddressItem *Entry(int Book, int Index) const;
  // The walk of FindNext in a direction (1 forward, -1 backward).
  bool Walk(int Dir, std::u16string &AStart, std::u16string &AEnd);

  std::u16string fKey, fNQ;
  std::vector<TAddressBook *> fBookList;
  int BookIdx = -1, AddrIdx = -1, EmailIdx = -1;
  bool SkipNext = false;
  TFindABOptions fOptions;
};

class TAddrBookBackScanner : public TAddrBookScanner {
public:
  TAddrBookBackScanner(const std::u16string &AKey, std::vector<TAddressBook *> ABookList, TFindABOptions AOptions);
  bool FindNext(std::u16string &AStart, std::u16string &AEnd) override;
  bool IsMyStep(int AStep) const override { return AStep < 0; }

protected:
  void InitCounters() override;
};

// The books a search for the account looks at, the default one first.
std::vector<TAddressBook *> SearchBookList(TAddrWindowData &Data, TUser *AUser, TFindABOptions Options);
// Completes Start from the books (Step < 0: backwards); the caller keeps Scanner between calls.
bool FindNextAddress(TAddrWindowData &Data, TUser *AUser, int Step, std::u16string &Start, std::u16string &Ending,
                     std::unique_ptr<TAddrBookScanner> &Scanner, TFindABOptions Options);
// Calls Callback for every e-mail of the books: its RFC form when it holds
// AText (or the entry's handle does), an empty text otherwise. Stop ends the scan.
void ScanAddressPart(TAddrWindowData &Data, TUser *AUser, const std::u16string &AText,
                     const std::function<void(const std::u16string &Item, bool &Stop)> &Callback,
                     TFindABOptions Options);
