/*
 * Presents one message to the filter engine as texts, header fields, marks, dates, tags and
 * addresses, and carries out the changes a filter asks for. TMsgSource caches the texts in Fields
 * and gets the raw parts from its derived classes: TMsgMsgSource takes them from the message
 * record and, on demand, from the stored bytes in the folder base, while TContentMsgSource takes
 * them from parsed content kept in a holder. Whatever was derived from one message must go when
 * the next is set, so SetMsg and SetHolder both run ClearFields. Marks, colour and memo are
 * changed through actions of the source folder; TMsgMsgSource then repeats the change on its
 * message object.
 */
#include "filters/engine/msg_source.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cmath>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "filters/engine/content_tasks.h"
#include "filters/engine/further_conditions.h"
#include "filters/engine/search_body_text.h"
#include "filters/msgactions/std_msg_actions.h"
#include "foundation/date_time.h"
#include "foundation/files_paths.h"
#include "foundation/name_hashes.h"
#include "model/attachments.h"
#include "foundation/streams.h"
#include "foundation/text_utils.h"
#include "model/content_loader.h"
#include "model/folder.h"
#include "model/message_record.h"
#include "model/msg_actions.h"
#include "model/folder_store.h"
#include "msgformat/address_lists.h"
#include "msgformat/mail_text_helpers.h"
#include "msgformat/rfc_message.h"
#include "model/security_objects.h"
#include "platform/utf.h"

namespace {

// Changes the letters a to z and nothing else, which is enough for header names and keeps the
// result independent of the locale.
std::u16string UpperAscii(std::u16string S) {
  for (auto &c : S)
    if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - 32);
  return S;
}

bool SameName(const std::u16string &A, const char16_t *B) { return UpperAscii(A) == UpperAscii(B); }

// Splits at commas, each item trimmed, empty ones dropped.
std::vector<std::u16string> SplitCommas(const std::u16string &S) {
  std::vector<std::u16string> r;
  std::size_t p = 0;
  // The bound includes S.size(), so the item after the last comma is looked at too. "a, ,b" gives
  // a and b; an empty text makes one pass and gives nothing.
  while (p <= S.size()) {
    std::size_t q = S.find(u',', p);
    if (q == std::u16string::npos) q = S.size();
    std::u16string item = TrimW(std::u16string_view(S).substr(p, q - p));
    if (!item.empty()) r.push_back(item);
    p = q + 1;
  }
  return r;
}

// A zero date means no date and counts as age 0. Otherwise parts of a day are cut off towards
// zero: 1.9 days give 1, and a date half a day ahead gives 0.
int WholeDaysSince(TDateTime When) {
  if (When == 0) return 0;
  return static_cast<int>(std::trunc(NowLocal() - When));
}

}  // namespace

// The one process-wide factory for templates. It is empty until someone assigns it, so callers
// test it before the call.
std::function<std::unique_ptr<IFilterTemplate>(TContentMsgSource &Source)> &FilterTemplateFactory() {
  static std::function<std::unique_ptr<IFilterTemplate>(TContentMsgSource &)> f;
  return f;
}

// Looks the name up with its case and without inserting it, so reading an unknown parameter gives
// an empty text and leaves the map as it was.
std::u16string TSimpleParamHolder::GetParam(const std::u16string &Name) {
  auto it = fParams.find(Name);
  return it == fParams.end() ? std::u16string() : it->second;
}

// ---------------------------------------------------------------- TMsgSource

const std::u16string &TMsgSource::NotLoaded() {
  static const std::u16string s(1, u'\x0001');
  return s;
}

namespace {

std::atomic<IFilterAddressBook *> gFilterAddressBook{nullptr};

}  // namespace

IFilterAddressBook *ProgramFilterAddressBook() { return gFilterAddressBook.load(); }
void SetProgramFilterAddressBook(IFilterAddressBook *Book) { gFilterAddressBook.store(Book); }

// The address book is taken once, at construction, so a later SetProgramFilterAddressBook does not
// reach sources that already exist.
TMsgSource::TMsgSource() : fParams(std::make_unique<TSimpleParamHolder>()) {
  TMsgSource::ClearFields();
  AddressBook = ProgramFilterAddressBook();
}

TMsgSource::~TMsgSource() = default;

void TMsgSource::ClearFields() {
  for (auto &F : Fields) F = NotLoaded();
}

// With FreeOnTerminate the action is deleted here after it has run, so the pointer must come from
// a release() and must not be used again. Without it the caller stays the owner. The result tells
// that an action was given and ran, not whether it succeeded.
bool TMsgSource::ExecuteMsgAction(TMailMessageAction *A, bool FreeOnTerminate) {
  if (!A) return false;
  // Actions started from a filter run to their end on the run's thread; the
  // caller keeps the action until it has finished.
  A->SetBool(mactv::KeepAfterRun, true);
  A->MainAction();
  if (FreeOnTerminate) delete A;
  return true;
}

// Returns a reference into the cache; the text behind it changes when ClearFields runs for the
// next message.
const std::u16string &TMsgSource::TextOf(TMsgSrcFieldID AID) {
  if (Fields[AID] == NotLoaded()) Fields[AID] = GetTextW(AID);
  return Fields[AID];
}

// Collects a text from the header fields or from the getters of the derived class, and stores it,
// so that several conditions on one message cost one read.
std::u16string TMsgSource::GetTextW(TMsgSrcFieldID AID) {
  if (Fields[AID] != NotLoaded()) return Fields[AID];
  // Puts the non-empty values of the named fields below each other, in the order of the names. Two
  // TO values and one CC value become three lines; blank values leave no empty line.
  auto Join = [this](std::initializer_list<const char16_t *> Names) {
    std::u16string r;
    for (const char16_t *N : Names) {
      const std::u16string name(N);
      const int n = GetFieldCount(name);
      for (int i = 0; i < n; ++i) {
        std::u16string v = TrimW(GetFieldW(name, i));
        if (v.empty()) continue;
        if (!r.empty()) r += u"\r\n";
        r += v;
      }
    }
    return r;
  };
  std::u16string t;
  switch (AID) {
    case sfiSender: t = Join({u"FROM", u"REPLY-TO", u"RETURN-PATH", u"SENDER", u"X-SENDER", u"RESENT-FROM"}); break;
    case sfiRecipient: t = Join({u"TO", u"CC", u"BCC", u"APPARENTLY-TO"}); break;
    case sfiSubject: t = Join({u"SUBJECT"}); break;
    case sfiComment: t = Join({u"COMMENTS"}); break;
    case sfiHeader: t = GetMsgHeaderW(); break;
    case sfiBody: t = GetMsgBodyW(); break;
    case sfiMessage: t = GetEntireMsgW(); break;
    case sfiMemo: t = GetMemoW(); break;
    case sfiAttachmentNames: t = GetFileListW(); break;
    case sfiTags: t = GetTagsW(); break;
  }
  Fields[AID] = t;
  return t;
}

// Results are ordinary parameters under the names Result0, Result1 and so on, so a filter can also
// read them by name.
std::u16string TMsgSource::GetResult(int Idx) { return GetParam(u"Result" + Utf8ToUtf16(std::to_string(Idx))); }

void TMsgSource::SetResult(int Idx, const std::u16string &Value) {
  SetParam(u"Result" + Utf8ToUtf16(std::to_string(Idx)), Value);
}

// The action comes back with this source's message already added. Without a source folder, or when
// the folder does not offer the action, the result is null and the setters below report false.
std::unique_ptr<TMailMessageAction> TMsgSource::GetMsgAction(const std::u16string &ActionName) {
  if (!SourceFolder) return nullptr;
  auto A = SourceFolder->GetMessageAction(ActionName);
  if (A) AddMessageToAction(A.get());
  return A;
}

// Translates the filter's flags into two masks, bits to set and bits to clear, and hands both to
// one "flag" action, so that several marks change in a single run.
bool TMsgSource::_SetFlags(TMsgFilterFlags AFlags) {
  auto A = GetMsgAction(u"flag");
  if (!A) return false;
  std::uint32_t on = 0, off = 0;
  // A toggle becomes a plain set or clear from the present state: for a message already read,
  // mffToggleRead puts the Read bit into off. TestFlag must therefore be asked before the action
  // runs.
  auto Toggle = [&](TFilterMsgFlag F, std::uint32_t Mask) { (TestFlag(F) ? off : on) |= Mask; };
  for (int m = mffRead; m <= mffForwarded; ++m) {
    if (!(AFlags & (1u << m))) continue;
    switch (static_cast<TMsgFilterFlag>(m)) {
      case mffRead: on |= mmflag::Read; break;
      case mffUnread: off |= mmflag::Read; break;
      case mffParked: on |= mmflag::Parked; break;
      case mffUnparked: off |= mmflag::Parked; break;
      case mffFlagged: on |= mmflag::Flagged; break;
      case mffUnflagged: off |= mmflag::Flagged; break;
      // The two bits exclude each other, so setting one clears the other.
      case mffAttach: on |= 0x10; off |= 0x20; break;
      case mffNoAttach: on |= 0x20; off |= 0x10; break;
      case mffToggleRead: Toggle(fmfRead, mmflag::Read); break;
      case mffToggleParked: Toggle(fmfParked, mmflag::Parked); break;
      case mffToggleFlagged: Toggle(fmfFlagged, mmflag::Flagged); break;
      case mffReplied: on |= mmflag::Replied; break;
      case mffForwarded: on |= mmflag::Forwarded; break;
    }
  }
  A->SetDword(stdv::FlagsOn, on);
  A->SetDword(stdv::FlagsOff, off);
  return ExecuteMsgAction(A.release(), true);
}

bool TMsgSource::_SetColour(std::uint32_t AColour) {
  auto A = GetMsgAction(u"set.Color");
  if (!A) return false;
  A->SetDword(stdv::Colour, AColour);
  return ExecuteMsgAction(A.release(), true);
}

bool TMsgSource::_SetMemoW(const std::u16string &AMemoW) {
  auto A = GetMsgAction(u"set.Memo");
  if (!A) return false;
  A->SetWStr(stdv::Memo, AMemoW);
  return ExecuteMsgAction(A.release(), true);
}

bool TMsgSource::_DeleteFromServer() {
  auto A = GetMsgAction(u"delete.from.server");
  if (!A) return false;
  return ExecuteMsgAction(A.release(), true);
}

// True when the book knows every address; the first unknown one ends the search. Res receives the
// name found last, so with two known addresses it is the second one's. An empty list gives true
// and leaves Res alone. Without a book, any address counts as unknown.
bool TMsgSource::AddressesKnown(const std::vector<std::u16string> &Addrs, const std::u16string &AGroupList,
                                const std::vector<std::u16string> &ABookList, std::u16string &Res) {
  for (const auto &a : Addrs) {
    std::u16string name;
    if (!AddressBook || !AddressBook->FindEntry(a, ABookList, UpperAscii(AGroupList), name)) return false;
    Res = name;
  }
  return true;
}

// ------------------------------------------------------------- TMsgMsgSource

TMsgMsgSource::~TMsgMsgSource() {
  CloseBase();
  if (fOwnBase) delete fMsgBase;
}

// Ends the session that this source began and no other: a base the caller opened leaves fBaseOpen
// false and stays open. Calling it twice does no harm, as the flag is cleared.
void TMsgMsgSource::CloseBase() {
  if (fBaseOpen && fMsgBase) fMsgBase->EndRead();
  fBaseOpen = false;
}

// Two layers of cache are dropped together: Fields of the parent and the loaded texts with their
// flags here. If the flags stayed set, LoadText would return at once and the next message would
// show up empty.
void TMsgMsgSource::ClearFields() {
  TMsgSource::ClearFields();
  fHeaderW.clear();
  fTextW.clear();
  fAllW.clear();
  fFilesW.clear();
  std::fill(std::begin(fLoaded), std::end(fLoaded), false);
}

// Clears the caches even when the same message is given again, which makes it the way to force a
// new read. The stored bytes in fStored belong to the former message and go as well. The message
// itself is not owned.
void TMsgMsgSource::SetMsg(TMailMessage *Value) {
  ClearFields();
  fStored.reset();
  fMsg = Value;
}

void TMsgMsgSource::SetMsgBase(TMailMessage *AMsg, TFolderBase *ABase, bool AOwnBase) {
  // The old base is closed, and deleted if owned, before the pointer is replaced. For an unchanged
  // base AOwnBase is ignored and the open session is kept, which lets a caller walk through many
  // messages of one base without reopening it.
  if (ABase != fMsgBase) {
    CloseBase();
    ClearFields();
    if (fOwnBase) delete fMsgBase;
    fMsgBase = ABase;
    fOwnBase = AOwnBase;
  }
  if (AMsg != fMsg) SetMsg(AMsg);
}

// The names listed here must stay in step with those GetFieldW answers, because GetTextW asks for
// the count first and never reads a field counted as 0. A record holds one value per field, so the
// count is 1 even for an empty one.
int TMsgMsgSource::GetFieldCount(const std::u16string &AField) {
  if (!fMsg) return 0;
  for (const char16_t *N : {u"Subject", u"Date", u"Comments", u"References", u"From", u"To", u"Organization",
                            u"Message-ID", u"Reply"})
    if (SameName(AField, N)) return 1;
  return 0;
}

std::u16string TMsgMsgSource::GetFieldW(const std::u16string &AField, int N) {
  if (!fMsg || N != 0) return {};
  auto NameAddr = [](const std::u16string &Name, const std::u16string &Addr, bool AddrAlone) {
    if (!Name.empty() && !Addr.empty() && Name != Addr) return Name + u" <" + Addr + u">";
    if (AddrAlone) return Addr.empty() ? Name : Addr;
    return Name.empty() ? Addr : Name;
  };
  if (SameName(AField, u"Subject")) return fMsg->SubjW();
  if (SameName(AField, u"Date")) return Utf8ToUtf16(DateTimeToCtimeStr(fMsg->_Date()));
  if (SameName(AField, u"Comments")) return fMsg->Comment();
  if (SameName(AField, u"References")) {
    std::string refs = fMsg->RefList();
    std::u16string r;
    std::size_t p = 0;
    // Takes the parts in angle brackets, one per line, and drops what lies between them: "<a@x>
    // text <b@y>" gives two lines. An opening bracket without its closing one ends the list.
    while (p < refs.size()) {
      std::size_t s = refs.find('<', p);
      if (s == std::string::npos) break;
      std::size_t e = refs.find('>', s);
      if (e == std::string::npos) break;
      if (!r.empty()) r += u"\r\n";
      r += Utf8ToUtf16(refs.substr(s, e - s + 1));
      p = e + 1;
    }
    return r;
  }
  if (SameName(AField, u"From")) return NameAddr(fMsg->FromName(), fMsg->FromAddrW(), false);
  if (SameName(AField, u"To")) return NameAddr(fMsg->ToNameW(), fMsg->ToAddrW(), false);
  if (SameName(AField, u"Reply")) return NameAddr(fMsg->ReplyName(), fMsg->ReplyAddrW(), true);
  if (SameName(AField, u"Organization")) return fMsg->Organization();
  if (SameName(AField, u"Message-ID")) return Utf8ToUtf16(fMsg->ID());
  return {};
}

namespace {

std::string LowerTrimmed(std::string_view V) {
  while (!V.empty() && (V.front() == ' ' || V.front() == '\t')) V.remove_prefix(1);
  while (!V.empty() && (V.back() == ' ' || V.back() == '\t' || V.back() == '\r')) V.remove_suffix(1);
  std::string r(V);
  for (char &c : r) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return r;
}

// Whether a Content-Type value is text/plain with at most a charset that
// maps ASCII to itself.
bool IsPlainAsciiType(const std::string &Value) {
  // Comments, quotes and backslashes would need a real header parser, so a value with any of them
  // is left to the loader.
  if (Value.find_first_of("(\"\\") != std::string::npos) return false;
  std::size_t semi = Value.find(';');
  if (LowerTrimmed(std::string_view(Value).substr(0, semi)) != "text/plain") return false;
  // Goes from semicolon to semicolon. An empty parameter is skipped, a charset from the list is
  // accepted and any other parameter, such as format or name, refuses the value: "text/plain;
  // charset=utf-8" passes, "text/plain; format=flowed" does not.
  while (semi != std::string::npos) {
    const std::size_t next = Value.find(';', semi + 1);
    const std::string param = LowerTrimmed(std::string_view(Value).substr(semi + 1, next - semi - 1));
    semi = next;
    if (param.empty()) continue;
    if (param.rfind("charset=", 0) != 0) return false;
    const std::string cs = LowerTrimmed(std::string_view(param).substr(8));
    if (cs != "us-ascii" && cs != "utf-8" && cs != "iso-8859-1" && cs != "iso-8859-15" && cs != "windows-1252")
      return false;
  }
  return true;
}

// Whether the line of Body that starts at P begins with "begin" and a blank
// or its end, as the first line of a uuencoded block does (in any case).
bool BeginsUuencodedBlock(std::string_view Body, std::size_t P) {
  return Body.size() - P >= 6 && LowerTrimmed(Body.substr(P, 6)) == "begin";
}

// Out: the characters of a plain body, whose bytes must all be ASCII and
// neither NUL nor "<", and none of whose lines may open a uuencoded block
// (false otherwise). A search widens every body it reads: where the
// processor has SSE2, sixteen bytes are checked and widened at a time, and
// only the lines that start with a "b" are looked at more closely.
bool PlainBodyChars(std::string_view Body, std::u16string &Out) {
  // Sized in advance because the blocks below write straight into the buffer. When the result is
  // false, Out is left partly filled and must not be used.
  Out.resize(Body.size());
  std::size_t i = 0;
  bool lineStart = true;
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128(), lt = _mm_set1_epi8('<'), lf = _mm_set1_epi8('\n');
  const __m128i lowB = _mm_set1_epi8('b'), caseBit = _mm_set1_epi8(0x20);
  for (; i + 16 <= Body.size(); i += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(Body.data() + i));
    // High bit (8-bit bytes), NUL or "<".
    const __m128i bad = _mm_or_si128(_mm_cmpeq_epi8(v, zero), _mm_cmpeq_epi8(v, lt));
    // movemask collects the top bit of each of the sixteen bytes. Or-ing in v itself brings in the
    // bytes from 0x80 up, whose top bit is set, so one test covers all three refusals.
    if (_mm_movemask_epi8(_mm_or_si128(bad, v)) != 0) return false;
    const unsigned lfs = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, lf)));
    const unsigned bs = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_or_si128(v, caseBit), lowB)));
    // Shifting the LF bits up by one marks the bytes that begin a line: an LF at position 3 marks
    // position 4. Anding with bs keeps the lines that start with b or B, and m &= m - 1 moves on
    // to the next of them.
    for (unsigned m = ((lfs << 1) | (lineStart ? 1u : 0u)) & bs; m != 0; m &= m - 1)
      if (BeginsUuencodedBlock(Body, i + static_cast<std::size_t>(__builtin_ctz(m)))) return false;
    // An LF in the last byte of the block starts a line in the next one, where the shift above
    // cannot reach; this carries it over, also into the loop for the remaining bytes.
    lineStart = (lfs & 0x8000u) != 0;
    // Interleaving with zero bytes turns each ASCII byte into a 16-bit character, the lower eight
    // here and the upper eight in the next store.
    _mm_storeu_si128(reinterpret_cast<__m128i *>(Out.data() + i), _mm_unpacklo_epi8(v, zero));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(Out.data() + i + 8), _mm_unpackhi_epi8(v, zero));
  }
#endif
  for (; i < Body.size(); ++i) {
    const char c = Body[i];
    if (c <= 0 || c == '<') return false;
    if (lineStart && BeginsUuencodedBlock(Body, i)) return false;
    lineStart = c == '\n';
    Out[i] = static_cast<char16_t>(c);
  }
  return true;
}

// The text of a message that is one plain-text part of ASCII bytes, which
// the content loader answers with the body as it stands: read straight from
// the stored bytes, as a search of many messages must, without building the
// loader's parts. False for any other message (MIME structure, a transfer
// encoding, another charset, 8-bit or HTML-like text, inline PGP or
// uuencoded blocks), which the loader reads.
bool PlainAsciiBodyText(const std::string &Raw, std::u16string &Out) {
  std::size_t end = Raw.find("\r\n\r\n"), skip = 4;
  // Only an empty LF line before the CR LF one ends the header sooner.
  const std::size_t lf = std::string_view(Raw).substr(0, end).find("\n\n");
  // Whichever blank line comes first ends the header, and skip is the length of that separator, so
  // the body starts right behind it. Without any blank line the loader has to decide.
  if (lf < end) end = lf, skip = 2;
  if (end == std::string::npos) return false;
  std::string type, encoding;
  bool haveType = false, haveEncoding = false;
  std::string *current = nullptr;
  // Walks the header line by line. current points to the value being collected, so that an
  // indented continuation line is appended to it; for fields of no interest it is null and their
  // continuations are passed over.
  for (std::size_t p = 0; p < end;) {
    std::size_t e = Raw.find('\n', p);
    if (e == std::string::npos || e > end) e = end;
    const std::string_view line(Raw.data() + p, e - p);
    p = e + 1;
    if (!line.empty() && (line.front() == ' ' || line.front() == '\t')) {
      if (current) current->append(line);
      continue;
    }
    current = nullptr;
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    const std::string name = LowerTrimmed(line.substr(0, colon));
    bool *seen = name == "content-type" ? &haveType : name == "content-transfer-encoding" ? &haveEncoding : nullptr;
    if (!seen) {
      // Other Content- fields may change how the body is to be read, so they refuse the message;
      // the three harmless ones and MIME-Version do not. Content-Disposition, for example, sends
      // the message to the loader.
      if (name.rfind("content-", 0) == 0 || name == "mime-version") {
        if (name != "mime-version" && name != "content-language" && name != "content-id" &&
            name != "content-description")
          return false;
      }
      continue;
    }
    if (*seen) return false;  // a second one: the loader decides
    *seen = true;
    current = seen == &haveType ? &type : &encoding;
    current->assign(line.substr(colon + 1));
  }
  // A message without a Content-Type is refused too, and so goes through the slower readers.
  if (!haveType || !IsPlainAsciiType(type)) return false;
  if (haveEncoding) {
    const std::string enc = LowerTrimmed(encoding);
    if (enc != "7bit" && enc != "8bit") return false;
  }
  const std::string_view body = std::string_view(Raw).substr(end + skip);
  // Inline PGP blocks start with this text. It is looked for in the whole body and not just at
  // line starts, which may refuse a message needlessly but then merely costs time.
  if (body.find("-----BEGIN") != std::string_view::npos) return false;
  return PlainBodyChars(body, Out);
}

// The body search reads the text of a message only: a leaf part that holds
// no text (an image, a sound, a film, a file) becomes an empty part instead
// of being decoded. Signed, encrypted and TNEF parts, whose inside may be
// the text, and every part inside an encrypted or signed one, are read as
// before.
void SkipNonTextPart(TMsgContentLoader &, TMsgContent &, TRFCMessagePart &Part, std::unique_ptr<TAttach> &A) {
  static const std::uint32_t media[] = {HeaderNameHash("IMAGE"), HeaderNameHash("AUDIO"), HeaderNameHash("VIDEO"),
                                        HeaderNameHash("FONT"), HeaderNameHash("MODEL")};
  static const std::uint32_t kept[] = {mime_hash::PKCS7_MIME,       mime_hash::X_PKCS7_MIME,
                                       mime_hash::PKCS7_SIGNATURE,  mime_hash::X_PKCS7_SIGNATURE,
                                       HeaderNameHash("MS-TNEF"),   HeaderNameHash("PGP-ENCRYPTED"),
                                       HeaderNameHash("PGP-SIGNATURE"), HeaderNameHash("PGP-KEYS")};
  const std::uint32_t type = Part.fContentTypeID, sub = Part.fContentSubTypeID;
  // Tells whether a type number is in one of the two tables. Text, multipart and message parts are
  // in neither case of the test below and are left as they are.
  auto in = [](const auto &List, std::uint32_t V) {
    return std::find(std::begin(List), std::end(List), V) != std::end(List);
  };
  if (!in(media, type) && !(type == mime_hash::APPLICATION && !in(kept, sub))) return;
  // Climbs through all enclosing parts, because a picture may lie several levels deep inside a
  // signed or encrypted one and must then be kept unchanged.
  for (const TRFCMessagePart *O = Part.Owner(); O; O = O->Owner())
    if (O->fContentTypeID == mime_hash::MULTIPART &&
        (O->fContentSubTypeID == mime_hash::ENCRYPTED || O->fContentSubTypeID == mime_hash::SIGNED))
      return;
  A = std::make_unique<TAttachRawStream>(new TMemoryStream, true);
}

}  // namespace

// Loads one text of the stored message, once: each mode has its own slot in fLoaded. The flag is
// set before reading, so a message that cannot be read is tried once and stays empty until
// ClearFields runs.
void TMsgMsgSource::LoadText(int Mode) {
  const int slot = Mode == 1 ? 0 : Mode == 2 ? 1 : Mode == 4 ? 2 : 3;
  if (fLoaded[slot] || !fMsg || !fMsg->Folder) return;
  fLoaded[slot] = true;
  // Bytes already at hand in fStored spare the folder base altogether. The stream is rewound
  // first, since an earlier load may have left it anywhere.
  if (fStored) {
    fStored->Seek(0, soBeginning);
    LoadTextFrom(Mode, *fStored);
    return;
  }
  // An owned base belongs to one folder. When the message lies in another, the session is ended
  // and the base deleted, so that the block below opens the right one; BaseIdx would otherwise be
  // looked up in the wrong folder.
  if (fMsgBase && fOwnBase && fBaseFolder != fMsg->Folder) {
    CloseBase();
    delete fMsgBase;
    fMsgBase = nullptr;
  }
  if (!fMsgBase) {
    fMsgBase = OpenFolderBase(fMsg->Folder).release();
    fOwnBase = true;
    fBaseFolder = fMsg->Folder;
  }
  // A base the caller keeps open is read as it is; otherwise the source
  // opens it and closes it again when done.
  if (!fBaseOpen && (fOwnBase || !fMsgBase->IsOpen())) {
    if (!fMsgBase->BeginRead()) return;
    fBaseOpen = true;
  }
  std::unique_ptr<TMemoryStream> S = fMsgBase->GetStreamDirect(fMsg->BaseIdx);
  // Ends the session after this single read, so that the next load begins a new one. In the other
  // case it stays open for the following messages.
  if (NeedsRecentBase()) CloseBase();
  if (!S) return;
  LoadTextFrom(Mode, *S);
}

// The body, mode 2, is tried in order of cost: first straight from the bytes, then through the
// search reader, last through the full content loader. The header is cut at the first blank line
// and is the whole text if there is none; mode 4 takes the bytes as they are.
void TMsgMsgSource::LoadTextFrom(int Mode, TMemoryStream &Stored) {
  TMemoryStream *S = &Stored;
  const std::string &raw = S->DataString();
  switch (Mode) {
    case 1: {
      std::size_t e = raw.find("\r\n\r\n");
      if (e == std::string::npos) e = raw.find("\n\n");
      fHeaderW = Utf8ToUtf16(e == std::string::npos ? raw : raw.substr(0, e));
      break;
    }
    case 4: fAllW = Utf8ToUtf16(raw); break;
    default: {
      if (Mode == 2 && PlainAsciiBodyText(raw, fTextW)) break;
      if (Mode == 2) {
        if (!fBodyReader) fBodyReader = std::make_unique<TSearchBodyReader>();
        if (fBodyReader->Read(*S, fTextW)) break;
        // A reader that gave up may have left part of a text behind. Without this line that part
        // would pass for the body if the loader returns nothing.
        fTextW.clear();
      }
      TMsgContentLoader L(mloForceHTML);
      L.User = fMsg->Folder->User;
      L.Folder = fMsg->Folder;
      // Set for the body alone, where pictures, sounds and files contribute no text and need not
      // be decoded.
      if (Mode == 2) L.OnCreate = SkipNonTextPart;
      S->Seek(0, soBeginning);
      auto C = L.LoadFromStream(S);
      if (!C) break;
      if (Mode == 2) fTextW = C->TextW();
      break;
    }
  }
}

std::u16string TMsgMsgSource::GetMsgHeaderW() {
  LoadText(1);
  return fHeaderW;
}
std::u16string TMsgMsgSource::GetMsgBodyW() {
  LoadText(2);
  return fTextW;
}
std::u16string TMsgMsgSource::GetEntireMsgW() {
  LoadText(4);
  return fAllW;
}
std::u16string TMsgMsgSource::GetFileListW() { return {}; }
std::u16string TMsgMsgSource::GetMemoW() { return fMsg ? fMsg->MemoW() : std::u16string(); }
std::u16string TMsgMsgSource::GetTagsW() { return fMsg ? fMsg->TagsW() : std::u16string(); }

// Builds the address list for the match and leaves the verdict to AddressesKnown. With the
// recipients "a@x, b@y", mamSenderFirstRcpt checks the sender and a@x, mamSenderAllRcpts the
// sender and both.
bool TMsgMsgSource::MatchAddresses(TMsgAddressMatch AMatch, const std::u16string &AGroupList,
                                   const std::vector<std::u16string> &ABookList, std::u16string &Res) {
  std::vector<std::u16string> addrs;
  if (!fMsg) return AddressesKnown(addrs, AGroupList, ABookList, Res);
  if (AMatch == mamSender || AMatch == mamSenderFirstRcpt || AMatch == mamSenderAllRcpts)
    addrs.push_back(fMsg->FromAddrW());
  if (AMatch != mamSender) {
    auto to = SplitCommas(fMsg->ToAddrW());
    if (AMatch == mamFirstRcpt || AMatch == mamSenderFirstRcpt) {
      if (!to.empty()) addrs.push_back(to.front());
    } else {
      addrs.insert(addrs.end(), to.begin(), to.end());
    }
  }
  return AddressesKnown(addrs, AGroupList, ABookList, Res);
}

std::int64_t TMsgMsgSource::Size() { return fMsg ? fMsg->Size : 0; }
int TMsgMsgSource::Age() { return fMsg ? WholeDaysSince(fMsg->_Date()) : 0; }
TDateTime TMsgMsgSource::CreationTime() { return fMsg ? fMsg->_Date() : 0; }
TDateTime TMsgMsgSource::ReceivedTime() { return fMsg ? fMsg->_RcvDate() : 0; }
std::uint32_t TMsgMsgSource::Colour() { return fMsg ? fMsg->xColor() : 0; }

// The record's sign carries the priority: zero is normal, above is high, below is low.
TMsgFilterPriority TMsgMsgSource::Priority() {
  if (!fMsg || fMsg->Priority == 0) return mfpNormal;
  return fMsg->Priority > 0 ? mfpHigh : mfpLow;
}

bool TMsgMsgSource::TestFlag(TFilterMsgFlag AFlag) {
  if (!fMsg) return false;
  switch (AFlag) {
    case fmfRead: return !fMsg->Unread();
    case fmfFlagged: return fMsg->Flagged();
    case fmfAttach: return fMsg->Attach();
    case fmfSigned: return fMsg->HasPKCS7Sig();
    case fmfReplied: return fMsg->Replied();
    case fmfParked: return fMsg->Parked();
    case fmfForwarded: return fMsg->Forwarded();
  }
  return false;
}

// No wanted tags match any message, even when none is set. In the loop one hit settles "any of"
// and one absent tag settles "all of"; reaching the end means that none was found or none was
// absent, which is just what AllOf returns.
bool TMsgMsgSource::HasTags(const std::vector<std::u16string> &ATagIDs, bool AllOf) {
  if (ATagIDs.empty()) return true;
  if (!fMsg) return false;
  // With the tag manager the ids are its tag indices, which it tests itself.
  if (FurtherConditionHooks().TagIDsOfText) return MsgLoaderServices().HasTags(fMsg->TagsW(), ATagIDs, AllOf);
  const auto tags = SplitCommas(fMsg->TagsW());
  if (tags.empty()) return false;
  for (const auto &id : ATagIDs) {
    const bool has = std::find(tags.begin(), tags.end(), id) != tags.end();
    if (has && !AllOf) return true;
    if (!has && AllOf) return false;
  }
  return AllOf;
}

void TMsgMsgSource::AddMessageToAction(TMailMessageAction *Action) {
  if (fMsg && Action) Action->AddMsg(fMsg);
}

bool TMsgMsgSource::Wipe() {
  if (!fMsg) return true;
  if (!fMsg->Folder || !fMsg->Folder->User) return false;
  auto A = CreateMsgDeleteAction(fMsg->Folder, 3);
  if (!A) return true;
  A->SetBool(491, true);
  A->SetBool(513, true);
  A->AddMsg(fMsg);
  // A stays the owner and deletes the action at the end of the function, hence false; with true it
  // would be deleted twice.
  ExecuteMsgAction(A.get(), false);
  return true;
}

// Brings the message object in line with an action that has run. The toggles work from the marks
// as they were before it, since the object may have changed meanwhile: a message that was read
// gets SetUnread(true). They stand last, so they win over a plain mark in the same set.
void ApplyFilterFlags(TMailMessage &M, TMsgFilterFlags AFlags, bool WasRead, bool WasParked, bool WasFlagged) {
  auto Has = [&](TMsgFilterFlag F) { return (AFlags & MsgFilterFlag(F)) != 0; };
  if (Has(mffRead)) M.SetUnread(false);
  if (Has(mffUnread)) M.SetUnread(true);
  if (Has(mffParked)) M.SetParked(true);
  if (Has(mffUnparked)) M.SetParked(false);
  if (Has(mffFlagged)) M.SetFlagged(true);
  if (Has(mffUnflagged)) M.SetFlagged(false);
  if (Has(mffReplied)) M.SetReplied(true);
  if (Has(mffForwarded)) M.SetForwarded(true);
  if (Has(mffToggleRead)) M.SetUnread(WasRead);
  if (Has(mffToggleParked)) M.SetParked(!WasParked);
  if (Has(mffToggleFlagged)) M.SetFlagged(!WasFlagged);
}

bool TMsgMsgSource::_SetFlags(TMsgFilterFlags AFlags) {
  // The toggles read the marks before the action changes them.
  const bool wasRead = TestFlag(fmfRead), wasParked = TestFlag(fmfParked), wasFlagged = TestFlag(fmfFlagged);
  // The object is changed after the action has run; if there was no action to run, its marks stay
  // as they were.
  if (!TMsgSource::_SetFlags(AFlags) || !fMsg) return false;
  ApplyFilterFlags(*fMsg, AFlags, wasRead, wasParked, wasFlagged);
  return true;
}

bool TMsgMsgSource::_SetColour(std::uint32_t AColour) {
  if (!TMsgSource::_SetColour(AColour)) return false;
  if (fMsg) fMsg->SetxColor(AColour);
  return true;
}

bool TMsgMsgSource::_SetMemoW(const std::u16string &AMemoW) {
  if (!TMsgSource::_SetMemoW(AMemoW)) return false;
  if (fMsg) fMsg->SetMemoW(AMemoW);
  return true;
}

// --------------------------------------------------------- TMsgBaseMsgSource

TMsgBaseMsgSource::TMsgBaseMsgSource(TFolderBase *ABase, bool AIgnoreCase, bool AForceDecryption)
    : fBase(ABase), fIgnoreCase(AIgnoreCase), fForceDecryption(AForceDecryption) {
  // Not owned: the caller keeps the base and has to outlive this source with it. The message is
  // set later.
  SetMsgBase(nullptr, ABase, false);
}

// Takes the frequent fields directly from the record and leaves the rest to the parent class.
std::u16string TMsgBaseMsgSource::GetTextW(TMsgSrcFieldID AID) {
  if (Fields[AID] != NotLoaded()) return Fields[AID];
  std::u16string t;
  auto Lines = [](std::initializer_list<std::u16string> L) {
    std::u16string r;
    bool first = true;
    for (const auto &x : L) {
      if (!first) r += u"\r\n";
      r += x;
      first = false;
    }
    return r;
  };
  if (!fMsg) {
    t.clear();
  } else if (AID == sfiSender) {
    t = Lines({fMsg->FromName(), fMsg->FromAddrW(), fMsg->ReplyName(), fMsg->ReplyAddrW()});
  } else if (AID == sfiRecipient) {
    t = Lines({fMsg->ToNameW(), fMsg->ToAddrW()});
  } else if (AID == sfiSubject) {
    t = fMsg->SubjW();
  } else if (AID == sfiMemo) {
    t = fMsg->MemoW();
  } else if (AID == sfiComment) {
    t = fMsg->Comment();
  } else {
    t = TMsgMsgSource::GetTextW(AID);
  }
  // The parent class has already stored the text as it was, so the upper-cased form must be
  // written to Fields after it. It is folded once here, so that a search does not repeat the work
  // for each comparison.
  if (TextUpperCased(AID)) t = UpperCaseW(t);
  Fields[AID] = t;
  return t;
}

// ------------------------------------------------------------ content holders

TFltMsgContentHolder::~TFltMsgContentHolder() = default;

bool TFltMsgContentHolder::HasTags(const std::vector<std::u16string> &ATagIDs, bool AllOf) {
  return fContent && fContent->HasTags(ATagIDs, AllOf);
}

namespace {
// The result is never null: without a stream, or when loading fails, an empty content takes its
// place, so the holders always have one. The stream is rewound afterwards for its next reader.
std::unique_ptr<TMsgContent> LoadContentFrom(TStream *S, TUser *U, TMailFolder *F, std::int32_t Index) {
  std::unique_ptr<TMsgContent> C;
  if (S) {
    S->Seek(0, soBeginning);
    TMsgContentLoader L(mloForceHTML);
    L.User = U;
    L.Folder = F;
    C = L.LoadFromStream(S);
    S->Seek(0, soBeginning);
  }
  // User, folder and index are set on the content after loading, so that the empty one gets them
  // too.
  if (!C) C = std::make_unique<TMsgContent>();
  C->User = U;
  C->Folder = F;
  C->BaseIndex = Index;
  return C;
}
}  // namespace

TFMBaseContentHolder::TFMBaseContentHolder(TMailFolder *AFolder, std::int32_t APosIndex)
    : fFolder(AFolder), fBasePosIndex(APosIndex) {
  // Inside a constructor this call reaches this class's own GetMessageStream, even if a further
  // class overrides it.
  TStream *S = GetMessageStream();
  fContent = LoadContentFrom(S, fFolder ? fFolder->User : nullptr, fFolder, fBasePosIndex);
}

// Reads the message from the folder once and keeps the stream, so later calls need no session. It
// is rewound each time; null means there is no folder, no session or no such message. The holder
// stays the owner.
TStream *TFMBaseContentHolder::GetMessageStream() {
  if (!fTmpStream && fFolder) {
    if (TFolderSession MB{fFolder, TSessionKind::Read}) {
      fTmpStream = MB->GetStreamDirect(fBasePosIndex);
    }
  }
  if (fTmpStream) fTmpStream->Seek(0, soBeginning);
  return fTmpStream.get();
}

TFMStreamContentHolder::TFMStreamContentHolder(TStream *AData, bool AOwnStream, TUser *AUser, TMailFolder *AFolder)
    : fData(AData), fOwnStream(AOwnStream) {
  fContent = LoadContentFrom(fData, AUser, AFolder, -1);
}

TFMStreamContentHolder::~TFMStreamContentHolder() {
  if (fOwnStream) delete fData;
}

// --------------------------------------------------------- TContentMsgSource

TContentMsgSource::TContentMsgSource() = default;
TContentMsgSource::~TContentMsgSource() = default;

TMsgContent *TContentMsgSource::Content() const { return fContentHolder ? fContentHolder->Content() : nullptr; }

// Exchanges the message and forgets what was worked out from the former one: template, size,
// address lists and texts. The template goes first, while the content it was made for still
// exists. Pointers from Content() are invalid afterwards.
void TContentMsgSource::SetHolder(std::unique_ptr<TFltMsgContentHolder> H) {
  fTemplate.reset();
  fContentHolder = std::move(H);
  fSize = 0;
  fAddrsDone = false;
  SenderAddrs.clear();
  RecipientAddrs.clear();
  ClearFields();
}

namespace {
// The content's standard field number of a header name; kfkOther for any other.
int StdFieldOf(const std::u16string &Name) {
  static const struct {
    const char16_t *Name;
    int ID;
  } kFields[] = {{u"From", 0}, {u"Reply", 1}, {u"Organization", 3}, {u"To", 4}, {u"CC", 5}, {u"BCC", 6},
                 {u"Subject", 7}, {u"Mailer", 8}, {u"Date", 9}, {u"Comments", 11}, {u"Message-ID", 12},
                 {u"References", 14}, {u"Return-Path", 15}, {u"Sender", 16}, {u"X-Sender", 17},
                 {u"X-RSS-Item-Link", 19}};
  for (const auto &f : kFields)
    if (SameName(Name, f.Name)) return f.ID;
  return kfkOther;
}
}  // namespace

int TContentMsgSource::GetFieldCount(const std::u16string &AField) {
  TMsgContent *C = Content();
  if (!C) return 0;
  std::vector<std::u16string> L;
  // GetFieldW makes the same call, so that an index below this count finds its value there; a
  // change to the arguments has to be made in both.
  C->GetFieldListW(AField, StdFieldOf(AField), L, true);
  return static_cast<int>(L.size());
}

std::u16string TContentMsgSource::GetFieldW(const std::u16string &AField, int N) {
  TMsgContent *C = Content();
  if (!C || N < 0) return {};
  std::vector<std::u16string> L;
  C->GetFieldListW(AField, StdFieldOf(AField), L, true);
  return static_cast<std::size_t>(N) < L.size() ? L[static_cast<std::size_t>(N)] : std::u16string();
}

std::u16string TContentMsgSource::GetMsgHeaderW() {
  TMsgContent *C = Content();
  if (!C) return {};
  TMemoryStream S;
  C->CopyHeaders(S, 0);
  return Utf8ToUtf16(S.DataString());
}

std::u16string TContentMsgSource::GetMsgBodyW() {
  TMsgContent *C = Content();
  return C ? C->TextW() : std::u16string();
}

std::u16string TContentMsgSource::GetTagsW() {
  TMsgContent *C = Content();
  return C ? Utf8ToUtf16(C->GetAStr(3078)) : std::u16string();
}

bool TContentMsgSource::MatchAddresses(TMsgAddressMatch AMatch, const std::u16string &AGroupList,
                                       const std::vector<std::u16string> &ABookList, std::u16string &Res) {
  TMsgContent *C = Content();
  // The address lists are read once per message, as several conditions may ask for them. Without
  // content the flag stays unset, and the lists are read when there is one.
  if (!fAddrsDone && C) {
    SenderAddrs = C->GetAddressList({u"From", u"Sender", u"X-Sender"});
    RecipientAddrs = C->GetAddressList({u"To", u"CC", u"BCC"});
    fAddrsDone = true;
  }
  std::vector<std::u16string> addrs;
  if (AMatch == mamSender || AMatch == mamSenderFirstRcpt || AMatch == mamSenderAllRcpts) {
    const std::u16string s = TrimW(SenderAddrs);
    if (!s.empty()) addrs.push_back(s);
  }
  if (AMatch != mamSender) {
    auto to = SplitCommas(RecipientAddrs);
    if (AMatch == mamFirstRcpt || AMatch == mamSenderFirstRcpt) {
      if (!to.empty()) addrs.push_back(to.front());
    } else {
      addrs.insert(addrs.end(), to.begin(), to.end());
    }
  }
  return AddressesKnown(addrs, AGroupList, ABookList, Res);
}

std::int64_t TContentMsgSource::Size() {
  // Zero stands for "not measured yet", so the stream is asked on first use and its size kept
  // until the holder changes.
  if (fSize == 0 && fContentHolder) {
    if (TStream *S = fContentHolder->GetMessageStream()) fSize = S->GetSize();
  }
  return fSize;
}

int TContentMsgSource::Age() { return WholeDaysSince(CreationTime()); }
TDateTime TContentMsgSource::CreationTime() { return Content() ? Content()->GetFloat(3049) : 0; }
TDateTime TContentMsgSource::ReceivedTime() { return Content() ? Content()->GetFloat(3048) : 0; }

TMsgFilterPriority TContentMsgSource::Priority() {
  // FindType below zero means that the content has no such entry. Otherwise 3 is the middle: 4 and
  // above give high, 2 and below low.
  if (!Content() || Content()->FindType(3056) < 0) return mfpNormal;
  const std::int32_t p = Content()->GetInt(3056);
  return p > 3 ? mfpHigh : p < 3 ? mfpLow : mfpNormal;
}

namespace {
// Goes through the tree depth first, so a part's name comes before those of the parts inside it.
// The limit of 64 levels keeps a deeply nested message from exhausting the stack; names below it
// are not collected.
void CollectFileNames(TTreeDataContainer *T, std::vector<std::u16string> &Names, int Depth) {
  if (!T || Depth > 64) return;
  for (int i = 0; i < T->PartCount(); ++i) {
    TAttach *A = T->GetPart(i);
    if (!A) continue;
    const std::u16string n = A->GetFileNameW();
    if (!n.empty()) Names.push_back(n);
    CollectFileNames(A, Names, Depth + 1);
  }
}
}  // namespace

std::u16string TContentMsgSource::GetFileListW() {
  std::vector<std::u16string> names;
  CollectFileNames(Content(), names, 0);
  std::u16string r;
  for (const auto &n : names) {
    if (!r.empty()) r += u"\r\n";
    r += n;
  }
  return r;
}

bool TContentMsgSource::HasFileW(const std::u16string &AMaskW) {
  std::vector<std::u16string> names;
  CollectFileNames(Content(), names, 0);
  // Mask and names are folded the same way, which makes the comparison ignore case for ASCII
  // letters.
  const std::u16string mask = UpperAscii(AMaskW);
  for (const auto &n : names)
    if (MatchesMaskExW(UpperAscii(n), mask, 3)) return true;
  return false;
}

bool TContentMsgSource::HasTags(const std::vector<std::u16string> &ATagIDs, bool AllOf) {
  return fContentHolder && fContentHolder->HasTags(ATagIDs, AllOf);
}

IFilterTemplate *TContentMsgSource::PrepareTemplate() {
  // Made on first use and kept until SetHolder drops it. Without a factory the result is null, and
  // the two callers below return their text unchanged.
  if (!fTemplate && FilterTemplateFactory()) fTemplate = FilterTemplateFactory()(*this);
  return fTemplate.get();
}

std::u16string TContentMsgSource::PreprocessStringW(const std::u16string &Str) {
  // A text without a percent sign has nothing to replace, which saves building the template.
  if (Str.find(u'%') == std::u16string::npos) return Str;
  IFilterTemplate *T = PrepareTemplate();
  return T ? T->Parse(Str, false) : Str;
}

std::u16string TContentMsgSource::PreprocessFileNameW(const std::u16string &Str) {
  if (Str.find(u'%') == std::u16string::npos) return Str;
  IFilterTemplate *T = PrepareTemplate();
  return T ? T->Parse(Str, true) : Str;
}

// The signature is checked anew on each call. An option outside the four known ones is answered
// with false before any work is done.
bool TContentMsgSource::VerifySign(TMsgVerifySignOption Option) {
  TMsgContent *C = Content();
  if (!C || Option < vsaCorrect || Option > vsaNotPresent) return false;
  TVerifyContentTask T(C);
  T.Exec();
  switch (Option) {
    case vsaCorrect: return T.HasSignature && T.SignedOK;
    case vsaIncorrect: return !(T.HasSignature && T.SignedOK);
    case vsaPresent: return T.HasSignature;
    case vsaNotPresent: return !T.HasSignature;
  }
  return false;
}

// ------------------------------------------------------ TMemContentMsgSource

void TMemContentMsgSource::SetData(const std::string &Data) {
  // The holder keeps its own copy, so that the stored form stays at hand.
  SetHolder(std::make_unique<TFMStreamContentHolder>(new TMemoryStream(Data), true, nullptr, nullptr));
}

// The caller keeps the stream and must not delete it while this source still holds it, since Size
// goes back to it.
void TMemContentMsgSource::SetData(TStream *Data) {
  SetHolder(std::make_unique<TFMStreamContentHolder>(Data, false, nullptr, nullptr));
}

// ----------------------------------------------- address book and decryption

std::function<std::vector<TSignerCertificate>(TMsgContent &Content)> &SignerCertificatesHook() {
  static std::function<std::vector<TSignerCertificate>(TMsgContent &)> Hook;
  return Hook;
}

namespace {

// The bare address of "Name <a@b>" or "a@b", lower-cased.
std::u16string BareAddressW(const std::u16string &V) {
  std::u16string a = V;
  const auto lt = a.rfind(u'<');
  if (lt != std::u16string::npos) {
    const auto gt = a.find(u'>', lt);
    a = a.substr(lt + 1, gt == std::u16string::npos ? std::u16string::npos : gt - lt - 1);
  }
  a = TrimW(a);
  for (auto &c : a)
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
  return a;
}

// Runs the certificate hook as a task. Certs is filled by MainAction and is to be read after Exec;
// without a hook or content it stays empty.
class TSignerCertificatesTask : public TAsyncSmallTask {
public:
  explicit TSignerCertificatesTask(TMsgContent *AContent) : Content(AContent) {}
  void MainAction() override {
    if (Content && SignerCertificatesHook()) Certs = SignerCertificatesHook()(*Content);
  }
  TMsgContent *Content;
  std::vector<TSignerCertificate> Certs;
};

}  // namespace

// Lists the addresses of the chosen fields, then the additional ones. The flag is true for From
// and Reply-To, the addresses a signer may stand behind; additional addresses do not count as such
// and therefore get no certificate.
std::vector<std::pair<std::u16string, bool>> TContentMsgSource::BookAddresses(TMsgFilterMailFields AFields,
                                                                              const std::u16string &AdditionalAddrs) {
  std::vector<std::pair<std::u16string, bool>> R;
  auto add = [&R](const std::u16string &Text, bool Originator) {
    if (auto L = SplitAddressListW(Text))
      for (int i = 0; i < L->Count(); ++i) {
        std::u16string a = TrimW(L->Get(i));
        if (!a.empty()) R.emplace_back(a, Originator);
      }
  };
  if (TMsgContent *C = Content()) {
    static constexpr struct { TMsgFilterMailField Field; std::int32_t Std; } kFields[] = {
        {mfmfFrom, 74}, {mfmfReplyTo, 78}, {mfmfTO, 75}, {mfmfCC, 76}, {mfmfBCC, 77}};
    for (const auto &f : kFields)
      if (AFields & (1u << f.Field)) add(C->GetStdFieldW(f.Std), f.Field == mfmfFrom || f.Field == mfmfReplyTo);
  }
  add(AdditionalAddrs, false);
  return R;
}

bool TContentMsgSource::AddToBook(TMsgFilterMailFields AFields, const std::u16string &AGroups,
                                  const std::u16string &AdditionalAddrs) {
  if (!AddressBook) return true;
  const auto addrs = BookAddresses(AFields, AdditionalAddrs);
  bool certsGiven = false;
  std::vector<TSignerCertificate> signers;
  bool signersRead = false;
  for (const auto &[addr, originator] : addrs) {
    std::vector<std::string> certs;
    if (originator && !certsGiven) {
      // The signers are read when the first originator address needs them and then reused, so a
      // message with recipients alone costs no signature check.
      if (!signersRead) {
        TSignerCertificatesTask T(Content());
        T.Exec();
        signers = std::move(T.Certs);
        signersRead = true;
      }
      // Only a signature that checked out vouches for a certificate, and
      // only for the address that signed.
      const std::u16string bare = BareAddressW(addr);
      for (const auto &s : signers)
        if (s.Verified && !s.Certificate.empty() && BareAddressW(s.Signer) == bare) certs.push_back(s.Certificate);
    }
    // Once the book has taken an originator address, later ones are added without certificates.
    if (AddressBook->AddAddress(addr, AGroups, certs) && originator) certsGiven = true;
  }
  return true;
}

bool TContentMsgSource::DelFromBook(TMsgFilterMailFields AFields, const std::u16string &AGroups, bool Completely,
                                    bool GroupComplete, const std::u16string &AdditionalAddrs) {
  if (!AddressBook) return true;
  // Completely takes precedence: with both switches on the mode is 1, not 3.
  const int mode = Completely ? 1 : (GroupComplete ? 3 : 2);
  for (const auto &[addr, originator] : BookAddresses(AFields, AdditionalAddrs))
    AddressBook->DeleteAddress(addr, AGroups, mode);
  return true;
}

// Replaces the content of this source by the decrypted message, so the conditions and actions that
// follow see the plain one. Failure is reported by exceptions; false is returned just for a
// message already deleted.
bool TContentMsgSource::Decrypt(TMsgSrcDecryptOptions AOptions, const std::u16string &DestFolder) {
  if (fDeleted) return false;
  TMsgContent *C = Content();
  if (!C) throw EMS_NotEncrypted(u"Message is not encrypted");
  const bool mustSign = AOptions & (1u << msdoMustBeSigned);
  auto out = std::make_unique<TMemoryStream>();
  TDecryptContentTask T(C, out.get(), mustSign);
  T.Exec();
  // Empty output is the sign that nothing was decrypted.
  if (out->GetSize() == 0) throw EMS_NotEncrypted(u"Message is not encrypted");
  // A required signature may come with the encryption or lie inside the decrypted message.
  // signOpen stays true while none has been found yet, which leads to the second check further
  // down.
  bool signOpen = mustSign;
  if (signOpen && T.HasSignature) {
    if (!T.SignedOK) throw EMSInvalidSignature(u"Invalid signature");
    signOpen = false;
  }
  // Read before SetHolder, which destroys the content C points to.
  TUser *user = C->User ? C->User : fUser;
  TMailFolder *folder = C->Folder ? C->Folder : SourceFolder;
  out->SetPosition(0);
  // The new holder becomes the owner of the stream; the plain pointer stays usable for storing
  // below as long as that holder is in place.
  TMemoryStream *data = out.release();
  SetHolder(std::make_unique<TFMStreamContentHolder>(data, true, user, folder));
  if (signOpen) {
    // The new holder has to be set by now, as this check reads the decrypted content. The two
    // exceptions tell a bad signature from none at all.
    TVerifyContentTask V(Content());
    V.Exec();
    if (!(V.HasSignature && V.SignedOK)) {
      if (V.HasSignature) throw EMSInvalidSignature(u"Invalid signature");
      throw EMSNoSignature(u"Message must be signed");
    }
  }
  if (AOptions & (1u << msdoStore)) {
    // Loading and checking may have moved the position, and the whole message is to be stored.
    data->SetPosition(0);
    StoreDecrypted(*data, AOptions, DestFolder);
  }
  return true;
}
