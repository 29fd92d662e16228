#include "templates/account_template.h"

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
#include "templates/builtin_macros.h"

TAccountTemplate::TAccountTemplate(TTemplateTrust ATrust, const TMacroTable *Table)
    : TTemplateProcessor(ATrust, Table) {}

void TAccountTemplate::SetAccountData(TObject *Account, TObject *Folder) {
  fUser = dynamic_cast<TUser *>(Account);
  fFolder = dynamic_cast<TMailFolder *>(Folder);
  if (!fUser && fFolder) fUser = fFolder->User;
  const TNameAddress from = templates::AccountFromAddress(fUser, false);
  if (GetWStr(tvFrom).empty() && !from.Address.empty())
    SetWStr(tvFrom, from.Name.empty() ? from.Address : from.Name + u" <" + from.Address + u">");
  const TNameAddress reply = templates::AccountFromAddress(fUser, true);
  if (GetWStr(tvReplyTo).empty() && !reply.Address.empty())
    SetWStr(tvReplyTo, reply.Name.empty() ? reply.Address : reply.Name + u" <" + reply.Address + u">");
}

void TAccountTemplate::AssignMsg(TObject *LoadedMessage, bool IsAnswered) {
  TTemplateProcessor::AssignMsg(dynamic_cast<TMsgContent *>(LoadedMessage), IsAnswered);
}

TObject *TAccountTemplate::User() { return fUser; }

std::u16string TAccountTemplate::GetDefaultFileDir() {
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
  if (TDataContainer *values = Source.Values()) TDataContainer::CopyFrom(values, Ids);
}

std::u16string TAccountTemplate::ProcessMacro(const std::u16string &AMacro, std::uint32_t MacroID,
                                              TMacroParams &Params) {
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
  if (std::optional<std::u16string> r = AccountSetting(MacroID)) return *r;
  if (std::optional<std::u16string> r = FolderValue(MacroID)) return *r;
  static const std::uint32_t kQInclude = MacroNameID(u"QINCLUDE");
  static const std::uint32_t kQT = MacroNameID(u"QT");
  if (MacroID == kQInclude || MacroID == kQT) return IncludeQuickTemplate(Params);
  if (MacroID == kFolderName) return fFolder ? fFolder->Name() : std::u16string();
  return TTemplateProcessor::ProcessMacro(AMacro, MacroID, Params);
}

namespace {
std::u16string Digits(long long N) {
  std::string s = std::to_string(N);
  return std::u16string(s.begin(), s.end());
}
}  // namespace

std::optional<std::u16string> TAccountTemplate::AccountSetting(std::uint32_t MacroID) {
  enum TKind {
    akProtocol, akAutoCheck, akCheckOnStartup, akInterval, akUnit, akSendOnFetch, akMemo, akSendServer, akDir, akAttachDir
  };
  struct TEntry {
    const char16_t *Name;
    TKind Kind;
  };
  static const TEntry kEntries[] = {
      {u"ACCOUNTPROTOCOL", akProtocol},      {u"ACCOUNTAUTOCHECK", akAutoCheck},
      {u"ACCOUNTCHECKONSTARTUP", akCheckOnStartup}, {u"ACCOUNTCHECKINTERVAL", akInterval},
      {u"ACCOUNTCHECKUNIT", akUnit},         {u"ACCOUNTSENDONFETCH", akSendOnFetch},
      {u"ACCMEMO", akMemo},                  {u"ACCSENDSERVER", akSendServer},
      {u"ACCOUNTDIR", akDir},                {u"ACCOUNTATTACHDIR", akAttachDir},
  };
  for (const auto &e : kEntries) {
    if (MacroID != MacroNameID(e.Name)) continue;
    if (!fUser) return std::u16string();
    TAccountSettings a(*fUser);
    switch (e.Kind) {
    case akProtocol: {
      static const char16_t *const kNames[] = {u"POP3", u"IMAP4", u"Exchange", u"NNTP",
                                               u"RSS",  u"ImapToPOP", u"SocialNetwork", u"EWS"};
      const int kind = static_cast<int>(a.Get_ProtocolType());
      return kind >= 0 && kind < 8 ? std::u16string(kNames[kind]) : std::u16string();
    }
    case akAutoCheck: return a.Get_AutoCheck() ? u"1" : u"0";
    case akCheckOnStartup: return a.Get_CheckOnActivate() ? u"1" : u"0";
    case akInterval: return Digits(std::llabs(static_cast<long long>(a.GetAutoCheck())));
    case akUnit: return a.GetAutoCheck() > 0 ? u"min" : u"sec";
    case akSendOnFetch: return a.Get_SendOnFetch() ? u"1" : u"";
    case akMemo: return a.GetMemo();
    case akSendServer: return TrimW(a.GetSmtp());
    case akDir:
    case akAttachDir: {
      TAccountFiles files(*fUser);
      std::u16string dir = e.Kind == akDir ? files.HomeDir() : files.AttachDir();
      while (dir.size() > 1 && dir.back() == u'/') dir.pop_back();
      return dir;
    }
    }
  }
  return std::nullopt;
}

std::optional<std::u16string> TAccountTemplate::FolderValue(std::uint32_t MacroID) {
  static const std::uint32_t kFullName = MacroNameID(u"FOLDERFULLNAME");
  static const std::uint32_t kID = MacroNameID(u"FOLDERID");
  static const std::uint32_t kUnread = MacroNameID(u"FOLDERUNREAD");
  static const std::uint32_t kTotal = MacroNameID(u"FOLDERTOTAL");
  if (MacroID != kFullName && MacroID != kID && MacroID != kUnread && MacroID != kTotal) return std::nullopt;
  if (!fFolder) return std::u16string();
  if (MacroID == kFullName) return fFolder->FullDisplayName();
  if (MacroID == kID) return fFolder->FullUserNameSearchable();
  return Digits(MacroID == kUnread ? fFolder->Unread() : fFolder->Total());
}

bool TAccountTemplate::FindQuickTemplate(const std::u16string &, std::u16string &) { return false; }

std::u16string TAccountTemplate::IncludeQuickTemplate(TMacroParams &Params) {
  const std::u16string name = Params.Get(0);
  std::u16string text;
  if (!FindQuickTemplate(name, text)) {
    std::u16string msg = GetLngString(1893);
    ReplaceAllW(u"%s", name, msg);
    return msg;
  }
  // The arguments after the name are the numbered variables _1, _2, ... of
  // the included text; the innermost inclusion's set is read.
  auto args = std::make_unique<TDataContainer>();
  for (int k = 1; k < Params.Count(); ++k) args->SetWStr(k, Params.Get(k));
  fParams.push_back(std::move(args));
  const bool wasSignature = GetBool(tvIsSignature);
  std::u16string result;
  try {
    result = TrimTrailingLineBreaks(TTemplateProcessor::Parse(text));
  } catch (...) {
    fParams.pop_back();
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
    if (text.empty()) return text;
    TAccountTemplate t;
    return t.Parse(text);
  };
  s.CreateAccountTemplate = [] { return std::unique_ptr<IAccountTemplate>(std::make_unique<TAccountTemplate>()); };
}

namespace {
struct TInstall {
  TInstall() { InstallTemplateServices(); }
} gInstall;
}  // namespace

}  // namespace templates
