/*
 * Builds a message content with attachments from a stored or streamed mail message, prepares it
 * for display and can write it out as text. A load by folder index finds the message's stream,
 * parses it, copies header items into the content, walks the MIME tree into a flat part list, adds
 * attachments found in TNEF blocks and finally sorts and names the parts. The loader's fields for
 * folder, user, source file, offset and encryption are shared state: they must be set before
 * parsing, since the attachment hook reads them while parts are created.
 */
#include "model/content_loader.h"

#include "foundation/hook_tables.h"

#include <algorithm>
#include <array>
#include <map>
#include <mutex>

#include "foundation/exceptions.h"
#include "foundation/file_streams.h"
#include "foundation/messages.h"
#include "foundation/name_hashes.h"
#include "foundation/report_except.h"
#include "foundation/text_format.h"
#include "foundation/text_utils.h"
#include "config/config_db.h"
#include "msgformat/charset_registry.h"
#include "msgformat/encoded_words.h"
#include "msgformat/mail_services.h"
#include "model/account.h"
#include "model/account_settings.h"
#include "msgformat/html_to_text.h"
#include "msgformat/message_parser.h"
#include "msgformat/rfc_message.h"
#include "msgformat/tnef.h"
#include "model/folder.h"
#include "model/folder_store.h"
#include "model/model_services.h"
#include "model/msg_actions.h"
#include "foundation/lists.h"
#include "platform/utf.h"

namespace {

constexpr std::uint32_t kHashHTML = HeaderNameHash("HTML");
constexpr std::uint32_t kHashXHTML = HeaderNameHash("X-HTML");
constexpr std::uint32_t kHashPARTIAL = HeaderNameHash("PARTIAL");
constexpr std::uint32_t kHashPGPKEYS = HeaderNameHash("PGP-KEYS");
constexpr std::uint32_t kHashMSTNEF = HeaderNameHash("MS-TNEF");

// MarkInlineGroups writes this item on parsed parts, and CombineTextParts compares it to find
// texts from the same multipart.
constexpr int kItemGroupPath = 122;
constexpr int kItemFeedURL = 118;
// Upper bound of the item copies in SCtoDC and Normalise. It must not fall below kItemGroupPath,
// or the group path would no longer reach the attachments.
constexpr int kMaxStringItem = 122;

bool IsHtmlSub(std::uint32_t S) { return S == kHashHTML || S == kHashXHTML; }

bool IsTextPart(TAttach &A) { return A.GetDword(attach_id::TypeHash) == mime_hash::TEXT; }
bool IsHtmlPart(TAttach &A) { return IsTextPart(A) && IsHtmlSub(A.GetDword(attach_id::SubTypeHash)); }

std::uint32_t Utf8XlatIndex() { return XlatIndexByName("UTF-8"); }

// Decoded data of a part begin, after up to 32 leading bytes, with <HTML> or <X-HTML>.
bool LooksLikeHtml(TAttach &A) {
  std::unique_ptr<TMemoryStream> M = A.GetMemStream();
  if (!M) return false;
  const std::string &D = M->DataString();
  // 33 start positions, offsets 0 to 32, allow for the 32 leading bytes.
  std::size_t Lim = std::min<std::size_t>(D.size(), 33);
  for (std::size_t i = 0; i < Lim; ++i) {
    if (D[i] != '<') continue;
    // Seven characters after the bracket are compared, enough for "X-HTML>", so at least eight
    // bytes must remain here. The first '<' decides: data beginning with "<!DOCTYPE html>" gives
    // false, even if an <html> tag follows.
    if (D.size() - i < 8) return false;
    std::string W = UpperCaseAsciiA(std::string_view(D).substr(i + 1, 7));
    return W.rfind("HTML>", 0) == 0 || W == "X-HTML>";
  }
  return false;
}

// A TNEF attachment made straight into a model part.
class TTnefModelAttachment : public TTnefAttachment {
public:
  // The stream is handed to the part while fStream keeps a plain pointer to it for the TNEF reader
  // to fill. Data may therefore be used no longer than the part lives, also after Take has moved
  // the part out.
  TTnefModelAttachment() {
    auto S = std::make_unique<TMemoryStream>();
    fStream = S.get();
    fPart = std::make_unique<TAttachRawStream>(S.release(), true);
  }
  TMemoryStream &Data() override { return *fStream; }
  void SetFileTimeValue(int ValueId, TFileTime Time) override {
    fPart->SetInt64(ValueId, static_cast<std::int64_t>(Time));
  }
  void SetItemW(int Item, const std::u16string &Value) override { fPart->SetAStr(Item, Utf16ToUtf8(Value)); }
  void SetBasicsExW(const std::u16string &Name, const std::u16string &ContentType, std::uint32_t SubTypeId,
                    std::uint32_t TypeId, int Encoding) override {
    // The TNEF interface passes the subtype before the type, the model part takes the type first;
    // swapping them here would mislabel the attachment.
    fPart->SetBasicsExW(Name, ContentType, static_cast<TDataEncoding>(Encoding), TypeId, SubTypeId);
  }
  std::unique_ptr<TAttach> Take() { return std::move(fPart); }

private:
  TMemoryStream *fStream;
  std::unique_ptr<TAttachRawStream> fPart;
};

void InstallTnefMaker() {
  // The hook is process-wide and CheckTNEF calls this for each message, so the once flag keeps
  // concurrent loads from assigning it at the same time.
  static std::once_flag Once;
  std::call_once(Once, [] {
    TnefModelHooks().CreateAttachRawStream = [] { return std::make_unique<TTnefModelAttachment>(); };
  });
}

// Any other maker's records are copied into a model part.
std::unique_ptr<TAttach> TnefToAttach(std::unique_ptr<TTnefAttachment> T) {
  // Records from the maker installed above give up their finished part without copying. A record
  // of neither known class yields null, which CheckTNEF skips.
  if (auto *M = dynamic_cast<TTnefModelAttachment *>(T.get())) return M->Take();
  auto *R = dynamic_cast<TTnefRawAttachment *>(T.get());
  if (!R) return nullptr;
  auto S = std::make_unique<TMemoryStream>(R->fData.DataString());
  auto A = std::make_unique<TAttachRawStream>(S.release(), true);
  A->SetBasicsExW(R->FileName, R->ContentType, static_cast<TDataEncoding>(R->Encoding), R->TypeId, R->SubTypeId);
  // Empty type texts and zero times mean that the record had none, so those items stay unset
  // instead of being stored as blank or zero values.
  if (!R->TypeItem.empty()) A->SetAStr(part_item::MainType, Utf16ToUtf8(R->TypeItem));
  if (!R->SubTypeItem.empty()) A->SetAStr(part_item::SubType, Utf16ToUtf8(R->SubTypeItem));
  if (R->ModificationTime) A->SetInt64(3067, static_cast<std::int64_t>(R->ModificationTime));
  if (R->CreationTime) A->SetInt64(3068, static_cast<std::int64_t>(R->CreationTime));
  return A;
}

std::string TypeKey(TRFCMessagePart &P) {
  // Both halves are trimmed and upper-cased: "text" and " Plain" give "TEXT/PLAIN". With both
  // items missing the result is a lone "/".
  return UpperCaseAsciiA(TrimA(P.GetItem(part_item::MainType)) + "/" + TrimA(P.GetItem(part_item::SubType)));
}

THtmlEscapeSet EscapeOf(std::string_view Chars) {
  THtmlEscapeSet S;
  for (char C : Chars) S.set(static_cast<unsigned char>(C));
  return S;
}

}  // namespace

PL_HOOK_TABLE(TMsgLoaderServices, MsgLoaderServices)

PL_HOOK_TABLE(TSecureContentHooks, SecureContentHooks)

bool MsgHTMLViewerCanView(TAttach &Part) {
  std::uint32_t T = Part.GetDword(attach_id::TypeHash);
  // The PARTIAL type is accepted because AddPartialNotice labels its clickable notice PARTIAL with
  // subtype HTML.
  if ((T == mime_hash::TEXT || T == kHashPARTIAL) && IsHtmlSub(Part.GetDword(attach_id::SubTypeHash))) return true;
  // Otherwise the file name decides, whatever the declared type: "Page.Htm" is upper-cased and
  // matches ".HTM".
  std::string N = UpperCaseAsciiA(Utf16ToUtf8(Part.GetFileNameW()));
  for (std::string_view E : {".HTML", ".HTM", ".SHTML"})
    if (N.size() >= E.size() && N.compare(N.size() - E.size(), E.size(), E) == 0) return true;
  return false;
}

// ---------------------------------------------------------------- TMsgContent

TMsgContent::TMsgContent() { SetInt(attach_id::XTableIndex, -1); }

TMsgContent::~TMsgContent() {
  // A destructor cannot raise: a content freed while still in use is logged.
  if (fUseCount.load() > 0) {
    Exception E(u"TMsgContent was destroyed before release");
    WriteExLog(u"MsgLoader", u"Destroy", &E);
  }
  // Gives back the reference that SetSelection took, which may delete the selection.
  if (fSelection) fSelection->DecUse();
}

void TMsgContent::IncUse() { fUseCount.fetch_add(1); }

void TMsgContent::DecUse() {
  // fetch_sub returns the old count, so of several threads releasing at once exactly one sees zero
  // and deletes the object. Nothing may touch the content after that. A call at count zero puts
  // the count back and raises.
  std::int32_t N = fUseCount.fetch_sub(1) - 1;
  if (N < 0) {
    fUseCount.fetch_add(1);
    throw Exception(u"TMsgContent.DecUse - negative reference counter");
  }
  if (N == 0) delete this;
}

// Takes ownership of the part, fills in the message's charset where the part has none, and keeps
// the body text marks up to date before appending. A null part is refused with -1.
int TMsgContent::AddPart(std::unique_ptr<TAttach> A) {
  if (!A) return -1;
  if (TrimA(A->GetAStr(attach_id::CharsetName)).empty())
    A->SetAStr(attach_id::CharsetName, GetAStr(part_item::Charset));
  if (IsTextPart(*A)) {
    // The message's table index goes to a text part that comes first or is already marked as body
    // text. A part with a fixed charset keeps its own table.
    if ((fParts.empty() || A->GetBool(content_id::IsBodyText)) && !A->GetBool(content_id::CharsetFixed))
      A->SetInt(attach_id::XTableIndex, GetInt(attach_id::XTableIndex));
    // The first text part to arrive becomes body text. Later ones keep whatever mark they came
    // with, such as the one set by WalkAlternative.
    if (!GetBool(content_id::HasBodyText)) A->SetBool(content_id::IsBodyText, true);
    SetBool(content_id::HasBodyText, true);
  }
  return TTreeDataContainer::AddPart(std::move(A));
}

// Moves the part out to the caller; the indexes of the parts behind it drop by one. An index out
// of range gives null and changes nothing.
std::unique_ptr<TAttach> TMsgContent::TakePart(int Idx) {
  if (Idx < 0 || Idx >= static_cast<int>(fParts.size())) return nullptr;
  std::unique_ptr<TAttach> A = std::move(fParts[static_cast<std::size_t>(Idx)]);
  fParts.erase(fParts.begin() + Idx);
  return A;
}

TAttach *TMsgContent::FindPart(const std::u16string &ID) {
  // Only a "cid:" reference (by Content-ID) and an exact Content-Location
  // name a part: a part's file name names nothing, or any picture on the
  // web whose address ends in that name would show the attachment instead.
  const bool isCid = ID.size() >= 4 && CompareTextW(ID.substr(0, 4), u"CID:") == 0;
  const std::u16string Cid = isCid ? ID.substr(4) : std::u16string();
  // Searching from the end lets the part added last win when several carry the same ID. This pass
  // compares exactly.
  for (int i = static_cast<int>(fParts.size()) - 1; i >= 0; --i) {
    TAttach *A = fParts[static_cast<std::size_t>(i)].get();
    if (!Cid.empty() && A->GetCID() == Cid) return A;
    if (!ID.empty() && (A->GetWStr(attach_id::ContentLocation) == ID || A->GetCLID() == ID)) return A;
  }
  if (Cid.empty()) return nullptr;
  // A second pass ignores case, so "cid:IMG1" still finds "img1", but an exact match anywhere in
  // the list is preferred.
  for (int i = static_cast<int>(fParts.size()) - 1; i >= 0; --i) {
    TAttach *A = fParts[static_cast<std::size_t>(i)].get();
    if (CompareTextW(A->GetCID(), Cid) == 0) return A;
  }
  return nullptr;
}

// Copies the raw header line by line, filtering by header name, and writes CR LF after each kept
// line whatever line break the source used.
void TMsgContent::CopyHeaders(TStream &OutStream, TMsgCopyHeaderOptions Options) {
  static const std::uint32_t ContentHeaders[] = {
      HeaderNameHash("CONTENT-TYPE"), HeaderNameHash("CONTENT-TRANSFER-ENCODING"),
      HeaderNameHash("CONTENT-DISPOSITION"), HeaderNameHash("CONTENT-ID"),
      HeaderNameHash("CONTENT-DESCRIPTION"), HeaderNameHash("CONTENT-MD5")};
  const std::string Raw = GetAStr(content_id::RawHeader);
  // Keep outlives the loop pass because a folded header spans several lines. It starts false, so a
  // continuation line with no header before it is dropped.
  bool Keep = false;
  std::size_t Pos = 0;
  while (Pos < Raw.size()) {
    std::size_t E = Raw.find_first_of("\r\n", Pos);
    std::string Line = Raw.substr(Pos, E == std::string::npos ? std::string::npos : E - Pos);
    if (E == std::string::npos) {
      Pos = Raw.size();
    } else {
      // CR LF counts as one break; a lone CR or a lone LF ends a line as well.
      Pos = E + ((Raw[E] == '\r' && E + 1 < Raw.size() && Raw[E + 1] == '\n') ? 2 : 1);
    }
    // The blank line that closes the raw header is dropped here; a caller who wants one asks for
    // choAddEmptyLine.
    if (Line.empty()) continue;
    // A line starting with a blank or a tab continues the header above and shares its fate. Under
    // choSubjectOnly, "Subject: long" followed by " title" copies both lines.
    if (Line[0] != ' ' && Line[0] != '\t') {
      std::size_t C = Line.find(':');
      std::uint32_t H = HeaderNameHash(UpperCaseAsciiA(Line.substr(0, C)));
      // With both options set, choSubjectOnly wins and the content header list is not consulted.
      if (Options & choSubjectOnly)
        Keep = H == HeaderNameHash("SUBJECT");
      else if (Options & choNoContent)
        Keep = std::find(std::begin(ContentHeaders), std::end(ContentHeaders), H) == std::end(ContentHeaders);
      else
        Keep = true;
    }
    if (Keep) {
      OutStream.WriteBuffer(Line.data(), static_cast<std::int64_t>(Line.size()));
      OutStream.WriteBuffer("\r\n", 2);
    }
  }
  if (Options & choAddEmptyLine) OutStream.WriteBuffer("\r\n", 2);
}

std::u16string TMsgContent::TextW() {
  // The text is taken from the first text part, later ones are not tried, and it is cached once it
  // is not empty. Later calls return the cached text without asking the part again.
  if (!xfTextW.empty()) return xfTextW;
  for (auto &P : fParts)
    if (IsTextPart(*P)) {
      xfTextW = P->TextW();
      break;
    }
  return xfTextW;
}

std::int64_t TMsgContent::MaxPartPos() {
  // Stays -1 when there are no parts.
  std::int64_t R = -1;
  for (auto &P : fParts) R = std::max(R, P->GetInt64(attach_id::SourcePosition));
  return R;
}

bool TMsgContent::IsRSSItem() { return HasIndex(kItemFeedURL); }

bool TMsgContent::HasTags(const std::vector<std::u16string> &ATagIDs, bool AllOf) {
  std::u16string T = GetWStr(content_id::TagText);
  // A message without tags matches nothing, not even an empty list of wanted tags.
  if (T.empty()) return false;
  return MsgLoaderServices().HasTags(T, ATagIDs, AllOf);
}

TUser *TMsgContent::AnyUser() { return User ? User : static_cast<TUser *>(GetPtr(content_id::Account)); }

TMsgTextSelection::~TMsgTextSelection() {
  if (fUseCount.load() != 0) {
    Exception E(u"Multi-use selection cannot be destroyed");
    WriteExLog(u"MsgLoader", u"TMsgTextSelection.Destroy", &E);
  }
}

void TMsgTextSelection::IncUse() { fUseCount.fetch_add(1); }

// Works like TMsgContent::DecUse: the release that reaches zero deletes the selection, and one
// release too many restores the count and raises.
void TMsgTextSelection::DecUse() {
  const std::int32_t left = fUseCount.fetch_sub(1) - 1;
  if (left < 0) {
    fUseCount.fetch_add(1);
    throw Exception(u"TMsgTextSelection.DecUse negative reference counter");
  }
  if (left == 0) delete this;
}

void TMsgTextSelection::Free() {
  // Direct deletion is for a selection nobody has counted. Once IncUse was called, the matching
  // DecUse ends its life.
  if (fUseCount.load() != 0) throw Exception(u"Multi-use selection cannot be destroyed");
  delete this;
}

bool TMsgTextSelection::GetImageStream(const std::string &, TStream &) { return false; }

std::u16string TMsgTextSelection::GetMessageURL() { return std::u16string(); }

void TMsgContent::SetSelection(TMsgTextSelection *S) {
  if (S == fSelection) return;
  // The new selection is counted and stored before the old one is released, so fSelection does not
  // point at a deleted object while DecUse runs. Passing null just drops the old selection.
  if (S) S->IncUse();
  TMsgTextSelection *Old = fSelection;
  fSelection = S;
  if (Old) Old->DecUse();
}

// Changes the table of the message and of its body text parts. Parts marked CharsetFixed, such as
// the UTF-8 text that Normalise makes from HTML, keep theirs, since another table would garble
// them.
void TMsgContent::SetDefCharset(std::uint32_t NewXlat) {
  std::uint32_t X = XlatTables().NormalIndex(NewXlat);
  SetInt(attach_id::XTableIndex, static_cast<std::int32_t>(X));
  for (auto &P : fParts)
    if (P->GetBool(content_id::IsBodyText) && !P->GetBool(content_id::CharsetFixed))
      P->SetInt(attach_id::XTableIndex, static_cast<std::int32_t>(X));
}

TAbstractXLAT *TMsgContent::GetDefaultXTable(bool AllowRecursion) {
  TAbstractXLAT *X = TTreeDataContainer::GetDefaultXTable(AllowRecursion);
  // The tables are tried in this order: one found by the base class that differs from the default,
  // the folder's view charset, then the default. A plain default from the base class therefore
  // does not hide the folder's setting.
  if (X && X != XlatTables().DefaultXlat()) return X;
  if (Folder) {
    std::string N = MsgLoaderServices().FolderViewCharset(Folder);
    if (!TrimA(N).empty()) return GetXlatByName(N);
  }
  return X ? X : XlatTables().DefaultXlat();
}

namespace {

// The message's table for its header values: the stored table index, else
// (a message loaded from a stream or a file has none) the table of its
// charset item.
std::uint32_t ContentXlat(TDataContainer &C) {
  std::int32_t X = C.GetInt(attach_id::XTableIndex);
  // Zero is a usable index; a negative one means not set, which is what the constructor stores.
  if (X >= 0) return static_cast<std::uint32_t>(X);
  const std::string CS = TrimA(C.GetAStr(part_item::Charset));
  return CS.empty() ? 0u : XlatIndexByName(CS);
}

bool IsAddressItem(std::int32_t ID) {
  return ID == 4 || ID == 5 || (ID >= 42 && ID <= 47) || ID == 57 || (ID >= 64 && ID <= 80) ||
         (ID >= 114 && ID <= 120);
}

std::u16string WidenBytes(std::string_view S) {
  std::u16string W;
  W.reserve(S.size());
  // Bytes are widened without any charset: 0xE9 becomes U+00E9. The unsigned type matters, as a
  // signed char would extend its sign and give 0xFFE9.
  for (unsigned char C : S) W.push_back(static_cast<char16_t>(C));
  return W;
}

// The standard field kinds: items read (the second when the first is empty)
// and whether their values are addresses.
struct TFieldKind {
  int Kind;
  std::int32_t Item, Fallback;
  bool Address;
};
constexpr TFieldKind kFieldKinds[] = {
    {0, 74, 0, true},   {1, 78, 0, true},   {2, 80, 79, true},  {3, 11, 0, false},  {4, 75, 0, true},
    {5, 76, 0, true},   {6, 77, 0, true},   {7, 1, 0, false},   {8, 7, 0, false},   {9, 2, 0, false},
    {11, 3, 0, false},  {12, 5, 0, true},   {14, 24, 4, true},  {15, 41, 0, true},  {16, 79, 0, true},
    {17, 80, 0, true},  {19, 120, 0, false},
};

const TFieldKind *FindKind(int K) {
  // Null means that the kind has no item of its own; GetFieldListW then searches the unparsed
  // headers by name.
  for (const auto &F : kFieldKinds)
    if (F.Kind == K) return &F;
  return nullptr;
}

struct TNamedKind {
  const char *Name;
  int Kind;
};
// Names of GetFieldW, and of GetAddressList where they differ (REPLY, MAILER).
constexpr TNamedKind kFieldNames[] = {
    {"FROM", 0},     {"REPLY-TO", 1},     {"SENDER", 2}, {"ORGANIZATION", 3}, {"TO", 4},
    {"CC", 5},       {"BCC", 6},          {"SUBJECT", 7}, {"X-MAILER", 8},    {"MAILER", 8},
    {"DATE", 9},     {"COMMENTS", 11},    {"MESSAGE-ID", 12}, {"REFERENCES", 14}, {"RETURN-PATH", 15},
    {"X-RSS-ITEM-LINK", 19},
};
constexpr TNamedKind kAddressListNames[] = {
    {"FROM", 0},     {"REPLY", 1},        {"SENDER", 2}, {"ORGANIZATION", 3}, {"TO", 4},
    {"CC", 5},       {"BCC", 6},          {"SUBJECT", 7}, {"MAILER", 8},      {"DATE", 9},
    {"COMMENTS", 11}, {"MESSAGE-ID", 12}, {"REFERENCES", 14}, {"RETURN-PATH", 15}, {"X-RSS-ITEM-LINK", 19},
};

template <std::size_t N>
int KindOfHash(const TNamedKind (&Table)[N], std::uint32_t H) {
  // Both sides use a hash that ignores case, so "Subject" and "SUBJECT" find the same entry.
  for (const auto &E : Table)
    if (Crc32OfAnsiCI(E.Name) == H) return E.Kind;
  return kfkOther;
}

bool DefaultHeaderIsAddressList(const std::string &Name) { return IsRFCHeaderFlagSet(Name); }

}  // namespace

std::u16string TMsgContent::GetStdFieldW(std::int32_t ID) {
  auto Decode = [this](std::int32_t I) {
    std::u16string W;
    DecodeHeaderXlat(GetAStr(I), ContentXlat(*this), IsAddressItem(I), W);
    return W;
  };
  std::u16string W = Decode(ID);
  if (W.empty() && ID == 57) W = Decode(4);
  if (W.empty() && ID == 79) W = Decode(80);
  return W;
}

bool TMsgContent::GetFieldListW(const std::u16string &AField, int Kind, std::vector<std::u16string> &L,
                                bool Decode) {
  bool Found = false;
  // Blank values are skipped, so Found becomes true just when something was appended to L. Without
  // Decode the bytes are passed on widened, with encoded words left as they are.
  auto Add = [&](const std::string &Raw, bool Address) {
    std::string V = TrimA(Raw);
    if (V.empty()) return;
    std::u16string W;
    if (Decode)
      DecodeHeaderXlat(V, ContentXlat(*this), Address, W);
    else
      W = WidenBytes(V);
    L.push_back(std::move(W));
    Found = true;
  };
  // Known kinds read their item directly and finish here. Kind 2, for example, reads item 80 and
  // turns to item 79 when 80 is blank. A Fallback of 0 means that there is none.
  if (const TFieldKind *K = FindKind(Kind)) {
    std::string V = GetAStr(K->Item);
    if (TrimA(V).empty() && K->Fallback) V = GetAStr(K->Fallback);
    Add(V, K->Address);
    return Found;
  }
  std::string Name = TrimA(Utf16ToUtf8(AField));
  if (Name.empty()) return false;
  // The service hook may be unset, and calling an empty function would throw; the built-in header
  // flags serve then.
  const auto &IsAddr = MsgLoaderServices().HeaderIsAddressList;
  bool Address = IsAddr ? IsAddr(Name) : DefaultHeaderIsAddressList(Name);
  // The count is read from a stored item, so it is held between 0 and 100000 before it drives the
  // loop.
  int N = std::clamp(GetInt(content_id::UnparsedCount), 0, 100000);
  // StoreUnparsed writes name i and value i at matching offsets. A header that occurs several
  // times matches several times, and the values come out in stored order.
  for (int i = 0; i < N; ++i)
    if (CompareTextW(Utf8ToUtf16(TrimA(GetAStr(content_id::UnparsedName + i))), Utf8ToUtf16(Name)) == 0)
      Add(GetAStr(content_id::UnparsedValue + i), Address);
  return Found;
}

std::u16string TMsgContent::GetFieldW(const std::u16string &AField, const std::u16string &ASeparator) {
  std::string Name = TrimA(Utf16ToUtf8(AField));
  int Kind = KindOfHash(kFieldNames, Crc32OfAnsiCI(Name));
  std::vector<std::u16string> L;
  GetFieldListW(AField, Kind, L, true);
  std::u16string R;
  // Two values "a" and "b" with the separator "; " give "a; b". A missing field gives an empty
  // text.
  for (std::size_t i = 0; i < L.size(); ++i) {
    if (i) R += ASeparator;
    R += L[i];
  }
  return R;
}

std::u16string TMsgContent::GetAddressList(const std::vector<std::u16string> &F) {
  std::u16string R;
  for (const auto &Field : F) {
    std::u16string Up = UpperCaseW(Field);
    int Kind = KindOfHash(kAddressListNames, Crc32OfTextCI(Up));
    std::vector<std::u16string> L;
    // Values are fetched undecoded, so encoded words survive in the joined list. Non-blank values
    // of the wanted fields run together with a comma and a blank, in the order asked for.
    GetFieldListW(Field, Kind, L, false);
    for (auto &V : L) {
      std::u16string T = TrimSpacesW(V);
      if (T.empty()) continue;
      if (!R.empty()) R += u", ";
      R += T;
    }
  }
  return R;
}

// Merges inline text parts of one subtype that come from the same multipart into a single combined
// part. With text, picture, text in one group, the result is the combined text followed by the
// picture.
void TMsgContent::CombineTextParts(std::uint32_t SubType) {
  auto Candidate = [SubType](TAttach &A) {
    return A.GetBool(attach_id::Inline) && IsTextPart(A) && A.GetDword(attach_id::SubTypeHash) == SubType;
  };
  for (std::size_t i = 0; i < fParts.size(); ++i) {
    TAttach &First = *fParts[i];
    if (!Candidate(First)) continue;
    std::string Group = First.GetAStr(kItemGroupPath);
    // Without a group path there is nothing to compare by; otherwise unrelated parts with empty
    // paths would be merged.
    if (Group.empty()) continue;
    std::vector<std::size_t> Members;
    for (std::size_t j = i + 1; j < fParts.size(); ++j) {
      TAttach &B = *fParts[j];
      // The header's file name: every part carries a made-up one after Normalise.
      if (Candidate(B) && B.GetAStr(part_item::Name).empty() && B.GetAStr(part_item::DispositionName).empty() && B.GetAStr(kItemGroupPath) == Group)
        Members.push_back(j);
    }
    if (Members.empty()) continue;
    // The members are moved out before anything is erased, so their slots in fParts hold null
    // pointers until the erasing below is done.
    std::vector<std::unique_ptr<TAttach>> Parts;
    Parts.push_back(std::move(fParts[i]));
    for (std::size_t j : Members) Parts.push_back(std::move(fParts[j]));
    // Erasing from the highest index down keeps the remaining member indexes valid. Slot i lies
    // before all of them and goes last, which leaves i as the place for the combined part.
    for (auto It = Members.rbegin(); It != Members.rend(); ++It) fParts.erase(fParts.begin() + static_cast<std::ptrdiff_t>(*It));
    fParts.erase(fParts.begin() + static_cast<std::ptrdiff_t>(i));
    TTreeDataContainer::InsertPart(static_cast<int>(i), std::make_unique<TAttachCombinedParts>(std::move(Parts)));
  }
}

std::u16string TMsgContent::MsgIDURL(bool GetBaseIndex) {
  TDataContainer U;
  std::string Id = TrimA(GetAStr(5));
  // The angle brackets are removed one side at a time: "<a@b>" becomes "a@b", and an ID with just
  // one bracket loses that one.
  if (!Id.empty() && Id.front() == '<') Id.erase(0, 1);
  if (!Id.empty() && Id.back() == '>') Id.pop_back();
  U.SetAStr(30, TrimA(Id));
  if (Folder) U.SetWStr(29, Folder->FullUserNameSearchable());
  U.SetDword(21, BaseUID);
  if (GetBaseIndex) U.SetInt(44, BaseIndex);
  U.SetWStr(28, GetStdFieldW(74));
  U.SetWStr(17, GetStdFieldW(1));
  U.SetWStr(14, GetStdFieldW(75));
  TSystemTime T = DateTimeToSysTime(GetFloat(content_id::MessageDate));
  // The date becomes fourteen digits, zero-padded: 5 March 2001, 07:08:09 gives 20010305070809.
  U.SetWStr(34, FormatW(u"%4.4d%2.2d%2.2d%2.2d%2.2d%2.2d",
                        {int(T.wYear), int(T.wMonth), int(T.wDay), int(T.wHour), int(T.wMinute), int(T.wSecond)}));
  U.SetInt(31, 0);
  return MsgLoaderServices().CompileMsgIDURL(U);
}

// Works out the flag bits that the parts justify: 0x800 for a signature, 0x4000 for encryption,
// 0x10 for an attachment. LoadFromMsgBaseByIndex compares them with the stored flags.
std::uint32_t TMsgContent::CheckAttrs() {
  std::uint32_t R = 0;
  for (std::size_t i = 0; i < fParts.size(); ++i) {
    TAttach &A = *fParts[i];
    for (auto &S : A.SecurityData) {
      if (S->IsSignature()) R |= 0x800;
      if (S->IsEncrypted()) R |= 0x4000;
    }
    if (A.IsMessage()) {
      R |= 0x10;
      continue;
    }
    // Names are read from the headers, not with GetFileNameW, because Normalise gives made-up file
    // names to parts that came without one. An embedded RFC 822 message counts as named even
    // without a name.
    bool Named = !A.GetAStr(part_item::Name).empty() || !A.GetAStr(part_item::DispositionName).empty() ||
                 (A.GetDword(attach_id::TypeHash) == mime_hash::MESSAGE &&
                  A.GetDword(attach_id::SubTypeHash) == mime_hash::RFC822);
    if (!Named) continue;
    // A part with a Content-ID counts as embedded in the text, such as a picture in an HTML body,
    // unless its disposition says attachment.
    if (!A.GetAStr(part_item::ContentID).empty() &&
        UpperCaseAsciiA(TrimA(A.GetAStr(part_item::Disposition))) != "ATTACHMENT")
      continue;
    // A text in first place is the message body, so it does not count as an attachment even when
    // it has a name.
    if (i != 0 || !IsTextPart(A)) R |= 0x10;
  }
  return R;
}

// Brings the parts into display order: body texts first as options and view modes ask, then the
// rest. It then numbers them and names those without a file name. It expects the full part list,
// so LoadContent runs it last.
void TMsgContent::Normalise(TMsgLoadOptions Options) {
  // A feed item with one HTML part shows it as the summary.
  if (IsRSSItem() && fParts.size() == 1 && IsHtmlPart(*fParts[0])) {
    fParts[0]->SetFileNameW(u"");
    fParts[0]->SetTabNameW(MsgLoaderServices().NamedUIString("RSSSummary"));
    return;
  }
  int AltMode = MsgLoaderServices().TextHtmlViewMode();
  int HtmlMode = MsgLoaderServices().HtmlViewMode();
  if (Options & mloShowRFC822Header) AltMode = HtmlMode = hvmTextAndHtml;

  std::unique_ptr<TAttach> HtmlBody, PlainBody;
  TAttachList Others, Extra;
  // Parts are moved out by role, leaving null pointers in fParts until the clear below. The first
  // HTML body and the first other text body are picked for display; further body texts land in
  // Extra.
  for (auto &P : fParts) {
    if (P->GetBool(content_id::IsBodyText) && IsTextPart(*P)) {
      if (IsHtmlPart(*P)) {
        if (!HtmlBody) {
          HtmlBody = std::move(P);
          continue;
        }
      } else if (!PlainBody) {
        PlainBody = std::move(P);
        continue;
      }
      Extra.push_back(std::move(P));
    } else {
      Others.push_back(std::move(P));
    }
  }
  fParts.clear();
  // Further body parts go to the front one by one, so they end up reversed.
  for (auto &P : Extra) Others.insert(Others.begin(), std::move(P));

  auto SetCaption = [](TAttach &A, const std::u16string &C) {
    if (A.GetWStr(attach_id::TabName).empty()) A.SetTabNameW(C);
  };
  // HTML kept as an attachment loses its body mark, so SetDefCharset no longer changes its table.
  auto Unbody = [](std::unique_ptr<TAttach> &A) { A->SetBool(content_id::IsBodyText, false); };

  TAttachList Front;
  if (HtmlBody) SetCaption(*HtmlBody, u"HTML");
  if (PlainBody) SetCaption(*PlainBody, GetLngString(1882));

  // Builds a plain text part from an HTML part, leaving the HTML part in place. If the HTML data
  // cannot be read, the new part is empty but still present.
  auto ToText = [&](TAttach &H) {
    std::unique_ptr<TMemoryStream> M = H.GetMemStream();
    auto S = std::make_unique<TMemoryStream>();
    if (M) {
      std::u16string Plain;
      HtmlToPlainW(M->DataString(), H.XTable(), true, Plain, true);
      std::string U = Utf16ToUtf8(Plain);
      S->WriteBuffer(U.data(), static_cast<std::int64_t>(U.size()));
      S->SetPosition(0);
    }
    auto T = std::make_unique<TAttachRawStream>(S.release(), true);
    T->SetFileNameW(H.GetFileNameW());
    // The items are copied first and the type, charset and body marks set afterwards; in the other
    // order the copy would bring back the HTML values.
    T->CopyFrom(&H, attach_id::DecodedSize, attach_id::EncodedLength, 0);
    T->CopyFrom(&H, 1, kMaxStringItem, 0);
    T->SetInt(attach_id::XTableIndex, static_cast<std::int32_t>(Utf8XlatIndex()));
    T->SetInt(content_id::SecondXTable, static_cast<std::int32_t>(Utf8XlatIndex()));
    T->SetAStr(attach_id::CharsetName, "utf-8");
    T->SetDword(attach_id::TypeHash, mime_hash::TEXT);
    T->SetDword(attach_id::SubTypeHash, mime_hash::PLAIN);
    T->SetAStr(part_item::MainType, "TEXT");
    T->SetAStr(part_item::SubType, "PLAIN");
    T->SetAStr(attach_id::ContentType, "TEXT/PLAIN");
    T->SetInt(3013, 0);
    T->SetBool(attach_id::Deletable, false);
    T->SetBool(content_id::IsBodyText, true);
    // The text was just written as UTF-8, so the fixed mark stops a later SetDefCharset from
    // reading it with the message's table.
    T->SetBool(content_id::CharsetFixed, true);
    T->SetTabNameW(GetLngString(1882));
    return T;
  };

  if (HtmlBody && PlainBody) {
    if ((Options & mloForceHTML) || AltMode == hvmHtmlOnly) {
      // Asking for HTML as an attachment puts the plain text in front even in the HTML-only mode.
      // Without that option only the HTML is kept, and the plain part is freed when the method
      // ends.
      if (Options & mloHTMLAsAttach) {
        Unbody(HtmlBody);
        Front.push_back(std::move(PlainBody));
        Front.push_back(std::move(HtmlBody));
      } else {
        Front.push_back(std::move(HtmlBody));
      }
    } else if ((Options & mloForceText) || AltMode == hvmTextOnly) {
      Front.push_back(std::move(PlainBody));
      // Here the HTML is the part that is dropped, unless it was asked for as an attachment.
      if (Options & mloHTMLAsAttach) {
        Unbody(HtmlBody);
        Front.push_back(std::move(HtmlBody));
      }
    } else if (AltMode == hvmHtmlAndText) {
      Front.push_back(std::move(HtmlBody));
      Front.push_back(std::move(PlainBody));
    } else {
      Front.push_back(std::move(PlainBody));
      Front.push_back(std::move(HtmlBody));
    }
  } else if (HtmlBody || PlainBody) {
    // Exactly one of the two bodies exists here, and it takes either role below depending on its
    // type and content.
    std::unique_ptr<TAttach> B = HtmlBody ? std::move(HtmlBody) : std::move(PlainBody);
    B->SetBool(attach_id::Deletable, false);
    bool Html = IsHtmlPart(*B);
    // A body declared as plain text whose data begins with an HTML tag is relabelled, so the
    // choices below treat it as HTML.
    if (!Html && LooksLikeHtml(*B)) {
      B->SetDword(attach_id::SubTypeHash, kHashHTML);
      B->SetAStr(part_item::SubType, "HTML");
      Html = true;
    }
    // Plain text needs no conversion, and forced HTML is shown as it is. HTML otherwise goes
    // through the view mode choices, which may add a converted text.
    if (!Html || (Options & mloForceHTML)) {
      if (!Html) SetCaption(*B, GetLngString(1882));
      Front.push_back(std::move(B));
    } else {
      B->SetTabNameW(u"HTML");
      if ((Options & mloForceText) || HtmlMode == hvmTextOnly) {
        Front.push_back(ToText(*B));
        if (Options & mloHTMLAsAttach) {
          Unbody(B);
          Front.push_back(std::move(B));
        }
      } else if (HtmlMode == hvmHtmlAndText) {
        // The text must be made before B is moved into the list, as ToText reads from *B.
        auto T = ToText(*B);
        Front.push_back(std::move(B));
        Front.push_back(std::move(T));
      } else if (HtmlMode == hvmTextAndHtml) {
        Front.push_back(ToText(*B));
        Front.push_back(std::move(B));
      } else {
        Front.push_back(std::move(B));
      }
    }
  }
  // The base class's AddPart is called on purpose: TMsgContent::AddPart would apply its charset
  // and body text marking again to parts already settled.
  for (auto &P : Front) TTreeDataContainer::AddPart(std::move(P));
  for (auto &P : Others) TTreeDataContainer::AddPart(std::move(P));

  // Numbers and default names.
  std::map<std::u16string, std::vector<TAttach *>> Groups;
  // The map sorts masks by their text, so Order keeps the sequence in which they first appeared.
  std::vector<std::u16string> Order;
  for (std::size_t i = 0; i < fParts.size(); ++i) {
    TAttach &A = *fParts[i];
    A.SetInt(content_id::PartNumber, static_cast<std::int32_t>(i + 1));
    if (!A.GetFileNameW().empty()) continue;
    std::u16string Cap = A.GetWStr(attach_id::TabName);
    // An HTML body gets no made-up name.
    if (Cap == u"HTML") continue;
    std::u16string Mask = A.GetDefaultNameMaskW();
    if (Mask.empty()) continue;
    if (!Groups.count(Mask)) Order.push_back(Mask);
    Groups[Mask].push_back(&A);
  }
  for (const auto &Mask : Order) {
    auto &G = Groups[Mask];
    std::size_t P = Mask.find(u'%');
    // A name used once needs no number: "text%.txt" becomes "text.txt". When the mask starts with
    // the percent sign, a 1 replaces it, so "%.txt" becomes "1.txt".
    if (G.size() == 1) {
      std::u16string N = Mask;
      if (P == 0)
        N.replace(0, 1, u"1");
      else if (P != std::u16string::npos)
        N.erase(P, 1);
      G[0]->SetFileNameW(N);
      continue;
    }
    for (std::size_t k = 0; k < G.size(); ++k) {
      std::u16string N = Mask;
      if (P != std::u16string::npos) {
        // Several parts with one mask are numbered with two digits: "text%.txt" gives
        // "text_01.txt" and "text_02.txt", while "%.txt" gives "01.txt" without the underscore.
        std::u16string Num = FormatW(u"%2.2d", {static_cast<int>(k + 1)});
        N.replace(P, 1, P == 0 ? Num : u"_" + Num);
      }
      G[k]->SetFileNameW(N);
    }
  }
}

// ---------------------------------------------------------------- TMsgContentLoader

TUser *TMsgContentLoader::AnyUserNotNil() { return User ? User : RootUser(); }

void TMsgContentLoader::SCtoDC(TStringContainer &SC, TDataContainer &DC) {
  // Containers of other classes are asked for one ID at a time; the single walk below is used for
  // messages and parts. Either way empty texts are not stored.
  if (!dynamic_cast<TRFCMessagePart *>(&SC) && !dynamic_cast<TRFCMessage *>(&SC)) {
    for (int i = 1; i <= kMaxStringItem; ++i) {
      std::string V = SC.GetItem(i);
      if (!V.empty()) DC.SetAStr(i, V);
    }
    return;
  }
  // A message's or a part's items are read in one walk over its entries
  // instead of one walk per ID: the first entry of an ID counts, and the
  // texts are set in the order of their IDs as before.
  std::array<std::string, kMaxStringItem + 1> items;
  std::array<bool, kMaxStringItem + 1> seen{};
  SC.ForEachString(nullptr, [&](TObject *, std::int32_t ID, const std::string &Text) {
    // An ID is marked as seen even when its text is empty, so a later entry with the same ID does
    // not replace it. IDs outside the array are ignored.
    if (ID < 1 || ID > kMaxStringItem || seen[static_cast<std::size_t>(ID)]) return;
    seen[static_cast<std::size_t>(ID)] = true;
    items[static_cast<std::size_t>(ID)] = Text;
  });
  for (int i = 1; i <= kMaxStringItem; ++i)
    if (!items[static_cast<std::size_t>(i)].empty()) DC.SetAStr(i, items[static_cast<std::size_t>(i)]);
}

// Copies what the plain item copy leaves out: type hashes, the inline mark, and headers the parser
// did not recognise, as numbered name and value pairs for GetFieldListW. It runs after SCtoDC.
void TMsgContentLoader::StoreUnparsed(TRFCMessagePart &P, TDataContainer &D) {
  D.SetDword(attach_id::TypeHash, P.fContentTypeID);
  D.SetDword(attach_id::SubTypeHash, P.fContentSubTypeID);
  std::string Disp = UpperCaseAsciiA(TrimA(P.GetItem(part_item::Disposition)));
  // A part without a disposition counts as inline.
  D.SetBool(attach_id::Inline, Disp.empty() || Disp == "INLINE");
  D.SetAStr(attach_id::ContentType, TypeKey(P));
  int N = P.UnparsedCount();
  D.SetInt(content_id::UnparsedCount, N);
  for (int i = 0; i < N; ++i) {
    D.SetAStr(content_id::UnparsedName + i, P.GetUnparsedField(i));
    D.SetAStr(content_id::UnparsedValue + i, P.GetUnparsed(i));
  }
  // A transfer encoding applies to attachments; for a container of another class this step is
  // skipped.
  if (auto *A = dynamic_cast<TAttach *>(&D)) A->UpdateEncoding(P.fEncodingID);
}

// Returns the part's decoded data in memory, rewound to the start, or null after any failure. The
// callers here put an empty stream in place of null, so an unreadable part still shows up.
std::unique_ptr<TMemoryStream> TMsgContentLoader::GetPartStream(TRFCMessagePart &APart, TRFCMessage &Msg) {
  try {
    auto M = std::make_unique<TMemoryStream>();
    // A content file is honoured just for messages of local origin. Otherwise a header in a
    // received message could name a file on this machine and have it read in as an attachment.
    std::string Ext = Msg.fLocalOrigin ? APart.GetItem(part_item::ContentFile) : std::string();
    if (!Ext.empty()) {
      std::u16string FN = APart.ContentFileNameW();
      if (FN.empty()) return nullptr;
      TBufStream F(FN, foRead | foShareAllowRead, emAlways, 16384);
      M->CopyFrom(F, 0);
    } else {
      Msg.DecodePart(&APart, M.get());
    }
    M->SetPosition(0);
    return M;
  } catch (...) {
    return nullptr;
  }
}

void TMsgContentLoader::RegisterPart(TMsgContent &Content, TRFCMessagePart &Part, std::unique_ptr<TAttach> A,
                                     TAttachList *List) {
  if (!A) return;
  A->SetInt64(attach_id::SourcePosition, Part.GetPos());
  A->SetInt64(content_id::SourceSize, Part.fSize);
  // A part is marked deletable exactly when an attachment hook is installed, as it is during a
  // load from a message base.
  A->SetBool(attach_id::Deletable, static_cast<bool>(OnCreate));
  if (A->GetFileNameW().empty()) {
    std::u16string FN = Part.GetFileNameW(false, static_cast<std::uint32_t>(Content.GetInt(attach_id::XTableIndex)));
    if (!FN.empty()) A->SetFileNameW(FN);
  }
  // With a list, the part goes to the enclosing alternative, which marks it before it is added.
  // Without one it enters the content at once.
  if (List)
    List->push_back(std::move(A));
  else
    Content.AddPart(std::move(A));
}

std::unique_ptr<TAttach> TMsgContentLoader::MakeAttachment(TMsgContent &Content, TRFCMessage &Msg,
                                                           TRFCMessagePart &Part) {
  std::unique_ptr<TAttach> A;
  // The hook has the first say and may leave A empty. Then a local message's content file is
  // attached by its path, and otherwise the part is decoded into memory.
  if (OnCreate) OnCreate(*this, Content, Part, A);
  if (!A) {
    std::u16string Ext = Msg.fLocalOrigin ? Part.ContentFileNameW() : std::u16string();
    if (!Ext.empty()) {
      A = TAttachDiskFile::CreateW(Ext, u"", AnyUserNotNil());
    } else {
      std::unique_ptr<TMemoryStream> S = GetPartStream(Part, Msg);
      if (!S) S = std::make_unique<TMemoryStream>();
      A = std::make_unique<TAttachRawStream>(S.release(), true);
    }
  }
  A->SetPartID(Utf8ToUtf16(Part.PartID()));
  // The header items are copied after creation, so they are present whichever way the attachment
  // was made.
  SCtoDC(Part, *A);
  StoreUnparsed(Part, *A);
  return A;
}

// Replaces a fragment of a split message with a short notice telling which piece it is. In an IMAP
// folder the notice is HTML with a link for combining the pieces; elsewhere it is plain text.
void TMsgContentLoader::AddPartialNotice(TMsgContent &Content, TRFCMessage &Msg, TRFCMessagePart &Part,
                                         TAttachList *List) {
  std::u16string Num = Utf8ToUtf16(Part.GetItem(part_item::PartialNumber));
  std::u16string Total = Utf8ToUtf16(Part.GetItem(part_item::PartialTotal));
  std::u16string Which = Total.empty() ? FormatW(GetLngString(2065), {Num}) : FormatW(GetLngString(2064), {Num, Total});
  std::u16string Notice = FormatW(GetLngString(2063), {Which});
  bool Imap = Folder && MsgLoaderServices().IsImapFolder(Folder);
  std::string Data;
  if (Imap) {
    std::uint64_t UID = MsgLoaderServices().FolderUniqueID(Folder);
    // The folder's 64-bit ID is written as two hexadecimal halves: 0x100000002 becomes "1:2".
    std::u16string Link = FormatW(u"combinemsg:%s?parts=%s&msgid=%s&folderid=%x:%x&folder=%s",
                                  {Utf8ToUtf16(Part.GetItem(part_item::PartialID)), Total, Utf8ToUtf16(Msg.GetItem(5)),
                                   static_cast<unsigned>(UID >> 32), static_cast<unsigned>(UID & 0xFFFFFFFFu),
                                   MsgLoaderServices().FolderFullName(Folder)});
    std::string N, L, T;
    // These texts carry values from message headers, so they are escaped before they enter the
    // HTML. The link stands inside a quoted attribute, which is why blanks and quotes are escaped
    // there too.
    Utf8ToHtmlCharRefs(Utf16ToUtf8(Notice), EscapeOf("&<>"), N);
    Utf8ToHtmlCharRefs(Utf16ToUtf8(Link), EscapeOf(" \"&<>"), L);
    WideToHtmlCharRefs(u"Click here to combine the message manually", EscapeOf("&<>"), T);
    Data = "<html><body><font size=+1><p>" + N + "</p><p><a href=\"" + L + "\">" + T + "</a></p></body></html>";
  } else {
    Data = Utf16ToUtf8(Notice);
  }
  auto A = std::make_unique<TAttachRawStream>(new TMemoryStream(Data), true);
  SCtoDC(Part, *A);
  StoreUnparsed(Part, *A);
  // The notice is UTF-8 whatever the fragment declared, so these values overwrite the charset and
  // type copied from the part.
  A->SetInt(attach_id::XTableIndex, static_cast<std::int32_t>(Utf8XlatIndex()));
  A->SetInt(content_id::SecondXTable, static_cast<std::int32_t>(Utf8XlatIndex()));
  A->SetAStr(attach_id::CharsetName, "utf-8");
  if (Imap) {
    // As the type is not TEXT, AddPart does not take the notice for body text, while
    // MsgHTMLViewerCanView still accepts the pair.
    A->SetDword(attach_id::TypeHash, kHashPARTIAL);
    A->SetDword(attach_id::SubTypeHash, kHashHTML);
    A->SetAStr(attach_id::ContentType, "TEXT/HTML");
  } else {
    A->SetDword(attach_id::TypeHash, mime_hash::TEXT);
    A->SetDword(attach_id::SubTypeHash, mime_hash::PLAIN);
    A->SetAStr(attach_id::ContentType, "TEXT/PLAIN");
  }
  RegisterPart(Content, Part, std::move(A), List);
}

void TMsgContentLoader::WalkAlternative(TMsgContent &Content, TRFCMessage &Msg, TRFCMessagePart &Part,
                                        TAttachList *List, int Depth) {
  // The children are collected first, because the marks below must be set before AddPart or an
  // outer alternative sees them.
  TAttachList Items;
  for (int i = 0; i < Part.ChildCount(); ++i) WalkPart(Content, Msg, *Part.Child(i), &Items, Depth + 1);
  // AdjustAlternatives: every item is an alternative; with no body yet the TEXT ones are body text.
  bool NoBody = !Content.GetBool(content_id::HasBodyText);
  for (auto &A : Items) {
    A->SetBool(content_id::IsAlternative, true);
    if (NoBody && IsTextPart(*A)) A->SetBool(content_id::IsBodyText, true);
  }
  // Inside another alternative the items move up to the outer list, which adds them to the content
  // later.
  if (List) {
    for (auto &A : Items) List->push_back(std::move(A));
    return;
  }
  // Worked out once before the loop, so that the first alternative group is marked as body
  // throughout. Asked again after the first part was added, it would be false and the HTML version
  // would lose its mark.
  bool First = Content.PartCount() == 0;
  for (auto &A : Items) {
    A->SetBool(content_id::IsBodyText, First);
    Content.AddPart(std::move(A));
  }
}

// Sends one MIME node to the handler for its type and adds the resulting parts to List or, when
// that is null, to the content. A node no branch finishes ends up as an ordinary attachment.
void TMsgContentLoader::WalkPart(TMsgContent &Content, TRFCMessage &Msg, TRFCMessagePart &Part, TAttachList *List,
                                 int Depth) {
  const std::uint32_t T = Part.fContentTypeID, S = Part.fContentSubTypeID;
  // At the nesting limit secure handlers are not called and multiparts are not opened; such a node
  // becomes an attachment, which bounds the recursion.
  const bool TooDeep = Depth >= kMaxPartNesting;
  TSecureContentHooks &H = SecureContentHooks();
  // False covers an unset hook, the depth limit and a handler that declined, so the caller falls
  // through to its normal treatment.
  auto Try = [&](const TSecureContentHooks::THandler &F) {
    return F && !TooDeep && F(*this, Content, Msg, Part, List, Depth);
  };
  if (T == mime_hash::APPLICATION && (S == mime_hash::PKCS7_MIME || S == mime_hash::X_PKCS7_MIME)) {
    if (Try(H.SMimeEnvelope)) return;
  } else if (T == mime_hash::APPLICATION && S == kHashPGPKEYS) {
    if (Try(H.PgpKeys)) return;
  } else if (T == mime_hash::TEXT) {
    // Text parts are decoded into memory right here and do not pass through OnCreate.
    std::unique_ptr<TMemoryStream> M = GetPartStream(Part, Msg);
    if (!M) M = std::make_unique<TMemoryStream>();
    auto A = std::make_unique<TAttachRawStream>(M.release(), true);
    A->SetPartID(Utf8ToUtf16(Part.PartID()));
    SCtoDC(Part, *A);
    StoreUnparsed(Part, *A);
    RegisterPart(Content, Part, std::move(A), List);
    return;
  } else if (T == mime_hash::MULTIPART && S == mime_hash::SIGNED && Part.ChildCount() == 0 &&
             UpperCaseAsciiA(TrimA(Part.GetItem(part_item::ProtocolType))) != "APPLICATION" &&
             Part.GetFileNameW(false, 0) == u"smime.p7m") {
    // A signed multipart that is really an S/MIME envelope.
    if (Try(H.SMimeEnvelope)) return;
  } else if (T == mime_hash::MULTIPART && Part.ChildCount() > 0 && !TooDeep) {
    // If no handler takes an encrypted or signed multipart, its children are walked like those of
    // a normal one and stay reachable.
    if (S == mime_hash::ENCRYPTED && Try(H.PgpEncrypted)) return;
    if (S == mime_hash::SIGNED && Try(H.SignedMultipart)) return;
    if (S == mime_hash::ALTERNATIVE) {
      WalkAlternative(Content, Msg, Part, List, Depth);
      return;
    }
    for (int i = 0; i < Part.ChildCount(); ++i) WalkPart(Content, Msg, *Part.Child(i), List, Depth + 1);
    return;
  } else if (T == mime_hash::MESSAGE && S == kHashPARTIAL) {
    AddPartialNotice(Content, Msg, Part, List);
    return;
  }
  RegisterPart(Content, Part, MakeAttachment(Content, Msg, Part), List);
}

// Gives inline children the path of their parent, so siblings share one value. Children of the
// root get "0", and children of the root's second child get "0.1".
void TMsgContentLoader::MarkInlineGroups(TRFCMessagePart &P, const std::string &Path, int Depth) {
  if (Depth >= kMaxPartNesting) return;
  for (int i = 0; i < P.ChildCount(); ++i) {
    TRFCMessagePart &C = *P.Child(i);
    std::string D = UpperCaseAsciiA(TrimA(C.GetItem(part_item::Disposition)));
    if (D.empty() || D == "INLINE") C.SetItem(kItemGroupPath, Path);
    // The walk also goes below parts that are not inline, as their children form groups of their
    // own.
    MarkInlineGroups(C, Path + "." + std::to_string(i), Depth + 1);
  }
}

void TMsgContentLoader::CheckTNEF(TMsgContent &Content, TRFCMessage &) {
  InstallTnefMaker();
  TTnefAttachmentList Read;
  try {
    // This loop just reads; inserting waits until it is done, so the part indexes hold. If a block
    // cannot be read, the exception ends the method and none of the records collected so far is
    // added.
    for (int i = Content.PartCount() - 1; i >= 0; --i) {
      TAttach *P = Content.GetPart(i);
      if (P->GetDword(attach_id::TypeHash) != mime_hash::APPLICATION ||
          P->GetDword(attach_id::SubTypeHash) != kHashMSTNEF)
        continue;
      std::unique_ptr<TMemoryStream> M = P->GetMemStream();
      if (!M) continue;
      M->SetPosition(0);
      ReadTNEFAttachments(*M, Read);
    }
  } catch (const std::exception &E) {
    WriteExLog(u"MsgLoader", u"CheckTNEF", &E);
    return;
  }
  for (auto &T : Read) {
    std::unique_ptr<TAttach> A = TnefToAttach(std::move(T));
    // Each attachment goes to the front, so records read as a, b end up as b, a before the
    // existing parts.
    if (A) Content.InsertPart(0, std::move(A));
  }
}

// Fills an empty content from a parsed message, in a fixed order: header items, parts, TNEF
// attachments, then Normalise. It returns false just when the message has no structure.
bool TMsgContentLoader::LoadContent(TRFCMessage &RfcMsg, TMsgContent &AContent) {
  TRFCMessagePart *Root = RfcMsg.Structure();
  if (!Root) return false;
  if (TStream *Src = RfcMsg.Stream()) {
    // A negative header size is treated as zero, and after a short read the text is cut to the
    // bytes that arrived.
    std::string H(static_cast<std::size_t>(std::max<std::int32_t>(Root->fHeaderSize, 0)), '\0');
    Src->SetPosition(Root->GetPos());
    std::int64_t Got = H.empty() ? 0 : Src->Read(H.data(), static_cast<std::int64_t>(H.size()));
    H.resize(static_cast<std::size_t>(std::max<std::int64_t>(Got, 0)));
    AContent.SetAStr(content_id::RawHeader, ExpandTabsA(H, 8));
  }
  AContent.SetBool(content_id::HasBodyText, false);
  AContent.SetFloat(content_id::LoadTime, NowLocal());
  // The group paths must be on the parsed parts before the walk, because SCtoDC copies them into
  // the attachments there.
  MarkInlineGroups(*Root, "0", 0);
  // The message's items follow the root part's, so where both have a text for an ID the message's
  // is set last.
  SCtoDC(*Root, AContent);
  SCtoDC(RfcMsg, AContent);
  AContent.SetFloat(content_id::MessageDate, RfcMsg.fDate);
  StoreUnparsed(*Root, AContent);
  WalkPart(AContent, RfcMsg, *Root, nullptr, 0);
  CheckTNEF(AContent, RfcMsg);
  // A message that yielded nothing still gets one plain text part from the root, so the content
  // has a body to show. It is empty when the root cannot be decoded.
  if (AContent.PartCount() == 0) {
    std::unique_ptr<TMemoryStream> M = GetPartStream(*Root, RfcMsg);
    if (!M) M = std::make_unique<TMemoryStream>();
    auto A = std::make_unique<TAttachRawStream>(M.release(), true);
    A->SetDword(attach_id::TypeHash, mime_hash::TEXT);
    A->SetDword(attach_id::SubTypeHash, mime_hash::PLAIN);
    A->SetAStr(attach_id::ContentType, "TEXT/PLAIN");
    A->UpdateEncoding(Root->fEncodingID);
    A->SetBool(content_id::IsBodyText, true);
    AContent.AddPart(std::move(A));
  }
  AContent.Normalise(Options);
  return true;
}

std::unique_ptr<TMsgContent> TMsgContentLoader::LoadFromStream(TStream *AStream) {
  if (!AStream) return nullptr;
  try {
    TRFCMessageParser Parser(AStream);
    TRFCMessage *Msg = Parser.Parse();
    // CanBeProcessed can turn a message down before a content is built. Null thus stands for
    // refusal as well as failure; exceptions of the standard kind are logged, not passed on.
    if (!Msg || !CanBeProcessed(*Msg)) return nullptr;
    auto C = std::make_unique<TMsgContent>();
    C->fForceTextDecryption = (Options & mloForceDecryption) != 0;
    C->SetInt(attach_id::XTableIndex, -1);
    C->User = User;
    C->Folder = Folder;
    if (!LoadContent(*Msg, *C)) return nullptr;
    return C;
  } catch (const std::exception &E) {
    WriteExLog(u"MsgLoader", u"3", &E);
    return nullptr;
  }
}

std::unique_ptr<TMsgContent> TMsgContentLoader::LoadFromFileW(const std::u16string &AFileW) {
  try {
    TBufStream F(AFileW, foRead | foShareAllowRead, emAlways, 16384);
    std::unique_ptr<TMsgContent> C = LoadFromStream(&F);
    // Recorded on the content after loading. The loader's own SourceFileW is left alone.
    if (C) C->SourceFileW = AFileW;
    return C;
  } catch (const std::exception &E) {
    WriteExLog(u"MsgLoader", u"3", &E);
    return nullptr;
  }
}

void TMsgContentLoader::OnCreateBaseAttach(TMsgContentLoader &, TMsgContent &, TRFCMessagePart &Part,
                                           std::unique_ptr<TAttach> &Attach) {
  // A remote part has no data here, so the attachment stores the folder, the server's ID and the
  // part ID that identify it.
  if (Part.IsRemote()) {
    Attach = std::make_unique<TAttachEncodedRemote>(Folder, ServerUID, Utf8ToUtf16(Part.PartID()));
    return;
  }
  // Leaving Attach empty makes MakeAttachment use its own ways of building the part.
  if (SourceFileW.empty() || !Part.GetItem(part_item::ContentFile).empty()) return;
  // Inside a multipart the line break before the next boundary is not part of the data. With a
  // size of 1000 and a header of 200, the length is 798, or 800 outside a multipart.
  std::int64_t Len = Part.fSize - Part.fHeaderSize - ((Part.Owner() && Part.Owner()->IsMultipart()) ? 2 : 0);
  if (Len < 0) Len = 0;
  // The part's position counts from the start of the message. For a message stored at 8000, a part
  // at 500 with a header of 200 has its data at 8700.
  std::int64_t Off = Part.GetPos() + SourceFileOffset + Part.fHeaderSize;
  auto A = TAttachEncodedPart::CreateW(SourceFileW, Off, Len, Encrypted);
  A->SetPartID(Utf8ToUtf16(Part.PartID()));
  A->UpdateEncoding(Part.fEncodingID);
  A->SetBasicsW(Part.GetFileNameW(false, 0), Utf8ToUtf16(Part.fOrgContentType), A->GetEncoding());
  Attach = std::move(A);
}

namespace {

// Attribute bits the flag action keeps in step with the parts.
constexpr std::uint32_t kCheckedAttrs = 0x4830;

}  // namespace

std::unique_ptr<TMsgContent> TMsgContentLoader::LoadFromFolderByIndex(TMailFolder *AFolder, std::int32_t AMsgIndex) {
  if (!AFolder) return nullptr;
  // A message the folder keeps in a file of its own is read from there.
  std::u16string OwnFile = FolderStore().MsgFileName(AFolder, AMsgIndex);
  // A message from its own file returns here, without the base values such as index, UID and flags
  // that the other route fills in.
  if (!OwnFile.empty()) return LoadFromFileW(OwnFile);
  std::unique_ptr<TFolderBase> MB = FolderStore().CreateBase(AFolder);
  if (!MB) return nullptr;
  std::unique_ptr<TMsgContent> C = LoadFromMsgBaseByIndex(MB.get(), AMsgIndex);
  if (C) {
    C->User = AFolder->User;
    C->Folder = AFolder;
  }
  return C;
}

std::unique_ptr<TMsgContent> TMsgContentLoader::LoadFromMsgBaseByIndex(TFolderBase *MB, std::int32_t AMsgIndex) {
  if (!MB) return nullptr;
  // These loader fields are set before parsing, because OnCreateBaseAttach reads them for parts it
  // leaves in the base file or on the server.
  Folder = MB->Folder();
  if (Folder && Folder->User) User = Folder->User;
  SourceFileW = MB->FileName();
  // One message: the base need not load its whole index for it.
  TStoredMessageRead R;
  if (!MB->ReadOneMessage(AMsgIndex, R) || !R.Stream) return nullptr;
  if (!R.BaseFileName.empty()) SourceFileW = R.BaseFileName;
  std::unique_ptr<TBufReaderStream> Reader = NewBufReader(std::move(R.Stream));
  Encrypted = R.Encrypted;
  SourceFileOffset = R.Offset;
  ServerUID = R.ServerUID;
  fMsgIndex = -1;
  // The caller's hook is put aside during this load and put back on success and on an exception
  // alike. Otherwise the base hook would stay installed and later loads would use this message's
  // offsets.
  TMCLCreateAttachEvent Saved = std::move(OnCreate);
  OnCreate = [this](TMsgContentLoader &L, TMsgContent &C, TRFCMessagePart &P, std::unique_ptr<TAttach> &A) {
    OnCreateBaseAttach(L, C, P, A);
  };
  std::unique_ptr<TMsgContent> C;
  try {
    C = LoadFromStream(Reader.get());
  } catch (...) {
    OnCreate = std::move(Saved);
    throw;
  }
  OnCreate = std::move(Saved);
  if (!C) return nullptr;
  C->SourceFileW = SourceFileW;
  C->BaseIndex = AMsgIndex;
  C->BaseUID = R.BaseUID;
  C->ServerUID = R.ServerUID;
  C->BaseUserFlags = R.UserFlags;
  C->SetInt(content_id::Priority, R.Priority);
  C->Folder = Folder;
  C->User = User;
  // Runs after the load, so the stored charset reaches the body texts in their final form, apart
  // from those with a fixed charset.
  C->SetDefCharset(R.XLT);
  // Replaces the current time that LoadContent stored with the time of receipt.
  C->SetFloat(content_id::LoadTime, UnixToLocalDateTime(R.RcvTimeUnix));
  if (R.Flags & 0x10000000u) C->SetWStr(content_id::TagText, R.TagText);

  // The stored flags follow what the parts show: signed, encrypted, attachment.
  std::uint32_t A = C->CheckAttrs(), F = R.Flags;
  if (A != F && A != (F & kCheckedAttrs)) {
    // When the stored flags claim an attachment the parts do not show, and neither 0x10000 nor
    // 0x400000 is set, bit 0x20 is added. A stored 0x10 with parts giving 0 thus turns into 0x20.
    if (((A ^ F) & 0x10u) && !(F & 0x10000u) && !(F & 0x400000u) && !(A & 0x10u)) A |= 0x20u;
    // An update needs a bit that the stored flags lack. A stored 0x800 with parts giving 0 is left
    // as it is.
    if (A & ~F) {
      if (Folder) {
        // The action brings the change to the folder. The content's own flags are corrected below
        // even when there is no folder or no such action.
        if (std::unique_ptr<TMailMessageAction> Act = Folder->GetMessageAction(u"flag")) {
          Act->SetInt(420, static_cast<std::int32_t>(A & kCheckedAttrs));
          if (Act->AddFolderIdx(Folder, AMsgIndex, static_cast<std::int32_t>(R.ServerUID),
                                static_cast<std::int32_t>(R.BaseUID)))
            Act->_Execute();
        }
      }
      // The mask 0x4830 covers the bits 0x4000, 0x800, 0x20 and 0x10; the others are kept. A
      // stored 0x1 with parts giving 0x810 becomes 0x811.
      F = (F & ~kCheckedAttrs) | (A & kCheckedAttrs);
    }
  }
  C->BaseFlags = F;
  return C;
}

// ---------------------------------------------------------------- saving as text

void SaveMsgContentAsTextEx(TMsgContent *Content, TStream *Stream, TUser *User, const std::string &CharsetName,
                            const std::u16string &Template, TMailFolder *Folder) {
  std::u16string T = Template;
  // An empty template means the folder's own, or without a folder the user's. With neither, the
  // empty text goes to the parser as it is.
  if (T.empty()) {
    if (Folder)
      T = MsgLoaderServices().FolderSaveTemplate(Folder);
    else if (User)
      T = MsgLoaderServices().AccountSaveTemplate ? MsgLoaderServices().AccountSaveTemplate(User)
                                                  : TAccountSettings(*User).GetSaveTemplateW();
  }
  if (!Content) return;
  std::unique_ptr<IAccountTemplate> P = TemplateServices().CreateAccountTemplate();
  if (!P) return;
  P->SetAccountData(User, Folder);
  P->AssignMsg(Content, true);
  P->AssignMsg(Content, false);
  std::u16string Text = P->Parse(T);
  // Nothing is written for an empty result, not even the byte order mark.
  if (Text.empty() || !Stream) return;
  std::string Name = UpperCaseAsciiA(TrimA(CharsetName));
  TAbstractXLAT *X = nullptr;
  // An empty name, "*" or a name with index 0 leaves X null, and the text is then written as
  // UTF-16.
  if (!Name.empty() && Name != "*" && XlatTables().IndexByName(Name) != 0) X = GetXlatByName(Name);
  if (X && UpperCaseAsciiA(X->Charset) != "UNICODE") {
    std::string A = X->FromUnicode(Text);
    Stream->WriteBuffer(A.data(), static_cast<std::int64_t>(A.size()));
    return;
  }
  // The mark FF FE announces little-endian UTF-16.
  Stream->WriteBuffer("\xFF\xFE", 2);
  for (char16_t C : Text) {
    // The bytes are split by hand, so the output does not depend on the machine's byte order:
    // U+20AC is written as AC 20.
    const char B[2] = {static_cast<char>(C & 0xFF), static_cast<char>(C >> 8)};
    Stream->WriteBuffer(B, 2);
  }
}

void SaveMsgContentAsText(TMsgContent *Content, TStream *Stream, TUser *User, const std::u16string &Template,
                          TMailFolder *Folder) {
  // The empty charset name selects the UTF-16 output.
  SaveMsgContentAsTextEx(Content, Stream, User, std::string(), Template, Folder);
}
