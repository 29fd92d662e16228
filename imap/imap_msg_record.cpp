/*
 * Collects what an IMAP server reports about one message and turns it into a local mail record or
 * a skeleton of the message text. Parsed answers fill numbered text values: envelope data lies
 * below 100, the MIME tree from 100 up in one block per part, with the validity bits telling which
 * items have arrived. ParsePart builds the tree through a cursor, the current part, which the
 * struct accessors and navigation share, so a method that moves it for its own reading has to put
 * it back. SetSize belongs before AddStructure and HasOptionalParts, which both read the size.
 * HasOptionalParts has to run before WriteSkeleton, because it stores the Required marks that the
 * skeleton reads.
 */
#include "imap/imap_msg_record.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "foundation/name_hashes.h"
#include "foundation/text_utils.h"
#include "model/message_record.h"
#include "msgformat/address_lists.h"
#include "msgformat/mail_dates.h"
#include "msgformat/message_ids.h"
#include "msgformat/rfc_message.h"

namespace {

// A missing item counts as NIL too, so optional trailing fields of an answer can be passed on as a
// null pointer. A quoted string that happens to spell NIL is not an atom and stays text.
bool IsNil(const TImapAnswerToken *T) {
  return !T || T->TokenType == ttNil || (T->TokenType == ttAtom && T->GetAtom() == iaNIL);
}

bool IsList(const TImapAnswerToken *T) {
  return T && (T->TokenType == ttList || T->TokenType == ttOptionalList);
}

std::string TextOf(const TImapAnswerToken *T) { return IsNil(T) ? std::string() : T->GetTextA(); }

std::string TrimUpper(std::string S) {
  while (!S.empty() && std::isspace(static_cast<unsigned char>(S.back()))) S.pop_back();
  std::size_t b = 0;
  while (b < S.size() && std::isspace(static_cast<unsigned char>(S[b]))) ++b;
  S.erase(0, b);
  for (char &c : S) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return S;
}

std::uint32_t H(std::string_view S) { return Crc32OfAnsiCI(S); }

// Types, subtypes and dispositions are stored in the part values as decimal hashes made by H, so
// later tests compare numbers with these constants instead of strings. Anything compared with them
// has to be hashed by H as well.
const std::uint32_t hMultipart = H("MULTIPART"), hMessage = H("MESSAGE"), hText = H("TEXT"), hImage = H("IMAGE"),
                    hApplication = H("APPLICATION"), hSigned = H("SIGNED"), hPkcs7Mime = H("PKCS7-MIME"),
                    hName = H("NAME"), hFileName = H("FILENAME"), hBoundary = H("BOUNDARY"),
                    hCharset = H("CHARSET"), hAttachment = H("ATTACHMENT"), hRfc822 = H("RFC822"),
                    hPartial = H("PARTIAL");

// Trims twice: first so that the quotes stand at the ends, then to drop blanks that were inside
// them. With the outer blanks gone, "Ann Lee " in quotes becomes Ann Lee. The length test keeps a
// lone quote from counting as both the opening and the closing one. Backslash escapes are left as
// they are.
std::string Unquote(std::string S) {
  auto trim = [](std::string &X) {
    while (!X.empty() && X.back() == ' ') X.pop_back();
    std::size_t b = 0;
    while (b < X.size() && X[b] == ' ') ++b;
    X.erase(0, b);
  };
  trim(S);
  if (S.size() >= 2 && S.front() == '"' && S.back() == '"') S = S.substr(1, S.size() - 2);
  trim(S);
  return S;
}

void WriteStr(TStream &S, const std::string &T) {
  if (!T.empty()) S.Write(T.data(), static_cast<std::int64_t>(T.size()));
}

// Rewinds the source first, so a stored part stream can be written out more than once whatever its
// position was. The source is left at its end.
void CopyStream(TStream &Dst, TStream &Src) {
  Src.SetPosition(0);
  char buf[8192];
  for (;;) {
    std::int64_t n = Src.Read(buf, sizeof buf);
    if (n <= 0) break;
    Dst.Write(buf, n);
  }
}

// The boundary parameter of a stored part header, empty when none.
std::string BoundaryFromHeader(TStream &S) {
  std::string text;
  S.SetPosition(0);
  char buf[4096];
  for (;;) {
    std::int64_t n = S.Read(buf, sizeof buf);
    // Reading stops at the end of the stream or once more than 256 KB have been gathered, which
    // bounds the memory a huge header can take.
    if (n <= 0 || text.size() > 256 * 1024) break;
    text.append(buf, static_cast<std::size_t>(n));
  }
  // The search runs on a lower-case copy of the same length, so a position found there is valid in
  // text too, from which the boundary is cut with its case intact. Boundaries are case-sensitive,
  // so returning the copy's spelling would break the delimiters.
  std::string lower = text;
  for (char &c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  std::size_t p = lower.find("boundary=");
  if (p == std::string::npos) return std::string();
  p += 9;
  if (p < text.size() && text[p] == '"') {
    // A quoted value may hold blanks and semicolons and ends at the closing quote; without a
    // closing quote the boundary counts as missing. An unquoted one ends at white space, a
    // semicolon or the end of the text.
    std::size_t e = text.find('"', p + 1);
    return e == std::string::npos ? std::string() : text.substr(p + 1, e - p - 1);
  }
  std::size_t e = p;
  while (e < text.size() && !std::isspace(static_cast<unsigned char>(text[e])) && text[e] != ';') ++e;
  return text.substr(p, e - p);
}

}  // namespace

// Two letters and eight hex digits make ten characters, which is the length ParseImapColourKeyword
// insists on. Group 255 gives CG000000FF.
std::string ImapColourKeyword(std::uint32_t AGroup) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "CG%08X", AGroup);
  return buf;
}

// The prefix has to be upper case, while the hex digits may be either case. AGroup is written only
// on success, so a caller's value survives a keyword of another kind. CG0000001A gives 26: the
// digit 1 makes v 1, then A makes it 1 * 16 + 10. Eight digits of four bits fill the 32 bits
// exactly, so nothing is shifted out.
bool ParseImapColourKeyword(const std::string &K, std::uint32_t &AGroup) {
  if (K.size() != 10 || K[0] != 'C' || K[1] != 'G') return false;
  std::uint32_t v = 0;
  for (std::size_t i = 2; i < 10; ++i) {
    char c = K[i];
    int d;
    if (c >= '0' && c <= '9') d = c - '0';
    else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
    else return false;
    v = (v << 4) | static_cast<std::uint32_t>(d);
  }
  AGroup = v;
  return true;
}

std::string TImapMessage::Value(int Id) const {
  auto it = fValues.find(Id);
  return it == fValues.end() ? std::string() : it->second;
}

// Storing an empty text removes the entry, so absent and empty are the same state and Value
// returns an empty string for both.
void TImapMessage::SetValue(int Id, std::string V) {
  if (V.empty()) fValues.erase(Id);
  else fValues[Id] = std::move(V);
}

// Absent, unreadable and out-of-range numbers all read as 0. The callers build on that: 0 means no
// child, no sibling, no parameters or not required. Hashes are unsigned 32-bit values, which fit
// the 64-bit result and survive the cast back.
std::int64_t TImapMessage::PartInt(int P, int Off) const {
  std::string s = PartStr(P, Off);
  if (s.empty()) return 0;
  try {
    return std::stoll(s);
  } catch (...) {
    return 0;
  }
}

std::int64_t TImapMessage::GetStructInt(int Off) const { return PartInt(fCurrentPart, Off); }

// The pointer is borrowed. It stays good only while fStreams holds the stream, and AddStructure
// clears that map.
TStream *TImapMessage::GetStructPtr(int Off) const {
  auto it = fStreams.find(fCurrentBase + Off);
  return it == fStreams.end() ? nullptr : it->second.get();
}

void TImapMessage::SetStructPtr(int Off, std::shared_ptr<TStream> S) {
  if (S) fStreams[fCurrentBase + Off] = std::move(S);
  else fStreams.erase(fCurrentBase + Off);
}

// Keeps the index, the value base and the parent in step. The parent is read from the part's
// stored Parent value, so a new part needs that value before the cursor moves to it. The root is
// its own parent.
void TImapMessage::SetCurrent(int P) {
  fCurrentPart = P;
  fCurrentBase = P * imsp::PartBlock;
  fCurrentParent = P == 0 ? 0 : static_cast<int>(PartInt(P, imsp::Parent));
}

// Goes by index, and parts are numbered as ParsePart meets them, so this walks the tree in
// document order: a multipart, then its first child with everything below it, then the next child.
bool TImapMessage::StructNext() {
  if (fCurrentPart >= fTopPart) return false;
  SetCurrent(fCurrentPart + 1);
  return true;
}

bool TImapMessage::StructChild() {
  // Part 0 is the root and can't be a child or sibling, so 0 is free to mean that there is none.
  // The cursor doesn't move when the result is false.
  int c = static_cast<int>(GetStructInt(imsp::FirstChild));
  if (c <= 0) return false;
  SetCurrent(c);
  return true;
}

bool TImapMessage::StructSibling() {
  int c = static_cast<int>(GetStructInt(imsp::NextSibling));
  if (c <= 0) return false;
  SetCurrent(c);
  return true;
}

bool TImapMessage::StructParent() {
  if (fCurrentPart == 0) return false;
  SetCurrent(fCurrentParent);
  return true;
}

bool TImapMessage::SeekPart(const std::string &APart) {
  // The specifier 0 stands for the root whatever its own specifier is. The root of a message
  // without children also answers to 1, which AddStructure gives it. When nothing matches, the
  // cursor stays where it was.
  if (APart == "0") {
    StructRoot();
    return true;
  }
  for (int p = 0; p <= fTopPart; ++p)
    if (PartStr(p, imsp::Specifier) == APart) {
      SetCurrent(p);
      return true;
    }
  return false;
}

// Searches the further parameters of the current part and skips those that came with the
// disposition, whose ids are in fDispParams. Name, filename, boundary and charset are never found
// here, because AddParam puts them in fields of their own.
std::string TImapMessage::StructCTypeParamByName(const std::string &Name) const {
  int n = static_cast<int>(GetStructInt(imsp::ParamCount));
  std::uint32_t h = H(Name);
  for (int i = 0; i < n; ++i)
    if (fDispParams.count(fCurrentBase + imsp::ParamFirst + 2 * i) == 0 &&
        H(GetStructStr(imsp::ParamFirst + 2 * i)) == h)
      return GetStructStr(imsp::ParamFirst + 2 * i + 1);
  return std::string();
}

void TImapMessage::SetUID(std::uint32_t U) {
  fServerUID = U;
  fValidFlags |= 1u << imvUID;
}

void TImapMessage::SetSize(std::int64_t S) {
  fSize = S;
  fValidFlags |= 1u << imvSize;
}

namespace {

// The INTERNALDATE form "dd-Mon-yyyy hh:mm:ss +zzzz" (the day may be
// space-padded); false for anything else.
bool ParseImapInternalDate(const std::string &Text, TDateTimeEx &Out) {
  static const char *const kMonths[] = {"jan", "feb", "mar", "apr", "may", "jun",
                                        "jul", "aug", "sep", "oct", "nov", "dec"};
  std::string t = Text;
  while (!t.empty() && t.front() == ' ') t.erase(t.begin());
  int day = 0, year = 0, hour = 0, minute = 0, second = 0, zone = 0;
  char mon[4] = {}, sign = 0;
  int used = 0;
  // The eight conversions have to succeed and the final position has to be the end of the text, so
  // trailing characters are refused. %3c adds no terminating zero, but mon is compared letter by
  // letter. The zone test refuses a second minus sign that %4d would accept after the first sign.
  if (std::sscanf(t.c_str(), "%2d-%3c-%4d %2d:%2d:%2d %c%4d%n", &day, mon, &year, &hour, &minute, &second, &sign,
                  &zone, &used) != 8 ||
      static_cast<std::size_t>(used) != t.size() || (sign != '+' && sign != '-') || zone < 0)
    return false;
  int month = 0;
  for (int i = 0; i < 12; ++i)
    if (std::tolower(static_cast<unsigned char>(mon[0])) == kMonths[i][0] &&
        std::tolower(static_cast<unsigned char>(mon[1])) == kMonths[i][1] &&
        std::tolower(static_cast<unsigned char>(mon[2])) == kMonths[i][2])
      month = i + 1;
  // Only month and zone are checked here; for the other fields a failure of SystemTimeToFileTime
  // is the only range check.
  if (month == 0 || zone % 100 > 59 || zone / 100 > 23) return false;
  TSystemTime st;
  st.wYear = static_cast<std::uint16_t>(year);
  st.wMonth = static_cast<std::uint16_t>(month);
  st.wDay = static_cast<std::uint16_t>(day);
  st.wHour = static_cast<std::uint16_t>(hour);
  st.wMinute = static_cast<std::uint16_t>(minute);
  st.wSecond = static_cast<std::uint16_t>(second);
  TFileTime ticks = 0;
  if (!SystemTimeToFileTime(st, ticks)) return false;
  // The zone is read as one number hhmm and turned into minutes: +0130 is read as 130 and gives 1
  // * 60 + 30 = 90, -0530 gives -330. The ticks stay in the sender's local time, with the offset
  // kept beside them.
  const int offset = (zone / 100) * 60 + zone % 100;
  Out.LocalTime = ticks;
  Out.UtcOffset = static_cast<std::int16_t>(sign == '-' ? -offset : offset);
  return true;
}

}  // namespace

void TImapMessage::SetInternalDate(const std::string &S) {
  // A text that can't be parsed leaves an earlier date and its validity bit untouched.
  if (ParseImapInternalDate(S, fInternalDate)) fValidFlags |= 1u << imvInternalDate;
}

void TImapMessage::SetBodyData(std::unique_ptr<TStream> S) {
  fBodyData = std::move(S);
  if (fBodyData) fValidFlags |= 1u << imvBodyData;
  else fValidFlags &= ~(1u << imvBodyData);
}

// Hands the stream to the caller. The validity bit goes with it, and a second call returns null.
std::unique_ptr<TStream> TImapMessage::GetBodyDataAndRelease() {
  fValidFlags &= ~(1u << imvBodyData);
  return std::move(fBodyData);
}

// ---- Flags -------------------------------------------------------------------

void TImapMessage::AddFlags(const TImapAnswerToken &L) {
  // A flag list replaces the whole earlier state, so flags, colour and colour bit are reset first.
  // Otherwise a flag removed on the server would live on here.
  fValidFlags |= 1u << imvFlags;
  fStdFlagsValue = 0;
  fColour = 0;
  fValidFlags &= ~(1u << imvColour);
  std::string keywords;
  for (int i = 0; i < L.GetCount(); ++i) {
    const TImapAnswerToken *t = L.GetSubItem(i);
    if (IsNil(t) || IsList(t)) continue;
    std::string f = t->GetTextA();
    if (f.empty()) continue;
    if (f[0] == '\\') {
      switch (LookupImapAtom(f)) {
        case iaXAnswered: fStdFlagsValue |= mmflag::Replied; break;
        case iaXFlagged: fStdFlagsValue |= mmflag::Flagged; break;
        case iaXDeleted: fStdFlagsValue |= mmflag::Deleted; break;
        case iaXSeen: fStdFlagsValue |= mmflag::Read; break;
        case iaXDraft: fStdFlagsValue |= mmflag::Parked; break;
        // System flags without a local counterpart are dropped, and they don't reach the keywords
        // either.
        default: break;
      }
      continue;
    }
    // A colour keyword is kept in the keyword text as well as being decoded. If the list holds
    // several, the last one wins.
    if (!keywords.empty()) keywords += ' ';
    keywords += f;
    std::uint32_t g;
    if (ParseImapColourKeyword(f, g)) {
      fColour = g;
      fValidFlags |= 1u << imvColour;
    }
  }
  SetValue(2, keywords);
  // MakeMailMessage takes over only those bits of fStdFlagsValue that this mask contains.
  fStdFlagsMask = 0x4F;
}

// ---- Envelope ----------------------------------------------------------------

void TImapMessage::AddressList(const TImapAnswerToken *L, int FullId) {
  if (!IsList(L)) return;
  std::string full, disp, bare;
  for (int i = 0; i < L->GetCount(); ++i) {
    const TImapAnswerToken *a = L->GetSubItem(i);
    if (!IsList(a) || a->GetCount() < 4) continue;
    std::string name = Unquote(TextOf(a->GetSubItem(0)));
    std::string mailbox = TextOf(a->GetSubItem(2));
    std::string host = TextOf(a->GetSubItem(3));
    std::string addr = mailbox.empty() ? std::string("postmaster") : mailbox;
    if (!host.empty()) addr += "@" + host;
    auto join = [](std::string &Dst, const std::string &V) {
      if (!Dst.empty()) Dst += ", ";
      Dst += V;
    };
    join(full, name.empty() ? addr : QuoteIfNeeded(name) + " <" + addr + ">");
    join(disp, name.empty() ? addr : name);
    join(bare, addr);
  }
  SetValue(FullId, full);
  SetValue(FullId + 30, disp);
  SetValue(FullId + 60, bare);
}

void TImapMessage::AddEnvelope(const TImapAnswerToken &L, bool IsRoot) {
  // An envelope has ten fields in fixed order, and a shorter list is ignored as a whole. NIL
  // fields leave the stored value as it was. IsRoot decides whether the validity bits and the
  // parsed date are set.
  if (L.GetCount() <= 9) return;
  if (IsRoot) fValidFlags |= 1u << imvEnvelope;
  const TImapAnswerToken *t = L.GetSubItem(0);
  if (!IsNil(t) && !t->GetTextA().empty()) {
    SetValue(20, t->GetTextA());
    if (IsRoot) {
      TDateTime dt;
      if (ParseRFCDate(t->GetTextA(), dt, fDateEx)) fValidFlags |= 1u << imvEnvelopeDate;
    }
  }
  if (!IsNil(L.GetSubItem(1))) SetValue(17, L.GetSubItem(1)->GetTextA());
  // The ids follow the order of the envelope's fields 2 to 7, not numeric order; changing one
  // moves that address list to another header.
  static const int ids[] = {10, 13, 12, 11, 15, 16};  // from, sender, reply-to, to, cc, bcc
  for (int i = 0; i < 6; ++i)
    if (!IsNil(L.GetSubItem(2 + i))) AddressList(L.GetSubItem(2 + i), ids[i]);
  if (!IsNil(L.GetSubItem(8))) SetValue(19, L.GetSubItem(8)->GetTextA());
  if (!IsNil(L.GetSubItem(9))) SetValue(18, L.GetSubItem(9)->GetTextA());
}

// ---- Structure ---------------------------------------------------------------

bool TImapMessage::AddChild() {
  // Used for the first child of the current part: it sets the child count to 1 and overwrites both
  // child links. Further children go through AddSibling. Indexes run from 0 to kMaxImapStructParts
  // - 1, and a refusal makes ParsePart give up. The root's children get plain numbers, deeper ones
  // the parent's specifier in front, such as 2.1.
  if (fTopPart + 1 >= kMaxImapStructParts) return false;
  int p = ++fTopPart;
  int parent = fCurrentPart;
  SetPartInt(parent, imsp::FirstChild, p);
  SetPartInt(parent, imsp::LastChild, p);
  SetPartInt(parent, imsp::Children, 1);
  SetPartInt(p, imsp::Parent, parent);
  std::string ps = parent == 0 ? std::string() : PartStr(parent, imsp::Specifier);
  SetValue(p * imsp::PartBlock + imsp::Specifier, ps.empty() ? "1" : ps + ".1");
  SetCurrent(p);
  return true;
}

bool TImapMessage::AddSibling() {
  // The root can't have a sibling. The new part is linked from the current one, so the cursor has
  // to stand on the previous child. Its specifier is its position under the parent: the third
  // child of part 2 becomes 2.3.
  if (fTopPart + 1 >= kMaxImapStructParts || fCurrentPart == 0) return false;
  int p = ++fTopPart;
  int parent = fCurrentParent;
  std::int64_t pos = PartInt(parent, imsp::Children) + 1;
  SetPartInt(parent, imsp::Children, pos);
  SetPartInt(fCurrentPart, imsp::NextSibling, p);
  SetPartInt(parent, imsp::LastChild, p);
  SetPartInt(p, imsp::Parent, parent);
  std::string ps = parent == 0 ? std::string() : PartStr(parent, imsp::Specifier);
  SetValue(p * imsp::PartBlock + imsp::Specifier, (ps.empty() ? std::string() : ps + ".") + std::to_string(pos));
  SetCurrent(p);
  return true;
}

void TImapMessage::SetBasicParams(const std::string &AType, const std::string &ASubType, std::int64_t ASize,
                                  const std::string &AEncoding) {
  SetStructStr(imsp::FullType, AType + "/" + ASubType);
  SetStructStr(imsp::TypeHash, std::to_string(H(AType)));
  SetStructStr(imsp::SubTypeHash, std::to_string(H(ASubType)));
  SetStructStr(imsp::EncodingHash, std::to_string(H(AEncoding)));
  SetStructStr(imsp::Encoding, AEncoding);
  SetStructStr(imsp::Size, std::to_string(ASize));
}

void TImapMessage::AddParam(const std::string &AName, const std::string &AValue, bool IsCD) {
  // The four parameters with fields of their own are stored the same way from either header, so a
  // value from the disposition, which is parsed later, replaces one from the content type. The
  // rest become name and value pairs, up to MaxFurtherParams; what comes after is dropped.
  // fDispParams remembers the pairs that belong to the disposition.
  std::uint32_t h = H(AName);
  if (h == hName) SetStructStr(imsp::Name, AValue);
  else if (h == hFileName) SetStructStr(imsp::FileName, AValue);
  else if (h == hBoundary) SetStructStr(imsp::Boundary, AValue);
  else if (h == hCharset) SetStructStr(imsp::Charset, AValue);
  else {
    int n = static_cast<int>(GetStructInt(imsp::ParamCount));
    if (n >= imsp::MaxFurtherParams) return;
    SetStructStr(imsp::ParamFirst + 2 * n, AName);
    SetStructStr(imsp::ParamFirst + 2 * n + 1, AValue);
    if (IsCD) fDispParams.insert(fCurrentBase + imsp::ParamFirst + 2 * n);
    SetStructStr(imsp::ParamCount, std::to_string(n + 1));
  }
}

void TImapMessage::AddParams(const TImapAnswerToken *L, bool IsCD) {
  if (!IsList(L)) return;
  for (int i = 0; i + 1 < L->GetCount(); i += 2) AddParam(TextOf(L->GetSubItem(i)), TextOf(L->GetSubItem(i + 1)), IsCD);
}

void TImapMessage::AddDisposition(const TImapAnswerToken *L) {
  if (!IsList(L) || L->GetCount() < 1) return;
  std::string d = TextOf(L->GetSubItem(0));
  SetStructStr(imsp::Disposition, d);
  SetStructStr(imsp::DispositionHash, std::to_string(H(d)));
  if (H(d) == hAttachment) fValidFlags |= 1u << imvAttachments;
  if (L->GetCount() > 1) AddParams(L->GetSubItem(1), true);
}

void TImapMessage::AddStrings(const TImapAnswerToken *L, int CountOff, int FirstOff) {
  if (!IsList(L)) return;
  int n = 0;
  // Empty items are skipped without leaving a gap, so the readers can run from 0 up to the stored
  // count. MaxLanguages caps the locations too.
  for (int i = 0; i < L->GetCount() && n < imsp::MaxLanguages; ++i) {
    std::string s = TextOf(L->GetSubItem(i));
    if (s.empty()) continue;
    SetStructStr(FirstOff + n, s);
    ++n;
  }
  SetStructStr(CountOff, std::to_string(n));
}

bool TImapMessage::ParsePart(const TImapAnswerToken &L, int Depth, bool InDigest) {
  if (Depth > kMaxImapStructDepth) return false;
  int n = L.GetCount();
  // A multipart begins with its children as lists, a single part with its type as a string. With
  // two children k ends at 2: the subtype is item 2, the parameters item 3, then disposition,
  // language and location.
  if (n > 0 && IsList(L.GetSubItem(0))) {
    int k = 0;
    while (k < n && IsList(L.GetSubItem(k))) ++k;
    std::string sub = k < n ? TrimUpper(TextOf(L.GetSubItem(k))) : std::string();
    if (sub.empty()) sub = "MIXED";
    if (H(sub) == hSigned) fValidFlags |= 1u << imvSigned;
    // The multipart's own fields have to be written before the loop, because AddChild moves the
    // cursor to the child and later writes would land there.
    SetBasicParams("MULTIPART", sub, 0, "8BIT");
    AddParams(k + 1 < n ? L.GetSubItem(k + 1) : nullptr, false);
    AddDisposition(k + 2 < n ? L.GetSubItem(k + 2) : nullptr);
    AddStrings(k + 3 < n ? L.GetSubItem(k + 3) : nullptr, imsp::LangCount, imsp::LangFirst);
    AddStrings(k + 4 < n ? L.GetSubItem(k + 4) : nullptr, imsp::LocCount, imsp::LocFirst);
    bool digest = sub == "DIGEST";
    for (int i = 0; i < k; ++i) {
      if (!(i == 0 ? AddChild() : AddSibling())) return false;
      if (!ParsePart(*L.GetSubItem(i), Depth + 1, digest)) return false;
    }
    // The cursor has to be back on this multipart when the call returns, since the caller's next
    // AddSibling links from the current part.
    Close();
    return true;
  }
  std::string type = TrimUpper(TextOf(n > 0 ? L.GetSubItem(0) : nullptr));
  std::string sub = TrimUpper(TextOf(n > 1 ? L.GetSubItem(1) : nullptr));
  if (type.empty()) {
    // MIME gives a part without a type a default, which inside a digest is an enclosed message and
    // elsewhere plain text.
    if (InDigest) {
      type = "MESSAGE";
      sub = "RFC822";
    } else {
      type = "TEXT";
      if (sub.empty()) sub = "PLAIN";
    }
  }
  std::string enc = TrimUpper(TextOf(n > 5 ? L.GetSubItem(5) : nullptr));
  if (enc.empty()) enc = "8BIT";
  std::int64_t size = n > 6 ? L.GetSubNumber(6) : 0;
  if (size < 0) size = 0;
  SetBasicParams(type, sub, size, enc);
  SetStructStr(imsp::ContentID, TextOf(n > 3 ? L.GetSubItem(3) : nullptr));
  SetStructStr(imsp::Description, TextOf(n > 4 ? L.GetSubItem(4) : nullptr));
  AddParams(n > 2 ? L.GetSubItem(2) : nullptr, false);
  // Items 0 to 6 are common to single parts. TEXT adds its line count at 7; an enclosed RFC822
  // message adds envelope, structure and line count at 7 to 9. ext is the index of the first
  // extension field: MD5, then disposition, language and location. The structure inside an
  // enclosed message isn't descended into, so that part stays a leaf.
  int ext = 7;
  std::uint32_t th = H(type);
  if (th == hText) {
    if (n > 7) SetStructStr(imsp::Lines, std::to_string(L.GetSubNumber(7)));
    ext = 8;
  } else if (th == hMessage) {
    if (n > 9) SetStructStr(imsp::Lines, std::to_string(L.GetSubNumber(9)));
    if (H(sub) == hRfc822) fValidFlags |= 1u << imvAttachments;
    ext = 10;
  }
  if (n > ext) SetStructStr(imsp::ContentMD5, TextOf(L.GetSubItem(ext)));
  AddDisposition(n > ext + 1 ? L.GetSubItem(ext + 1) : nullptr);
  AddStrings(n > ext + 2 ? L.GetSubItem(ext + 2) : nullptr, imsp::LangCount, imsp::LangFirst);
  AddStrings(n > ext + 3 ? L.GetSubItem(ext + 3) : nullptr, imsp::LocCount, imsp::LocFirst);
  // A name marks an attachment, except on a text part that is the whole message.
  if ((fCurrentPart != 0 || th != hText) &&
      (!GetStructStr(imsp::Name).empty() || !GetStructStr(imsp::FileName).empty()))
    fValidFlags |= 1u << imvAttachments;
  return true;
}

// The fallback for a tree that is too deep or has too many parts: the half-built parts are dropped
// and the message is described as one binary part of the full size. fTooComplex then makes
// HasOptionalParts report nothing that could be left out.
void TImapMessage::MakeOpaque() {
  for (auto it = fValues.begin(); it != fValues.end();)
    it = it->first >= 100 ? fValues.erase(it) : std::next(it);
  fDispParams.clear();
  fTopPart = 0;
  SetCurrent(0);
  fTooComplex = true;
  fValidFlags &= ~((1u << imvSigned) | (1u << imvPartial));
  SetBasicParams("APPLICATION", "OCTET-STREAM", fSize, "8BIT");
  SetStructStr(imsp::Specifier, "1");
}

void TImapMessage::AddStructure(const TImapAnswerToken &L) {
  fValidFlags |= 1u << imvStructure;
  // ParsePart only sets these bits, so those of an earlier structure have to go first.
  fValidFlags &= ~((1u << imvAttachments) | (1u << imvSigned) | (1u << imvPartial));
  for (auto it = fValues.begin(); it != fValues.end();)
    it = it->first >= 100 ? fValues.erase(it) : std::next(it);
  fDispParams.clear();
  fStreams.clear();
  fTopPart = 0;
  fTooComplex = false;
  SetCurrent(0);
  if (!ParsePart(L, 0, false)) {
    MakeOpaque();
    return;
  }
  StructRoot();
  // IMAP addresses the body of a message that isn't multipart as part 1. A multipart root keeps an
  // empty specifier, so its children are 1, 2 and so on.
  if (PartInt(0, imsp::Children) == 0) SetStructStr(imsp::Specifier, "1");
  if (PartStr(0, imsp::FullType) == "MESSAGE/PARTIAL") fValidFlags |= 1u << imvPartial;
}

std::string TImapMessage::FindCharset() const {
  // Once the structure is known, only its charset parameters count, and the first in document
  // order wins. Before that, the charset comes from an encoded word in the addresses or subject:
  // in =?utf-8?B?...?= the second question mark after the start is at 7, so five characters from
  // position 2 give utf-8.
  if (Has(imvStructure)) {
    for (int p = 0; p <= fTopPart; ++p) {
      std::string c = PartStr(p, imsp::Charset);
      if (!c.empty()) return c;
    }
    return std::string();
  }
  if (Has(imvEnvelope)) {
    for (int id = 10; id <= 17; ++id) {
      std::string v = Value(id);
      std::size_t b = v.find("=?");
      if (b == std::string::npos) continue;
      std::size_t e = v.find('?', b + 2);
      if (e != std::string::npos && v.find("?=", e + 1) != std::string::npos) return v.substr(b + 2, e - b - 2);
    }
  }
  return std::string();
}

// ---- Optional parts ------------------------------------------------------------

bool TImapMessage::ClassifyRequired(int P, std::int64_t &PartialSize) {
  // Marks a part as required or optional and takes the size of each optional leaf off PartialSize.
  // A multipart is required only if all its children are, and its own size is never subtracted.
  // With 100000 bytes in all, a text of 2000 and a PDF of 90000, the PDF is optional and
  // PartialSize becomes 10000.
  std::uint32_t th = static_cast<std::uint32_t>(PartInt(P, imsp::TypeHash));
  std::uint32_t sh = static_cast<std::uint32_t>(PartInt(P, imsp::SubTypeHash));
  bool req;
  if ((th == hMultipart && sh == hSigned) || th == hText || (th == hApplication && sh == hPkcs7Mime)) {
    req = true;
    // Kept whole: everything below goes with it.
    std::int64_t ignored = 0;
    for (int c = static_cast<int>(PartInt(P, imsp::FirstChild)); c > 0; c = static_cast<int>(PartInt(c, imsp::NextSibling))) {
      // Sizes taken off below this part go into a throwaway count, so PartialSize still includes
      // them.
      ClassifyRequired(c, ignored);
      SetPartInt(c, imsp::Required, 1);
    }
  } else if (th == hMultipart || th == hMessage) {
    req = true;
    for (int c = static_cast<int>(PartInt(P, imsp::FirstChild)); c > 0; c = static_cast<int>(PartInt(c, imsp::NextSibling)))
      if (!ClassifyRequired(c, PartialSize)) req = false;
  } else if (th == hImage) {
    // An image with a Content-ID may be shown by the HTML text beside it, so it isn't treated as
    // optional.
    req = P == 0 || !PartStr(P, imsp::ContentID).empty();
  } else {
    req = false;
  }
  SetPartInt(P, imsp::Required, req ? 1 : 0);
  if (!req && th != hMultipart && th != hMessage) PartialSize -= PartInt(P, imsp::Size);
  return req;
}

bool TImapMessage::HasOptionalParts(std::int64_t &PartialSize) {
  PartialSize = fSize;
  if (fTooComplex || !Has(imvStructure)) {
    SetPartInt(0, imsp::Required, 1);
    return false;
  }
  bool any = false;
  ClassifyRequired(0, PartialSize);
  for (int p = 0; p <= fTopPart; ++p)
    if (PartInt(p, imsp::Required) == 0) any = true;
  // Part sizes and message size are separate figures from the server and needn't agree; a negative
  // remainder falls back to the full size.
  if (PartialSize < 0) PartialSize = fSize;
  return any;
}

// ---- Local record --------------------------------------------------------------

TMailMessage *TImapMessage::MakeMailMessage(TMailFolder *AFolder) {
  // The caller owns the returned record. Values from 40 and from 70 are the display names and bare
  // addresses that AddressList derived, and the recipient items join To, Cc and Bcc.
  auto *M = new TMailMessage();
  M->Folder = AFolder;
  M->SetID(ExtractMsgID(Value(18)));
  M->SetRef(ExtractMsgID(Value(19)));
  M->SetItem(13, Value(17));
  M->SetItem(6, Value(40));
  M->SetItem(5, Value(70));
  M->SetItem(12, Value(42));
  M->SetItem(11, Value(72));
  auto joined = [this](int A, int B, int C) {
    std::string r = Value(A);
    for (int id : {B, C}) {
      std::string v = Value(id);
      if (v.empty()) continue;
      if (!r.empty()) r += ", ";
      r += v;
    }
    return r;
  };
  M->SetItem(15, joined(41, 45, 46));
  M->SetItem(14, joined(71, 75, 76));
  M->SetAddressList({std::string(), Value(10), Value(12), Value(11), Value(15), Value(16)});
  // The record's size is capped at the largest 32-bit value instead of wrapping.
  M->Size = static_cast<std::int32_t>(std::min<std::int64_t>(fSize, INT32_MAX));
  // The stored record holds no body: the server's size stays in the record.
  if (Has(imvSize)) M->SetServerSize(fSize);
  std::uint32_t flags = 0;
  if (Has(imvFlags)) {
    flags = fStdFlagsValue & fStdFlagsMask;
    if (fColour) M->SetxColor(fColour);
  }
  if (Has(imvStructure)) {
    if (Has(imvAttachments)) flags |= mmflag::Attach;
    if (Has(imvSigned)) flags |= mmflag::PKCS7Sig;
    // Signed and encrypted as a message stored whole would be, part by part
    // through the same test of the content type.
    const int saved = fCurrentPart;
    // StructCTypeParamByName reads the current part, so the cursor has to visit the parts here and
    // is put back afterwards.
    for (int p = 0; p <= fTopPart; ++p) {
      SetCurrent(p);
      const std::string full = PartStr(p, imsp::FullType);
      const std::size_t slash = full.find('/');
      if (slash == std::string::npos) continue;
      const TPartProtection protection =
          PartProtectionOf(HeaderNameHash(std::string_view(full).substr(0, slash)),
                           HeaderNameHash(std::string_view(full).substr(slash + 1)), StructCTypeParamByName("smime-type"));
      if (protection.Signed) flags |= mmflag::PKCS7Sig;
      if (protection.Encrypted) flags |= mmflag::PKCS7Enc;
    }
    SetCurrent(saved);
  }
  flags &= ~(mmflag::Remote | mmflag::RemoteTxtOnly | mmflag::RemoteHdrOnly);
  flags |= mmflag::Remote;
  if (Has(imvPartial)) {
    flags |= mmflag::Partial;
    int saved = fCurrentPart;
    SetCurrent(0);
    std::string id = StructCTypeParamByName("id");
    // Fragments of a split message are matched by id, number and total; without an id parameter
    // the Content-ID stands in.
    M->SetItem(24, id.empty() ? GetStructStr(imsp::ContentID) : id);
    M->SetItem(25, StructCTypeParamByName("number"));
    M->SetItem(26, StructCTypeParamByName("total"));
    SetCurrent(saved);
  }
  M->SetBaseFlags(flags);
  M->SetServerDwordUID(true, fServerUID);
  // The message's own date from the envelope, its arrival from the server's
  // INTERNALDATE; each stands in for the other when missing, and a message
  // with neither is dated now rather than left at the epoch of the date type.
  const bool dated = Has(imvEnvelopeDate) && !IsBlankDateTimeEx(fDateEx);
  const bool arrived = Has(imvInternalDate);
  const TDateTime now = FileTimeToDateTime(NowUtcFileTime());
  if (dated) M->SetDateEx(fDateEx);
  M->_DateUTC = dated ? DateTimeExToUtcDateTime(fDateEx) : arrived ? DateTimeExToUtcDateTime(fInternalDate) : now;
  M->_RcvDateUTC = arrived ? DateTimeExToUtcDateTime(fInternalDate) : dated ? M->_DateUTC : now;
  return M;
}

// ---- Skeleton ------------------------------------------------------------------

void TImapMessage::WritePartLines(TStream &S, int P) {
  auto line = [&S](const std::string &Name, const std::string &V) {
    if (!V.empty()) WriteStr(S, Name + ": " + V + "\r\n");
  };
  int base = P * imsp::PartBlock;
  int np = static_cast<int>(PartInt(P, imsp::ParamCount));
  // Divides the further parameters between the two header lines according to where they came from,
  // as fDispParams recorded it.
  auto further = [&](bool CD) {
    std::string r;
    for (int i = 0; i < np; ++i) {
      int id = base + imsp::ParamFirst + 2 * i;
      if ((fDispParams.count(id) != 0) != CD) continue;
      r += "; " + Value(id) + "=\"" + Value(id + 1) + "\"";
    }
    return r;
  };
  std::string ct = PartStr(P, imsp::FullType);
  if (!ct.empty()) {
    for (auto [name, off] : {std::pair{"charset", imsp::Charset}, {"name", imsp::Name}, {"boundary", imsp::Boundary}}) {
      std::string v = PartStr(P, off);
      if (!v.empty()) ct += std::string("; ") + name + "=\"" + v + "\"";
    }
    ct += further(false);
  }
  line("Content-Type", ct);
  line("Content-Transfer-Encoding", PartStr(P, imsp::Encoding));
  std::string cd = PartStr(P, imsp::Disposition);
  if (!cd.empty()) {
    if (!PartStr(P, imsp::FileName).empty()) cd += "; filename=\"" + PartStr(P, imsp::FileName) + "\"";
    cd += further(true);
  }
  line("Content-Disposition", cd);
  line("Content-ID", PartStr(P, imsp::ContentID));
  line("Content-MD5", PartStr(P, imsp::ContentMD5));
  line("Content-Description", PartStr(P, imsp::Description));
  std::string langs;
  for (int i = 0; i < PartInt(P, imsp::LangCount); ++i) {
    if (!langs.empty()) langs += ", ";
    langs += PartStr(P, imsp::LangFirst + i);
  }
  line("Content-Language", langs);
  for (int i = 0; i < PartInt(P, imsp::LocCount); ++i) line("Content-Location", PartStr(P, imsp::LocFirst + i));
  // An optional part carries its size and line count in place of its content, for the PDF above
  // 90000/0. A mark that was never set also reads as 0, so without HasOptionalParts beforehand
  // every part would get this line.
  if (PartInt(P, imsp::Required) == 0)
    line("X-IMAP-Size", std::to_string(PartInt(P, imsp::Size)) + "/" + std::to_string(PartInt(P, imsp::Lines)));
}

// Writes the children between boundary lines, taking a stored header or body where there is one.
// Without a header stream the lines are made up from the structure; without a body stream the
// part's own children follow, and a leaf stays empty.
void TImapMessage::WriteChildren(TStream &S, int P) {
  int first = static_cast<int>(PartInt(P, imsp::FirstChild));
  if (first <= 0) return;
  std::string boundary = PartStr(P, imsp::Boundary);
  for (int c = first; c > 0; c = static_cast<int>(PartInt(c, imsp::NextSibling))) {
    WriteStr(S, "\r\n--" + boundary + "\r\n");
    auto h = fStreams.find(c * imsp::PartBlock + imsp::HeaderStream);
    if (h != fStreams.end()) CopyStream(S, *h->second);
    else {
      WritePartLines(S, c);
      WriteStr(S, "\r\n");
    }
    auto b = fStreams.find(c * imsp::PartBlock + imsp::BodyStream);
    if (b != fStreams.end()) CopyStream(S, *b->second);
    else WriteChildren(S, c);
  }
  WriteStr(S, "\r\n--" + boundary + "--\r\n");
}

void TImapMessage::WriteSkeleton(TStream &S) {
  // Multiparts need a boundary before anything is written. The one in a stored header comes first,
  // since that header is copied as it is and the delimiters have to match it; a new one is made
  // only when none is found.
  for (int p = 0; p <= fTopPart; ++p) {
    if (static_cast<std::uint32_t>(PartInt(p, imsp::TypeHash)) != hMultipart || !PartStr(p, imsp::Boundary).empty())
      continue;
    std::string b;
    auto h = fStreams.find(p * imsp::PartBlock + imsp::HeaderStream);
    if (h != fStreams.end()) b = BoundaryFromHeader(*h->second);
    if (b.empty()) b = MakeMimeBoundaryA();
    SetValue(p * imsp::PartBlock + imsp::Boundary, b);
  }
  auto h = fStreams.find(imsp::HeaderStream);
  if (h != fStreams.end()) {
    CopyStream(S, *h->second);
    // The stored header ends with its blank line. Stepping back over those two bytes lets the size
    // line join the header, and the blank line is then written again below. S therefore has to be
    // seekable.
    if (S.GetPosition() >= 2) S.Seek(-2, soCurrent);
    if (PartInt(0, imsp::Required) == 0)
      WriteStr(S, "X-IMAP-Size: " + std::to_string(PartInt(0, imsp::Size)) + "/" +
                      std::to_string(PartInt(0, imsp::Lines)) + "\r\n");
  } else {
    // Without a stored header one is rebuilt from the envelope. The address ids used here are the
    // complete forms, not the display names or bare addresses.
    static const std::pair<const char *, int> hdrs[] = {
        {"Date", 20},     {"From", 10},    {"To", 11},          {"Reply-To", 12},   {"Sender", 13},
        {"CC", 15},       {"BCC", 16},     {"Subject", 17},     {"Message-ID", 18}, {"In-Reply-To", 19}};
    for (auto [name, id] : hdrs) {
      std::string v = Value(id);
      if (!v.empty()) WriteStr(S, std::string(name) + ": " + v + "\r\n");
    }
    WriteStr(S, "MIME-Version: 1.0\r\n");
    WritePartLines(S, 0);
  }
  WriteStr(S, "\r\n");
  WriteChildren(S, 0);
}
