#include "model/part_savers.h"

#include <algorithm>
#include <vector>

#include "config/workplace_settings.h"
#include "foundation/charsets.h"
#include "foundation/system_info.h"
#include "foundation/text_reader.h"
#include "foundation/text_utils.h"
#include "msgformat/address_lists.h"
#include "msgformat/charset_registry.h"
#include "msgformat/encoded_words.h"
#include "msgformat/header_names.h"
#include "msgformat/mail_text_helpers.h"
#include "msgformat/new_header_maker.h"

namespace {

namespace hh {
constexpr std::uint32_t To = HeaderNameHash("TO");
constexpr std::uint32_t Cc = HeaderNameHash("CC");
constexpr std::uint32_t Bcc = HeaderNameHash("BCC");
constexpr std::uint32_t ApparentlyTo = HeaderNameHash("APPARENTLY-TO");
constexpr std::uint32_t ReturnPath = HeaderNameHash("RETURN-PATH");
constexpr std::uint32_t ResentFrom = HeaderNameHash("RESENT-FROM");
constexpr std::uint32_t From = HeaderNameHash("FROM");
constexpr std::uint32_t ReplyTo = HeaderNameHash("REPLY-TO");
constexpr std::uint32_t Sender = HeaderNameHash("SENDER");
constexpr std::uint32_t XSender = HeaderNameHash("X-SENDER");
constexpr std::uint32_t ContentType = HeaderNameHash("CONTENT-TYPE");
constexpr std::uint32_t ContentDisposition = HeaderNameHash("CONTENT-DISPOSITION");
constexpr std::uint32_t ContentID = HeaderNameHash("CONTENT-ID");
constexpr std::uint32_t ContentMD5 = HeaderNameHash("CONTENT-MD5");
}  // namespace hh

// Deeper part trees than the parser builds are not walked.
constexpr int kMaxWalkDepth = kMaxPartNesting + 4;

bool IsAddressField(std::uint32_t ID) {
  switch (ID) {
    case hh::To: case hh::Cc: case hh::Bcc: case hh::ApparentlyTo: case hh::From: case hh::ReplyTo:
    case hh::Sender: case hh::ResentFrom: case hh::XSender:
      return true;
    default:
      return false;
  }
}

// An address field of the original without its "LIST" and "FILE" addresses;
// a field that holds none of them stays byte for byte, one left without any
// address becomes empty (dropped).
void StripPseudoAddresses(std::string &Text) {
  std::size_t colon = Text.find(':');
  if (colon == std::string::npos) return;
  TRFCAddressList L;
  L.AddFromString(std::string_view(Text).substr(colon + 1));
  bool found = false;
  for (int i = 0; i < L.Count() && !found; ++i) found = IsPseudoAddress(L.GetAddr(i));
  if (!found) return;
  std::string kept;
  for (int i = 0; i < L.Count(); ++i) {
    if (IsPseudoAddress(L.GetAddr(i))) continue;
    std::string one = TrimA(L.GetNameWithAddr(i));
    if (one.empty()) continue;
    if (!kept.empty()) kept += ", ";
    kept += one;
  }
  if (kept.empty()) Text.clear();
  else Text = Text.substr(0, colon) + ": " + kept;
}

// Unicode text in the ANSI code page, without CR, LF and NUL.
std::string AnsiValue(std::u16string_view V) { return UnicodeToCodePage(CleanHeaderValueW(V), LegacyAnsiCodePage()); }

std::string WithoutLineBreaks(std::string_view V) {
  std::string r;
  r.reserve(V.size());
  for (char c : V)
    if (c != '\r' && c != '\n' && c != '\0') r += c;
  return TrimA(r);
}

bool IsLeaf(const TRFCMessagePart *P) { return P->ChildCount() == 0; }

}  // namespace

// ---- TMessagePartSaver

TMessagePartSaver::TMessagePartSaver(TMessageMakerSource *ASource) : fSource(ASource) {}

TMessagePartSaver::~TMessagePartSaver() = default;

void TMessagePartSaver::SaveToStream(TStream *S) {
  if (fSource && S) fSource->SaveContentToStream(*S);
}

TStream *TMessagePartSaver::LeasedStream() { return fSource ? fSource->GetLeasedStream() : nullptr; }

bool TMessagePartSaver::ParseSource() {
  if (fParsed) return fContent != nullptr;
  fParsed = true;
  TStream *L = LeasedStream();
  if (!L || L->GetSize() <= 0) return false;
  fParser = std::make_unique<TRFCMessageParser>(L);
  fContent = fParser->Parse();
  if (!fContent || !fContent->Structure()) {
    fContent = nullptr;
    return false;
  }
  return true;
}

void TMessagePartSaver::WriteText(TStream *S, std::string_view Text) {
  if (!S || Text.empty()) return;
  S->WriteBuffer(Text.data(), static_cast<std::int64_t>(Text.size()));
  fLastByte = static_cast<unsigned char>(Text.back());
}

void TMessagePartSaver::CopyRange(TStream *S, std::int64_t Pos, std::int64_t Size) {
  TStream *L = LeasedStream();
  if (!S || !L || Pos < 0 || Size <= 0) return;
  const std::int64_t total = L->GetSize();
  if (Pos >= total) return;
  Size = std::min(Size, total - Pos);
  if (L->Seek(Pos, soBeginning) != Pos) return;
  std::vector<char> buf(static_cast<std::size_t>(std::min<std::int64_t>(Size, 65536)));
  while (Size > 0) {
    std::int64_t n = L->Read(buf.data(), std::min<std::int64_t>(Size, static_cast<std::int64_t>(buf.size())));
    if (n <= 0) break;
    WriteText(S, std::string_view(buf.data(), static_cast<std::size_t>(n)));
    Size -= n;
  }
}

void TMessagePartSaver::EnsureLineEnd(TStream *S) {
  if (fLastByte >= 0 && fLastByte != '\n') WriteText(S, "\r\n");
}

// ---- TMessagePartHeaderChanger

void TMessagePartHeaderChanger::SaveToStream(TStream *S) {
  if (!S || !ParseSource()) return;
  ProcessHeader(S);
  ProcessBody(S);
}

std::int64_t TMessagePartHeaderChanger::HeaderStart() const {
  // The parser skips empty lines before the first field; so does the copy.
  return fContent ? std::max<std::int64_t>(fContent->Structure()->fStart, 0) : 0;
}

std::int64_t TMessagePartHeaderChanger::BodyStart() const {
  return fContent ? HeaderStart() + std::max<std::int32_t>(fContent->Structure()->fHeaderSize, 0) : 0;
}

void TMessagePartHeaderChanger::ProcessHeader(TStream *S) {
  TStream *L = LeasedStream();
  if (!L) return;
  const std::int64_t start = HeaderStart();
  if (L->Seek(start, soBeginning) != start) return;
  std::unique_ptr<TTextReader> R = NewTextReaderRange(L, BodyStart() - start);
  auto complete = [&](std::string &Field) {
    if (Field.empty()) return;
    Field.erase(std::remove(Field.begin(), Field.end(), '\0'), Field.end());
    const std::uint32_t id = GetBufHeading(Field.data(), static_cast<std::int64_t>(Field.size()));
    if (IsAddressField(id)) StripPseudoAddresses(Field);
    if (!Field.empty() && OKHeader(id, Field) && !Field.empty()) {
      WriteText(S, Field);
      WriteText(S, "\r\n");
    }
    Field.clear();
  };
  std::string field, line;
  while (R && !R->Eof) {
    R->GetStr(line);
    if (line.empty()) break;
    if ((line[0] == ' ' || line[0] == '\t') && !field.empty()) {
      field += "\r\n";
      field += line;
    } else {
      complete(field);
      field.swap(line);
    }
  }
  complete(field);
  FinishHeaders(S);
  WriteText(S, "\r\n");
}

void TMessagePartHeaderChanger::ProcessBody(TStream *S) {
  TStream *L = LeasedStream();
  if (!L) return;
  const std::int64_t from = BodyStart();
  CopyRange(S, from, L->GetSize() - from);
}

// ---- TMessageAttachSaver

bool TMessageAttachSaver::IsPartOK(TRFCMessagePart *P) {
  const bool first = fFirstPart;
  fFirstPart = false;
  if (fStoreFiles || !P) return true;
  if (!P->IsAttachment()) return true;
  return first && P->fContentTypeID == mime_hash::TEXT && P->fDispositionID != mime_hash::ATTACHMENT;
}

bool TMessageAttachSaver::IsMultipartOriginal() const {
  TRFCMessagePart *root = fContent ? fContent->Structure() : nullptr;
  return root && root->IsMultipart() && !root->GetItem(part_item::Boundary).empty();
}

TRFCMessagePart *TMessageAttachSaver::SinglePart() const {
  TRFCMessagePart *root = fContent ? fContent->Structure() : nullptr;
  if (!root) return nullptr;
  // The parser gives a single-part message's root a copy of itself as its one child.
  return root->ChildCount() == 1 ? root->Child(0) : root;
}

void TMessageAttachSaver::ProcessHeader(TStream *S) {
  fReplaceContentType = false;
  // The header is judged with the allowance the body gets, so that the
  // header is changed exactly when the body is left out.
  fFirstPart = true;
  if (!IsMultipartOriginal()) {
    TRFCMessagePart *P = SinglePart();
    if (P && !P->IsMultipart() && P->IsAttachment() && !IsPartOK(P)) fReplaceContentType = true;
  }
  TMessagePartHeaderChanger::ProcessHeader(S);
}

bool TMessageAttachSaver::OKHeader(std::uint32_t ID, std::string &Text) {
  if (!fReplaceContentType) return true;
  switch (ID) {
    case hh::ContentDisposition: case hh::ContentID: case hh::ContentMD5:
      return false;
    case hh::ContentType:
      Text = "Content-Type: text/plain";
      return true;
    default:
      return true;
  }
}

void TMessageAttachSaver::ProcessBody(TStream *S) {
  fFirstPart = true;
  if (fStoreFiles) {
    TMessagePartHeaderChanger::ProcessBody(S);
    return;
  }
  if (IsMultipartOriginal()) {
    WalkMultipart(S, fContent->Structure(), 0);
    return;
  }
  TRFCMessagePart *P = SinglePart();
  if (P && P->IsAttachment() && !IsPartOK(P)) return;
  TMessagePartHeaderChanger::ProcessBody(S);
}

bool TMessageAttachSaver::HasAcceptedLeaf(TRFCMessagePart *Node, int Depth) {
  if (!Node || Depth > kMaxWalkDepth) return false;
  for (int i = Node->ChildCount() - 1; i >= 0; --i) {
    TRFCMessagePart *C = Node->Child(i);
    if (IsLeaf(C) ? IsPartOK(C) : HasAcceptedLeaf(C, Depth + 1)) return true;
  }
  return false;
}

void TMessageAttachSaver::WalkMultipart(TStream *S, TRFCMessagePart *Node, int Depth) {
  if (!HasAcceptedLeaf(Node, Depth)) return;
  const std::string boundary = Node->GetItem(part_item::Boundary);
  const std::string line = "--" + boundary + "\r\n";
  for (int i = 0; i < Node->ChildCount(); ++i) {
    TRFCMessagePart *C = Node->Child(i);
    if (IsLeaf(C)) {
      if (!IsPartOK(C)) continue;
      EnsureLineEnd(S);
      WriteText(S, line);
      CopyRange(S, C->GetPos(), C->fSize);
    } else if (HasAcceptedLeaf(C, Depth + 1)) {
      EnsureLineEnd(S);
      WriteText(S, line);
      CopyRange(S, C->GetPos(), C->fHeaderSize);
      WalkMultipart(S, C, Depth + 1);
    }
  }
  // A last part that ran to the end of a damaged original may lack its line end.
  EnsureLineEnd(S);
  WriteText(S, "--" + boundary + "--\r\n");
}

// ---- TNoAttachSaver

bool TNoAttachSaver::IsPartOK(TRFCMessagePart *P) {
  fFirstPart = false;
  if (!P || !P->IsAttachment()) return true;
  const bool named = !P->GetFileNameW(false, kNoCharsetIndex).empty();
  return !(named && P->fDispositionID != mime_hash::INLINE && P->GetItem(part_item::ContentID).empty());
}

// ---- TMessageRedirector

std::string TMessageRedirector::EncodeAddressHeader(const std::u16string &V) {
  const std::u16string clean = CleanHeaderValueW(V);
  if (clean.empty()) return {};
  std::string cs = fContent ? fContent->Structure()->FindCharsetA() : std::string();
  TAbstractXLAT *X = cs.empty() ? XlatTables().DefaultXlat() : GetXlatByName(cs);
  TRFCAddressList L;
  return L.EncodeTextW(clean, X, hemAuto, true);
}

void TMessageRedirector::ProcessHeader(TStream *S) {
  AddTo = kAllRedirectFields;
  AddResender = true;
  TMessageAttachSaver::ProcessHeader(S);
}

bool TMessageRedirector::OKHeader(std::uint32_t ID, std::string &Text) {
  auto recipient = [&](TRedirectField F, const char *Name, const std::u16string &Value) {
    Text.clear();
    if (!(AddTo & F)) return true;
    AddTo &= ~static_cast<unsigned>(F);
    std::string enc = EncodeAddressHeader(Value);
    if (!enc.empty()) Text = std::string(Name) + enc;
    return true;
  };
  switch (ID) {
    case hh::To: return recipient(rdfTo, "To: ", fNewAddress);
    case hh::Cc: return recipient(rdfCC, "CC: ", fNewCC);
    case hh::Bcc: return recipient(rdfBCC, "BCC: ", fNewBCC);
    case hh::ResentFrom:
      if (!AddResender) return false;
      AddResender = false;
      // An empty field would be malformed: without a resender the line goes.
      Text = EncodeAddressHeader(fResender);
      if (!Text.empty()) Text = "Resent-from: " + Text;
      return true;
    case hh::ApparentlyTo: case hh::ReturnPath:
      return false;
    default:
      // The program's own private fields stay with the original.
      if (StartsTextA(Text, "X-Pellam-")) return false;
      return TMessageAttachSaver::OKHeader(ID, Text);
  }
}

void TMessageRedirector::FinishHeaders(TStream *S) {
  const struct {
    TRedirectField F;
    const char *Name;
    const std::u16string *Value;
  } fields[] = {{rdfTo, "To: ", &fNewAddress}, {rdfCC, "CC: ", &fNewCC}, {rdfBCC, "BCC: ", &fNewBCC}};
  for (const auto &f : fields) {
    if (!(AddTo & f.F)) continue;
    std::string enc = EncodeAddressHeader(*f.Value);
    if (!enc.empty()) WriteText(S, std::string(f.Name) + enc + "\r\n");
  }
  if (AddResender) {
    std::string enc = EncodeAddressHeader(fResender);
    if (!enc.empty()) WriteText(S, "Resent-From: " + enc + "\r\n");
  }
}

// ---- TMessageLinearSaver

bool TMessageLinearSaver::IsPartOK(TRFCMessagePart *P) {
  if (!P || !P->IsAttachment()) return false;
  const std::u16string name = TrimW(P->GetFileNameW(false, kNoCharsetIndex));
  if (name.empty()) return false;
  const std::u16string f = TrimW(fFilter);
  if (f.empty() || f == u"*" || f == u"*.*") return true;
  return MatchesMaskList(UpperCaseW(name), f);
}

void TMessageLinearSaver::WriteLeaves(TStream *S, TRFCMessagePart *P, int Depth) {
  if (!P || Depth > kMaxWalkDepth) return;
  if (IsLeaf(P)) {
    if (!IsPartOK(P)) return;
    EnsureLineEnd(S);
    WriteText(S, "--" + fBoundary + "\r\n");
    CopyRange(S, P->GetPos(), P->fSize);
    return;
  }
  for (int i = 0; i < P->ChildCount(); ++i) WriteLeaves(S, P->Child(i), Depth + 1);
}

void TMessageLinearSaver::SaveToStream(TStream *S) {
  if (!S || !ParseSource()) return;
  WriteLeaves(S, fContent->Structure(), 0);
  // The enclosing multipart writes its next boundary line right after us.
  EnsureLineEnd(S);
}

// ---- TMessageReadConfirmationSender

std::string TMessageReadConfirmationSender::DispositionText() const {
  std::string r = fAutoCreation ? "automatic-action" : "manual-action";
  r += fAutoSend ? "/MDN-sent-automatically;" : "/MDN-sent-manually;";
  switch (fStatus) {
    case 1: r += "Dispatched"; break;
    case 2: r += "Processed"; break;
    case 3: r += "Deleted"; break;
    case 4: r += "Denied"; break;
    case 5: r += "Failed"; break;
    default: r += "Displayed"; break;
  }
  static const char *const kNames[] = {"error", "warning", "superseded", "expired", "mailbox-terminated"};
  std::string mods;
  for (unsigned m = mdnError; m <= mdnMboxTerminated; ++m)
    if (fModifiers.Contains(static_cast<TMDNModifier>(m))) mods += std::string(",") + kNames[m];
  std::string x = AnsiValue(fXModifiers);
  if (!x.empty()) mods += "," + x;
  if (!mods.empty()) mods[0] = '/';
  return r + mods;
}

void TMessageReadConfirmationSender::SaveToStream(TStream *S) {
  if (!S) return;
  std::string origRcpt, msgID;
  if (ParseSource()) {
    origRcpt = WithoutLineBreaks(fContent->GetItem(93));
    // The field of the original usually names its address type already.
    std::size_t semi = origRcpt.find(';');
    if (semi != std::string::npos && CompareTextA(TrimA(origRcpt.substr(0, semi)), "rfc822") == 0)
      origRcpt = TrimA(origRcpt.substr(semi + 1));
    msgID = AnsiValue(fContent->DeKludge(fContent->GetItem(5), false));
  }
  WriteText(S, "Reporting-UA: " + AnsiValue(fSenderAddr) + "; " + AnsiValue(GetProgramNameVersionAscii()) + "\r\n");
  if (!origRcpt.empty()) WriteText(S, "Original-Recipient: rfc822;" + origRcpt + "\r\n");
  std::string finalRcpt = AnsiValue(fFinalRcpt);
  if (!finalRcpt.empty()) WriteText(S, "Final-Recipient: rfc822;" + finalRcpt + "\r\n");
  if (!msgID.empty()) WriteText(S, "Original-Message-ID: " + msgID + "\r\n");
  WriteText(S, "Disposition: " + DispositionText() + "\r\n");
}

// ---- Original-message parts

std::unique_ptr<TMessagePartSaver> TMsgMakerOrigMsgHeader::CreatePartSaver() {
  return std::make_unique<TMessageHeaderSaver>(fSource);
}

std::string TMsgMakerOrigMsgHeader::MIMEHeader() { return "Content-Type: text/rfc822-header\r\n"; }

void TMsgMakerOrigMsgHeader::SaveToStream(TStream &AStream) {
  std::unique_ptr<TMessagePartSaver> saver = CreatePartSaver();
  if (!saver) return;
  saver->SaveToStream(&AStream);
  if (saver->LastByte() >= 0 && saver->LastByte() != '\n') AStream.WriteString("\r\n");
}

std::unique_ptr<TMessagePartSaver> TMsgMakerOrigMessage::CreatePartSaver() {
  auto saver = std::make_unique<TMessageAttachSaver>(fSource);
  saver->SetStoreFiles(fStoreFiles);
  return saver;
}

std::string TMsgMakerOrigMessage::MIMEHeader() {
  return "Content-type: message/rfc822; name=1.eml\r\nContent-Disposition: attachment; filename=1.eml\r\n";
}

std::unique_ptr<TMessagePartSaver> TMsgMakerOrigFiles::CreatePartSaver() {
  auto saver = std::make_unique<TMessageLinearSaver>(fSource);
  saver->SetFilter(fMask);
  saver->SetBoundary(fBoundary);
  return saver;
}

std::string TMsgMakerOrigFiles::MIMEHeader() {
  throw EMsgMakerRawStream(
      u"Attached files from the original message must be saved as a raw stream.\r"
      u"This exception is a special trick, so just ignore it please.");
}

void RegisterOriginalPartMakers() {
  TOriginalPartFactory &F = OriginalPartFactory();
  F.OrigHeader = [](TMessageMakerSource *S) -> std::unique_ptr<TMsgMakerPart> {
    return std::make_unique<TMsgMakerOrigMsgHeader>(S);
  };
  F.OrigMessage = [](TMessageMakerSource *S, bool StoreFiles) -> std::unique_ptr<TMsgMakerPart> {
    return std::make_unique<TMsgMakerOrigMessage>(S, StoreFiles);
  };
  F.OrigFiles = [](TMessageMakerSource *S, const std::u16string &Mask) -> std::unique_ptr<TMsgMakerPart> {
    return std::make_unique<TMsgMakerOrigFiles>(S, Mask);
  };
}

namespace {
// The maker core makes the original-message parts through its table.
struct TRegisterOriginalParts {
  TRegisterOriginalParts() { RegisterOriginalPartMakers(); }
} gRegisterOriginalParts;
}  // namespace
