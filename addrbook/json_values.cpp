#include "addrbook/json_values.h"

#include <charconv>
#include <cmath>
#include <system_error>

#include "foundation/name_hashes.h"
#include "platform/utf.h"

namespace {

[[noreturn]] void Fail(const std::string &Text) { throw TJSONError(Text.c_str()); }

[[noreturn]] void FailAt(const char *What, std::size_t Pos) { Fail(std::string(What) + std::to_string(Pos)); }

constexpr const char *kNotAnArray = "TJSONbase is not an array and does not support indexes";
constexpr const char *kListNames = "TJSONlist use only Integer indexes - not String";
constexpr const char *kEmptyName = "Associative arrays do not support empty index";

[[noreturn]] void FailIndex(int Index, int Count) {
  Fail("Index (" + std::to_string(Index) + ") is outside the array (" + std::to_string(Count) + ")");
}

// Strings are written as pure ASCII: the usual escapes, and \uXXXX for every
// unit outside 32-126.
void WriteQuoted(const std::u16string &S, std::string &Out) {
  static const char kHex[] = "0123456789ABCDEF";
  Out += '"';
  for (char16_t c : S) {
    switch (c) {
      case 8: Out += "\\b"; break;
      case 9: Out += "\\t"; break;
      case 10: Out += "\\n"; break;
      case 12: Out += "\\f"; break;
      case 13: Out += "\\r"; break;
      case '"': Out += "\\\""; break;
      case '/': Out += "\\/"; break;
      case '\\': Out += "\\\\"; break;
      default:
        if (c >= 32 && c <= 126) {
          Out += static_cast<char>(c);
        } else {
          Out += "\\u";
          for (int shift = 12; shift >= 0; shift -= 4) Out += kHex[(c >> shift) & 15];
        }
    }
  }
  Out += '"';
}

class TReader {
public:
  explicit TReader(std::string_view AText) : S(AText) {}

  std::unique_ptr<TJSONarray> ReadTop() {
    SkipBlanks();
    if (P >= S.size()) return nullptr;
    std::unique_ptr<TJSONarray> top = ReadContainer(nullptr);
    SkipBlanks();
    if (P < S.size()) Unexpected();
    return top;
  }

private:
  std::string_view S;
  std::size_t P = 0;
  int Depth = 0;

  void SkipBlanks() {
    while (P < S.size() && (S[P] == ' ' || S[P] == '\t' || S[P] == '\n' || S[P] == '\r')) ++P;
  }

  [[noreturn]] void Unexpected() {
    Fail("Unexpected character at position " + std::to_string(P) + " - " + std::string(S.substr(P, 20)));
  }

  std::unique_ptr<TJSONarray> ReadContainer(TJSONarray *Parent) {
    if (P >= S.size() || (S[P] != '[' && S[P] != '{')) Unexpected();
    // Each level is a frame of this reader: a text nested without end must not use up the stack.
    if (Depth >= kJSONMaxDepth)
      Fail("Lists and objects nest deeper than " + std::to_string(kJSONMaxDepth) + " levels at position " +
           std::to_string(P));
    ++Depth;
    std::unique_ptr<TJSONarray> made;
    if (S[P] == '[') {
      auto list = std::make_unique<TJSONlist>(Parent);
      ReadMembers(']', [&] {
        std::unique_ptr<TJSONbase> v = ReadValue(list.get());
        if (!v) return false;
        list->Add(std::move(v));
        return true;
      });
      made = std::move(list);
    } else {
      auto object = std::make_unique<TJSONobject>(Parent);
      ReadMembers('}', [&] { return ReadMember(*object); });
      made = std::move(object);
    }
    --Depth;
    return made;
  }

  // The loop of a list or an object after its opening bracket: members with
  // or without commas between them, never an empty one.
  template <class F>
  void ReadMembers(char Close, F ReadOne) {
    ++P;
    bool first = true, afterComma = false;
    for (;;) {
      SkipBlanks();
      if (P >= S.size()) Fail("Missing closing bracket for array");
      const char c = S[P];
      if (c == ',') {
        if (first || afterComma) FailAt("Empty element at position ", P);
        ++P;
        afterComma = true;
      } else if (c == Close) {
        if (afterComma) FailAt("Empty element at position ", P);
        ++P;
        return;
      } else {
        const std::size_t at = P;
        if (!ReadOne()) FailAt("Empty element at position ", at);
        afterComma = false;
      }
      first = false;
    }
  }

  bool ReadMember(TJSONobject &Object) {
    SkipBlanks();
    if (P >= S.size() || S[P] != '"') FailAt("Unquoted property name at position ", P);
    const std::size_t nameAt = P;
    std::u16string name = ReadString();
    if (name.empty()) FailAt("Empty property name at position ", nameAt);
    SkipBlanks();
    if (P >= S.size() || S[P] != ':') FailAt("Missing property name/value delimiter (:) at position ", P);
    ++P;
    SkipBlanks();
    if (P < S.size() && (S[P] == ',' || S[P] == '}')) FailAt("Missing property value at position ", P);
    std::unique_ptr<TJSONbase> v = ReadValue(&Object);
    if (!v) return false;
    Object.Add(name, std::move(v));
    return true;
  }

  // Compares a word in either case; moves past it when it matches.
  bool Word(std::string_view W) {
    if (S.size() - P < W.size()) return false;
    for (std::size_t i = 0; i < W.size(); ++i) {
      char c = S[P + i];
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      if (c != W[i]) return false;
    }
    P += W.size();
    return true;
  }

  std::unique_ptr<TJSONbase> ReadValue(TJSONarray *Parent) {
    SkipBlanks();
    if (P >= S.size()) return nullptr;
    const char c = S[P];
    auto plain = [Parent](TJSONbase::TValue V) {
      auto b = std::make_unique<TJSONbase>(Parent);
      b->SetValue(std::move(V));
      return b;
    };
    if (c == '"') return plain(ReadString());
    if (c == '-' || (c >= '0' && c <= '9')) return plain(ReadNumber());
    if (c == 't' || c == 'T') return Word("true") ? plain(true) : nullptr;
    if (c == 'f' || c == 'F') return Word("false") ? plain(false) : nullptr;
    if (c == 'n' || c == 'N') return Word("null") ? plain(std::monostate()) : nullptr;
    return ReadContainer(Parent);
  }

  TJSONbase::TValue ReadNumber() {
    const std::size_t start = P++;
    auto digits = [this] {
      const std::size_t from = P;
      while (P < S.size() && S[P] >= '0' && S[P] <= '9') ++P;
      return P > from;
    };
    digits();
    bool isFloat = false;
    if (P < S.size() && S[P] == '.') {
      ++P;
      if (!digits()) FailAt("Missing fractional part of a floating-point number at position ", start);
      isFloat = true;
    }
    if (P < S.size() && (S[P] == 'e' || S[P] == 'E')) {
      ++P;
      if (P < S.size() && (S[P] == '+' || S[P] == '-')) ++P;
      if (!digits()) FailAt("Exponent of the number is not integer at position ", start);
      isFloat = true;
    }
    const char *first = S.data() + start, *last = S.data() + P;
    if (isFloat) {
      double d = 0;
      const auto r = std::from_chars(first, last, d);
      // Out of range: the nearest the type holds.
      if (r.ec == std::errc::result_out_of_range) d = *first == '-' ? -HUGE_VAL : HUGE_VAL;
      return d;
    }
    // A lone '-' and a number beyond 64 bits give 0.
    std::int64_t i = 0;
    if (std::from_chars(first, last, i).ec != std::errc()) i = 0;
    return i;
  }

  // The string at the cursor (on its opening quote), unescaped; the cursor moves past it.
  std::u16string ReadString() {
    const std::size_t start = ++P;
    std::size_t end = start;
    while (end < S.size() && S[end] != '"') end += S[end] == '\\' ? 2 : 1;
    if (end >= S.size()) FailAt("Unterminated string at position ", start);
    P = end + 1;
    return Unescape(S.substr(start, end - start));
  }

  static int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  }

  // Positions in these messages count from 1 within the quoted text.
  static std::u16string Unescape(std::string_view T) {
    std::u16string out;
    out.reserve(T.size());
    const std::string quoted = "\"" + std::string(T) + "\"";
    for (std::size_t i = 0; i < T.size(); ++i) {
      const auto b = static_cast<unsigned char>(T[i]);
      if (b < 32)
        Fail("Control character (" + std::to_string(b) + ") encountered at position " + std::to_string(i + 1) +
             " in " + std::string(T));
      if (b > 126) Fail("Unescaped symbol at position " + std::to_string(i + 1) + " in " + quoted);
      if (b != '\\') {
        out += static_cast<char16_t>(b);
        continue;
      }
      const std::size_t at = i + 1;
      const char e = ++i < T.size() ? T[i] : '\0';
      switch (e) {
        case '"':
        case '/':
        case '\\': out += static_cast<char16_t>(e); break;
        case 'b': out += u'\b'; break;
        case 'f': out += u'\f'; break;
        case 'n': out += u'\n'; break;
        case 'r': out += u'\r'; break;
        case 't': out += u'\t'; break;
        case 'u': {
          int unit = 0;
          for (int k = 1; k <= 4; ++k) {
            const int h = i + k < T.size() ? HexDigit(T[i + k]) : -1;
            if (h < 0) Fail("Invalid UNICODE escape sequence at position " + std::to_string(at) + " in " + quoted);
            unit = unit * 16 + h;
          }
          i += 4;
          out += static_cast<char16_t>(unit);
          break;
        }
        default: Fail("Unrecognized escape sequence at position " + std::to_string(at) + " in " + quoted);
      }
    }
    return out;
  }
};

}  // namespace

// ---- plain values

void TJSONbase::SetValue(TValue AValue) {
  static constexpr TJSONtype kTypes[] = {jsNull, jsBool, jsInt, jsFloat, jsString};
  FType = kTypes[AValue.index()];
  FValue = std::move(AValue);
}

std::string TJSONbase::JsonText() const {
  std::string out;
  WriteJson(out);
  return out;
}

void TJSONbase::WriteJson(std::string &Out) const {
  switch (FType) {
    case jsNull: Out += "null"; break;
    case jsBool: Out += std::get<bool>(FValue) ? "true" : "false"; break;
    case jsInt: Out += std::to_string(std::get<std::int64_t>(FValue)); break;
    case jsFloat: {
      const double d = std::get<double>(FValue);
      // JSON has no infinities or NaN.
      if (!std::isfinite(d)) {
        Out += "null";
        break;
      }
      char buf[32];
      const auto r = std::to_chars(buf, buf + sizeof buf, d);
      Out.append(buf, r.ptr);
      break;
    }
    case jsString: WriteQuoted(std::get<std::u16string>(FValue), Out); break;
    default: Fail("Unsupported data type in TJSONbase.Text");
  }
}

TJSONbase *TJSONbase::GetItem(int) const { Fail(kNotAnArray); }
void TJSONbase::SetItem(int, std::unique_ptr<TJSONbase>) { Fail(kNotAnArray); }
TJSONbase *TJSONbase::GetField(const std::u16string &) const { Fail(kNotAnArray); }
void TJSONbase::SetField(const std::u16string &, std::unique_ptr<TJSONbase>) { Fail(kNotAnArray); }
std::u16string TJSONbase::GetName(int) const { Fail(kNotAnArray); }
int TJSONbase::Count() const { Fail("TJSONbase is not an array and does not have Count property"); }

std::u16string TJSONbase::Text() const {
  return FType == jsString ? std::get<std::u16string>(FValue) : std::u16string();
}

// ---- lists and objects

const TJSONbase::TValue &TJSONarray::Value() const {
  Fail("TJSONlist does not have a value by itself - it is an indexed array");
}

void TJSONarray::SetValue(TValue) { Fail("TJSONlist does not have a value by itself - it is an indexed array"); }

TJSONbase *TJSONarray::GetItem(int Index) const {
  return Index >= 0 && Index < Count() ? FItems[static_cast<std::size_t>(Index)].get() : nullptr;
}

void TJSONarray::SetItem(int Index, std::unique_ptr<TJSONbase> AValue) {
  if (Index < 0 || Index >= Count()) FailIndex(Index, Count());
  if (!AValue) AValue = std::make_unique<TJSONbase>(this);
  FItems[static_cast<std::size_t>(Index)] = std::move(AValue);
}

TJSONlist::TJSONlist(TJSONarray *AParent) : TJSONarray(AParent) {
  FType = jsList;
  FItems.reserve(8);
}

TJSONbase *TJSONlist::Add(std::unique_ptr<TJSONbase> AValue) {
  if (!AValue) AValue = std::make_unique<TJSONbase>(this);
  FItems.push_back(std::move(AValue));
  return FItems.back().get();
}

void TJSONlist::ForEach(const std::function<void(const std::u16string &, TJSONbase &, bool &)> &Iterator) {
  bool stop = false;
  for (std::size_t i = 0; i < FItems.size() && !stop; ++i)
    Iterator(Utf8ToUtf16(std::to_string(i)), *FItems[i], stop);
}

TJSONbase *TJSONlist::GetField(const std::u16string &) const {
  if (FItems.empty()) return nullptr;
  Fail(kListNames);
}

void TJSONlist::SetField(const std::u16string &, std::unique_ptr<TJSONbase>) { Fail(kListNames); }
std::u16string TJSONlist::GetName(int) const { Fail(kListNames); }

void TJSONlist::WriteJson(std::string &Out) const {
  Out += '[';
  for (std::size_t i = 0; i < FItems.size(); ++i) {
    if (i) Out += ',';
    FItems[i]->WriteJson(Out);
  }
  Out += ']';
}

namespace {

std::uint32_t NameHash(const std::u16string &Key) {
  std::string bytes;
  bytes.reserve(Key.size() * 2);
  for (char16_t c : Key) {
    bytes += static_cast<char>(c & 0xFF);
    bytes += static_cast<char>(c >> 8);
  }
  return Crc32C(0, bytes.data(), bytes.size());
}

}  // namespace

int TIntegerHash::FGetItem(const std::u16string &Key) const {
  const std::uint32_t h = NameHash(Key);
  for (const THashRecord &r : f_Keys[h & kBucketMask])
    if (r.Hash == h && r.Key == Key) return r.Value;
  return -1;
}

void TIntegerHash::FSetItem(const std::u16string &Key, int Value) {
  const std::uint32_t h = NameHash(Key);
  for (THashRecord &r : f_Keys[h & kBucketMask])
    if (r.Hash == h && r.Key == Key) {
      r.Value = Value;
      return;
    }
  f_Keys[h & kBucketMask].push_back({h, Value, Key});
}

void TIntegerHash::Clear() {
  for (auto &bucket : f_Keys) bucket.clear();
}

TJSONobject::TJSONobject(TJSONarray *AParent) : TJSONarray(AParent) {
  FType = jsObject;
  FItems.reserve(8);
}

TJSONbase *TJSONobject::Add(const std::u16string &Name, std::unique_ptr<TJSONbase> AValue) {
  if (Name.empty()) Fail(kEmptyName);
  if (!AValue) AValue = std::make_unique<TJSONbase>(this);
  // A name given again points the hash to the later member.
  FHash.FSetItem(Name, Count());
  FNames.push_back(Name);
  FItems.push_back(std::move(AValue));
  return FItems.back().get();
}

void TJSONobject::Clear() {
  FItems.clear();
  FNames.clear();
  FHash.Clear();
}

void TJSONobject::ForEach(const std::function<void(const std::u16string &, TJSONbase &, bool &)> &Iterator) {
  bool stop = false;
  for (std::size_t i = 0; i < FItems.size() && !stop; ++i) Iterator(FNames[i], *FItems[i], stop);
}

TJSONbase *TJSONobject::GetField(const std::u16string &Name) const {
  if (Name.empty()) Fail(kEmptyName);
  return GetItem(FHash.FGetItem(Name));
}

void TJSONobject::SetField(const std::u16string &Name, std::unique_ptr<TJSONbase> AValue) {
  if (Name.empty()) Fail(kEmptyName);
  const int at = FHash.FGetItem(Name);
  if (at < 0) {
    Add(Name, std::move(AValue));
    return;
  }
  SetItem(at, std::move(AValue));
}

std::u16string TJSONobject::GetName(int Index) const {
  if (Index < 0 || Index >= Count()) FailIndex(Index, Count());
  return FNames[static_cast<std::size_t>(Index)];
}

void TJSONobject::WriteJson(std::string &Out) const {
  Out += '{';
  for (std::size_t i = 0; i < FItems.size(); ++i) {
    if (i) Out += ',';
    WriteQuoted(FNames[i], Out);
    Out += ':';
    FItems[i]->WriteJson(Out);
  }
  Out += '}';
}

std::unique_ptr<TJSONarray> ParseJSON(std::string_view Text) { return TReader(Text).ReadTop(); }
