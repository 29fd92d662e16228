/*
 * Pulls out of a message stream the text that a search looks through: decoded headers, body text
 * or attachment names. The base loader's ParseStream drives the work and calls back GotHeader,
 * PartHeaderEnd and AddLine, which collect what each loader needs. SaveSearchTextW then writes the
 * collected text as wide characters, as its options select. Parsing must therefore come first; the
 * header and text loaders write nothing for headers or parts that were never read.
 */
#include "msgformat/search_loaders.h"

#include "foundation/exceptions.h"
#include "msgformat/encoded_words.h"
#include "msgformat/header_names.h"
#include "platform/utf.h"

namespace {

// Raised by the header loader once the message header is complete.
PELLAM_EXCEPTION_CLASS(EHeaderLoaded, EAbort);

// Headers listed here are decoded as address lists, all others as plain text.
constexpr std::uint32_t kAddressHeaders[] = {
    HeaderNameHash("FROM"),        HeaderNameHash("TO"),          HeaderNameHash("CC"),
    HeaderNameHash("BCC"),         HeaderNameHash("REPLY-TO"),    HeaderNameHash("SENDER"),
    HeaderNameHash("RESENT-FROM"), HeaderNameHash("X-SENDER"),    HeaderNameHash("APPARENTLY-TO"),
    HeaderNameHash("RETURN-PATH"),
};

// The last component of a path written with '/', '\' or a drive letter.
std::u16string FileNamePart(const std::u16string &Name) {
  // A path that ends in a separator gives an empty name, and a colon cuts as well: C:a.txt becomes
  // a.txt.
  std::size_t cut = Name.find_last_of(u"/\\:");
  return cut == std::u16string::npos ? Name : Name.substr(cut + 1);
}

}  // namespace

bool IsXRFCAddressHeader(std::uint32_t Hash) {
  for (std::uint32_t a : kAddressHeaders)
    if (a == Hash) return true;
  return false;
}

// ============================================================================
// TXRFCHeaders

TXRFCHeaders::TXRFCHeaders() { fItems.reserve(16); }

void TXRFCHeaders::Add(std::uint32_t Hash, const std::string &Value) {
  // Headers past the limit are dropped without an error.
  if (Count() >= kMaxHeaders) return;
  fItems.push_back(TXRFCHeaderRecord{Hash, Value, 0, 0});
  // Once Text has run, its loop does not run again, so a late header must be compiled here or it
  // would be missing from the text.
  if (fCompiled) Compile(fItems.back());
}

void TXRFCHeaders::Compile(TXRFCHeaderRecord &R) {
  // The charset is asked for when the header is compiled, not when it is added, so a default set
  // in between still counts.
  std::uint32_t charset = OnGetCharset ? OnGetCharset() : 0;
  std::u16string w;
  DecodeHeaderXlat(R.Text, charset, IsXRFCAddressHeader(R.ID), w);
  std::string line = Utf16ToUtf8(w);
  // Pos and Len count UTF-8 bytes, and Len leaves out the line break: abc and then de give 0 and
  // 3, then 5 and 2.
  R.Pos = static_cast<std::int32_t>(fText.size());
  R.Len = static_cast<std::int32_t>(line.size());
  fText += line;
  fText += "\r\n";
  // The raw text is given up here, so a record can be compiled only once.
  R.Text.clear();
  R.Text.shrink_to_fit();
}

// The answer refers to the live buffer, which a later Add extends.
const std::string &TXRFCHeaders::Text() {
  if (!fCompiled) {
    fCompiled = true;
    for (auto &r : fItems) Compile(r);
  }
  return fText;
}

// ============================================================================
// TXRFCSearchHeaderLoader

TXRFCSearchHeaderLoader::TXRFCSearchHeaderLoader() = default;
TXRFCSearchHeaderLoader::~TXRFCSearchHeaderLoader() = default;

void TXRFCSearchHeaderLoader::ParseStream(TStream &AStream) {
  fHeaders = std::make_unique<TXRFCHeaders>();
  fHeaders->OnGetCharset = [this] { return DefaultCharset; };
  // Only the deliberate stop is caught; any other exception goes on to the caller.
  try {
    TXRFCSearchLoader::ParseStream(AStream);
  } catch (const EHeaderLoaded &) {
    // Raised on purpose once the headers are read: the body is not needed.
  }
}

void TXRFCSearchHeaderLoader::AddLine(std::string_view, std::int64_t, TXRFCRecordType) {}

void TXRFCSearchHeaderLoader::GotHeader(std::uint32_t Hash, const std::string &Header) {
  if (fHeaders) fHeaders->Add(Hash, Header);
}

void TXRFCSearchHeaderLoader::PartHeaderEnd(TXRFCPart *) { throw EHeaderLoaded("header loaded"); }

void TXRFCSearchHeaderLoader::SaveHeadersW(TStream &OutStream) {
  if (!fHeaders) return;
  // The compiled text is UTF-8 whatever the message's charsets were.
  WriteXRFCWideText(OutStream, Utf8ToUtf16(fHeaders->Text()));
  // The empty line closes the header block and keeps it apart from text written after it.
  WriteXRFCWideText(OutStream, u"\r\n");
}

void TXRFCSearchHeaderLoader::SaveSearchTextW(TStream &OutStream, TXRFCSearchSaveOptions Options) {
  if (Options.Has(ssoHeaders)) SaveHeadersW(OutStream);
}

// ============================================================================
// TXRFCSearchTextLoader

void TXRFCSearchTextLoader::AddLine(std::string_view Line, std::int64_t, TXRFCRecordType AType) {
  // Only the lines of a part's body are its content.
  if (AType == rftBody && CurPart && CurPart->Content) CurPart->Content->AddLine(Line);
}

void TXRFCSearchTextLoader::PartHeaderEnd(TXRFCPart *Part) {
  if (!Part || Part->Content) return;
  // The first filter that accepts the part wins, so the order of the list matters. A part that
  // none accepts gets no Content, and AddLine then skips its lines.
  for (const TXRFCTextFilter *f : XRFCTextFilters()) {
    if (!f->IsTextPart(*Part)) continue;
    Part->Filter = f;
    // Content is null until this call, so the charset callback can only be set after it.
    Part->CreateContent();
    Part->Content->OnGetCharset = [this] { return DefaultCharset; };
    return;
  }
}

void TXRFCSearchTextLoader::SavePartsW(TXRFCPart &Part, TStream &OutStream, int Depth) {
  if (Part.Filter) Part.Filter->SavePartW(Part, OutStream);
  else if (Part.Content) Part.Content->SaveTextW(OutStream);
  // The tree is no deeper than the parser's limit of open boundaries.
  if (Depth > kXRFCMaxOpenBoundaries + 1) return;
  // A part's own text goes out before that of its children, which keeps the order of the message.
  for (int i = 0; i < Part.PartCount(); ++i) SavePartsW(*Part.SubPart(i), OutStream, Depth + 1);
}

void TXRFCSearchTextLoader::SaveSearchTextW(TStream &OutStream, TXRFCSearchSaveOptions Options) {
  if (Options.Has(ssoHeaders) || Options.Has(ssoALL)) SaveHeadersW(OutStream);
  // Root is null when no part was read.
  if ((Options.Has(ssoText) || Options.Has(ssoALL)) && Root()) SavePartsW(*Root(), OutStream, 0);
}

// ============================================================================
// TXRFCSearchAttachNameLoader

void TXRFCSearchAttachNameLoader::PartHeaderEnd(TXRFCPart *Part) {
  if (!Part) return;
  std::string raw = Part->GetAStr(21);
  if (raw.empty()) return;
  std::u16string name;
  // Decoding must come before the path is cut: an encoded word can hide a separator, and its
  // base64 text can contain a slash that is none.
  DecodeHeaderW(raw, false, name);
  name = FileNamePart(name);
  if (name.empty()) return;
  // The break goes before every name but the first, so a.txt and b.pdf are joined with no break at
  // the end.
  if (!fFilesW.empty()) fFilesW += u"\r\n";
  fFilesW += name;
}

void TXRFCSearchAttachNameLoader::SaveSearchTextW(TStream &OutStream, TXRFCSearchSaveOptions Options) {
  if (Options.Has(ssoAttachmentNames)) WriteXRFCWideText(OutStream, fFilesW);
}
