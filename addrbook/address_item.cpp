/*
 * Holds one contact of an address book: its names, flags, stored attributes, e-mail list and large
 * values, and its record body. GetIdxAttr and SetIdxAttr reach the fields by number, and saving,
 * loading, Assign and Equal build on them. A contact with an owner keeps the book's e-mail and
 * handle indexes in step with its own data. Photo, certificates and vCard live in the book's file
 * at a position and are read when first asked for. A contact without an owner keeps them in
 * memory.
 */
#include "addrbook/address_item.h"

#include <algorithm>
#include <mutex>

#include "addrbook/address_book.h"
#include "crypto/cert_import.h"
#include "foundation/charsets.h"
#include "foundation/exceptions.h"
#include "foundation/report_except.h"
#include "foundation/text_utils.h"
#include "msgformat/address_lists.h"
#include "platform/utf.h"

namespace {

std::u16string Widen(std::string_view S) { return DecodeUtf8OrAnsi(S); }

// "$" and lower-case hexadecimal digits; empty for no position.
std::u16string PosText(std::int64_t Pos) {
  // Zero and negative positions mean that nothing is stored. Leading zeros are cut, so position
  // 6699 becomes "$1a2b".
  if (Pos <= 0) return {};
  std::string hex = LowerCaseAsciiA(Int64ToHex16A(static_cast<std::uint64_t>(Pos)));
  const std::size_t nz = hex.find_first_not_of('0');
  return u"$" + WidenBytes(hex.substr(nz == std::string::npos ? hex.size() - 1 : nz));
}

bool BlankOrEmpty(const std::u16string &S) { return S.empty() || S[0] == u' '; }

}  // namespace

TAddressItem::TAddressItem(TAddressBook *AOwner) : fOwner(AOwner) {
  // A new contact starts with this one flag set; clearing every field, as LoadDataFromBuffer does,
  // is therefore not the same as a fresh contact.
  fOptions = AioBit(aio_BCCSecondary);
}

TAddressItem::~TAddressItem() = default;

std::u16string TAddressItem::Attr(int Idx) { return Widen(fAttrs.ItemView(Idx)); }
void TAddressItem::SetAttr(int Idx, const std::u16string &V) { fAttrs.SetItem(Idx, Utf16ToUtf8(V)); }

void TAddressItem::SetOption(TAItemOption O, bool On) {
  if (On)
    fOptions = static_cast<std::uint16_t>(fOptions | AioBit(O));
  else
    fOptions = static_cast<std::uint16_t>(fOptions & ~AioBit(O));
}

// Off is a blank and not an empty text. SaveDataToBuffer leaves out empty values, so a flag that
// is off still gets its record.
std::u16string TAddressItem::FlagText(TAItemOption O) const { return HasOption(O) ? u"+" : u" "; }
// Any first character but a blank turns the flag on, so "0" and "-" do so too.
void TAddressItem::SetFlagText(TAItemOption O, const std::u16string &V) { SetOption(O, !BlankOrEmpty(V)); }

TSex TAddressItem::Sex() const {
  // The order of these tests decides if several of the flags are set. No flag at all means
  // unknown.
  if (HasOption(aioSex_Male)) return sexMale;
  if (HasOption(aioSex_Female)) return sexFemale;
  if (HasOption(aio_NoSex)) return sexNone;
  if (HasOption(aio_SexOther)) return sexOther;
  return sexUnknown;
}

void TAddressItem::SetSex(TSex Value) {
  // All four flags are written on every call, so at most one stays set, and sexUnknown clears them
  // all.
  SetOption(aioSex_Male, Value == sexMale);
  SetOption(aioSex_Female, Value == sexFemale);
  SetOption(aio_NoSex, Value == sexNone);
  SetOption(aio_SexOther, Value == sexOther);
}

bool TAddressItem::HasTemplate() const {
  return HasOption(aio_Template) || HasOption(aio_Reply) || HasOption(aio_Forward);
}

// ---- birthday

std::u16string ComposeDisplayName(const std::u16string &Prefix, const std::u16string &First,
                                  const std::u16string &Middle, const std::u16string &Last,
                                  const std::u16string &Suffix, int Type) {
  // The separator appears only between two non-blank parts, so a missing part leaves no stray
  // blank or comma.
  auto join = [](const std::u16string &A, const std::u16string &B, const std::u16string &Sep) {
    const std::u16string a = TrimW(A), b = TrimW(B);
    return a.empty() || b.empty() ? a + b : a + Sep + b;
  };
  auto S = [&join](const std::u16string &A, const std::u16string &B) { return join(A, B, u" "); };
  auto C = [&join](const std::u16string &A, const std::u16string &B) { return join(A, B, u", "); };
  switch (Type) {
    // Built from the inside out: "Dr.", "Ann", no middle name, "Lee" and "Jr." give "Lee", "Ann
    // Lee", "Dr. Ann Lee" and finally "Dr. Ann Lee, Jr.".
    case dntFull: return C(S(Prefix, S(First, S(Middle, Last))), Suffix);
    case dntFullSuffix: return C(S(First, S(Middle, Last)), Suffix);
    case dntLastFull: return C(Last, S(First, Middle));
    case dntFullSimple: return S(First, S(Middle, Last));
    case dntFirstLast: return S(First, Last);
    default: return {};
  }
}

bool TAddressItem::GetBirthday(TSystemTime &Birthday) {
  const std::string text(fAttrs.ItemView(26));
  // False means that no birthday is stored. A text that is there but cannot be read as a date
  // throws instead, so callers must be ready for both.
  if (text.empty()) return false;
  if (TryParseIsoDateA(text, Birthday)) return true;
  try {
    Birthday = DateTimeToSysTime(DTZToDateTimeA(text));
    return true;
  } catch (Exception &e) {
    // The contact's name is added before logging, so both the log and the caller can tell which
    // record holds the bad date.
    e.SetMessage(e.Message() + u" Address Book Item \"" + fCurName + u"\"");
    WriteExLog(u"AddrEntr", u"GetBirthday", &e);
    throw;
  }
}

void TAddressItem::SetBirthday(const TSystemTime &Birthday) {
  // Year 0 stands for no birthday and empties the attribute, which GetBirthday then reports as
  // false.
  fAttrs.SetItem(26, Birthday.wYear == 0 ? std::string() : SystemTimeToYyyymmddA(Birthday));
}

// ---- the field scheme

TAAttrType TAddressAttr::TypeOfField(int Index) {
  switch (Index) {
    case afield::Name: return taaName;
    case afield::MainEmail: return taaEmail;
    case afield::Favourite: return taaCheck;
    case afield::Groups: return taaGroup;
    case 26: return taaDate;
    default:
      if ((Index >= 22 && Index <= 25) || (Index >= 35 && Index <= 37)) return taaMultiLine;
      return taaString;
  }
}

std::u16string TAddressItem::GetIdxAttr(int Idx) {
  // Numbers in this range go straight to the stored attributes. The rest are members, flags or
  // values worked out on the spot, and an unknown number gives an empty text.
  if (Idx >= afield::FirstAttr && Idx <= afield::LastAttr) return Attr(Idx);
  switch (Idx) {
    case afield::Name: return fCurName;
    case afield::FirstName: return fFirstName;
    case afield::LastName: return fLastName;
    case afield::MiddleName: return fMiddleName;
    case afield::Groups: return GroupHandles();
    case afield::Favourite: return FlagText(aioFavourite);
    case afield::Handle: return fHandle;
    case afield::MainIndex: return IntToStrW(fMainEmail);
    case afield::Sex:
      switch (Sex()) {
        case sexMale: return u"1";
        case sexFemale: return u"2";
        case sexNone: return u"-";
        case sexOther: return u"+";
        default: return u"0";
      }
    case afield::Templates: {
      std::u16string s = u"-----";
      if (HasOption(aio_Template)) s[0] = u'+';
      if (HasOption(aio_Reply)) s[1] = u'+';
      if (HasOption(aio_Forward)) s[2] = u'+';
      if (HasOption(aio_Charset)) s[3] = u'+';
      return s;
    }
    case afield::BccSecondary: return FlagText(aio_BCCSecondary);
    case afield::DisplayNameAs: return IntToStrW(fDisplayNameAs);
    case afield::Domain: {
      const std::u16string m = MainEmail();
      const std::size_t at = m.rfind(u'@');
      return at == std::u16string::npos ? std::u16string() : m.substr(at);
    }
    case afield::TimeStamp: return WidenBytes(DateTimeToIsoBasicUtc(fTimeStamp));
    case afield::PhotoPos: return PosText(fLarge[lvPhoto].Pos);
    case afield::CertPos: return PosText(fLarge[lvCert].Pos);
    case afield::VCardPos: return PosText(fLarge[lvVCard].Pos);
    case afield::HasTemplate: return HasTemplate() ? u"1" : u"";
    case afield::AllEmails: return EmailText();
    case afield::MainEmail: return MainEmail();
    default:
      if (Idx <= afield::SecondEmail) {
        // Field -101 maps to slot 1 and -102 to slot 2. The sum is done in 64 bits because
        // negating the smallest int would overflow.
        const std::int64_t at = -static_cast<std::int64_t>(Idx) - 100;
        if (at < static_cast<std::int64_t>(fEmails.size())) return fEmails[static_cast<std::size_t>(at)];
      }
      return {};
  }
}

void TAddressItem::SetIdxAttr(int Idx, const std::u16string &Value) {
  if (Idx >= afield::FirstAttr && Idx <= afield::LastAttr) {
    SetAttr(Idx, Value);
    return;
  }
  switch (Idx) {
    // Setters are called wherever a change has side effects, such as splitting a name, updating
    // the book's handle index or joining groups. Writing the member directly would skip them.
    case afield::Name: SetName(Value); break;
    case afield::FirstName: fFirstName = Value; break;
    case afield::LastName: fLastName = Value; break;
    case afield::MiddleName: fMiddleName = Value; break;
    case afield::Groups: SetGroupHandles(Value); break;
    case afield::Favourite: SetFlagText(aioFavourite, Value); break;
    case afield::Handle: SetHandle(Value); break;
    case afield::MainIndex: {
      // A text that is no number becomes -1 and is refused, so the old main address stays
      // selected. SetMainEmailIndex also refuses an index beyond the list.
      const std::int64_t v = StrToInt64DefA(Utf16ToUtf8(TrimW(Value)), -1);
      if (v >= 0 && v <= INT32_MAX) SetMainEmailIndex(static_cast<int>(v));
      break;
    }
    case afield::Sex: {
      // Accepts the signs and digits that GetIdxAttr writes and also the letters O, N, M and F in
      // either case. Anything else, an empty text included, sets unknown.
      const char16_t c = Value.empty() ? u'\0' : UpCaseAsciiChar(Value[0]);
      switch (c) {
        case u'+': case u'O': SetSex(sexOther); break;
        case u'-': case u'N': SetSex(sexNone); break;
        case u'1': case u'M': SetSex(sexMale); break;
        case u'2': case u'F': SetSex(sexFemale); break;
        default: SetSex(sexUnknown); break;
      }
      break;
    }
    case afield::Templates: {
      const TAItemOption bits[] = {aio_Template, aio_Reply, aio_Forward, aio_Charset};
      // Positions past the end of the text clear their flag: "+" alone sets aio_Template and
      // clears the other three. The fifth character that GetIdxAttr writes is not read.
      for (std::size_t i = 0; i < 4; ++i) SetOption(bits[i], i < Value.size() && Value[i] == u'+');
      break;
    }
    case afield::BccSecondary: SetFlagText(aio_BCCSecondary, Value); break;
    case afield::DisplayNameAs: {
      const std::int64_t v = StrToInt64DefA(Utf16ToUtf8(TrimW(Value)), 0);
      fDisplayNameAs = v >= INT32_MIN && v <= INT32_MAX ? static_cast<std::int32_t>(v) : 0;
      break;
    }
    case afield::TimeStamp:
      // A time that does not read keeps the old one: the text may come from a damaged file.
      try {
        fTimeStamp = DTZToDateTime(Value);
      } catch (const std::exception &) {
      }
      break;
    // A position that cannot be read becomes -1, which counts as no stored value, since a position
    // must be above zero.
    case afield::PhotoPos: fLarge[lvPhoto].Pos = StrToInt64DefA(Utf16ToUtf8(Value), -1); break;
    case afield::CertPos: fLarge[lvCert].Pos = StrToInt64DefA(Utf16ToUtf8(Value), -1); break;
    case afield::VCardPos: fLarge[lvVCard].Pos = StrToInt64DefA(Utf16ToUtf8(Value), -1); break;
    case afield::AllEmails: ReplaceEmails(Value); break;
    case afield::MainEmail: SetMainEmail(Value); break;
    default:
      if (Idx <= afield::SecondEmail) {
        const std::int64_t at = -static_cast<std::int64_t>(Idx) - 100;
        const std::u16string v = TrimW(Value);
        if (at < static_cast<std::int64_t>(fEmails.size()))
          fEmails[static_cast<std::size_t>(at)] = v;
        else if (fEmails.empty() && !v.empty())
          fEmails.push_back(Value);
      }
      break;
  }
}

// ---- e-mail list

int TAddressItem::EmailCount() const { return std::max<int>(1, static_cast<int>(fEmails.size())); }

std::u16string TAddressItem::GetIdxEmail(int Idx) const {
  if (Idx < 0 || Idx >= static_cast<int>(fEmails.size())) return {};
  return fEmails[static_cast<std::size_t>(Idx)];
}

void TAddressItem::SetIdxEmail(int Idx, const std::u16string &Value) {
  const std::u16string v = TrimW(Value);
  if (Idx >= 0 && Idx < static_cast<int>(fEmails.size())) {
    std::u16string &slot = fEmails[static_cast<std::size_t>(Idx)];
    // The book must drop the old address before the slot is overwritten, because the slot is where
    // the old text comes from.
    if (fOwner) fOwner->DeregisterEmail(slot, this);
    slot = v;
    if (fOwner) fOwner->RegisterEmail(slot, this);
  } else if (fEmails.empty() && !v.empty()) {
    fEmails.push_back(Value);
  }
}

int TAddressItem::AddEmail(const std::u16string &Address) {
  const std::u16string v = TrimW(Address);
  // Blank addresses are refused with -1. Duplicates are not looked for, so the same address can be
  // added twice.
  if (v.empty()) return -1;
  fEmails.push_back(v);
  if (fOwner) fOwner->RegisterEmail(v, this);
  return static_cast<int>(fEmails.size()) - 1;
}

void TAddressItem::ClearEmails() {
  // Has to come before the list is cleared, as it walks the list to tell the book which addresses
  // to forget.
  DeregisterEmails();
  fEmails.clear();
  fMainEmail = 0;
}

void TAddressItem::SetMainEmail(const std::u16string &Value) {
  const std::u16string v = TrimW(Value);
  // With no address yet, the value becomes the first entry and the main one.
  if (fEmails.empty()) {
    if (v.empty()) return;
    fEmails.push_back(v);
    fMainEmail = 0;
    if (fOwner) fOwner->RegisterEmail(v, this);
    return;
  }
  for (std::size_t i = 0; i < fEmails.size(); ++i)
    if (CompareTextW(fEmails[i], v) == 0) {
      fMainEmail = static_cast<std::int32_t>(i);
      return;
    }
  SetIdxEmail(fMainEmail, v);
}

void TAddressItem::SetMainEmailIndex(int Value) {
  if (Value >= 0 && Value < static_cast<int>(fEmails.size())) fMainEmail = Value;
}

std::u16string TAddressItem::EmailText() const {
  std::u16string s;
  // Each address ends with CR LF, the last one too. ReplaceEmails reads this form back.
  for (const std::u16string &e : fEmails) s += e + u"\r\n";
  return s;
}

void TAddressItem::RegisterEmails() {
  if (fOwner)
    for (const std::u16string &e : fEmails) fOwner->RegisterEmail(e, this);
}

void TAddressItem::DeregisterEmails() {
  if (fOwner)
    for (const std::u16string &e : fEmails) fOwner->DeregisterEmail(e, this);
}

void TAddressItem::ReplaceEmails(const std::u16string &Text) {
  DeregisterEmails();
  fEmails.clear();
  std::size_t start = 0;
  while (start <= Text.size()) {
    std::size_t cr = Text.find(u'\r', start);
    const std::size_t end = cr == std::u16string::npos ? Text.size() : cr;
    if (end > start) fEmails.push_back(Text.substr(start, end - start));
    if (cr == std::u16string::npos) break;
    start = cr + 1;
    if (start < Text.size() && Text[start] == u'\n') ++start;
  }
  // The main index is kept if it still fits the new list and otherwise falls back to the first
  // address.
  if (fMainEmail >= static_cast<int>(fEmails.size())) fMainEmail = 0;
  RegisterEmails();
}

// ---- names

void TAddressItem::SetName(const std::u16string &Value) {
  fCurName = Value;
  // The name is split only while all three parts are empty, so parts that were set on their own
  // survive a later change of the name.
  if (!HasOption(aioNoName) && fFirstName.empty() && fMiddleName.empty() && fLastName.empty())
    SplitPersonName(Value, fFirstName, fMiddleName, fLastName);
}

void TAddressItem::SetHandle(const std::u16string &Value) {
  // The book needs both the new and the old handle, so this call must come before the member is
  // overwritten.
  if (fOwner) fOwner->RenameHandle(Value, fHandle, this);
  fHandle = Value;
}

std::u16string TAddressItem::FullName() {
  std::u16string r;
  // Attribute 27 goes in front of the names and attribute 28 behind them. Blank parts are left
  // out, so no double blanks arise.
  for (const std::u16string &part : {Attr(27), fFirstName, fMiddleName, fLastName, Attr(28)}) {
    const std::u16string t = TrimW(part);
    if (t.empty()) continue;
    if (!r.empty()) r += u' ';
    r += t;
  }
  return r;
}

std::u16string TAddressItem::GroupHandles() {
  if (!fOwner) return {};
  std::u16string r;
  // The lock keeps the book's group list steady during the walk. Handles come out in the book's
  // group order, whatever order the contact joined in.
  std::lock_guard lock(fOwner->Lock());
  for (int i = 0; i < fOwner->GroupCount(); ++i) {
    TAddressGroup *g = fOwner->GetGroupIdx(i);
    if (!g || !InGroup(g->fID)) continue;
    if (!r.empty()) r += u'+';
    r += g->Handle();
  }
  return r;
}

void TAddressItem::SetGroupHandles(const std::u16string &Text) {
  if (!fOwner) return;
  std::vector<TAddressGroup *> listed;
  // Handles that match no group are dropped silently here, as no list for the unknown ones is
  // passed.
  ResolveGroupHandles(Text, *fOwner, listed);
  std::lock_guard lock(fOwner->Lock());
  for (int i = 0; i < fOwner->GroupCount(); ++i) {
    TAddressGroup *g = fOwner->GetGroupIdx(i);
    if (!g) continue;
    // The text is the full membership: groups listed are joined, and groups not listed that hold
    // this contact are left.
    if (std::find(listed.begin(), listed.end(), g) != listed.end()) {
      g->AddItem(this);
      fGroups.set(g->fID);
    } else if (g->HasMember(fBookID)) {
      g->RemoveItem(this);
      fGroups.reset(g->fID);
    }
  }
  // Runs once after all joins and leaves, since whether the contact is hidden depends on the whole
  // set of its groups.
  TAddressGroup::RecalcHidden(*this);
}

// ---- texts for lists and headers

std::u16string TAddressItem::EmailNameRFC() { return QuoteIfNeededW(fCurName); }

std::u16string TAddressItem::EmailNameDisplay() {
  static constexpr std::u16string_view kDrop = u"\"(),.:;<>@[]\\";
  std::u16string r;
  // Special characters are removed where the RFC form would quote them: "Lee, Ann (Bo)" becomes
  // "Lee Ann Bo".
  for (char16_t c : fCurName)
    if (kDrop.find(c) == std::u16string_view::npos) r += c;
  return r;
}

std::u16string TAddressItem::EmailAddressRFC(int Idx) {
  // A negative index asks for the main address, which is how FindHandle in the handle lookup calls
  // it.
  const std::u16string name = EmailNameRFC(), addr = Idx < 0 ? MainEmail() : GetIdxEmail(Idx);
  return name.empty() ? addr : name + u" <" + addr + u">";
}

std::u16string TAddressItem::EmailAddressDisplay(int Idx) {
  const std::u16string name = EmailNameDisplay(), addr = Idx < 0 ? MainEmail() : GetIdxEmail(Idx);
  return name.empty() ? addr : name + u" <" + addr + u">";
}

// ---- large values

std::optional<std::string> TAddressItem::LargeValue(TLargeKind K) {
  TLargeValue &v = fLarge[K];
  // Bytes already in memory win over the file. A read that yields nothing is not remembered, so
  // the next call tries the file again.
  if (v.Data) return v.Data;
  if (v.Pos > 0 && fOwner) v.Data = fOwner->FileSide().ReadLargeValue(*fOwner, v.Pos);
  return v.Data;
}

void TAddressItem::SetLargeValue(TLargeKind K, const std::optional<std::string> &Data) {
  TLargeValue &v = fLarge[K];
  // The old bytes go first, so that a failure further down cannot leave them cached as if they
  // were the new value.
  v.Data.reset();
  if (fOwner) {
    TAddressBook &book = *fOwner;
    // The value and the record that points at it are written in one lock
    // session: another program that rewrote the file between the two would
    // leave the record pointing at what the file holds there then.
    const bool session = Data && !book.ReadOnly() && book.FileSide().UpdateChanges(book, abuLock);
    // The depth is counted so that a scope nested in another one leaves the file open; only the
    // outermost closes it. The destructor also does this when an exception leaves the block.
    ++book.FileScopeDepth;
    struct TEndSession {
      TAddressBook &Book;
      ~TEndSession() {
        if (--Book.FileScopeDepth == 0) Book.FileSide().CloseFile(Book);
      }
    } end{book};
    if (Data) {
      // Without a lock session the position is 0 and the value is held in memory only, where
      // ReleaseLargeValue will not drop it.
      v.Pos = session ? book.FileSide().StoreLargeValue(book, *Data) : 0;
      v.Data = Data;
    } else {
      v.Pos = 0;
    }
    // Called inside the scope, after position and bytes are set, so the record is written with the
    // new position and before the file is closed.
    book.ItemModified(this);
  } else {
    v.Data = Data;
  }
}

void TAddressItem::ReleaseLargeValue(TLargeKind K) {
  // A contact without a book holds its only copy.
  if (fOwner && fLarge[K].Pos > 0) fLarge[K].Data.reset();
}

bool TAddressItem::HasLargeValue(TLargeKind K) const {
  const TLargeValue &v = fLarge[K];
  if (v.Pos > 0) return true;
  // Empty certificate data counts as no certificate, while an empty photo or vCard that is in
  // memory counts as present.
  return K == lvCert ? v.Data && !v.Data->empty() : v.Data.has_value();
}

std::optional<std::string> TAddressItem::GivePhotoAway() {
  TLargeValue &v = fLarge[lvPhoto];
  // Works like LargeValue but does not keep what it read, so handing out many photos does not fill
  // the contacts with their bytes.
  if (v.Data) return v.Data;
  if (v.Pos > 0 && fOwner) return fOwner->FileSide().ReadLargeValue(*fOwner, v.Pos);
  return std::nullopt;
}

void TAddressItem::SetCertsA(const std::optional<std::string> &Cert, const std::string &Subjects,
                             const std::string &KeyIDs, const std::string &IssuersSerials, const std::string &Emails) {
  SetCerts(Cert, WidenBytes(Subjects), WidenBytes(KeyIDs), WidenBytes(IssuersSerials), WidenBytes(Emails));
}

void AddContactCertificates(TAddressItem &C, const std::string &Data, TCertWrapperSource *Source) {
  // The new data is imported on top of the certificates the contact already has. If the import
  // yields nothing, the exception leaves the contact unchanged.
  const std::optional<std::string> current = C.Cert();
  std::optional<TCertImport> r = ImportCertificatesFromFiles(current.value_or(std::string()), {Data}, Source, 0);
  if (!r) throw Exception(u"the value holds no certificate");
  C.SetCerts(r->Store, CertListSubjectsText(r->Certs), CertListKeyIdsText(r->Certs),
             CertListIssuerSerialsText(r->Certs), CertListEmailsText(r->Certs));
}

void TAddressItem::StoreLargeValuesIn(TAddressBook &Book) {
  // Only values in memory are stored. One known just by its position keeps that position, so a
  // caller moving the contact to another book's file must first load it through LargeValue.
  for (TLargeValue &v : fLarge)
    if (v.Data) v.Pos = Book.FileSide().StoreLargeValue(Book, *v.Data);
}

void TAddressItem::SetCerts(const std::optional<std::string> &Cert, const std::u16string &Subjects,
                            const std::u16string &KeyIDs, const std::u16string &IssuersSerials,
                            const std::u16string &Emails) {
  // The four texts are set before the value, because SetLargeValue ends by reporting the contact
  // as modified and the texts must be in place by then.
  SetAttr(30, Subjects);
  SetAttr(31, Emails);
  SetAttr(32, IssuersSerials);
  SetAttr(34, KeyIDs);
  SetLargeValue(lvCert, Cert);
}

// ---- copies and comparisons

int TAddressItem::Assign(TAddressItem &Source, bool LargeValues) {
  // A contact of a book stores the values it takes over and writes its
  // record in one lock session, as SetLargeValue does. (A book waiting for
  // its reload is not opened here: the reload would free this contact.)
  struct TSession {
    TAddressBook *Book = nullptr;
    ~TSession() {
      // Ends the session on every way out of Assign, and does nothing if no session was opened.
      if (Book && --Book->FileScopeDepth == 0) Book->FileSide().CloseFile(*Book);
    }
  } session;
  if (fOwner && LargeValues && !fOwner->ReadOnly() && !fOwner->NeedReload() &&
      (Source.HasLargeValue(lvPhoto) || Source.HasLargeValue(lvCert) || Source.HasLargeValue(lvVCard))) {
    fOwner->FileSide().UpdateChanges(*fOwner, abuLock);
    session.Book = fOwner;
    ++fOwner->FileScopeDepth;
  }
  int changes = 0;
  // Kept from before the copy, so that the end of the method can see a favourite mark that was
  // lost as well as one gained.
  const std::uint16_t oldOptions = fOptions;
  if (EmailText() != Source.EmailText()) {
    // Clearing and adding one by one lets the book forget the old addresses and register the new
    // ones.
    ClearEmails();
    for (const std::u16string &e : Source.fEmails) AddEmail(e);
    ++changes;
  }
  // Positions and group memberships have a meaning within one book only. Two contacts without a
  // book do not count as sharing one.
  const bool sameBook = fOwner && fOwner == Source.fOwner;
  // The stored attributes compare and copy as the bytes they are kept in.
  for (int f = afield::FirstAttr; f <= afield::LastAttr; ++f) {
    const std::string_view v = Source.fAttrs.ItemView(f);
    if (v != fAttrs.ItemView(f)) {
      fAttrs.SetItem(f, std::string(v));
      ++changes;
    }
  }
  for (int f = afield::DisplayNameAs; f < afield::FirstAttr; ++f) {
    if (f == afield::Groups && !sameBook) continue;
    const std::u16string v = Source.GetIdxAttr(f);
    if (v != GetIdxAttr(f)) {
      SetIdxAttr(f, v);
      ++changes;
    }
  }
  for (TLargeKind k : {lvPhoto, lvVCard}) {
    if (!LargeValues) break;
    TLargeValue &mine = fLarge[k];
    const TLargeValue &theirs = Source.fLarge[k];
    if (mine.Pos != theirs.Pos || (mine.Pos <= 0 && theirs.Pos <= 0 && theirs.Data)) {
      // Within one book both contacts can point at the same stored value, so nothing is written to
      // the file again.
      if (sameBook) {
        mine.Pos = theirs.Pos;
        mine.Data = theirs.Data;
      } else {
        // Across books the bytes are read through the source and stored anew, because a position
        // is valid only in its own file.
        const std::optional<std::string> data = Source.LargeValue(k);
        if (fOwner) {
          mine.Data.reset();
          mine.Pos = data ? fOwner->FileSide().StoreLargeValue(*fOwner, *data) : 0;
          mine.Data = data;
        } else {
          mine.Data = data;
          mine.Pos = 0;
        }
        // Frees the bytes that the read above may have cached in the source. They can be read from
        // its file again.
        Source.ReleaseLargeValue(k);
      }
      ++changes;
    }
  }
  if (!LargeValues) {
  } else if (fLarge[lvCert].Pos != Source.fLarge[lvCert].Pos && sameBook) {
    fLarge[lvCert].Pos = Source.fLarge[lvCert].Pos;
    // The cached bytes belong to the old position and must go, or the next read would return the
    // former certificate.
    fLarge[lvCert].Data.reset();
    ++changes;
  } else if (!sameBook && Source.HasCert()) {
    // The certificate is taken over without comparing its bytes, so this branch counts as a change
    // on every call, even between equal contacts.
    const std::optional<std::string> cert = Source.Cert();
    SetAttr(30, Source.Attr(30));
    SetAttr(34, Source.Attr(34));
    SetAttr(32, Source.Attr(32));
    SetAttr(31, Source.Attr(31));
    fLarge[lvCert].Data.reset();
    fLarge[lvCert].Pos = fOwner && cert ? fOwner->FileSide().StoreLargeValue(*fOwner, *cert) : 0;
    fLarge[lvCert].Data = cert;
    ++changes;
  }
  // The source's time is taken over even when nothing else changed, and it is handed to the book
  // below instead of a new one.
  fTimeStamp = Source.fTimeStamp;
  if (changes > 0 && fOwner) {
    // The menu is marked if the contact was a favourite before or after the copy, since either way
    // its entry may differ.
    if (((oldOptions | fOptions) & AioBit(aioFavourite)) != 0) fOwner->MenuModified = true;
    fOwner->ItemModifiedEx(this, fTimeStamp);
  }
  return changes;
}

bool TAddressItem::Equal(TAddressItem &Other) {
  // The lists must agree in order and in upper and lower case.
  if (fEmails != Other.fEmails) return false;
  // Attributes above 28 are not compared, so differences in the certificate texts at 30, 31, 32
  // and 34 do not make two contacts unequal.
  for (int i = 0; i <= 28; ++i)
    if (fAttrs.ItemView(i) != Other.fAttrs.ItemView(i)) return false;
  for (int f = afield::MiddleName; f <= afield::Name; ++f)
    if (GetIdxAttr(f) != Other.GetIdxAttr(f)) return false;
  return true;
}

bool TAddressItem::QuickSearch(const std::u16string &Text, unsigned Options) {
  // With aqsSourceUpper the caller vouches that the text is in upper case already, which saves
  // converting it again for each contact. Lower-case text passed with that flag finds nothing. An
  // empty text is found in any name or address that is looked at.
  const std::u16string t = (Options & aqsSourceUpper) ? Text : UpperCaseW(Text);
  auto has = [&](const std::u16string &S) { return UpperCaseW(S).find(t) != std::u16string::npos; };
  if ((Options & aqsName) && has(fCurName)) return true;
  if ((Options & aqsMainEmail) && has(MainEmail())) return true;
  if (Options & aqsEmails)
    for (std::size_t i = (Options & aqsMainEmail) ? 1 : 0; i < fEmails.size(); ++i)
      if (has(fEmails[i])) return true;
  return false;
}

// ---- record body

void TAddressItem::SaveDataToBuffer(std::vector<std::uint8_t> &Buffer, std::int32_t &DataSize) {
  Buffer.clear();
  auto put = [&](int f) {
    const std::string v = Utf16ToUtf8(GetIdxAttr(f));
    // Empty values get no record. That loses nothing, because loading clears the fields first.
    if (!v.empty()) addrbook::PutField(Buffer, f, v);
  };
  for (int f = afield::DisplayNameAs; f <= afield::Favourite; ++f) put(f);
  for (int f = afield::MiddleName; f <= afield::LastAttr; ++f) put(f);
  put(afield::AllEmails);
  // Must follow the full list: SetMainEmail looks the address up there. Read first, it would
  // become the sole entry, and the list arriving afterwards would replace it and leave the first
  // address selected.
  put(afield::MainEmail);
  if (fLarge[lvPhoto].Pos > 0) put(afield::PhotoPos);
  if (fLarge[lvCert].Pos > 0) put(afield::CertPos);
  if (fLarge[lvVCard].Pos > 0) put(afield::VCardPos);
  // Marks the end of the body, where LoadDataFromBuffer stops reading.
  addrbook::PutInt(Buffer, afield::BodyEnd);
  DataSize = static_cast<std::int32_t>(Buffer.size());
}

void TAddressItem::LoadDataFromBuffer(const std::uint8_t *Buffer, std::int32_t Size) {
  // Memberships are kept by the groups: clearing field -5 here would write them.
  for (int f = afield::DisplayNameAs; f < afield::FirstAttr; ++f)
    if (f != afield::Groups) SetIdxAttr(f, {});
  fAttrs.Clear();
  addrbook::TBodyReader r(Buffer, Size);
  std::int32_t field = 0, len = 0;
  std::string bytes;
  // Each record is a field number, a length and that many bytes. The end mark has no length, so it
  // is tested before one is read.
  while (r.ReadInt(field) && field != afield::BodyEnd) {
    // A length that is negative or runs past the body ends it with what was read.
    if (!r.ReadInt(len) || !r.ReadBytes(len, bytes)) break;
    const bool known = (field >= afield::DisplayNameAs && field <= afield::LastAttr) ||
                       field == afield::AllEmails || field == afield::MainEmail || field == afield::PhotoPos ||
                       field == afield::CertPos || field == afield::VCardPos;
    // The bytes of an unknown field have been read already, so skipping it leaves the reader at
    // the next record and the rest still loads.
    if (!known || len <= 0) continue;
    // An attribute is kept as UTF-8: valid UTF-8 bytes are taken as they are
    // (decoding and encoding them again gives the same bytes).
    if (field >= afield::FirstAttr && IsValidUtf8(bytes))
      fAttrs.SetItem(field, bytes);
    else
      SetIdxAttr(field, DecodeUtf8OrAnsi(bytes));
  }
}

std::shared_ptr<IPLXAddrBookContact> TAddressItem::PlxIntf() {
  // The plugin interface is created on the first call, and later calls share the same object.
  if (!fPlxIntf) fPlxIntf = AddrBookPluginServices().CreateContactIntf(this);
  return fPlxIntf;
}
