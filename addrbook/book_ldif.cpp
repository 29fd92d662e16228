#include "addrbook/book_ldif.h"

#include <algorithm>
#include <climits>
#include <memory>
#include <mutex>
#include <map>
#include <set>
#include <unordered_map>

#include "addrbook/address_book.h"
#include "addrbook/contact_certs.h"
#include "addrbook/ldap_messages.h"
#include "foundation/charsets.h"
#include "foundation/date_time.h"
#include "foundation/report_except.h"
#include "foundation/startup_mgr.h"
#include "foundation/text_reader.h"
#include "foundation/text_utils.h"
#include "msgformat/mime_coders.h"
#include "platform/message_loop.h"
#include "platform/utf.h"

namespace {

struct TAttrField {
  const char *Name;
  int Field;
};

// The attributes written for a contact, in the order they are written.
// Own: the attribute is none of inetOrgPerson's (with organizationalPerson's
// and person's) and needs the program's auxiliary class "xpellamContact"
// (resources/ldap/pellam-schema.ldif) in a directory.
struct TExportField {
  const char *Name;
  int Field;
  bool Own;
};
constexpr TExportField kExportTable[] = {
    {"cn", -1, false}, {"mail", -100, false}, {"mail", -99, false}, {"modifyTimeStamp", -32, false},
    {"givenName", -2, false}, {"sn", -3, false}, {"initials", -4, false}, {"uid", -7, false},
    {"gender", -9, true}, {"homePostalAddress", 0, false}, {"homeLocation", 1, true}, {"homeState", 2, true},
    {"homePostalCode", 3, true}, {"homeCountry", 4, true}, {"homePhone", 5, false},
    {"otherFacsimileTelephoneNumber", 6, true}, {"mobile", 7, false}, {"homeURL", 8, true}, {"o", 9, false},
    {"streetAddress", 10, false}, {"location", 11, true}, {"st", 12, false}, {"postalCode", 13, false},
    {"c", 14, true}, {"title", 15, false}, {"ou", 16, false}, {"physicalDeliveryOfficeName", 17, false},
    {"telephoneNumber", 18, false}, {"facsimileTelephoneNumber", 19, false}, {"pager", 20, false},
    {"URL", 21, true}, {"comment", 22, true}, {"xpellamNewTemplate", 23, true},
    {"xpellamReplyTemplate", 24, true}, {"xpellamForwardTemplate", 25, true},
    {"xpellamTemplateOptions", -10, true}, {"xpellamBirthday", 26, true}, {"xpellamNamePrefix", 27, true},
    {"xpellamNameSuffix", 28, true}, {"xpellamFavourite", -6, true}, {"xpellamCharset", 29, true},
    {"jpegPhoto", -91, false}, {"userPKCS12", -102, false}, {"xpellamNewTemplateUTF7", 35, true},
    {"xpellamReplyTemplateUTF7", 36, true}, {"xpellamForwardTemplateUTF7", 37, true},
};

// A country that is not a two-letter code does not fit the directory's "c"
// (Country String): it goes out as the program's own attribute.
constexpr const char *kOwnCountry = "xpellamCountry";

// Import codes besides the contact fields: a display name used only when the
// entry has none, and certificate values.
constexpr int kImportNameIfNone = -30;
constexpr int kImportFirstCert = -104, kImportLastCert = -101, kImportPkcs12 = -102;

// The attributes read, by lower-cased name: made by the start-up step
// "InitializeAbLDif" (or at the first look-up) and freed at shutdown.
std::mutex gImportTableLock;
std::unique_ptr<std::map<std::string, int>> gImportTable;

std::unique_ptr<std::map<std::string, int>> MakeImportTable() {
  static constexpr TAttrField rows[] = {
      {"display-name", -1}, {"cn", -30}, {"commonName", -30}, {"mail", -100}, {"otherMailbox", -99},
      {"givenName", -2}, {"sn", -3}, {"surname", -3}, {"st", 12}, {"c", 14}, {"countryName", 14}, {"co", 9},
      {"organizationName", 9}, {"o", 9}, {"ou", 16}, {"gender", -9}, {"organizationalUnitName", 16},
      {"URL", 21}, {"homeURL", 8}, {"homePhone", 5}, {"homeLocation", 1}, {"homeState", 2},
      {"homePostalCode", 3}, {"homeCountry", 4}, {"facsimileTelephoneNumber", 19},
      {"otherFacsimileTelephoneNumber", 6}, {"OfficeFax", 19}, {"mobile", 7}, {"cellPhone", 7},
      {"pagerPhone", 20}, {"otherPager", 20}, {"OfficePager", 20}, {"pager", 20}, {"info", 22}, {"title", 15},
      {"l", 11}, {"location", 11}, {"locality", 11}, {"telephoneNumber", 18}, {"homePostalAddress", 0},
      {"postalAddress", 10}, {"streetAddress", 10}, {"street", 10}, {"department", 16}, {"comment", 22},
      {"postalCode", 13}, {"physicalDeliveryOfficeName", 17}, {"initials", -4}, {"xmozillaname", -7},
      {"uid", -7}, {"uniqueIdentifier", -7}, {"xpellamNewTemplate", 23}, {"xpellamReplyTemplate", 24},
      {"xpellamForwardTemplate", 25}, {"xpellamTemplateOptions", -10}, {"xpellamBirthday", 26},
      {"xpellamNamePrefix", 27}, {"xpellamNameSuffix", 28}, {"xpellamCharset", 29},
      {"modifyTimeStamp", -32}, {"xpellamFavourite", -6}, {"photo", -91}, {"jpegPhoto", -91},
      {"xpellamCountry", 14}, {"userSMIMECertificate", -101},
      {"userPKCS12", -102}, {"userCertificate", -104}, {"cACertificate", -103},
      {"xpellamNewTemplateUTF7", 35}, {"xpellamReplyTemplateUTF7", 36}, {"xpellamForwardTemplateUTF7", 37},
  };
  auto m = std::make_unique<std::map<std::string, int>>();
  for (const TAttrField &r : rows) m->emplace(LowerCaseAsciiA(r.Name), r.Field);
  return m;
}

void InitializeAbLDif() {
  std::lock_guard lock(gImportTableLock);
  if (!gImportTable) gImportTable = MakeImportTable();
}

void FinalizeAbLDif() {
  std::lock_guard lock(gImportTableLock);
  gImportTable.reset();
}

TStartupRegistration gInitializeAbLDif(InitializeAbLDif, slmStartImmediately, 0, u"InitializeAbLDif");
TStartupRegistration gFinalizeAbLDif(FinalizeAbLDif, slmShutdown, INT32_MAX, u"FinalizeAbLDif");

// The program's own group attributes and the group fields they carry.
constexpr TAttrField kGroupAttrs[] = {
    {"xpellamNewTemplate", 2},     {"xpellamReplyTemplate", 3},     {"xpellamForwardTemplate", 4},
    {"xpellamCharset", 7},         {"xpellamOptions", 6},           {"xpellamNewTemplateUTF7", 8},
    {"xpellamReplyTemplateUTF7", 9}, {"xpellamForwardTemplateUTF7", 10},
};

// Fields a directory server is never trusted with: the templates run as
// macros when the user writes to the contact.
bool IsTemplateField(int Field) {
  return (Field >= 23 && Field <= 25) || (Field >= 35 && Field <= 37) || Field == afield::Templates;
}

// ---- writing

// Where the lines go, and whether non-ASCII values go out in the ANSI code page.
struct TLdifOut {
  TStream &Out;
  bool Ansi = false;
};

void WriteLine(TLdifOut &W, const std::string &Text) {
  W.Out.WriteString(Text);
  W.Out.WriteString("\r\n");
}

// A value that may stand after ": " as it is: bytes 32..127 only, and
// neither a leading blank, colon or "<" nor a trailing blank, which readers
// would take for part of the syntax.
bool IsPlainValue(const std::string &Bytes) {
  for (unsigned char c : Bytes)
    if (c < 32 || c > 127) return false;
  if (Bytes.front() == ' ' || Bytes.front() == ':' || Bytes.front() == '<' || Bytes.back() == ' ') return false;
  return true;
}

// False (and nothing written) for an empty value.
bool WriteAttr(TLdifOut &W, const std::string &Name, const std::u16string &Value) {
  if (Value.empty()) return false;
  const std::string bytes = Utf16ToUtf8(Value);
  if (IsPlainValue(bytes)) {
    WriteLine(W, Name + ": " + bytes);
    return true;
  }
  const std::string data = W.Ansi ? UnicodeToCodePage(Value, LegacyAnsiCodePage()) : bytes;
  WriteLine(W, Name + ":: " + Base64Coder().EncodeStr(data));
  return true;
}

// "NAME::" and the bytes in base64, 48 bytes to a continuation line. No
// ";binary": directories take it only for certificate syntaxes.
void WriteBinary(TLdifOut &W, const std::string &Name, const std::string &Data) {
  WriteLine(W, Name + "::");
  for (std::size_t at = 0; at < Data.size(); at += 48)
    WriteLine(W, " " + Base64Coder().Encode(Data.data() + at, std::min<std::size_t>(48, Data.size() - at)));
}

// A time as the directory's GeneralizedTime: "YYYYMMDDHHMMSSZ" in UTC.
std::string GeneralizedTime(TDateTime Time) {
  std::string s = DateTimeToIsoBasicUtc(Time);
  if (const std::size_t t = s.find('T'); t != std::string::npos) s.erase(t, 1);
  return s;
}

bool IsCountryCode(const std::u16string &Value) {
  auto letter = [](char16_t c) { return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z'); };
  return Value.size() == 2 && letter(Value[0]) && letter(Value[1]);
}

std::string EscapeDnPart(const std::u16string &Text) {
  const std::string bytes = Utf16ToUtf8(Text);
  std::string out;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const char c = bytes[i];
    const bool special = c == ',' || c == '+' || c == '"' || c == '\\' || c == '<' || c == '>' || c == ';' ||
                         c == '=' || (i == 0 && (c == '#' || c == ' ')) || (i + 1 == bytes.size() && c == ' ');
    if (special) out += '\\';
    out += c;
  }
  return out;
}

void ExportContact(TLdifOut &W, TAddressItem &C) {
  WriteAttr(W, "dn", LdifDistinguishedName(C.Name(), C.MainEmail()));
  bool own = false;
  for (const TExportField &row : kExportTable) {
    bool written = false;
    switch (row.Field) {
      case afield::AllEmails:
        // The main address went first; the further ones follow as more values of "mail".
        for (int i = 0; i < static_cast<int>(C.Emails().size()); ++i)
          if (i != C.MainEmailIndex()) WriteAttr(W, row.Name, C.Emails()[static_cast<std::size_t>(i)]);
        break;
      case afield::TimeStamp: WriteLine(W, std::string(row.Name) + ": " + GeneralizedTime(C.fTimeStamp)); break;
      case afield::LastName:
        // The person class needs a surname: a contact without one gives its display name.
        written = WriteAttr(W, row.Name, C.fLastName.empty() ? C.Name() : C.fLastName);
        break;
      case afield::Sex:
        if (C.Sex() == sexMale) WriteLine(W, std::string(row.Name) + ": male");
        if (C.Sex() == sexFemale) WriteLine(W, std::string(row.Name) + ": female");
        written = C.Sex() == sexMale || C.Sex() == sexFemale;
        break;
      case afield::PhotoPos:
        if (C.HasPhoto())
          if (const std::optional<std::string> photo = C.GivePhotoAway()) WriteBinary(W, row.Name, *photo);
        break;
      case kImportPkcs12:
        if (C.HasCert()) {
          if (const std::optional<std::string> cert = C.Cert()) WriteBinary(W, row.Name, *cert);
          if (C.Owner()) C.ReleaseLargeValue(TAddressItem::lvCert);
        }
        break;
      case 14: {
        const std::u16string country = C.GetIdxAttr(row.Field);
        // inetOrgPerson allows no "c" either: both need the class of the program's own.
        written = WriteAttr(W, IsCountryCode(country) ? row.Name : kOwnCountry, country);
        break;
      }
      case afield::Favourite:
      case afield::Templates: {
        // Flags of "+" marks: all off is what an entry without the attribute gives too.
        const std::u16string flags = C.GetIdxAttr(row.Field);
        if (flags.find(u'+') != std::u16string::npos) written = WriteAttr(W, row.Name, flags);
        break;
      }
      default: written = WriteAttr(W, row.Name, C.GetIdxAttr(row.Field)); break;
    }
    own = own || (written && row.Own);
  }
  WriteLine(W, "objectclass: top");
  WriteLine(W, "objectclass: person");
  WriteLine(W, "objectclass: organizationalPerson");
  WriteLine(W, "objectclass: inetOrgPerson");
  if (own) WriteLine(W, "objectclass: xpellamContact");
  WriteLine(W, "");
}

// The group's own attributes (its handle, display name, comment and the
// program's settings) need the auxiliary class "xpellamGroup".
void ExportGroup(TLdifOut &W, TAddressGroup &G) {
  WriteAttr(W, "dn", LdifDistinguishedName(G.Handle(), {}));
  WriteAttr(W, "cn", G.fName);
  WriteAttr(W, "uid", G.Handle());
  WriteLine(W, "modifyTimeStamp: " + GeneralizedTime(G.fTimeStamp));
  WriteAttr(W, "display-name", G.fName);
  WriteAttr(W, "comment", G.fComment);
  for (const TAttrField &a : kGroupAttrs) WriteAttr(W, a.Name, G.GetIdxAttr(a.Field));
  WriteLine(W, "objectclass: top");
  WriteLine(W, "objectclass: groupOfNames");
  WriteLine(W, "objectclass: xpellamGroup");
  bool anyMember = false;
  for (int i = 0; i < G.Count(); ++i)
    if (TAddressItem *m = G.GetItem(i))
      anyMember = WriteAttr(W, "member", LdifDistinguishedName(m->Name(), m->MainEmail())) || anyMember;
  // groupOfNames needs a member: an empty group names the empty one, which
  // stands for no entry.
  if (!anyMember) WriteLine(W, "member:");
  WriteLine(W, "");
}

// ---- reading

void LogImport(const std::u16string &Text, const std::exception *E = nullptr) {
  WriteExLog(u"ABLdif", Text, E);
}

// Strict base64 (blanks allowed): a value that does not decode is a bad line.
std::string DecodeBase64Value(const std::string &Text) {
  std::string clean;
  clean.reserve(Text.size());
  for (char c : Text) {
    if (c == ' ' || c == '\t') continue;
    const bool digit = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
                       c == '/' || c == '=';
    if (!digit) throw Exception(u"the base64 value holds a character outside its alphabet");
    clean += c;
  }
  const std::size_t pad = clean.find('=');
  if (clean.size() % 4 != 0 || (pad != std::string::npos && pad + 2 < clean.size()) ||
      (pad != std::string::npos && clean.find_first_not_of('=', pad) != std::string::npos))
    throw Exception(u"the base64 value is cut short");
  return Base64Coder().DecodeStr(clean);
}

std::u16string DecodeValue(const TLDAPItem::TValue &V) { return DecodeUtf8OrAnsi(V.Text); }

const std::vector<TLDAPItem::TValue> *Values(const TLDAPItem &Entry, const std::string &LowerName) {
  auto it = Entry.Values().find(LowerName);
  return it == Entry.Values().end() || it->second.empty() ? nullptr : &it->second;
}

std::string FirstRaw(const TLDAPItem &Entry, const std::string &LowerName) {
  const auto *v = Values(Entry, LowerName);
  return v ? TrimA(v->front().Text) : std::string();
}

std::u16string FirstText(const TLDAPItem &Entry, std::initializer_list<const char *> Names) {
  for (const char *n : Names)
    if (const auto *v = Values(Entry, n))
      if (!v->front().Text.empty()) return DecodeValue(v->front());
  return {};
}

struct TPendingGroup {
  bool Unique = false;  // groupOfUniqueNames: members name contacts by uid
  std::u16string Name, Handle, Comment;
  std::vector<std::pair<int, std::u16string>> Own;  // the program's own attributes: group field, value
  std::vector<std::u16string> Members;
};

class TLdifReader {
public:
  TLdifReader(TAddressBook &ABook, std::vector<TAddressItem *> *AItems, TCertWrapperSource *ACertSource)
      : Book(ABook), Items(AItems), CertSource(ACertSource) {}

  void Line(const std::string &S) {
    if (!S.empty() && (S[0] == ' ' || S[0] == '\t')) {
      if (fPending.size() + S.size() > kMaxLine)
        fOversized = true;
      else if (!fOversized)
        fPending.append(S, 1, std::string::npos);
      return;
    }
    Complete();
    if (S.empty()) {
      EndEntry();
      return;
    }
    fPending = S;
    fOversized = false;
  }

  void Finish() {
    Complete();
    EndEntry();
    MakeGroups();
  }

  std::vector<TAddressGroup *> NewGroups;

private:
  // A base64 line of a value at the size limit, with room for its name.
  static constexpr std::size_t kMaxLine = kLdifMaxValueSize / 3 * 4 + 4096;

  void Complete() {
    if (fPending.empty()) return;
    std::string line;
    line.swap(fPending);
    if (line[0] == '#') return;  // a comment, with its continuation lines
    if (fOversized) {
      LogImport(u"Import: a value above 16 MB skipped (" + DecodeUtf8OrAnsi(line.substr(0, line.find(':'))) + u")");
      return;
    }
    try {
      CompleteLine(line);
    } catch (const std::exception &E) {
      LogImport(u"Import: " + DecodeUtf8OrAnsi(line.substr(0, 256)), &E);
    }
  }

  void CompleteLine(const std::string &L) {
    const std::size_t colon = L.find(':');
    if (colon == std::string::npos || colon + 1 == L.size()) return;
    const std::string attr = UpperCaseAsciiA(TrimA(L.substr(0, colon)));
    // Attribute name and options.
    std::vector<std::string> parts;
    for (std::size_t at = 0;;) {
      const std::size_t semi = attr.find(';', at);
      parts.push_back(attr.substr(at, semi == std::string::npos ? std::string::npos : semi - at));
      if (semi == std::string::npos) break;
      at = semi + 1;
    }
    const std::string name = LowerCaseAsciiA(parts[0]);
    bool binary = false, tagged = false;
    for (std::size_t i = 1; i < parts.size(); ++i) {
      if (parts[i] == "BINARY") binary = true;
      if (parts[i].rfind("LANG-", 0) == 0) tagged = true;
    }
    if (name == "version" && !fStarted) return;
    if (L[colon + 1] == '<') return;  // a URL value: never opened
    fStarted = true;
    // The first language-tagged value of a name sets the plain ones before it aside.
    if (tagged && fTagged.insert(name).second) fEntry.SetAttrBin(name, nullptr, -2, nullptr, 0);
    if (L[colon + 1] == ':') {
      const std::string value = DecodeBase64Value(L.substr(colon + 2));
      if (value.size() > kLdifMaxValueSize) {
        LogImport(u"Import: a value above 16 MB skipped (" + DecodeUtf8OrAnsi(parts[0]) + u")");
        return;
      }
      // Photos and certificates are bytes with or without ";binary" (directories refuse it for most of them).
      int field = 0;
      if (!binary && LdifImportField(name, field))
        binary = field == afield::PhotoPos || (field >= kImportFirstCert && field <= kImportLastCert);
      if (tagged || !binary) {
        fEntry.SetAttr(name, value, -1);
      } else {
        fEntry.SetAttrBin(name, &value, -1, value.data(), value.size());
      }
      return;
    }
    std::string value = L.substr(colon + 1);
    if (!value.empty() && value[0] == ' ') value.erase(0, 1);
    while (!value.empty() && static_cast<unsigned char>(value.back()) <= ' ') value.pop_back();
    if (tagged || !fTagged.count(name)) {
      fEntry.SetAttr(name, value, -1);
    }
  }

  bool HasObjectClass(const char *Class) const {
    if (const auto *v = Values(fEntry, "objectclass"))
      for (const TLDAPItem::TValue &c : *v)
        if (LowerCaseAsciiA(TrimA(c.Text)) == LowerCaseAsciiA(Class)) return true;
    return false;
  }

  void EndEntry() {
    if (!fStarted) return;
    try {
      if (Values(fEntry, "changetype")) {
        // Change records are not contacts.
      } else if (HasObjectClass("groupOfNames") || HasObjectClass("groupOfUniqueNames")) {
        SetGroupAside();
      } else {
        AddPerson();
      }
    } catch (const std::exception &E) {
      LogImport(u"ImportLDIF", &E);
    }
    fEntry = TLDAPItem();
    fTagged.clear();
    fStarted = false;
  }

  void SetGroupAside() {
    TPendingGroup g;
    g.Unique = !HasObjectClass("groupOfNames");
    g.Name = FirstText(fEntry, {"display-name", "cn", "commonname"});
    g.Handle = FirstText(fEntry, {"uid", "uniqueidentifier", "cn", "commonname"});
    if (g.Handle.empty()) return;
    g.Comment = FirstText(fEntry, {"notes", "comment", "memo"});
    for (const TAttrField &a : kGroupAttrs)
      if (const auto *v = Values(fEntry, LowerCaseAsciiA(a.Name))) g.Own.emplace_back(a.Field, DecodeValue(v->front()));
    if (const auto *v = Values(fEntry, g.Unique ? "uniquemember" : "member"))
      for (const TLDAPItem::TValue &m : *v) g.Members.push_back(DecodeValue(m));
    fGroups.push_back(std::move(g));
  }

  void AddPerson() {
    TAddressItem tmp;
    tmp.SetOption(aioNoName, true);
    bool any = false;
    // A surname that is the whole common name stood in for a missing one (the
    // person class needs a surname): the name parts come from the name.
    const std::string cn = FirstRaw(fEntry, "cn"), sn = FirstRaw(fEntry, "sn");
    const bool snForName = !sn.empty() && sn == cn;
    for (const auto &[name, values] : fEntry.Values()) {
      int field = 0;
      if (values.empty() || !LdifImportField(name, field)) continue;
      if (snForName && name == "sn") continue;
      any = true;
      try {
        ApplyField(tmp, field, values);
      } catch (const std::exception &E) {
        // Photos and certificates are bytes (a store may hold a key): only their name is logged.
        const bool bytes = field == afield::PhotoPos || (field >= kImportFirstCert && field <= kImportLastCert);
        const std::u16string value = bytes ? std::u16string() : DecodeValue(values.back()).substr(0, 256);
        LogImport(u"3 \"" + DecodeUtf8OrAnsi(name) + u":" + value + u"\"", &E);
      }
    }
    // An entry without a single contact attribute (the directory's own
    // entries, a "version" line) makes no contact.
    if (!any) return;
    tmp.SetOption(aioNoName, false);
    if (tmp.fFirstName.empty() && tmp.fMiddleName.empty() && tmp.fLastName.empty()) tmp.SetName(tmp.Name());

    TAddressItem *found = FindSame(tmp);
    TAddressItem *result = found;
    if (found) {
      if (tmp.fTimeStamp > found->fTimeStamp + 0.00027778) found->Assign(tmp);
    } else {
      result = Book.Add(&tmp);
      if (result && fByNameMade) fByName.emplace(result->Name(), result);
    }
    if (!result) return;
    if (Items) Items->push_back(result);
    // Kept as read: only groups look them up, once the whole file is read.
    TReference ref;
    if (const auto *dn = Values(fEntry, "dn")) ref.Dn = dn->front().Text;
    if (const auto *uid = Values(fEntry, "uid"))
      ref.Uid = uid->front().Text;
    else if (const auto *id = Values(fEntry, "uniqueidentifier"))
      ref.Uid = id->front().Text;
    ref.Item = result;
    fRefs.push_back(std::move(ref));
  }

  void ApplyField(TAddressItem &C, int Field, const std::vector<TLDAPItem::TValue> &Values) {
    if (Field >= kImportFirstCert && Field <= kImportLastCert) {
      const TLDAPItem::TValue &v = Values.front();
      AddContactCertificates(C, v.HasBytes ? v.Bytes : v.Text, CertSource);
      return;
    }
    switch (Field) {
      case afield::MainEmail: {
        // The first address is the main one, the others further addresses.
        bool main = true;
        for (const TLDAPItem::TValue &v : Values) {
          const int at = C.AddEmail(DecodeValue(v));
          if (main && at >= 0) C.SetMainEmailIndex(at);
          main = main && at < 0;
        }
        break;
      }
      case afield::AllEmails:
        for (const TLDAPItem::TValue &v : Values) C.AddEmail(DecodeValue(v));
        break;
      case afield::PhotoPos:
        for (const TLDAPItem::TValue &v : Values)
          if (v.HasBytes) {
            C.SetLargeValue(TAddressItem::lvPhoto, v.Bytes);
            break;
          }
        break;
      case kImportNameIfNone:
        if (C.Name().empty()) C.SetName(DecodeValue(Values.back()));
        break;
      default: C.SetIdxAttr(Field, DecodeValue(Values.back())); break;
    }
  }

  TAddressItem *FindSame(TAddressItem &C) {
    if (!C.MainEmail().empty()) {
      std::vector<TAddressItem *> withAddress;
      Book.FindEmail(C.MainEmail(), &withAddress);
      for (TAddressItem *i : withAddress)
        if (i->Name() == C.Name()) return i;
      return nullptr;
    }
    // The book's contacts by name, made at the first need: a large file of
    // entries without an address would otherwise search the book once each.
    if (!fByNameMade) {
      for (int i = 0; i < Book.Count(); ++i)
        if (TAddressItem *other = Book.GetItem(i)) fByName.emplace(other->Name(), other);
      fByNameMade = true;
    }
    auto it = fByName.find(C.Name());
    return it == fByName.end() ? nullptr : it->second;
  }

  void MakeGroups() {
    if (fGroups.empty()) return;
    for (const TReference &r : fRefs) {
      if (!r.Dn.empty()) fByDn[UpperCaseW(DecodeUtf8OrAnsi(r.Dn))] = r.Item;
      if (!r.Uid.empty()) fByUid[UpperCaseW(DecodeUtf8OrAnsi(r.Uid))] = r.Item;
    }
    for (TPendingGroup &p : fGroups) {
      try {
        MakeGroup(p);
      } catch (const std::exception &E) {
        LogImport(u"ImportLDIF", &E);
      }
    }
  }

  void MakeGroup(TPendingGroup &P) {
    if (P.Name.empty()) P.Name = P.Handle;
    TAddressGroup *g = Book.GroupByHandle(P.Handle);
    if (!g || g->fName != P.Name) {
      std::u16string handle = P.Handle;
      for (int n = 1; Book.GroupByHandle(handle); ++n) handle = P.Handle + u" " + IntToStrW(n);
      g = Book.AddGroup(P.Name, handle);
      if (!g) return;
      NewGroups.push_back(g);
    }
    g->fComment = P.Comment;
    for (const auto &[field, value] : P.Own) {
      // The option string and the character set stay as they are when the entry has none.
      if ((field == 6 || field == 7) && value.empty()) continue;
      if (field >= 8) continue;  // the UTF-7 forms follow the plain ones
      g->SetIdxAttr(field, value);
    }
    for (const auto &[field, value] : P.Own)
      if (field >= 8) g->SetIdxAttr(field, value);
    const auto &refs = P.Unique ? fByUid : fByDn;
    std::vector<TAddressItem *> members;
    for (const std::u16string &m : P.Members)
      if (auto it = refs.find(UpperCaseW(TrimW(m))); it != refs.end()) members.push_back(it->second);
    g->AddItems(members);
    Book.ItemModified(g);
  }

  TAddressBook &Book;
  std::vector<TAddressItem *> *Items;
  TCertWrapperSource *CertSource;
  std::string fPending;
  bool fOversized = false;
  bool fStarted = false;
  TLDAPItem fEntry;
  std::set<std::string> fTagged;  // names whose value came language-tagged
  std::vector<TPendingGroup> fGroups;
  // The "dn" and uid of each contact read, as the entry gave them.
  struct TReference {
    std::string Dn, Uid;
    TAddressItem *Item = nullptr;
  };
  std::vector<TReference> fRefs;
  std::unordered_map<std::u16string, TAddressItem *> fByDn, fByUid;  // upper-cased, made for the groups
  std::unordered_map<std::u16string, TAddressItem *> fByName;  // the first contact of each name
  bool fByNameMade = false;
};

}  // namespace

std::u16string LdifDistinguishedName(const std::u16string &Name, const std::u16string &Address) {
  std::string dn = "cn=" + EscapeDnPart(Name);
  if (!Address.empty()) dn += ",mail=" + EscapeDnPart(Address);
  return Utf8ToUtf16(dn);
}

bool LdifImportField(const std::string &Name, int &Field) {
  std::lock_guard lock(gImportTableLock);
  if (!gImportTable) gImportTable = MakeImportTable();
  auto it = gImportTable->find(LowerCaseAsciiA(Name));
  if (it == gImportTable->end()) return false;
  Field = it->second;
  return true;
}

void ExportLDIF(TStream &Out, const std::vector<TAddressItem *> &Items, TAddressBook &Book, bool AllGroups,
                TAddressGroup *Group, bool AnsiValues) {
  TLdifOut w{Out, AnsiValues};
  for (TAddressItem *c : Items)
    if (c) ExportContact(w, *c);
  if (Group) {
    ExportGroup(w, *Group);
  } else if (AllGroups) {
    for (int i = 0; i < Book.GroupCount(); ++i)
      if (TAddressGroup *g = Book.GetGroupIdx(i)) ExportGroup(w, *g);
  }
}

namespace {

// Tells the caller's progress window about a long import: opened after the
// first second, updated at most every 200 ms, closed at the end.
class TImportProgress {
public:
  TImportProgress(const TLdifImportOptions &Options, std::int64_t Size, const std::vector<TAddressItem *> *Items)
      : fWindow(Options.Progress), fClock(Options.Clock ? Options.Clock : [] { return GetTickCount64(); }),
        fItems(Items) {
    if (!fWindow) return;
    fStart = fClock();
    while ((Size >> fShift) > 32767) ++fShift;
    fMax = static_cast<std::uint32_t>(std::max<std::int64_t>(0, Size) >> fShift);
  }
  ~TImportProgress() {
    if (fOpen) fWindow->Close();
  }
  void At(std::int64_t Position) {
    if (!fWindow) return;
    const std::uint64_t now = fClock();
    if (!fOpen) {
      if (now - fStart <= 1000) return;
      fWindow->Open(fMax);
      fOpen = true;
    } else if (now - fLast < 200) {
      return;
    }
    fLast = now;
    fWindow->Update(static_cast<std::uint32_t>(std::max<std::int64_t>(0, Position) >> fShift),
                    fItems ? static_cast<int>(fItems->size()) : 0);
  }

private:
  ILdifImportProgress *fWindow;
  std::function<std::uint64_t()> fClock;
  const std::vector<TAddressItem *> *fItems;
  std::uint64_t fStart = 0, fLast = 0;
  int fShift = 0;
  std::uint32_t fMax = 0;
  bool fOpen = false;
};

}  // namespace

void ImportLDIF(TStream &In, TAddressBook &Book, std::vector<TAddressItem *> *Items,
                std::vector<TAddressGroup *> *Groups, const TLdifImportOptions &Options) {
  TLdifReader reader(Book, Items, Options.CertSource);
  try {
    Book.BeginUpdate();
    TImportProgress progress(Options, In.GetSize() - In.GetPosition(), Items);
    if (std::unique_ptr<TTextReader> lines = NewTextReader(&In)) {
      std::string s;
      while (!lines->Eof) {
        lines->GetStr(s);
        reader.Line(s);
        progress.At(lines->FilePos);
      }
    }
    reader.Finish();
  } catch (const std::exception &E) {
    LogImport(u"ImportLDIF", &E);
  }
  Book.EndUpdate();
  if (Groups) Groups->insert(Groups->end(), reader.NewGroups.begin(), reader.NewGroups.end());
}

TAddressItem *AddFound(TAddressBook &Book, const TLdapSearchResultEntry &Entry, bool Unicode) {
  TAddressItem tmp;
  std::set<std::string> tagged;  // base names filled from a language-tagged value
  bool mainSet = false;          // the first "mail" value became the main address
  // As in a file: a surname that is the whole common name stood in for none.
  std::string cn, sn;
  for (const auto &attr : Entry.fAttrs)
    if (attr && !attr->fVals.empty()) {
      const std::string type = LowerCaseAsciiA(attr->AttrType);
      if (type == "cn" && cn.empty()) cn = TrimA(attr->fVals.front());
      if (type == "sn" && sn.empty()) sn = TrimA(attr->fVals.front());
    }
  const bool snForName = !sn.empty() && sn == cn;
  for (const auto &attr : Entry.fAttrs) {
    if (!attr || attr->fVals.empty()) continue;
    const std::string type = UpperCaseAsciiA(attr->AttrType);
    const std::size_t semi = type.find(';');
    const std::string base = type.substr(0, semi);
    bool isTagged = false;
    for (std::size_t at = semi; at != std::string::npos;) {
      const std::size_t next = type.find(';', at + 1);
      const std::string option = type.substr(at + 1, next == std::string::npos ? std::string::npos : next - at - 1);
      if (option != "BINARY" && option.rfind("LANG-", 0) == 0) isTagged = true;
      at = next;
    }
    int field = 0;
    if (!LdifImportField(base, field) || IsTemplateField(field)) continue;
    if (snForName && base == "SN") continue;
    // Every address of the entry is kept: the first of "mail" is the main one.
    if (field == afield::MainEmail || field == afield::AllEmails) {
      if (!isTagged && tagged.count(base)) continue;
      if (isTagged) tagged.insert(base);
      for (const std::string &raw : attr->fVals) {
        if (raw.size() > kLdifMaxValueSize) {
          LogImport(u"a directory value above 16 MB skipped (" + DecodeUtf8OrAnsi(attr->AttrType) + u")");
          continue;
        }
        const int at = tmp.AddEmail(Unicode ? Utf8ToUtf16(raw) : WidenBytes(raw));
        if (field == afield::MainEmail && !mainSet && at >= 0) {
          tmp.SetMainEmailIndex(at);
          mainSet = true;
        }
      }
      continue;
    }
    const std::string &raw = attr->fVals.front();
    if (raw.size() > kLdifMaxValueSize) {
      LogImport(u"a directory value above 16 MB skipped (" + DecodeUtf8OrAnsi(attr->AttrType) + u")");
      continue;
    }
    if (field >= kImportFirstCert && field <= kImportLastCert) {
      // The bytes as received; a store that needs a password is not taken.
      try {
        AddContactCertificates(tmp, raw, nullptr);
      } catch (const std::exception &E) {
        LogImport(u"LDAP " + DecodeUtf8OrAnsi(attr->AttrType), &E);
      }
      continue;
    }
    const std::u16string value = Unicode ? Utf8ToUtf16(raw) : WidenBytes(raw);
    if (value.empty()) continue;
    if (!isTagged && tagged.count(base)) continue;
    if (field == afield::PhotoPos) {
      tmp.SetLargeValue(TAddressItem::lvPhoto, raw);
    } else if (field == kImportNameIfNone) {
      tmp.SetName(value);
    } else {
      tmp.SetIdxAttr(field, value);
    }
    if (isTagged) tagged.insert(base);
  }
  return Book.Add(&tmp);
}
