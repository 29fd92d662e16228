/*
 * Expands macros that depend on an account or a folder and keeps the message's sender fields in
 * step with them. SetAccountData binds the two and fills the fields, ProcessMacro then answers the
 * macros it knows and hands the others to TTemplateProcessor, and %ACCOUNT or %FOLDER rebinds
 * during the parse, so macros further on see the new account. fUser and fFolder are the shared
 * state, and plain pointers: both objects must outlive the template. At start-up the file also
 * puts its functions into the global template services.
 */
#include "templates/account_template.h"

#include <random>

#include "foundation/charsets.h"
#include "foundation/messages.h"
#include "foundation/neighbour_services.h"
#include "foundation/text_utils.h"
#include "model/account.h"
#include "model/account_files.h"
#include "model/account_settings.h"
#include "model/content_loader.h"
#include "model/folder.h"
#include "msgformat/address_lists.h"
#include "msgformat/html_text_utils.h"
#include "msgformat/mail_text_helpers.h"
#include "model/smtp_servers.h"
#include "templates/builtin_macros.h"
#include "templates/template_environment.h"

namespace {
// "Name <address>", or the address alone when the name is empty or is the
// address itself; empty without an address.
std::u16string ComposeNameAddress(const TNameAddress &A) {
  if (A.Address.empty()) return std::u16string();
  return A.Name.empty() || A.Name == A.Address ? A.Address : A.Name + u" <" + A.Address + u">";
}
}  // namespace

TAccountTemplate::TAccountTemplate(TTemplateTrust ATrust, const TMacroTable *Table)
    : TTemplateProcessor(ATrust, Table) {}

// From and Reply-To are filled from the account only where they are still empty, so values set
// earlier survive. The folder's own values are applied last and overwrite either. The account's
// organisation is not filled in here; SwitchUser does that.
void TAccountTemplate::SetAccountData(TObject *Account, TObject *Folder) {
  fUser = dynamic_cast<TUser *>(Account);
  fFolder = dynamic_cast<TMailFolder *>(Folder);
  // A folder given without an account brings its own account along.
  if (!fUser && fFolder) fUser = fFolder->User;
  const TNameAddress from = templates::AccountFromAddress(fUser, false);
  if (GetWStr(tvFrom).empty() && !from.Address.empty()) SetWStr(tvFrom, ComposeNameAddress(from));
  const TNameAddress reply = templates::AccountFromAddress(fUser, true);
  if (GetWStr(tvReplyTo).empty() && !reply.Address.empty()) SetWStr(tvReplyTo, ComposeNameAddress(reply));
  if (fFolder) ApplyFolderSenders(fFolder);
}

void TAccountTemplate::AssignMsg(TObject *LoadedMessage, bool IsAnswered) {
  // An object that is not a TMsgContent is passed on as null.
  TTemplateProcessor::AssignMsg(dynamic_cast<TMsgContent *>(LoadedMessage), IsAnswered);
}

TObject *TAccountTemplate::User() { return fUser; }

std::u16string TAccountTemplate::GetDefaultFileDir() {
  // An account with an empty attachment folder falls through to the processor's default, as does a
  // template without an account.
  if (fUser) {
    std::u16string dir = TAccountFiles(*fUser).AttachDir();
    if (!dir.empty()) return dir;
  }
  return TTemplateProcessor::GetDefaultFileDir();
}

bool TAccountTemplate::ExpandAddrHandles(std::u16string &Addrs) { return AddressBook->ExpandAddressHandles(fUser, Addrs); }

void TAccountTemplate::AddExtraHeader(const std::string &Name, const std::string &Value) {
  SetHeader(CodePageToUnicode(Name, CP_UTF8), CodePageToUnicode(Value, CP_UTF8), false);
}

void TAccountTemplate::CopyFrom(IAccountTemplate &Source, const std::vector<std::int32_t> &Ids) {
  // The call is qualified because this class's CopyFrom hides the container's. A source without
  // values leaves this template unchanged.
  if (TDataContainer *values = Source.Values()) TDataContainer::CopyFrom(values, Ids);
}

std::u16string TAccountTemplate::ProcessMacro(const std::u16string &AMacro, std::uint32_t MacroID,
                                              TMacroParams &Params) {
  // The IDs are computed on the first call and kept, so later calls compare numbers instead of
  // names.
  static const std::uint32_t kAccountName = MacroNameID(u"ACCOUNTNAME");
  static const std::uint32_t kAccountID = MacroNameID(u"ACCOUNTID");
  static const std::uint32_t kFromName = MacroNameID(u"ACCFROMNAME");
  static const std::uint32_t kFromAddr = MacroNameID(u"ACCFROMADDR");
  static const std::uint32_t kReplyName = MacroNameID(u"ACCREPLYNAME");
  static const std::uint32_t kReplyAddr = MacroNameID(u"ACCREPLYADDR");
  static const std::uint32_t kFolderName = MacroNameID(u"FOLDERNAME");
  if (MacroID == kAccountName || MacroID == kAccountID) return fUser ? fUser->Name() : std::u16string();
  if (MacroID == kFromName || MacroID == kFromAddr || MacroID == kReplyName || MacroID == kReplyAddr) {
    if (!fUser) return std::u16string();
    bool reply = MacroID == kReplyName || MacroID == kReplyAddr;
    TNameAddress a = templates::AccountFromAddress(fUser, reply);
    return MacroID == kFromName || MacroID == kReplyName ? a.Name : a.Address;
  }
  static const std::uint32_t kAccount = MacroNameID(u"ACCOUNT");
  static const std::uint32_t kFolder = MacroNameID(u"FOLDER");
  if (MacroID == kAccount) {
    // An unknown name keeps the present account: %ACCOUNT=Nobody in a template for Work leaves
    // Work in force. The macro itself expands to nothing.
    if (TUser *U = FindUserByName(TrimW(Params.Get(0)))) SwitchUser(U);
    return std::u16string();
  }
  if (MacroID == kFolder) {
    const std::u16string name = TrimW(Params.Get(0));
    // Without a bound account the folder is sought in the program's current account, and
    // SwitchFolder then binds the folder's account too.
    TUser *U = fUser ? fUser : TemplateEnvironment().CurrentAccount();
    if (TMailFolder *F = U && !name.empty() ? U->FindFolder(name) : nullptr) SwitchFolder(F);
    return std::u16string();
  }
  // An optional that holds empty text is still an answer and ends the search. Only nullopt lets
  // the next group of macros, and finally the base class, have a try.
  if (std::optional<std::u16string> r = AccountSetting(MacroID)) return *r;
  if (std::optional<std::u16string> r = FolderValue(MacroID, Params)) return *r;
  static const std::uint32_t kQInclude = MacroNameID(u"QINCLUDE");
  static const std::uint32_t kQT = MacroNameID(u"QT");
  if (MacroID == kQInclude || MacroID == kQT) return IncludeQuickTemplate(Params);
  if (MacroID == kFolderName) return fFolder ? fFolder->Name() : std::u16string();
  return TTemplateProcessor::ProcessMacro(AMacro, MacroID, Params);
}

namespace {
std::u16string Digits(long long N) {
  std::string s = std::to_string(N);
  // Decimal digits and the minus sign are ASCII, so each char widens directly to UTF-16.
  return std::u16string(s.begin(), s.end());
}
}  // namespace

std::optional<std::u16string> TAccountTemplate::AccountSetting(std::uint32_t MacroID) {
  enum TKind {
    akProtocol, akAutoCheck, akCheckOnStartup, akInterval, akUnit, akSendOnFetch, akMemo, akSendServer, akDir, akAttachDir,
    akSendPort, akReceiveServer, akReceivePort, akIsCurrent
  };
  struct TEntry {
    const char16_t *Name;
    TKind Kind;
  };
  // To add a macro, add a kind, a row here and a case in the switch below. A kind without a case
  // would fall out of the switch and end as nullopt.
  static const TEntry kEntries[] = {
      {u"ACCOUNTPROTOCOL", akProtocol},      {u"ACCOUNTAUTOCHECK", akAutoCheck},
      {u"ACCOUNTCHECKONSTARTUP", akCheckOnStartup}, {u"ACCOUNTCHECKINTERVAL", akInterval},
      {u"ACCOUNTCHECKUNIT", akUnit},         {u"ACCOUNTSENDONFETCH", akSendOnFetch},
      {u"ACCMEMO", akMemo},                  {u"ACCSENDSERVER", akSendServer},
      {u"ACCOUNTDIR", akDir},                {u"ACCOUNTATTACHDIR", akAttachDir},
      {u"ACCSENDPORT", akSendPort},          {u"ACCRECEIVESERVER", akReceiveServer},
      {u"ACCRECEIVEPORT", akReceivePort},    {u"ACCOUNTISCURRENT", akIsCurrent},
  };
  for (const auto &e : kEntries) {
    if (MacroID != MacroNameID(e.Name)) continue;
    // A known macro without an account is empty text, not nullopt, so the base class is not asked
    // about it. The cases below can rely on fUser being set.
    if (!fUser) return std::u16string();
    TAccountSettings a(*fUser);
    switch (e.Kind) {
    case akProtocol: {
      static const char16_t *const kNames[] = {u"POP3", u"IMAP4", u"Exchange", u"NNTP",
                                               u"RSS",  u"ImapToPOP", u"SocialNetwork", u"EWS"};
      const int kind = static_cast<int>(a.Get_ProtocolType());
      // The protocol's number is the index into kNames, so the order of the names must follow the
      // enumeration. The bound 8 has to grow with the array; a number outside it gives empty text.
      return kind >= 0 && kind < 8 ? std::u16string(kNames[kind]) : std::u16string();
    }
    case akAutoCheck: return a.Get_AutoCheck() ? u"1" : u"0";
    case akCheckOnStartup: return a.Get_CheckOnActivate() ? u"1" : u"0";
    // One signed number holds both interval and unit: 5 gives "5" and "min", -30 gives "30" and
    // "sec", and 0 counts as seconds. Widening before llabs keeps the most negative int from
    // overflowing.
    case akInterval: return Digits(std::llabs(static_cast<long long>(a.GetAutoCheck())));
    case akUnit: return a.GetAutoCheck() > 0 ? u"min" : u"sec";
    // Off is empty text here, unlike the 0 of the two check macros above.
    case akSendOnFetch: return a.Get_SendOnFetch() ? u"1" : u"";
    case akMemo: return a.GetMemo();
    case akSendServer: return TrimW(a.GetSmtp());
    case akSendPort: return Digits(SmtpAbstrPort(*fUser));
    case akReceiveServer: return TrimW(a.GetReceiveHost());
    case akReceivePort: return Digits(ReceiveAbstrPort(*fUser));
    case akIsCurrent: return TemplateEnvironment().CurrentAccount() == fUser ? u"1" : u"";
    case akDir:
    case akAttachDir: {
      TAccountFiles files(*fUser);
      // Final separators are removed from the folder, but a lone "/" is kept so that the root does
      // not become empty.
      std::u16string dir = e.Kind == akDir ? files.HomeDir() : files.AttachDir();
      while (dir.size() > 1 && dir.back() == u'/') dir.pop_back();
      return dir;
    }
    }
  }
  return std::nullopt;
}

namespace {
// The folder's own sender values.
constexpr std::int32_t kFolderFromAddr = 214, kFolderFromName = 215, kFolderOrg = 225, kFolderReplyAddr = 228,
                       kFolderReplyName = 229;

// The qualified call reads the value stored in the folder itself and bypasses an override of
// GetWStr. Blank text counts as not set, since it is trimmed to empty.
std::u16string FolderText(TMailFolder *F, std::int32_t Id) { return TrimW(F->TDataContainer::GetWStr(Id)); }

// "Name <address>" of the folder's own name and address, each falling back
// to the account's; empty without an address.
std::u16string ComposeFolderAddress(TMailFolder *F, bool Reply, const TNameAddress &Account) {
  std::u16string name = FolderText(F, Reply ? kFolderReplyName : kFolderFromName);
  std::u16string addr = FolderText(F, Reply ? kFolderReplyAddr : kFolderFromAddr);
  if (name.empty()) name = Account.Name;
  if (addr.empty()) addr = Account.Address;
  if (addr.empty()) return std::u16string();
  return name.empty() || name == addr ? addr : name + u" <" + addr + u">";
}
}  // namespace

// Unlike SetAccountData this overwrites the sender fields even when they are filled. With null it
// drops the account and leaves the fields as they are; fFolder is not touched in either case.
void TAccountTemplate::SwitchUser(TUser *AUser) {
  fUser = AUser;
  if (!AUser) return;
  const TNameAddress from = templates::AccountFromAddress(AUser, false);
  const TNameAddress reply = templates::AccountFromAddress(AUser, true);
  SetWStr(tvFrom, ComposeNameAddress(from));
  // Only the addresses are compared, so a Reply-To that differs from the From just in its name is
  // dropped as well.
  SetWStr(tvReplyTo, reply.Address == from.Address ? std::u16string() : ComposeNameAddress(reply));
  SetWStr(tvOrganization, TrimW(TAccountSettings(*AUser).GetOrg()));
  SetWStr(tvReturnPath, std::u16string());
}

void TAccountTemplate::SwitchFolder(TMailFolder *AFolder) {
  fFolder = AFolder;
  if (!AFolder) return;
  // The account must be switched first: SwitchUser rewrites the sender fields and would wipe out
  // what the folder puts there. Within the same account the fields stay, apart from those the
  // folder sets itself.
  if (AFolder->User && AFolder->User != fUser) SwitchUser(AFolder->User);
  ApplyFolderSenders(AFolder);
}

void TAccountTemplate::ApplyFolderSenders(TMailFolder *AFolder) {
  const TNameAddress from = templates::AccountFromAddress(fUser, false);
  const TNameAddress reply = templates::AccountFromAddress(fUser, true);
  // From has to be settled before Reply-To, which is compared with it below. A folder with neither
  // a name nor an address of its own leaves the field alone.
  if (!FolderText(AFolder, kFolderFromName).empty() || !FolderText(AFolder, kFolderFromAddr).empty())
    SetWStr(tvFrom, ComposeFolderAddress(AFolder, false, from));
  if (!FolderText(AFolder, kFolderReplyName).empty() || !FolderText(AFolder, kFolderReplyAddr).empty()) {
    std::u16string r = ComposeFolderAddress(AFolder, true, reply);
    // Here the whole composed text is compared, so the same address under another name is kept as
    // Reply-To.
    SetWStr(tvReplyTo, r == GetWStr(tvFrom) ? std::u16string() : r);
  }
  if (!FolderText(AFolder, kFolderOrg).empty()) SetWStr(tvOrganization, FolderText(AFolder, kFolderOrg));
}

TMailFolder *TAccountTemplate::NamedFolder(const std::u16string &Name) {
  const std::u16string name = TrimW(Name);
  // An empty or unknown name ends at fFolder, which may itself be null, so callers must check the
  // result.
  TUser *U = fUser ? fUser : TemplateEnvironment().CurrentAccount();
  if (TMailFolder *F = U && !name.empty() ? U->FindFolder(name) : nullptr) return F;
  return fFolder;
}

std::optional<std::u16string> TAccountTemplate::FolderValue(std::uint32_t MacroID, TMacroParams &Params) {
  enum TKind { fkFullName, fkID, fkUnread, fkTotal, fkFromName, fkFromAddr, fkReplyName, fkReplyAddr, fkOrg };
  static const struct {
    const char16_t *Name;
    TKind Kind;
  } kEntries[] = {
      {u"FOLDERFULLNAME", fkFullName},   {u"FOLDERID", fkID},
      {u"FOLDERUNREAD", fkUnread},       {u"FOLDERTOTAL", fkTotal},
      {u"FOLDERFROMNAME", fkFromName},   {u"FOLDERFROMADDR", fkFromAddr},
      {u"FOLDERREPLYNAME", fkReplyName}, {u"FOLDERREPLYADDR", fkReplyAddr},
      {u"FOLDERORGANIZATION", fkOrg},    {u"FOLDERORGANISATION", fkOrg},
  };
  for (const auto &e : kEntries) {
    if (MacroID != MacroNameID(e.Name)) continue;
    // The counters take a folder by name; the other values are the template's folder's.
    TMailFolder *F = e.Kind == fkUnread || e.Kind == fkTotal ? NamedFolder(Params.Get(0)) : fFolder;
    if (!F) return std::u16string();
    // Gives the folder's own value or, when that is blank, the account's, trimmed. It captures F
    // by reference and is used within this pass only.
    auto own = [&](std::int32_t Id, const std::u16string &Fallback) {
      std::u16string v = FolderText(F, Id);
      return v.empty() ? TrimW(Fallback) : v;
    };
    // The folder's own account goes before the template's. U may still be null: AccountFromAddress
    // accepts that, but TAccountSettings takes a reference, hence the test at fkOrg.
    TUser *U = F->User ? F->User : fUser;
    switch (e.Kind) {
    case fkFullName: return F->FullDisplayName();
    case fkID: return F->FullUserNameSearchable();
    case fkUnread: return Digits(F->Unread());
    case fkTotal: return Digits(F->Total());
    case fkFromName: return own(kFolderFromName, templates::AccountFromAddress(U, false).Name);
    case fkFromAddr: return own(kFolderFromAddr, templates::AccountFromAddress(U, false).Address);
    case fkReplyName: return own(kFolderReplyName, templates::AccountFromAddress(U, true).Name);
    case fkReplyAddr: return own(kFolderReplyAddr, templates::AccountFromAddress(U, true).Address);
    case fkOrg: return own(kFolderOrg, U ? TAccountSettings(*U).GetOrg() : std::u16string());
    }
  }
  return std::nullopt;
}

std::u16string TAccountTemplate::GetCookie(const std::u16string &ASource, const std::string &ACharset) {
  if (!TrimW(ASource).empty() || !fUser) return TTemplateProcessor::GetCookie(ASource, ACharset);
  // A restricted template must not draw from the account's list, whose "#" lines open files.
  if (IsRestricted()) return std::u16string();
  std::vector<std::u16string> lines;
  std::u16string list = TAccountSettings(*fUser).GetCookies(), cur;
  // The extra line break pushes the last line out of cur. CR and LF each end a line, so a CRLF
  // leaves an empty entry, which the draw below skips.
  for (char16_t c : list + u"\n") {
    if (c == u'\r' || c == u'\n') {
      lines.push_back(cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  if (lines.empty()) return std::u16string();
  // Each thread has a generator of its own, seeded once, so draws need no lock.
  static thread_local std::mt19937 gen{std::random_device{}()};
  std::uniform_int_distribution<std::size_t> pick(0, lines.size() - 1);
  // At most 1,001 picks, so that a list of empty lines ends.
  for (int round = 0; round < 1001; ++round) {
    // A blank line, a lone "#" and a file that yields no cookie each use up one round, and another
    // line is drawn. "##not a file" comes back as "#not a file", while "#name" is read as the file
    // name.
    const std::u16string line = TrimW(lines[pick(gen)]);
    if (line.empty()) continue;
    if (line[0] != u'#') return line;
    if (line.size() > 1 && line[1] == u'#') return line.substr(1);
    if (line.size() > 1) {
      std::u16string r = TTemplateProcessor::GetCookie(line.substr(1), ACharset);
      if (!r.empty()) return r;
    }
  }
  return std::u16string();
}

// The base version knows no quick templates, so %QT and %QINCLUDE give the not-found message
// unless a derived class overrides this.
bool TAccountTemplate::FindQuickTemplate(const std::u16string &, std::u16string &) { return false; }

std::u16string TAccountTemplate::IncludeQuickTemplate(TMacroParams &Params) {
  const std::u16string name = Params.Get(0);
  std::u16string text;
  // A missing template does not stop the parse: the message with the name in place of %s becomes
  // part of the text.
  if (!FindQuickTemplate(name, text)) {
    std::u16string msg = GetLngString(1893);
    ReplaceAllW(u"%s", name, msg);
    return msg;
  }
  // The arguments after the name are the numbered variables _1, _2, ... of
  // the included text; the innermost inclusion's set is read.
  auto args = std::make_unique<TDataContainer>();
  // Parameter 0 is the template's name, so the numbers fit as they are: %QINCLUDE('args','a','b')
  // makes _1 a and _2 b, and _3 stays empty.
  for (int k = 1; k < Params.Count(); ++k) args->SetWStr(k, Params.Get(k));
  fParams.push_back(std::move(args));
  // The included text is parsed by this same object, so flags it sets remain set. The old value
  // tells whether the signature mark came from the inclusion.
  const bool wasSignature = GetBool(tvIsSignature);
  std::u16string result;
  try {
    result = TrimTrailingLineBreaks(TTemplateProcessor::Parse(text));
  } catch (...) {
    fParams.pop_back();
    // The argument set has to leave the stack on an exception too, or text parsed later would read
    // the wrong _1.
    throw;
  }
  fParams.pop_back();
  if (!wasSignature && GetBool(tvIsSignature)) {
    // A quick template that marks itself a signature goes after the
    // separator at the end of the whole text instead of in place.
    SetBool(tvAppendSignature, true);
    SetWStr(tvSignature, result);
    SetBool(tvSignatureIsHtml, IsHtmlText(result));
    return std::u16string();
  }
  return result;
}

namespace templates {

TNameAddress AccountFromAddress(TObject *AccountOrFolder, bool ReplyTo) {
  TUser *user = dynamic_cast<TUser *>(AccountOrFolder);
  // Null, or an object that is neither account nor folder, ends in an empty name and address, so
  // callers need no check of their own.
  if (!user)
    if (auto *folder = dynamic_cast<TMailFolder *>(AccountOrFolder)) user = folder->User;
  if (!user) return TNameAddress();
  TNameAddress r;
  SplitAddressW(TrimW(user->GetWStr(ReplyTo ? accv::ReplyAddr : accv::FromAddr)), r.Name, r.Address);
  return r;
}

void InstallTemplateServices() {
  TTemplateServices &s = TemplateServices();
  s.GetUserFromAddress = [](TObject *A) { return AccountFromAddress(A, false); };
  s.GetUserReplyToAddress = [](TObject *A) { return AccountFromAddress(A, true); };
  s.ProcessLngTemplate = [](const std::u16string &Name) {
    std::u16string text = TrimW(InterfaceServices().GetNamedUIString(Name));
    // An unknown or blank text is returned without a parse. Otherwise a template without an
    // account expands it, so account settings come out empty.
    if (text.empty()) return text;
    TAccountTemplate t;
    return t.Parse(text);
  };
  s.CreateAccountTemplate = [] { return std::unique_ptr<IAccountTemplate>(std::make_unique<TAccountTemplate>()); };
}

namespace {
// The constructor of the global gInstall runs during static initialisation, which fills the
// services without a call from elsewhere, provided this object file is linked in.
struct TInstall {
  TInstall() { InstallTemplateServices(); }
} gInstall;
}  // namespace

}  // namespace templates
