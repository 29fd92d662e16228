#include "foundation/ansi_strings.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <memory>
#include <type_traits>

#include "foundation/charsets.h"
#include "foundation/text_utils.h"
#include "platform/utf.h"

namespace {

// --- The legacy 8-bit code page -------------------------------------------------
// 8-bit lists hold text in the ANSI code page (the setting LegacyAnsiCodePage).

std::u16string LegacyToUtf16(const std::string &Text) { return CodePageToUnicode(Text, CP_ACP); }

// A character the code page lacks becomes '?', as lists have always shown it
// (the converter's own substitution byte is SUB, 0x1A). Genuine SUB characters
// of the text are kept apart from substitutions by converting around them.
std::string Utf16ToLegacy(const std::u16string &Text) {
  std::string out;
  out.reserve(Text.size());
  std::size_t start = 0;
  for (;;) {
    std::size_t sub = Text.find(u'\x1A', start);
    std::string part = UnicodeToCodePage(std::u16string_view(Text).substr(start, sub - start), CP_ACP);
    std::replace(part.begin(), part.end(), '\x1A', '?');
    out += part;
    if (sub == std::u16string::npos) return out;
    out += '\x1A';
    start = sub + 1;
  }
}

template <class To, class From> To ConvertText(const From &Text) {
  if constexpr (std::is_same_v<To, From>)
    return Text;
  else if constexpr (std::is_same_v<To, std::u16string>)
    return LegacyToUtf16(Text);
  else
    return Utf16ToLegacy(Text);
}

template <class To, class FromChar> typename To::value_type ConvertChar(FromChar c) {
  return ConvertText<To>(std::basic_string<FromChar>(1, c))[0];
}

// --- Comparison in the user's locale ----------------------------------------------
int LocaleCompare(const std::u16string &a, const std::u16string &b, bool ignoreCase) {
  if (!ignoreCase && a == b) return 0;
  return ignoreCase ? CompareTextW(a, b) : CompareStrW(a, b);
}

// 8-bit texts are read in the ANSI code page and then compared as UTF-16.
int LocaleCompare(const std::string &a, const std::string &b, bool ignoreCase) {
  if (!ignoreCase && a == b) return 0;
  return ignoreCase ? CompareTextA(a, b) : CompareStrW(LegacyToUtf16(a), LegacyToUtf16(b));
}

// --- Messages -----------------------------------------------------------------
[[noreturn]] void ListIndexError(int Index) {
  throw EStringListError(u"List index out of bounds (" + IntToStrW(Index) + u")");
}

// --- The stream form of UTF-16 lists ------------------------------------------
// A byte-order mark names UTF-8 or UTF-16; text without one is UTF-8 when it
// is valid UTF-8, else the ANSI code page.
std::u16string DecodeListBytes(const std::string &bytes) {
  std::string_view b(bytes);
  if (b.starts_with("\xEF\xBB\xBF")) return Utf8ToUtf16(b.substr(3));
  if (b.starts_with("\xFF\xFE")) return BytesAsWide(b.substr(2));
  if (b.starts_with("\xFE\xFF")) return Utf16BeToWide(b.substr(2));
  return DecodeUtf8OrAnsi(b);
}

std::string ReadRest(TStream &Stream) {
  std::string bytes;
  char buffer[65536];
  for (;;) {
    std::int64_t n = Stream.Read(buffer, sizeof buffer);
    if (n <= 0) break;
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
  return bytes;
}

template <class S> std::string ToStreamBytes(const S &text) {
  if constexpr (std::is_same_v<S, std::string>)
    return text;
  else
    return "\xEF\xBB\xBF" + Utf16ToUtf8(text);
}

template <class S> S FromStreamBytes(const std::string &bytes) {
  if constexpr (std::is_same_v<S, std::string>)
    return bytes;
  else
    return DecodeListBytes(bytes);
}

std::u16string QuotedPath(const std::u16string &FileName) { return u"\"" + FileName + u"\""; }

}  // namespace

// === TStringsOf ===================================================================

template <class S> void TStringsOf<S>::Put(int Index, const S &Str) {
  TObject *obj = GetObject(Index);
  Delete(Index);
  InsertObject(Index, Str, obj);
}

template <class S> int TStringsOf<S>::CompareStrings(const S &S1, const S &S2) const {
  return LocaleCompare(S1, S2, false);
}

template <class S> int TStringsOf<S>::AddObject(const S &Str, TObject *AObject) {
  int index = GetCount();
  InsertObject(index, Str, AObject);
  return index;
}

template <class S> void TStringsOf<S>::AddStrings(const TStringsOf &Strings) {
  const int n = Strings.GetCount();  // fixed first: a list may add itself
  for (int i = 0; i < n; ++i) AddObject(Strings.Get(i), Strings.GetObject(i));
}

template <class S> void TStringsOf<S>::LoadFromFile(const std::u16string &FileName) {
  std::ifstream in(Utf16ToUtf8(FileName), std::ios::binary);
  if (!in) throw EStreamError(u"Cannot open file " + QuotedPath(FileName));
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) throw EReadError(u"Stream read error");
  SetText(FromStreamBytes<S>(bytes));
}

template <class S> void TStringsOf<S>::LoadFromStream(TStream &Stream) {
  SetText(FromStreamBytes<S>(ReadRest(Stream)));
}

template <class S> void TStringsOf<S>::SaveToFile(const std::u16string &FileName) const {
  std::ofstream out(Utf16ToUtf8(FileName), std::ios::binary | std::ios::trunc);
  if (!out) throw EStreamError(u"Cannot create file " + QuotedPath(FileName));
  const std::string bytes = ToStreamBytes(Text());
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.flush();
  if (!out) throw EWriteError(u"Stream write error");
}

template <class S> void TStringsOf<S>::SaveToStream(TStream &Stream) const {
  const std::string bytes = ToStreamBytes(Text());
  Stream.WriteBuffer(bytes.data(), static_cast<std::int64_t>(bytes.size()));
}

template <class S> int TStringsOf<S>::IndexOf(const S &Str) const {
  for (int i = 0, n = GetCount(); i < n; ++i)
    if (CompareStrings(Get(i), Str) == 0) return i;
  return -1;
}

template <class S> int TStringsOf<S>::IndexOfName(const S &Name) const {
  for (int i = 0, n = GetCount(); i < n; ++i) {
    S str = Get(i);
    auto sep = str.find(FNameValueSeparator);
    if (sep != S::npos && CompareStrings(str.substr(0, sep), Name) == 0) return i;
  }
  return -1;
}

template <class S> int TStringsOf<S>::IndexOfObject(const TObject *AObject) const {
  for (int i = 0, n = GetCount(); i < n; ++i)
    if (GetObject(i) == AObject) return i;
  return -1;
}

template <class S> void TStringsOf<S>::Exchange(int Index1, int Index2) {
  S s1 = Get(Index1);
  TObject *o1 = GetObject(Index1);
  Put(Index1, Get(Index2));
  PutObject(Index1, GetObject(Index2));
  Put(Index2, s1);
  PutObject(Index2, o1);
}

template <class S> template <class Other> void TStringsOf<S>::AssignFrom(const TStringsOf<Other> &Source) {
  if (static_cast<const void *>(&Source) == static_cast<const void *>(this)) return;
  Clear();
  FDelimiter = ConvertChar<S>(Source.Delimiter());
  FNameValueSeparator = ConvertChar<S>(Source.NameValueSeparator());
  for (int i = 0, n = Source.GetCount(); i < n; ++i)
    AddObject(ConvertText<S>(Source.Get(i)), Source.GetObject(i));
}

template <class S> void TStringsOf<S>::Assign(const TStringsOf<std::string> &Source) { AssignFrom(Source); }
template <class S> void TStringsOf<S>::Assign(const TStringsOf<std::u16string> &Source) { AssignFrom(Source); }

template <class S> S TStringsOf<S>::Text() const {
  S out;
  for (int i = 0, n = GetCount(); i < n; ++i) {
    out += Get(i);
    out += TChar('\r');
    out += TChar('\n');
  }
  return out;
}

template <class S> void TStringsOf<S>::SetText(const S &Value) {
  Clear();
  std::size_t i = 0;
  const std::size_t n = Value.size();
  while (i < n) {
    std::size_t start = i;
    while (i < n && Value[i] != TChar('\r') && Value[i] != TChar('\n')) ++i;
    Add(Value.substr(start, i - start));
    if (i < n && Value[i] == TChar('\r')) ++i;
    if (i < n && Value[i] == TChar('\n')) ++i;
  }
}

template <class S> S TStringsOf<S>::DelimitedTextWith(TChar Delim, TChar Quote) const {
  S out;
  for (int i = 0, n = GetCount(); i < n; ++i) {
    if (i > 0) out += Delim;
    S str = Get(i);
    const bool quote = !FStrictDelimiter && str.find_first_of(S{TChar(' '), Quote, Delim}) != S::npos;
    if (!quote) {
      out += str;
      continue;
    }
    out += Quote;
    for (TChar c : str) {
      out += c;
      if (c == Quote) out += c;
    }
    out += Quote;
  }
  return out;
}

template <class S> void TStringsOf<S>::SetDelimitedTextWith(const S &Value, TChar Delim, TChar Quote) {
  Clear();
  auto addItem = [&](S item) {
    if (!FStrictDelimiter) {
      if (item.size() > 1 && item.front() == Quote && item.back() == Quote) item = item.substr(1, item.size() - 2);
      S unquoted;
      for (std::size_t k = 0; k < item.size(); ++k) {
        unquoted += item[k];
        if (item[k] == Quote && k + 1 < item.size() && item[k + 1] == Quote) ++k;
      }
      item = std::move(unquoted);
    }
    Add(item);
  };
  std::size_t start = 0;
  int quotes = 0;
  for (std::size_t i = 0; i < Value.size(); ++i) {
    TChar c = Value[i];
    if (c == Quote) {
      ++quotes;
    } else if ((c == Delim || (!FStrictDelimiter && c == TChar(' '))) && quotes % 2 == 0) {
      addItem(Value.substr(start, i - start));
      start = i + 1;
      quotes = 0;
    }
  }
  if (start < Value.size()) addItem(Value.substr(start));
}

template <class S> S TStringsOf<S>::DelimitedText() const { return DelimitedTextWith(FDelimiter, FQuoteChar); }
template <class S> void TStringsOf<S>::SetDelimitedText(const S &Value) {
  SetDelimitedTextWith(Value, FDelimiter, FQuoteChar);
}
template <class S> S TStringsOf<S>::CommaText() const { return DelimitedTextWith(TChar(','), TChar('"')); }
template <class S> void TStringsOf<S>::SetCommaText(const S &Value) {
  SetDelimitedTextWith(Value, TChar(','), TChar('"'));
}

template <class S> S TStringsOf<S>::Names(int Index) const {
  S str = Get(Index);
  auto sep = str.find(FNameValueSeparator);
  return sep == S::npos ? S() : str.substr(0, sep);
}

template <class S> S TStringsOf<S>::Values(const S &Name) const {
  int index = IndexOfName(Name);
  if (index < 0) return S();
  S str = Get(index);
  return str.size() > Name.size() + 1 ? str.substr(Name.size() + 1) : S();
}

// === TStringListOf ================================================================

template <class S> TStringListOf<S>::TStringListOf() : FCaseSensitive(std::is_same_v<S, std::string>) {}

template <class S> void TStringListOf<S>::CheckIndex(int Index) const {
  if (Index < 0 || Index >= GetCount()) ListIndexError(Index);
}

template <class S> S TStringListOf<S>::Get(int Index) const {
  CheckIndex(Index);
  return FStrings[static_cast<std::size_t>(Index)].Str;
}

template <class S> void TStringListOf<S>::Put(int Index, const S &Str) {
  if (FSorted) throw EStringListError(u"Operation not allowed on sorted list");
  CheckIndex(Index);
  FStrings[static_cast<std::size_t>(Index)].Str = Str;
}

template <class S> TObject *TStringListOf<S>::GetObject(int Index) const {
  CheckIndex(Index);
  return FStrings[static_cast<std::size_t>(Index)].Obj;
}

template <class S> void TStringListOf<S>::PutObject(int Index, TObject *AObject) {
  CheckIndex(Index);
  FStrings[static_cast<std::size_t>(Index)].Obj = AObject;
}

template <class S> void TStringListOf<S>::SetCapacity(int Value) {
  if (Value < GetCount()) throw EStringListError(u"List capacity out of bounds (" + IntToStrW(Value) + u")");
  FCapacity = Value;
  FStrings.reserve(static_cast<std::size_t>(Value));
}

template <class S> void TStringListOf<S>::Grow() {
  int delta = FCapacity > 64 ? FCapacity / 4 : (FCapacity > 8 ? 16 : 4);
  SetCapacity(FCapacity + delta);
}

template <class S> int TStringListOf<S>::CompareStrings(const S &S1, const S &S2) const {
  return LocaleCompare(S1, S2, !FCaseSensitive);
}

template <class S> bool TStringListOf<S>::Find(const S &Str, int &Index) const {
  return SortedListSearch(
      GetCount(), FDuplicates,
      [&](int i) { return CompareStrings(FStrings[static_cast<std::size_t>(i)].Str, Str); }, Index);
}

template <class S> int TStringListOf<S>::AddObject(const S &Str, TObject *AObject) {
  int index = GetCount();
  if (FSorted && Find(Str, index)) {
    if (FDuplicates == dupIgnore) return index;
    if (FDuplicates == dupError) throw EStringListError(u"String list does not allow duplicates");
  }
  InsertObject(index, Str, AObject);
  return index;
}

template <class S> void TStringListOf<S>::InsertObject(int Index, const S &Str, TObject *AObject) {
  if (Index < 0 || Index > GetCount()) ListIndexError(Index);
  if (GetCount() == FCapacity) Grow();
  FStrings.insert(FStrings.begin() + Index, TItem{Str, AObject});
}

template <class S> void TStringListOf<S>::Delete(int Index) {
  CheckIndex(Index);
  FStrings.erase(FStrings.begin() + Index);
}

template <class S> void TStringListOf<S>::Clear() { FStrings.clear(); }

template <class S> void TStringListOf<S>::Exchange(int Index1, int Index2) {
  CheckIndex(Index1);
  CheckIndex(Index2);
  std::swap(FStrings[static_cast<std::size_t>(Index1)], FStrings[static_cast<std::size_t>(Index2)]);
}

template <class S> void TStringListOf<S>::QuickSort(int L, int R, const TSortCompare &Compare) {
  // The cursors also stop at the ends of the range, so that a comparison that
  // contradicts itself cannot walk them out of the list.
  int i;
  do {
    i = L;
    int j = R, p = (L + R) / 2;
    do {
      while (i < R && Compare(*this, i, p) < 0) ++i;
      while (j > L && Compare(*this, j, p) > 0) --j;
      if (i <= j) {
        if (i != j) Exchange(i, j);
        if (p == i)
          p = j;
        else if (p == j)
          p = i;
        ++i;
        --j;
      }
    } while (i <= j);
    if (L < j) QuickSort(L, j, Compare);
    L = i;
  } while (i < R);
}

template <class S> void TStringListOf<S>::CustomSort(const TSortCompare &Compare) {
  if (!FSorted && GetCount() > 1) QuickSort(0, GetCount() - 1, Compare);
}

template <class S> void TStringListOf<S>::Sort() {
  CustomSort([](TStringListOf &List, int a, int b) {
    return List.CompareStrings(List.FStrings[static_cast<std::size_t>(a)].Str,
                               List.FStrings[static_cast<std::size_t>(b)].Str);
  });
}

template <class S> void TStringListOf<S>::SetSorted(bool Value) {
  if (Value == FSorted) return;
  if (Value) Sort();
  FSorted = Value;
}

template <class S> void TStringListOf<S>::SetCaseSensitive(bool Value) {
  if (Value == FCaseSensitive) return;
  FCaseSensitive = Value;
  if (FSorted) {
    FSorted = false;
    SetSorted(true);
  }
}

template <class S> template <class Other> void TStringListOf<S>::AssignSettings(const TStringsOf<Other> &Source) {
  if (auto *list = dynamic_cast<const TStringListOf<Other> *>(&Source)) {
    FDuplicates = list->Duplicates();
    FSorted = list->Sorted();
    FCaseSensitive = list->CaseSensitive();
  }
}

template <class S> void TStringListOf<S>::Assign(const TStringsOf<std::string> &Source) {
  if (static_cast<const void *>(&Source) == static_cast<const void *>(this)) return;
  AssignSettings(Source);
  TStringsOf<S>::Assign(Source);
}

template <class S> void TStringListOf<S>::Assign(const TStringsOf<std::u16string> &Source) {
  if (static_cast<const void *>(&Source) == static_cast<const void *>(this)) return;
  AssignSettings(Source);
  TStringsOf<S>::Assign(Source);
}

template class TStringsOf<std::string>;
template class TStringsOf<std::u16string>;
template class TStringListOf<std::string>;
template class TStringListOf<std::u16string>;
