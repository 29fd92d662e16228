/*
 * Reads a message line by line, files each line under a kind and grows a tree of MIME parts as
 * headers and boundary lines arrive. ParseStream drives it: FinishHeader acts on a completed
 * header and may open a multipart, and HandleBoundary then matches "--" lines against the open
 * multiparts in fOpen and moves CurPart. The content classes collect the lines of a part, undo its
 * transfer encoding and turn the bytes into text, and the text filters write that text as UTF-16.
 * The parser itself creates no content; CreateContent does so for a part whose headers have been
 * read.
 */
#include "msgformat/xrfc_parser.h"

#include "foundation/hook_tables.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "foundation/ansi_strings.h"
#include "foundation/file_streams.h"
#include "foundation/name_hashes.h"
#include "foundation/text_reader.h"
#include "foundation/text_utils.h"
#include "msgformat/charset_registry.h"
#include "msgformat/encoded_words.h"
#include "msgformat/header_names.h"
#include "msgformat/html_to_text.h"
#include "msgformat/message_parser.h"
#include "msgformat/mime_coders.h"
#include "msgformat/rfc822_tokens.h"
#include "msgformat/rfc_message.h"
#include "platform/utf.h"

namespace {

namespace h {
// These are compile-time constants because FinishHeader uses some of them as case labels. Html and
// XHtml are compared with Crc32OfAnsi of an upper-case subtype, so both hash functions must agree
// on upper-case text.
constexpr std::uint32_t ContentType = HeaderNameHash("CONTENT-TYPE");
constexpr std::uint32_t ContentTransferEncoding = HeaderNameHash("CONTENT-TRANSFER-ENCODING");
constexpr std::uint32_t XContentFile = HeaderNameHash("X-CONTENT-FILE");
constexpr std::uint32_t References = HeaderNameHash("REFERENCES");
constexpr std::uint32_t MessageID = HeaderNameHash("MESSAGE-ID");
constexpr std::uint32_t InReplyTo = HeaderNameHash("IN-REPLY-TO");
constexpr std::uint32_t Charset = HeaderNameHash("CHARSET");
constexpr std::uint32_t Protocol = HeaderNameHash("PROTOCOL");
constexpr std::uint32_t Html = HeaderNameHash("HTML");
constexpr std::uint32_t XHtml = HeaderNameHash("X-HTML");
}  // namespace h

// The Content-Type parameters the part keeps, by value identifier.
struct TParamSlot {
  std::uint32_t Hash;
  std::int32_t Item;
  bool Upper;
};
// NAME and FILENAME share value 21, so either spelling supplies the file name. CHARSET and
// PROTOCOL are absent because SetContentType handles them itself before it searches this table.
constexpr TParamSlot kParamSlots[] = {
    {HeaderNameHash("BOUNDARY"), 19, false},   {HeaderNameHash("NAME"), 21, false},
    {HeaderNameHash("FILENAME"), 21, false},   {HeaderNameHash("REPORT-TYPE"), 23, false},
    {HeaderNameHash("ID"), 29, false},         {HeaderNameHash("ACCESS-TYPE"), 30, true},
    {HeaderNameHash("EXPIRATION"), 31, true},  {HeaderNameHash("SIZE"), 32, false},
    {HeaderNameHash("PERMISSION"), 33, true},  {HeaderNameHash("SITE"), 34, false},
    {HeaderNameHash("DIRECTORY"), 35, false},  {HeaderNameHash("MODE"), 36, true},
    {HeaderNameHash("SERVER"), 37, false},     {HeaderNameHash("SUBJECT"), 38, false},
    {HeaderNameHash("NUMBER"), 52, false},     {HeaderNameHash("TOTAL"), 53, false},
    {HeaderNameHash("MICALG"), 58, false},     {HeaderNameHash("SMIME-TYPE"), 59, false},
    {HeaderNameHash("FORMAT"), 84, true},      {HeaderNameHash("TYPE"), 85, false},
    {HeaderNameHash("MIN"), 86, false},        {HeaderNameHash("MAX"), 87, false},
    {HeaderNameHash("MANDATORY"), 88, false},
};

int HexValue(char C) {
  if (C >= '0' && C <= '9') return C - '0';
  if (C >= 'a' && C <= 'f') return C - 'a' + 10;
  if (C >= 'A' && C <= 'F') return C - 'A' + 10;
  return -1;
}

// The value of a header line: the text after its first ':' (all of it without one).
std::string_view HeaderValue(std::string_view Header) {
  // The returned view points into Header and lives no longer than it does; a header without a
  // colon gives an empty view.
  std::size_t colon = Header.find(':');
  return colon == std::string_view::npos ? std::string_view() : Header.substr(colon + 1);
}

// List points at the members Html and Plain, so a registry must stay at one address.
struct TFilterRegistry {
  std::vector<const TXRFCTextFilter *> List;
  TXRFCHtmlTextFilter Html;
  TXRFCPlainTextFilter Plain;
  TFilterRegistry() {
    Add(&Html);
    Add(&Plain);
  }
  void Add(const TXRFCTextFilter *F) {
    // Inserting before the first filter of lower or equal weight keeps the list sorted and lets a
    // newcomer precede its equals. Beside the built-in weights 10 and 0, a filter of weight 5
    // lands between them and one of weight 10 goes in front.
    auto it = std::find_if(List.begin(), List.end(),
                           [F](const TXRFCTextFilter *x) { return x->Weight() <= F->Weight(); });
    List.insert(it, F);
  }
};

TFilterRegistry &Filters() {
  // The registry is allocated once and never destroyed, so the list stays usable while other
  // static objects are being torn down.
  static auto *r = new TFilterRegistry;
  return *r;
}

}  // namespace

void WriteXRFCWideText(TStream &Out, std::u16string_view W) {
  std::string bytes;
  bytes.reserve(W.size() * 2);
  // The low byte goes first whatever the byte order of the machine: 0x20AC becomes AC 20.
  for (char16_t c : W) {
    bytes += static_cast<char>(c & 0xFF);
    bytes += static_cast<char>(c >> 8);
  }
  if (!bytes.empty()) Out.Write(bytes.data(), static_cast<std::int64_t>(bytes.size()));
}

// ============================================================================
// Contents

TXRFCPartContent::~TXRFCPartContent() = default;

std::string TXRFCPartContent::RawText() {
  std::string r;
  TStream *s = OpenStream();
  if (s) {
    // Only what lies after the stream's current position counts, and at most kXRFCMaxContent bytes
    // of it.
    std::int64_t size = s->GetSize() - s->GetPosition();
    if (size > 0) {
      r.resize(static_cast<std::size_t>(std::min<std::int64_t>(size, static_cast<std::int64_t>(kXRFCMaxContent))));
      // Cuts the buffer to the bytes really read; a negative result from Read becomes an empty
      // string instead of a huge size.
      r.resize(static_cast<std::size_t>(std::max<std::int64_t>(0, s->Read(r.data(), static_cast<std::int64_t>(r.size())))));
    }
  }
  CloseStream();
  return r;
}

TAbstractXLAT *TXRFCPartContent::PartCharset() {
  // An index from OnGetCharset overrides the part's own charset; 0 and kNoCharsetIndex mean that
  // no choice was made.
  std::uint32_t idx = OnGetCharset ? OnGetCharset() : 0;
  if (idx != 0 && idx != kNoCharsetIndex) return GetXlat(idx);
  // A part that names no charset is read by what its bytes are.
  if (fUndeclared && !_Charset) {
    const std::string raw = RawText();
    // The default converter is not stored in _Charset, so a part that is still empty can be judged
    // by its bytes once it has some.
    if (raw.empty()) return XlatTables().DefaultXlat();
    _Charset = UndeclaredTextXlat(raw);
  }
  return _Charset;
}

// Decides once where the converter comes from: the charset name, else the charset hash, else the
// bytes themselves at the first PartCharset call. The part's Content-Type must therefore have been
// read before this runs.
void TXRFCPartContent::SetPart(TXRFCPart *APart) {
  fPart = APart;
  _Charset = nullptr;
  fUndeclared = false;
  if (!APart) return;
  // The charset is resolved by its name, so that a charset the process has
  // not met before (or an alias of one) still finds its converter.
  std::string name = APart->GetAStr(18);
  if (!name.empty()) _Charset = GetXlatByName(name);
  else if (APart->fCharsetID != 0) _Charset = GetXlat(APart->fCharsetID);
  else fUndeclared = true;
}

void TXRFCPartContent::AddLine(std::string_view) {}
TStream *TXRFCPartContent::OpenStream() { return nullptr; }
void TXRFCPartContent::CloseStream() {}

void TXRFCPartContent::SaveTextW(TStream &OutStream) {
  WriteXRFCWideText(OutStream, WideText());
  WriteXRFCWideText(OutStream, u"\r\n");
}

std::string TXRFCPartContent::Text() {
  TAbstractXLAT *x = PartCharset();
  std::string raw = RawText();
  return x ? x->ConvertString(raw) : raw;
}

std::u16string TXRFCPartContent::WideText() {
  TAbstractXLAT *x = PartCharset();
  std::string raw = RawText();
  if (x) return x->ToUnicode(raw);
  return std::u16string(raw.begin(), raw.end());
}

std::string TXRFCPartContent::UTF8Text() { return Utf16ToUtf8(WideText()); }

void TXRFCMStreamContent::Append(std::string_view Bytes) {
  // A line that would pass the limit is dropped whole, so the content never ends in half a line; a
  // shorter one after it may still fit.
  if (static_cast<std::size_t>(fStream.GetSize()) + Bytes.size() > kXRFCMaxContent) return;
  fStream.Write(Bytes.data(), static_cast<std::int64_t>(Bytes.size()));
}

void TXRFCMStreamContent::AddLine(std::string_view Line) {
  std::string l(Line);
  l += "\r\n";
  Append(l);
}

TStream *TXRFCMStreamContent::OpenStream() {
  // Moves the stream's shared position to the start, so add all lines before opening the content
  // for reading.
  fStream.Seek(0, soBeginning);
  return &fStream;
}

// Decodes one line by itself, as an escape never spans two lines. "a=3Db=" gives "a=b" (3 * 16 +
// 13 = 61, the code of '='), and the final "=" suppresses CR LF so that the next line joins on
// directly.
void TXRFCQPContent::AddLine(std::string_view Line) {
  std::string out;
  out.reserve(Line.size() + 2);
  bool soft = false;
  std::size_t i = 0, n = Line.size();
  while (i < n) {
    char c = Line[i];
    if (c != '=') {
      out += c;
      ++i;
      continue;
    }
    if (i + 1 == n) {  // "=" at the end: a soft line break
      soft = true;
      break;
    }
    int d1 = HexValue(Line[i + 1]);
    if (d1 < 0) {  // "=" before a non-digit: the "=" goes
      // Only the "=" is skipped; the character after it is looked at again as ordinary text, so
      // "=zz" yields "zz".
      ++i;
      continue;
    }
    if (i + 2 == n) {  // "=" and one digit at the end: that digit's value
      out += static_cast<char>(d1);
      i += 2;
      continue;
    }
    int d2 = HexValue(Line[i + 2]);
    if (d2 < 0) {  // "=", a digit and a non-digit: the "=" and the digit go
      i += 2;
      continue;
    }
    out += static_cast<char>(d1 * 16 + d2);
    i += 3;
  }
  if (!soft) out += "\r\n";
  Append(out);
}

// The flag is set before the conversion, so a ConvertStream that calls RawText or OpenStream does
// not start itself again. Lines added after this point would stay undecoded among decoded bytes.
void TXRFCCodedOut::EnsureConverted() {
  if (fConverted) return;
  fConverted = true;
  ConvertStream();
}

std::string TXRFCCodedOut::RawText() {
  EnsureConverted();
  return fStream.DataString();
}

TStream *TXRFCCodedOut::OpenStream() {
  EnsureConverted();
  fStream.Seek(0, soBeginning);
  return &fStream;
}

// Decodes all lines together, since a base64 group may be split by a line break. The result is
// built in a separate stream because fStream holds the input and is then cleared to take the
// output.
void TXRFCBase64Content::ConvertStream() {
  TMemoryStream coded(fStream.DataString());
  TMemoryStream decoded;
  Base64Coder().DecodeStream(coded, decoded);
  fStream.Clear();
  fStream.Write(decoded.DataString().data(), decoded.GetSize());
  fStream.Seek(0, soBeginning);
}

// The base version reads through this class's OpenStream and CloseStream, which applies the size
// limit and releases the file afterwards.
std::string TXRFCXFileContent::RawText() { return TXRFCPartContent::RawText(); }

TStream *TXRFCXFileContent::OpenStream() {
  // The returned pointer belongs to fFile, so it ends with CloseStream or with the next call of
  // this method.
  fFile.reset();
  if (!fPart || fPart->XFile.empty()) return nullptr;
  auto f = TDosStream::CreateW(fPart->XFile, foRead | foShareAllowRead | foShareAllowWrite, emAfterCreation);
  if (!f || f->Status() != 0) return nullptr;
  fFile = std::move(f);
  return fFile.get();
}

void TXRFCXFileContent::CloseStream() { fFile.reset(); }

// ============================================================================
// Parts

TXRFCPart::TXRFCPart(TXRFCPart *AParent) : fParent(AParent) {}

TXRFCPart::~TXRFCPart() = default;

void TXRFCPart::AddPart(TXRFCPart *P) {
  if (!P) return;
  P->fParent = this;
  fSubParts.emplace_back(P);
}

// Splits "text/html; charset=utf-8" into TEXT and HTML, stores UTF-8 as value 18 and keeps hashes
// of all three for quick comparison. The parameters are gathered first and stored only once the
// type proves to have a slash.
void TXRFCPart::SetContentType(std::string_view Header) {
  std::string_view value = HeaderValue(Header);
  TRFCTokenList tl;
  bool complete = true;
  TokenizeRFC822(value, tl, complete);
  std::vector<std::pair<std::uint32_t, std::string>> params;
  std::string first = ReadMimeParams(tl, 0, [&params](std::uint32_t Hash, const std::string &Value) {
    params.emplace_back(Hash, Value);
  });
  fOrgContentType = TrimA(value);
  std::size_t slash = first.find('/');
  // Without a slash HasContentType stays false, so a later Content-Type header of the same part
  // can still be used.
  if (slash == std::string::npos) return;
  HasContentType = true;
  std::string type = UpperCaseAsciiA(TrimA(std::string_view(first).substr(0, slash)));
  std::string sub = UpperCaseAsciiA(TrimA(std::string_view(first).substr(slash + 1)));
  SetAStr(8, type);
  SetAStr(9, sub);
  ContentTypeID = Crc32OfAnsi(type);
  ContentSubTypeID = Crc32OfAnsi(sub);
  for (const auto &[hash, v] : params) {
    if (hash == h::Charset) {
      std::string cs = UpperCaseAsciiA(TrimA(v));
      SetAStr(18, cs);
      fCharsetID = Crc32OfAnsi(cs);
      continue;
    }
    if (hash == h::Protocol) {
      std::string p = TrimA(v);
      SetAStr(60, p);
      std::size_t s = p.find('/');
      // "application/pgp-signature" gives "application" as 61 and "pgp-signature" as 62; without a
      // slash the whole text goes to 61 and 62 is empty.
      SetAStr(61, TrimA(std::string_view(p).substr(0, s)));
      SetAStr(62, s == std::string::npos ? std::string() : TrimA(std::string_view(p).substr(s + 1)));
      continue;
    }
    for (const auto &slot : kParamSlots)
      if (slot.Hash == hash) {
        SetAStr(slot.Item, slot.Upper ? UpperCaseAsciiA(v) : v);
        break;
      }
  }
}

// An external file takes precedence over the transfer encoding, so its bytes are used without
// decoding. SetPart comes last because it resolves the charset and gives the file content the part
// whose XFile it opens.
void TXRFCPart::CreateContent() {
  if (!XFile.empty()) Content = std::make_unique<TXRFCXFileContent>();
  else if (EncodingID == mime_hash::QUOTED_PRINTABLE) Content = std::make_unique<TXRFCQPContent>();
  else if (EncodingID == mime_hash::BASE64) Content = std::make_unique<TXRFCBase64Content>();
  else Content = std::make_unique<TXRFCMStreamContent>();
  Content->SetPart(this);
}

// ============================================================================
// Filters

bool TXRFCPlainTextFilter::IsTextPart(const TXRFCPart &Part) const {
  // A text/html part passes this test and the HTML one too; the weight order puts the HTML filter
  // first in the list.
  return !Part.HasContentType || Part.ContentTypeID == mime_hash::TEXT;
}

void TXRFCPlainTextFilter::SavePartW(TXRFCPart &Part, TStream &OutStream) const {
  if (Part.Content) Part.Content->SaveTextW(OutStream);
}

bool TXRFCHtmlTextFilter::IsTextPart(const TXRFCPart &Part) const {
  // Only the subtype is compared, so the main type need not be TEXT.
  return Part.HasContentType && (Part.ContentSubTypeID == h::Html || Part.ContentSubTypeID == h::XHtml);
}

void TXRFCHtmlTextFilter::SavePartW(TXRFCPart &Part, TStream &OutStream) const {
  if (!Part.Content) return;
  // The markup goes out with its own CR LF before the plain text, so the last word of one never
  // runs into the first of the other.
  Part.Content->SaveTextW(OutStream);
  std::u16string plain;
  HtmlToPlainW(Part.Content->RawText(), Part.Content->PartCharset(), true, plain, false);
  WriteXRFCWideText(OutStream, plain);
  WriteXRFCWideText(OutStream, u"\r\n");
}

void RegisterXRFCTextFilter(const TXRFCTextFilter *Filter) {
  if (Filter) Filters().Add(Filter);
}

const std::vector<const TXRFCTextFilter *> &XRFCTextFilters() { return Filters().List; }

// ============================================================================
// Files

PL_HOOK_TABLE(TXRFCServices, XRFCServices)

std::unique_ptr<TStream> OpenXRFCFile(const std::u16string &FileName, bool Wrapped) {
  auto f = TDosStream::CreateW(FileName, foRead | foShareAllowRead | foShareAllowWrite, emAfterCreation);
  // Creation can return an object whose file did not open, so the status is tested as well as the
  // pointer.
  if (!f || f->Status() != 0) return nullptr;
  std::unique_ptr<TStream> s = std::move(f);
  // The hook takes over the file stream and its result is returned as it is, so a null from the
  // hook reaches the caller as a failure to open.
  if (Wrapped && XRFCServices().WrapStoreStream) s = XRFCServices().WrapStoreStream(std::move(s));
  return s;
}

std::u16string ResolveInsideFolder(const std::u16string &FileName, const std::u16string &Folder) {
  namespace fs = std::filesystem;
  if (FileName.empty() || Folder.empty()) return std::u16string();
  std::error_code ec;
  // Both paths are made canonical, so links and ".." are resolved before the comparison; canonical
  // also fails for a path that does not exist.
  fs::path folder = fs::canonical(fs::path(Utf16ToUtf8(Folder)), ec);
  if (ec) return std::u16string();
  fs::path file(Utf16ToUtf8(FileName));
  // A relative name is taken from the folder, not from the working directory; an absolute one is
  // accepted if it lies inside.
  if (file.is_relative()) file = folder / file;
  file = fs::canonical(file, ec);
  if (ec || !fs::is_regular_file(file, ec)) return std::u16string();
  // The file must lie below the folder, compared component by component.
  auto f = file.begin();
  // Comparing whole components keeps "/a/att" from matching "/a/attach/x", which a plain prefix
  // test of the strings would let through.
  for (auto d = folder.begin(); d != folder.end(); ++d, ++f)
    if (f == file.end() || *f != *d) return std::u16string();
  if (f == file.end()) return std::u16string();
  return Utf8ToUtf16(file.string());
}

// ============================================================================
// The parser

TXRFCParser::TXRFCParser() { ClearLines(); }

TXRFCParser::~TXRFCParser() = default;

// Destroys the old tree, so part pointers taken from an earlier parse become invalid. CurPart and
// fOpen hold such pointers and are reset with it; fPartCount starts at 1 for the root.
void TXRFCParser::ClearLines() {
  Lines.clear();
  Lines.reserve(16);
  Parts = std::make_unique<TXRFCPart>();
  CurPart = Parts.get();
  fInHeader = true;
  fHaveHeader = false;
  fHeader.clear();
  fHeaderHash = 0;
  fHeaderKind = fPartHeaderKind = rftHeader;
  fOpen.clear();
  fPartCount = 1;
}

bool TXRFCParser::Parse(TStream &S) {
  ClearLines();
  try {
    ParseStream(S);
  } catch (const EAbort &) {
    return false;
  }
  return true;
}

void TXRFCParser::AddLine(std::string_view Line, std::int64_t Pos, TXRFCRecordType AType) {
  Lines.push_back(TXRFCRecord{Pos, AType, std::string(Line)});
}

void TXRFCParser::GotHeader(std::uint32_t, const std::string &) {}
void TXRFCParser::PartHeaderEnd(TXRFCPart *) {}
void TXRFCParser::PartDataEnd(TXRFCPart *) {}

std::u16string TXRFCParser::AcceptedXFile(std::string_view Value) const {
  if (AttachDir.empty()) return std::u16string();
  std::u16string name;
  DecodeHeaderW(TrimA(Value), false, name);
  return ResolveInsideFolder(name, AttachDir);
}

// Runs wherever a header can end: at the next field, an empty line, a line starting with "--", a
// line that is no field, and the end of the stream. Clearing fHaveHeader makes repeated calls
// harmless, so each header is reported once.
void TXRFCParser::FinishHeader() {
  if (!fInHeader || !fHaveHeader) return;
  fHaveHeader = false;
  std::string_view value = HeaderValue(fHeader);
  switch (fHeaderHash) {
    case h::ContentTransferEncoding:
      CurPart->EncodingID = Crc32OfAnsiCI(TrimA(value.substr(0, 255)));
      break;
    case h::XContentFile:
      CurPart->XFile = AcceptedXFile(value);
      break;
    case h::ContentType:
      // The first Content-Type of a part counts.
      if (CurPart->HasContentType) break;
      CurPart->SetContentType(fHeader);
      if (CurPart->ContentTypeID == mime_hash::MULTIPART) {
        std::string boundary = CurPart->GetAStr(19);
        // A multipart without a boundary, or nested too deep, is one leaf part.
        if (!boundary.empty() && static_cast<int>(fOpen.size()) < kXRFCMaxOpenBoundaries) {
          // Pushing at the end keeps fOpen ordered from the outermost to the innermost multipart,
          // which HandleBoundary relies on.
          fOpen.push_back({boundary, CurPart});
          CurPart->IsMultiPart = true;
        }
      }
      break;
    default: break;
  }
  // Comes after the part has been updated, so an override already sees the new type, encoding or
  // file in CurPart. It is called for ignored repeats of Content-Type too.
  GotHeader(fHeaderHash, fHeader);
}

// Returns true when the line was used as a boundary. If "--A" arrives while an inner multipart B
// is still open, the search passes B and finds A; B is ended at this line, and the new part
// becomes a child of A.
bool TXRFCParser::HandleBoundary(const std::string &Line, std::int64_t Pos) {
  // The innermost open multipart whose boundary the line delimits.
  bool closing = false;
  int idx = static_cast<int>(fOpen.size()) - 1;
  while (idx >= 0 && !IsBoundaryLine(Line, fOpen[static_cast<std::size_t>(idx)].Boundary, closing)) --idx;
  if (idx < 0) return false;
  // At the part limit an opening line is left as text, but closing lines still work, so multiparts
  // already open can end properly.
  if (!closing && fPartCount >= kXRFCMaxParts) return false;
  TXRFCPart *multipart = fOpen[static_cast<std::size_t>(idx)].Part;
  // Index 0 is the first level and therefore odd; the two kinds alternate with the nesting depth.
  AddLine(Line, Pos, idx % 2 == 0 ? rftOddBoundary : rftEvenBoundary);
  // The hook runs before DataEnd is assigned, so an override cannot read the new end from the
  // part.
  PartDataEnd(CurPart);
  CurPart->DataEnd = Pos;
  // Inner multiparts that never met their own closing line end here too, and the resize below
  // drops them so that their boundaries no longer match.
  for (std::size_t j = static_cast<std::size_t>(idx) + 1; j < fOpen.size(); ++j) fOpen[j].Part->DataEnd = Pos;
  fOpen.resize(static_cast<std::size_t>(idx) + 1);
  if (closing) {
    multipart->IsClosed = true;
    multipart->DataEnd = Pos;
    // Lines after the closing boundary belong to the multipart again; IsClosed lets ParseStream
    // record them as postamble.
    CurPart = multipart;
    fInHeader = false;
    fHaveHeader = false;
  } else {
    multipart->IsOpen = true;
    auto *part = new TXRFCPart(multipart);
    // AddPart takes ownership, so the part lives as long as its parent and CurPart needs no
    // cleanup.
    multipart->AddPart(part);
    ++fPartCount;
    CurPart = part;
    fInHeader = true;
    fHaveHeader = false;
    fHeaderKind = fPartHeaderKind = rftPartHeader;
  }
  return true;
}

void TXRFCParser::ParseStream(TStream &AStream) {
  auto reader = NewTextReader(&AStream);
  if (!reader) throw EAbort("No text reader for the message");
  std::string line;
  std::size_t prevLength = 0;  // of the header's last line
  std::int64_t pos = reader->StartPos;
  while (!reader->Eof) {
    // The position is taken before the read, so it marks the line's first byte.
    pos = reader->StartPos + reader->FilePos;
    reader->GetStr(line);
    // Drops the empty string read after a final line break, while a last line without a break is
    // still handled.
    if (reader->Eof && line.empty()) break;

    if (line.empty()) {
      bool wasHeader = fInHeader;
      if (wasHeader) {
        // Must come before fInHeader is cleared, because FinishHeader does nothing outside a
        // header.
        FinishHeader();
        fPartHeaderKind = rftPartHeader;
      }
      AddLine(line, pos, rftBody);
      fInHeader = false;
      if (wasHeader) PartHeaderEnd(CurPart);
      continue;
    }
    if (line.size() >= 2 && line[0] == '-' && line[1] == '-') {
      // A Content-Type header may stand directly before this line; finishing it now opens its
      // boundary in time for the match below.
      FinishHeader();
      if (HandleBoundary(line, pos)) {
        // The next line starts a new part header, which must not be judged by the length of a line
        // from the one before.
        prevLength = 0;
        continue;
      }
    }
    // A line that is no field ends the header and starts the body (a first
    // line "From ..." is an mbox envelope line and stays in the header).
    const THeaderLine lineKind = fInHeader ? ClassifyHeaderLine(line, prevLength) : THeaderLine::Other;
    if (fInHeader && lineKind == THeaderLine::Other &&
        !(pos == reader->StartPos && line.compare(0, 5, "From ") == 0)) {
      FinishHeader();
      fPartHeaderKind = rftPartHeader;
      fInHeader = false;
      PartHeaderEnd(CurPart);
    }
    if (!fInHeader) {
      TXRFCRecordType kind = rftBody;
      // CurPart is a multipart only before its first boundary or after its closing one; between
      // them it is a child part.
      if (CurPart->IsMultiPart) kind = CurPart->IsClosed ? rftPostAmble : rftPreamble;
      AddLine(line, pos, kind);
      continue;
    }
    prevLength = line.size();
    if (lineKind == THeaderLine::Continuation) {
      AddLine(line, pos, fHeaderKind);
      if (fHaveHeader) {
        // Replaces the leading blanks by one space: "Subject: a" followed by a tab and "b" becomes
        // "Subject: a b".
        std::size_t b = line.find_first_not_of(" \t");
        if (b != std::string::npos && fHeader.size() < kXRFCMaxHeaderText) {
          fHeader += ' ';
          // The joining space counts towards the limit: with 65535 characters kept, it fills the
          // last place and nothing of the line is appended.
          fHeader.append(line, b, kXRFCMaxHeaderText - std::min(fHeader.size(), kXRFCMaxHeaderText));
        }
      }
      continue;
    }
    FinishHeader();
    fHeaderHash = GetBufHeading(line.data(), static_cast<std::int64_t>(line.size()));
    bool ref = fHeaderHash == h::References || fHeaderHash == h::MessageID || fHeaderHash == h::InReplyTo;
    // The kind is stored for the whole header, so that its continuation lines get the same one.
    fHeaderKind = ref ? rftRefHeader : fPartHeaderKind;
    AddLine(line, pos, fHeaderKind);
    // Only the collected copy is cut; AddLine has already received the full line.
    fHeader.assign(line, 0, kXRFCMaxHeaderText);
    fHaveHeader = true;
  }
  // A message that ends inside a header still reports it.
  FinishHeader();
  std::int64_t end = reader->StartPos + reader->FilePos;
  // Only the current part and its ancestors can still lack an end, as HandleBoundary sets it for
  // parts left earlier. Zero means not set, so a multipart that was closed keeps the position of
  // its closing boundary.
  for (TXRFCPart *p = CurPart; p; p = p->fParent)
    if (p->DataEnd == 0) p->DataEnd = end;
}
