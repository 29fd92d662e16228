#include "connectors/mapi/rfc_to_mapi.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "foundation/charsets.h"
#include "foundation/content_types.h"
#include "foundation/streams.h"
#include "foundation/text_utils.h"
#include "msgformat/address_lists.h"
#include "msgformat/charset_converters.h"
#include "msgformat/encoded_words.h"
#include "msgformat/message_parser.h"
#include "msgformat/rfc_message.h"
#include "platform/utf.h"

using namespace mapi;

namespace {

// The properties this conversion writes that the receiving side does not read.
constexpr ULONG PR_DELETE_AFTER_SUBMIT = 0x0E01000B, PR_SEARCH_KEY = 0x300B0102, PR_RECORD_KEY = 0x0FF90102,
                PR_REPLY_RECIPIENT_ENTRIES = 0x004F0102, PR_REPLY_RECIPIENT_NAMES = 0x0050001F,
                PR_SENDER_ENTRYID = 0x0C190102, PR_REPORT_ENTRYID = 0x00450102, PR_READ_RECEIPT_ENTRYID = 0x00460102,
                PR_ATTACH_EXTENSION_W = 0x3703001F;
constexpr ULONG MODRECIP_ADD = 0x2, KEEP_OPEN_READWRITE = 0x2, MAPI_SEND_NO_RICH_INFO = 0x10000;
// OpenProperty of a stream that is written: create, modify, deferred errors.
constexpr ULONG kStreamWriteFlags = MAPI_CREATE | MAPI_MODIFY | MAPI_DEFERRED_ERRORS;
constexpr ULONG kStreamInterfaceOption = 1;
// The message's header items (TRFCMessage::GetItem).
constexpr std::int32_t kItemSubject = 1, kItemMessageId = 5, kItemPriority = 14, kItemReadReceiptTo = 49,
                       kItemReturnReceiptTo = 50;
constexpr std::uint32_t kHashHtml = HeaderNameHash("HTML");

template <class I> void ReleaseIf(I *&P) {
  if (P) P->Release();
  P = nullptr;
}

// 8-bit header and address text as UTF-16: UTF-8 when it is that, else the
// ANSI code page.
std::u16string Widen(const std::string &S) { return DecodeUtf8OrAnsi(S); }
std::string Ansi(const std::u16string &S) { return UnicodeToCodePage(S, LegacyAnsiCodePage()); }
// A decoded display name without the quotes that keep its specials in a header.
std::u16string DisplayName(const std::u16string &S) { return UnquoteW(S); }

void PutLE32(std::string &B, std::uint32_t V) {
  for (int i = 0; i < 4; ++i) B += static_cast<char>((V >> (8 * i)) & 0xFF);
}

// A property list whose strings and binaries live in one buffer of the
// provider: the base comes from MAPIAllocateBuffer, every value from
// MAPIAllocateMore on it, and freeing the base frees them all. A value that
// cannot be placed is left out. A tag added again replaces its value.
class TPropList {
public:
  explicit TPropList(const TMapiInterface &M) : fM(M) {
    if (!M.MAPIAllocateBuffer || !M.MAPIAllocateMore || Failed(M.MAPIAllocateBuffer(4, &fBase))) fBase = nullptr;
  }
  ~TPropList() { fM.FreeBuffer(fBase); }
  TPropList(const TPropList &) = delete;
  TPropList &operator=(const TPropList &) = delete;

  // A text in the width its tag names (8-bit texts into UTF-16 ones widened).
  void AddText(ULONG Tag, const std::u16string &W) {
    if (PropType(Tag) == PT_STRING8) {
      AddBytes(Tag, Ansi(W), true);
      return;
    }
    void *P = More(static_cast<ULONG>((W.size() + 1) * sizeof(char16_t)));
    if (!P) return;
    std::memcpy(P, W.c_str(), (W.size() + 1) * sizeof(char16_t));
    SPropValue &V = Slot(Tag);
    V.Value.lpszW = static_cast<char16_t *>(P);
  }
  void AddText8(ULONG Tag, const std::string &A) {
    if (PropType(Tag) == PT_UNICODE)
      AddText(Tag, Widen(A));
    else
      AddBytes(Tag, A, true);
  }
  void AddBinary(ULONG Tag, const std::string &B) { AddBytes(Tag, B, false); }
  void AddLong(ULONG Tag, LONG L) { Slot(Tag).Value.l = L; }
  void AddBool(ULONG Tag, bool B) { Slot(Tag).Value.b = B ? 1 : 0; }

  bool Empty() const { return fValues.empty(); }
  ULONG Count() const { return static_cast<ULONG>(fValues.size()); }
  const SPropValue *Data() const { return fValues.data(); }

private:
  void *More(ULONG Size) {
    void *P = nullptr;
    if (!fBase || Failed(fM.MAPIAllocateMore(Size ? Size : 1, fBase, &P))) return nullptr;
    return P;
  }
  SPropValue &Slot(ULONG Tag) {
    for (SPropValue &V : fValues)
      if (V.ulPropTag == Tag) return V;
    SPropValue V{};
    V.ulPropTag = Tag;
    fValues.push_back(V);
    return fValues.back();
  }
  void AddBytes(ULONG Tag, const std::string &B, bool Terminated) {
    char *P = static_cast<char *>(More(static_cast<ULONG>(B.size() + (Terminated ? 1 : 0))));
    if (!P) return;
    std::memcpy(P, B.data(), B.size());
    if (Terminated) P[B.size()] = '\0';
    SPropValue &V = Slot(Tag);
    if (Terminated) {
      V.Value.lpszA = P;
    } else {
      V.Value.bin.cb = static_cast<ULONG>(B.size());
      V.Value.bin.lpb = reinterpret_cast<std::uint8_t *>(P);
    }
  }

  const TMapiInterface &fM;
  void *fBase = nullptr;
  std::vector<SPropValue> fValues;
};

// Writes Data into the property Tag of Obj opened as a stream, and commits
// it when every byte went in.
bool WriteStreamProp(IMAPIProp *Obj, ULONG Tag, const std::string &Data) {
  IMapiUnknown *U = nullptr;
  if (Failed(Obj->OpenProperty(Tag, IID_IStream, kStreamInterfaceOption, kStreamWriteFlags, &U)) || !U) return false;
  auto *S = static_cast<IStream *>(U);
  std::size_t Done = 0;
  bool Ok = true;
  while (Ok && Done < Data.size()) {
    const ULONG Chunk = static_cast<ULONG>(std::min<std::size_t>(Data.size() - Done, 0x10000));
    ULONG Written = 0;
    Ok = !Failed(S->Write(Data.data() + Done, Chunk, &Written)) && Written == Chunk;
    Done += Written;
  }
  Ok = Ok && !Failed(S->Commit(0));
  U->Release();
  return Ok;
}

class TRfcToMapi {
public:
  TRfcToMapi(IMessage *Msg, const TMapiInterface &M, bool HtmlOk, IAddrBook *AB)
      : fMsg(Msg), fM(M), fHtmlOk(HtmlOk), fAB(AB), fProps(M) {}
  bool Convert(TStream &Source, TMapiMsgProps *Props, const std::string &SentFolderId);

private:
  void AddRecipients(TRFCAddressList *L, LONG Type);
  std::string OneOff(const std::u16string &Name, const std::string &Address);
  void ChooseBody(TRFCMessagePart *Part);
  void WriteBody(TRFCMessagePart *Part, bool Html);
  void AddMapiAttachment(TRFCMessagePart *Part);
  std::string Decoded(TRFCMessagePart *Part);
  bool ReadKeys(TMapiMsgProps &Props);

  IMessage *fMsg;
  const TMapiInterface &fM;
  bool fHtmlOk;
  IAddrBook *fAB;
  TPropList fProps;
  TRFCMessage *fRfc = nullptr;
  bool fBodyFound = false;
  std::vector<TRFCMessagePart *> fToAttach;
};

std::string TRfcToMapi::OneOff(const std::u16string &Name, const std::string &Address) {
  if (!fAB || Address.empty()) return std::string();
  ULONG Cb = 0;
  ENTRYID *E = nullptr;
  std::string R;
  if (!Failed(fAB->CreateOneOff(Ansi(Name).c_str(), "SMTP", Address.c_str(), MAPI_SEND_NO_RICH_INFO, &Cb, &E)) && E)
    R.assign(reinterpret_cast<const char *>(E), Cb);
  fM.FreeBuffer(E);
  return R;
}

void TRfcToMapi::AddRecipients(TRFCAddressList *L, LONG Type) {
  if (!L || !fM.MAPIAllocateBuffer || !fM.MAPIAllocateMore) return;
  for (int i = 0; i < L->Count(); ++i) {
    if (L->GetMailbox(i).empty()) continue;
    const std::string Address = L->GetAddr(i);
    std::u16string Name = DisplayName(L->GetNameDecodedW(i));
    if (Name.empty()) Name = Widen(Address);
    const std::string Entry = OneOff(Name, Address);
    ADRLIST *List = nullptr;
    SPropValue *P = nullptr;
    if (Failed(fM.MAPIAllocateBuffer(sizeof(ADRLIST), reinterpret_cast<void **>(&List))) || !List) continue;
    if (Failed(fM.MAPIAllocateBuffer(sizeof(SPropValue) * 5, reinterpret_cast<void **>(&P))) || !P) {
      fM.FreeBuffer(List);
      continue;
    }
    std::memset(P, 0, sizeof(SPropValue) * 5);
    ULONG N = 0;
    const auto Text = [&](ULONG Tag, const std::u16string &W) {
      void *S = nullptr;
      if (Failed(fM.MAPIAllocateMore(static_cast<ULONG>((W.size() + 1) * sizeof(char16_t)), P, &S)) || !S) return;
      std::memcpy(S, W.c_str(), (W.size() + 1) * sizeof(char16_t));
      P[N].ulPropTag = Tag;
      P[N++].Value.lpszW = static_cast<char16_t *>(S);
    };
    Text(PR_EMAIL_ADDRESS_W, Widen(Address));
    Text(PR_DISPLAY_NAME_W, Name);
    Text(PR_ADDRTYPE_W, u"SMTP");
    P[N].ulPropTag = PR_RECIPIENT_TYPE;
    P[N++].Value.l = Type;
    if (!Entry.empty()) {
      void *B = nullptr;
      if (!Failed(fM.MAPIAllocateMore(static_cast<ULONG>(Entry.size()), P, &B)) && B) {
        std::memcpy(B, Entry.data(), Entry.size());
        P[N].ulPropTag = PR_ENTRYID;
        P[N].Value.bin.cb = static_cast<ULONG>(Entry.size());
        P[N++].Value.bin.lpb = static_cast<std::uint8_t *>(B);
      }
    }
    List->cRows = 1;
    List->aRow[0].ulAdrEntryPad = 0;
    List->aRow[0].cValues = N;
    List->aRow[0].lpProps = P;
    // The resolution only completes the entry: its result does not matter.
    if (fAB) (void)fAB->ResolveName(0, 0, nullptr, List);
    (void)fMsg->ModifyRecipients(MODRECIP_ADD, List);
    if (List->aRow[0].lpProps != P) fM.FreeBuffer(List->aRow[0].lpProps);
    fM.FreeBuffer(P);
    fM.FreeBuffer(List);
  }
}

std::string TRfcToMapi::Decoded(TRFCMessagePart *Part) {
  TMemoryStream Out;
  fRfc->DecodePart(Part, &Out);
  return Out.DataString();
}

void TRfcToMapi::WriteBody(TRFCMessagePart *Part, bool Html) {
  if (Html && !fHtmlOk) {
    fToAttach.push_back(Part);
    return;
  }
  fBodyFound = true;
  fProps.AddLong(PR_MSG_EDITOR_FORMAT, Html ? 2 : 1);
  const std::string Charset = Part->GetItem(part_item::Charset);
  if (!Charset.empty())
    if (TAbstractXLAT *X = XlatByName(Charset); X && X->WindowsCodePage != 0)
      fProps.AddLong(PR_INTERNET_CPID, X->WindowsCodePage);
  (void)WriteStreamProp(fMsg, Html ? PR_BODY_HTML_A : PR_BODY_A, Decoded(Part));
}

void TRfcToMapi::ChooseBody(TRFCMessagePart *Part) {
  const bool Alternative = Part->fContentSubTypeID == mime_hash::ALTERNATIVE;
  TRFCMessagePart *Html = nullptr, *Plain = nullptr;
  for (int i = 0; i < Part->ChildCount(); ++i) {
    TRFCMessagePart *C = Part->Child(i);
    if (C->fContentTypeID != mime_hash::TEXT || C->fDispositionID == mime_hash::ATTACHMENT || fBodyFound) {
      if (C->IsMultipart())
        ChooseBody(C);
      else
        fToAttach.push_back(C);
      continue;
    }
    if (C->fContentSubTypeID == kHashHtml)
      Html = C;
    else if (C->fContentSubTypeID == mime_hash::PLAIN)
      Plain = C;
    else {
      fToAttach.push_back(C);
      continue;
    }
    if (!Alternative) fBodyFound = true;
  }
  if (Html) WriteBody(Html, true);
  if (Plain && !(fHtmlOk && Html)) WriteBody(Plain, false);
}

void TRfcToMapi::AddMapiAttachment(TRFCMessagePart *Part) {
  const std::string Data = Decoded(Part);
  if (Data.empty()) return;
  ULONG Num = 0;
  IAttach *Att = nullptr;
  if (Failed(fMsg->CreateAttach(IID_IAttachment, MAPI_DEFERRED_ERRORS, &Num, &Att)) || !Att) return;
  TPropList L(fM);
  L.AddLong(PR_ATTACH_METHOD, static_cast<LONG>(ATTACH_BY_VALUE));
  std::string Type = Part->GetItem(part_item::MainType), Sub = Part->GetItem(part_item::SubType);
  if (Type.empty()) Type = "text";
  if (Sub.empty()) Sub = "plain";
  const std::string MimeTag = LowerCaseAsciiA(Type + "/" + Sub);
  L.AddText8(PR_ATTACH_MIME_TAG_W, MimeTag);
  if (const std::string Cid = Part->GetItem(part_item::ContentID); !Cid.empty())
    L.AddText8(PR_ATTACH_CONTENT_ID_A, Cid);
  std::u16string Name = Part->GetFileNameW(false, kNoCharsetIndex);
  if (Name.empty())
    if (const std::u16string Ext = ContentTypeToExt(Widen(MimeTag)); !Ext.empty())
      Name = Utf8ToUtf16(std::to_string(Num)) + u"." + Ext;
  if (!Name.empty()) {
    L.AddText(PR_ATTACH_LONG_FILENAME_W, Name);
    L.AddText(PR_DISPLAY_NAME_W, Name);
    if (const auto Dot = Name.rfind(u'.'); Dot != std::u16string::npos)
      L.AddText(PR_ATTACH_EXTENSION_W, Name.substr(Dot));
  }
  // Saved only with its data whole: an attachment cut short is not sent.
  if (!Failed(Att->SetProps(L.Count(), L.Data(), nullptr)) && WriteStreamProp(Att, PR_ATTACH_DATA_BIN, Data))
    (void)Att->SaveChanges(MAPI_DEFERRED_ERRORS);
  ReleaseIf(Att);
}

bool TRfcToMapi::ReadKeys(TMapiMsgProps &Props) {
  if (Failed(fMsg->SaveChanges(KEEP_OPEN_READWRITE | MAPI_DEFERRED_ERRORS))) return false;
  const TTagArray Tags{PR_ENTRYID, PR_SEARCH_KEY, PR_RECORD_KEY};
  ULONG Count = 0;
  SPropValue *P = nullptr;
  bool Ok = false;
  if (!Failed(fMsg->GetProps(Tags.Get(), 0, &Count, &P)) && P && Count == 3 && P[0].ulPropTag == PR_ENTRYID &&
      P[1].ulPropTag == PR_SEARCH_KEY && P[2].ulPropTag == PR_RECORD_KEY) {
    const auto Bin = [](const SPropValue &V) {
      return V.Value.bin.lpb ? std::string(reinterpret_cast<const char *>(V.Value.bin.lpb), V.Value.bin.cb)
                             : std::string();
    };
    Props.EntryId = Bin(P[0]);
    Props.SearchKey = Bin(P[1]);
    Props.RecordKey = Bin(P[2]);
    Ok = true;
  }
  fM.FreeBuffer(P);
  return Ok;
}

bool TRfcToMapi::Convert(TStream &Source, TMapiMsgProps *Props, const std::string &SentFolderId) {
  Source.Seek(0, soBeginning);
  TRFCMessageParser Parser(&Source);
  fRfc = Parser.Parse();
  if (!fRfc) return false;
  TRFCMessage &R = *fRfc;

  // 1. Recipients, one at a time.
  AddRecipients(R.Addresses(TRFCMessage::alTo), static_cast<LONG>(MAPI_TO));
  AddRecipients(R.Addresses(TRFCMessage::alCc), static_cast<LONG>(MAPI_CC));
  AddRecipients(R.Addresses(TRFCMessage::alBcc), static_cast<LONG>(MAPI_BCC));

  // 2. Identifiers and subject.
  const std::string MessageId = R.GetItem(kItemMessageId);
  fProps.AddText8(PR_INTERNET_MESSAGE_ID_A, MessageId);
  fProps.AddBinary(PR_TNEF_CORRELATION_KEY, MessageId);
  std::u16string Subject;
  DecodeHeaderW(R.GetItem(kItemSubject), false, Subject);
  fProps.AddText(PR_SUBJECT_W, Subject);

  // 3. Where Exchange keeps the submitted message.
  if (!SentFolderId.empty())
    fProps.AddBinary(PR_SENTMAIL_ENTRYID, SentFolderId);
  else
    fProps.AddBool(PR_DELETE_AFTER_SUBMIT, true);

  // 4. The body: one part of the message, the others attached.
  TRFCMessagePart *Top = R.Structure();
  if (Top && (!Top->IsMultipart() || Top->GetItem(part_item::Boundary).empty()) && Top->ChildCount() == 1)
    Top = Top->Child(0);
  if (Top) {
    if (Top->IsMultipart())
      ChooseBody(Top);
    else if (Top->fContentTypeID == mime_hash::TEXT && Top->fContentSubTypeID == kHashHtml)
      WriteBody(Top, true);
    else if (Top->fContentTypeID == mime_hash::TEXT && Top->fContentSubTypeID == mime_hash::PLAIN)
      WriteBody(Top, false);
    else
      fToAttach.push_back(Top);
  }

  // 5. Reply recipients: their names and a flat list of their entries.
  TRFCAddressList *ReplyTo = R.Addresses(TRFCMessage::alReplyTo);
  if (ReplyTo && ReplyTo->Count() > 0) {
    std::u16string Names;
    std::vector<std::string> Entries;
    for (int i = 0; i < ReplyTo->Count(); ++i) {
      const std::string Address = ReplyTo->GetAddr(i);
      std::u16string Name = DisplayName(ReplyTo->GetNameDecodedW(i));
      if (Name.empty()) Name = Widen(Address);
      Names += (i ? u";" : u"") + Name;
      Entries.push_back(OneOff(Name, Address));
    }
    fProps.AddText(PR_REPLY_RECIPIENT_NAMES, Names);
    fProps.AddBinary(PR_REPLY_RECIPIENT_ENTRIES, MakeFlatEntryList(Entries));
  }

  // 6. The sender: From, else the first reply recipient.
  TRFCAddressList *From = R.Addresses(TRFCMessage::alFrom);
  if (!From || From->Count() == 0) From = ReplyTo;
  if (From && From->Count() > 0) {
    const std::string Address = From->GetAddr(0);
    std::u16string Name = DisplayName(From->GetNameDecodedW(0));
    if (Name.empty()) DecodeIDNAddress(Address, true, Name);
    fProps.AddText(PR_SENDER_NAME_W, Name);
    fProps.AddText(PR_SENDER_ADDRTYPE_W, u"SMTP");
    fProps.AddText8(PR_SENDER_EMAIL_ADDRESS_W, Address);
    if (const std::string Entry = OneOff(Name, Address); !Entry.empty()) fProps.AddBinary(PR_SENDER_ENTRYID, Entry);
  }

  // 7. Receipts: each header names one address.
  const auto Receipt = [&](std::int32_t Item, std::u16string &Name) {
    const std::string Value = R.GetItem(Item);
    if (Value.empty()) return std::string();
    std::string RawName, Address;
    SplitAddress(Value, RawName, Address);
    DecodeHeaderW(RawName, false, Name);
    if (Name.empty()) Name = Widen(Address);
    return OneOff(Name, Address);
  };
  std::u16string ReportName;
  if (const std::string Entry = Receipt(kItemReturnReceiptTo, ReportName); !Entry.empty()) {
    fProps.AddText(PR_REPORT_NAME_W, ReportName);
    fProps.AddBool(PR_ORIGINATOR_DELIVERY_REPORT_REQUESTED, true);
    fProps.AddBinary(PR_REPORT_ENTRYID, Entry);
  }
  std::u16string ReaderName;
  if (const std::string Entry = Receipt(kItemReadReceiptTo, ReaderName); !Entry.empty()) {
    fProps.AddBool(PR_READ_RECEIPT_REQUESTED, true);
    fProps.AddBinary(PR_READ_RECEIPT_ENTRYID, Entry);
  }

  // 8. Priority: 1 and 2 high, 4 and 5 low, 3 (or none) leaves it alone.
  int Priority = 3;
  if (const std::string P = R.GetItem(kItemPriority); !P.empty()) {
    char *End = nullptr;
    const long V = std::strtol(P.c_str(), &End, 10);
    if (End && *End == '\0') Priority = static_cast<int>(V);
  }
  if (Priority != 3) fProps.AddLong(PR_PRIORITY, Priority > 2 ? -1 : 1);

  // 9. The properties at once.
  if (!fProps.Empty()) (void)fMsg->SetProps(fProps.Count(), fProps.Data(), nullptr);

  // 10. The attachments, in the order they were met.
  for (TRFCMessagePart *P : fToAttach) AddMapiAttachment(P);

  // 11. Saved, with the keys that name it.
  return Props ? ReadKeys(*Props) : true;
}

}  // namespace

bool RfcToMapiMessage(IMessage *Msg, TStream &Source, const TMapiInterface &Mapi, TMapiMsgProps *Props,
                      const std::string &SentFolderId, bool HtmlOk, IAddrBook *AddrBook) {
  if (!Msg) return false;
  TRfcToMapi C(Msg, Mapi, HtmlOk, AddrBook);
  return C.Convert(Source, Props, SentFolderId);
}

std::string MakeFlatEntryList(const std::vector<std::string> &Entries) {
  std::string Body;
  for (const std::string &E : Entries) {
    PutLE32(Body, static_cast<std::uint32_t>(E.size()));
    Body += E;
    Body.append((4 - E.size() % 4) % 4, '\0');
  }
  std::string R;
  PutLE32(R, static_cast<std::uint32_t>(Entries.size()));
  PutLE32(R, static_cast<std::uint32_t>(Body.size()));
  return R + Body;
}
