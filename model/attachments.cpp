/*
 * Implements the parts of a mail message as a tree: a container owns child attachments, and each
 * attachment offers its names, size, transfer encoding and views as text, HTML or MIME header.
 * Most views take their bytes from GetMemStream, which runs WriteToStream into memory, and convert
 * them with the table that XTable finds. That search goes from the part's own settings to its
 * children and owner, and last to the bytes. Calls leave state behind: TextW keeps its text,
 * XTable the table judged from bytes, and GetMIMEEncodingStr stores the encoding it chose.
 */
#include "model/attachments.h"

#include "foundation/hook_tables.h"

#include "msgformat/mail_text_helpers.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "foundation/charsets.h"
#include "foundation/content_types.h"
#include "foundation/date_time.h"
#include "foundation/files_paths.h"
#include "foundation/system_info.h"
#include "msgformat/encoded_words.h"
#include "msgformat/header_encoding.h"
#include "foundation/messages.h"
#include "foundation/name_hashes.h"
#include "foundation/text_format.h"
#include "foundation/text_utils.h"
#include "model/attachment_storage.h"
#include "msgformat/charset_registry.h"
#include "msgformat/header_names.h"
#include "msgformat/html_to_text.h"
#include "platform/utf.h"

// ---- Tree ---------------------------------------------------------------

TTreeDataContainer::TTreeDataContainer() = default;

TTreeDataContainer::~TTreeDataContainer() {
  // Deleted parts, then parts, then security objects: wrappers in later parts
  // point at objects of earlier ones and never touch them when freed.
  fDeletedParts.clear();
  fParts.clear();
  SecurityData.clear();
}

// Any index outside the list gives nullptr, so callers may probe without asking PartCount first.
// The part stays owned by the container.
TAttach *TTreeDataContainer::GetPart(int Idx) {
  if (Idx < 0 || Idx >= static_cast<int>(fParts.size())) return nullptr;
  return fParts[static_cast<std::size_t>(Idx)].get();
}

int TTreeDataContainer::AddPart(std::unique_ptr<TAttach> A) {
  return InsertPart(static_cast<int>(fParts.size()), std::move(A));
}

// Returns the index really used, which differs from Idx when that was out of range: with 3 parts,
// 10 becomes 3 and -5 becomes 0. A null part is refused with -1.
int TTreeDataContainer::InsertPart(int Idx, std::unique_ptr<TAttach> A) {
  if (!A) return -1;
  Idx = std::clamp(Idx, 0, static_cast<int>(fParts.size()));
  // The link upward must be set here, because GetDefaultXTable climbs it to ask the owner for a
  // charset table.
  A->fOwner = this;
  fParts.insert(fParts.begin() + Idx, std::move(A));
  return Idx;
}

// Gives the part back to the caller, or with LeaveToDel parks it in fDeletedParts, where the
// object stays alive and pointers to it remain valid. nullptr therefore means either "not found"
// or "parked".
std::unique_ptr<TAttach> TTreeDataContainer::DeletePart(TAttach *A, bool LeaveToDel) {
  auto It = std::find_if(fParts.begin(), fParts.end(), [A](const std::unique_ptr<TAttach> &P) { return P.get() == A; });
  if (It == fParts.end()) return nullptr;
  // The pointer is moved out before the erase, which would otherwise destroy the attachment with
  // its list entry.
  std::unique_ptr<TAttach> P = std::move(*It);
  fParts.erase(It);
  if (LeaveToDel) {
    fDeletedParts.push_back(std::move(P));
    return nullptr;
  }
  return P;
}

int TTreeDataContainer::PartCount() { return static_cast<int>(fParts.size()); }

void TTreeDataContainer::AddSecurityObject(std::unique_ptr<TMailSecurityObject> M) {
  if (M) SecurityData.push_back(std::move(M));
}

namespace {

// The table that stands for "no table chosen".
TAbstractXLAT *NeutralXlat() { return XlatTables().DefaultXlat(); }

// Null and the neutral table both mean that no charset was chosen, so searches go on after either.
bool IsChosenXlat(TAbstractXLAT *X) { return X && X != NeutralXlat(); }

}  // namespace

TAbstractXLAT *TTreeDataContainer::XTable() { return GetDefaultXTable(true); }

// With AllowRecursion the children are asked in order, and the first one to return a table
// decides. Without it the children are left out, which is what a child needs when it asks its
// owner.
TAbstractXLAT *TTreeDataContainer::GetDefaultXTable(bool AllowRecursion) {
  if (!AllowRecursion) return NeutralXlat();
  for (const auto &P : fParts)
    if (TAbstractXLAT *X = P->XTable()) return X;
  return NeutralXlat();
}

// ---- Transfer encodings -------------------------------------------------

namespace {

// Pairs the hash of an encoding name with two readings, since the two lookups below disagree on
// some names: X-BINHEX and X-YENC have an Update value but dteNone as Loader.
struct TEncodingName {
  std::uint32_t Hash;
  TDataEncoding Update;
  TDataEncoding Loader;
};

constexpr TEncodingName kEncodingNames[] = {
    {HeaderNameHash("QUOTED-PRINTABLE"), dteQuoted, dteQuoted},
    {HeaderNameHash("UUENCODE"), dteUUE, dteUUE},
    {HeaderNameHash("X-UUENCODE"), dteUUE, dteUUE},
    {HeaderNameHash("UUCODE"), dteUUE, dteUUE},
    {HeaderNameHash("X-UUCODE"), dteUUE, dteUUE},
    {HeaderNameHash("UUE"), dteUUE, dteUUE},
    {HeaderNameHash("X-UUE"), dteUUE, dteUUE},
    {HeaderNameHash("BASE64"), dteBase64, dteBase64},
    {HeaderNameHash("7BIT"), dte7Bit, dte7Bit},
    {HeaderNameHash("BINHEX"), dteBinHex, dteBinHex},
    {HeaderNameHash("X-BINHEX"), dteBinHex, dteNone},
    {HeaderNameHash("YENC"), dteYenc, dteYenc},
    {HeaderNameHash("X-YENC"), dteYenc, dteNone},
    {HeaderNameHash("8BIT"), dteBinary, dteBinary},
    {HeaderNameHash("BINARY"), dteBinary, dteBinary},
};

const TEncodingName *FindEncodingName(std::uint32_t ACRC) {
  for (const auto &E : kEncodingNames)
    if (E.Hash == ACRC) return &E;
  return nullptr;
}

}  // namespace

// A name not in the table counts as unencoded data. For X-YENC this gives dteYenc, where
// DataEncodingOfHash gives dteNone.
TDataEncoding UpdateEncodingOfHash(std::uint32_t ACRC) {
  const TEncodingName *E = FindEncodingName(ACRC);
  return E ? E->Update : dteBinary;
}

// Unlike UpdateEncodingOfHash, an unknown name gives dteNone, which makes GetMIMEEncodingStr
// choose an encoding from the bytes.
TDataEncoding DataEncodingOfHash(std::uint32_t ACRC) {
  const TEncodingName *E = FindEncodingName(ACRC);
  return E ? E->Loader : dteNone;
}

// The way back is not exact: the six uuencode names share dteUUE and return as UUE, 8BIT returns
// as BINARY, and so does dteNone.
std::uint32_t EncodingNameHashOf(TDataEncoding E) {
  switch (E) {
    case dte7Bit: return HeaderNameHash("7BIT");
    case dteQuoted: return HeaderNameHash("QUOTED-PRINTABLE");
    case dteBase64: return HeaderNameHash("BASE64");
    case dteBinHex: return HeaderNameHash("BINHEX");
    case dteUUE: return HeaderNameHash("UUE");
    case dteYenc: return HeaderNameHash("YENC");
    default: return HeaderNameHash("BINARY");
  }
}

// ---- Text analysis ------------------------------------------------------

namespace {

// The colon is listed because it ends a field name; the caller then checks that the byte it
// stopped at is a colon and not one of the others. The parameter is unsigned so that bytes above
// 127 do not compare as negative.
bool IsBadFieldNameByte(std::uint8_t B) { return B < 33 || B == ':' || B == 127 || B == 177; }

// Reads one line from S without its line end (LF, CR LF); false at the end.
// Lines are read in pieces so that a stream without line ends is never held
// much longer than MaxKeep bytes: the rest of such a line only counts.
bool ReadAnalyzeLine(TStream &S, std::string &Line, std::int64_t &Length, std::int64_t MaxKeep, bool &AtEnd) {
  Line.clear();
  Length = 0;
  char Buf[1];
  bool Any = false;
  for (;;) {
    if (S.Read(Buf, 1) != 1) {
      AtEnd = true;
      break;
    }
    Any = true;
    if (Buf[0] == '\n') break;
    ++Length;
    // Length goes on counting after Line is full, so a line is known to be too long without being
    // held in memory.
    if (static_cast<std::int64_t>(Line.size()) < MaxKeep) Line.push_back(Buf[0]);
  }
  // A CR is taken off only if the whole line was kept. In a cut line the last kept byte lies
  // somewhere in the middle and is no line end.
  if (!Line.empty() && Line.back() == '\r' && Length == static_cast<std::int64_t>(Line.size())) {
    Line.pop_back();
    --Length;
  }
  // A last line without a line end still returns true, with AtEnd set, so the caller judges it
  // before stopping.
  return Any;
}

}  // namespace

// Starts by assuming plain text with header lines and clears those two flags on the first evidence
// against them; the other flags are set as they are met. Reading stops after the line that
// disproves plain text, so flags of later lines are then missing. The stream is left where reading
// ended.
std::uint32_t AnalyzeTextStream(TStream &Stream, std::int32_t MaxLen) {
  std::uint32_t Flags = atsPlainText | atsHeaderLines;
  bool InHeader = true;
  bool First = true;
  bool AtEnd = false;
  std::string Line;
  std::int64_t Length = 0;
  // Enough of each line is kept to judge its bytes; longer lines count as long.
  const std::int64_t MaxKeep = std::max<std::int64_t>(MaxLen, 0) + 2;
  while (!AtEnd && (Flags & atsPlainText)) {
    if (!ReadAnalyzeLine(Stream, Line, Length, MaxKeep, AtEnd)) break;
    // The two spare bytes in MaxKeep matter here. With MaxLen 1000, a line of 1000 bytes and CR LF
    // is read as 1001, loses its CR and is not long.
    if (Length > MaxLen) Flags |= atsLongLine;
    if (!Line.empty()) {
      if (Line.compare(0, 5, "From ") == 0) Flags |= atsFromLine;
      if (Line.back() == ' ') Flags |= atsTrailingBlank;
    } else if (!AtEnd) {
      Flags |= atsEmptyLine;
    }
    for (char Ch : Line) {
      auto B = static_cast<std::uint8_t>(Ch);
      // Tab, form feed, escape and 32 to 127 leave the flags alone. A CR inside a line is not
      // among them and so disproves plain text.
      if (B == 9 || B == 12 || B == 27 || (B >= 32 && B <= 127)) {
      } else if (B >= 128) {
        Flags |= atsEightBit;
      } else {
        Flags &= ~atsPlainText;
        if (InHeader) {
          Flags &= ~atsHeaderLines;
          InHeader = false;
        }
      }
      // With eight-bit set and both other flags cleared, the rest of the line can change nothing
      // more.
      if ((Flags & atsEightBit) && !(Flags & (atsPlainText | atsHeaderLines))) break;
    }
    if (InHeader) {
      // The very first line must begin with a field name. Later an empty line is the regular end
      // of the header and leaves atsHeaderLines set.
      if (First && (Line.empty() || IsBadFieldNameByte(static_cast<std::uint8_t>(Line[0])))) {
        Flags &= ~atsHeaderLines;
        InHeader = false;
      } else if (Line.empty()) {
        InHeader = false;
      } else if (Line[0] == ' ' || Line[0] == '\t') {
        // continues the previous field
      } else {
        std::size_t i = 0;
        while (i < Line.size() && !IsBadFieldNameByte(static_cast<std::uint8_t>(Line[i]))) ++i;
        // A field needs at least one name byte and then a colon. "Subject: x" stops at the colon
        // and passes; "Hello world" stops at the blank and ends the header.
        if (i == 0 || i >= Line.size() || Line[i] != ':') {
          Flags &= ~atsHeaderLines;
          InHeader = false;
        }
      }
    }
    First = false;
  }
  return Flags;
}

// ---- Sizes --------------------------------------------------------------


std::int64_t RoundEstimatedSize(std::int64_t S) {
  // D counts the divisions by 10 made while the value is above 10, plus one;
  // the lower D div 2 digits are cleared.
  int D = 1;
  // For 5325 the value runs 5325, 532, 53, 5, so D is 4, Factor is 100 and the result is 5300.
  // Values up to 10 keep D at 1 and are returned unchanged.
  for (std::int64_t T = S; T > 10; T /= 10) ++D;
  std::int64_t Factor = 1;
  for (int i = 0; i < D / 2; ++i) Factor *= 10;
  return (S / Factor) * Factor;
}

// ---- Attachment ---------------------------------------------------------

TAttach::TAttach() = default;
TAttach::~TAttach() = default;

TDataEncoding TAttach::GetEncoding() { return static_cast<TDataEncoding>(GetInt(attach_id::Encoding)); }
void TAttach::SetEncoding(TDataEncoding V) { SetInt(attach_id::Encoding, V); }

namespace {

// Identifiers are stored with or without angle brackets; short texts stay.
std::u16string StripIdBrackets(const std::u16string &S) {
  // Texts of one character are returned as they are, without even trimming.
  if (S.size() < 2) return S;
  std::u16string T = TrimW(S);
  // Each bracket is removed by itself, so "<a@b" gives "a@b" too. The second test for an empty
  // text is needed because the first removal may have taken the last character.
  if (!T.empty() && T.back() == u'>') T.pop_back();
  if (!T.empty() && T.front() == u'<') T.erase(0, 1);
  return T;
}

}  // namespace

// The part's own property wins over the value in the part item. Brackets are stripped on reading,
// not in SetCID, and GetMIMEHeader relies on that when it puts its own pair around the result.
std::u16string TAttach::GetCID() {
  std::u16string V = GetWStr(attach_id::ContentID);
  if (V.empty()) V = Utf8ToUtf16(GetAStr(part_item::ContentID));
  return StripIdBrackets(V);
}
void TAttach::SetCID(const std::u16string &V) { SetWStr(attach_id::ContentID, V); }

std::u16string TAttach::GetCLID() {
  std::u16string V = GetWStr(attach_id::ContentLocation);
  if (V.empty()) V = Utf8ToUtf16(GetAStr(part_item::ContentLocation));
  return StripIdBrackets(V);
}
void TAttach::SetCLID(const std::u16string &V) { SetWStr(attach_id::ContentLocation, V); }

std::u16string TAttach::GetFileNameW() { return GetWStr(attach_id::FileName); }
void TAttach::SetFileNameW(const std::u16string &V) { SetWStr(attach_id::FileName, V); }

std::u16string TAttach::GetTabNameW() {
  std::u16string V = GetWStr(attach_id::TabName);
  return V.empty() ? GetFileNameW() : V;
}
void TAttach::SetTabNameW(const std::u16string &V) { SetWStr(attach_id::TabName, V); }

std::int32_t TAttach::GetIcon() { return GetInt(attach_id::Icon); }

std::u16string TAttach::GetOriginalNameW() { return GetFileNameW(); }

// Returns an index into the icon lists shared by all attachments, adding an icon the first time an
// extension is seen.
int TAttach::GetIconIndex() {
  // Extensions in the order their icons were added; both icon lists keep
  // that order, so one index serves both sizes.
  static std::vector<std::u16string> Extensions;
  std::u16string Dir, Name, Ext;
  SplitFileNameW(GetFileNameW(), Dir, Name, Ext);
  for (std::size_t i = 0; i < Extensions.size(); ++i)
    if (CompareTextW(Extensions[i], Ext) == 0) return static_cast<int>(i);
  // A refused extension is not recorded, so the numbering stays in step with the icon lists and
  // the next call tries again.
  if (!AttachServices().AddShellIcons(Ext)) return -1;
  Extensions.push_back(Ext);
  return static_cast<int>(Extensions.size()) - 1;
}

// Adds the other name in brackets only when it differs, without its folders: "a.doc" with the
// other name "C:\x\b.doc" starts as "a.doc (b.doc)", followed by the size.
std::u16string TAttach::GetDisplayNameW() {
  std::u16string N = TrimW(GetFileNameW());
  std::u16string O = GetOriginalNameW();
  std::size_t Sep = O.find_last_of(u"/\\");
  if (Sep != std::u16string::npos) O.erase(0, Sep + 1);
  O = TrimW(O);
  std::u16string R = N;
  if (CompareTextW(O, N) != 0) R += u" (" + O + u")";
  R += u" " + GetSizeStrW();
  return TrimW(R);
}

std::u16string TAttach::GetSizeStrW() {
  std::int64_t S = Size();
  if (SizeIsExact()) return FormatByteSize(S);
  return u"~" + FormatByteSize(RoundEstimatedSize(S));
}

std::uint32_t TAttach::EncodingNameHash() { return EncodingNameHashOf(GetEncoding()); }

// A remote part has only the text the server gave, such as "3000/x": the digits before the slash
// are the encoded length. With base64 this gives 3000 / 4 * 3 = 2250. A missing or malformed
// number counts as 0.
std::int64_t TAttach::Size() {
  if (IsRemote()) {
    std::string D = GetAStr(part_item::RemoteSize);
    std::size_t Slash = D.find('/');
    std::string Num = D.substr(0, Slash);
    std::int64_t N = 0;
    bool OK = !Num.empty();
    for (char C : Num) {
      // The limit is tested before the multiplication, so N * 10 plus a digit up to 9 cannot
      // overflow.
      if (C < '0' || C > '9' || N > (INT64_MAX - 9) / 10) {
        OK = false;
        break;
      }
      N = N * 10 + (C - '0');
    }
    if (!OK) N = 0;
    TDataEncoding E = GetEncoding();
    // Dividing first keeps the product in range; up to three characters that make no full group of
    // four are dropped.
    if (E == dteBase64 || E == dteUUE) N = (N / 4) * 3;
    return N;
  }
  return GetInt64(attach_id::DecodedSize);
}

// The pointer handed out refers to the attachment's own block and holds until the next successful
// SetCustomData. On false both arguments are left untouched.
bool TAttach::GetCustomData(const void *&AData, std::int32_t &ASize) {
  if (fCustomSize <= 0) return false;
  AData = fCustomData.get();
  ASize = fCustomSize;
  return true;
}

bool TAttach::SetCustomData(const void *AData, std::int32_t ASize) {
  if (ASize <= 0 || !AData) return false;
  // The new block is filled before the old one is released, so AData may point into the current
  // custom data, and a failed allocation leaves that data as it was.
  auto Block = std::make_unique<std::uint8_t[]>(static_cast<std::size_t>(ASize));
  std::memcpy(Block.get(), AData, static_cast<std::size_t>(ASize));
  fCustomData = std::move(Block);
  fCustomSize = ASize;
  return true;
}

bool TAttach::IsMessage() { return GetBool(attach_id::IsMessagePart); }
bool TAttach::IsRemote() { return !GetAStr(part_item::RemoteSize).empty(); }

std::u16string TAttach::TimeStrW() {
  TFileTime t = GetInt64(attach_id::FileTime);
  // Values of 1 and below count as no time and give an empty text.
  if (t <= 1) return {};
  TSystemTime st;
  if (!FileTimeToSystemTime(t, st)) return {};
  return FormatDateSysTime(std::u16string(), st, std::string(), DATE_SHORTDATE) + u" " +
         FormatTimeSysTime(std::u16string(), st, std::string(), 0);
}

// The flag alone is not enough: a source position of 0 also forbids deletion.
bool TAttach::CanBeDeleted() {
  return GetBool(attach_id::Deletable) && GetInt64(attach_id::SourcePosition) > 0;
}

// Compares the stored type hashes for TEXT and MESSAGE parts, each with a fallback for unlisted
// subtypes. Other types get a general name with an extension looked up from the type text, or
// "att" when there is none.
std::u16string TAttach::GetDefaultNameMaskW() {
  const std::uint32_t T = GetDword(attach_id::TypeHash);
  const std::uint32_t S = GetDword(attach_id::SubTypeHash);
  auto Is = [S](std::initializer_list<std::string_view> Names) {
    for (auto N : Names)
      if (S == HeaderNameHash(N)) return true;
    return false;
  };
  if (T == HeaderNameHash("TEXT")) {
    if (Is({"RTF", "X-RTF", "MS-RTF", "X-MS-RTF", "RICHTEXT", "X-RICHTEXT"})) return GetLngString(2071);
    if (Is({"VCARD", "X-VCARD"})) return GetLngString(2072);
    if (Is({"HTML", "X-HTML"})) return GetLngString(2070);
    if (Is({"ENRICHED"})) return std::u16string();
    return GetLngString(2073);
  }
  if (T == HeaderNameHash("MESSAGE")) {
    if (Is({"DELIVERY-STATUS", "DISPOSITION-NOTIFICATION"})) return GetLngString(2075);
    if (Is({"RFC822-HEADERS", "X-RFC822-HEADERS"})) return GetLngString(2074);
    return GetLngString(2076);
  }
  std::u16string Type = LowerCaseW(
      TrimW(Utf8ToUtf16(TrimA(GetAStr(part_item::MainType)) + "/" + TrimA(GetAStr(part_item::SubType)))));
  std::u16string Ext = ContentTypeToExt(Type);
  if (Ext.empty()) Ext = u"att";
  return GetLngString(2077) + u"." + Ext;
}

void TAttach::SetBasicsW(const std::u16string &ANameW, const std::u16string &AType, TDataEncoding AEncoding) {
  SetBasicsExW(ANameW, AType, AEncoding, 0, 0);
}

void TAttach::SetBasicsExW(const std::u16string &ANameW, const std::u16string &AType, TDataEncoding AEncoding,
                           std::uint32_t ATypeID, std::uint32_t ASubTypeID) {
  SetFileNameW(ANameW);
  SetWStr(attach_id::ContentType, AType);
  SetEncoding(AEncoding);
  // Without a type hash the stored hashes are kept, so SetBasicsW does not wipe what was set
  // before.
  if (ATypeID != 0) {
    SetDword(attach_id::TypeHash, ATypeID);
    SetDword(attach_id::SubTypeHash, ASubTypeID);
  }
  // The flag is renewed on each call and needs the bare type: "Message/RFC822 " matches, but a
  // type with parameters does not.
  SetBool(attach_id::IsMessagePart, UpperCaseW(TrimW(AType)) == u"MESSAGE/RFC822");
}

void TAttach::UpdateEncoding(std::uint32_t ACRC) { SetEncoding(UpdateEncodingOfHash(ACRC)); }

// Returns nullptr when WriteToStream reports failure, while exceptions pass through. The rewind
// lets callers read from the start.
std::unique_ptr<TMemoryStream> TAttach::GetMemStream() {
  auto M = std::make_unique<TMemoryStream>();
  if (!WriteToStream(*M)) return nullptr;
  M->SetPosition(0);
  return M;
}

std::string TAttach::RawSourceA() {
  std::unique_ptr<TMemoryStream> M = GetMemStream();
  return M ? M->DataString() : std::string();
}

// Not a plain getter: a part with dteNone may get an encoding stored here, which also governs how
// it is written later. Messages get no line, and neither does a part whose encoding stays dteNone
// because its text needs none.
std::string TAttach::GetMIMEEncodingStr() {
  if (IsMessage()) return std::string();
  if (GetEncoding() == dteNone) {
    if (TStream *S = OpenStream()) {
      std::uint32_t Flags = 0;
      try {
        // Lines over 1000 bytes, trailing blanks or "From " lines alone lead to quoted-printable;
        // eight-bit or control bytes lead to base64.
        Flags = AnalyzeTextStream(*S, 1000);
        S->SetPosition(0);
      } catch (...) {
        // OpenStream must be paired with FinalizeStream on this path too, or an exception while
        // reading would leave the stream open.
        FinalizeStream(S);
        throw;
      }
      FinalizeStream(S);
      // Control bytes other than tab, form feed and escape cannot travel
      // unencoded either: they make the data binary even in short 7-bit lines.
      if ((Flags & (atsEightBit | atsLongLine | atsTrailingBlank | atsFromLine)) || !(Flags & atsPlainText))
        SetEncoding((Flags & atsEightBit) || !(Flags & atsPlainText) ? dteBase64 : dteQuoted);
    }
  }
  const char *Name = nullptr;
  switch (GetEncoding()) {
    case dteBinary: Name = "8bit"; break;
    case dte7Bit: Name = "7bit"; break;
    case dteQuoted: Name = "quoted-printable"; break;
    case dteBase64: Name = "base64"; break;
    case dteBinHex: Name = "binhex"; break;
    case dteUUE: Name = "x-uue"; break;
    case dteYenc: Name = "x-yenc"; break;
    default: break;
  }
  if (!Name) return std::string();
  return std::string("Content-transfer-encoding: ") + Name + "\r\n";
}

// Asks the most definite source first: table number, then the two charset names, then children and
// owner. An unknown or neutral answer does not stop the search. Only TEXT parts go on to be judged
// by their bytes.
TAbstractXLAT *TAttach::XTable() {
  if (std::uint32_t Idx = GetDword(attach_id::XTableIndex)) {
    TAbstractXLAT *X = XlatTables().GetXlat(Idx);
    if (IsChosenXlat(X)) return X;
  }
  for (std::int32_t Id : {attach_id::CharsetName, part_item::Charset}) {
    std::string Name = TrimA(GetAStr(Id));
    if (Name.empty()) continue;
    TAbstractXLAT *X = XlatTables().GetXlatByName(Name);
    if (IsChosenXlat(X)) return X;
  }
  TAbstractXLAT *X = GetDefaultXTable(true);
  if (IsChosenXlat(X) || GetDword(attach_id::TypeHash) != HeaderNameHash("TEXT")) return X;
  // A text part that names no charset: its bytes decide, once they are there.
  if (fUndeclaredXlat) return fUndeclaredXlat;
  std::unique_ptr<TMemoryStream> M = GetMemStream();
  // Nothing is remembered while there are no bytes, so a later call can still decide from the
  // data.
  if (!M || M->DataString().empty()) return X;
  fUndeclaredXlat = UndeclaredTextXlat(M->DataString());
  return fUndeclaredXlat;
}

TAbstractXLAT *TAttach::GetDefaultXTable(bool AllowRecursion) {
  TAbstractXLAT *X = TTreeDataContainer::GetDefaultXTable(AllowRecursion);
  // Passing false keeps the owner from asking its parts, which would lead back to this attachment
  // and never end.
  if (fOwner && !IsChosenXlat(X)) return fOwner->GetDefaultXTable(false);
  return X;
}

namespace {

// Whether 8-bit data look like an HTML document.
bool IsHtmlTextA(const std::string &S) {
  std::size_t i = 0;
  while (i < S.size() && (S[i] == ' ' || S[i] == '\t' || S[i] == '\r' || S[i] == '\n')) ++i;
  // The test against size guards S[i] for empty or all-blank data.
  if (i >= S.size() || S[i] != '<') return false;
  // Nine characters cover the longest pattern; substr returns fewer when the data end sooner.
  std::string Rest = UpperCaseAsciiA(std::string_view(S).substr(i + 1, 9));
  return Rest.compare(0, 5, "HTML>") == 0 || Rest.compare(0, 7, "X-HTML>") == 0 || Rest.compare(0, 8, "!DOCTYPE") == 0;
}

}  // namespace

std::u16string TAttach::TextW() {
  // A separate flag marks the text as ready, because an empty text is a valid result and is kept
  // as well.
  if (fTextWOK) return fTextW;
  std::u16string Text;
  if (std::unique_ptr<TMemoryStream> M = GetMemStream()) {
    const std::string &Data = M->DataString();
    TAbstractXLAT *X = XTable();
    if (GetDword(attach_id::SubTypeHash) == HeaderNameHash("HTML") || IsHtmlTextA(Data))
      HtmlToPlainW(Data, X, true, Text, true);
    else if (X)
      Text = X->ToUnicode(Data);
    else
      Text = Utf8ToUtf16(Data);
  }
  fTextW = std::move(Text);
  fTextWOK = true;
  return fTextW;
}

// The copy holds the decoded bytes in memory and no longer depends on the source. The result of
// WriteToStream is not looked at, so a part without data gives an empty copy.
std::unique_ptr<TAttach> TAttach::GetCopy() {
  auto M = std::make_unique<TMemoryStream>();
  WriteToStream(*M);
  M->SetPosition(0);
  auto R = std::make_unique<TAttachRawStream>(M.release(), true);
  R->Assign(this);
  return R;
}

PL_HOOK_TABLE(TAttachServices, AttachServices)

namespace {

// The table of a charset name, nullptr when none is known by that name.
TAbstractXLAT *KnownXlat(const std::string &Name) {
  // An empty name is refused before the lookup; the neutral table counts as unknown.
  if (TrimA(Name).empty()) return nullptr;
  TAbstractXLAT *X = XlatTables().GetXlatByName(Name);
  return IsChosenXlat(X) ? X : nullptr;
}

}  // namespace

std::string TAttach::GetMIMEHeader(const std::string &DefCharSet, TUser *AUser) {
  std::string P;
  const std::u16string N = TrimW(GetFileNameW());
  if (!N.empty()) {
    std::string Charset, Bytes;
    bool Found = false;
    // Sets Charset and Bytes only when the table can express the whole name, so a failed attempt
    // leaves nothing behind and no character is lost.
    auto Try = [&](const std::string &Name) {
      TAbstractXLAT *X = KnownXlat(Name);
      if (!X || !X->CanEncode(N, static_cast<int>(N.size()))) return false;
      Charset = X->Charset;
      Bytes = X->FromUnicode(N);
      return true;
    };
    // The caller's charset has priority; the best fit for the name is worked out only if that
    // fails.
    Found = Try(DefCharSet);
    if (!Found) {
      std::string Best;
      GetBestCharset(N, Best);
      Found = Try(Best);
      if (!Found)
        throw Exception(GetProductName() + u" integrity failed, cannot find the " + Utf8ToUtf16(Best) + u" charset");
    }
    if (!Charset.empty()) {
      const int Mode = AttachServices().HeaderEncodingMode(AUser);
      const bool Allow8bit = Mode == hemConversionOnly || Mode == hemNone;
      EncodeParamValue(Bytes, Charset, AttachServices().EightBitAsQuotedPrintable(AUser), Allow8bit, false, P);
    } else {
      // A double quote inside the name would end the quoted value early, so it becomes a single
      // quote.
      for (char &C : Bytes)
        if (C == '"') C = '\'';
      P = "\"" + Bytes + "\"";
    }
  }

  std::string T;
  if (IsMessage()) {
    T = "message/rfc822";
  } else {
    T = TrimA(UnicodeToCodePage(GetWStr(attach_id::ContentType), LegacyAnsiCodePage()));
    // Without a stored type the file name decides, so a part named only by its file still gets a
    // type.
    if (T.empty() && !GetFileNameW().empty())
      T = UnicodeToCodePage(GetFileContentType(GetFileNameW()), LegacyAnsiCodePage());
    std::string Cs = TrimA(GetAStr(attach_id::CharsetName));
    if (!Cs.empty()) T += "; charset=" + Cs;
  }

  std::string E;
  if (std::u16string Cid = GetCID(); !Cid.empty()) E += "Content-ID: <" + Utf16ToUtf8(Cid) + ">\r\n";
  if (std::u16string Clid = GetCLID(); !Clid.empty()) E += "Content-Location: <" + Utf16ToUtf8(Clid) + ">\r\n";

  std::string R = "Content-Type: " + T;
  if (!P.empty()) R += ";\r\n name=" + P;
  // GetMIMEEncodingStr brings its own line end or is empty, so no blank line can arise here and
  // cut the header short.
  R += "\r\n" + E + GetMIMEEncodingStr() + "Content-Disposition: ";
  R += GetBool(attach_id::Inline) ? "inline" : "attachment";
  if (!P.empty()) R += ";\r\n filename=" + P;
  R += "\r\n";
  return R;
}

// Converts the text in M to DestCharset, with utf-8 for an empty name, and loads the part's bytes
// if M is null. M keeps its bytes when either table is missing.
void TAttach::FillTextStream(std::unique_ptr<TMemoryStream> &M, const std::string &DestCharset) {
  if (!M) M = GetMemStream();
  if (!M) return;
  // Runs before the conversion, so the check sees the bytes in the part's own charset.
  AttachServices().CheckPGPStuff(*this, *M);
  TAbstractXLAT *X = XTable();
  if (M->GetSize() <= 0 || !X) return;
  TAbstractXLAT *Dest = KnownXlat(DestCharset.empty() ? std::string("utf-8") : DestCharset);
  if (!Dest) return;
  // The result is built in full before M is touched, because the source text lives in M. Setting
  // the size then removes any tail of a longer old text.
  std::string Out = Dest->FromUnicode(X->ToUnicode(M->DataString()));
  M->SetSize(static_cast<std::int64_t>(Out.size()));
  M->SetPosition(0);
  M->WriteString(Out);
  M->SetPosition(0);
}

namespace {

std::size_t FindNoCase(const std::string &S, std::string_view What, std::size_t From) {
  if (What.empty() || S.size() < What.size()) return std::string::npos;
  // Adding the pattern length on the left avoids a subtraction that could wrap below zero.
  for (std::size_t i = From; i + What.size() <= S.size(); ++i) {
    std::size_t k = 0;
    while (k < What.size() && UpCaseAsciiChar(static_cast<unsigned char>(S[i + k])) ==
                                  UpCaseAsciiChar(static_cast<unsigned char>(What[k])))
      ++k;
    if (k == What.size()) return i;
  }
  return std::string::npos;
}

// UTF-16 text as 7-bit text: characters above 126 as hexadecimal references.
std::string NcrText(std::u16string_view W) {
  static const char Hex[] = "0123456789ABCDEF";
  std::string R;
  R.reserve(W.size());
  for (std::size_t i = 0; i < W.size(); ++i) {
    std::uint32_t C = W[i];
    // Joins a surrogate pair into one character: D83D DE00 gives 10000 + F400 + 200 = 1F600, in
    // hexadecimal. A surrogate without its partner gets a reference of its own.
    if (C >= 0xD800 && C < 0xDC00 && i + 1 < W.size() && W[i + 1] >= 0xDC00 && W[i + 1] < 0xE000)
      C = 0x10000 + ((C - 0xD800) << 10) + (W[++i] - 0xDC00);
    if (C <= 126) {
      R.push_back(static_cast<char>(C));
      continue;
    }
    std::string H;
    // Digits come out lowest first and are put in front, so E9 gives "&#xE9;" without leading
    // zeros. C is at least 127 here, so the text is not empty.
    for (; C; C >>= 4) H.insert(H.begin(), Hex[C & 15]);
    R += "&#x" + H + ";";
  }
  return R;
}

// Charsets whose HTML the viewer reads as 7-bit text with references.
bool NeedsNcr(const std::string &Charset) {
  std::string C = LowerCaseAsciiA(TrimA(Charset));
  // No charset name means no conversion, while a name without a known table does ask for
  // references.
  if (C.empty()) return false;
  return C == "iso-2022-kr" || !KnownXlat(C);
}

// Replaces the contents of M with S, at position 0.
void ReplaceContents(TMemoryStream &M, const std::string &S) {
  M.Clear();
  M.WriteString(S);
  M.SetPosition(0);
}

}  // namespace

// Changes Html in two steps and tells whether either did anything. In the first PRE block CR LF
// becomes a tag, so "<PRE>a\r\nb</PRE>" turns into "<PRE>a<BR/>b</PRE>"; a block with an
// incomplete tag is left alone. Then text with bytes above 127 is rewritten as 7-bit references.
bool HtmlFixPreAndNcr(std::string &Html, TAbstractXLAT *X) {
  bool Changed = false;
  std::size_t Open = FindNoCase(Html, "<PRE", 0);
  if (Open != std::string::npos) {
    std::size_t OpenEnd = Html.find('>', Open);
    std::size_t Close = OpenEnd == std::string::npos ? std::string::npos : FindNoCase(Html, "</PRE", OpenEnd);
    if (Close != std::string::npos && Html.find('>', Close) != std::string::npos) {
      std::string Inner = Html.substr(OpenEnd + 1, Close - OpenEnd - 1);
      std::string Fixed;
      for (std::size_t i = 0; i < Inner.size(); ++i) {
        if (Inner[i] == '\r' && i + 1 < Inner.size() && Inner[i + 1] == '\n') {
          Fixed += "<BR/>";
          ++i;
        } else {
          Fixed += Inner[i];
        }
      }
      if (Fixed != Inner) {
        Html = Html.substr(0, OpenEnd + 1) + Fixed + Html.substr(Close);
        Changed = true;
      }
    }
  }
  if (X && std::any_of(Html.begin(), Html.end(), [](char C) { return static_cast<std::uint8_t>(C) > 127; })) {
    Html = NcrText(X->ToUnicode(Html));
    Changed = true;
  }
  return Changed;
}

// Prepares the part for the viewer and reports the table in X. DecodedSize is the length before
// any change made here. When nullptr is returned, neither output has been set.
std::unique_ptr<TMemoryStream> TAttach::GetAsHtml(TAbstractXLAT *&X, std::int64_t &DecodedSize) {
  std::unique_ptr<TMemoryStream> D = GetMemStream();
  // The search runs once for each attachment; the flag is set even if nothing was found, but not
  // while the data are missing.
  if (D && !GetBool(attach_id::InlineBlocksSearched)) {
    if (D->GetSize() > 0 && AttachServices().LooseArmourMatches(D->DataString())) {
      std::string Plain;
      HtmlToPlainA(D->DataString(), 0, Plain);
      // The check works on a separate plain text, so the HTML in D does not change.
      TMemoryStream Text(Plain);
      AttachServices().CheckPGPStuff(*this, Text);
    }
    SetBool(attach_id::InlineBlocksSearched, true);
  }
  if (!D) return nullptr;
  DecodedSize = D->GetSize();
  D->SetPosition(0);
  X = XTable();
  std::string Data = D->DataString();
  // Data under 30 bytes skip all later steps. Blank or empty data are replaced by an opening page
  // so that the viewer has something to load.
  if (Data.size() < 30) {
    if (Data.find_first_not_of("\t\n\r ") == std::string::npos) ReplaceContents(*D, "<HTML><BODY>");
    return D;
  }
  if (HtmlFixPreAndNcr(Data, X)) ReplaceContents(*D, Data);
  // Data starting with another tag, such as "<DIV>", are wrapped; data that start with plain text
  // are left as they are.
  if (Data[0] == '<' && UpperCaseAsciiA(std::string_view(Data).substr(1, 4)) != "HTML") {
    Data = "<HTML>" + Data + "</HTML>";
    ReplaceContents(*D, Data);
  }
  // The page's own charset is consulted only if neither the part nor its item names one, so a
  // declared charset is not overruled.
  if (GetDword(attach_id::XTableIndex) == 0 && TrimA(GetAStr(attach_id::CharsetName)).empty() &&
      TrimA(GetAStr(part_item::Charset)).empty()) {
    std::string Meta;
    GetHtmlMetaCharset(Data, Meta);
    if (NeedsNcr(Meta)) {
      TAbstractXLAT *MX = KnownXlat(Meta);
      X = MX ? MX : XTable();
    }
  }
  // Needed besides the conversion in HtmlFixPreAndNcr, which acts only on bytes above 127:
  // iso-2022-kr text consists of 7-bit bytes and would pass it unchanged.
  if (X && NeedsNcr(X->Charset)) {
    std::string Out = NcrText(X->ToUnicode(Data));
    auto R = std::make_unique<TMemoryStream>();
    R->WriteString(Out);
    R->SetPosition(0);
    return R;
  }
  D->SetPosition(0);
  return D;
}
