#pragma once
// String lists: TAnsiStringList holds 8-bit strings (raw header lines,
// protocol lines) exactly as given; TStringList holds UTF-16 text. Both keep an
// optional object beside each string (never owned by the list), and offer
// sorting with duplicate control, name=value access, a delimited text form and
// a text form with line breaks. They share one implementation, TStringListOf.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "foundation/exceptions.h"
#include "foundation/streams.h"
#include "platform/object.h"

PELLAM_EXCEPTION_CLASS(EStringListError, Exception);

// What a sorted list does with a string (or value) it already holds.
enum TDuplicates { dupIgnore, dupAccept, dupError };

// Binary search over Count sorted items, shared by the sorted lists:
// CompareAt(i) orders item i against the one sought (<0, 0, >0). True when
// found; Index is where it stands (the first equal item with dupAccept) or
// where it belongs.
template <class TCompareAt>
bool SortedListSearch(int Count, TDuplicates Duplicates, TCompareAt CompareAt, int &Index) {
  bool found = false;
  int l = 0, h = Count - 1;
  while (l <= h) {
    int i = (l + h) / 2;
    int c = CompareAt(i);
    if (c < 0) {
      l = i + 1;
    } else {
      h = i - 1;
      if (c == 0) {
        found = true;
        if (Duplicates != dupAccept) l = i;
      }
    }
  }
  Index = l;
  return found;
}

template <class S> class TStringsOf;
using TAnsiStrings = TStringsOf<std::string>;
using TStrings = TStringsOf<std::u16string>;

// The abstract string list. Errors raise EStringListError.
template <class S> class TStringsOf : public TObject {
public:
  using TChar = typename S::value_type;

  virtual S Get(int Index) const = 0;
  virtual void Put(int Index, const S &Str);
  virtual TObject *GetObject(int Index) const = 0;
  virtual void PutObject(int Index, TObject *AObject) = 0;
  virtual int GetCapacity() const { return GetCount(); }
  virtual void SetCapacity(int) {}
  virtual int GetCount() const = 0;
  // Compares in the user's locale, respecting case: below 0, 0 or above 0.
  virtual int CompareStrings(const S &S1, const S &S2) const;
  virtual int Add(const S &Str) { return AddObject(Str, nullptr); }
  // Answers the index of the string (for a sorted list, where it now stands).
  virtual int AddObject(const S &Str, TObject *AObject);
  // Adds every string of Strings with its object.
  virtual void AddStrings(const TStringsOf &Strings);
  virtual void Insert(int Index, const S &Str) { InsertObject(Index, Str, nullptr); }
  virtual void InsertObject(int Index, const S &Str, TObject *AObject) = 0;
  virtual void Delete(int Index) = 0;
  virtual void Clear() = 0;
  // Files and streams hold the text form. An 8-bit list reads and writes its
  // bytes unchanged; a UTF-16 list writes UTF-8 after a byte order mark and
  // reads UTF-8 or UTF-16 with a byte order mark, other UTF-8, or else the
  // legacy 8-bit code page. Failures raise EStreamError.
  virtual void LoadFromFile(const std::u16string &FileName);
  // Reads from the stream's position to its end.
  virtual void LoadFromStream(TStream &Stream);
  virtual void SaveToFile(const std::u16string &FileName) const;
  virtual void SaveToStream(TStream &Stream) const;
  // Linear searches with CompareStrings; -1 when absent.
  virtual int IndexOf(const S &Str) const;
  // The first string whose part before the name-value separator equals Name.
  virtual int IndexOfName(const S &Name) const;
  virtual int IndexOfObject(const TObject *AObject) const;
  virtual void Exchange(int Index1, int Index2);

  // Copy every string with its object (and the delimiter and the name-value
  // separator); text of the other width is converted through the legacy
  // 8-bit code page.
  virtual void Assign(const TStringsOf<std::string> &Source);
  virtual void Assign(const TStringsOf<std::u16string> &Source);

  void BeginUpdate() {}
  void EndUpdate() {}

  int Count() const { return GetCount(); }
  S Strings(int Index) const { return Get(Index); }
  void SetStrings(int Index, const S &Str) { Put(Index, Str); }
  TObject *Objects(int Index) const { return GetObject(Index); }
  void SetObjects(int Index, TObject *AObject) { PutObject(Index, AObject); }
  int Capacity() const { return GetCapacity(); }

  // Every string followed by CR LF. Setting it splits at CR, LF or CR LF; a
  // final line break adds no empty line.
  S Text() const;
  void SetText(const S &Value);
  // The strings joined by the delimiter; a string holding a blank, the quote
  // character or the delimiter is quoted (unless StrictDelimiter), with the
  // quote character inside doubled. CommaText uses the comma and the double quote.
  S DelimitedText() const;
  void SetDelimitedText(const S &Value);
  S CommaText() const;
  void SetCommaText(const S &Value);
  // The part of string Index before the first name-value separator (empty when none).
  S Names(int Index) const;
  // What follows "Name=" in the first string named Name; empty when none.
  S Values(const S &Name) const;

  TChar Delimiter() const { return FDelimiter; }
  void SetDelimiter(TChar Value) { FDelimiter = Value; }
  TChar QuoteChar() const { return FQuoteChar; }
  void SetQuoteChar(TChar Value) { FQuoteChar = Value; }
  TChar NameValueSeparator() const { return FNameValueSeparator; }
  void SetNameValueSeparator(TChar Value) { FNameValueSeparator = Value; }
  bool StrictDelimiter() const { return FStrictDelimiter; }
  void SetStrictDelimiter(bool Value) { FStrictDelimiter = Value; }

  // Range-for over the strings, in index order.
  class TEnumerator {
  public:
    TEnumerator(const TStringsOf *List, int Index) : fList(List), fIndex(Index) {}
    S operator*() const { return fList->Get(fIndex); }
    TEnumerator &operator++() {
      ++fIndex;
      return *this;
    }
    bool operator!=(const TEnumerator &Other) const { return fIndex != Other.fIndex; }

  private:
    const TStringsOf *fList;
    int fIndex;
  };
  TEnumerator begin() const { return TEnumerator(this, 0); }
  TEnumerator end() const { return TEnumerator(this, GetCount()); }

private:
  template <class Other> void AssignFrom(const TStringsOf<Other> &Source);
  S DelimitedTextWith(TChar Delim, TChar Quote) const;
  void SetDelimitedTextWith(const S &Value, TChar Delim, TChar Quote);

  TChar FDelimiter = ',';
  TChar FNameValueSeparator = '=';
  bool FStrictDelimiter = false;
  TChar FQuoteChar = '"';
};

template <class S> class TStringListOf;
using TAnsiStringList = TStringListOf<std::string>;
using TStringList = TStringListOf<std::u16string>;

// The string list. CaseSensitive starts True for 8-bit lists and False for
// UTF-16 lists.
template <class S> class TStringListOf : public TStringsOf<S> {
public:
  // Compare (List, Index1, Index2): below 0, 0 or above 0.
  using TSortCompare = std::function<int(TStringListOf &List, int Index1, int Index2)>;

  TStringListOf();

  S Get(int Index) const override;
  void Put(int Index, const S &Str) override;
  TObject *GetObject(int Index) const override;
  void PutObject(int Index, TObject *AObject) override;
  int GetCapacity() const override { return FCapacity; }
  void SetCapacity(int Value) override;
  int GetCount() const override { return static_cast<int>(FStrings.size()); }
  // In the user's locale, respecting case when CaseSensitive.
  int CompareStrings(const S &S1, const S &S2) const override;
  // Sorted lists insert at the place Find gives and apply Duplicates.
  int AddObject(const S &Str, TObject *AObject) override;
  // Index must lie in 0..Count.
  void InsertObject(int Index, const S &Str, TObject *AObject) override;
  void Delete(int Index) override;
  void Clear() override;
  void Exchange(int Index1, int Index2) override;
  // From another list the settings Duplicates, Sorted and CaseSensitive come too.
  void Assign(const TStringsOf<std::string> &Source) override;
  void Assign(const TStringsOf<std::u16string> &Source) override;

  // Binary search on a sorted list: true when found (with dupAccept, Index is
  // the first equal string); otherwise Index is where Str would be inserted.
  virtual bool Find(const S &Str, int &Index) const;
  // Quicksort with Compare; only on an unsorted list of more than one string.
  virtual void CustomSort(const TSortCompare &Compare);
  virtual void Sort();

  bool Sorted() const { return FSorted; }
  // Setting True sorts first; setting False only clears the flag.
  void SetSorted(bool Value);
  TDuplicates Duplicates() const { return FDuplicates; }
  void SetDuplicates(TDuplicates Value) { FDuplicates = Value; }
  bool CaseSensitive() const { return FCaseSensitive; }
  // A sorted list is sorted again by the new rule.
  void SetCaseSensitive(bool Value);

private:
  struct TItem {
    S Str;
    TObject *Obj = nullptr;
  };
  void CheckIndex(int Index) const;
  void Grow();
  void QuickSort(int L, int R, const TSortCompare &Compare);
  template <class Other> void AssignSettings(const TStringsOf<Other> &Source);

  std::vector<TItem> FStrings;
  int FCapacity = 0;
  TDuplicates FDuplicates = dupIgnore;
  bool FSorted = false;
  bool FCaseSensitive;
};

extern template class TStringsOf<std::string>;
extern template class TStringsOf<std::u16string>;
extern template class TStringListOf<std::string>;
extern template class TStringListOf<std::u16string>;
