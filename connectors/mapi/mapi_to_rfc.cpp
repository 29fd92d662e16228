/*
 * Turns a MAPI message into the text of an internet mail. A converter first looks for a stored
 * internet form; otherwise it builds the headers from message properties, turns the bodies and
 * attachments into MIME parts and joins them under those headers. The header step must run first,
 * because it fills the property record whose code page and editor format the later steps read, and
 * because it refuses items that are not mail. Embedded messages go through a further converter one
 * level deeper, with results of their own. What the caller learns besides the text, such as flags,
 * class, subject and received time, is gathered in the attributes object it passes in.
 */
#include "connectors/mapi/mapi_to_rfc.h"

#include <cstring>
#include <set>

#include "foundation/charsets.h"
#include "foundation/content_types.h"
#include "foundation/date_time.h"
#include "foundation/exceptions.h"
#include "foundation/report_except.h"
#include "foundation/text_utils.h"
#include "msgformat/address_lists.h"
#include "msgformat/charset_table.h"
#include "msgformat/encoded_words.h"
#include "msgformat/header_names.h"
#include "msgformat/mail_text_helpers.h"
#include "msgformat/mime_coders.h"
#include "platform/utf.h"

using namespace mapi;

namespace {

// ---- MAPI helpers -----------------------------------------------------------

// Holds one reference and lets it go.
template <class I> class TRef {
public:
  TRef() = default;
  ~TRef() { Reset(); }
  TRef(const TRef &) = delete;
  TRef &operator=(const TRef &) = delete;
  // Lets go of the old reference first, so one holder can be handed to several calls in turn
  // without leaking. After a failed call it is empty unless the callee stored something.
  I **Out() {
    Reset();
    return &fP;
  }
  void **OutV() { return reinterpret_cast<void **>(Out()); }
  IMapiUnknown **OutU() { return reinterpret_cast<IMapiUnknown **>(Out()); }
  I *operator->() const { return fP; }
  I *Get() const { return fP; }
  explicit operator bool() const { return fP != nullptr; }
  void Reset() {
    if (fP) fP->Release();
    fP = nullptr;
  }

private:
  I *fP = nullptr;
};

// A property array of the provider, freed with it.
class TProps {
public:
  // Keeps a reference to the interface table, which has to outlive this object because the
  // destructor frees through it.
  explicit TProps(const TMapiInterface &M) : fM(M) {}
  ~TProps() { fM.FreeBuffer(fP); }
  TProps(const TProps &) = delete;
  TProps &operator=(const TProps &) = delete;
  // Can be called again on the same object, as PlainPart and HtmlPart do: the previous array is
  // freed first, so pointers from an earlier Find or Data die here.
  bool Read(IMAPIProp *Obj, const TTagArray &Tags, ULONG Flags) {
    fM.FreeBuffer(fP);
    fP = nullptr;
    fCount = 0;
    return !Failed(Obj->GetProps(Tags.Get(), Flags, &fCount, &fP)) && fP;
  }
  // The value of Tag, or nullptr (a value with an error tag counts as missing).
  const SPropValue *Find(ULONG Tag) const {
    for (ULONG i = 0; fP && i < fCount; ++i)
      if (fP[i].ulPropTag == Tag) return &fP[i];
    return nullptr;
  }
  const SPropValue *Data() const { return fP; }
  ULONG Count() const { return fCount; }

private:
  const TMapiInterface &fM;
  SPropValue *fP = nullptr;
  ULONG fCount = 0;
};

// A row set of the provider, freed with it.
class TRows {
public:
  explicit TRows(const TMapiInterface &M) : fM(M) {}
  ~TRows() { fM.FreeRows(fR); }
  TRows(const TRows &) = delete;
  TRows &operator=(const TRows &) = delete;
  bool Query(IMAPITable *T, const TTagArray &Cols) {
    // The entry point is optional. Without it the query counts as failed, and the message is
    // converted without recipient headers and attachments.
    if (!fM.HrQueryAllRows) return false;
    // No restriction, no sort order and a row limit of 0, which asks for all rows.
    return !Failed(fM.HrQueryAllRows(T, Cols.Get(), nullptr, nullptr, 0, &fR)) && fR;
  }
  ULONG Count() const { return fR ? fR->cRows : 0; }
  const SRow &Row(ULONG i) const { return fR->aRow[i]; }

private:
  const TMapiInterface &fM;
  SRowSet *fR = nullptr;
};

// W, A, Bin and FT each read one member of the value union, so the caller must have matched the
// tag's type before. A null pointer reads as an empty string.
std::u16string W(const SPropValue &V) { return V.Value.lpszW ? std::u16string(V.Value.lpszW) : std::u16string(); }
std::string A(const SPropValue &V) { return V.Value.lpszA ? std::string(V.Value.lpszA) : std::string(); }
// Copies by count, so zero bytes inside the value survive.
std::string Bin(const SPropValue &V) {
  return V.Value.bin.lpb ? std::string(reinterpret_cast<const char *>(V.Value.bin.lpb), V.Value.bin.cb)
                         : std::string();
}
// Joins the two halves of a FILETIME: high 1 and low 5 give 4294967301. The widening cast comes
// before the shift, since shifting a 32-bit value by 32 is undefined.
std::int64_t FT(const SPropValue &V) {
  return static_cast<std::int64_t>((static_cast<std::uint64_t>(V.Value.ft.dwHighDateTime) << 32) |
                                   V.Value.ft.dwLowDateTime);
}
// Characters below 256 become the byte of the same number and the rest '?', so this is lossy and
// meant for values expected to be plain, such as address types and MIME tags.
std::string Narrow(const std::u16string &S) {
  std::string R;
  for (char16_t c : S) R += static_cast<char>(c < 256 ? c : '?');
  return R;
}
// ASCII only, other characters made blanks.
std::string NarrowAscii(const std::u16string &S) {
  std::string R;
  for (char16_t c : S) R += c < 128 ? static_cast<char>(c) : ' ';
  return R;
}
std::u16string Ansi(const std::string &S) { return CodePageToUnicode(S, LegacyAnsiCodePage()); }
std::string AsciiForm(const std::u16string &S) {
  std::string R;
  EncodeIDNAddress(S, true, R);
  return R;
}
std::u16string FromIDN(const std::string &S) {
  std::u16string R;
  DecodeIDNAddress(S, true, R);
  return R;
}
// Strips blanks and tabs only. The early return matters: for a string of nothing but blanks,
// substr would be given npos as its start and throw.
std::u16string TrimW(const std::u16string &S) {
  const auto b = S.find_first_not_of(u" \t");
  if (b == std::u16string::npos) return std::u16string();
  return S.substr(b, S.find_last_not_of(u" \t") - b + 1);
}
std::string TrimA(const std::string &S) {
  const auto b = S.find_first_not_of(" \t");
  if (b == std::string::npos) return std::string();
  return S.substr(b, S.find_last_not_of(" \t") - b + 1);
}
// Folds only a to z by hand, so the result does not depend on the locale and bytes above 127 stay
// as they are.
std::string Upper(std::string S) {
  for (char &c : S)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  return S;
}

// The whole stream, or nothing.
class TMemIStream : public IStream {
public:
  // Takes a reference only when the interface matches; for others the out pointer is set to null,
  // as COM requires.
  HRESULT QueryInterface(TMapiIID I, void **O) override {
    *O = I == IID_IStream || I == IID_IUnknown ? this : nullptr;
    if (*O) AddRef();
    return *O ? S_OK : E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++fRefs; }
  ULONG Release() override { return --fRefs; }  // lives on the caller's stack
  // The stream is only a target for CopyTo, so reading reports its end at once.
  HRESULT Read(void *, ULONG, ULONG *R) override {
    if (R) *R = 0;
    return S_OK;
  }
  HRESULT Write(const void *Buf, ULONG Cb, ULONG *Written) override {
    // Keeps the data within 0x7FFFFFFF bytes. A block that would cross the limit is refused whole
    // and leaves Data unchanged.
    if (Data.size() + Cb > 0x7FFFFFFFu) return E_OUTOFMEMORY;
    Data.append(static_cast<const char *>(Buf), Cb);
    if (Written) *Written = Cb;
    return S_OK;
  }
  HRESULT CopyTo(IStream *, std::uint64_t, std::uint64_t *, std::uint64_t *) override { return MAPI_E_NO_SUPPORT; }
  HRESULT Commit(ULONG) override { return S_OK; }
  std::string Data;

private:
  ULONG fRefs = 1;
};

// Lets the source push itself into memory. When CopyTo fails, what had arrived by then is dropped,
// so callers never work on a truncated body or attachment that was reported as failed.
std::string ReadAll(IStream *S) {
  TMemIStream M;
  std::uint64_t Read = 0, Written = 0;
  if (Failed(S->CopyTo(&M, 0x7FFFFFFF, &Read, &Written))) return std::string();
  return M.Data;
}

// A missing property, a failed open, a failed copy and an empty stream all give an empty string;
// callers treat that as "not there" and try the next source. Deferred errors mean that a failure
// may show only in the copy, which ReadAll covers.
std::string ReadStreamProp(IMAPIProp *Obj, ULONG Tag) {
  TRef<IMapiUnknown> U;
  if (Failed(Obj->OpenProperty(Tag, IID_IStream, 0, MAPI_DEFERRED_ERRORS, U.OutU())) || !U) return std::string();
  return ReadAll(static_cast<IStream *>(U.Get()));
}

// Builds each unit from its low and high byte, so the byte order of the host does not matter. An
// odd last byte is ignored and trailing zero units are cut: the bytes 41 00 E9 00 00 00 give the
// two characters "Aé".
std::u16string FromUtf16LE(const std::string &B) {
  std::u16string R(B.size() / 2, u'\0');
  for (std::size_t i = 0; i < R.size(); ++i)
    R[i] = static_cast<char16_t>(static_cast<unsigned char>(B[2 * i]) | (static_cast<unsigned char>(B[2 * i + 1]) << 8));
  while (!R.empty() && R.back() == 0) R.pop_back();
  return R;
}

// 57 bytes make a line of 76 characters, the longest MIME allows. As 57 is a multiple of 3,
// padding can occur only on the last line: 100 bytes give lines of 76 and 60 characters. Empty
// input gives no line.
std::string Base64Lines(const std::string &Bytes) {
  std::string R;
  for (std::size_t i = 0; i < Bytes.size(); i += 57) {
    R += Base64Coder().Encode(Bytes.data() + i, std::min<std::size_t>(57, Bytes.size() - i));
    R += "\r\n";
  }
  return R;
}

// A quoted parameter value: its quotes and backslashes escaped.
std::string QuotedParam(const std::string &S) {
  std::string R = "\"";
  for (char c : S) {
    if (c == '"' || c == '\\') R += '\\';
    R += c;
  }
  return R + "\"";
}

// ---- the conversion ---------------------------------------------------------

struct TMsgProps {
  // The wide slots are filled from the Unicode read first and from the ANSI values only where
  // still empty. The names are kept in ANSI form as well, because ResolveAddress hands that form
  // to the address book.
  std::u16string MessageClassW, SubjectW, ConversationTopic, SenderNameW, SenderEmailW, SentRepresentingNameW,
      SentRepresentingEmailW, ReportNameW;
  std::string MessageClassA, SenderAddrType, SentRepresentingAddrType, SenderNameA, SentRepresentingNameA,
      TnefCorrelationKey, InternetMessageId, TransportHeaders;
  // The defaults stand for missing properties. Importance 1 writes no header, while Priority 0
  // writes the normal one; InternetCpid 0 means that the code page is unknown.
  std::int32_t Importance = 1, Priority = 0, MessageFlags = 0, Sensitivity = 0, InternetCpid = 0, EditorFormat = 0;
  // FILETIME values; 0 means that the property was missing.
  std::int64_t CreationTime = 0, LastModificationTime = 0, MessageDeliveryTime = 0, DeliverTime = 0;
  bool DeliveryReportRequested = false, ReadReceiptRequested = false;
};

// Serves one message: fP is filled once and not cleared, and its slots are filled only while
// empty, so a second message needs a new converter. The interface table, the address book and the
// attributes are borrowed and must outlive it.
class TConverter {
public:
  TConverter(const TMapiInterface &M, std::uint32_t Options, IAddrBook *AB, TM2R_InternalAttributes &Attr, int Depth)
      : fM(M), fOptions(Options), fAB(AB), fAttr(Attr), fDepth(Depth) {}
  bool Convert(IMessage *Msg, std::string &Out);

private:
  bool BuildHeaders(IMessage *Msg, std::string &H);
  void BuildRecipientHeaders(IMessage *Msg, std::string &H);
  std::string ResolveAddress(const std::string &Name, const std::string &Address, const std::string &Type,
                             LONG RecipType);
  void AddBodyParts(IMessage *Msg, TTextualParts &Parts);
  std::unique_ptr<TTextualPart> PlainPart(IMessage *Msg);
  std::unique_ptr<TTextualPart> HtmlPart(IMessage *Msg);
  std::unique_ptr<TTextualPart> RtfPart(IMessage *Msg);
  void AddAttachmentParts(IMessage *Msg, TTextualParts &Parts);
  void AddAttachmentPart(TTextualParts &Parts, const std::string &Data, std::u16string Name, std::string Type,
                         const std::string &Cid, const std::string &Base, const std::string &Location);
  // Empty when the message names no code page; the text parts then leave out the charset parameter
  // unless one is chosen while encoding.
  std::string Charset() const { return fP.InternetCpid ? CodePageToCharset(fP.InternetCpid) : std::string(); }

  const TMapiInterface &fM;
  std::uint32_t fOptions;
  // May be null; addresses are then used as the message gives them.
  IAddrBook *fAB;
  TM2R_InternalAttributes &fAttr;
  // 0 for the outermost message, one more for each level of embedding.
  int fDepth;
  TMsgProps fP;
};

// Appends to Out and does not clear it. When it returns false nothing has been appended, and the
// attributes tell that the item is not mail.
bool TConverter::Convert(IMessage *Msg, std::string &Out) {
  // The stored form is taken over as it is, without a class check and without filling the class
  // and subject attributes. Only the read flag and the received time still have to come from
  // properties, since the stored text does not carry them as such.
  if (fOptions & kM2RTryInternetForm) {
    const std::string Stored = ReadStreamProp(Msg, PR_INTERNET_CONTENT);
    if (!Stored.empty()) {
      Out += Stored;
      TProps P(fM);
      if (P.Read(Msg, TTagArray{PR_MESSAGE_FLAGS, PR_MESSAGE_DELIVERY_TIME, PR_DELIVER_TIME}, 0)) {
        for (ULONG i = 0; i < P.Count(); ++i) {
          const SPropValue &V = P.Data()[i];
          if (V.ulPropTag == PR_MESSAGE_DELIVERY_TIME || V.ulPropTag == PR_DELIVER_TIME)
            fAttr.ReceivedFileTime = FT(V);
          else if (V.ulPropTag == PR_MESSAGE_FLAGS && (V.Value.l & MSGFLAG_READ))
            fAttr.Flags |= m2rRead;
        }
      }
      return true;
    }
  }
  std::string H;
  // Must come before the parts: the bodies need the editor format, and both bodies and attachment
  // names need the code page.
  if (!BuildHeaders(Msg, H)) return false;
  TTextualParts Parts;
  AddBodyParts(Msg, Parts);
  AddAttachmentParts(Msg, Parts);
  std::unique_ptr<TTextualPart> Whole;
  // The joined part already has its own content headers. The message headers go in front of them,
  // so that both form a single header block above the body. A message without parts is written as
  // headers alone.
  if (JoinTextualParts(Parts, "mixed", Whole)) {
    Whole->ContentHeaders.insert(0, H);
    Out += Whole->Saved();
  } else {
    Out += H;
  }
  return true;
}

bool TConverter::BuildHeaders(IMessage *Msg, std::string &H) {
  {
    TProps P(fM);
    // The Unicode strings are read on their own, with MAPI_UNICODE; a provider that refuses them
    // leaves the slots empty for the ANSI read below.
    P.Read(Msg,
           TTagArray{PR_SUBJECT_W, PR_MESSAGE_CLASS_W, PR_CONVERSATION_TOPIC_W, PR_SENDER_NAME_W,
                     PR_SENDER_EMAIL_ADDRESS_W, PR_SENT_REPRESENTING_NAME_W, PR_SENT_REPRESENTING_EMAIL_ADDRESS_W,
                     PR_REPORT_NAME_W},
           MAPI_UNICODE);
    if (auto *V = P.Find(PR_SUBJECT_W)) fP.SubjectW = W(*V);
    if (auto *V = P.Find(PR_MESSAGE_CLASS_W)) fP.MessageClassW = W(*V);
    if (auto *V = P.Find(PR_CONVERSATION_TOPIC_W)) fP.ConversationTopic = W(*V);
    if (auto *V = P.Find(PR_SENDER_NAME_W)) fP.SenderNameW = W(*V);
    if (auto *V = P.Find(PR_SENDER_EMAIL_ADDRESS_W)) fP.SenderEmailW = W(*V);
    if (auto *V = P.Find(PR_SENT_REPRESENTING_NAME_W)) fP.SentRepresentingNameW = W(*V);
    if (auto *V = P.Find(PR_SENT_REPRESENTING_EMAIL_ADDRESS_W)) fP.SentRepresentingEmailW = W(*V);
    if (auto *V = P.Find(PR_REPORT_NAME_W)) fP.ReportNameW = W(*V);
  }
  const bool HaveClassW = !fP.MessageClassW.empty();
  // Refuses the item before the larger second read. The class goes out in the attributes so that
  // the caller can tell what was left out.
  if (HaveClassW && !IsConvertibleMessageClass(NarrowAscii(fP.MessageClassW), fOptions)) {
    fAttr.NotEmail = true;
    fAttr.MsgClass = fP.MessageClassW;
    return false;
  }
  {
    TProps P(fM);
    P.Read(Msg,
           TTagArray{PR_SUBJECT_A,
                     PR_MESSAGE_CLASS_A,
                     PR_CONVERSATION_TOPIC_A,
                     PR_IMPORTANCE,
                     PR_MESSAGE_FLAGS,
                     PR_PRIORITY,
                     PR_SENSITIVITY,
                     PR_CREATION_TIME,
                     PR_LAST_MODIFICATION_TIME,
                     PR_MESSAGE_DELIVERY_TIME,
                     PR_DELIVER_TIME,
                     PR_SENDER_ADDRTYPE_W,
                     PR_SENT_REPRESENTING_ADDRTYPE_W,
                     PR_SENDER_NAME_A,
                     PR_SENDER_EMAIL_ADDRESS_A,
                     PR_SENT_REPRESENTING_NAME_A,
                     PR_SENT_REPRESENTING_EMAIL_ADDRESS_A,
                     PR_REPORT_NAME_A,
                     PR_INTERNET_MESSAGE_ID_A,
                     PR_TNEF_CORRELATION_KEY,
                     PR_INTERNET_CPID,
                     PR_ORIGINATOR_DELIVERY_REPORT_REQUESTED,
                     PR_READ_RECEIPT_REQUESTED,
                     PR_MSG_EDITOR_FORMAT,
                     PR_TRANSPORT_MESSAGE_HEADERS_A,
                     PR_TRANSPORT_MESSAGE_HEADERS_W},
           0);
    // Fills a slot only while it is empty, so a Unicode value is not replaced by its ANSI form,
    // which may have lost characters.
    const auto FillW = [&](std::u16string &Slot, ULONG Tag) {
      if (auto *V = P.Find(Tag); V && Slot.empty()) Slot = Ansi(A(*V));
    };
    FillW(fP.SubjectW, PR_SUBJECT_A);
    FillW(fP.ConversationTopic, PR_CONVERSATION_TOPIC_A);
    FillW(fP.SenderEmailW, PR_SENDER_EMAIL_ADDRESS_A);
    FillW(fP.SentRepresentingEmailW, PR_SENT_REPRESENTING_EMAIL_ADDRESS_A);
    FillW(fP.ReportNameW, PR_REPORT_NAME_A);
    if (auto *V = P.Find(PR_MESSAGE_CLASS_A)) fP.MessageClassA = A(*V);
    if (auto *V = P.Find(PR_IMPORTANCE)) fP.Importance = V->Value.l;
    if (auto *V = P.Find(PR_MESSAGE_FLAGS)) fP.MessageFlags = V->Value.l;
    if (auto *V = P.Find(PR_PRIORITY)) fP.Priority = V->Value.l;
    if (auto *V = P.Find(PR_SENSITIVITY)) fP.Sensitivity = V->Value.l;
    if (auto *V = P.Find(PR_CREATION_TIME)) fP.CreationTime = FT(*V);
    if (auto *V = P.Find(PR_LAST_MODIFICATION_TIME)) fP.LastModificationTime = FT(*V);
    if (auto *V = P.Find(PR_MESSAGE_DELIVERY_TIME)) fP.MessageDeliveryTime = FT(*V);
    if (auto *V = P.Find(PR_DELIVER_TIME)) fP.DeliverTime = FT(*V);
    if (auto *V = P.Find(PR_SENDER_ADDRTYPE_W)) fP.SenderAddrType = Narrow(W(*V));
    if (auto *V = P.Find(PR_SENT_REPRESENTING_ADDRTYPE_W)) fP.SentRepresentingAddrType = Narrow(W(*V));
    if (auto *V = P.Find(PR_SENDER_NAME_A)) fP.SenderNameA = A(*V);
    if (auto *V = P.Find(PR_SENT_REPRESENTING_NAME_A)) fP.SentRepresentingNameA = A(*V);
    if (auto *V = P.Find(PR_INTERNET_MESSAGE_ID_A)) fP.InternetMessageId = A(*V);
    if (auto *V = P.Find(PR_TNEF_CORRELATION_KEY)) fP.TnefCorrelationKey = Bin(*V);
    if (auto *V = P.Find(PR_INTERNET_CPID)) fP.InternetCpid = V->Value.l;
    if (auto *V = P.Find(PR_ORIGINATOR_DELIVERY_REPORT_REQUESTED)) fP.DeliveryReportRequested = V->Value.b != 0;
    if (auto *V = P.Find(PR_READ_RECEIPT_REQUESTED)) fP.ReadReceiptRequested = V->Value.b != 0;
    if (auto *V = P.Find(PR_MSG_EDITOR_FORMAT)) fP.EditorFormat = V->Value.l;
    // The ANSI form of the transport headers wins; the wide one is narrowed only when that is
    // missing.
    if (auto *V = P.Find(PR_TRANSPORT_MESSAGE_HEADERS_A)) fP.TransportHeaders = A(*V);
    else if (auto *V2 = P.Find(PR_TRANSPORT_MESSAGE_HEADERS_W)) fP.TransportHeaders = Narrow(W(*V2));
  }
  // The names do not go through FillW because their ANSI originals are needed later too.
  if (fP.SenderNameW.empty()) fP.SenderNameW = Ansi(fP.SenderNameA);
  if (fP.SentRepresentingNameW.empty()) fP.SentRepresentingNameW = Ansi(fP.SentRepresentingNameA);
  // The ANSI class decides only when there was no Unicode one. If both are missing the class is
  // empty, which counts as convertible, so such an item is treated as mail.
  if (!HaveClassW && !IsConvertibleMessageClass(fP.MessageClassA, fOptions)) {
    fAttr.NotEmail = true;
    fAttr.MsgClass = Ansi(fP.MessageClassA);
    return false;
  }
  fAttr.MsgClass = HaveClassW ? fP.MessageClassW : Ansi(fP.MessageClassA);
  fAttr.MsgSubject = fP.SubjectW;

  if (fP.MessageFlags & MSGFLAG_READ) fAttr.Flags |= m2rRead;
  // Line breaks become blanks before trimming, so a subject made only of them counts as empty and
  // the conversation topic takes its place. If that is empty too, no Subject line is written.
  std::u16string Subject = TrimW(HeaderSafe(fP.SubjectW));
  if (Subject.empty()) Subject = TrimW(HeaderSafe(fP.ConversationTopic));
  if (!Subject.empty()) H += "Subject: " + EncodeHeaderText(Subject, fP.InternetCpid) + "\r\n";
  // The correlation key is binary: it names the message only when it reads
  // as an identifier in angle brackets.
  std::string Id = fP.TnefCorrelationKey;
  // A key may carry a closing zero. The bytes of "<a@b>" plus a zero lose it and then pass the
  // test below; a key with a blank, a control character or a byte above 126 fails it, and the
  // internet message id is used.
  if (!Id.empty() && Id.back() == '\0') Id.pop_back();
  bool Printable = Id.size() >= 2 && Id.front() == '<' && Id.back() == '>';
  for (char c : Id) Printable = Printable && c > 32 && c < 127;
  if (!Printable) Id = TrimA(HeaderSafeA(fP.InternetMessageId));
  if (!Id.empty()) H += "Message-ID: " + Id + "\r\n";

  std::string FromAddress;
  // Also leaves the resolved address in FromAddress, which the receipt headers below use. The -1
  // tells ResolveAddress that a sender has no recipient type.
  const auto From = [&](const std::string &NameA, const std::u16string &Email, const std::string &Type,
                        const std::u16string &NameW) {
    FromAddress = TrimA(HeaderSafeA(ResolveAddress(NameA, AsciiForm(HeaderSafe(Email)), Type, -1)));
    if (!FromAddress.empty()) H += "From: " + FormatAddress(NameW, FromAddress) + "\r\n";
  };
  // The choice depends on the raw address, not on the outcome: once the sender has one, the
  // represented person is not tried, even if the sender's address comes out empty.
  if (!fP.SenderEmailW.empty())
    From(fP.SenderNameA, fP.SenderEmailW, fP.SenderAddrType, fP.SenderNameW);
  else if (!fP.SentRepresentingEmailW.empty())
    From(fP.SentRepresentingNameA, fP.SentRepresentingEmailW, fP.SentRepresentingAddrType,
         fP.SentRepresentingNameW);
  // A receipt request needs an address to answer to, so without a From address these headers are
  // left out.
  if (!FromAddress.empty()) {
    if (fP.ReadReceiptRequested) {
      H += "Disposition-Notification-To: " + FormatAddress(std::u16string(), FromAddress) + "\r\n";
      H += "X-Confirm-Reading-To: " + FormatAddress(std::u16string(), FromAddress) + "\r\n";
    }
    if (fP.DeliveryReportRequested)
      H += "Return-Receipt-To: " + FormatAddress(std::u16string(), FromAddress) + "\r\n";
  }
  // Only high importance is written; low and normal leave no header.
  if (fP.Importance == 2) H += "Importance: High\r\n";
  if (fP.Priority == -1) H += "X-Priority: 4 (Low)\r\n";
  else if (fP.Priority == 0) H += "X-Priority: 3 (Normal)\r\n";
  else if (fP.Priority == 1) H += "X-Priority: 2 (High)\r\n";
  if (fP.Sensitivity == 1) H += "Sensitivity: Personal\r\n";
  else if (fP.Sensitivity == 2) H += "Sensitivity: Private\r\n";
  else if (fP.Sensitivity == 3) H += "Sensitivity: Company-Confidential\r\n";
  // Creation time is preferred and modification time is the fallback. With neither there is no
  // Date header, rather than one showing the FILETIME epoch.
  const std::int64_t Date = fP.CreationTime ? fP.CreationTime : fP.LastModificationTime;
  if (Date) H += "Date: " + DateTimeToRfc822Local(FileTimeToDateTime(UtcFileTimeToLocalFileTime(Date))) + "\r\n";
  fAttr.ReceivedFileTime = fP.MessageDeliveryTime ? fP.MessageDeliveryTime : fP.DeliverTime;
  // Has to run before the merge below, so that To, CC and BCC lines the server already supplied
  // are not written twice.
  BuildRecipientHeaders(Msg, H);
  H += "Mime-Version: 1.0\r\n";
  if (!fP.TransportHeaders.empty()) {
    // The server's transport headers first (but their MIME content
    // headers), then the built ones it does not have.
    const auto Split = [](const std::string &T) {
      // Cuts a header block into fields, each with its folded lines: "To: a,\r\n b\r\nDate: x"
      // gives two fields, the first keeping both lines. Blank lines are dropped and an
      // unterminated last line gets its CRLF, so the fields can be joined in any order.
      std::vector<std::string> F;
      std::size_t i = 0;
      while (i < T.size()) {
        std::size_t e = T.find('\n', i);
        e = e == std::string::npos ? T.size() : e + 1;
        std::string L = T.substr(i, e - i);
        if (!F.empty() && (L[0] == ' ' || L[0] == '\t'))
          F.back() += L;
        else if (L != "\r\n" && L != "\n")
          F.push_back(L);
        i = e;
      }
      for (std::string &L : F) {
        if (L.empty() || L.back() != '\n') L += "\r\n";
        if (L.size() >= 4 && L.compare(L.size() - 4, 4, "\r\n\r\n") == 0) L.resize(L.size() - 2);
      }
      return F;
    };
    // The comparison key: the text before the colon, trimmed and in upper case, so that
    // "Message-Id" and "Message-ID" count as the same header.
    const auto Name = [](const std::string &F) { return Upper(TrimA(F.substr(0, F.find(':')))); };
    std::set<std::string> Written;
    std::string M;
    for (const std::string &F : Split(fP.TransportHeaders)) {
      // Lines without a colon are not headers. The server's content headers describe the body as
      // it was sent, with its old boundary and encoding; kept, they would contradict the parts
      // built here.
      if (F.find(':') == std::string::npos || IsContentHeader(HeaderNameHash(Name(F)))) continue;
      M += F;
      // Only the built headers are checked against this set, so headers the server repeats, such
      // as Received, are all kept.
      Written.insert(Name(F));
    }
    // Example: if the server's block has Subject and Date, the built Subject and Date are dropped
    // while a built X-Priority is still added.
    for (const std::string &F : Split(H))
      if (!Written.count(Name(F))) M += F;
    H = M;
  }
  return true;
}

// If the table cannot be opened or read, the message goes on without these headers instead of
// failing.
void TConverter::BuildRecipientHeaders(IMessage *Msg, std::string &H) {
  TRef<IMAPITable> T;
  if (Failed(Msg->GetRecipientTable(MAPI_DEFERRED_ERRORS, T.Out())) || !T) return;
  TRows R(fM);
  if (!R.Query(T.Get(), TTagArray{PR_RECIPIENT_TYPE, PR_ADDRTYPE_A, PR_ADDRTYPE_W, PR_DISPLAY_NAME_W,
                                  PR_DISPLAY_NAME_A, PR_SMTP_ADDRESS_W, PR_SMTP_ADDRESS_A,
                                  PR_RECIPIENT_DISPLAY_NAME_W, PR_RECIPIENT_DISPLAY_NAME_A, PR_EMAIL_ADDRESS_W,
                                  PR_EMAIL_ADDRESS_A}))
    return;
  std::string To, CC, BCC;
  for (ULONG i = 0; i < R.Count(); ++i) {
    const SRow &Row = R.Row(i);
    // Stands for a missing recipient type. ResolveAddress then leaves the type out, and the entry
    // ends up in the CC list.
    LONG Type = -1;
    std::string AddrType, DisplayNameA;
    std::u16string DisplayNameW, Smtp, RecipDisplay, Email;
    for (ULONG k = 0; k < Row.cValues; ++k) {
      const SPropValue &V = Row.lpProps[k];
      switch (V.ulPropTag) {
        case PR_RECIPIENT_TYPE: Type = V.Value.l; break;
        case PR_ADDRTYPE_A: AddrType = A(V); break;
        case PR_ADDRTYPE_W: AddrType = Narrow(W(V)); break;
        case PR_DISPLAY_NAME_W: DisplayNameW = W(V); break;
        case PR_DISPLAY_NAME_A:
          // Kept in ANSI form too, for the address book lookup.
          DisplayNameA = A(V);
          if (DisplayNameW.empty()) DisplayNameW = Ansi(DisplayNameA);
          break;
        case PR_SMTP_ADDRESS_W: Smtp = W(V); break;
        case PR_SMTP_ADDRESS_A: Smtp = FromIDN(A(V)); break;
        case PR_RECIPIENT_DISPLAY_NAME_W: RecipDisplay = W(V); break;
        case PR_RECIPIENT_DISPLAY_NAME_A:
          if (RecipDisplay.empty()) RecipDisplay = Ansi(A(V));
          break;
        case PR_EMAIL_ADDRESS_W: Email = W(V); break;
        case PR_EMAIL_ADDRESS_A:
          if (Email.empty()) Email = FromIDN(A(V));
          break;
        default: break;
      }
    }
    std::string Address;
    // An SMTP recipient with an SMTP address property needs no lookup. Others go through
    // ResolveAddress, which itself returns the e-mail address unchanged for type SMTP.
    if (Upper(AddrType) == "SMTP" && !Smtp.empty())
      Address = AsciiForm(HeaderSafe(Smtp));
    else
      Address = ResolveAddress(DisplayNameA, AsciiForm(HeaderSafe(Email)), AddrType, Type);
    Address = TrimA(HeaderSafeA(Address));
    // A recipient without any address is left out, even if it has a name.
    if (Address.empty()) continue;
    const std::string Entry = FormatAddress(RecipDisplay.empty() ? DisplayNameW : RecipDisplay, Address);
    // Every type other than To and BCC, the missing one included, goes to CC.
    std::string &List = Type == MAPI_TO ? To : Type == MAPI_BCC ? BCC : CC;
    List += (List.empty() ? "" : ", ") + Entry;
  }
  if (!To.empty()) H += "To: " + To + "\r\n";
  if (!CC.empty()) H += "CC: " + CC + "\r\n";
  if (!BCC.empty()) H += "BCC: " + BCC + "\r\n";
}

// Asks the address book for the SMTP address of, say, an Exchange recipient. A one-row address
// list is built from what is known, resolved, and searched for an SMTP property. Each failure on
// the way returns the given address, so the result may still be of another type.
std::string TConverter::ResolveAddress(const std::string &Name, const std::string &Address, const std::string &Type,
                                       LONG RecipType) {
  // Besides the SMTP case, the lookup needs an address book and both allocators, since the list
  // must live in MAPI memory for ResolveName to be able to change it.
  if (Upper(Type) == "SMTP" || !fAB || !fM.MAPIAllocateBuffer || !fM.MAPIAllocateMore) return Address;
  ADRLIST *L = nullptr;
  if (Failed(fM.MAPIAllocateBuffer(sizeof(ADRLIST), reinterpret_cast<void **>(&L))) || !L) return Address;
  SPropValue *P = nullptr;
  // Room for four properties: name, address, address type and recipient type. Adding another one
  // below needs a larger array.
  if (Failed(fM.MAPIAllocateBuffer(sizeof(SPropValue) * 4, reinterpret_cast<void **>(&P))) || !P) {
    fM.FreeBuffer(L);
    return Address;
  }
  ULONG N = 0;
  // Allocates the copy as part of P's block, so freeing P frees it too. A failed allocation skips
  // the property; N counts only the slots really filled.
  const auto Str = [&](ULONG Tag, const std::string &S) {
    char *C = nullptr;
    if (Failed(fM.MAPIAllocateMore(static_cast<ULONG>(S.size() + 1), P, reinterpret_cast<void **>(&C))) || !C)
      return;
    std::memcpy(C, S.c_str(), S.size() + 1);
    P[N].ulPropTag = Tag;
    P[N++].Value.lpszA = C;
  };
  if (!Name.empty()) Str(PR_DISPLAY_NAME_A, Name);
  if (!Address.empty()) Str(PR_EMAIL_ADDRESS_A, Address);
  if (!Type.empty()) Str(PR_ADDRTYPE_A, Type);
  if (RecipType != -1) {
    P[N].ulPropTag = PR_RECIPIENT_TYPE;
    P[N++].Value.l = RecipType;
  }
  L->cRows = 1;
  L->aRow[0].cValues = N;
  L->aRow[0].lpProps = P;
  std::string Result = Address;
  // With no window and no flags the lookup shows no dialog, so an ambiguous or unknown name simply
  // fails.
  if (!Failed(fAB->ResolveName(0, 0, nullptr, L))) {
    // Read again from the list, not from P: ResolveName may put another property array in its
    // place.
    const SRow &Row = L->aRow[0];
    for (ULONG k = 0; k < Row.cValues; ++k) {
      const SPropValue &V = Row.lpProps[k];
      if (V.ulPropTag == PR_SMTP_ADDRESS_A) {
        Result = A(V);
        break;
      }
      if (V.ulPropTag == PR_SMTP_ADDRESS_W) {
        Result = AsciiForm(W(V));
        break;
      }
    }
  }
  if (L->aRow[0].lpProps != P) fM.FreeBuffer(L->aRow[0].lpProps);
  fM.FreeBuffer(P);
  fM.FreeBuffer(L);
  return Result;
}

// The parts are added from the plainest to the richest, the order multipart/alternative asks for,
// where readers prefer the last form they can show.
void TConverter::AddBodyParts(IMessage *Msg, TTextualParts &Parts) {
  TTextualParts Bodies;
  if (auto P = PlainPart(Msg)) Bodies.push_back(std::move(P));
  // Editor format 1 is plain text: HTML is then tried only if no plain body was found. With other
  // formats it is added beside the plain one.
  if (Bodies.empty() || fP.EditorFormat != 1)
    if (auto P = HtmlPart(Msg)) Bodies.push_back(std::move(P));
  // RTF is the last resort, except for editor format 3, which is RTF itself. So format 0 with a
  // plain and an HTML body gives two alternatives, and format 3 may give three.
  if (Bodies.empty() || fP.EditorFormat == 3)
    if (auto P = RtfPart(Msg)) Bodies.push_back(std::move(P));
  std::unique_ptr<TTextualPart> Joined;
  if (JoinTextualParts(Bodies, "alternative", Joined)) Parts.push_back(std::move(Joined));
}

std::unique_ptr<TTextualPart> TConverter::PlainPart(IMessage *Msg) {
  std::u16string Text;
  std::string Bytes;
  bool Wide = false, Found = false;
  // Streams come first because large bodies may not be returned by GetProps. The order is wide
  // stream, ANSI stream, wide property, ANSI property, and an empty result at one step leads to
  // the next.
  if (std::string S = ReadStreamProp(Msg, PR_BODY_W); !S.empty()) {
    Text = FromUtf16LE(S);
    Wide = Found = true;
  } else if (std::string S8 = ReadStreamProp(Msg, PR_BODY_A); !S8.empty()) {
    Bytes = S8;
    Found = true;
  } else {
    TProps P(fM);
    if (P.Read(Msg, TTagArray{PR_BODY_W}, MAPI_UNICODE) && P.Find(PR_BODY_W) && !W(*P.Find(PR_BODY_W)).empty()) {
      Text = W(*P.Find(PR_BODY_W));
      Wide = Found = true;
    } else if (P.Read(Msg, TTagArray{PR_BODY_A}, 0) && P.Find(PR_BODY_A) && !A(*P.Find(PR_BODY_A)).empty()) {
      Bytes = A(*P.Find(PR_BODY_A));
      Found = true;
    }
  }
  if (!Found) return nullptr;
  std::string Cs = Charset();
  // Only wide text has to be encoded; ANSI bytes are passed on as they were read. With a known
  // code page the text is written in it, to agree with the charset named in the header. Otherwise
  // EncodeInBestCharset is given both the charset name and the bytes to set.
  if (Wide) {
    if (fP.InternetCpid)
      Bytes = UnicodeToCharset(Text, fP.InternetCpid);
    else
      EncodeInBestCharset(Text, Cs, Bytes);
  }
  auto P = std::make_unique<TTextualPart>();
  P->ContentHeaders = "Content-Type: text/plain" + (Cs.empty() ? std::string() : "; charset=" + Cs) +
                      "\r\nContent-Transfer-Encoding: Base64\r\n";
  P->ContentBody = Base64Lines(Bytes);
  return P;
}

// Tries the binary HTML property before the ANSI one, first as streams and then as plain
// properties. The bytes are not recoded, so the charset parameter repeats what the message says of
// itself.
std::unique_ptr<TTextualPart> TConverter::HtmlPart(IMessage *Msg) {
  std::string Data = ReadStreamProp(Msg, PR_HTML);
  if (Data.empty()) Data = ReadStreamProp(Msg, PR_BODY_HTML_A);
  if (Data.empty()) {
    TProps P(fM);
    if (P.Read(Msg, TTagArray{PR_HTML}, 0) && P.Find(PR_HTML))
      Data = Bin(*P.Find(PR_HTML));
    else if (P.Read(Msg, TTagArray{PR_BODY_HTML_A}, 0) && P.Find(PR_BODY_HTML_A))
      Data = A(*P.Find(PR_BODY_HTML_A));
  }
  if (Data.empty()) return nullptr;
  const std::string Cs = Charset();
  auto P = std::make_unique<TTextualPart>();
  P->ContentHeaders = "Content-Type: text/html" + (Cs.empty() ? std::string() : "; charset=" + Cs) +
                      "\r\nContent-Transfer-Encoding: Base64\r\n";
  P->ContentBody = Base64Lines(Data);
  return P;
}

std::unique_ptr<TTextualPart> TConverter::RtfPart(IMessage *Msg) {
  // RTF is stored compressed, and without this optional entry point there is no way to unpack it.
  if (!fM.WrapCompressedRTFStream) return nullptr;
  TRef<IMapiUnknown> U;
  if (Failed(Msg->OpenProperty(PR_RTF_COMPRESSED, IID_IStream, 0, MAPI_DEFERRED_ERRORS, U.OutU())) || !U)
    return nullptr;
  // Declared after U, so it is released first and the unpacking stream does not outlive its
  // source.
  TRef<IStream> Plain;
  if (Failed(fM.WrapCompressedRTFStream(static_cast<IStream *>(U.Get()), 0, Plain.Out())) || !Plain)
    return nullptr;
  std::string Data;
  char Buf[8192];
  ULONG N = 0;
  // Ends on a failure or on a read of zero bytes. Unlike ReadAll it keeps what was read before a
  // failure, and it also stops before the data would pass 0x7FFFFFFF bytes.
  while (!Failed(Plain->Read(Buf, sizeof Buf, &N)) && N) {
    if (Data.size() + N > 0x7FFFFFFFu) break;
    Data.append(Buf, N);
  }
  if (Data.empty()) return nullptr;
  auto P = std::make_unique<TTextualPart>();
  P->ContentHeaders = "Content-Type: text/rtf\r\nContent-Transfer-Encoding: Base64\r\n";
  P->ContentBody = Base64Lines(Data);
  // An RTF body makes the message count as having an attachment, which plain and HTML bodies do
  // not.
  fAttr.Flags |= m2rAttach;
  return P;
}

struct TAttachInfo {
  // Number starts at -1 so that a row without an attachment number can be recognised and skipped.
  LONG Size = 0, Number = -1, Method = 0, Rendering = -1;
  std::u16string ShortFileNameW, LongFileNameW, DisplayNameW;
  std::string ContentType, ContentId, ContentBase, ContentLocation;
};

// Collects the attachments in a list of their own and joins them before adding them to Parts. A
// body with two attachments thus becomes a mixed part that holds the body and an inner mixed part;
// a single attachment stands directly beside the body.
void TConverter::AddAttachmentParts(IMessage *Msg, TTextualParts &Parts) {
  TRef<IMAPITable> T;
  if (Failed(Msg->GetAttachmentTable(MAPI_DEFERRED_ERRORS, T.Out())) || !T) return;
  TRows R(fM);
  if (!R.Query(T.Get(), TTagArray{PR_ATTACH_SIZE, PR_ATTACH_FILENAME_W, PR_ATTACH_LONG_FILENAME_W,
                                  PR_ATTACH_FILENAME_A, PR_ATTACH_LONG_FILENAME_A, PR_ATTACH_METHOD,
                                  PR_RENDERING_POSITION, PR_ATTACH_NUM, PR_ATTACH_MIME_TAG_W, PR_DISPLAY_NAME_W,
                                  PR_DISPLAY_NAME_A, PR_ATTACH_CONTENT_ID_A, PR_ATTACH_CONTENT_BASE_A,
                                  PR_ATTACH_CONTENT_LOCATION_A}))
    return;
  TTextualParts Attached;
  for (ULONG i = 0; i < R.Count(); ++i) {
    // The try block is inside the loop so that an attachment that throws is logged and left out
    // while the others still get through.
    try {
      TAttachInfo I;
      const SRow &Row = R.Row(i);
      for (ULONG k = 0; k < Row.cValues; ++k) {
        const SPropValue &V = Row.lpProps[k];
        switch (V.ulPropTag) {
          case PR_ATTACH_SIZE: I.Size = V.Value.l; break;
          case PR_ATTACH_NUM: I.Number = V.Value.l; break;
          case PR_ATTACH_METHOD: I.Method = V.Value.l; break;
          case PR_RENDERING_POSITION: I.Rendering = V.Value.l; break;
          case PR_ATTACH_FILENAME_W: I.ShortFileNameW = W(V); break;
          case PR_ATTACH_FILENAME_A:
            if (I.ShortFileNameW.empty()) I.ShortFileNameW = Ansi(A(V));
            break;
          case PR_ATTACH_LONG_FILENAME_W: I.LongFileNameW = W(V); break;
          case PR_ATTACH_LONG_FILENAME_A:
            if (I.LongFileNameW.empty()) I.LongFileNameW = Ansi(A(V));
            break;
          case PR_ATTACH_MIME_TAG_W: I.ContentType = Narrow(W(V)); break;
          case PR_DISPLAY_NAME_W: I.DisplayNameW = W(V); break;
          case PR_DISPLAY_NAME_A:
            if (I.DisplayNameW.empty()) I.DisplayNameW = Ansi(A(V));
            break;
          case PR_ATTACH_CONTENT_ID_A: I.ContentId = A(V); break;
          case PR_ATTACH_CONTENT_BASE_A: I.ContentBase = A(V); break;
          case PR_ATTACH_CONTENT_LOCATION_A: I.ContentLocation = A(V); break;
          default: break;
        }
      }
      if (I.Number < 0) continue;
      TRef<IAttach> Att;
      if (Failed(Msg->OpenAttach(static_cast<ULONG>(I.Number), IID_IAttachment, MAPI_BEST_ACCESS, Att.Out())) || !Att)
        continue;
      // The long file name is best, then the short one, then the display name.
      const std::u16string Name =
          !I.LongFileNameW.empty() ? I.LongFileNameW : !I.ShortFileNameW.empty() ? I.ShortFileNameW : I.DisplayNameW;
      if (I.Method == static_cast<LONG>(ATTACH_EMBEDDED_MSG)) {
        // A message at the maximum depth is still converted, but the ones embedded in it are not.
        // This bounds the recursion for long chains of forwarded messages.
        if (fDepth + 1 > kM2RMaxEmbeddingDepth) {
          // Built only to give the log its text; it is not thrown.
          const Exception E(u"Embedded message chain deeper than " +
                            Utf8ToUtf16(std::to_string(kM2RMaxEmbeddingDepth)) + u" left out");
          WriteExLog(u"mapi2rfc", u"1", &E);
          continue;
        }
        TRef<IMapiUnknown> U;
        if (Failed(Att->OpenProperty(PR_ATTACH_DATA_OBJ, IID_IMessage, 0, 0, U.OutU())) || !U) continue;
        // Separate attributes keep the inner message's subject, class, flags and times from
        // overwriting those of the outer one.
        TM2R_InternalAttributes Inner;
        std::string Text;
        TConverter C(fM, fOptions, fAB, Inner, fDepth + 1);
        // An embedded item of a class the options exclude returns false here and is left out.
        if (C.Convert(static_cast<IMessage *>(U.Get()), Text))
          AddAttachmentPart(Attached, Text, Name, I.ContentType.empty() ? "message/rfc822" : I.ContentType,
                            I.ContentId, I.ContentBase, I.ContentLocation);
      } else if (I.Method == static_cast<LONG>(ATTACH_OLE)) {
        TRef<IMapiUnknown> U;
        if (Failed(Att->OpenProperty(PR_ATTACH_DATA_OBJ, IID_IStorage, 0, 0, U.OutU())) || !U) continue;
        auto *Stg = static_cast<IStorage *>(U.Get());
        STATSTG St{};
        std::u16string OleName = Name;
        // A failed Stat costs only the name. The storage's own name is used when the attachment
        // has no file name, ahead of its display name.
        if (!Failed(Stg->Stat(&St, 0))) {
          if (I.LongFileNameW.empty() && I.ShortFileNameW.empty() && St.pwcsName) OleName = St.pwcsName;
          fM.FreeBuffer(St.pwcsName);
        }
        TRef<IEnumSTATSTG> Enum;
        if (Failed(Stg->EnumElements(0, nullptr, 0, Enum.Out())) || !Enum) continue;
        // The bound ends the loop even if the enumerator never reports its end.
        for (int Guard = 0; Guard < 10000; ++Guard) {
          STATSTG E{};
          ULONG Got = 0;
          if (Failed(Enum->Next(1, &E, &Got)) || Got != 1) break;
          // Copied before the provider's buffer is freed, because OpenStream below still needs the
          // name.
          const std::u16string ElementName = E.pwcsName ? E.pwcsName : u"";
          const bool IsStream = E.type == STGTY_STREAM;
          fM.FreeBuffer(E.pwcsName);
          // Only streams directly in the storage are taken; nested storages are passed over.
          if (!IsStream) continue;
          TRef<IStream> S;
          if (Failed(Stg->OpenStream(ElementName.c_str(), nullptr, STGM_SHARE_EXCLUSIVE, 0, S.Out())) || !S)
            continue;
          // Each stream becomes a part of its own, all under the same file name.
          AddAttachmentPart(Attached, ReadAll(S.Get()), OleName, I.ContentType, I.ContentId, I.ContentBase,
                            I.ContentLocation);
        }
      } else {
        // Every other method is read as binary data. One without such data, for example a mere
        // reference to a file, gives an empty string, and AddAttachmentPart drops it.
        AddAttachmentPart(Attached, ReadStreamProp(Att.Get(), PR_ATTACH_DATA_BIN), Name, I.ContentType, I.ContentId,
                          I.ContentBase, I.ContentLocation);
      }
    } catch (const std::exception &E) {
      WriteExLog(u"mapi2rfc", u"1", &E);
    }
  }
  std::unique_ptr<TTextualPart> Joined;
  if (JoinTextualParts(Attached, "mixed", Joined)) Parts.push_back(std::move(Joined));
}

// Accepts a bare type and subtype with exactly one slash: "text/plain" passes, while "text",
// "a/b/c" and "text/plain; charset=x" do not. Blanks and control characters are refused before
// strchr is called, which would also find a zero character.
bool IsToken(const std::string &T) {
  if (T.empty()) return false;
  int Slashes = 0;
  for (char c : T) {
    if (c == '/') ++Slashes;
    else if (c <= 32 || c >= 127 || std::strchr("()<>@,;:\\\"[]?=", c)) return false;
  }
  return Slashes == 1;
}

void TConverter::AddAttachmentPart(TTextualParts &Parts, const std::string &Data, std::u16string Name,
                                   std::string Type, const std::string &Cid, const std::string &Base,
                                   const std::string &Location) {
  // Failed reads arrive here as empty data, so they leave no part behind; neither does a file that
  // really is empty.
  if (Data.empty()) return;
  Name = TrimW(HeaderSafe(Name));
  Type = TrimA(HeaderSafeA(Type));
  // A malformed type is dropped rather than written. The file extension is tried next, for example
  // ".pdf" from "report.pdf", and application/octet-stream is the last choice.
  if (!IsToken(Type)) Type.clear();
  if (Type.empty() && !Name.empty()) {
    const auto Dot = Name.rfind(u'.');
    if (Dot != std::u16string::npos) Type = Narrow(ExtToContentType(Name.substr(Dot)));
    if (!IsToken(Type)) Type.clear();
  }
  if (Type.empty()) Type = "application/octet-stream";
  // MIME does not allow base64 on message/rfc822, so an embedded message is written as it stands
  // and marked 8bit.
  const bool Rfc822 = Upper(Type) == "MESSAGE/RFC822";
  auto P = std::make_unique<TTextualPart>();
  std::string &H = P->ContentHeaders;
  const std::string Encoded = Name.empty() ? std::string() : QuotedParam(EncodeHeaderText(Name, fP.InternetCpid));
  H = "Content-Type: " + Type;
  if (!Name.empty()) H += ";\r\n name=" + Encoded;
  H += "\r\nContent-Disposition: attachment";
  if (!Name.empty()) H += ";\r\n filename=" + Encoded;
  H += std::string("\r\nContent-Transfer-Encoding: ") + (Rfc822 ? "8bit" : "Base64") + "\r\n";
  // Values from the message are made single-line first, so none of them can begin a header of its
  // own; empty ones write no line.
  const auto Line = [&](const char *N, const std::string &V) {
    const std::string S = TrimA(HeaderSafeA(V));
    if (!S.empty()) H += std::string(N) + S + "\r\n";
  };
  Line("Content-ID: ", Cid);
  Line("Content-Base: ", Base);
  Line("Content-Location: ", Location);
  P->ContentBody = Rfc822 ? Data : Base64Lines(Data);
  fAttr.Flags |= m2rAttach;
  Parts.push_back(std::move(P));
}

}  // namespace

// Replaces characters one for one, so the length stays the same: "a\r\nb" becomes "a", two blanks
// and "b".
std::u16string HeaderSafe(std::u16string S) {
  for (char16_t &c : S)
    if (c == u'\r' || c == u'\n' || c == 0) c = u' ';
  return S;
}

std::string HeaderSafeA(std::string S) {
  for (char &c : S)
    if (c == '\r' || c == '\n' || c == 0) c = ' ';
  return S;
}

// Compares without regard to case. An empty class is convertible, and so is each class that the
// options do not exclude.
bool IsConvertibleMessageClass(const std::string &Class, std::uint32_t Options) {
  const std::string C = Upper(TrimA(Class));
  if (C.empty()) return true;
  // Matches a class and those derived from it by a dot: IPM.CONTACT covers IPM.CONTACT.X but not
  // IPM.CONTACTS. That is why IPM.TASKREQUEST has to be listed beside IPM.TASK.
  const auto Is = [&](const std::string &K) { return C == K || C.rfind(K + ".", 0) == 0; };
  if ((Options & kM2RSkipContacts) && Is("IPM.CONTACT")) return false;
  if (Options & kM2RSkipOtherItems)
    for (const char *K : {"IPM.APPOINTMENT", "IPM.ACTIVITY", "IPM.SCHEDULE", "IPM.STICKYNOTE", "IPM.DOCUMENT",
                          "IPM.TASK", "IPM.TASKREQUEST"})
      if (Is(K)) return false;
  return true;
}

// Pure ASCII is returned unchanged, line breaks included, so callers pass text through HeaderSafe
// first. With a code page the whole text becomes one encoded word: "é" as the single byte E9 gives
// the payload "6Q==". Without one, EncodeHeaderWordB does the encoding.
std::string EncodeHeaderText(const std::u16string &S, int CodePage) {
  bool Ascii = true;
  for (char16_t c : S) Ascii = Ascii && c < 128;
  if (Ascii) return Narrow(S);
  if (CodePage) {
    const std::string Bytes = UnicodeToCharset(S, CodePage);
    return "=?" + CodePageToCharset(CodePage) + "?B?" + Base64Coder().EncodeStr(Bytes) + "?=";
  }
  std::string R;
  EncodeHeaderWordB(S, R);
  return R;
}

// Expects an address that is not empty, which the callers here check first. Without a usable name
// the result is the bare address, otherwise the name followed by the address in angle brackets.
std::string FormatAddress(const std::u16string &DisplayName, const std::string &Address) {
  std::u16string Name = HeaderSafe(DisplayName);
  const std::u16string AddrW = Ansi(Address);
  if (!AddrW.empty()) {
    auto At = Name.find(u"(" + AddrW + u")");
    if (At == std::u16string::npos || At < 1) At = Name.find(u"<" + AddrW + u">");
    if (At != std::u16string::npos && At >= 2) Name.erase(At, AddrW.size() + 2);
  }
  Name = TrimW(Name);
  if (Name == AddrW) Name.clear();
  const std::string Addr = TrimA(HeaderSafeA(Address));
  if (Name.empty()) return Addr;
  std::string N;
  EncodeHeaderWordB(Name, N);
  // An encoded word must not stand inside quotes, so only a name left readable is cleaned and
  // quoted. Enclosing apostrophes go, and inner quotes and backslashes are removed before
  // QuoteIfNeeded looks at it.
  if (N.rfind("=?", 0) != 0) {
    if (N.size() >= 2 && N.front() == '\'' && N.back() == '\'') N = N.substr(1, N.size() - 2);
    std::string Plain;
    for (char c : N)
      if (c != '"' && c != '\\') Plain += c;
    N = QuoteIfNeeded(TrimA(Plain));
  }
  return TrimA(N + " <" + Addr + ">");
}

// Moves the parts into Result and leaves Parts empty. No parts gives false with Result untouched,
// and a single part is passed on as it is, without a multipart around it. That is why callers can
// join unconditionally.
bool JoinTextualParts(TTextualParts &Parts, const std::string &Subtype, std::unique_ptr<TTextualPart> &Result) {
  if (Parts.empty()) return false;
  if (Parts.size() == 1) {
    Result = std::move(Parts.front());
    Parts.clear();
    return true;
  }
  const std::string Boundary = MakeMimeBoundaryA();
  Result = std::make_unique<TTextualPart>();
  Result->ContentHeaders = "Content-Type: multipart/" + Subtype + ";\r\n boundary=\"" + Boundary + "\"\r\n";
  std::string &B = Result->ContentBody;
  B = "This is a message in MIME format!\r\n";
  // The line break before each delimiter belongs to the delimiter, not to the part above it, so
  // the parts' contents are not lengthened by it.
  for (const auto &P : Parts) B += "\r\n--" + Boundary + "\r\n" + P->Saved();
  B += "\r\n--" + Boundary + "--\r\n";
  Parts.clear();
  return true;
}

// A null message gives false. When an item is refused for its class the result is false as well,
// but Attributes then has NotEmail and the class set, which tells the two cases apart.
bool MapiMessageToRfc(IMessage *Msg, std::string &Out, const TMapiInterface &Mapi, std::uint32_t Options,
                      IAddrBook *AddrBook, TM2R_InternalAttributes &Attributes) {
  if (!Msg) return false;
  TConverter C(Mapi, Options, AddrBook, Attributes, 0);
  return C.Convert(Msg, Out);
}
