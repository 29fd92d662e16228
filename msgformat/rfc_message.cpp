/*
 * Keeps a mail message as a tree: a message owns one root part, a part owns its child parts, and a
 * part may own an embedded message that has a root of its own. Content-Type and
 * Content-Disposition parameters are split from a token list, RFC 2231 pieces are joined, and the
 * results land in numbered string items with CRC ids beside them for quick comparison. Raw back
 * links (owner, root-of, host part) are set where a child, root or embedded message is attached,
 * and the position and part number walks depend on them. Saving and loading are mirror images
 * without field tags, so a change of order or width in one must be made in the other.
 */
#include "msgformat/rfc_message.h"

#include "foundation/little_endian.h"

#include <algorithm>
#include <cstring>

#include "foundation/charsets.h"
#include "foundation/files_paths.h"
#include "foundation/messages.h"
#include "foundation/name_hashes.h"
#include "foundation/report_except.h"
#include "foundation/text_format.h"
#include "foundation/text_utils.h"
#include "msgformat/charset_converters.h"
#include "msgformat/charset_registry.h"
#include "msgformat/encoded_words.h"
#include "platform/utf.h"

namespace {

// ---- little-endian field readers and writers of the stored form

void WriteAll(TStream &S, const void *B, std::int64_t N) {
  // A short count is treated as a failure, so a partly written field never goes unnoticed by the
  // caller.
  if (S.Write(B, N) != N) throw EStrContWriteError(S);
}
void ReadAll(TStream &S, void *B, std::int64_t N) {
  if (S.Read(B, N) != N) throw EStrContReadError(S);
}
void PutU32(TStream &S, std::uint32_t V) {
  std::uint8_t b[4];
  PutU32LE(b, V);
  WriteAll(S, b, 4);
}
void PutU64(TStream &S, std::uint64_t V) {
  // The low half goes first, which makes the eight bytes little-endian as a whole:
  // 0x0000000100000002 is written as the words 2 and 1.
  PutU32(S, static_cast<std::uint32_t>(V));
  PutU32(S, static_cast<std::uint32_t>(V >> 32));
}
void PutByte(TStream &S, std::uint8_t V) { WriteAll(S, &V, 1); }
void PutDouble(TStream &S, double D) {
  std::uint64_t u;
  // The bit pattern is copied as it is, so a date comes back exactly; memcpy does this without
  // breaking the aliasing rules.
  std::memcpy(&u, &D, 8);
  PutU64(S, u);
}
std::uint32_t GetU32(TStream &S) {
  std::uint8_t b[4];
  ReadAll(S, b, 4);
  return GetU32LE(b);
}
std::uint64_t GetU64(TStream &S) {
  // The low half is read in a statement of its own. With both reads in one expression the compiler
  // could choose their order and swap the halves.
  std::uint64_t lo = GetU32(S);
  return lo | std::uint64_t(GetU32(S)) << 32;
}
std::uint8_t GetByte(TStream &S) {
  std::uint8_t b;
  ReadAll(S, &b, 1);
  return b;
}
double GetDouble(TStream &S) {
  std::uint64_t u = GetU64(S);
  double d;
  std::memcpy(&d, &u, 8);
  return d;
}

// Children stored in a stream are bounded, so that a damaged stream cannot
// ask for an unbounded allocation or recursion.
constexpr std::uint32_t kMaxStoredChildren = 1u << 20;

// Takes an unsigned char so that bytes from 0x80 up count as text; as negative chars they would
// pass the test for control characters.
bool IsCtlOrSlash(unsigned char C) { return C < 32 || C == 127 || C == '/'; }

// One RFC 2231 piece: parameter name (upper-cased), continuation index (-1
// for an unnumbered "name*"), whether its value is percent-encoded (the name
// ends in '*') and the raw value.
struct TExtParam {
  std::string Name;
  // -1 sorts before 0, so when a field has both "name*" and "name*0", the unnumbered piece comes
  // first and is the one searched for a charset.
  long Index = -1;
  bool Encoded = true;
  std::string Value;
};

// When Name is an RFC 2231 piece ("name*", "name*0*", "name*1"), adds it to
// Ext and answers true; an ordinary parameter answers false. A piece with a
// broken number is dropped (and answers true).
bool CollectExtParam(const std::string &Name, const std::string &Value, std::vector<TExtParam> &Ext) {
  std::size_t star = Name.find('*');
  // A name that starts with '*' has nothing to group by, so it is left to the caller as an
  // ordinary parameter.
  if (star == std::string::npos || star == 0) return false;
  TExtParam e;
  e.Name = UpperCaseAsciiA(Name.substr(0, star));
  // For "filename*0*" the star is at 8 and the size is 11, so one character, "0", is cut out
  // below. For "filename*" the same star is first and last: the length wraps to the largest
  // size_t, substr starts at the very end and gives an empty string, and Index stays -1.
  e.Encoded = Name.back() == '*';
  // The continuation number sits between the first '*' and the trailing one.
  std::string idx = Name.substr(star + 1, Name.size() - star - 1 - (e.Encoded ? 1 : 0));
  if (!idx.empty()) {
    // Digits only and at most six of them: std::stol can then neither throw nor overflow.
    if (idx.size() > 6 || !std::all_of(idx.begin(), idx.end(), [](char c) { return c >= '0' && c <= '9'; }))
      return true;
    e.Index = std::stol(idx);
  }
  e.Value = Value;
  Ext.push_back(std::move(e));
  return true;
}

// The joined value of the pieces of one parameter (in order) in the form the
// model stores: an encoded word when the first piece names a charset or any
// piece holds a percent escape ("us-ascii" when no charset is named), else
// the plain text.
std::string ExtValueToWord(const TExtParam *Pieces, std::size_t N) {
  std::string charset = "us-ascii", rest;
  bool word = false;
  for (std::size_t i = 0; i < N; ++i) {
    std::string_view v = Pieces[i].Value;
    if (!Pieces[i].Encoded) {
      // Plain pieces stand for themselves: their '%' is no escape.
      for (char c : v) {
        if (c == '%') rest += "%25";
        else rest += c;
      }
      continue;
    }
    // Only the first piece can carry the charset prefix. From "utf-8'en'a%20b" this takes "utf-8"
    // as charset and leaves "a%20b"; with a single apostrophe, what follows it is the text.
    if (i == 0) {
      // charset'language'text; without the apostrophes the text alone.
      std::size_t q = v.find('\'');
      if (q != std::string_view::npos) {
        charset.assign(v.substr(0, q));
        std::size_t q2 = v.find('\'', q + 1);
        v = q2 == std::string_view::npos ? v.substr(q + 1) : v.substr(q2 + 1);
        word = true;
      }
    }
    if (v.find('%') != std::string_view::npos) word = true;
    rest += v;
  }
  if (!word) return rest;
  // Percent escapes become Q escapes; the characters that mean something in
  // a Q word ('=', '?', '_', blanks) are escaped themselves.
  std::string text;
  text.reserve(rest.size() + 8);
  // Since '%' turns into '=' and the two hex digits pass through unchanged, "utf-8''a%20b_c" ends
  // as "=?utf-8?Q?a=20b=5Fc?=". A real '_' has to be escaped because a Q word reads it as a blank.
  for (char c : rest) {
    switch (c) {
      case '=': text += "=3D"; break;
      case '?': text += "=3F"; break;
      case '_': text += "=5F"; break;
      case ' ': text += "=20"; break;
      case '\t': text += "=09"; break;
      case '%': text += '='; break;
      default: text += c;
    }
  }
  return "=?" + charset + "?Q?" + text + "?=";
}

// Stores the RFC 2231 parameters collected from one header field: the pieces
// of one name are joined in the order of their numbers ('*10*' after '*2*').
template <typename TStore>
void StoreExtParams(std::vector<TExtParam> &Ext, TStore Store) {
  // Sorting by name puts the pieces of one parameter side by side, which the grouping loop below
  // needs. The sort is stable, so pieces with the same name and number stay in header order.
  std::stable_sort(Ext.begin(), Ext.end(), [](const TExtParam &a, const TExtParam &b) {
    if (a.Name != b.Name) return a.Name < b.Name;
    return a.Index < b.Index;
  });
  // Each round takes the run [i, j) of one name and calls Store once for it. Ext[i] matches
  // itself, so j moves at least one step and the loop ends.
  for (std::size_t i = 0; i < Ext.size();) {
    std::size_t j = i;
    while (j < Ext.size() && Ext[j].Name == Ext[i].Name) ++j;
    Store(Crc32OfAnsiCI(Ext[i].Name), ExtValueToWord(&Ext[i], j - i));
    i = j;
  }
}

}  // namespace

// The first token is the field's own value, such as "text/plain", and is returned untouched. Later
// tokens are name=value pairs: ordinary ones are passed to Store as they are met, RFC 2231 pieces
// are held back until the whole field is read, because they may arrive out of order.
std::string ReadMimeParams(const TRFCTokenList &TL, int Idx,
                           const std::function<void(std::uint32_t, const std::string &)> &Store) {
  std::string first;
  Idx = TL.GetMimeParam(Idx, first);
  std::vector<TExtParam> ext;
  std::string param;
  while (Idx < TL.Count()) {
    Idx = TL.GetMimeParam(Idx, param);
    // The split is at the first '=', so a boundary such as "a=b" keeps its own '='. Tokens without
    // a name or without '=' are skipped.
    std::size_t eq = param.find('=');
    if (eq == std::string::npos || eq == 0) continue;
    std::string name = param.substr(0, eq);
    std::string value = param.substr(eq + 1);
    if (CollectExtParam(name, value, ext)) continue;
    Store(Crc32OfAnsiCI(name), value);
  }
  // Running this last means that a Store which overwrites ends up with the extended form when a
  // field gives both "name" and "name*".
  StoreExtParams(ext, Store);
  return first;
}

// ============================================================================
// TRFCMessagePart

TRFCMessagePart::TRFCMessagePart(TRFCMessagePart *AOwner) : fOwner(AOwner) {}

TRFCMessagePart::~TRFCMessagePart() = default;

// One static object shared by callers, handed out by GetSubPart instead of null. It must not be
// deleted, given to AddPart or filled with data, since a change to it would show wherever an index
// was out of range.
TRFCMessagePart *EmptyMessagePart() {
  static TRFCMessagePart empty;
  return &empty;
}

// Takes ownership of AP, which must come from new and not belong to another part, because the
// unique_ptr made here will delete it. Null is ignored.
void TRFCMessagePart::AddPart(TRFCMessagePart *AP) {
  if (!AP) return;
  AP->fOwner = this;
  fItems.emplace_back(AP);
}

// Hands the children to the caller and cuts their owner links, so that GetPos and PartID on a
// detached part do not walk into its former parent.
std::vector<std::unique_ptr<TRFCMessagePart>> TRFCMessagePart::TakeChildren() {
  std::vector<std::unique_ptr<TRFCMessagePart>> r = std::move(fItems);
  fItems.clear();
  for (auto &c : r) c->fOwner = nullptr;
  return r;
}

// Replaces the embedded message and sets its link back to this part. Without that link GetPos,
// PartID and EncodedMessageHost would stop at the embedded root. Null drops the message.
void TRFCMessagePart::SetEmbedded(std::unique_ptr<TRFCMessage> M) {
  fMsg = std::move(M);
  if (fMsg) fMsg->fHostPart = this;
}

// Looks through an embedded message: a part without children of its own that holds a message with
// two parts answers 2. GetSubPart follows the same rule, and PartID loops over the pair, so the
// two must be changed together.
int TRFCMessagePart::PartCount() const {
  if (!fItems.empty()) return static_cast<int>(fItems.size());
  if (fMsg && fMsg->Structure()) return fMsg->Structure()->PartCount();
  return 0;
}

// The embedded message is asked only when this part has no children of its own. A bad index gives
// the shared empty part, never null.
TRFCMessagePart *TRFCMessagePart::GetSubPart(int Idx) const {
  if (Idx >= 0 && Idx < static_cast<int>(fItems.size())) return fItems[static_cast<std::size_t>(Idx)].get();
  if (fItems.empty() && fMsg && fMsg->Structure()) return fMsg->Structure()->GetSubPart(Idx);
  return EmptyMessagePart();
}

std::int64_t TRFCMessagePart::GetPos() const {
  // Roots of embedded messages are placed relative to the body of the part
  // that holds them, so that moving or copying a subtree keeps positions right.
  std::int64_t pos = 0;
  // Adds up the starts on the way out. For example, a child at 120 under an embedded root at 0,
  // held by a part that starts at 500 with an 80 byte header, gives 120 + 0 + 80 + 500 = 700. The
  // walk stops at a host whose body is base64 or quoted-printable: offsets inside it count decoded
  // bytes and cannot be added to offsets of the outer text.
  const TRFCMessagePart *p = this;
  // The guard ends the walk even if the links should form a loop.
  for (int guard = 0; p && guard < 100000; ++guard) {
    pos += p->fStart;
    if (p->fOwner) {
      p = p->fOwner;
    } else if (p->fRootOf && p->fRootOf->fHostPart && !p->fRootOf->fHostPart->HoldsEncodedMessage()) {
      const TRFCMessagePart *host = p->fRootOf->fHostPart;
      pos += host->fHeaderSize;
      p = host;
    } else {
      p = nullptr;
    }
  }
  return pos;
}

bool TRFCMessagePart::HoldsEncodedMessage() const {
  return fContentTypeID == mime_hash::MESSAGE &&
         (fEncodingID == mime_hash::BASE64 || fEncodingID == mime_hash::QUOTED_PRINTABLE);
}

// Finds the nearest enclosing part whose embedded message is transfer-encoded, or null when there
// is none. It climbs the same links as GetPos, so when it returns a host, GetPos counts from the
// start of that host's decoded message.
const TRFCMessagePart *TRFCMessagePart::EncodedMessageHost() const {
  const TRFCMessagePart *p = this;
  for (int guard = 0; p && guard < 100000; ++guard) {
    if (p->fOwner) {
      p = p->fOwner;
      continue;
    }
    const TRFCMessagePart *host = p->fRootOf ? p->fRootOf->fHostPart : nullptr;
    if (host && host->HoldsEncodedMessage()) return host;
    p = host;
  }
  return nullptr;
}

std::string TRFCMessagePart::PartID() const {
  // The 1-based index among the owner's parts at each level; a part inside an
  // embedded message continues the number of the part that holds it.
  std::vector<int> path;
  // Take the third leaf of a multipart message that is itself the second part of the outer one.
  // The first round pushes 3 and jumps from the embedded root to its host, the second pushes 2,
  // and the result is "2.3". A root has no owner, so its own number is empty.
  const TRFCMessagePart *p = this;
  for (int guard = 0; p && guard < 100000; ++guard) {
    if (p->fOwner) {
      const TRFCMessagePart *o = p->fOwner;
      // GetSubPart sees through embedded messages in the same way as this walk. If the owner does
      // not list the part, its number stays 0.
      int n = o->PartCount(), found = 0;
      for (int i = 0; i < n; ++i)
        if (o->GetSubPart(i) == p) {
          found = i + 1;
          break;
        }
      path.push_back(found);
      // An embedded root is represented by the part that holds it.
      if (!o->fOwner && o->fRootOf && o->fRootOf->fHostPart)
        p = o->fRootOf->fHostPart;
      else
        p = o;
    } else {
      break;
    }
  }
  std::string r;
  // The numbers were gathered from the inside out, so they are read backwards.
  for (auto it = path.rbegin(); it != path.rend(); ++it) {
    if (!r.empty()) r += '.';
    r += std::to_string(*it);
  }
  return r;
}

// Files one Content-Type parameter under its item number. Hash comes from Crc32OfAnsiCI while the
// table uses HeaderNameHash, so lookup depends on both giving the same value for a name. Unknown
// parameters are ignored, and a later value for the same item replaces the earlier one.
void TRFCMessagePart::StoreParam(std::uint32_t Hash, const std::string &Value) {
  // Upper marks values stored in upper case. NAME and FILENAME share an item, so whichever is
  // stored last is kept.
  static constexpr struct {
    std::uint32_t Hash;
    std::int32_t Item;
    bool Upper;
  } kParams[] = {
      {HeaderNameHash("BOUNDARY"), part_item::Boundary, false},
      {HeaderNameHash("NAME"), part_item::Name, false},
      {HeaderNameHash("FILENAME"), part_item::Name, false},
      {HeaderNameHash("REPORT-TYPE"), part_item::ReportType, false},
      {HeaderNameHash("ID"), part_item::PartialID, false},
      {HeaderNameHash("SIZE"), part_item::Size, false},
      {HeaderNameHash("SITE"), part_item::Site, false},
      {HeaderNameHash("DIRECTORY"), part_item::Directory, false},
      {HeaderNameHash("SERVER"), part_item::Server, false},
      {HeaderNameHash("SUBJECT"), part_item::Subject, false},
      {HeaderNameHash("NUMBER"), part_item::PartialNumber, false},
      {HeaderNameHash("TOTAL"), part_item::PartialTotal, false},
      {HeaderNameHash("MICALG"), part_item::MicAlg, false},
      {HeaderNameHash("SMIME-TYPE"), part_item::SMIMEType, false},
      {HeaderNameHash("TYPE"), part_item::ParamType, false},
      {HeaderNameHash("MIN"), part_item::ParamMin, false},
      {HeaderNameHash("MAX"), part_item::ParamMax, false},
      {HeaderNameHash("MANDATORY"), part_item::ParamMandatory, false},
      {HeaderNameHash("EXTERNAL"), part_item::ParamExternal, false},
      {HeaderNameHash("EXVALNAME"), part_item::ParamExValName, false},
      {HeaderNameHash("DEFAULT"), part_item::ParamDefault, false},
      {HeaderNameHash("INTERNDATA"), part_item::ParamInternData, false},
      {HeaderNameHash("CSPSCOPE"), part_item::ParamCspScope, false},
      {HeaderNameHash("CLOADFROM"), part_item::ParamCLoadFrom, false},
      {HeaderNameHash("CSAVEPARTO"), part_item::ParamCSavePartO, false},
      {HeaderNameHash("SPSCOPE"), part_item::ParamSpScope, false},
      {HeaderNameHash("LOADFROM"), part_item::ParamLoadFrom, false},
      {HeaderNameHash("SAVEPARTO"), part_item::ParamSavePartO, false},
      {HeaderNameHash("CCALCK"), part_item::ParamCCalcK, false},
      {HeaderNameHash("SCALCK"), part_item::ParamSCalcK, false},
      {HeaderNameHash("CDECIMAL"), part_item::ParamCDecimal, false},
      {HeaderNameHash("SDECIMAL"), part_item::ParamSDecimal, false},
      {HeaderNameHash("ACCESS-TYPE"), part_item::AccessType, true},
      {HeaderNameHash("EXPIRATION"), part_item::Expiration, true},
      {HeaderNameHash("PERMISSION"), part_item::Permission, true},
      {HeaderNameHash("MODE"), part_item::Mode, true},
      {HeaderNameHash("FORMAT"), part_item::Format, true},
  };
  // The item and fCharsetID are set together from the same upper-cased text; code that changes one
  // has to change the other.
  if (Hash == HeaderNameHash("CHARSET")) {
    std::string v = UpperCaseAsciiA(Value);
    SetItem(part_item::Charset, v);
    fCharsetID = Crc32OfAnsiCI(v);
    return;
  }
  if (Hash == HeaderNameHash("PROTOCOL")) {
    std::string v = TrimA(Value);
    SetItem(part_item::Protocol, v);
    // Cuts the first two runs out of the value: "application/pgp-signature" gives "application"
    // and "pgp-signature". When a run is missing, its item is set to an empty string.
    std::size_t i = 0;
    std::string runs[2];
    for (auto &run : runs) {
      while (i < v.size() && IsCtlOrSlash(static_cast<unsigned char>(v[i]))) ++i;
      std::size_t s = i;
      while (i < v.size() && !IsCtlOrSlash(static_cast<unsigned char>(v[i]))) ++i;
      run = v.substr(s, i - s);
    }
    SetItem(part_item::ProtocolType, runs[0]);
    SetItem(part_item::ProtocolSubType, runs[1]);
    return;
  }
  for (const auto &p : kParams)
    if (p.Hash == Hash) {
      SetItem(p.Item, p.Upper ? UpperCaseAsciiA(Value) : Value);
      return;
    }
}

// Parameters are collected first and stored only once the value proves to have the form
// type/subtype. With a value like "text", fOrgContentType is filled in, and the type, its ids and
// the parameters stay as they were.
void TRFCMessagePart::GetContent(const TRFCTokenList &TL, int Idx) {
  std::vector<std::pair<std::uint32_t, std::string>> params;
  std::string param = ReadMimeParams(TL, Idx, [&params](std::uint32_t Hash, const std::string &Value) {
    params.emplace_back(Hash, Value);
  });
  fOrgContentType = param;
  std::size_t slash = param.find('/');
  if (slash == std::string::npos) return;
  for (const auto &p : params) StoreParam(p.first, p.second);
  // Blanks around the slash and letter case do not matter: "Text / Plain" becomes TEXT and PLAIN.
  // The ids are computed from the trimmed text, as they are compared with the mime_hash constants.
  std::string type = UpperCaseAsciiA(TrimA(std::string_view(param).substr(0, slash)));
  std::string sub = UpperCaseAsciiA(TrimA(std::string_view(param).substr(slash + 1)));
  SetItem(part_item::MainType, type);
  fContentTypeID = Crc32OfAnsiCI(type);
  SetItem(part_item::SubType, sub);
  fContentSubTypeID = Crc32OfAnsiCI(sub);

  // A multipart without a boundary (missing or "") cannot be split: its
  // Content-Type is invalid, so its body is plain text (RFC 2045 5.2) and
  // stays readable instead of becoming an empty container. A signed one
  // stays: some senders put a whole S/MIME envelope in such a body, and the
  // content loader opens it as one.
  if (IsMultipart() && GetItem(part_item::Boundary).empty() && fContentSubTypeID != mime_hash::SIGNED) {
    // Items and ids change together, because some methods test the ids and others read the items.
    // fOrgContentType still has the value from the header.
    SetItem(part_item::MainType, "TEXT");
    fContentTypeID = mime_hash::TEXT;
    SetItem(part_item::SubType, "PLAIN");
    fContentSubTypeID = mime_hash::PLAIN;
  }
}

void TRFCMessagePart::ParseDisposition(const TRFCTokenList &TL, int Idx) {
  std::string param;
  Idx = TL.GetMimeParam(Idx, param);
  // The keyword is trimmed and upper-cased before hashing so that IsAttachment can compare the id
  // alone.
  std::string disp = UpperCaseAsciiA(TrimA(param));
  SetItem(part_item::Disposition, disp);
  fDispositionID = Crc32OfAnsiCI(disp);
  // RFC 2231 pieces (filename*=, filename*0*=, ...) are joined as for
  // Content-Type and win over the plain form.
  std::vector<TExtParam> ext;
  while (Idx < TL.Count()) {
    Idx = TL.GetMimeParam(Idx, param);
    std::size_t eq = param.find('=');
    if (eq == std::string::npos || eq == 0) continue;
    std::string name = param.substr(0, eq);
    if (CollectExtParam(name, param.substr(eq + 1), ext)) continue;
    std::uint32_t h = Crc32OfAnsiCI(name);
    // Other disposition parameters are dropped here. The name goes to an item separate from the
    // Content-Type name, which lets GetFileNameW weigh one against the other.
    if (h == mime_hash::NAME || h == mime_hash::FILENAME) SetItem(part_item::DispositionName, param.substr(eq + 1));
  }
  StoreExtParams(ext, [this](std::uint32_t Hash, const std::string &Value) {
    if (Hash == mime_hash::NAME || Hash == mime_hash::FILENAME) SetItem(part_item::DispositionName, Value);
  });
}

// The order of the tests matters: S/MIME parts are ruled out before disposition and name are
// looked at, so a signature sent as an attachment with a file name is still not counted. A named
// part counts even when its disposition is inline.
bool TRFCMessagePart::IsAttachment() {
  using namespace mime_hash;
  if (IsMultipart()) return false;
  if (fContentTypeID == APPLICATION &&
      (fContentSubTypeID == PKCS7_SIGNATURE || fContentSubTypeID == X_PKCS7_SIGNATURE ||
       fContentSubTypeID == PKCS7_MIME || fContentSubTypeID == X_PKCS7_MIME))
    return false;
  if (fDispositionID == ATTACHMENT) return true;
  return !GetItem(part_item::Name).empty() || !GetItem(part_item::DispositionName).empty();
}

bool TRFCMessagePart::HasAttachments() { return HasAttachmentsDepth(0); }

// Text counts only when it has a name, even if its disposition says attachment; a message counts
// unless it is a disposition notification. Signed, alternative and encrypted multiparts answer
// false without a look at their children. Beyond the depth limit the answer is false, which bounds
// the recursion.
bool TRFCMessagePart::HasAttachmentsDepth(int Depth) {
  using namespace mime_hash;
  if (Depth > kMaxPartNesting * 4) return false;
  if (fContentTypeID == TEXT) return !GetItem(part_item::Name).empty() || !GetItem(part_item::DispositionName).empty();
  if (fContentTypeID == MESSAGE) return fContentSubTypeID != DISPOSITION_NOTIFICATION;
  if (!IsMultipart()) return IsAttachment();
  if (fContentSubTypeID == SIGNED || fContentSubTypeID == ALTERNATIVE || fContentSubTypeID == ENCRYPTED)
    return false;
  if (fItems.empty()) return false;
  std::size_t from = 0;
  // A leading text/plain child is taken as the message body and skipped, even if it has a name.
  // With text/plain followed by a named PDF the loop starts at 1 and finds the PDF.
  if (fItems[0]->fContentTypeID == TEXT && fItems[0]->fContentSubTypeID == PLAIN) from = 1;
  for (std::size_t i = from; i < fItems.size(); ++i)
    if (fItems[i]->HasAttachmentsDepth(Depth + 1)) return true;
  return false;
}

// Signed and Encrypted are never both set. For the S/MIME types the smime-type decides:
// "signed-data" is signed, "certs-only" is neither, and anything else counts as encrypted,
// including "enveloped-data" and a missing value.
TPartProtection PartProtectionOf(std::uint32_t Type, std::uint32_t SubType, std::string_view SmimeType) {
  using namespace mime_hash;
  TPartProtection r;
  if (Type == MULTIPART) {
    r.Signed = SubType == SIGNED;
    r.Encrypted = SubType == ENCRYPTED;
  } else if (Type == APPLICATION && (SubType == PKCS7_MIME || SubType == X_PKCS7_MIME)) {
    const std::string kind = LowerCaseAsciiA(TrimA(std::string(SmimeType)));
    r.Signed = kind == "signed-data";
    r.Encrypted = !r.Signed && kind != "certs-only";
  }
  return r;
}

// True if this part or one at any depth below it is signed, including the parts of embedded
// messages. IsEncrypted searches in the same way.
bool TRFCMessagePart::IsSigned() const {
  // GetItem reads only; the container offers no const form of it.
  const std::string smimeType = const_cast<TRFCMessagePart *>(this)->GetItem(part_item::SMIMEType);
  if (PartProtectionOf(fContentTypeID, fContentSubTypeID, smimeType).Signed) return true;
  for (const auto &c : fItems)
    if (c->IsSigned()) return true;
  if (fMsg && fMsg->Structure()) return fMsg->Structure()->IsSigned();
  return false;
}

bool TRFCMessagePart::IsEncrypted() {
  if (PartProtectionOf(fContentTypeID, fContentSubTypeID, GetItem(part_item::SMIMEType)).Encrypted) return true;
  for (const auto &c : fItems)
    if (c->IsEncrypted()) return true;
  if (fMsg && fMsg->Structure()) return fMsg->Structure()->IsEncrypted();
  return false;
}

// When the part holds a message, that message gives the answer and the part's own children are not
// asked.
bool TRFCMessagePart::HasExtraFiles() {
  if (!GetItem(39).empty() || !GetItem(40).empty() || !GetItem(part_item::ContentFile).empty()) return true;
  if (fMsg) return fMsg->HasExtraFiles();
  for (auto &c : fItems)
    if (c->HasExtraFiles()) return true;
  return false;
}

// Depth-first search for the first charset named in this part or its children; it does not enter
// embedded messages. The result is empty if none is named.
std::string TRFCMessagePart::FindCharsetA() {
  std::string cs = TrimA(GetItem(part_item::Charset));
  if (!cs.empty()) return cs;
  for (auto &c : fItems) {
    cs = c->FindCharsetA();
    if (!cs.empty()) return cs;
  }
  return {};
}

// Turns header text into UTF-16 by the first rule that fits: encoded words, then raw UTF-8, then
// the charset found in the part tree, with the default table when no charset is named. Testing for
// UTF-8 before the charset keeps such headers from being read through a legacy table.
std::u16string TRFCMessagePart::DeKludge(std::string_view S, bool IsAL) {
  std::u16string w;
  if (S.find("=?") != std::string_view::npos) {
    DecodeHeaderXlat(S, kNoCharsetIndex, IsAL, w);
    return w;
  }
  // Raw UTF-8 (RFC 6532) is read as such; other 8-bit text in the charset
  // of the message's text.
  if (IsRawUtf8Header(S)) return Utf8ToUtf16(S);
  std::string cs = FindCharsetA();
  TAbstractXLAT *x = cs.empty() ? XlatTables().DefaultXlat() : XlatByName(cs);
  return x->ToUnicode(S);
}

// Removes children of size 0 together with whatever is below them, then packs those that remain
// and the embedded message. Indexes and PartID numbers of later siblings shift down.
void TRFCMessagePart::Pack() {
  fItems.erase(std::remove_if(fItems.begin(), fItems.end(), [](const auto &c) { return c->fSize == 0; }),
               fItems.end());
  for (auto &c : fItems) c->Pack();
  if (fMsg) fMsg->Pack();
}

std::u16string TRFCMessagePart::ContentFileNameW() {
  std::u16string w;
  DecodeHeaderW(GetItem(part_item::ContentFile), false, w);
  return w;
}

// Chooses between the Content-Type name and the disposition name. If the raw texts differ, both
// are decoded and compared again, since two encodings may spell one name. If they still differ,
// the disposition name is taken when it is a valid file name, then the other when that one is
// valid, and the disposition name as the last resort.
std::u16string TRFCMessagePart::GetFileNameW(bool MakeUpEmptyName, std::uint32_t AXLT) {
  std::string n = GetItem(part_item::Name), d = GetItem(part_item::DispositionName);
  auto decode = [AXLT](const std::string &s) {
    std::string a;
    std::u16string w;
    DecodeHeaderA(s, AXLT, false, a, &w);
    return w;
  };
  std::u16string r;
  if (n.empty() || d.empty() || n == d) {
    r = decode(n.empty() ? d : n);
  } else {
    std::u16string dn = decode(n), dd = decode(d);
    if (dn.empty()) r = dd;
    else if (dd.empty() || dn == dd) r = dn;
    else if (IsValidFileName(dd, 0)) r = dd;
    else if (IsValidFileName(dn, 0)) r = dn;
    else r = dd;
  }
  // Without MakeUpEmptyName an empty result tells the caller that the part has no name, which
  // CollectPartNames relies on.
  if (r.empty() && MakeUpEmptyName) r = u"MESSAGE.ATT";
  return r;
}

namespace {
// A text as the list of unparsed fields keeps it: UTF-8, anything that is
// not (raw 8-bit bytes) with U+FFFD in its place, as its UTF-16 form has it.
std::string AsUnparsedText(std::string V) {
  // Pure ASCII is returned as it is. The first byte from 0x80 up sends the whole text through
  // UTF-16 and back, which leaves valid UTF-8 unchanged.
  for (char c : V)
    if (static_cast<unsigned char>(c) >= 0x80) return Utf16ToUtf8(Utf8ToUtf16(V));
  return V;
}
}  // namespace

// Field n takes two items, its name at 2n and its value at 2n + 1, so the third field uses items 4
// and 5. Empty names or values are refused because CompactUnparsed reads them as deleted. Fields
// past kMaxUnparsedFields are dropped silently.
void TRFCMessagePart::AddUnparsed(std::string_view AField, std::string_view AValue) {
  std::string f = TrimA(AField), v = TrimA(AValue);
  if (f.empty() || v.empty() || fUnparsedCount >= kMaxUnparsedFields) return;
  if (!fUnparsed) fUnparsed = std::make_unique<TStringContainer>();
  fUnparsed->SetItem(2 * fUnparsedCount, AsUnparsedText(std::move(f)));
  fUnparsed->SetItem(2 * fUnparsedCount + 1, AsUnparsedText(std::move(v)));
  ++fUnparsedCount;
}

std::string TRFCMessagePart::GetUnparsedField(int Idx) {
  if (!fUnparsed || Idx < 0 || Idx >= fUnparsedCount) return {};
  return fUnparsed->GetItem(2 * Idx);
}

std::string TRFCMessagePart::GetUnparsed(int Idx) {
  if (!fUnparsed || Idx < 0 || Idx >= fUnparsedCount) return {};
  return fUnparsed->GetItem(2 * Idx + 1);
}

// Setting an empty name deletes the field, and later fields move down by one index. A caller that
// deletes in a loop should therefore go from the last index to the first.
void TRFCMessagePart::SetUnparsedField(int Idx, std::string_view V) {
  if (Idx < 0 || Idx >= fUnparsedCount || !fUnparsed) return;
  std::string v = TrimA(V);
  try {
    // An exception from storing the name is logged and not passed on to the caller.
    fUnparsed->SetItem(2 * Idx, AsUnparsedText(v));
  } catch (const std::exception &e) {
    WriteExLog(u"rfc_822", u"222", &e);
  }
  if (v.empty()) {
    fUnparsed->SetItem(2 * Idx + 1, std::string());
    CompactUnparsed();
  }
}

// An empty value deletes the field just as an empty name does, with the same shift of later
// indexes.
void TRFCMessagePart::SetUnparsed(int Idx, std::string_view V) {
  if (Idx < 0 || Idx >= fUnparsedCount || !fUnparsed) return;
  std::string v = TrimA(V);
  fUnparsed->SetItem(2 * Idx + 1, AsUnparsedText(v));
  if (v.empty()) CompactUnparsed();
}

// Copies the complete pairs into a new container: if field 1 of three is empty, field 2 moves from
// items 4 and 5 to items 2 and 3. The container and the count are replaced together, as the
// getters check their index against the count.
void TRFCMessagePart::CompactUnparsed() {
  auto kept = std::make_unique<TStringContainer>();
  int n = 0;
  for (int i = 0; i < fUnparsedCount; ++i) {
    std::string f = fUnparsed->GetItem(2 * i), v = fUnparsed->GetItem(2 * i + 1);
    if (f.empty() || v.empty()) continue;
    kept->SetItem(2 * n, f);
    kept->SetItem(2 * n + 1, v);
    ++n;
  }
  fUnparsed = std::move(kept);
  fUnparsedCount = n;
}

// Makes a deep copy of the children and the embedded message. The target keeps its own owner and
// root links, so it stays where it is in its tree, and copied starts remain right because they are
// relative.
void TRFCMessagePart::Assign(const TObject *O) {
  TStringContainer::Assign(O);
  auto *p = dynamic_cast<const TRFCMessagePart *>(O);
  if (!p || p == this) return;
  fSize = p->fSize;
  fStart = p->fStart;
  fLines = p->fLines;
  fHeaderSize = p->fHeaderSize;
  fHeaderLines = p->fHeaderLines;
  fContentTypeID = p->fContentTypeID;
  fContentSubTypeID = p->fContentSubTypeID;
  fEncodingID = p->fEncodingID;
  fDispositionID = p->fDispositionID;
  fCharsetID = p->fCharsetID;
  // The old children are deleted before the source is read, so the source must not lie below this
  // part.
  fItems.clear();
  for (const auto &c : p->fItems) {
    auto n = std::make_unique<TRFCMessagePart>(this);
    n->Assign(c.get());
    fItems.push_back(std::move(n));
  }
  fMsg.reset();
  if (p->fMsg) {
    auto m = std::make_unique<TRFCMessage>(p->fMsg->Stream());
    m->Assign(p->fMsg.get());
    // Goes through SetEmbedded so that the copy points back to this part and not to the source.
    SetEmbedded(std::move(m));
  }
}

// Writes the string items, the fixed fields, then a flag byte and count for the children and a
// flag byte for the embedded message. LoadFromStreamDepth has to read the same order and widths.
// Links are not written; loading sets them again.
void TRFCMessagePart::SaveToStream(TStream &S) {
  TStringContainer::SaveToStream(S);
  PutU64(S, static_cast<std::uint64_t>(fSize));
  PutU64(S, static_cast<std::uint64_t>(fStart));
  PutU32(S, static_cast<std::uint32_t>(fLines));
  PutU32(S, static_cast<std::uint32_t>(fHeaderSize));
  PutU32(S, static_cast<std::uint32_t>(fHeaderLines));
  PutU32(S, fContentTypeID);
  PutU32(S, fContentSubTypeID);
  PutU32(S, fEncodingID);
  PutU32(S, fDispositionID);
  PutU32(S, fCharsetID);
  PutByte(S, fItems.empty() ? 0 : 1);
  if (!fItems.empty()) {
    PutU32(S, static_cast<std::uint32_t>(fItems.size()));
    for (auto &c : fItems) c->SaveToStream(S);
  }
  PutByte(S, fMsg ? 1 : 0);
  if (fMsg) fMsg->SaveToStream(S);
}

void TRFCMessagePart::LoadFromStream(TStream &S) { LoadFromStreamDepth(S, 0); }

void TRFCMessagePart::LoadFromStreamDepth(TStream &S, int Depth) {
  // Children and embedded messages both add one to Depth, so a damaged stream that mixes the two
  // still reaches the limit before the stack runs out.
  if (Depth > 4 * kMaxPartNesting + 8) throw EStrContReadError(S, u"parts nested too deeply");
  TStringContainer::LoadFromStream(S);
  fSize = static_cast<std::int64_t>(GetU64(S));
  fStart = static_cast<std::int64_t>(GetU64(S));
  fLines = static_cast<std::int32_t>(GetU32(S));
  fHeaderSize = static_cast<std::int32_t>(GetU32(S));
  fHeaderLines = static_cast<std::int32_t>(GetU32(S));
  fContentTypeID = GetU32(S);
  fContentSubTypeID = GetU32(S);
  fEncodingID = GetU32(S);
  fDispositionID = GetU32(S);
  fCharsetID = GetU32(S);
  fItems.clear();
  if (GetByte(S)) {
    std::uint32_t n = GetU32(S);
    // The count comes from the stream and is checked before use. Children are then created one by
    // one as their data is read, so a false count runs into the end of the stream instead of
    // reserving memory up front.
    if (n > kMaxStoredChildren) throw EStrContReadError(S, u"too many parts");
    for (std::uint32_t i = 0; i < n; ++i) {
      auto c = std::make_unique<TRFCMessagePart>(this);
      c->LoadFromStreamDepth(S, Depth + 1);
      // The child is added only after it has loaded fully; if loading throws, the unique_ptr frees
      // it.
      fItems.push_back(std::move(c));
    }
  }
  fMsg.reset();
  if (GetByte(S)) {
    // The source stream is not part of the stored form, so a loaded embedded message starts with
    // none.
    auto m = std::make_unique<TRFCMessage>(nullptr);
    m->LoadFromStreamDepth(S, Depth + 1);
    SetEmbedded(std::move(m));
  }
}

// ============================================================================
// TRFCMessage

TMessageDataHandler &MessageDataHandler() {
  // One handler serves all messages. It is returned by reference so that a caller can install it,
  // and while it is empty GetDataByID answers 0.
  static TMessageDataHandler handler;
  return handler;
}

std::uint32_t XlatIndexByName(std::string_view Name) { return XlatTables().IndexByName(Name); }
TAbstractXLAT *XlatByName(std::string_view Name) { return XlatTables().GetXlatByName(Name); }

TRFCMessage::TRFCMessage(TStream *ASourceStream) : fStream(ASourceStream) {
  // A root exists from the start. Assign, saving, loading and GetAttachListW use fStructure
  // without a null test, so it must not be replaced by null before they run.
  SetStructure(std::make_unique<TRFCMessagePart>(nullptr));
}

TRFCMessage::~TRFCMessage() = default;

// Keeps the link from root to message in step with ownership: the old root loses it and the new
// one gets it. GetPos and PartID use this link to leave an embedded message.
void TRFCMessage::SetStructure(std::unique_ptr<TRFCMessagePart> P) {
  if (fStructure) fStructure->fRootOf = nullptr;
  fStructure = std::move(P);
  if (fStructure) fStructure->fRootOf = this;
}

// Null means either a bad index or a list that was never created, so callers have to test the
// result. EnsureAddresses creates the list instead and gives null only for a bad index.
TRFCAddressList *TRFCMessage::Addresses(int Idx) const {
  if (Idx < 0 || Idx >= kAddressLists) return nullptr;
  return fAddresses[Idx].get();
}

TRFCAddressList *TRFCMessage::EnsureAddresses(int Idx) {
  if (Idx < 0 || Idx >= kAddressLists) return nullptr;
  if (!fAddresses[Idx]) fAddresses[Idx] = std::make_unique<TRFCAddressList>();
  return fAddresses[Idx].get();
}

void TRFCMessage::Assign(const TObject *O) {
  TStringContainer::Assign(O);
  auto *m = dynamic_cast<const TRFCMessage *>(O);
  if (!m || m == this) return;
  for (int i = 0; i < kAddressLists; ++i) {
    fAddresses[i].reset();
    if (m->fAddresses[i]) {
      fAddresses[i] = std::make_unique<TRFCAddressList>();
      fAddresses[i]->Assign(m->fAddresses[i].get());
    }
  }
  fDate = m->fDate;
  fRcvDate = m->fRcvDate;
  fSaveDate = m->fSaveDate;
  fSize = m->fSize;
  fStructure->Assign(m->fStructure.get());
  // The stream pointer is copied, not the data: both messages then read the same source, which has
  // to outlive their use of it.
  fStream = m->fStream;
  fOwnedStream = m->fOwnedStream;
  fParser = m->fParser;
  fLocalOrigin = m->fLocalOrigin;
}

void TRFCMessage::SaveToStream(TStream &S) {
  TStringContainer::SaveToStream(S);
  // The number of lists is stored so that a reader with a different kAddressLists can still find
  // the fields that follow.
  PutU32(S, kAddressLists);
  for (auto &l : fAddresses) {
    PutByte(S, l ? 1 : 0);
    if (l) l->SaveToStream(&S);
  }
  PutDouble(S, fDate);
  PutDouble(S, fRcvDate);
  PutDouble(S, fSaveDate);
  PutU64(S, static_cast<std::uint64_t>(fSize));
  fStructure->SaveToStream(S);
}

void TRFCMessage::LoadFromStream(TStream &S) { LoadFromStreamDepth(S, 0); }

void TRFCMessage::LoadFromStreamDepth(TStream &S, int Depth) {
  TStringContainer::LoadFromStream(S);
  std::uint32_t n = GetU32(S);
  if (n > 64) throw EStrContReadError(S, u"bad address list count");
  for (std::uint32_t i = 0; i < n; ++i) {
    bool present = GetByte(S) != 0;
    std::unique_ptr<TRFCAddressList> l;
    if (present) {
      l = std::make_unique<TRFCAddressList>();
      l->LoadFromStream(&S);
    }
    // Lists beyond those known here are still read in full and then discarded, because skipping
    // the read would leave the stream in the middle of a list. If fewer were stored, the loop
    // below clears the rest so that no old addresses remain.
    if (i < static_cast<std::uint32_t>(kAddressLists)) fAddresses[i] = std::move(l);
  }
  for (std::uint32_t i = n; i < static_cast<std::uint32_t>(kAddressLists); ++i) fAddresses[i].reset();
  fDate = GetDouble(S);
  fRcvDate = GetDouble(S);
  fSaveDate = GetDouble(S);
  fSize = static_cast<std::int64_t>(GetU64(S));
  // Depth is passed on unchanged: the part that embeds this message has already counted a level
  // for it.
  fStructure->LoadFromStreamDepth(S, Depth);
}

std::int32_t TRFCMessage::GetDataByID(std::int32_t ID, void *B, std::int32_t BSize) {
  auto &h = MessageDataHandler();
  return h ? h(*this, ID, B, BSize) : 0;
}

std::int32_t TRFCMessage::SetDataByID(std::int32_t, const void *, std::int32_t) { return 0; }

std::u16string TRFCMessage::SubjectW() {
  std::string a;
  std::u16string w;
  DecodeHeaderA(GetItem(1), kNoCharsetIndex, false, a, &w);
  return w;
}

std::u16string TRFCMessage::DeKludge(std::string_view S, bool IsAL) {
  if (fStructure) return fStructure->DeKludge(S, IsAL);
  std::u16string w;
  DecodeHeaderW(S, IsAL, w);
  return w;
}

// Stores display texts for sender, recipients, subject and first recipient: items 70 to 73 in the
// ANSI code page and 114 to 117 the same four in UTF-8, which keeps characters the code page
// lacks. These are copies, so it must run again after the address lists or item 1 change.
void TRFCMessage::DecodeParams() {
  auto one = [this](int list, int idx) -> std::u16string {
    TRFCAddressList *l = Addresses(list);
    if (!l || idx >= l->Count()) return {};
    return TrimW(DeKludge(l->GetNameWithAddr(idx), true));
  };
  std::u16string sender;
  // The order is the preference: the first list whose first entry decodes to a non-empty text
  // supplies the sender.
  for (int list : {alFrom, alReplyTo, alXSender, alSender}) {
    sender = one(list, 0);
    if (!sender.empty()) break;
  }
  std::u16string recipients;
  for (int list : {alTo, alCc, alBcc}) {
    TRFCAddressList *l = Addresses(list);
    if (!l) continue;
    for (int i = 0; i < l->Count(); ++i) {
      std::u16string a = one(list, i);
      if (a.empty()) continue;
      if (!recipients.empty()) recipients += u", ";
      recipients += a;
    }
  }
  std::u16string first;
  for (int list : {alTo, alCc, alBcc}) {
    first = one(list, 0);
    if (!first.empty()) break;
  }
  // With one recipient both texts are equal and the name stays plain. With "A" and "A, B" they
  // differ, so "A" is put into the localized pattern.
  if (!first.empty() && first != recipients) first = FormatW(GetLngString(1393), {first});
  std::u16string subject = TrimW(DeKludge(GetItem(1), false));
  int cp = LegacyAnsiCodePage();
  SetItem(70, UnicodeToCodePage(sender, cp));
  SetItem(71, UnicodeToCodePage(recipients, cp));
  SetItem(72, UnicodeToCodePage(subject, cp));
  SetItem(73, UnicodeToCodePage(first, cp));
  SetItem(114, Utf16ToUtf8(sender));
  SetItem(115, Utf16ToUtf8(recipients));
  SetItem(116, Utf16ToUtf8(subject));
  SetItem(117, Utf16ToUtf8(first));
}

namespace {
// Walks multiparts depth first and adds one name per leaf. MsgNo is shared by the whole walk, so
// unnamed message parts become 01.EML, 02.EML and so on in tree order; a message part with a name
// uses up no number. Attachments inside an embedded message are not listed.
void CollectPartNames(TRFCMessagePart *P, int &MsgNo, const std::u16string &Sep, std::u16string &Out, int Depth) {
  if (Depth > kMaxPartNesting * 4) return;
  auto add = [&](const std::u16string &s) {
    if (s.empty()) return;
    if (!Out.empty()) Out += Sep;
    Out += s;
  };
  if (P->IsMultipart()) {
    for (int i = 0; i < P->ChildCount(); ++i) CollectPartNames(P->Child(i), MsgNo, Sep, Out, Depth + 1);
    return;
  }
  std::u16string n = P->GetFileNameW(false, kNoCharsetIndex);
  if (n.empty() && P->fContentTypeID == mime_hash::MESSAGE &&
      (P->fContentSubTypeID == mime_hash::RFC822 || P->fContentSubTypeID == mime_hash::GLOBAL)) {
    ++MsgNo;
    n = FormatW(u"%2.2d.EML", {MsgNo});
  }
  add(n);
}
}  // namespace

std::u16string TRFCMessage::GetAttachListW(char16_t CharSeparator) {
  // A comma gets a blank after it; other separators are used alone.
  std::u16string sep = CharSeparator == u',' ? std::u16string(u", ") : std::u16string(1, CharSeparator);
  std::u16string out;
  int msgNo = 0;
  // The root of a message with one part has a copy of itself as its child: name it once.
  TRFCMessagePart *root = fStructure.get();
  if ((!root->IsMultipart() || root->GetItem(part_item::Boundary).empty()) && root->ChildCount() == 1)
    CollectPartNames(root->Child(0), msgNo, sep, out, 0);
  else
    CollectPartNames(root, msgNo, sep, out, 0);
  int cp = LegacyAnsiCodePage();
  // These two items hold lists of names in the ANSI code page, not encoded words, so they are
  // converted by code page and appended after the names from the parts.
  for (int item : {39, 40}) {
    std::string v = GetItem(item);
    if (v.empty()) continue;
    TAnsiStringList l;
    SplitListSimple(v, l);
    for (int i = 0; i < l.Count(); ++i) {
      std::u16string w = CodePageToUnicode(l.Strings(i), cp);
      if (w.empty()) continue;
      if (!out.empty()) out += sep;
      out += w;
    }
  }
  return out;
}

// Characters that the ANSI code page lacks cannot survive this conversion; the W form keeps them.
std::string TRFCMessage::GetAttachListA(char16_t CharSeparator) {
  return UnicodeToCodePage(GetAttachListW(CharSeparator), LegacyAnsiCodePage());
}

// List numbers up to alBcc are recipients and the rest are senders, so the order of the list
// constants matters here. Addresses are appended in lower case to what the vectors already hold,
// without removing duplicates, and a null pointer skips that side.
void TRFCMessage::GetSendersRecipients(std::vector<std::u16string> *Senders, std::vector<std::u16string> *Recipients) {
  for (int i = 0; i < kAddressLists; ++i) {
    auto *target = i <= alBcc ? Recipients : Senders;
    if (!target || !fAddresses[i]) continue;
    for (int k = 0; k < fAddresses[i]->Count(); ++k) target->push_back(LowerCaseW(fAddresses[i]->GetAddrW(k)));
  }
}

// Works like the UTF-16 form, but only ASCII letters are lowered here.
void TRFCMessage::GetSendersRecipients(TAnsiStringList *Senders, TAnsiStringList *Recipients) {
  for (int i = 0; i < kAddressLists; ++i) {
    auto *target = i <= alBcc ? Recipients : Senders;
    if (!target || !fAddresses[i]) continue;
    for (int k = 0; k < fAddresses[i]->Count(); ++k) target->Add(LowerCaseAsciiA(fAddresses[i]->GetAddr(k)));
  }
}

bool TRFCMessage::HasExtraFiles() {
  if (!GetItem(39).empty() || !GetItem(40).empty()) return true;
  return fStructure->HasExtraFiles();
}
