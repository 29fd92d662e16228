#include "addrbook/ldap_messages.h"

#include "foundation/text_utils.h"
#include "platform/utf.h"

namespace {

std::string Content(const std::uint8_t *Data, std::size_t From, std::size_t To) {
  return std::string(reinterpret_cast<const char *>(Data + From), To - From);
}

std::string OctetList(const std::vector<std::string> &List) {
  std::string out;
  for (const std::string &s : List) out += BerEncodeOctetString(s);
  return out;
}

// The OCTET STRINGs of [From, To) until one does not decode.
void ReadOctets(const std::uint8_t *Data, std::size_t From, std::size_t To, std::vector<std::string> &List) {
  for (std::size_t p = From; p < To;) {
    std::string s;
    if (!BerDecodeStringTag(Data, To, p, s, 4)) return;
    List.push_back(std::move(s));
  }
}

// The three octet strings of the attribute-value assertions and the like.
bool ReadOctet(const std::uint8_t *Data, std::size_t End, std::size_t &Pos, std::string &S) {
  return BerDecodeStringTag(Data, End, Pos, S, 4);
}

// Reads the header of the element at Position and moves Position past the
// element; when the header cannot be read, Position goes to Size.
bool Enter(const std::uint8_t *Data, std::size_t Size, std::size_t &Position, TBerElement &E) {
  if (!BerReadElement(Data, Size, Position, E)) {
    Position = Size;
    return false;
  }
  Position = E.End;
  return true;
}

}  // namespace

// ---- filters ----

std::string TLdapFilter::GetData() const {
  return BerEncodeTLV(static_cast<std::uint8_t>(0x80 | (Primitive() ? 0 : 0x20) | GetTag()), Content());
}

bool TLdapFilter::SetDataAt(const std::uint8_t *Data, std::size_t Size, std::size_t &Position, int Depth) {
  TBerElement e;
  if (Depth > kLdapMaxFilterDepth) {
    Position = Size;
    return false;
  }
  if (!Enter(Data, Size, Position, e)) return false;
  if (e.Class != bcContext || e.Tag != GetTag()) return false;
  return ReadContent(Data, e, Depth);
}

std::unique_ptr<TLdapFilter> DecodeLdapFilter(const std::uint8_t *Data, std::size_t Size, std::size_t &Position,
                                              int Depth) {
  TBerElement e;
  if (!BerReadElement(Data, Size, Position, e) || e.Class != bcContext) {
    Position = e.End > Position ? e.End : Size;
    return nullptr;
  }
  std::unique_ptr<TLdapFilter> f;
  switch (e.Tag) {
    case 0: f = std::make_unique<TLdapFilterAND>(); break;
    case 1: f = std::make_unique<TLdapFilterOR>(); break;
    case 2: f = std::make_unique<TLdapFilterNOT>(); break;
    case 3: f = std::make_unique<TLdapFilterEqual>(); break;
    case 4: f = std::make_unique<TLdapFilterSubstring>(); break;
    case 5: f = std::make_unique<TLdapFilterGreaterOrEqual>(); break;
    case 6: f = std::make_unique<TLdapFilterLessOrEqual>(); break;
    case 7: f = std::make_unique<TLdapFilterPresent>(); break;
    case 8: f = std::make_unique<TLdapFilterApproximate>(); break;
    case 9: f = std::make_unique<TLdapFilterExtensibleMatch>(); break;
    default: Position = e.End; return nullptr;
  }
  if (!f->SetDataAt(Data, Size, Position, Depth)) return nullptr;
  return f;
}

TLdapFilter *TLdapComplexFilter::GetFilter(int Idx) const {
  return Idx >= 0 && Idx < Count() ? fFilters[static_cast<std::size_t>(Idx)].get() : nullptr;
}

std::string TLdapComplexFilter::Content() const {
  std::string out;
  for (const auto &f : fFilters) out += f->GetData();
  return out;
}

bool TLdapComplexFilter::ReadContent(const std::uint8_t *Data, const TBerElement &E, int Depth) {
  for (std::size_t p = E.ContentStart; p < E.End;) {
    auto f = DecodeLdapFilter(Data, E.End, p, Depth + 1);
    if (!f) return false;
    fFilters.push_back(std::move(f));
  }
  return !fFilters.empty();
}

std::string TLdapFilterNOT::Content() const { return fFilter ? fFilter->GetData() : std::string(); }

bool TLdapFilterNOT::ReadContent(const std::uint8_t *Data, const TBerElement &E, int Depth) {
  std::size_t p = E.ContentStart;
  fFilter = DecodeLdapFilter(Data, E.End, p, Depth + 1);
  return fFilter != nullptr;
}

std::string TLdapFilterSubstring::Content() const {
  std::string parts;
  for (const std::string &s : fInitial) parts += BerEncodeTLV(0x80, s);
  for (const std::string &s : fAny) parts += BerEncodeTLV(0x81, s);
  for (const std::string &s : fFinal) parts += BerEncodeTLV(0x82, s);
  return BerEncodeOctetString(Attribute) + BerEncodeSequence(parts);
}

bool TLdapFilterSubstring::ReadContent(const std::uint8_t *Data, const TBerElement &E, int) {
  std::size_t p = E.ContentStart;
  if (!ReadOctet(Data, E.End, p, Attribute)) return false;
  TBerElement seq;
  if (!BerReadElement(Data, E.End, p, seq) || seq.Class != bcUniversal || seq.Tag != 16) return false;
  for (std::size_t q = seq.ContentStart; q < seq.End;) {
    TBerElement part;
    if (!BerReadElement(Data, seq.End, q, part) || part.Class != bcContext || part.Tag > 2) return false;
    std::string s = ::Content(Data, part.ContentStart, part.End);
    (part.Tag == 0 ? fInitial : part.Tag == 1 ? fAny : fFinal).push_back(std::move(s));
    q = part.End;
  }
  return true;
}

std::string TLdapFilterAssertion::Content() const {
  return BerEncodeOctetString(Attribute) + BerEncodeOctetString(Value);
}

bool TLdapFilterAssertion::ReadContent(const std::uint8_t *Data, const TBerElement &E, int) {
  std::size_t p = E.ContentStart;
  return ReadOctet(Data, E.End, p, Attribute) && ReadOctet(Data, E.End, p, Value);
}

bool TLdapFilterPresent::ReadContent(const std::uint8_t *Data, const TBerElement &E, int) {
  Attribute = ::Content(Data, E.ContentStart, E.End);
  return true;
}

std::string TLdapFilterMatchingRuleAssertion::Content() const {
  std::string out;
  if (!MatchingRule.empty()) out += BerEncodeTLV(0x81, MatchingRule);
  if (!Type.empty()) out += BerEncodeTLV(0x82, Type);
  out += BerEncodeTLV(0x83, Match);
  if (dnAttributes) out += BerRetagImplicit(4, BerEncodeBoolean(true));
  return out;
}

bool TLdapFilterMatchingRuleAssertion::ReadContent(const std::uint8_t *Data, const TBerElement &E, int) {
  bool value = false;
  for (std::size_t p = E.ContentStart; p < E.End;) {
    TBerElement part;
    if (!BerReadElement(Data, E.End, p, part) || part.Class != bcContext) return false;
    std::string s = ::Content(Data, part.ContentStart, part.End);
    switch (part.Tag) {
      case 1: MatchingRule = std::move(s); break;
      case 2: Type = std::move(s); break;
      case 3: Match = std::move(s); value = true; break;
      case 4: dnAttributes = !s.empty() && s[0] != 0; break;
      default: return false;
    }
    p = part.End;
  }
  return value;
}

// ---- operations ----

bool TLdapOperation::SetData(const std::uint8_t *Data, std::size_t Size, std::size_t &Position) {
  TBerElement e;
  if (!Enter(Data, Size, Position, e)) return false;
  if (e.Class != bcApplication || e.Tag != GetTag()) return false;
  return ReadContent(Data, e);
}

std::string TLdapOperation::GetData() const { return BerEncodeApplication(GetTag(), !Primitive(), Content()); }

std::string TLdapResult::Content() const {
  std::string out = BerEncodeEnumerated(ResultCode) + BerEncodeOctetString(MatchedDN) +
                    BerEncodeOctetString(ErrorMessage);
  if (!fReferral.empty()) out += BerEncodeTLV(0xA3, OctetList(fReferral));
  return out + GetAddData();
}

bool TLdapResult::ReadContent(const std::uint8_t *Data, const TBerElement &E) {
  std::size_t p = E.ContentStart;
  if (!BerDecodeIntTag(Data, E.End, p, ResultCode, 10) || !ReadOctet(Data, E.End, p, MatchedDN) ||
      !ReadOctet(Data, E.End, p, ErrorMessage))
    return false;
  while (p < E.End) {
    TBerElement more;
    if (!BerReadElement(Data, E.End, p, more)) break;
    if (more.Class == bcContext)
      SetAddData(more.Tag, more.Constructed, Data + more.ContentStart, more.End - more.ContentStart);
    p = more.End;
  }
  return true;
}

void TLdapResult::SetAddData(std::uint32_t ATag, bool IsStructured, const std::uint8_t *Data, std::size_t Size) {
  if (ATag == 3 && IsStructured) ReadOctets(Data, 0, Size, fReferral);
}

void TLdapBindResponse::SetAddData(std::uint32_t ATag, bool IsStructured, const std::uint8_t *Data,
                                   std::size_t Size) {
  if (ATag == 7)
    Credentials = ::Content(Data, 0, Size);
  else
    TLdapResult::SetAddData(ATag, IsStructured, Data, Size);
}

std::string TLdapBindResponse::GetAddData() const {
  return Credentials.empty() ? std::string() : BerEncodeTLV(0x87, Credentials);
}

void TLdapExtendedResponse::SetAddData(std::uint32_t ATag, bool IsStructured, const std::uint8_t *Data,
                                       std::size_t Size) {
  if (ATag == 10)
    Name = ::Content(Data, 0, Size);
  else if (ATag == 11)
    Value = ::Content(Data, 0, Size);
  else
    TLdapResult::SetAddData(ATag, IsStructured, Data, Size);
}

std::string TLdapExtendedResponse::GetAddData() const {
  std::string out;
  if (!Name.empty()) out += BerEncodeTLV(0x8A, Name);
  if (!Value.empty()) out += BerEncodeTLV(0x8B, Value);
  return out;
}

std::string TLdapAbandonRequest::Content() const {
  const std::string i = BerEncodeInteger(ID);
  return i.substr(2);  // the INTEGER's content bytes alone
}

bool TLdapAbandonRequest::ReadContent(const std::uint8_t *Data, const TBerElement &E) {
  const std::size_t n = E.End - E.ContentStart;
  if (n == 0 || n > 4) return false;
  std::uint32_t v = (Data[E.ContentStart] & 0x80) ? 0xFFFFFFFFu : 0;
  for (std::size_t i = E.ContentStart; i < E.End; ++i) v = (v << 8) | Data[i];
  ID = static_cast<std::int32_t>(v);
  return true;
}

std::string TLdapBindRequest::Content() const {
  std::string out = BerEncodeInteger(Version) + BerEncodeUtf8String(Name);
  if (UseSasl && !SaslCredentials.empty())
    return out + BerEncodeTLV(0xA3, BerEncodeOctetString(SaslMechanism) + BerEncodeOctetString(SaslCredentials));
  // A simple bind: the password only beside a name, else an anonymous bind.
  if (!Name.empty() && !Password.empty()) return out + BerEncodeTLV(0x80, Utf16ToUtf8(Password));
  return out + std::string("\x80\x00", 2);
}

bool TLdapBindRequest::ReadContent(const std::uint8_t *Data, const TBerElement &E) {
  std::size_t p = E.ContentStart;
  std::string name;
  if (!BerDecodeInteger(Data, E.End, p, Version) || !ReadOctet(Data, E.End, p, name)) return false;
  Name = Utf8ToUtf16(name);
  TBerElement auth;
  if (!BerReadElement(Data, E.End, p, auth) || auth.Class != bcContext) return false;
  if (auth.Tag == 0) {
    UseSasl = false;
    Password = Utf8ToUtf16(::Content(Data, auth.ContentStart, auth.End));
    return true;
  }
  if (auth.Tag != 3) return false;
  UseSasl = true;
  std::size_t q = auth.ContentStart;
  if (!ReadOctet(Data, auth.End, q, SaslMechanism)) return false;
  if (q < auth.End && !ReadOctet(Data, auth.End, q, SaslCredentials)) return false;
  return true;
}

std::string TLdapAttribute::GetVal(int Idx) const {
  return Idx >= 0 && Idx < Count() ? fVals[static_cast<std::size_t>(Idx)] : std::string();
}

std::string TLdapAttribute::GetData() const {
  return BerEncodeSequence(BerEncodeOctetString(AttrType) + BerEncodeSequence(OctetList(fVals)));
}

bool TLdapAttribute::SetData(const std::uint8_t *Data, std::size_t Size, std::size_t &Position) {
  TBerElement e;
  if (!Enter(Data, Size, Position, e)) return false;
  std::size_t p = e.ContentStart;
  if (!ReadOctet(Data, e.End, p, AttrType)) return false;
  TBerElement set;
  // An empty value set is what a search for types only returns.
  if (!BerReadElement(Data, e.End, p, set) || !set.Constructed) return false;
  ReadOctets(Data, set.ContentStart, set.End, fVals);
  return true;
}

std::string TLdapModification::GetData() const {
  return BerEncodeSequence(BerEncodeEnumerated(Operation) + TLdapAttribute::GetData());
}

bool TLdapModification::SetData(const std::uint8_t *Data, std::size_t Size, std::size_t &Position) {
  TBerElement e;
  if (!Enter(Data, Size, Position, e)) return false;
  std::size_t p = e.ContentStart;
  return BerDecodeIntTag(Data, e.End, p, Operation, 10) && TLdapAttribute::SetData(Data, e.End, p);
}

std::string TLdapSearchRequest::Content() const {
  return BerEncodeOctetString(BaseObject) + BerEncodeEnumerated(Scope) + BerEncodeEnumerated(DerefAliases) +
         BerEncodeInteger(SizeLimit) + BerEncodeInteger(TimeLimit) + BerEncodeBoolean(TypesOnly) +
         (Filter ? Filter->GetData() : std::string("\x80\x00", 2)) + BerEncodeOctetStringList(fAttributes);
}

bool TLdapSearchRequest::ReadContent(const std::uint8_t *Data, const TBerElement &E) {
  std::size_t p = E.ContentStart;
  if (!ReadOctet(Data, E.End, p, BaseObject) || !BerDecodeIntTag(Data, E.End, p, Scope, 10) ||
      !BerDecodeIntTag(Data, E.End, p, DerefAliases, 10) || !BerDecodeInteger(Data, E.End, p, SizeLimit) ||
      !BerDecodeInteger(Data, E.End, p, TimeLimit) || !BerDecodeBoolean(Data, E.End, p, TypesOnly))
    return false;
  Filter = DecodeLdapFilter(Data, E.End, p);
  if (!Filter) return false;
  return BerDecodeOctetStringList(Data, E.End, p, fAttributes);
}

TLdapAttribute *TLdapSearchResultEntry::GetAttr(int Idx) const {
  return Idx >= 0 && Idx < Count() ? fAttrs[static_cast<std::size_t>(Idx)].get() : nullptr;
}

namespace {

template <class T>
std::string AttrList(const std::vector<std::unique_ptr<T>> &List) {
  std::string parts;
  for (const auto &a : List) parts += a->GetData();
  return BerEncodeSequence(parts);
}

// The attributes of the SEQUENCE OF at Pos (its tag unchecked) until the
// first that does not decode, which fails the list.
template <class T>
bool ReadAttrList(const std::uint8_t *Data, std::size_t End, std::size_t Pos, std::vector<std::unique_ptr<T>> &List) {
  TBerElement seq;
  if (!BerReadElement(Data, End, Pos, seq)) return false;
  for (std::size_t p = seq.ContentStart; p < seq.End;) {
    auto a = std::make_unique<T>();
    if (!a->SetData(Data, seq.End, p)) return false;
    List.push_back(std::move(a));
  }
  return true;
}

}  // namespace

std::string TLdapSearchResultEntry::Content() const { return BerEncodeOctetString(ObjectName) + AttrList(fAttrs); }

bool TLdapSearchResultEntry::ReadContent(const std::uint8_t *Data, const TBerElement &E) {
  std::size_t p = E.ContentStart;
  return ReadOctet(Data, E.End, p, ObjectName) && ReadAttrList(Data, E.End, p, fAttrs);
}

std::string TLdapSearchResultReference::Content() const { return OctetList(fRefs); }

bool TLdapSearchResultReference::ReadContent(const std::uint8_t *Data, const TBerElement &E) {
  ReadOctets(Data, E.ContentStart, E.End, fRefs);
  return true;
}

std::string TLdapModifyRequest::Content() const { return BerEncodeOctetString(ObjectName) + AttrList(fItems); }

bool TLdapModifyRequest::ReadContent(const std::uint8_t *Data, const TBerElement &E) {
  std::size_t p = E.ContentStart;
  return ReadOctet(Data, E.End, p, ObjectName) && ReadAttrList(Data, E.End, p, fItems);
}

TLdapAttribute *TLdapAddRequest::GetItem(int Idx) const {
  return Idx >= 0 && Idx < Count() ? fItems[static_cast<std::size_t>(Idx)].get() : nullptr;
}

std::string TLdapAddRequest::Content() const { return BerEncodeOctetString(EntryName) + AttrList(fItems); }

bool TLdapAddRequest::ReadContent(const std::uint8_t *Data, const TBerElement &E) {
  std::size_t p = E.ContentStart;
  return ReadOctet(Data, E.End, p, EntryName) && ReadAttrList(Data, E.End, p, fItems);
}

bool TLdapDelRequest::ReadContent(const std::uint8_t *Data, const TBerElement &E) {
  ObjectName = ::Content(Data, E.ContentStart, E.End);
  return true;
}

std::string TLdapModifyDNRequest::Content() const {
  std::string out = BerEncodeOctetString(Entry) + BerEncodeOctetString(NewRDN) + BerEncodeBoolean(DeleteOld);
  if (!NewSuperior.empty()) out += BerEncodeTLV(0x80, NewSuperior);
  return out;
}

bool TLdapModifyDNRequest::ReadContent(const std::uint8_t *Data, const TBerElement &E) {
  std::size_t p = E.ContentStart;
  if (!ReadOctet(Data, E.End, p, Entry) || !ReadOctet(Data, E.End, p, NewRDN) ||
      !BerDecodeBoolean(Data, E.End, p, DeleteOld))
    return false;
  if (p < E.End) return BerDecodeBuffer(Data, E.End, p, NewSuperior, bcContext, 0);
  return true;
}

std::string TLdapCompareRequest::Content() const {
  return BerEncodeOctetString(Entry) + BerEncodeSequence(BerEncodeOctetString(Attr) + BerEncodeOctetString(Value));
}

bool TLdapCompareRequest::ReadContent(const std::uint8_t *Data, const TBerElement &E) {
  std::size_t p = E.ContentStart;
  TBerElement ava;
  if (!ReadOctet(Data, E.End, p, Entry) || !BerReadElement(Data, E.End, p, ava)) return false;
  std::size_t q = ava.ContentStart;
  return ReadOctet(Data, ava.End, q, Attr) && ReadOctet(Data, ava.End, q, Value);
}

std::string TLdapExtendedRequest::Content() const {
  std::string out = BerEncodeTLV(0x80, Name);
  if (!Value.empty()) out += BerEncodeTLV(0x81, Value);
  return out;
}

bool TLdapExtendedRequest::ReadContent(const std::uint8_t *Data, const TBerElement &E) {
  std::size_t p = E.ContentStart;
  if (!BerDecodeBuffer(Data, E.End, p, Name, bcContext, 0)) return false;
  if (p < E.End) return BerDecodeBuffer(Data, E.End, p, Value, bcContext, 1);
  return true;
}

std::unique_ptr<TLdapOperation> NewLdapOperation(std::uint32_t Tag) {
  switch (Tag) {
    case 0: return std::make_unique<TLdapBindRequest>();
    case 1: return std::make_unique<TLdapBindResponse>();
    case 2: return std::make_unique<TLdapUnbindRequest>();
    case 3: return std::make_unique<TLdapSearchRequest>();
    case 4: return std::make_unique<TLdapSearchResultEntry>();
    case 5: return std::make_unique<TLdapSearchResultDone>();
    case 19: return std::make_unique<TLdapSearchResultReference>();
    case 6: return std::make_unique<TLdapModifyRequest>();
    case 7: return std::make_unique<TLdapModifyResponse>();
    case 8: return std::make_unique<TLdapAddRequest>();
    case 9: return std::make_unique<TLdapAddResponse>();
    case 10: return std::make_unique<TLdapDelRequest>();
    case 11: return std::make_unique<TLdapDelResponse>();
    case 12: return std::make_unique<TLdapModifyDNRequest>();
    case 13: return std::make_unique<TLdapModifyDNResponse>();
    case 14: return std::make_unique<TLdapCompareRequest>();
    case 15: return std::make_unique<TLdapCompareResponse>();
    case 16: return std::make_unique<TLdapAbandonRequest>();
    case 23: return std::make_unique<TLdapExtendedRequest>();
    case 24: return std::make_unique<TLdapExtendedResponse>();
    default: return nullptr;
  }
}

// ---- the envelope ----

std::string TLdapControl::GetData() const {
  std::string out = BerEncodeOctetString(ControlType) + BerEncodeBoolean(Criticality);
  if (!Value.empty()) out += BerEncodeOctetString(Value);
  return BerEncodeSequence(out);
}

bool TLdapControl::SetData(const std::uint8_t *Data, std::size_t Size, std::size_t &Position) {
  TBerElement e;
  if (!Enter(Data, Size, Position, e)) return false;
  if (e.Class != bcUniversal || e.Tag != 16) return false;
  std::size_t p = e.ContentStart;
  if (!ReadOctet(Data, e.End, p, ControlType) || !BerDecodeBoolean(Data, e.End, p, Criticality)) return false;
  if (p < e.End) return ReadOctet(Data, e.End, p, Value);
  return true;
}

TLdapControl *TLdapMessage::GetControl(int Idx) const {
  return Idx >= 0 && Idx < ControlCount() ? fControls[static_cast<std::size_t>(Idx)].get() : nullptr;
}

std::string TLdapMessage::GetData() const {
  std::string out = BerEncodeInteger(ID);
  if (Operation) out += Operation->GetData();
  if (!fControls.empty()) {
    std::string c;
    for (const auto &k : fControls) c += k->GetData();
    out += BerEncodeTLV(0xA0, c);
  }
  return BerEncodeSequence(out);
}

bool TLdapMessage::SetData(const std::uint8_t *Data, std::size_t Size, std::size_t &Position) {
  TBerElement e;
  if (!Enter(Data, Size, Position, e)) return false;
  if (e.Class != bcUniversal || e.Tag != 16 || !e.Constructed) return false;
  std::size_t p = e.ContentStart;
  if (!BerDecodeInteger(Data, e.End, p, ID)) return false;
  TBerElement op;
  if (!BerReadElement(Data, e.End, p, op)) return false;
  bool ok = true;
  if (op.Class == bcApplication) {
    if (auto o = NewLdapOperation(op.Tag)) {
      std::size_t q = p;
      ok = o->SetData(Data, e.End, q);
      Operation = std::move(o);
    }
  }
  p = op.End;
  if (p < e.End) {
    TBerElement ctl;
    if (BerReadElement(Data, e.End, p, ctl) && ctl.Class == bcContext && ctl.Tag == 0 && ctl.Constructed) {
      for (std::size_t q = ctl.ContentStart; q < ctl.End;) {
        auto c = std::make_unique<TLdapControl>();
        if (!c->SetData(Data, ctl.End, q)) break;
        fControls.push_back(std::move(c));
      }
    }
  }
  return ok;
}

// ---- TLDAPItem ----

void TLDAPItem::SetAttrBin(const std::string &AttrName, const std::string *AttrValue, int Idx, const void *Data,
                           std::size_t Size) {
  const std::string name = LowerCaseAsciiA(AttrName);
  auto make = [&] {
    TValue v;
    v.Text = *AttrValue;
    if (Data && Size > 0) {
      v.Bytes.assign(static_cast<const char *>(Data), Size);
      v.HasBytes = true;
    }
    return v;
  };
  auto it = fValues.find(name);
  if (it == fValues.end()) {
    auto &vals = fValues[name];
    if (AttrValue) vals.push_back(make());
    return;
  }
  auto &vals = it->second;
  if (Idx == -2) {
    vals.clear();
  } else if (Idx >= 0 && static_cast<std::size_t>(Idx) < vals.size()) {
    if (AttrValue)
      vals[static_cast<std::size_t>(Idx)] = make();
    else
      vals.erase(vals.begin() + Idx);
  } else if (AttrValue) {
    vals.push_back(make());
  }
}

std::string TLDAPItem::GetAttr(const std::string &AttrName, int Idx) const {
  const auto it = fValues.find(LowerCaseAsciiA(AttrName));
  if (it == fValues.end() || Idx < 0 || static_cast<std::size_t>(Idx) >= it->second.size()) return {};
  return it->second[static_cast<std::size_t>(Idx)].Text;
}

bool TLDAPItem::ContainsValue(const std::string &AttrName, const std::string &AttrValue) const {
  const auto it = fValues.find(LowerCaseAsciiA(AttrName));
  if (it == fValues.end()) return false;
  for (const TValue &v : it->second)
    if (v.Text == AttrValue) return true;
  return false;
}

bool TLDAPItem::HasAttr(const std::string &AttrName) const {
  return fValues.count(LowerCaseAsciiA(AttrName)) != 0;
}
