/*
 * Builds an outgoing mail message from a tree of parts and writes it as headers plus MIME body. A
 * part that lacks a setting asks its parent, so user, charset, source and options are normally
 * answered by the root. Saving the root first fills in the account's headers, then adds the quoted
 * or forwarded original, then writes header and body, passing the finished text through S/MIME
 * when the options ask for it. S/MIME work started on another thread is posted to the main thread
 * under a ticket and waited for. The source classes supply the original message from a folder, a
 * file, a stream or nothing, and load it on first request.
 */
#include "model/message_maker.h"

#include "foundation/hook_tables.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <unistd.h>

#include "config/config_db.h"
#include "config/workplace_settings.h"
#include "foundation/charsets.h"
#include "foundation/content_types.h"
#include "foundation/file_streams.h"
#include "foundation/files_paths.h"
#include "foundation/messages.h"
#include "foundation/report_except.h"
#include "foundation/system_info.h"
#include "foundation/text_format.h"
#include "foundation/text_utils.h"
#include "model/account.h"
#include "model/attachments.h"
#include "model/content_loader.h"
#include "model/folder.h"
#include "model/folder_store.h"
#include "model/message_record.h"
#include "model/model_services.h"
#include "msgformat/address_lists.h"
#include "msgformat/charset_registry.h"
#include "msgformat/encoded_words.h"
#include "msgformat/header_encoding.h"
#include "msgformat/header_names.h"
#include "msgformat/mail_services.h"
#include "msgformat/mail_text_helpers.h"
#include "msgformat/message_ids.h"
#include "msgformat/mime_coders.h"
#include "msgformat/new_header_maker.h"
#include "msgformat/rfc822_tokens.h"
#include "platform/message_loop.h"
#include "platform/utf.h"

namespace {

// A text part's fEncoding holds one of these hashes, or 0 when no account could be asked for its
// preference.
constexpr std::uint32_t kHash7Bit = HeaderNameHash("7BIT");
constexpr std::uint32_t kHash8Bit = HeaderNameHash("8BIT");
constexpr std::uint32_t kHashQuoted = HeaderNameHash("QUOTED-PRINTABLE");
constexpr std::uint32_t kHashBase64 = HeaderNameHash("BASE64");

// Account values read here.
constexpr std::int32_t kAccDefCharset = 33106;
constexpr std::int32_t kAccOrg = 33142;

// 16384 bytes, shared by the temporary streams here and by the output file in SaveToFileW.
constexpr std::int64_t kLeaseBufferSize = 16 * 1024;

// Everything up to and including the space character is cut, so tabs, CR and LF go too. The cast
// to unsigned matters: with a signed char, the UTF-8 bytes 0xC3 0xA9 would be negative, count as
// blanks and be cut off.
std::string TrimRightA(std::string_view S) {
  std::size_t n = S.size();
  while (n > 0 && static_cast<unsigned char>(S[n - 1]) <= ' ') --n;
  return std::string(S.substr(0, n));
}

// S without CR, LF and NUL: for names and parameters that go into a header line.
std::string WithoutLineBreaks(std::string_view S) {
  std::string r;
  for (char c : S)
    if (c != '\r' && c != '\n' && c != 0) r += c;
  return r;
}

// Header lines trimmed on the right, empty ones dropped, each ending in CR LF.
std::string NormalisedHeaderLines(const std::string &Header) {
  // Callers add the one empty line that ends a header themselves, so none may come from here. "A:
  // 1 \r\n\r\nB: 2" becomes "A: 1\r\nB: 2\r\n".
  std::string out;
  std::size_t pos = 0;
  while (pos < Header.size()) {
    std::size_t end = Header.find('\n', pos);
    if (end == std::string::npos) end = Header.size();
    // Only the right side is trimmed, because a leading blank marks a continuation of the line
    // before it, such as " name=..." under Content-Type.
    const std::string line = TrimRightA(std::string_view(Header).substr(pos, end - pos));
    if (!line.empty()) out += line + "\r\n";
    pos = end + 1;
  }
  return out;
}

bool HasCharAbove(std::u16string_view S, char16_t Limit) {
  return std::any_of(S.begin(), S.end(), [Limit](char16_t c) { return c > Limit; });
}

// A header value as the account writes it: cleaned of CR, LF and NUL, then
// plain or encoded words in Charset (UTF-8 when Charset cannot hold it), as
// an address list when IsAddressList.
std::string EncodeHeaderForAccount(TUser *AUser, const std::u16string &V, const std::string &Charset,
                                   bool IsAddressList) {
  const std::u16string value = CleanHeaderValueW(V);
  if (value.empty()) return std::string();
  // Charset is tried first for the whole value. For an address list this table goes straight to
  // the list encoder, and the UTF-8 check below is not reached.
  TAbstractXLAT *X = GetXlatByName(Charset);
  const THeaderEncodingMode mode = HeaderMakerServices().AccountHeaderEncoding(AUser);
  if (IsAddressList) {
    TRFCAddressList list;
    return list.EncodeTextW(QuoteDisplayNames(value), X, mode, true);
  }
  // Plain ASCII skips the table check, since only characters above 127 can be missing from the
  // charset.
  if (HasCharAbove(value, 127) && !X->CanEncode(value, static_cast<int>(value.size())))
    X = GetXlatByName("utf-8");
  std::string encoded = X->EncodeHeader(value, mode, "\r\n ");
  // A value that already contains a CR was folded by the encoder and is left alone; one over 100
  // characters without a CR is folded here at blanks.
  if (encoded.size() > 100 && encoded.find('\r') == std::string::npos)
    encoded = WrapHeaderLineA(encoded, "\r\n ", " \t", 80);
  return encoded;
}

// Header names a new header may not take when written in upper case.
bool IsRefusedHeaderName(const std::string &Name) {
  static const char *const kRefused[] = {"MIME-VERSION", "MAILER",      "X-MAILER",
                                         "DATE",         "MESSAGE-ID",  "IN-REPLY-TO",
                                         "REFERENCES",   "CONTENT-TYPE", "CONTENT-TRANSFER-ENCODING",
                                         "CONTENT-DISPOSITION"};
  // The comparison is exact, so "DATE" is refused while "Date", as TMessageMaker::MIMEHeader
  // spells it, gets through.
  for (const char *R : kRefused)
    if (Name == R) return true;
  return false;
}

// The headers written first, in this order.
const char *const kFixedOrder[] = {"Return-path", "Date",       "From",        "Sender",     "Reply-to",
                                   "Organization", "To",        "CC",          "BCC",        "X-Mailer",
                                   "Message-ID",  "In-reply-to", "References", "Subject",    "Comments",
                                   "Keywords",    "X-Priority"};

// TMessageMaker::MIMEHeader uses this in its second pass to skip what the first pass has written.
// It ignores case, as the header list does; otherwise "SUBJECT" would appear twice.
bool IsFixedOrderName(const std::string &Name) {
  for (const char *F : kFixedOrder)
    if (CompareTextA(Name, F) == 0) return true;
  return false;
}

// Headers the template processor gets from its own fields rather than as extras.
bool IsTemplateOwnHeader(const std::string &Upper) {
  static const char *const kOwn[] = {"FROM",     "REPLY-TO",    "ORGANIZATION", "TO",      "CC",  "BCC",
                                     "COMMENTS", "RETURN-PATH", "REFERENCES",   "SUBJECT", "DATE"};
  // An exact comparison, so the caller must pass the name in upper case, as
  // ExportHeadersToTemplate does.
  for (const char *O : kOwn)
    if (Upper == O) return true;
  return false;
}

// The name lower-cased with its first letter upper-cased.
std::string CapitalizedName(const std::string &Name) {
  std::string r = LowerCaseAsciiA(Name);
  // Only the very first letter is raised, not the one after each hyphen: "X-MY-TAG" becomes
  // "X-my-tag".
  if (!r.empty() && r[0] >= 'a' && r[0] <= 'z') r[0] = static_cast<char>(r[0] - 32);
  return r;
}

// The built-in header definitions, as the configuration's defaults have
// them: the name as written and whether the value is an address list.
std::unique_ptr<TDataContainer> BuiltinHeaderDefinition(const std::string &Name) {
  static const struct {
    const char *Name;
    bool AddressList;
  } kDefs[] = {{"From", true},      {"Reply-to", true},     {"Sender", true},    {"Organization", false},
               {"To", true},        {"CC", true},           {"BCC", true},       {"Subject", false},
               {"X-Mailer", false}, {"Date", false},        {"Received", false}, {"Comments", false},
               {"Message-ID", false}, {"References", false}, {"Return-path", true}};
  // A name outside the table gives nullptr, which SetHeader answers with a record that has no
  // address-list mark, so the value is encoded as free text.
  for (const auto &D : kDefs) {
    if (CompareTextA(Name, D.Name) != 0) continue;
    auto R = std::make_unique<TDataContainer>();
    R->SetAStr(mmhdr::NameAsWritten, D.Name);
    R->SetAStr(mmhdr::Name, D.Name);
    R->SetBool(mmhdr::IsAddressList, D.AddressList);
    return R;
  }
  return nullptr;
}

// The default URL container: the text as a local file name.
class TFileURLContainer : public TMsgMakerURLContainer {
public:
  explicit TFileURLContainer(const std::u16string &AURL) {
    fPath = TrimW(AURL);
    if (StartsTextW(fPath, u"file://")) fPath = fPath.substr(7);
  }
  // The directory is left out because this name goes into the message header, where the local path
  // has no place.
  std::u16string FileName() override {
    if (fPath.empty()) return std::u16string();
    std::u16string dir, name, ext;
    SplitFileNameW(fPath, dir, name, ext);
    return name + ext;
  }
  // The container owns the stream; the pointer is valid until CloseStream. A file that is missing
  // or cannot be opened gives nullptr, and the next call tries again.
  TStream *OpenStream() override {
    if (!fStream && IsExistingFile(fPath)) {
      auto S = TDosStream::CreateW(fPath, foRead | foShareAllowRead, emAfterCreation);
      if (S && S->Status() == 0) fStream = std::move(S);
    }
    return fStream.get();
  }
  void CloseStream() override { fStream.reset(); }

private:
  std::u16string fPath;
  std::unique_ptr<TDosStream> fStream;
};

// The root maker above a part, nullptr when the tree has none.
TMessageMaker *RootMakerOf(TMsgMakerPart *P) {
  while (P && P->Parent) P = P->Parent;
  // A detached branch may end in an ordinary part, and the cast then gives nullptr. A null P gives
  // the same result.
  return dynamic_cast<TMessageMaker *>(P);
}

// A parameter value for a URL part's name: encoded words escaped and quoted;
// a plain name quoted (with '"' and '\' escaped) when it holds a blank or
// any other character that ends a parameter value.
std::string QuoteParamName(const std::string &Name) {
  if (StartsStrA("=?", Name)) return "\"" + EscapeSpecials(Name, true, false) + "\"";
  static const std::string kSpecials = " ()<>@,;:\\\"/[]?=\t";
  // "a.txt" stays bare and "my file.txt" gets quotes. An empty name counts as needing them, since
  // nothing at all would follow the equals sign otherwise.
  const bool needs = Name.empty() || Name.find_first_of(kSpecials) != std::string::npos ||
                     std::any_of(Name.begin(), Name.end(), [](char c) { return static_cast<unsigned char>(c) < 32; });
  if (!needs) return Name;
  return "\"" + EscapeSpecials(Name, true, false) + "\"";
}

}  // namespace

// Header lookups use the built-in table until ReadHeaderDefinitionsFromConfig replaces the
// function.
TMessageMakerServices::TMessageMakerServices() : FindHeaderDefinition(BuiltinHeaderDefinition) {}

PL_HOOK_TABLE(TMessageMakerServices, MessageMakerServices)

void ReadHeaderDefinitionsFromConfig() {
  // This replaces the built-in table entirely: a name the configuration does not know gives
  // nullptr even if the table lists it. Records already stored in a maker keep the definition they
  // were created with.
  MessageMakerServices().FindHeaderDefinition = [](const std::string &Name) -> std::unique_ptr<TDataContainer> {
    TRFCHeader *H = GetConfigDB()->FindRFCHeader(TrimA(Name));
    if (!H) return nullptr;
    auto R = std::make_unique<TDataContainer>();
    R->SetAStr(mmhdr::NameAsWritten, H->GetAStr(TRFCHeader::rhName));
    R->SetAStr(mmhdr::Name, H->GetAStr(TRFCHeader::rhName));
    R->SetBool(mmhdr::IsAddressList, H->GetBool(TRFCHeader::rhDecode));
    return R;
  };
}

PL_HOOK_TABLE(TOriginalPartFactory, OriginalPartFactory)

// ---- TMsgMakerPart

std::u16string TMsgMakerPart::GetAttachOriginalFiles() {
  // A plain part stores none of these four settings. The getters and setters climb through Parent
  // until a container that keeps them answers; without a parent a getter reports empty or false
  // and a setter does nothing.
  return Parent ? Parent->GetAttachOriginalFiles() : std::u16string();
}
bool TMsgMakerPart::GetIncludeOriginal() { return Parent && Parent->GetIncludeOriginal(); }
bool TMsgMakerPart::GetIncludeOriginalHeader() { return Parent && Parent->GetIncludeOriginalHeader(); }
bool TMsgMakerPart::GetSkipOriginalAttachments() { return Parent && Parent->GetSkipOriginalAttachments(); }
void TMsgMakerPart::SetAttachOriginalFiles(const std::u16string &V) {
  if (Parent) Parent->SetAttachOriginalFiles(V);
}
void TMsgMakerPart::SetIncludeOriginal(bool V) {
  if (Parent) Parent->SetIncludeOriginal(V);
}
void TMsgMakerPart::SetIncludeOriginalHeader(bool V) {
  if (Parent) Parent->SetIncludeOriginalHeader(V);
}
void TMsgMakerPart::SetSkipOriginalAttachments(bool V) {
  if (Parent) Parent->SetSkipOriginalAttachments(V);
}

int TMsgMakerPart::GetCount() { return 0; }

// A single part throws here, whereas a multipart returns nullptr for a bad index. Callers should
// go by GetCount, which is 0 for a single part.
TMsgMakerPart *TMsgMakerPart::GetPart(int) {
  throw EMsgMakerPartError(u"There is no parts in a single MIME part");
}

std::string TMsgMakerPart::GetBoundary() { return Parent ? Parent->GetBoundary() : std::string(); }
void TMsgMakerPart::SetBoundary(const std::string &V) {
  if (Parent) Parent->SetBoundary(V);
}

// A part not yet attached to a tree works with RootUser, so the account seen here can change once
// the part is added to a container.
TUser *TMsgMakerPart::GetUser() { return Parent ? Parent->GetUser() : RootUser(); }
void TMsgMakerPart::SetUser(TUser *V) {
  if (Parent) Parent->SetUser(V);
}

std::string TMsgMakerPart::GetCharset() { return Parent ? Parent->GetCharset() : std::string("utf-8"); }
void TMsgMakerPart::SetCharset(const std::string &V) {
  if (Parent) Parent->SetCharset(V);
}

std::u16string TMsgMakerPart::GetHeader(const std::string &AHeader) {
  return Parent ? Parent->GetHeader(AHeader) : std::u16string();
}
void TMsgMakerPart::SetHeader(const std::string &AHeader, const std::u16string &V) {
  if (Parent) Parent->SetHeader(AHeader, V);
}

TMessageMakerSource *TMsgMakerPart::GetSource() { return Parent ? Parent->GetSource() : nullptr; }
// Ownership moves up with the call. If no ancestor takes the source, it is destroyed when the call
// returns.
void TMsgMakerPart::SetSource(std::unique_ptr<TMessageMakerSource> V) {
  if (Parent) Parent->SetSource(std::move(V));
}

TMsgContent *TMsgMakerPart::GetContent() { return Parent ? Parent->GetContent() : nullptr; }

// An installed hook takes precedence and receives this part; otherwise the template services
// create the processor.
std::unique_ptr<IAccountTemplate> TMsgMakerPart::CreateTemplateProcessor() {
  if (MessageMakerServices().CreateTemplateProcessor) return MessageMakerServices().CreateTemplateProcessor(*this);
  return TemplateServices().CreateAccountTemplate();
}

TDataContainer *TMsgMakerPart::GetOptions() { return Parent ? Parent->GetOptions() : nullptr; }

void TMsgMakerPart::ExportHeadersToTemplate(IAccountTemplate &ATemplate) {
  if (Parent) Parent->ExportHeadersToTemplate(ATemplate);
}

void TMsgMakerPart::AddPart(std::unique_ptr<TMsgMakerPart>) {
  throw EMsgMakerPartError(u"Cannot add a part to a single MIME part");
}

// An attachment given to any part climbs to the top of the tree, so it does not end up nested
// beside a piece of text. At a top that is a single part, AddPart throws.
void TMsgMakerPart::AddAttachment(std::unique_ptr<TMsgMakerPart> APart) {
  if (Parent)
    Parent->AddAttachment(std::move(APart));
  else
    AddPart(std::move(APart));
}

// A part that returns true makes its container keep the multipart form even when it is the only
// child. MIMEHeader of such a part may throw EMsgMakerRawStream, which containers treat as a
// signal rather than an error.
bool TMsgMakerPart::IsRawStream() { return false; }

void TMsgMakerPart::GetPartList(std::vector<TMsgMakerPart *> &) {}

void TMsgMakerPart::SetRawBoundary(const std::string &) {}

std::string TMsgMakerPart::EncodeMimeHeader(const std::u16string &W) {
  if (!HasCharAbove(W, 128)) return UnicodeToCodePage(W, LegacyAnsiCodePage());
  TAbstractXLAT *X = GetXlatByName(GetCharset());
  // The part's charset is used if it can hold every character; otherwise UTF-8 replaces it for the
  // whole text, so no character is lost.
  if (!X->CanEncode(W, static_cast<int>(W.size()))) X = GetXlatByName("utf-8");
  return X->EncodeHeader(W, hemAuto, "\r\n ");
}

// ---- TMsgMakerMultiPart

TMsgMakerMultiPart::TMsgMakerMultiPart() : fBoundary(MakeMimeBoundaryA()) {}

TMsgMakerMultiPart::~TMsgMakerMultiPart() = default;

// KeepsOriginalSettings decides for all eight accessors below whether this container is where the
// climb through Parent stops. Getter and setter must ask the same question, or a value would be
// stored in one object and read from another.
std::u16string TMsgMakerMultiPart::GetAttachOriginalFiles() {
  return KeepsOriginalSettings() ? fOrignialAttMask : TMsgMakerPart::GetAttachOriginalFiles();
}
bool TMsgMakerMultiPart::GetIncludeOriginal() {
  return KeepsOriginalSettings() ? fIncludeOriginal : TMsgMakerPart::GetIncludeOriginal();
}
bool TMsgMakerMultiPart::GetIncludeOriginalHeader() {
  return KeepsOriginalSettings() ? fIncludeOriginalHdr : TMsgMakerPart::GetIncludeOriginalHeader();
}
bool TMsgMakerMultiPart::GetSkipOriginalAttachments() {
  return KeepsOriginalSettings() ? fSkipOrgAtt : TMsgMakerPart::GetSkipOriginalAttachments();
}
void TMsgMakerMultiPart::SetAttachOriginalFiles(const std::u16string &V) {
  if (KeepsOriginalSettings())
    fOrignialAttMask = V;
  else
    TMsgMakerPart::SetAttachOriginalFiles(V);
}
void TMsgMakerMultiPart::SetIncludeOriginal(bool V) {
  if (KeepsOriginalSettings())
    fIncludeOriginal = V;
  else
    TMsgMakerPart::SetIncludeOriginal(V);
}
void TMsgMakerMultiPart::SetIncludeOriginalHeader(bool V) {
  if (KeepsOriginalSettings())
    fIncludeOriginalHdr = V;
  else
    TMsgMakerPart::SetIncludeOriginalHeader(V);
}
void TMsgMakerMultiPart::SetSkipOriginalAttachments(bool V) {
  if (KeepsOriginalSettings())
    fSkipOrgAtt = V;
  else
    TMsgMakerPart::SetSkipOriginalAttachments(V);
}

int TMsgMakerMultiPart::GetCount() { return static_cast<int>(fSubParts.size()); }

// An index outside the list gives nullptr. The container still owns the part that is returned.
TMsgMakerPart *TMsgMakerMultiPart::GetPart(int Idx) {
  if (Idx < 0 || Idx >= GetCount()) return nullptr;
  return fSubParts[static_cast<std::size_t>(Idx)].get();
}

// The climb through Parent stops here, so nested multiparts have separate boundaries and an inner
// end marker cannot close the outer part.
std::string TMsgMakerMultiPart::GetBoundary() { return fBoundary; }

void TMsgMakerMultiPart::SetBoundary(const std::string &V) {
  // Quotes are removed because MIMEHeader adds its own pair: a value given with quotes around abc
  // is stored as abc. If nothing remains, a fresh boundary is generated, so fBoundary does not
  // become empty here.
  std::string b = TrimA(V);
  b.erase(std::remove(b.begin(), b.end(), '"'), b.end());
  // A boundary never spans lines.
  b.erase(std::remove_if(b.begin(), b.end(), [](char c) { return c == '\r' || c == '\n' || c == 0; }), b.end());
  fBoundary = b.empty() ? MakeMimeBoundaryA() : b;
}

// The container takes ownership and becomes the parent, through which the part finds its user,
// charset and options. A null part is ignored, so a factory may return nothing.
void TMsgMakerMultiPart::AddPart(std::unique_ptr<TMsgMakerPart> APart) {
  if (!APart) return;
  APart->Parent = this;
  fSubParts.push_back(std::move(APart));
}

void TMsgMakerMultiPart::InsertPart(int Idx, std::unique_ptr<TMsgMakerPart> APart) {
  if (!APart) return;
  // An index out of range is pulled to the nearer end: with two parts, -1 inserts at the front and
  // 9 appends.
  Idx = std::clamp(Idx, 0, GetCount());
  APart->Parent = this;
  fSubParts.insert(fSubParts.begin() + Idx, std::move(APart));
}

// Gives ownership back to the caller. Only direct children are searched; a part deeper in the tree
// gives nullptr.
std::unique_ptr<TMsgMakerPart> TMsgMakerMultiPart::ExtractPart(TMsgMakerPart *APart) {
  for (auto it = fSubParts.begin(); it != fSubParts.end(); ++it) {
    if (it->get() != APart) continue;
    // The pointer must be moved out before the erase, which would otherwise destroy the part.
    std::unique_ptr<TMsgMakerPart> r = std::move(*it);
    fSubParts.erase(it);
    // With Parent cleared, the part falls back to the defaults for detached parts and holds no
    // pointer to a container that may be freed first.
    r->Parent = nullptr;
    return r;
  }
  return nullptr;
}

std::string TMsgMakerMultiPart::GetSubTypeText() { return fSubType.empty() ? std::string("mixed") : fSubType; }

std::string TMsgMakerMultiPart::MIMEHeader() {
  if (fSubParts.empty()) return std::string();
  // A lone ordinary child takes the place of the multipart and supplies its own header.
  // SaveToStream makes the same test; if the two differed, the header would announce a boundary
  // the body does not use, or the reverse.
  if (fSubParts.size() == 1 && !fSubParts[0]->IsRawStream()) return fSubParts[0]->MIMEHeader();
  return "Content-Type: multipart/" + TrimA(WithoutLineBreaks(GetSubTypeText())) + ";  boundary=\"" + GetBoundary() +
         "\"\r\n";
}

void TMsgMakerMultiPart::SaveToStream(TStream &AStream) {
  if (fSubParts.empty()) return;
  // No delimiters in this case: the child's body directly follows the header that MIMEHeader took
  // from the same child.
  if (fSubParts.size() == 1 && !fSubParts[0]->IsRawStream()) {
    fSubParts[0]->SaveToStream(AStream);
    return;
  }
  const std::string boundary = GetBoundary();
  for (auto &child : fSubParts) {
    std::string header;
    try {
      // The header is requested before anything is written for this child. A raw part can then
      // still refuse by throwing, without a stray delimiter already in the output.
      header = child->MIMEHeader();
    } catch (const EMsgMakerRawStream &) {
      // A raw part gets neither delimiter nor header from here. It is told the boundary first, so
      // that what it writes can fit into this multipart.
      child->SetRawBoundary(boundary);
      child->SaveToStream(AStream);
      continue;
    }
    // With the boundary b1 a part starts with "--b1", its header lines and one empty line; after
    // the last part comes "--b1--". Normalising the header keeps that empty line the only one
    // before the body.
    AStream.WriteString("--" + boundary + "\r\n" + NormalisedHeaderLines(header) + "\r\n");
    child->SaveToStream(AStream);
  }
  AStream.WriteString("--" + boundary + "--\r\n");
}

// Lists direct children only, without going into nested multiparts. The pointers stay owned by
// this container. The header text made here is discarded.
void TMsgMakerMultiPart::GetPartList(std::vector<TMsgMakerPart *> &L) {
  for (auto &child : fSubParts) {
    try {
      child->MIMEHeader();
    } catch (const EMsgMakerRawStream &) {
      // A part given as a raw stream has no header to make: it is listed as it is.
    }
    L.push_back(child.get());
  }
}

// ---- TMsgMakerSinglePart

TMsgMakerSinglePart::TMsgMakerSinglePart(TAttach *AData, bool OwnData) : fData(AData), fOwnData(OwnData) {}

TMsgMakerSinglePart::~TMsgMakerSinglePart() {
  // Without ownership the TAttach belongs to someone else and must stay alive as long as this part
  // is used.
  if (fOwnData) delete fData;
}

std::string TMsgMakerSinglePart::MIMEHeader() {
  if (!fData) return std::string();
  // Trailing line ends are cut and one CR LF is put back. An empty header becomes a bare CR LF,
  // which NormalisedHeaderLines later drops in a multipart.
  std::string h = TrimRightA(fData->GetMIMEHeader(std::string(), GetUser()));
  if (h.empty() || h.back() != '\n') h += "\r\n";
  return h;
}

void TMsgMakerSinglePart::SaveToStream(TStream &AStream) {
  if (fData) fData->WriteEncoded(AStream, true);
}

// ---- TMsgMakerURLPart

TMsgMakerURLPart::TMsgMakerURLPart(const std::u16string &AURL) : fURI(AURL) {}

TMsgMakerURLPart::~TMsgMakerURLPart() = default;

TMsgMakerURLContainer *TMsgMakerURLPart::URL() {
  if (!fURL) {
    // The hook may return nothing for a URL it does not handle, and the text is then treated as a
    // local file. The container is made once, so FileName and OpenStream refer to the same object.
    if (MessageMakerServices().CreateURLContainer) fURL = MessageMakerServices().CreateURLContainer(fURI);
    if (!fURL) fURL = std::make_unique<TFileURLContainer>(fURI);
  }
  return fURL.get();
}

std::string TMsgMakerURLPart::MIMEHeader() {
  // The header is made once and kept, so repeated calls from GetPartList and SaveToStream give
  // identical text.
  if (fHeaderMade) return fHeader;
  const std::u16string fileName = CleanHeaderValueW(URL()->FileName());
  if (!fileName.empty()) {
    // Encoding comes before quoting, because the quoting depends on whether the result is an
    // encoded word. The same value then serves as both name and filename.
    const std::string name = QuoteParamName(EncodeMimeHeader(fileName));
    std::string type = TrimA(UnicodeToCodePage(GetFileContentType(fileName), LegacyAnsiCodePage()));
    // An unknown type is announced as general binary data, so the Content-Type line does not lack
    // a value.
    if (type.empty()) type = "application/octet-stream";
    fHeader = "Content-Type: " + type + ";\r\n name=" + name + "\r\n" + "Content-Transfer-Encoding: base64\r\n" +
              "Content-Disposition: attachment;\r\n filename=" + name + "\r\n";
  } else {
    // Without a usable file name there is nothing to put into the parameters, so name and
    // Content-Disposition are both left out.
    fHeader = "Content-Type: application/octet-stream\r\nContent-Transfer-Encoding: base64\r\n";
  }
  fHeaderMade = true;
  return fHeader;
}

void TMsgMakerURLPart::SaveToStream(TStream &AStream) {
  TMsgMakerURLContainer *U = URL();
  if (TStream *S = U->OpenStream()) {
    // OpenStream can hand back a stream that is already open and partly read, so encoding has to
    // start from the beginning explicitly.
    S->SetPosition(0);
    Base64Coder().EncodeStream(*S, AStream, true);
  }
  U->CloseStream();
}

// ---- TMsgMakerTextPart

TMsgMakerTextPart::TMsgMakerTextPart(const std::u16string &AText) : fTextW(AText) {}

TMsgMakerTextPart::~TMsgMakerTextPart() = default;

// The part's own charset comes first, then the parent's. An unattached part without one uses
// UTF-8.
std::string TMsgMakerTextPart::GetCharset() {
  if (!fCharset.empty()) return fCharset;
  return Parent ? Parent->GetCharset() : std::string("utf-8");
}

void TMsgMakerTextPart::SetCharset(const std::string &V) {
  TXLATTables &tables = XlatTables();
  // A name that resolves to the default table changes nothing, so the part goes on following its
  // parent's charset.
  if (tables.GetXlatByName(V) == tables.DefaultXlat()) return;
  fCharset = V;
  fAnalysed = false;
  // Bytes made from fTextW must be made again in the new charset. Bytes supplied through
  // SetEncodedText stay valid, because there is no Unicode text to rebuild them from.
  if (!fEncoded) fBytesReady = false;
  // A root that has no charset of its own takes over this one, so that the message headers are
  // encoded like the text. Once the root has one, later text parts leave it alone.
  if (TMessageMaker *root = RootMakerOf(this); root && root != static_cast<TMsgMakerPart *>(this) &&
                                               root->OwnCharset().empty())
    root->SetCharset(V);
}

TMsgMakerPart *TMsgMakerTextPart::GetPart(int) {
  throw EMsgMakerPartError(u"There is no parts in a single MIME part");
}

void TMsgMakerTextPart::AddPart(std::unique_ptr<TMsgMakerPart>) {
  throw EMsgMakerPartError(u"Cannot add a part to a single MIME part");
}

std::u16string TMsgMakerTextPart::GetText() {
  // The text has one master form at a time: fTextW when fEncoded is false, fEncodedBytes when it
  // is true. The bytes are decoded with their recorded charset, or with the current one if none
  // has been recorded yet.
  if (!fEncoded) return fTextW;
  return GetXlatByName(fEncodedCharset.empty() ? GetCharset() : fEncodedCharset)->ToUnicode(fEncodedBytes);
}

// Makes the Unicode text the master and drops everything derived from the old one: bytes, their
// charset, the line list and the analysis. Any new cached value has to be reset here and in
// SetEncodedText.
void TMsgMakerTextPart::SetText(const std::u16string &V) {
  fTextW = V;
  fEncoded = false;
  fEncodedBytes.clear();
  fEncodedCharset.clear();
  fBytesReady = false;
  fLines.reset();
  fLinesModified = false;
  fAnalysed = false;
}

std::string TMsgMakerTextPart::GetEncodedText() {
  if (!fEncoded && !fBytesReady) EncodeText();
  return fEncodedBytes;
}

// Makes the given bytes the master. Their charset is left open and is fixed by EncodeText when the
// part is first analysed, so a SetCharset made before that still decides how they are labelled.
void TMsgMakerTextPart::SetEncodedText(const std::string &V) {
  fTextW.clear();
  fEncodedBytes = V;
  fEncodedCharset.clear();
  fEncoded = true;
  fBytesReady = true;
  fLines.reset();
  fLinesModified = false;
  fAnalysed = false;
}

int TMsgMakerTextPart::LineCount() {
  // The list is built on first use and kept until the text is replaced. "a\r\n\r\nb\r\n" gives
  // three lines, "a", an empty one and "b"; the final line end does not add a fourth, and empty
  // text has no lines.
  if (!fLines) {
    fLines = std::make_unique<TStringList>();
    const std::u16string t = GetText();
    std::size_t pos = 0;
    while (pos < t.size()) {
      std::size_t end = t.find(u'\n', pos);
      if (end == std::string::npos) end = t.size();
      std::u16string line = t.substr(pos, end - pos);
      if (!line.empty() && line.back() == u'\r') line.pop_back();
      fLines->Add(line);
      pos = end + 1;
    }
  }
  return fLines->GetCount();
}

std::u16string TMsgMakerTextPart::Line(int Idx) {
  // The call to LineCount also builds fLines, which the next line dereferences, so this check
  // cannot be dropped even for an index known to be valid.
  if (Idx < 0 || Idx >= LineCount()) return std::u16string();
  return fLines->Get(Idx);
}

TAbstractXLAT *TMsgMakerTextPart::XTable() {
  const std::string cs = GetCharset();
  // The charset may come from a parent and change without this part being told, so the cached
  // table is checked against the current name on each call.
  if (!fXTable || fXTableCharset != cs) {
    fXTable = GetXlatByName(cs);
    fXTableCharset = cs;
  }
  return fXTable;
}

void TMsgMakerTextPart::EncodeText() {
  // Bytes supplied from outside are not converted; only the charset they are labelled with is
  // settled.
  if (fEncoded) {
    if (fEncodedCharset.empty()) fEncodedCharset = XTable()->Charset;
    return;
  }
  TAbstractXLAT *X = XTable();
  const int len = static_cast<int>(fTextW.size());
  // When the wanted charset cannot hold the text, a better one is chosen from the text itself. For
  // example, a Western charset gives way if the text contains Cyrillic.
  if (!X->CanEncode(fTextW, len)) {
    std::string best;
    GetBestCharset(fTextW, best);
    TXLATTables &tables = XlatTables();
    TAbstractXLAT *B = tables.GetXlatByName(best);
    // Getting the default table back is treated as a failed lookup. Throwing is preferred to
    // writing text with characters missing.
    if (B == tables.DefaultXlat() || !B->CanEncode(fTextW, len))
      throw Exception(GetProductName() + u" integrity failed, cannot find the " + Utf8ToUtf16(best) + u" charset");
    X = B;
  }
  fEncodedBytes = X->FromUnicode(fTextW);
  // The charset actually used is recorded, which may differ from GetCharset. MIMEHeader announces
  // this one, so label and bytes agree.
  fEncodedCharset = X->Charset;
  fBytesReady = true;
}

// Chooses transfer encoding and charset label once for both MIMEHeader and SaveToStream, so header
// and body match in either call order. The result stays until the text or the part's charset is
// changed.
void TMsgMakerTextPart::Analyse() {
  if (fAnalysed) return;
  EncodeText();
  TMemoryStream M(fEncodedBytes);
  const std::uint32_t flags = AnalyzeTextStream(M, 1000);
  fNeedCharset = (flags & atsEightBit) != 0;
  // Eight-bit characters are not the only reason to leave 7bit: a long line, a trailing blank or a
  // line starting with From is enough. Pure ASCII text with a trailing blank and account setting 1
  // becomes quoted-printable without a charset label.
  if ((flags & (atsEightBit | atsLongLine | atsTrailingBlank | atsFromLine)) == 0) {
    fEncoding = kHash7Bit;
  } else if (TUser *U = GetUser()) {
    // The account setting selects 1 for quoted-printable and 2 for base64; any other value sends
    // the text unencoded as 8bit.
    switch (U->GetInt(accv::EightBitEncode)) {
      case 1: fEncoding = kHashQuoted; break;
      case 2: fEncoding = kHashBase64; break;
      default: fEncoding = kHash8Bit; break;
    }
  } else {
    // Zero matches none of the hashes, so MIMEHeader announces 8bit and SaveToStream writes the
    // bytes unchanged.
    fEncoding = 0;
  }
  fAnalysed = true;
}

std::string TMsgMakerTextPart::MIMEHeader() {
  Analyse();
  const std::string type = TrimA(WithoutLineBreaks(fContentType));
  std::string h = "Content-Type: " + (type.empty() ? std::string("text/plain") : type);
  if (fNeedCharset) h += "; charset=\"" + fEncodedCharset + "\"";
  // No transfer encoding line is needed for 7bit, which is the MIME default when the field is
  // absent.
  if (fEncoding != kHash7Bit) {
    h += "\r\nContent-Transfer-Encoding: ";
    h += fEncoding == kHashQuoted ? "quoted-printable" : fEncoding == kHashBase64 ? "base64" : "8bit";
  }
  h += "\r\n";
  return h;
}

void TMsgMakerTextPart::SaveToStream(TStream &AStream) {
  Analyse();
  // Empty text writes nothing, not even the closing line end.
  if (fEncodedBytes.empty()) return;
  TMemoryStream M(fEncodedBytes);
  if (fEncoding == kHashQuoted) {
    EncodeQuotedPrintableStream(M, AStream, true);
  } else if (fEncoding == kHashBase64) {
    Base64Coder().EncodeStream(M, AStream, true);
  } else {
    // Unencoded text need not end in a line break, so one is added. Without it, a following
    // boundary could be glued to the last line and not be recognised.
    AStream.WriteString(fEncodedBytes);
    AStream.WriteString("\r\n");
  }
}

// ---- TMessageMaker

TMessageMaker::TMessageMaker(TUser *AUser) : fUser(AUser), fOptions(std::make_unique<TDataContainer>()) {
  // Names match in any letter case, so "Subject" and "SUBJECT" share one record. Headers without a
  // fixed place are written in the sorted order of this list.
  fHeader.SetCaseSensitive(false);
  fHeader.SetSorted(true);
}

TMessageMaker::TMessageMaker(TUser *AUser, std::unique_ptr<TMessageMakerSource> ASource) : TMessageMaker(AUser) {
  fSource = std::move(ASource);
}

TMessageMaker::~TMessageMaker() {
  // Parts may ask the root while they go; free them before the root's state.
  fSubParts.clear();
  FreeHeaders();
}

void TMessageMaker::FreeHeaders() {
  // The list holds plain pointers released by SetHeader, so the records must be deleted before the
  // list is cleared.
  for (int i = 0; i < fHeader.GetCount(); ++i) delete fHeader.GetObject(i);
  fHeader.Clear();
}

TUser *TMessageMaker::GetUser() { return fUser; }
void TMessageMaker::SetUser(TUser *V) { fUser = V; }

// The message's own charset comes first, then the account's default, then the default table's. The
// parts beneath reach this through Parent.
std::string TMessageMaker::GetCharset() {
  if (!fCharset.empty()) return fCharset;
  if (fUser) {
    const std::string def = TrimA(fUser->GetAStr(kAccDefCharset));
    if (!def.empty()) return def;
  }
  return XlatTables().DefaultXlat()->Charset;
}

void TMessageMaker::SetCharset(const std::string &V) {
  TXLATTables &tables = XlatTables();
  const std::string name = TrimA(V);
  if (name.empty()) return;
  // An unknown name also resolves to the default table, so that result is accepted only if the
  // name really is the default's. A rejected name leaves the previous charset in place.
  if (tables.GetXlatByName(name) == tables.DefaultXlat() &&
      CompareTextA(name, tables.DefaultXlat()->Charset) != 0)
    return;
  fCharset = name;
}

std::u16string TMessageMaker::GetHeader(const std::string &AHeader) {
  int idx = 0;
  // An absent header and one with an empty value look the same to the caller.
  if (!fHeader.Find(TrimA(AHeader), idx)) return std::u16string();
  auto *rec = static_cast<TDataContainer *>(fHeader.GetObject(idx));
  return rec ? rec->GetWStr(mmhdr::Value) : std::u16string();
}

void TMessageMaker::SetHeader(const std::string &AHeader, const std::u16string &V) {
  // A name never carries a line break or a colon into the header.
  std::string name;
  for (char c : AHeader)
    if (c != '\r' && c != '\n' && c != 0 && c != ':') name += c;
  name = TrimA(name);
  if (name.empty()) return;
  int idx = 0;
  // For a known header only the value changes; its written name and address-list mark stay. This
  // comes before the refusal check, so a header already in the list can be updated under any
  // spelling.
  if (fHeader.Find(name, idx)) {
    if (auto *rec = static_cast<TDataContainer *>(fHeader.GetObject(idx))) rec->SetWStr(mmhdr::Value, V);
    return;
  }
  if (IsRefusedHeaderName(name)) return;
  std::unique_ptr<TDataContainer> rec = MessageMakerServices().FindHeaderDefinition(name);
  if (!rec) {
    rec = std::make_unique<TDataContainer>();
    const std::string written = CapitalizedName(name);
    rec->SetAStr(mmhdr::NameAsWritten, written);
    rec->SetAStr(mmhdr::Name, written);
  }
  rec->SetWStr(mmhdr::Value, V);
  // The list takes over the record here, and FreeHeaders deletes it.
  fHeader.AddObject(name, rec.release());
}

TMessageMakerSource *TMessageMaker::GetSource() { return fSource.get(); }

void TMessageMaker::SetSource(std::unique_ptr<TMessageMakerSource> V) {
  // fContent is only borrowed from the source, so it is cleared before the old source and its
  // content are destroyed.
  fContent = nullptr;
  fSource = std::move(V);
}

TMsgContent *TMessageMaker::GetContent() {
  // While the result is null the source is asked again, but the source remembers a failed load and
  // does not repeat it.
  if (!fContent && fSource) fContent = fSource->GetContent();
  return fContent;
}

TDataContainer *TMessageMaker::GetOptions() { return fOptions.get(); }

void TMessageMaker::ExportHeadersToTemplate(IAccountTemplate &ATemplate) {
  for (int i = 0; i < fHeader.GetCount(); ++i) {
    auto *rec = static_cast<TDataContainer *>(fHeader.GetObject(i));
    if (!rec) continue;
    // These names are skipped because the template processor would otherwise receive them twice,
    // once as a field and once as an extra.
    if (IsTemplateOwnHeader(UpperCaseAsciiA(fHeader.Get(i)))) continue;
    ATemplate.AddExtraHeader(rec->GetAStr(mmhdr::NameAsWritten), Utf16ToUtf8(rec->GetWStr(mmhdr::Value)));
  }
}

// Ends the climb begun in TMsgMakerPart::AddAttachment: the attachment becomes a direct child of
// the message.
void TMessageMaker::AddAttachment(std::unique_ptr<TMsgMakerPart> APart) { AddPart(std::move(APart)); }

// The base class is named explicitly because this class's MIMEHeader calls ContentHeader; an
// ordinary virtual call would recurse without end.
std::string TMessageMaker::ContentHeader() { return TMsgMakerMultiPart::MIMEHeader(); }

TDateTime TMessageMaker::MessageDate() { return NowLocal(); }

void TMessageMaker::AddOriginalParts() {
  if (fOriginalPartsAdded) return;
  // The flag is set before any work, so listing the parts and then saving adds the original once.
  // It is also set when there is no source, and a source given later adds no parts.
  fOriginalPartsAdded = true;
  TMessageMakerSource *src = GetSource();
  if (!src) return;
  TOriginalPartFactory &F = OriginalPartFactory();
  // The order of these three calls is the order in the message: original header, original message,
  // then picked files. A missing factory function skips its part.
  if (GetIncludeOriginalHeader() && F.OrigHeader) AddPart(F.OrigHeader(src));
  if (GetIncludeOriginal() && F.OrigMessage) AddPart(F.OrigMessage(src, !GetSkipOriginalAttachments()));
  const std::u16string mask = TrimW(GetAttachOriginalFiles());
  if (!mask.empty() && F.OrigFiles) AddPart(F.OrigFiles(src, mask));
}

std::u16string TMessageMaker::GetTemplate() { return std::u16string(); }
void TMessageMaker::SetTemplate(const std::u16string &) {}

std::u16string TMessageMaker::GetDelay() { return fOptions->GetWStr(mmopt::DelayText); }
void TMessageMaker::SetDelay(const std::u16string &V) { fOptions->SetWStr(mmopt::DelayText, V); }

std::string TMessageMaker::GetMessageID() {
  // The id is created on first request and kept until MIMEHeader clears it, so the delay link and
  // the Message-ID line of one header carry the same id.
  if (fMessageID.empty()) {
    std::string id;
    for (char c : HeaderMakerServices().MakeMessageID(fUser))
      if (c != '\r' && c != '\n' && c != 0) id += c;
    fMessageID = TrimA(id);
  }
  return fMessageID;
}

void TMessageMaker::SetMessageID(const std::string &V) { fMessageID = V; }

// Fills From, Reply-to and Organization from the account, once per maker. A non-empty account
// value replaces what was set before; an empty one leaves the header as it is.
void TMessageMaker::PrepareContent() {
  if (fContentPrepared) return;
  fContentPrepared = true;
  if (!fUser) return;
  const TNameAddress from = TemplateServices().GetUserFromAddress(fUser);
  const std::u16string fromText = FormatNameAddr(TrimW(from.Name), TrimW(from.Address));
  if (!TrimW(fromText).empty()) SetHeader("From", fromText);
  const TNameAddress reply = TemplateServices().GetUserReplyToAddress(fUser);
  const std::u16string replyText = FormatNameAddr(TrimW(reply.Name), TrimW(reply.Address));
  // Reply-to is set only when it differs from From, including the display name, since replies go
  // to From anyway.
  if (!TrimW(replyText).empty() && CompareTextW(replyText, fromText) != 0) SetHeader("Reply-to", replyText);
  const std::u16string org = TrimW(fUser->GetWStr(kAccOrg));
  if (!org.empty()) SetHeader("Organization", org);
}

// A header with no name or no value after cleaning yields no line, so an empty CC does not leave a
// bare "CC: " in the message.
std::string TMessageMaker::HeaderLine(TDataContainer &Rec) {
  const std::string name = TrimA(WithoutLineBreaks(Rec.GetAStr(mmhdr::NameAsWritten)));
  if (name.empty()) return std::string();
  const std::string value =
      EncodeHeaderForAccount(fUser, Rec.GetWStr(mmhdr::Value), GetCharset(), Rec.GetBool(mmhdr::IsAddressList));
  if (value.empty()) return std::string();
  std::string line = name + ": " + value;
  // A folded value may already end in a line break; a second one would make an empty line and end
  // the header early.
  if (line.back() != '\n') line += "\r\n";
  return line;
}

// Generated headers are stored through SetHeader and so replace those of an earlier call. The
// account's headers are not added here: PrepareContent has to run first, as SaveToStream ensures.
std::string TMessageMaker::MIMEHeader() {
  // 1. A new message id for every header.
  fMessageID.clear();
  // 2. The content lines; an empty line among them would end the header early.
  const std::string content = "MIME-Version: 1.0\r\n" + NormalisedHeaderLines(ContentHeader());
  // 3. Delayed sending.
  const std::u16string delay = GetDelay();
  if (!delay.empty() && fUser) {
    SetHeader("X-Pellam-Delay", delay);
    // This call creates the id that step 5 writes, so the link in the organizer event points to
    // this very message.
    const std::string id = StripAngleBracketsA(GetMessageID());
    const std::u16string outbox = fUser->Outbox ? fUser->Outbox->FullUserNameSearchable() : std::u16string();
    const std::u16string url = DelayedSendUrl(Utf8ToUtf16(id), outbox);
    const std::u16string subject = GetHeader("Subject");
    const std::u16string title = GetLngString(3059) + u"\"" + subject + u"\"";
    if (auto ev = OrganizerServices().AddDelayedSendEvent(url, delay, title))
      SetHeader("X-Pellam-Delay-Event", Utf8ToUtf16(IntToStrA(ev->StoredID)));
  }
  // 4. Date.
  SetHeader("Date", Utf8ToUtf16(DateTimeToRfc822Local(MessageDate())));
  // 5. Message-ID.
  if (const std::string id = GetMessageID(); !id.empty()) SetHeader("Message-ID", Utf8ToUtf16(id));
  // 6. X-Mailer.
  const bool useXMailer = MessageMakerServices().UseXMailer ? MessageMakerServices().UseXMailer()
                                                            : WorkplaceSettings().UseXMailerNew;
  if (useXMailer) {
    const std::u16string mailer = GetProgramNameVersion();
    if (!mailer.empty()) SetHeader("X-Mailer", mailer);
  }
  // 7. Priority and confirmation requests.
  const std::int32_t priority = fOptions->GetInt(mmopt::Priority);
  // A positive option gives high and a negative one low. Zero leaves an X-Priority header set by
  // the caller untouched.
  if (priority > 0)
    SetHeader("X-Priority", u"2 (High)");
  else if (priority < 0)
    SetHeader("X-Priority", u"4 (Low)");
  const bool readConfirm = fOptions->GetInt(mmopt::ReadConfirmation) > 0;
  const bool receipt = fOptions->GetInt(mmopt::DeliveryReceipt) > 0;
  if (readConfirm || receipt) {
    std::u16string addr;
    // The first of these headers with a usable address receives the confirmations, so Return-path
    // wins over Reply-to and From. The account's own address is used only if all three fail.
    for (const char *H : {"Return-path", "Reply-to", "From"}) {
      addr = TrimW(ExtractAddressW(CleanHeaderValueW(GetHeader(H))));
      if (!addr.empty()) break;
    }
    if (addr.empty() && fUser) addr = TrimW(TemplateServices().GetUserFromAddress(fUser).Address);
    if (!addr.empty()) {
      if (readConfirm) {
        SetHeader("X-Confirm-reading-to", addr);
        SetHeader("Disposition-notification-to", addr);
      }
      if (receipt) SetHeader("Return-receipt-to", addr);
    }
  }
  // 8. In-reply-to from the last id of References.
  if (const std::u16string refs = GetHeader("References"); !refs.empty()) {
    const std::string narrow = TrimA(NarrowToAsciiA(CleanHeaderValueW(refs), '_'));
    const std::string last = ExtractMsgID(narrow);
    if (!last.empty()) SetHeader("In-reply-to", Utf8ToUtf16(last));
  }
  // 9. The header lines.
  std::string out;
  // First pass: headers with a fixed place, looked up by name so that the sorted order of the list
  // does not matter here.
  for (const char *F : kFixedOrder) {
    int idx = 0;
    if (!fHeader.Find(F, idx)) continue;
    if (auto *rec = static_cast<TDataContainer *>(fHeader.GetObject(idx))) out += HeaderLine(*rec);
  }
  // The MIME lines stand between the fixed headers and the rest; the second pass then writes only
  // what the first did not cover.
  out += content;
  for (int i = 0; i < fHeader.GetCount(); ++i) {
    if (IsFixedOrderName(fHeader.Get(i))) continue;
    if (auto *rec = static_cast<TDataContainer *>(fHeader.GetObject(i))) out += HeaderLine(*rec);
  }
  return out;
}

void TMessageMaker::WriteMessage(TStream &AStream) {
  AStream.WriteString(MIMEHeader());
  AStream.WriteString("\r\n");
  // The base method is called by name because this class's own SaveToStream leads back to
  // WriteMessage.
  TMsgMakerMultiPart::SaveToStream(AStream);
}

namespace {

// An S/MIME task handed to the main thread, with the streams it works on
// (declared first, so they outlive the task that points at them).
struct TPostedCryptoTask {
  std::unique_ptr<TStream> In, Out;
  std::unique_ptr<TCryptoSmallTask> Task;
};

// Tasks posted and not yet taken, by ticket.
struct TPostedTasks {
  std::mutex Lock;
  std::map<std::uintptr_t, std::shared_ptr<TPostedCryptoTask>> Tasks;
};

TPostedTasks &PostedTasks() {
  static TPostedTasks *table = new TPostedTasks;  // outlives late messages at exit
  return *table;
}

std::uintptr_t AddPostedTask(std::shared_ptr<TPostedCryptoTask> Task) {
  TPostedTasks &T = PostedTasks();
  std::lock_guard<std::mutex> guard(T.Lock);
  const std::uintptr_t ticket = NewMainThreadTicket();
  // The map shares ownership with the thread that waits, so either side can let go first.
  T.Tasks.emplace(ticket, std::move(Task));
  return ticket;
}

// Finding and removing happen under one lock, so a ticket is handed out once. If the main thread
// and the waiting thread both ask, the later one gets nullptr.
std::shared_ptr<TPostedCryptoTask> TakePostedTask(std::uintptr_t Ticket) {
  TPostedTasks &T = PostedTasks();
  std::lock_guard<std::mutex> guard(T.Lock);
  auto it = T.Tasks.find(Ticket);
  if (it == T.Tasks.end()) return nullptr;
  auto task = std::move(it->second);
  T.Tasks.erase(it);
  return task;
}

}  // namespace

// Runs a posted task on the thread that receives the message. False means the ticket was withdrawn
// or already used. The local pointer keeps task and streams alive even if the waiting thread gives
// up meanwhile.
bool RunPostedMsgMakerTask(std::uintptr_t Ticket) {
  std::shared_ptr<TPostedCryptoTask> posted = TakePostedTask(Ticket);
  if (!posted) return false;
  posted->Task->_Execute();
  return true;
}

bool TMessageMaker::ProcessSMIME(TStream &In, TStream &Out, bool Sign, bool Encrypt) {
  bool processed = false;
  // An installed handler replaces the whole process. It has to set processed to true, or
  // SaveToStream reports an S/MIME failure.
  if (OnSMIMEEncode) {
    OnSMIMEEncode(*this, In, Out, Sign, Encrypt, processed);
    return processed;
  }
  TMainWindowServices &W = MainWindowServices();
  // Without a main window there is nobody to hand the task to: run it here.
  if (W.IsMainThread() || !W.MainWindowExists()) {
    // Here the caller's streams can be used directly, since the task is finished before this
    // function returns.
    TSMIME_Cryptor task(fUser, Encrypt, Sign, &Out, &In);
    task._Execute();
    return task.OK;
  }
  // The main thread may still run the task after this wait gives up, so the
  // task owns copies of both streams and is shared with the ticket table.
  auto posted = std::make_shared<TPostedCryptoTask>();
  posted->In = std::make_unique<TTempBufStream>(kLeaseBufferSize, true);
  posted->Out = std::make_unique<TTempBufStream>(kLeaseBufferSize, true);
  posted->In->CopyFrom(In, 0);
  posted->In->SetPosition(0);
  posted->Task = std::make_unique<TSMIME_Cryptor>(fUser, Encrypt, Sign, posted->Out.get(), posted->In.get());
  TCryptoSmallTask &task = *posted->Task;
  // The task must be in the table before the message is posted, because the main thread may handle
  // it immediately and would find no ticket.
  const std::uintptr_t ticket = AddPostedTask(posted);
  W.PostToMainWindow(WM_MSGMAKER_TASK, kMsgMakerSMIMETaskCode, ticket);
  bool finished = false;
  DispatchingWait(
      [&] {
        // Either event ends the wait, as does the loss of the main window. In the last case
        // finished stays false and the call counts as failed.
        finished = task.OKEvent->WaitFor(0) || task.ErrorEvent->WaitFor(0);
        return finished || !W.MainWindowExists();
      },
      SMIMETaskTimeoutMs);
  // Forget the ticket first: a task not yet started then never starts, and
  // one already taken keeps its own reference.
  TakePostedTask(ticket);
  if (!finished) {
    const Exception late(u"the main thread did not run the S/MIME task in time");
    WriteExLog(u"MessageMaker", u"TMessageMaker.ProcessSMIME", &late);
    return false;
  }
  if (!task.OK) return false;
  // The result reaches the caller's stream only after success, so a failed or late posted task
  // writes nothing to Out.
  Out.CopyFrom(*posted->Out, 0);
  return true;
}

void TMessageMaker::SaveToStream(TStream &AStream) {
  PrepareContent();
  AddOriginalParts();
  const bool sign = fOptions->GetInt(mmopt::Sign) > 0;
  const bool encrypt = fOptions->GetInt(mmopt::Encrypt) > 0;
  const bool smime = fOptions->GetInt(mmopt::UseSMIME) > 0;
  const bool pgp = fOptions->GetInt(mmopt::UsePGP) > 0;
  // Protection needs both an action, sign or encrypt, and a method, S/MIME or OpenPGP. When both
  // methods are set, S/MIME is used.
  if (!((sign || encrypt) && (smime || pgp))) {
    WriteMessage(AStream);
    return;
  }
  // OpenPGP has no back end here: refuse rather than send the message
  // unprotected or write nothing.
  if (!smime)
    throw EMsgMakerSecurityModeError(sign && encrypt ? u"OpenPGP signing and encryption is not available"
                                     : sign          ? u"OpenPGP signing is not available"
                                                     : u"OpenPGP encryption is not available");
  // S/MIME works on the complete message, headers included, so it is first written to a temporary
  // stream and rewound.
  TTempBufStream temp(kLeaseBufferSize, true);
  WriteMessage(temp);
  temp.SetPosition(0);
  // A failure becomes an exception, so the caller cannot take the output for a finished message.
  if (!ProcessSMIME(temp, AStream, sign, encrypt)) throw EMsgMakerSMIMEError(u"S/MIME processing failed");
}

void TMessageMaker::GetPartList(std::vector<TMsgMakerPart *> &L) {
  // The same preparation as in SaveToStream, so the list includes the original's parts. Both steps
  // run only once, so listing before saving does not double anything.
  PrepareContent();
  AddOriginalParts();
  TMsgMakerMultiPart::GetPartList(L);
}

std::u16string TMessageMaker::SaveToFileW(const std::u16string &AFileW) {
  std::u16string name = TrimW(AFileW);
  // An empty name means a temporary file; the return value is then the only way for the caller to
  // learn where the message is.
  if (name.empty()) name = MakeTempFileName();
  TBufStream S(name, foWrite | foNew, emAlways, kLeaseBufferSize);
  SaveToStream(S);
  return name;
}

// ---- Sources

TMessageMakerSource::~TMessageMakerSource() { FreeContent(); }

void TMessageMakerSource::FreeContent() {
  // Content is deleted only if the source owns it. Clearing the loaded flag as well lets the next
  // GetContent load again.
  if (Content && fContentOwned) delete Content;
  Content = nullptr;
  fContentLoaded = false;
  fLeasedStream.reset();
}

TMsgContent *TMessageMakerSource::GetContent() {
  if (!fContentLoaded) {
    // Set before loading, so a load that returns null is remembered and not repeated until
    // FreeContent.
    fContentLoaded = true;
    Content = CreateContent();
    fContentOwned = OwnsContent();
  }
  return Content;
}

// The source owns the stream and returns the same one each time. It is rewound only when created,
// so a later reader has to set the position itself.
TStream *TMessageMakerSource::GetLeasedStream() {
  if (!fLeasedStream) {
    auto S = std::make_unique<TTempBufStream>(kLeaseBufferSize, true);
    SaveContentToStream(*S);
    S->SetPosition(0);
    fLeasedStream = std::move(S);
  }
  return fLeasedStream.get();
}

void TMessageMakerSource::SavePartsToStream(TStream &, TMessagePartSaver *) {}

TMsgMakerFolderSource::TMsgMakerFolderSource(TMailFolder *AFolder, std::int32_t AMessageIndex)
    : fFolder(AFolder), fMessageIndex(AMessageIndex) {}

TMsgContent *TMsgMakerFolderSource::CreateContent() {
  if (!fFolder) return nullptr;
  TMsgContentLoader L;
  L.User = fFolder->User;
  // release hands the content over as a plain pointer, which the base class keeps and frees
  // according to OwnsContent.
  return L.LoadFromFolderByIndex(fFolder, fMessageIndex).release();
}

void TMsgMakerFolderSource::SaveContentToStream(TStream &S) {
  if (!fFolder) return;
  TStoredMessageRead R;
  // If the stored message cannot be read, nothing is written and the leased stream is simply
  // empty.
  if (!ReadStoredMessage(fFolder, fMessageIndex, R)) return;
  S.CopyFrom(*R.Stream, 0);
}

TUser *TMsgMakerFolderSource::GetUser() { return fFolder ? fFolder->User : nullptr; }
TMailFolder *TMsgMakerFolderSource::GetFolder() { return fFolder; }

TMsgMakerMessageSource::TMsgMakerMessageSource(TMailMessage *AMsg)
    : TMsgMakerFolderSource(AMsg ? AMsg->Folder : nullptr, AMsg ? AMsg->BaseIdx : -1),
      Msg(AMsg ? AMsg->_Copy(true) : nullptr) {}

TMsgMakerMessageSource::~TMsgMakerMessageSource() {
  // Gives back the reference taken through _Copy in the constructor. A null message took none.
  if (Msg) Msg->DecUse();
}

TMsgMakerFileSource::TMsgMakerFileSource(const std::u16string &AFileNameW, bool ADeleteAfter, TUser *AUser)
    : fNameW(AFileNameW), fDeleteAfter(ADeleteAfter), fUser(AUser) {}

TMsgMakerFileSource::~TMsgMakerFileSource() {
  // The file goes with the source when deletion was asked for, so the source must live until the
  // message has been saved.
  if (fDeleteAfter && !fNameW.empty()) unlink(Utf16ToUtf8(fNameW).c_str());
}

TMsgContent *TMsgMakerFileSource::CreateContent() {
  if (!IsExistingFile(fNameW)) return nullptr;
  TMsgContentLoader L;
  L.User = fUser;
  return L.LoadFromFileW(fNameW).release();
}

void TMsgMakerFileSource::SaveContentToStream(TStream &S) {
  if (!IsExistingFile(fNameW)) return;
  auto F = TDosStream::CreateW(fNameW, foRead | foShareAllowRead, emAfterCreation);
  // A file that is missing or cannot be opened leaves S unchanged and raises no error here.
  if (!F || F->Status() != 0) return;
  S.CopyFrom(*F, 0);
}

TMailFolder *TMsgMakerFileSource::GetFolder() { return fUser ? fUser->Inbox : nullptr; }

TMsgMakerStreamSource::TMsgMakerStreamSource(TStream *AStream, TUser *AUser) : fStream(AStream), fUser(AUser) {}

TMsgContent *TMsgMakerStreamSource::CreateContent() {
  if (!fStream) return nullptr;
  // The content is read from the beginning whatever the current position, which moves the position
  // of the stream that was passed in.
  fStream->SetPosition(0);
  TMsgContentLoader L;
  L.User = fUser;
  return L.LoadFromStream(fStream).release();
}

void TMsgMakerStreamSource::SaveContentToStream(TStream &S) {
  if (fStream) S.CopyFrom(*fStream, 0);
}

TMailFolder *TMsgMakerStreamSource::GetFolder() { return fUser ? fUser->Inbox : nullptr; }

TMsgMakerEmptySource::TMsgMakerEmptySource(TUser *AUser, TMailFolder *AFolder) : fUser(AUser), fFolder(AFolder) {}

TMsgContent *TMsgMakerEmptySource::CreateContent() {
  // Gives a new message a content object with user and folder but no stored message behind it,
  // which the index -1 expresses.
  auto *C = new TMsgContent();
  C->User = fUser;
  C->Folder = GetFolder();
  C->BaseIndex = -1;
  return C;
}

void TMsgMakerEmptySource::SaveContentToStream(TStream &) {}

TStream *TMsgMakerEmptySource::GetLeasedStream() {
  // There is nothing to copy, so an empty memory stream takes the place of the temporary one made
  // by the base class.
  if (!fLeasedStream) fLeasedStream = std::make_unique<TMemoryStream>();
  return fLeasedStream.get();
}

TMailFolder *TMsgMakerEmptySource::GetFolder() {
  // An explicitly given folder wins over the user's Outbox; with neither, the result is nullptr.
  if (fFolder) return fFolder;
  return fUser ? fUser->Outbox : nullptr;
}

// ---- S/MIME tasks

TCryptoSmallTask::TCryptoSmallTask(TUser *AUser, bool AEncrypt, bool ASign, TStream *AOutStream, TStream *AInStream)
    : User(AUser),
      ErrorEvent(std::make_unique<TPellamEvent>(true, false)),
      OKEvent(std::make_unique<TPellamEvent>(true, false)),
      InStream(AInStream),
      OutStream(AOutStream),
      Sign(ASign),
      Encrypt(AEncrypt) {}

void TSMIME_Cryptor::MainAction() {
  OK = false;
  try {
    // Signing adds 2 and encrypting adds 1, so signing alone is mode 2 and both together are mode
    // 3.
    const int mode = (Sign ? 2 : 0) + (Encrypt ? 1 : 0);
    if (InStream && OutStream && MessageMakerServices().SMIMEProcessStream(*InStream, *OutStream, mode, User)) {
      // OK is set before the event, because the waiting thread reads OK as soon as the event wakes
      // it.
      OK = true;
      OKEvent->SetEvent();
      return;
    }
  } catch (const std::exception &e) {
    WriteExLog(u"MessageMaker", u"TSMIME_Cryptor.MainAction", &e);
  }
  // A false result, a missing stream and a caught exception all end here. Without this event the
  // waiting thread would sit out its full timeout.
  ErrorEvent->SetEvent();
}
