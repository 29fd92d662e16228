/*
 * Gives plug-ins COM-style objects over a parsed message, its parts and its tags. A TMsgContext
 * owns the parsed tree and the source of its bytes, a stored record or a plug-in's stream, while
 * the part objects are made on demand and held by the parsed parts. A call enters through a slot
 * table and finds its object; slots that need the parsed part check that it still exists, and
 * saving contents opens the source again with BeginRead. A plug-in's references keep the context
 * alive, and with it the tree. Tags don't use the context: they change through message actions.
 */
#include "plugins/objects/plx_structure.h"

#include "plugins/objects/plx_addresses.h"

#include <algorithm>
#include <vector>

#include "foundation/date_time.h"
#include "model/folder.h"
#include "model/folder_store.h"
#include "model/message_record.h"
#include "model/msg_actions.h"
#include "model/store_action_keys.h"
#include "msgformat/encoded_words.h"
#include "msgformat/mail_dates.h"
#include "msgformat/message_parser.h"
#include "msgformat/rfc_message.h"
#include "platform/message_loop.h"
#include "plugins/objects/plx_message.h"

namespace {

// The header item of the Date line.
constexpr std::int32_t kDateItem = 2;

const PLXGUID kIPart = PLX_IID_IMESSAGEPART;
const PLXGUID kIStructure = PLX_IID_IMESSAGESTRUCTURE;
const PLXGUID kITags = PLX_IID_IMESSAGETAGS;
const PLXGUID kIStringProvider = PLX_IID_ISTRINGPROVIDER;

std::atomic<std::int32_t> gLiveContexts{0};

// What a parsed part keeps: one reference to its object. When the part goes
// first (the message reloaded under a plug-in's hands), the object is told.
class TPLXPartHolder : public IPLXMessagePart, public IPLXMessageStructure {
public:
  explicit TPLXPartHolder(TPLXMessagePart *O) : fObj(O) { fObj->AddRef(); }
  ~TPLXPartHolder() override {
    // PartGone has to run before Release: Release may free the object, and a plug-in that still
    // holds it must find FPart null, so that its slots fail or answer 0 instead of reaching a
    // destroyed part.
    fObj->PartGone();
    fObj->Release();
  }
  TPLXMessagePart *Object() const { return fObj; }

private:
  TPLXMessagePart *fObj;
};

// Returns null when the parsed part has no interface yet, or one that isn't a TPLXPartHolder. The
// pointer is borrowed; the reference stays with the holder.
TPLXMessagePart *HeldObject(const std::shared_ptr<IPLXMessagePart> &P) {
  auto *h = dynamic_cast<TPLXPartHolder *>(P.get());
  return h ? h->Object() : nullptr;
}

template <class Self>
TPLXMessagePart &Of(Self *S) {
  // Each interface record is built with its table and the object's own pointer. The cast holds
  // because these slots stand only in the tables of parts and structures.
  return *static_cast<TPLXMessagePart *>(plx::ObjectOf(S));
}

// The header items that hold addresses: their "xn--" labels are decoded too.
bool IsAddressHeaderItem(std::int32_t ID) { return (ID >= 74 && ID <= 80) || ID == 93; }

// The parsed message reads from Source for the time of Act.
template <class F>
void WithSource(TRFCMessage &M, TStream &Source, F Act) {
  // Source belongs to the caller and ends with the call, while the parsed message lives on. The
  // pointer is therefore taken back on both paths, when Act returns and when it throws.
  M.SetStream(&Source);
  try {
    Act();
  } catch (...) {
    M.SetStream(nullptr);
    throw;
  }
  M.SetStream(nullptr);
}

// Gives Obj's interface with a new reference through Out: S_OK, or Missing and null.
template <class I>
PLXRESULT Give(I *Intf, I **Out, PLXRESULT Missing) {
  if (!Out) return PLX_E_POINTER;
  *Out = Intf;
  if (!Intf) return Missing;
  // The reference goes through the table so that CountChanged sees it: for a part this is what
  // ties the object to its context.
  Intf->lpVtbl->AddRef(Intf);
  return PLX_S_OK;
}

IPLXMessageStructureObj *StructureIntfOf(TPLXMessagePart *P) {
  auto *s = dynamic_cast<TPLXMessageStructure *>(P);
  return s ? s->StructureIntf() : nullptr;
}

// The slots of a part and of a structure, for either table.
template <class Self>
struct TPartCalls {
  // Runs Act on a part whose parsed part still exists.
  template <class F>
  static PLXRESULT Live(Self *S, F Act) {
    return PLXGuarded([&] {
      TPLXMessagePart &p = Of(S);
      // A plug-in may keep its object after the parsed part is destroyed. PartGone has then
      // cleared the pointer, and the slot fails here before Act can use it.
      if (!p.Part()) return PLX_E_FAIL;
      return Act(p, *p.Part());
    });
  }
  template <class T, class F>
  static T Value(Self *S, F Get) {
    // These slots return a plain number with no room for an error code, so a part that is gone
    // reads as 0.
    TPLXMessagePart &p = Of(S);
    return p.Part() ? static_cast<T>(Get(*p.Part())) : T(0);
  }
  static IPLXStringProvider *Base(Self *S) { return Of(S).Intf(); }

  static PLXRESULT GetString(Self *S, std::int32_t ID, char *P, std::uint32_t Max, std::uint32_t *Len) {
    // Len is checked and zeroed before the part is looked at, so a failed lookup leaves a length
    // of 0 and not the caller's old value.
    if (!Len) return PLX_E_POINTER;
    *Len = 0;
    return Live(S, [&](TPLXMessagePart &p, TRFCMessagePart &) {
      TStringContainer *texts = p.TextsOf(ID);
      // Texts of the object's own container go through the base provider's slot. The lines after
      // it serve a structure whose message lacks ID while its root part has it; null means that
      // neither does.
      if (texts == p.Data()) return Base(S)->lpVtbl->GetString(Base(S), ID, P, Max, Len);
      if (!texts) return PLX_E_INVALIDARG;
      const std::string_view v = texts->ItemView(ID);
      return PLXPutText(v.data(), v.size(), P, Max, Len);
    });
  }
  static PLXRESULT SetString(Self *S, std::int32_t ID, const char *V) {
    return Live(S, [&](TPLXMessagePart &, TRFCMessagePart &) { return Base(S)->lpVtbl->SetString(Base(S), ID, V); });
  }
  static PLXRESULT GetWidestring(Self *S, std::int32_t ID, char16_t *P, std::uint32_t Max, std::uint32_t *Len) {
    if (!Len) return PLX_E_POINTER;
    *Len = 0;
    return Live(S, [&](TPLXMessagePart &p, TRFCMessagePart &) {
      std::u16string v;
      if (!p.WideValue(ID, v)) return PLX_E_INVALIDARG;
      return PLXPutText(v.data(), v.size(), P, Max, Len);
    });
  }
  static PLXRESULT SetWidestring(Self *S, std::int32_t ID, const char16_t *V) {
    return Live(S, [&](TPLXMessagePart &, TRFCMessagePart &) {
      return Base(S)->lpVtbl->SetWidestring(Base(S), ID, V);
    });
  }
  static PLXRESULT NotImplUnknown(Self *, IPLXUnknown *) { return PLX_E_NOTIMPL; }
  static PLXRESULT NotImplStream(Self *, IPLXStream *) { return PLX_E_NOTIMPL; }

  static std::int32_t PartCount(Self *S) {
    return Value<std::int32_t>(S, [](TRFCMessagePart &P) { return P.IsMultipart() ? P.PartCount() : 0; });
  }
  static PLXRESULT GetPart(Self *S, std::int32_t Index, IPLXMessagePartObj **Out) {
    if (!Out) return PLX_E_POINTER;
    *Out = nullptr;
    return Live(S, [&](TPLXMessagePart &p, TRFCMessagePart &part) {
      // PartCount is 0 for a part that isn't a multipart, so there no Index passes. With three
      // parts, 0 to 2 pass and 3 is refused.
      if (Index < 0 || Index >= PartCount(S)) return PLX_E_INVALIDARG;
      TRFCMessagePart *sub = part.GetSubPart(Index);
      // A valid index without a real sub-part behind it succeeds with a null Out, so a plug-in has
      // to check the pointer as well as the result.
      if (!sub || sub == EmptyMessagePart()) return PLX_S_OK;
      return Give(TPLXMessagePart::Of(p.Context(), p.ParsedMessage(), sub)->PartIntf(), Out, PLX_S_OK);
    });
  }
  static PLXRESULT GetNestedMessage(Self *S, IPLXMessageStructureObj **Out) {
    if (!Out) return PLX_E_POINTER;
    *Out = nullptr;
    return Live(S, [&](TPLXMessagePart &p, TRFCMessagePart &part) {
      // Positions inside the nested message are positions in the outer
      // source already: its root is placed after this part's header.
      TRFCMessage *nested = part.Embedded();
      if (!nested) return PLX_S_FALSE;
      return Give(StructureIntfOf(TPLXMessagePart::StructureOf(p.Context(), nested)), Out, PLX_E_FAIL);
    });
  }
  static std::int32_t Start(Self *S) {
    return Value<std::int32_t>(S, [](TRFCMessagePart &P) { return static_cast<std::uint32_t>(P.fStart); });
  }
  static std::int32_t HeaderSize(Self *S) {
    return Value<std::int32_t>(S, [](TRFCMessagePart &P) { return P.fHeaderSize; });
  }
  static std::int32_t Size(Self *S) {
    return Value<std::int32_t>(S, [](TRFCMessagePart &P) { return static_cast<std::uint32_t>(P.fSize); });
  }
  static std::int32_t HeaderLines(Self *S) {
    return Value<std::int32_t>(S, [](TRFCMessagePart &P) { return P.fHeaderLines; });
  }
  static std::int32_t Lines(Self *S) {
    return Value<std::int32_t>(S, [](TRFCMessagePart &P) { return P.fLines; });
  }
  static std::uint32_t ContentTypeID(Self *S) {
    return Value<std::uint32_t>(S, [](TRFCMessagePart &P) { return P.fContentTypeID; });
  }
  static std::uint32_t ContentSubTypeID(Self *S) {
    return Value<std::uint32_t>(S, [](TRFCMessagePart &P) { return P.fContentSubTypeID; });
  }
  static std::uint32_t EncodingID(Self *S) {
    return Value<std::uint32_t>(S, [](TRFCMessagePart &P) { return P.fEncodingID; });
  }
  static std::uint32_t DispositionID(Self *S) {
    return Value<std::uint32_t>(S, [](TRFCMessagePart &P) { return P.fDispositionID; });
  }
  static std::uint32_t CharsetID(Self *S) {
    return Value<std::uint32_t>(S, [](TRFCMessagePart &P) { return P.fCharsetID; });
  }
  static PLXRESULT SaveContentToStream(Self *S, IPLXStream *Stream, std::int32_t Offset, std::int32_t Count) {
    return Of(S).SaveContentToStream(Stream, Offset, Count);
  }
  static PLXRESULT SaveDecodedToStream(Self *S, IPLXStream *Stream) { return Of(S).SaveDecodedToStream(Stream); }
  static std::int32_t UnparsedCount(Self *S) {
    return Value<std::int32_t>(S, [](TRFCMessagePart &P) { return P.UnparsedCount(); });
  }
  template <class F>
  static PLXRESULT Unparsed(Self *S, std::int32_t Index, char *P, std::uint32_t Max, std::uint32_t *Len, F Get) {
    if (!Len) return PLX_E_POINTER;
    *Len = 0;
    return Live(S, [&](TPLXMessagePart &, TRFCMessagePart &part) {
      if (Index < 0 || Index >= part.UnparsedCount()) return PLX_E_INVALIDARG;
      const std::string v = Get(part, Index);
      return PLXPutText(v.data(), v.size(), P, Max, Len);
    });
  }
  static PLXRESULT GetUnparsedField(Self *S, std::int32_t Index, char *P, std::uint32_t Max, std::uint32_t *Len) {
    return Unparsed(S, Index, P, Max, Len, [](TRFCMessagePart &R, int I) { return R.GetUnparsedField(I); });
  }
  static PLXRESULT GetUnparsedValue(Self *S, std::int32_t Index, char *P, std::uint32_t Max, std::uint32_t *Len) {
    return Unparsed(S, Index, P, Max, Len, [](TRFCMessagePart &R, int I) { return R.GetUnparsed(I); });
  }
  static PLXRESULT GetParentPart(Self *S, IPLXMessagePartObj **Out) {
    if (!Out) return PLX_E_POINTER;
    *Out = nullptr;
    return Live(S, [&](TPLXMessagePart &p, TRFCMessagePart &part) {
      if (!part.Owner()) return PLX_S_FALSE;
      // When the owner is a root part with a structure object, Of finds that object and gives its
      // part interface.
      return Give(TPLXMessagePart::Of(p.Context(), p.ParsedMessage(), part.Owner())->PartIntf(), Out, PLX_S_OK);
    });
  }
  static PLXRESULT GetParentMessageStructure(Self *S, IPLXMessageStructureObj **Out) {
    if (!Out) return PLX_E_POINTER;
    *Out = nullptr;
    return Live(S, [&](TPLXMessagePart &p, TRFCMessagePart &part) {
      if (!part.Owner() || !p.ParsedMessage()) return PLX_S_FALSE;
      return Give(StructureIntfOf(TPLXMessagePart::StructureOf(p.Context(), p.ParsedMessage())), Out, PLX_E_FAIL);
    });
  }
  static PLXRESULT GetParentMessage(Self *S, IPLXMailMessage **Out) {
    if (!Out) return PLX_E_POINTER;
    *Out = nullptr;
    return PLXGuarded([&] {
      *Out = PLXMessageOf(Of(S).Context()->Message());
      // PLXMessageOf gives its object with a reference for the caller, so Give isn't used, which
      // would add a second one. Only the context is needed, so this also works after the parsed
      // part is gone.
      return *Out ? PLX_S_OK : PLX_S_FALSE;
    });
  }
  static PLXRESULT SetParentMessage(Self *S, IPLXMailMessage *Message) {
    return PLXGuarded([&] {
      TMailMessage *m = PLXMessageToMailMessage(reinterpret_cast<IPLXUnknown *>(Message));
      if (!m) return PLX_E_INVALIDARG;
      // The parts of the tree share this context, so the source changes for them all. Nothing is
      // parsed again: the positions already known are from now on looked up in the new message.
      Of(S).Context()->SetMessage(m);
      return PLX_S_OK;
    });
  }
  static PLXRESULT GetParentStream(Self *S, IPLXStream **Out) {
    if (!Out) return PLX_E_POINTER;
    return Give(Of(S).Context()->Stream(), Out, PLX_S_FALSE);
  }
  static PLXRESULT SetParentStream(Self *S, IPLXStream *Stream) {
    return PLXGuarded([&] {
      Of(S).Context()->SetStream(Stream);
      return PLX_S_OK;
    });
  }
};

// The tables are filled by position, so the order of the names here and in PLX_PART_OWN_SLOTS must
// stay that of the table's fields. The string provider's slots come first, which lets a part or
// structure serve as one.
#define PLX_PART_SLOTS(C, Self)                                                                         \
  plx::CallQueryInterface<Self>, plx::CallAddRef<Self>, plx::CallRelease<Self>, C::GetString, C::SetString, \
      C::GetWidestring, C::SetWidestring

#define PLX_PART_OWN_SLOTS(C)                                                                                \
  C::PartCount, C::GetPart, C::GetNestedMessage, C::Start, C::HeaderSize, C::Size, C::HeaderLines, C::Lines,  \
      C::ContentTypeID, C::ContentSubTypeID, C::EncodingID, C::DispositionID, C::CharsetID,                   \
      C::SaveContentToStream, C::SaveDecodedToStream, C::UnparsedCount, C::GetUnparsedField,                  \
      C::GetUnparsedValue, C::GetParentPart, C::GetParentMessageStructure, C::GetParentMessage,              \
      C::SetParentMessage, C::GetParentStream, C::SetParentStream

using TPart = TPartCalls<IPLXMessagePartObj>;
const IPLXMessagePartObjVtbl kPartVtbl = {
    PLX_PART_SLOTS(TPart, IPLXMessagePartObj), TPart::NotImplUnknown, TPart::NotImplStream, TPart::NotImplStream,
    PLX_PART_OWN_SLOTS(TPart),
};

// The structure's own slots: the whole parsed message.
struct TStructureCalls : TPartCalls<IPLXMessageStructureObj> {
  static TPLXMessageStructure &Struct(IPLXMessageStructureObj *S) { return static_cast<TPLXMessageStructure &>(Of(S)); }
  template <class F>
  static PLXRESULT OnMessage(IPLXMessageStructureObj *S, F Act) {
    return PLXGuarded([&] {
      TRFCMessage *m = Struct(S).ParsedMessage();
      if (!m || !Struct(S).Part()) return PLX_E_FAIL;
      return Act(*m);
    });
  }
  static PLXRESULT Assign(IPLXMessageStructureObj *S, IPLXUnknown *Source) {
    return OnMessage(S, [&](TRFCMessage &m) {
      if (!Struct(S).IsTopLevel()) return PLX_E_ACCESSDENIED;
      // A part object serves as well as a structure, and it is its whole parsed message that is
      // copied. An object whose part is gone has no message left and is refused.
      TPLXMessagePart *src = PLXMessagePartOf(Source);
      if (!src || !src->ParsedMessage()) return PLX_E_INVALIDARG;
      if (src->ParsedMessage() != &m) m.Assign(src->ParsedMessage());
      return PLX_S_OK;
    });
  }
  static PLXRESULT LoadFromStream(IPLXMessageStructureObj *S, IPLXStream *Stream) {
    return OnMessage(S, [&](TRFCMessage &m) {
      if (!Struct(S).IsTopLevel()) return PLX_E_ACCESSDENIED;
      if (!Stream) return PLX_E_POINTER;
      TPLXStreamAdaptor in(Stream);
      // Only the parsed message is replaced. The context keeps its source, which SetParentStream
      // or SetParentMessage sets separately.
      m.LoadFromStream(in);
      return PLX_S_OK;
    });
  }
  static PLXRESULT SaveToStream(IPLXMessageStructureObj *S, IPLXStream *Stream) {
    return OnMessage(S, [&](TRFCMessage &m) {
      if (!Stream) return PLX_E_POINTER;
      TPLXStreamAdaptor out(Stream);
      m.SaveToStream(out);
      return PLX_S_OK;
    });
  }
  static PLXRESULT GetAddressList(IPLXMessageStructureObj *S, std::int32_t Index, IPLXUnknown **Out) {
    if (!Out) return PLX_E_POINTER;
    *Out = nullptr;
    return OnMessage(S, [&](TRFCMessage &m) {
      if (Index < 0 || Index >= TRFCMessage::kAddressLists) return PLX_E_INVALIDARG;
      TRFCAddressList *l = m.Addresses(Index);
      if (!l) return PLX_S_FALSE;
      // The list's object keeps the structure (and so the parsed message) while it lives.
      IPLXAddressListObj *list = nullptr;
      const PLXRESULT r = NewPLXAddressListIntf(l, &m, reinterpret_cast<IPLXUnknown *>(S), &list);
      *Out = reinterpret_cast<IPLXUnknown *>(list);
      return r == PLX_S_OK && list ? PLX_S_OK : PLX_E_FAIL;
    });
  }
  static PLXRESULT GetDate(IPLXMessageStructureObj *S, std::int64_t *Date) {
    if (!Date) return PLX_E_POINTER;
    *Date = 0;
    return OnMessage(S, [&](TRFCMessage &m) {
      *Date = DateTimeToFileTime(m.fDate);
      return PLX_S_OK;
    });
  }
  static PLXRESULT GetDateEx(IPLXMessageStructureObj *S, std::int64_t *Date, std::int32_t *Offset) {
    if (!Date || !Offset) return PLX_E_POINTER;
    *Date = 0;
    *Offset = 0;
    return OnMessage(S, [&](TRFCMessage &m) {
      // The Date line is parsed at the first request and the result kept in the message's fDateEx,
      // so later calls skip the parsing. If no date comes out of it, the plug-in gets S_FALSE with
      // both outputs 0.
      if (IsBlankDateTimeEx(m.fDateEx)) {
        TDateTime dt = 0;
        if (!ParseRFCDate(m.GetItem(kDateItem), dt, m.fDateEx) || IsBlankDateTimeEx(m.fDateEx))
          return PLX_S_FALSE;
      }
      *Date = m.fDateEx.LocalTime;
      *Offset = m.fDateEx.UtcOffset;
      return PLX_S_OK;
    });
  }
};

const IPLXMessageStructureObjVtbl kStructureVtbl = {
    PLX_PART_SLOTS(TStructureCalls, IPLXMessageStructureObj), TStructureCalls::Assign, TStructureCalls::LoadFromStream,
    TStructureCalls::SaveToStream, PLX_PART_OWN_SLOTS(TStructureCalls), TStructureCalls::GetAddressList,
    TStructureCalls::GetDate, TStructureCalls::GetDateEx,
};

// ---- the tags

TPLXMessageTags &TagsOf(IPLXMessageTags *S) { return *static_cast<TPLXMessageTags *>(plx::ObjectOf(S)); }
std::u16string WideOf(const char16_t *V) { return V ? std::u16string(V) : std::u16string(); }

// There is a single text here, so the wide slots ignore the ID, and the narrow ones aren't
// implemented. Setting, adding and clearing differ only in the action keyword they give to
// ChangeTags.
const IPLXMessageTagsVtbl kTagsVtbl = {
    plx::CallQueryInterface<IPLXMessageTags>,
    plx::CallAddRef<IPLXMessageTags>,
    plx::CallRelease<IPLXMessageTags>,
    [](IPLXMessageTags *, std::int32_t, char *, std::uint32_t, std::uint32_t *Len) {
      if (Len) *Len = 0;
      return PLX_E_NOTIMPL;
    },
    [](IPLXMessageTags *, std::int32_t, const char *) { return PLX_E_NOTIMPL; },
    [](IPLXMessageTags *S, std::int32_t, char16_t *P, std::uint32_t Max, std::uint32_t *Len) -> PLXRESULT {
      if (!Len) return PLX_E_POINTER;
      *Len = 0;
      return PLXGuarded([&] {
        const std::u16string v = TagsOf(S).Message()->TagsW();
        return PLXPutText(v.data(), v.size(), P, Max, Len);
      });
    },
    [](IPLXMessageTags *S, std::int32_t, const char16_t *V) { return TagsOf(S).ChangeTags(u"set.Tags", WideOf(V)); },
    [](IPLXMessageTags *, IPLXUnknown *) { return PLX_E_NOTIMPL; },
    [](IPLXMessageTags *, IPLXStream *) { return PLX_E_NOTIMPL; },
    [](IPLXMessageTags *, IPLXStream *) { return PLX_E_NOTIMPL; },
    [](IPLXMessageTags *S, const char16_t *V) { return TagsOf(S).ChangeTags(u"set.Tags.add", WideOf(V)); },
    [](IPLXMessageTags *S, const char16_t *V) { return TagsOf(S).ChangeTags(u"set.Tags.clear", WideOf(V)); },
};

// Copies Count bytes from the position of From to the plug-in's stream.
bool CopyBytes(TStream &From, IPLXStream *To, std::int64_t Count) {
  // Count is above 0 here, as SaveContentToStream has dealt with 0 and negative values. A count of
  // 300,000 takes a buffer of 131,072 bytes and steps of 131,072, 131,072 and 37,856.
  std::vector<char> buf(static_cast<std::size_t>(std::min<std::int64_t>(Count, 128 * 1024)));
  TPLXStreamAdaptor out(To);
  while (Count > 0) {
    const std::int64_t n = From.Read(buf.data(), std::min<std::int64_t>(Count, std::int64_t(buf.size())));
    // A source that ends early or a stream that takes less than offered stops the copy; what was
    // written before stays in the plug-in's stream.
    if (n <= 0 || out.Write(buf.data(), n) != n) return false;
    Count -= n;
  }
  return true;
}

}  // namespace

// ---- the context

TMsgContext::TMsgContext(TMailMessage *AM, IPLXStream *AD, std::unique_ptr<TRFCMessage> ARFCM)
    : fM(AM), fD(AD), fRFCM(std::move(ARFCM)) {
  if (fM) fM->IncUse();
  if (fD) fD->lpVtbl->AddRef(fD);
  ++gLiveContexts;
}

TMsgContext::~TMsgContext() {
  // The parsed message goes first: its parts let go of their objects.
  fRFCM.reset();
  SetStream(nullptr);
  --gLiveContexts;
}

void TMsgContext::AddRef() { ++fRefCount; }

void TMsgContext::Release() {
  if (--fRefCount == 0) delete this;
}

void TMsgContext::SetMessage(TMailMessage *AM) {
  // The new use is taken before SetStream drops the old one, so setting the same record again
  // can't take away its last use in between. SetStream also clears fM, which is why fM is assigned
  // last.
  if (AM) AM->IncUse();
  SetStream(nullptr);
  fM = AM;
}

void TMsgContext::SetStream(IPLXStream *AD) {
  // AddRef comes before Release for the case that AD is the stream already held.
  if (AD) AD->lpVtbl->AddRef(AD);
  if (fD) fD->lpVtbl->Release(fD);
  fD = AD;
  // Record and stream exclude each other here: setting a stream, even a null one, drops the
  // record. With neither, BeginRead returns null.
  if (fM) std::exchange(fM, nullptr)->DecUse();
}

std::unique_ptr<TStream> TMsgContext::BeginRead() {
  if (fM) {
    TStoredMessageRead r;
    if (!ReadStoredMessage(fM->Folder, fM->BaseIdx, r)) return nullptr;
    return std::move(r.Stream);
  }
  if (fD) return std::make_unique<TPLXStreamAdaptor>(fD);
  return nullptr;
}

std::int32_t TMsgContext::LiveCount() { return gLiveContexts.load(); }

// ---- the parts

TPLXMessagePart::TPLXMessagePart(TMsgContext *ACtx, TRFCMessage *ARFCM, TRFCMessagePart *APart,
                                 TStringContainer *Container)
    : TPLXStringProviderAdaptor(Container, false, false),
      fPartIntf{&kPartVtbl, this},
      FCtx(ACtx),
      FRFCM(ARFCM),
      FPart(APart) {}

TPLXMessagePart::~TPLXMessagePart() {
  // Still set when the parsed part went first while a plug-in held the object: CountChanged does
  // nothing from then on, so the context's reference is given back here.
  if (fHoldsCtx) FCtx->Release();
}

TPLXMessagePart *TPLXMessagePart::Of(TMsgContext *Ctx, TRFCMessage *Msg, TRFCMessagePart *P) {
  if (!P) return nullptr;
  // Asking again for the same part gives the same object. The result carries no reference for the
  // caller; the slots add one with Give.
  if (TPLXMessagePart *held = HeldObject(P->PlxIntf())) return held;
  auto *o = new TPLXMessagePart(Ctx, Msg, P, P);
  P->SetPlxIntf(std::make_shared<TPLXPartHolder>(o));
  return o;
}

TPLXMessagePart *TPLXMessagePart::StructureOf(TMsgContext *Ctx, TRFCMessage *Msg) {
  if (!Msg) return nullptr;
  if (auto *h = dynamic_cast<TPLXPartHolder *>(Msg->PlxIntf())) return h->Object();
  auto *o = new TPLXMessageStructure(Ctx, Msg);
  auto holder = std::make_shared<TPLXPartHolder>(o);
  // The root part owns the holder, and the message gets a plain pointer, taken before the move
  // empties holder. The same object thus answers for the message and, through HeldObject, for its
  // root part.
  Msg->SetPlxIntf(holder.get());
  Msg->Structure()->SetPlxIntf(std::move(holder));
  return o;
}

void *TPLXMessagePart::FindInterface(const PLXGUID &IID) {
  // A query for the string provider gets the part's interface and not the base one, so its getters
  // have the fallback of TextsOf.
  if (IID == kIPart || IID == kIStringProvider) return PartIntf();
  return TPLXStringProviderAdaptor::FindInterface(IID);
}

void TPLXMessagePart::CountChanged(std::int32_t Count, bool Added) {
  // The part holds the first reference; a plug-in's references beyond it
  // keep the context. Letting go of it may free this object: nothing follows.
  if (!FPart) return;
  // With the parsed part's own reference as 1, a plug-in's first one makes 2 and takes the
  // context, a further one changes nothing, and going back to 1 lets the context go.
  if (Added && Count == 2 && !fHoldsCtx) {
    fHoldsCtx = true;
    FCtx->AddRef();
  } else if (!Added && Count == 1 && fHoldsCtx) {
    // Cleared before Release, because Release can delete the context, its tree and with them this
    // object, whose destructor would otherwise release the context a second time.
    fHoldsCtx = false;
    FCtx->Release();
  }
}

void TPLXMessagePart::PartGone() {
  FPart = nullptr;
  FRFCM = nullptr;
}

bool TPLXMessagePart::WideValue(std::int32_t ID, std::u16string &Value) {
  if (!FPart) return false;
  if (ID == PLX_PART_FILE_NAME) {
    Value = FPart->GetFileNameW(false, kNoCharsetIndex);
    return true;
  }
  TStringContainer *texts = TextsOf(ID);
  if (!texts) return false;
  DecodeHeaderW(texts->ItemView(ID), IsAddressHeaderItem(ID), Value);
  return true;
}

TStringContainer *TPLXMessagePart::TextsOf(std::int32_t ID) {
  if (!FPart) return nullptr;
  // For a plain part Data() is FPart itself, so the second lookup below matters only for
  // structures.
  if (Data()->HasIndex(ID)) return Data();
  // A structure's texts are its message's items; the items of its root part
  // (its content type among them) answer for the numbers the message lacks.
  if (static_cast<TStringContainer *>(FPart) != Data() && FPart->HasIndex(ID)) return FPart;
  return nullptr;
}

PLXRESULT TPLXMessagePart::SaveContentToStream(IPLXStream *Stream, std::int32_t Offset, std::int32_t Count) {
  // An empty request succeeds before any check, even with a null Stream or a part that is gone.
  if (Count == 0) return PLX_S_OK;
  return PLXGuarded([&] {
    if (!FPart) return PLX_E_FAIL;
    const std::int64_t size = FPart->fSize;
    // The sum is made in 64 bits, so two large values can't wrap. For a size of 100, Offset 90
    // with Count 10 passes, while Count 20 reaches 110 and is refused.
    if (Offset < 0 || Count < 0 || Offset > size || std::int64_t(Offset) + Count > size) return PLX_E_INVALIDARG;
    if (!Stream) return PLX_E_POINTER;
    std::unique_ptr<TStream> src = FCtx->BeginRead();
    if (!src) return PLX_E_FAIL;
    // A part of a message that was sent encoded lies in the decoded body of
    // the part that holds it.
    if (const TRFCMessagePart *host = FPart->EncodedMessageHost()) {
      auto body = std::make_unique<TMemoryStream>();
      TRFCMessage &top = *FCtx->RFCM();
      WithSource(top, *src, [&] { top.DecodePart(const_cast<TRFCMessagePart *>(host), body.get()); });
      src = std::move(body);
    }
    const std::int64_t pos = FPart->GetPos() + Offset;
    if (src->Seek(pos, soBeginning) != pos) return PLX_E_FAIL;
    return CopyBytes(*src, Stream, Count) ? PLX_S_OK : PLX_E_FAIL;
  });
}

PLXRESULT TPLXMessagePart::SaveDecodedToStream(IPLXStream *Stream) {
  return PLXGuarded([&] {
    if (!FPart) return PLX_E_FAIL;
    if (!Stream) return PLX_E_POINTER;
    std::unique_ptr<TStream> src = FCtx->BeginRead();
    if (!src) return PLX_E_FAIL;
    // The top message decodes any part of its tree: positions are absolute,
    // and parts of encoded messages are read from their hosts' bodies.
    TRFCMessage &top = *FCtx->RFCM();
    TPLXStreamAdaptor out(Stream);
    WithSource(top, *src, [&] { top.DecodePart(FPart, &out); });
    return PLX_S_OK;
  });
}

TPLXMessageStructure::TPLXMessageStructure(TMsgContext *ACtx, TRFCMessage *ARFCM)
    : TPLXMessagePart(ACtx, ARFCM, ARFCM->Structure(), ARFCM), fStructIntf{&kStructureVtbl, this} {}

void *TPLXMessageStructure::FindInterface(const PLXGUID &IID) {
  if (IID == kIStructure) return StructureIntf();
  return TPLXMessagePart::FindInterface(IID);
}

// ---- the tags

TPLXMessageTags::TPLXMessageTags(TMailMessage *AM) : fTagsIntf{&kTagsVtbl, this}, FM(AM) {}

void *TPLXMessageTags::FindInterface(const PLXGUID &IID) {
  if (IID == kITags || IID == kIStringProvider) return TagsIntf();
  return TPLXObject::FindInterface(IID);
}

PLXRESULT TPLXMessageTags::ChangeTags(const char16_t *Keyword, const std::u16string &Tags) {
  return PLXGuarded([&] {
    // A record without a folder has nowhere to get an action from, and a folder may return none
    // for Keyword; both end in E_FAIL before anything is changed.
    std::unique_ptr<TMailMessageAction> a = FM->Folder ? FM->Folder->GetMessageAction(Keyword) : nullptr;
    if (!a) return PLX_E_FAIL;
    a->SetWStr(stdv::Tags, Tags);
    a->AddMsg(FM);
    // The action is handed over, so a must not be used after this line. When it runs is up to the
    // service set in PLXMessageServices.
    PLXMessageServices().RunAction(std::move(a));
    // The views that show the tags update from the messages the action posted.
    if (IsMainThread()) ProcessMessages();
    return PLX_S_OK;
  });
}

// ---- the routines

namespace {
// A new context over Msg with its structure object, given with a reference.
IPLXMessageStructureObj *NewStructure(TMailMessage *M, IPLXStream *D, std::unique_ptr<TRFCMessage> Msg) {
  TRFCMessage *m = Msg.get();
  auto *ctx = new TMsgContext(M, D, std::move(Msg));
  IPLXMessageStructureObj *s = StructureIntfOf(TPLXMessagePart::StructureOf(ctx, m));
  // This reference takes the object's count from 1 to 2, so CountChanged makes it hold the new
  // context. Without it nothing would keep ctx and the parsed message in it.
  s->lpVtbl->AddRef(s);
  return s;
}
}  // namespace

IPLXMessageStructureObj *PLXParseStoredMessage(TMailMessage *M) {
  if (!M || !M->Folder) return nullptr;
  TStoredMessageRead r;
  if (!ReadStoredMessage(M->Folder, M->BaseIdx, r)) return nullptr;
  r.Stream->Seek(0, soBeginning);
  std::unique_ptr<TRFCMessage> msg = ParseRFCMessageFromStream(r.Stream.get());
  if (!msg) return nullptr;
  // r.Stream ends with this function while the parsed message lives on in the context, so the
  // message must not keep the pointer. Contents are read later through BeginRead, from the record
  // M.
  msg->SetStream(nullptr);
  return NewStructure(M, nullptr, std::move(msg));
}

PLXRESULT PLXCreateMessageStructure(IPLXMessageStructureObj **Structure) {
  if (!Structure) return PLX_E_POINTER;
  *Structure = nullptr;
  // The empty message has neither record nor stream, so BeginRead returns null until a parent
  // message or stream is set.
  return PLXGuarded([&] {
    *Structure = NewStructure(nullptr, nullptr, std::make_unique<TRFCMessage>());
    return PLX_S_OK;
  });
}

PLXRESULT PLXGetMessageStructureFromStream(IPLXStream *Stream, IPLXMessageStructureObj **Structure) {
  if (!Structure) return PLX_E_POINTER;
  *Structure = nullptr;
  if (!Stream) return PLX_E_POINTER;
  return PLXGuarded([&] {
    TPLXStreamAdaptor in(Stream);
    // Parsing begins at the start of the stream, wherever the plug-in left its position, as later
    // reads seek from the start too.
    in.Seek(0, soBeginning);
    std::unique_ptr<TRFCMessage> msg = ParseRFCMessageFromStream(&in);
    if (!msg) return PLX_E_FAIL;
    // The adaptor is local and ends with this call. The context gets the plug-in's Stream itself,
    // with a reference, and BeginRead makes a new adaptor for each read.
    msg->SetStream(nullptr);
    *Structure = NewStructure(nullptr, Stream, std::move(msg));
    return PLX_S_OK;
  });
}

TPLXMessagePart *PLXMessagePartOf(IPLXUnknown *Part) { return GetPLXObjectOf<TPLXMessagePart>(Part); }

