#include "msgformat/tnef.h"

#include "foundation/hook_tables.h"

#include <cstring>

#include "foundation/charsets.h"
#include "foundation/content_types.h"
#include "foundation/exceptions.h"
#include "foundation/files_paths.h"
#include "foundation/name_hashes.h"
#include "foundation/text_utils.h"
#include "msgformat/part_items.h"

namespace {

constexpr std::uint32_t kTnefSignature = 0x223E9F78;
constexpr std::uint8_t kLevelAttachment = 2;

constexpr std::uint32_t attAttachRendData = 0x00069002;
constexpr std::uint32_t attAttachTitle = 0x00018010;
constexpr std::uint32_t attAttachTransportFilename = 0x00069001;
constexpr std::uint32_t attAttachCreateDate = 0x00038012;
constexpr std::uint32_t attAttachModifyDate = 0x00038013;
constexpr std::uint32_t attAttachData = 0x0006800F;
constexpr std::uint32_t attAttachment = 0x00069005;

constexpr std::uint32_t kRendDataLength = 14;

constexpr std::uint32_t PR_DISPLAY_NAME = 0x3001;
constexpr std::uint32_t PR_CREATION_TIME = 0x3007;
constexpr std::uint32_t PR_LAST_MODIFICATION_TIME = 0x3008;
// The attached data: binary (PT_BINARY) for a file, an object (PT_OBJECT)
// for an embedded message or an OLE object.
constexpr std::uint32_t PR_ATTACH_DATA_OBJ = 0x3701;
constexpr std::uint32_t PR_ATTACH_METHOD = 0x3705;
constexpr std::uint32_t PR_ATTACH_FILENAME = 0x3704;
constexpr std::uint32_t PR_ATTACH_LONG_FILENAME = 0x3707;
constexpr std::uint32_t PR_ATTACH_MIME_TAG = 0x370E;

constexpr int kValueModificationTime = 3067;
constexpr int kValueCreationTime = 3068;

constexpr std::uint16_t kMultiValued = 0x1000;
constexpr std::uint16_t PT_OBJECT = 13;
constexpr std::uint16_t PT_UNICODE = 31;

constexpr std::uint32_t ATTACH_EMBEDDED_MSG = 5;
// An object's value begins with the 16-byte identifier of its interface.
constexpr std::size_t kObjectIidSize = 16;
// The interface identifier of an embedded message, as stored.
constexpr std::uint8_t kIidIMessage[kObjectIidSize] = {0x07, 0x03, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00,
                                                      0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46};

// How much a name source is trusted: a long file name over a short one or a
// title, any file name over a display name (a label that need not be a name).
enum TNameRank { nrDisplay = 1, nrShort = 2, nrLong = 3 };

[[noreturn]] void Fail(const char *What) { throw EAbort(What); }

// Little-endian fields from a byte range; reading past its end fails.
class TFieldReader {
public:
  TFieldReader(const std::string &Data, std::size_t Pos) : fData(Data), fPos(Pos) {}

  std::size_t Pos() const { return fPos; }
  std::size_t Left() const { return fPos < fData.size() ? fData.size() - fPos : 0; }
  bool AtEnd() const { return fPos >= fData.size(); }

  std::uint64_t UInt(int Bytes) {
    Need(static_cast<std::size_t>(Bytes));
    std::uint64_t v = 0;
    for (int i = Bytes - 1; i >= 0; --i) v = (v << 8) | static_cast<std::uint8_t>(fData[fPos + i]);
    fPos += static_cast<std::size_t>(Bytes);
    return v;
  }
  std::uint8_t U8() { return static_cast<std::uint8_t>(UInt(1)); }
  std::uint16_t U16() { return static_cast<std::uint16_t>(UInt(2)); }
  std::uint32_t U32() { return static_cast<std::uint32_t>(UInt(4)); }
  std::uint64_t U64() { return UInt(8); }
  std::string Bytes(std::uint64_t Count) {
    Need(Count);
    std::string s = fData.substr(fPos, static_cast<std::size_t>(Count));
    fPos += static_cast<std::size_t>(Count);
    return s;
  }
  void Skip(std::uint64_t Count) {
    Need(Count);
    fPos += static_cast<std::size_t>(Count);
  }
  template <std::size_t N>
  void Bytes(std::array<std::uint8_t, N> &Out) {
    Need(N);
    std::memcpy(Out.data(), fData.data() + fPos, N);
    fPos += N;
  }

private:
  void Need(std::uint64_t Count) const {
    if (Count > Left()) Fail("TNEF: a length or count goes beyond the data");
  }
  const std::string &fData;
  std::size_t fPos;
};

std::uint32_t Padding(std::uint32_t Len) { return (4 - Len % 4) % 4; }

// UTF-16LE bytes (an even count) as text.
std::u16string Utf16LeBytes(const std::string &b) {
  std::u16string w(b.size() / 2, u'\0');
  for (std::size_t i = 0; i < w.size(); ++i)
    w[i] = static_cast<char16_t>(static_cast<std::uint8_t>(b[2 * i]) | (static_cast<std::uint8_t>(b[2 * i + 1]) << 8));
  return w;
}

// Text values of the stream are zero-terminated: what follows a NUL is no part of them.
template <class Str>
Str UpToNul(const Str &s) {
  const auto n = s.find(typename Str::value_type(0));
  return n == Str::npos ? s : s.substr(0, n);
}

std::u16string AnsiText(const std::string &s) { return CodePageToUnicode(TrimA(UpToNul(s)), LegacyAnsiCodePage()); }

void ReadObject(TFieldReader &r, T_TNEF_Object &o) {
  o.lvl_type = r.U8();
  o.tn = r.U32();
  o.tnef_type = static_cast<std::uint16_t>(o.tn & 0xFFFF);
  o.tnef_name = static_cast<std::uint16_t>(o.tn >> 16);
  o.len = r.U32();
  o.Value = r.Bytes(o.len);
  o.checksum = r.U16();
}

// True when the bytes at the reader hold a whole attribute: level, tag,
// length, that many bytes of data and the checksum.
bool AttributeFits(const TFieldReader &r) {
  constexpr std::size_t kHead = 1 + 4 + 4, kSum = 2;
  if (r.Left() < kHead + kSum) return false;
  TFieldReader peek = r;
  peek.Skip(5);
  return peek.U32() <= r.Left() - kHead - kSum;
}

// The attachment being read and what is known of it so far.
class TAttachmentState {
public:
  explicit TAttachmentState(TTnefAttachmentList &List) : fList(List) {}

  TTnefAttachment &Object() {
    if (!fObject) {
      fObject = TnefModelHooks().CreateAttachRawStream();
      if (!fObject) Fail("TNEF: no attachment object could be made");
    }
    return *fObject;
  }

  // A name of an 8-bit source (the title, the transport name, a short name).
  void NameCandidate(const std::string &Raw, TNameRank Rank = nrShort) { Name(AnsiText(Raw), Rank); }
  // A name of a UTF-16 source.
  void LongName(const std::u16string &Raw, TNameRank Rank = nrLong) { Name(TrimW(UpToNul(Raw)), Rank); }

  // A name replaces the one known when its source ranks higher, or ranks the
  // same and the name is longer.
  void Name(const std::u16string &Name, TNameRank Rank) {
    if (Name.empty()) return;
    Object();
    if (Rank > fNameRank || (Rank == fNameRank && Name.size() > fName.size())) {
      fName = Name;
      fNameRank = Rank;
    }
  }

  void SetTime(int ValueId, TFileTime Time) { Object().SetFileTimeValue(ValueId, Time); }

  // The first data stays, unless an attached object replaces it.
  void SetData(const std::string &Data, bool Replace = false) {
    if (Data.empty() || (fHaveData && !Replace)) return;
    TMemoryStream &m = Object().Data();
    m.SetSize(0);
    m.Write(Data.data(), static_cast<std::int64_t>(Data.size()));
    m.SetPosition(0);
    fHaveData = true;
  }

  void SetMimeType(const std::u16string &Type) { fMimeType = Type; }
  void SetMethod(std::uint32_t Method) { fMethod = Method; }
  bool HasData() const { return fHaveData || !fObjectValue.empty(); }

  // The value of an attached object. It replaces the data of the attachment
  // data attribute, which for an object holds only a placeholder text; what
  // it is (an embedded message or an OLE object) is known at the end of the
  // attachment, when its method has been read too.
  void SetObject(const std::string &Value) {
    if (Value.size() <= kObjectIidSize) return;
    Object();
    fObjectValue = Value;
  }

  void Finish() {
    if (!fObjectValue.empty()) {
      // An embedded message is kept without its interface identifier, as the
      // TNEF stream of its own that follows it; any other object whole.
      if (std::memcmp(fObjectValue.data(), kIidIMessage, kObjectIidSize) == 0) fEmbeddedMessage = true;
      if (fEmbeddedMessage || fMethod == ATTACH_EMBEDDED_MSG)
        SetData(fObjectValue.substr(kObjectIidSize), true);
      else
        SetData(fObjectValue, true);
      fObjectValue = std::string();
    }
    std::unique_ptr<TTnefAttachment> obj = std::move(fObject);
    const bool embedded = fEmbeddedMessage || fMethod == ATTACH_EMBEDDED_MSG;
    std::u16string name = fName, type = TrimW(fMimeType);
    fName.clear();
    fMimeType.clear();
    fNameRank = 0;
    fMethod = 0;
    fHaveData = fEmbeddedMessage = false;
    if (!obj) return;
    // An embedded message travels as a TNEF stream of its own.
    if (type.empty() && embedded) type = u"application/ms-tnef";
    // The name may become a file: only a safe single name is kept.
    if (!name.empty()) name = MakeSafeFileName(name);
    if (type.empty() && !name.empty()) {
      std::u16string dir, base, ext;
      SplitFileNameW(name, dir, base, ext);
      if (!ext.empty()) type = ExtToContentType(ext);
    }
    if (type.empty()) type = u"application/octet-stream";
    std::uint32_t typeId = 0, subTypeId = 0;
    const std::size_t slash = type.find(u'/');
    if (slash != std::u16string::npos) {
      const std::u16string major = UpperCaseW(type.substr(0, slash));
      const std::u16string minor = UpperCaseW(type.substr(slash + 1));
      obj->SetItemW(part_item::MainType, major);
      obj->SetItemW(part_item::SubType, minor);
      typeId = Crc32OfUnicode(major, 0xFFFFFFFFu);
      subTypeId = Crc32OfUnicode(minor, 0xFFFFFFFFu);
    }
    obj->SetBasicsExW(name, type, subTypeId, typeId, kTnefEncodingBinary);
    fList.push_back(std::move(obj));
  }

private:
  TTnefAttachmentList &fList;
  std::unique_ptr<TTnefAttachment> fObject;
  std::u16string fName;
  std::u16string fMimeType;
  std::string fObjectValue;
  int fNameRank = 0;
  std::uint32_t fMethod = 0;
  bool fHaveData = false;
  bool fEmbeddedMessage = false;
};

// A TNEF date: six 16-bit words from year to second; later words are ignored.
TFileTime ReadDate(const std::string &Data) {
  TFieldReader r(Data, 0);
  TSystemTime st;
  st.wYear = r.U16();
  st.wMonth = r.U16();
  st.wDay = r.U16();
  st.wHour = r.U16();
  st.wMinute = r.U16();
  st.wSecond = r.U16();
  TFileTime ft = 0;
  if (!SystemTimeToFileTime(st, ft)) Fail("TNEF: an attachment date cannot be converted");
  return ft;
}

void ApplyProperties(const T_TNEF_Object &Object, TAttachmentState &State) {
  std::vector<T_TNEF_Attr> attrs;
  Object.GetMAPIAttributes(attrs);
  for (const T_TNEF_Attr &a : attrs) {
    // Named properties have identifiers of their own property sets.
    if (a.Named) continue;
    switch (a.MAPI_name) {
      case PR_DISPLAY_NAME:
      case PR_ATTACH_FILENAME:
      case PR_ATTACH_LONG_FILENAME: {
        const TNameRank rank = a.MAPI_name == PR_DISPLAY_NAME ? nrDisplay
                               : a.MAPI_name == PR_ATTACH_FILENAME && a.WL.empty() ? nrShort
                                                                                    : nrLong;
        if (!a.WL.empty())
          State.LongName(a.WL.front(), rank);
        else if (!a.SL.empty())
          State.NameCandidate(a.SL.front(), rank);
        break;
      }
      case PR_CREATION_TIME:
        State.SetTime(kValueCreationTime, static_cast<TFileTime>(a.Value));
        break;
      case PR_LAST_MODIFICATION_TIME:
        State.SetTime(kValueModificationTime, static_cast<TFileTime>(a.Value));
        break;
      case PR_ATTACH_DATA_OBJ:
        // Binary: the file's bytes; an object: an embedded message or an
        // OLE object, kept as an attachment of its own.
        if (!a.SL.empty()) {
          if ((a.MAPI_type & ~kMultiValued) == PT_OBJECT)
            State.SetObject(a.SL.front());
          else
            State.SetData(a.SL.front());
        }
        break;
      case PR_ATTACH_METHOD:
        State.SetMethod(static_cast<std::uint32_t>(a.Value));
        break;
      case PR_ATTACH_MIME_TAG:
        if (!a.WL.empty())
          State.SetMimeType(UpToNul(a.WL.front()));
        else if (!a.SL.empty())
          State.SetMimeType(AnsiText(a.SL.front()));
        break;
      default:
        break;
    }
  }
}

}  // namespace

bool T_TNEF_Object::CheckChecksum() const {
  std::uint32_t sum = 0;
  for (char c : Value) sum += static_cast<std::uint8_t>(c);
  return static_cast<std::uint16_t>(sum & 0xFFFF) == checksum;
}

void T_TNEF_Object::GetMAPIAttributes(std::vector<T_TNEF_Attr> &Attrs) const {
  TFieldReader r(Value, 0);
  const std::uint32_t count = r.U32();
  // Every property takes at least its 4-byte tag, so the data bounds the loop.
  for (std::uint32_t i = 0; i < count; ++i) {
    T_TNEF_Attr a;
    a.tn = r.U32();
    a.MAPI_type = static_cast<std::uint16_t>(a.tn & 0xFFFF);
    a.MAPI_name = a.tn >> 16;
    if (a.tn & 0x80000000u) {
      a.Named = true;
      r.Bytes(a.TagGUID);
      const std::uint32_t kind = r.U32();
      if (kind == 0) {
        a.MAPI_name = r.U32();
      } else {
        for (std::uint32_t k = 0; k < kind; ++k) {
          const std::uint32_t len = r.U32();
          a.Names.push_back(r.Bytes(len));
          r.Skip(Padding(len));
        }
      }
    }
    const bool multi = (a.MAPI_type & kMultiValued) != 0;
    const std::uint16_t type = static_cast<std::uint16_t>(a.MAPI_type & ~kMultiValued);
    // Fixed-size values come one to a property, or after a count when the
    // property holds several; the first one is kept.
    auto fixed = [&](int size) {
      const std::uint32_t n = multi ? r.U32() : 1;
      for (std::uint32_t j = 0; j < n; ++j) {
        const std::uint64_t v = r.UInt(size);
        if (j == 0) a.Value = v;
      }
    };
    switch (type) {
      case 0: case 13: case 30: case 31: case 258: {
        const std::uint32_t n = r.U32();
        for (std::uint32_t j = 0; j < n; ++j) {
          const std::uint32_t len = r.U32();
          if (type == PT_UNICODE && (len & 1)) Fail("TNEF: a UTF-16 value has an odd length");
          std::string bytes = r.Bytes(len);
          r.Skip(Padding(len));
          if (type == PT_UNICODE)
            a.WL.push_back(Utf16LeBytes(bytes));
          else
            a.SL.push_back(std::move(bytes));
        }
        break;
      }
      case 1:
        break;
      case 2: case 3: case 4: case 10: case 11:
        fixed(4);
        break;
      case 5: case 6: case 7: case 20: case 64:
        fixed(8);
        break;
      case 72: {
        const std::uint32_t n = multi ? r.U32() : 1;
        for (std::uint32_t j = 0; j < n; ++j) {
          std::array<std::uint8_t, 16> g;
          r.Bytes(g);
          if (j == 0) a.ValueGUID = g;
        }
        break;
      }
      default:
        Fail("TNEF: a property has a type that cannot be read");
    }
    Attrs.push_back(std::move(a));
  }
}

void TTnefRawAttachment::SetFileTimeValue(int ValueId, TFileTime Time) {
  if (ValueId == kValueCreationTime) CreationTime = Time;
  if (ValueId == kValueModificationTime) ModificationTime = Time;
}

void TTnefRawAttachment::SetItemW(int Item, const std::u16string &Value) {
  if (Item == part_item::MainType) TypeItem = Value;
  if (Item == part_item::SubType) SubTypeItem = Value;
}

void TTnefRawAttachment::SetBasicsExW(const std::u16string &Name, const std::u16string &Type, std::uint32_t SubId,
                                      std::uint32_t Id, int Enc) {
  FileName = Name;
  ContentType = Type;
  SubTypeId = SubId;
  TypeId = Id;
  Encoding = Enc;
}

PL_HOOK_TABLE(TTnefModelHooks, TnefModelHooks)

void ReadTNEFAttachments(TMemoryStream &Stream, TTnefAttachmentList &List) {
  const std::string &data = Stream.DataString();
  const std::int64_t start = Stream.GetPosition();
  TFieldReader r(data, start < 0 ? data.size() : static_cast<std::size_t>(start));
  struct TPositionKeeper {
    TMemoryStream &S;
    TFieldReader &R;
    ~TPositionKeeper() { S.SetPosition(static_cast<std::int64_t>(R.Pos())); }
  } keeper{Stream, r};
  if (r.Left() < 4 || r.U32() != kTnefSignature) Fail("TNEF: the data has no TNEF signature");
  r.U16();  // key
  TAttachmentState state(List);
  while (!r.AtEnd()) {
    // Bytes that cannot hold a whole attribute end the stream: a complete
    // last attachment before them is kept.
    if (!AttributeFits(r) && state.HasData()) break;
    T_TNEF_Object o;
    ReadObject(r, o);
    if (!o.CheckChecksum()) Fail("TNEF: an attribute has a bad checksum");
    if (o.lvl_type != kLevelAttachment) continue;
    switch (o.tn) {
      case attAttachRendData:
        if (o.len != kRendDataLength) Fail("TNEF: the attachment rendering attribute has a bad length");
        state.Finish();
        break;
      case attAttachTitle:
      case attAttachTransportFilename:
        state.NameCandidate(o.Value);
        break;
      case attAttachCreateDate:
        state.SetTime(kValueCreationTime, ReadDate(o.Value));
        break;
      case attAttachModifyDate:
        state.SetTime(kValueModificationTime, ReadDate(o.Value));
        break;
      case attAttachData:
        state.SetData(o.Value);
        break;
      case attAttachment:
        ApplyProperties(o, state);
        break;
      default:
        break;
    }
  }
  state.Finish();
}
