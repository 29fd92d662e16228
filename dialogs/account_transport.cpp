/*
 * Holds the logic behind the transport settings: port choice, certificate flags, protocol log
 * records, sending values and the list of SMTP servers. TSendingFields is the common form in the
 * middle, filled from the account or from a TSmtpServer and written back to either.
 * TSmtpServerChoice owns the server list and remembers which server the fields currently show, so
 * edits must be stored into it before another is selected. TSmtpListEdit works on borrowed
 * pointers, and ownership changes hands only in Take.
 */
#include "dialogs/account_transport.h"

#include <algorithm>

#include "config/ini_files.h"
#include "config/store_files.h"
#include "crypto/pkcs_objects.h"
#include "foundation/charsets.h"
#include "foundation/files_paths.h"
#include "foundation/neighbour_services.h"
#include "foundation/text_utils.h"
#include "model/account.h"
#include "model/account_settings.h"
#include "platform/utf.h"

// ---- Ports

std::int32_t *TransportPortField(TTransportPorts &P, bool Send, TUserProtocolType Kind, int Mode) {
  // Only mode 2, TLS from the start, has a port of its own. Modes 0 and 1 share the plain one,
  // since STARTTLS begins on an ordinary connection.
  const bool tls = Mode == 2;
  if (Send) return tls ? &P.SmtpTLS : &P.Smtp;
  switch (Kind) {
    case uptPop: return tls ? &P.PopTLS : &P.Pop;
    case uptIMAP: return tls ? &P.ImapTLS : &P.Imap;
    // Other kinds have no editable receiving port, so callers must be ready for null. Sending
    // never gets here, as it ignores the kind.
    default: return nullptr;
  }
}

// Control characters pass along with digits so that keys such as Backspace (8) keep working in the
// port field.
bool PortKeyAccepted(char16_t C) { return (C >= u'0' && C <= u'9') || C < 0x20 || C == 0x7F; }

// ---- EWS certificate checks

std::int32_t SslFlagsOf(const TSslChecks &C) {
  if (C.SkipAll) return 0;
  // Bit 1 is set whenever checks are made, so "check everything" is 1 and cannot be mistaken for
  // 0, which skips them all. Ignoring only the expiry gives 1 + 8 = 9.
  return 1 | (C.NoHostName ? 4 : 0) | (C.NoExpiry ? 8 : 0);
}

TSslChecks SslChecksOf(std::int32_t Flags) {
  TSslChecks c;
  // Zero must be handled first: read bit by bit it would look like a full check without
  // exceptions.
  if (Flags == 0) {
    c.SkipAll = true;
    return c;
  }
  c.NoHostName = (Flags & 4) != 0;
  c.NoExpiry = (Flags & 8) != 0;
  return c;
}

// ---- Protocol logging

namespace {

// The file name is appended directly to the home, so every trailing slash of either kind goes
// first.
std::u16string WithoutTrailingSlash(std::u16string Home) {
  while (!Home.empty() && (Home.back() == u'/' || Home.back() == u'\\')) Home.pop_back();
  return Home;
}

// Stores the path twice, with macros and in full, because reading prefers the macro form and falls
// back to the full one.
void WriteRecord(TBigIniFile &Ini, const TProtocolLogging &R) {
  Ini.WriteBool(R.Section, "Logging", R.Logging);
  Ini.WriteStringU(R.Section, "Log Relative", CollapsePathMacros(R.File));
  Ini.WriteStringU(R.Section, "Log", R.File);
}

}  // namespace

std::string ProtocolLogSection(TUserProtocolType Kind) {
  switch (Kind) {
    case uptPop: return "POP";
    case uptIMAP:
    case uptImapToPOP: return "IMAP";
    case uptExchange: return "EXCHANGE";
    case uptNNTP: return "NNTP";
    case uptRSS: return "RSS";
    default: return "UNKNOWN";
  }
}

TProtocolLogging ReadProtocolLogging(const std::u16string &Home, const std::string &Section) {
  const std::u16string home = WithoutTrailingSlash(Home);
  TBigIniFile ini(home + GetProtocolIniFileName(), IsStoreEncrypted());
  TProtocolLogging r;
  r.Section = Section;
  r.Logging = ini.ReadBool(Section, "Logging", false);
  const std::u16string name = Utf8ToUtf16(Section) + u".log";
  // The default is already a full path, such as the home plus "/POP.log", so "Log" is consulted
  // only when this value reads back empty.
  const std::u16string relative = ini.ReadStringU(Section, "Log Relative", home + u"/" + name);
  r.File = !relative.empty() ? ExpandPathMacros(relative) : ini.ReadStringU(Section, "Log", name);
  return r;
}

void WriteProtocolLogging(const std::u16string &Home, const TProtocolLogging &Retrieval,
                          const TProtocolLogging &Sending) {
  TBigIniFile ini(WithoutTrailingSlash(Home) + GetProtocolIniFileName(), IsStoreEncrypted());
  WriteRecord(ini, Retrieval);
  WriteRecord(ini, Sending);
  // One flush after both records, so retrieval and sending settings go out together.
  ini.FlushFile();
}

// ---- Sending values

TSendingFields SendingFieldsOf(TUser &U) {
  // Mirrors StoreSendingFields: a value added to one must be added to the other, or it is lost or
  // reset on OK.
  TAccountSettings S(U);
  TSendingFields f;
  f.Smtp = S.GetSmtp();
  f.ConnSend = S.GetConnSend();
  f.Port = S.GetPort_Smtp();
  f.PortTLS = S.GetPort_Smtp_TLS();
  f.User = S.GetSA_SMTP_User();
  f.Password = S.GetSA_SMTP_Pwd();
  f.TokenUser = S.GetSA_SMTP_IKEYUser();
  f.TokenSN = S.GetSendTokenSN();
  f.EnableBIO = S.GetSendEnableBIO();
  f.CacheBIOEnabled = S.GetSendCacheBIOEnabled();
  f.CacheBIOTime = S.GetSendCacheBIOTime();
  f.BioReader = S.GetSendBioReader();
  f.SpecSMTP = S.Get_SpecSMTP();
  f.TokenSMTP = S.Get_iKeySMTP();
  f.SMTPAuth = S.Get_SMTPAuth();
  f.PopBeforeSMTP = S.Get_AuthPopBeforeSMTP();
  f.SpecMD5 = S.Get_SA_cbSpecMD5();
  f.RetrMD5 = S.Get_SA_MailRetrMD5();
  return f;
}

void StoreSendingFields(TUser &U, const TSendingFields &F) {
  TAccountSettings S(U);
  // Only the server name is trimmed. User names and passwords are stored exactly as typed, since
  // blanks may belong to them.
  S.SetSmtp(TrimW(F.Smtp));
  S.SetConnSend(F.ConnSend);
  S.SetPort_Smtp(F.Port);
  S.SetPort_Smtp_TLS(F.PortTLS);
  S.SetSA_SMTP_User(F.User);
  S.SetSA_SMTP_Pwd(F.Password);
  S.SetSA_SMTP_IKEYUser(F.TokenUser);
  S.SetSendTokenSN(F.TokenSN);
  S.SetSendEnableBIO(F.EnableBIO);
  S.SetSendCacheBIOEnabled(F.CacheBIOEnabled);
  S.SetSendCacheBIOTime(F.CacheBIOTime);
  S.SetSendBioReader(F.BioReader);
  S.Set_SpecSMTP(F.SpecSMTP);
  S.Set_iKeySMTP(F.TokenSMTP);
  S.Set_SMTPAuth(F.SMTPAuth);
  S.Set_AuthPopBeforeSMTP(F.PopBeforeSMTP);
  S.Set_SA_cbSpecMD5(F.SpecMD5);
  S.Set_SA_MailRetrMD5(F.RetrMD5);
}

std::int32_t SmtpAuthKindOf(const TSendingFields &F) {
  if (!F.SMTPAuth) return 0;
  // The order decides when both switches are on: SpecSMTP wins and gives 1. TokenSMTP alone gives
  // 3, and authentication with neither gives 2.
  return F.SpecSMTP ? 1 : F.TokenSMTP ? 3 : 2;
}

// Leaves the server's name alone, so storing edited fields never renames a server in the list.
void SmtpFieldsIntoServer(const TSendingFields &F, TSmtpServer &S) {
  S.SetConnectionType(F.ConnSend);
  S.SetPort(F.Port);
  S.SetPortTLS(F.PortTLS);
  S.SetAuthUser(F.User);
  S.SetAuthPwd(F.Password);
  S.SetAuthTokenUser(F.TokenUser);
  const std::int32_t kind = SmtpAuthKindOf(F);
  S.SetAuthType(kind);
  // Derived from the same kind as the type, so the two cannot disagree.
  S.SetUseAuth(kind != 0);
  S.SetPopBeforeSMTP(F.PopBeforeSMTP);
  S.SetUseMD5(F.SpecMD5);
  S.SetUsePopMD5(F.RetrMD5);
  S.SetAuthTokenSN(F.TokenSN);
  S.SetUseBioAuth(F.EnableBIO);
  S.SetBioReader(F.BioReader);
  S.SetCachePwd(F.CacheBIOEnabled);
  S.SetCachePwdTime(F.CacheBIOTime);
}

std::unique_ptr<TSmtpServer> SmtpServerFromFields(const TSendingFields &F) {
  auto s = std::make_unique<TSmtpServer>();
  s->SetServer(TrimW(F.Smtp));
  s->SetActive(true);
  SmtpFieldsIntoServer(F, *s);
  return s;
}

// The reverse of SmtpFieldsIntoServer, except that F.Smtp keeps its old value;
// TSmtpServerChoice::Store fills it in itself.
void SmtpServerIntoFields(TSmtpServer &S, TSendingFields &F) {
  F.PortTLS = S.PortTLS();
  F.Port = S.Port();
  // Keeps an out-of-range stored type within the three known modes.
  F.ConnSend = std::clamp(S.ConnectionType(), 0, 2);
  F.TokenUser = S.AuthTokenUser();
  F.User = S.AuthUser();
  std::u16string pwd = S.AuthPwd();
  F.Password = pwd;
  // Clears the temporary copy of the password; the fields keep theirs.
  WipeString(pwd);
  const std::int32_t kind = S.AuthType();
  // Kinds 0 and 2 leave both switches off, so a choice made while authentication was off does not
  // survive the trip through a server.
  F.SpecSMTP = kind == 1;
  F.TokenSMTP = kind == 3;
  F.SMTPAuth = S.UseAuth();
  F.PopBeforeSMTP = S.PopBeforeSMTP();
  F.SpecMD5 = S.UseMD5();
  F.RetrMD5 = S.UsePopMD5();
  F.TokenSN = S.AuthTokenSN();
  F.EnableBIO = S.UseBioAuth();
  F.CacheBIOEnabled = S.CachePwd();
  F.CacheBIOTime = S.CachePwdTime();
  F.BioReader = S.BioReader();
}

// ---- The SMTP servers "On-The-Go"

void TSmtpServerChoice::Load(TUser &U) {
  fServers = std::move(*GetSMTPServers(U));
  // The old list has just been replaced, so a pointer into it must not be kept.
  fCurrent = nullptr;
  fModified = false;
  // Decided once at loading: only an account that starts without servers lets Ticked add one.
  fCanAdd = fServers.empty();
}

// Searches by address and does not look into fCurrent, so the result also tells whether that
// pointer still belongs to the list.
int TSmtpServerChoice::Current() const {
  for (std::size_t i = 0; i < fServers.size(); ++i)
    if (fServers[i].get() == fCurrent) return static_cast<int>(i);
  return -1;
}

// Looks for a server equal to the account's own sending values, and adds them as a new server only
// where fCanAdd permits. Otherwise -1 means that nothing matches.
int TSmtpServerChoice::Ticked(const TSendingFields &F) {
  std::unique_ptr<TSmtpServer> single = SmtpServerFromFields(F);
  for (std::size_t i = 0; i < fServers.size(); ++i)
    if (fServers[i]->EqualsTo(single.get())) return static_cast<int>(i);
  if (!fCanAdd) return -1;
  fServers.push_back(std::move(single));
  fModified = true;
  return static_cast<int>(fServers.size()) - 1;
}

int TSmtpServerChoice::StoredIndex(std::int32_t Index) const {
  // Must come first, because clamping needs a valid range. With three servers, index 7 becomes 2
  // and -1 becomes 0.
  if (fServers.empty()) return -1;
  return std::clamp(Index, 0, static_cast<std::int32_t>(fServers.size()) - 1);
}

void TSmtpServerChoice::Select(int Index, TSendingFields &F) {
  if (Index < 0 || Index >= static_cast<int>(fServers.size())) return;
  TSmtpServer *chosen = fServers[static_cast<std::size_t>(Index)].get();
  // The fields still hold the former server's edits, so they are saved before the new server's
  // values overwrite them.
  if (fCurrent && fCurrent != chosen && Current() >= 0) StoreCurrent(F);
  fCurrent = chosen;
  SmtpServerIntoFields(*chosen, F);
}

void TSmtpServerChoice::StoreCurrent(const TSendingFields &F) {
  if (fCurrent && Current() >= 0) SmtpFieldsIntoServer(F, *fCurrent);
}

// Saves pending edits first, then gives an empty list one server made from the fields, so the list
// window does not start empty.
void TSmtpServerChoice::BeforeConfigure(const TSendingFields &F) {
  StoreCurrent(F);
  if (fServers.empty()) {
    fServers.push_back(SmtpServerFromFields(F));
    fModified = true;
  }
}

int TSmtpServerChoice::Configured(TSmtpServerList List) {
  // Kept only for comparing addresses: assigning the new list may destroy this server.
  TSmtpServer *former = fCurrent;
  // No server is current until Select is called with the returned index, so that call cannot write
  // old fields into a server of the new list.
  fCurrent = nullptr;
  fServers = std::move(List);
  fModified = true;
  if (fServers.empty()) return -1;
  for (std::size_t i = 0; i < fServers.size(); ++i)
    if (fServers[i].get() == former) return static_cast<int>(i);
  return 0;
}

void TSmtpServerChoice::Store(TUser &U, bool Multi, int Index, const TSendingFields &F) {
  // The current server's edits are kept in the list too, so that choosing
  // it again later shows them.
  if (Multi && Current() >= 0) {
    StoreCurrent(F);
    fModified = true;
  }
  // Without Multi a changed list is still saved, but the index and the account's own sending
  // values stay as they are.
  if (fModified) SetSMTPServers(U, &fServers);
  if (!Multi) return;
  U.SetInt(accs::ExtraSmtpIndex, Index);
  // The current server becomes the account's own sending values, which the
  // sending code reads. The fields hold its values with the authentication
  // switches apart, which a server's single kind would fold together.
  if (Current() >= 0) {
    TSendingFields own = F;
    // Select does not put the server's name into the fields, so it is taken from the server here.
    own.Smtp = fCurrent->Server();
    StoreSendingFields(U, own);
  }
}

// ---- The server list window's cells

namespace {

struct THeader {
  std::int32_t Item;
  const char16_t *Key;
  const char16_t *Text;
};
// Some items share one text, such as the two ports 4 and 17. An item that is not listed gets an
// empty header.
const THeader kHeaders[] = {
    {1, u"MultiSmptsmsxServer", u"Server"},
    {2, u"MultiSmptsmsxActive", u"Active"},
    {3, u"MultiSmptsmsxConnectionType", u"Connection"},
    {4, u"MultiSmptsmsxPort", u"Port"},
    {17, u"MultiSmptsmsxPort", u"Port"},
    {5, u"MultiSmptsmsxUseFilter", u"Filter"},
    {6, u"MultiSmptsmsxFilter", u"Filter"},
    {7, u"MultiSmptsmsxUseAuth", u"Authenticate"},
    {8, u"MultiSmptsmsxAuthType", u"Authentication"},
    {9, u"MultiSmptsmsxAuthUser", u"User"},
    {11, u"MultiSmptsmsxAuthUser", u"User"},
    {12, u"MultiSmptsmsxUseBioAuth", u"BIO Authentication"},
    {13, u"MultiSmptsmsxCachePwd", u"Cache Password"},
    {14, u"MultiSmptsmsxCachePwdTime", u"Cache Time"},
    {15, u"MultiSmptsmsxPopBeforeSMTP", u"Pop Before SMTP"},
    {16, u"MultiSmptsmsxShared", u"Shared"},
    {18, u"MultiSmptsmsxBioReader", u"BIO Reader"},
    {19, u"MultiSmptsmsxUsePopMD5", u"MD5 Authentication"},
    {20, u"MultiSmptsmsxUsePopMD5", u"MD5 Authentication"},
};

// Falls back to the built-in English text when the interface has no text for the key.
std::u16string NamedText(const std::u16string &Key, const std::u16string &Default) {
  std::u16string t = InterfaceServices().GetNamedUIString(Key);
  return t.empty() ? Default : t;
}

}  // namespace

std::u16string SmtpColumnHeader(std::int32_t Item) {
  for (const THeader &h : kHeaders)
    if (h.Item == Item) return NamedText(h.Key, h.Text);
  return u"";
}

bool SmtpColumnIsCheck(std::int32_t Item) { return Item == 5 || Item == 7 || Item == 15 || Item == 16; }

std::u16string SmtpCellText(TSmtpServer &S, std::int32_t Item) {
  // Comes before the switch, so check columns give "1" or "0" and never reach the text cases.
  if (SmtpColumnIsCheck(Item)) return S.GetBool(Item) ? u"1" : u"0";
  switch (Item) {
    case smtps::ConnectionType:
      switch (S.ConnectionType()) {
        case 0: return NamedText(u"smsxConnectionTypectNormal", u"Normal");
        case 1: return NamedText(u"smsxConnectionTypectSTARTTLS", u"Start TLS");
        case 2: return NamedText(u"smsxConnectionTypectTLS", u"TLS - dedicated");
        default: return u"";
      }
    case smtps::Port:
    case smtps::PortTLS:
      // Both port columns show the port in use: with 25 and 465 stored, a dedicated TLS server
      // shows 465 and any other shows 25.
      return Utf8ToUtf16(std::to_string(S.ConnectionType() == 2 ? S.PortTLS() : S.Port()));
    case smtps::AuthUser:
      // Biometric login takes precedence, so the reader is shown in place of a user name whatever
      // the authentication kind.
      if (S.UseBioAuth()) return DecodeUtf8OrAnsi(S.BioReader());
      switch (S.AuthType()) {
        case 1: return S.AuthUser();
        case 2: return u"<default>";
        case 3: return S.AuthTokenUser();
        default: return u"";
      }
    case smtps::CachePwdTime: return Utf8ToUtf16(std::to_string(S.CachePwdTime()));
    case smtps::BioReader: return DecodeUtf8OrAnsi(S.BioReader());
    case smtps::AuthTokenSN: return DecodeUtf8OrAnsi(S.AuthTokenSN());
    default: return S.GetWStr(Item);
  }
}

const std::vector<TSmtpColumn> &SmtpListColumns() {
  static const std::vector<TSmtpColumn> columns = {{smtps::Server, 140}, {smtps::ConnectionType, 80},
                                                   {smtps::Port, 50},    {smtps::Shared, 40},
                                                   {smtps::UseAuth, 40}, {smtps::AuthUser, 90}};
  return columns;
}

// ---- The server list window's edits

TSmtpListEdit::TSmtpListEdit(const TSmtpServerList &From) {
  // Borrows the servers without copying them, so the source list must stay alive and keep its
  // servers until Take.
  for (const auto &s : From) fServers.push_back(s.get());
}

int TSmtpListEdit::Add(std::unique_ptr<TSmtpServer> S) {
  // The plain pointer is taken before ownership moves to fAdded. fServers keeps the order, while
  // fAdded keeps new servers alive until Take.
  fServers.push_back(S.get());
  fAdded.push_back(std::move(S));
  return static_cast<int>(fServers.size()) - 1;
}

void TSmtpListEdit::Remove(int Index) {
  if (Index < 0 || Index >= static_cast<int>(fServers.size())) return;
  TSmtpServer *s = fServers[static_cast<std::size_t>(Index)];
  fServers.erase(fServers.begin() + Index);
  // Destroys the server only if it was added during this edit. One from the original list stays
  // with its owner, so abandoning the edit loses nothing.
  std::erase_if(fAdded, [s](const std::unique_ptr<TSmtpServer> &A) { return A.get() == s; });
}

int TSmtpListEdit::Move(int Index, bool Down) {
  const int to = Down ? Index + 1 : Index - 1;
  // A move past either end changes nothing and returns the same index, so the selection can simply
  // follow the result.
  if (Index < 0 || Index >= static_cast<int>(fServers.size()) || to < 0 || to >= static_cast<int>(fServers.size()))
    return Index;
  std::swap(fServers[static_cast<std::size_t>(Index)], fServers[static_cast<std::size_t>(to)]);
  return to;
}

// Builds the final list in the edited order by moving each server out of its owner. Old must be
// the list this edit was built from; what remains in it afterwards are the servers removed during
// the edit.
TSmtpServerList TSmtpListEdit::Take(TSmtpServerList &Old) {
  TSmtpServerList list;
  for (TSmtpServer *s : fServers) {
    auto take = [s](TSmtpServerList &From) -> std::unique_ptr<TSmtpServer> {
      for (auto &p : From)
        if (p.get() == s) {
          std::unique_ptr<TSmtpServer> got = std::move(p);
          // Drops the slot just emptied, so the list left behind holds no null entries.
          std::erase_if(From, [](const std::unique_ptr<TSmtpServer> &E) { return !E; });
          return got;
        }
      return nullptr;
    };
    std::unique_ptr<TSmtpServer> got = take(Old);
    // New servers are not in the old list, so fAdded is searched second.
    if (!got) got = take(fAdded);
    if (got) list.push_back(std::move(got));
  }
  // The pointers now belong to the returned list, so this edit keeps none of them.
  fServers.clear();
  return list;
}
