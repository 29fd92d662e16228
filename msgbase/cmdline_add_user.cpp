/*
 * Turns the text of an "/ADD" command into account changes. The hook set at static initialisation
 * leads to ApplyAccountParams, which finds the named account or builds a new one and hands it to
 * ApplyParams. That writes the parameters through TAccountSettings, passes free "name=value" items
 * to SetAccountSettingByName and stores the result. A new account joins the shared user list only
 * after its settings are stored; then the account list is written and the main window is told.
 */
#include "msgbase/cmdline_add_user.h"

#include <mutex>
#include <sys/stat.h>

#include "config/account_list.h"
#include "config/store_files.h"
#include "foundation/cmdline_data_params.h"
#include "foundation/cmdline_tasks.h"
#include "foundation/files_paths.h"
#include "foundation/locks.h"
#include "foundation/messages.h"
#include "foundation/neighbour_services.h"
#include "foundation/report_except.h"
#include "foundation/startup_login.h"
#include "foundation/text_utils.h"
#include "model/account.h"
#include "model/account_files.h"
#include "model/account_settings.h"
#include "model/accounts_list.h"
#include "model/model_services.h"
#include "model/model_startup.h"
#include "msgformat/mail_text_helpers.h"
#include "platform/utf.h"

namespace {

// Thrown by ToBool and ToInt; SetAccountSettingByName turns it into a false result.
PELLAM_EXCEPTION_CLASS(EBadSettingValue, Exception);

// Accepts the two words in any case, otherwise a number, where all but 0 is true. The lowest
// 32-bit value doubles as the failure mark, so its own text is compared to tell a real value from
// a failed conversion.
bool ToBool(const std::u16string &V) {
  const std::u16string u = UpperCaseW(TrimW(V));
  if (u == u"TRUE") return true;
  if (u == u"FALSE") return false;
  const std::int32_t n = CmdLineDecimal(u, -2147483647 - 1);
  if (n == -2147483647 - 1 && u != u"-2147483648") throw EBadSettingValue("not a Boolean");
  return n != 0;
}
// Uses the same failure mark as ToBool. The number is read as 32 bits and only then widened for
// the 64-bit setters.
std::int64_t ToInt(const std::u16string &V) {
  const std::u16string t = TrimW(V);
  const std::int32_t n = CmdLineDecimal(t, -2147483647 - 1);
  if (n == -2147483647 - 1 && t != u"-2147483648") throw EBadSettingValue("not a number");
  return n;
}

using TSetter = void (*)(TAccountSettings &, const std::u16string &);
// The setters are lambdas without captures, which convert to plain function pointers, so a row
// needs no allocation.
struct TNamedSetting {
  const char16_t *Name;
  TSetter Set;
};

#define PELLAM_SET_BOOL(N) [](TAccountSettings &S, const std::u16string &V) { S.Set##N(ToBool(V)); }
#define PELLAM_SET_INT(N) [](TAccountSettings &S, const std::u16string &V) { S.Set##N(static_cast<std::int32_t>(ToInt(V))); }
#define PELLAM_SET_INT64(N) [](TAccountSettings &S, const std::u16string &V) { S.Set##N(ToInt(V)); }
// A negative number wraps here: -1 is stored as 4294967295.
#define PELLAM_SET_DWORD(N) \
  [](TAccountSettings &S, const std::u16string &V) { S.Set##N(static_cast<std::uint32_t>(ToInt(V))); }
#define PELLAM_SET_WSTR(N) [](TAccountSettings &S, const std::u16string &V) { S.Set##N(V); }
#define PELLAM_SET_ASTR(N) [](TAccountSettings &S, const std::u16string &V) { S.Set##N(Utf16ToUtf8(V)); }
#define PELLAM_SET_ENUM(T, N) \
  [](TAccountSettings &S, const std::u16string &V) { S.Set##N(static_cast<T>(ToInt(V))); }
// PELLAM_NAMED_SETTING pastes the kind onto PELLAM_SET_, so an enum kind must be a single token
// with a one-argument macro of its own. An enum type new to the settings list needs a line here,
// or the table does not compile.
#define PELLAM_SET_ENUM_TUser8bitEncode(N) PELLAM_SET_ENUM(TUser8bitEncode, N)
#define PELLAM_SET_ENUM_TUserAttachmentEncode(N) PELLAM_SET_ENUM(TUserAttachmentEncode, N)
#define PELLAM_SET_ENUM_TUserProtocolType(N) PELLAM_SET_ENUM(TUserProtocolType, N)
#define PELLAM_SET_ENUM_TUserQuotationType(N) PELLAM_SET_ENUM(TUserQuotationType, N)
#define PELLAM_SET_ENUM_TRCRAction(N) PELLAM_SET_ENUM(TRCRAction, N)
#define PELLAM_SET_ENUM_TUserChatMode(N) PELLAM_SET_ENUM(TUserChatMode, N)
#define PELLAM_SET_ENUM_TUserChatAggressive(N) PELLAM_SET_ENUM(TUserChatAggressive, N)
#define PELLAM_SET_ENUM_THeaderEncodingMode(N) PELLAM_SET_ENUM(THeaderEncodingMode, N)
// The empty u"" literal in front makes the stringised name a char16_t string.
#define PELLAM_NAMED_SETTING(KIND, N, ID) {u"" #N, PELLAM_SET_##KIND(N)},

// Every setting of the account by its name: the plain ones and those whose
// setter converts (ports, credentials, templates and the rest).
const TNamedSetting kNamedSettings[] = {
    PELLAM_ACCOUNT_SETTINGS(PELLAM_NAMED_SETTING)
    {u"_SingleRe", PELLAM_SET_BOOL(_SingleRe)},
    {u"Port_Imap", PELLAM_SET_INT(Port_Imap)},
    {u"Port_Imap_TLS", PELLAM_SET_INT(Port_Imap_TLS)},
    {u"Port_Pop", PELLAM_SET_INT(Port_Pop)},
    {u"Port_Pop_TLS", PELLAM_SET_INT(Port_Pop_TLS)},
    {u"Port_Smtp", PELLAM_SET_INT(Port_Smtp)},
    {u"Port_Smtp_TLS", PELLAM_SET_INT(Port_Smtp_TLS)},
    {u"ReceiveUser", PELLAM_SET_WSTR(ReceiveUser)},
    {u"ReceivePassword", PELLAM_SET_WSTR(ReceivePassword)},
    {u"GuiPassword", PELLAM_SET_WSTR(GuiPassword)},
    {u"RASLoginPassword", PELLAM_SET_WSTR(RASLoginPassword)},
    {u"SA_POP_Pwd", PELLAM_SET_WSTR(SA_POP_Pwd)},
    {u"SA_SMTP_Pwd", PELLAM_SET_WSTR(SA_SMTP_Pwd)},
    {u"TemplateW", PELLAM_SET_WSTR(TemplateW)},
    {u"ConfirmTemplateW", PELLAM_SET_WSTR(ConfirmTemplateW)},
    {u"ReplyTemplateW", PELLAM_SET_WSTR(ReplyTemplateW)},
    {u"FwdTemplateW", PELLAM_SET_WSTR(FwdTemplateW)},
    {u"SaveTemplateW", PELLAM_SET_WSTR(SaveTemplateW)},
    {u"PostponedSendings", PELLAM_SET_WSTR(PostponedSendings)},
    {u"QReplyTemplateW", PELLAM_SET_WSTR(QReplyTemplateW)},
};

// A template file as text; empty when it cannot be read.
std::u16string TemplateFromFile(const std::u16string &FileName) {
  std::string bytes;
  int error = 0;
  // An unreadable file and a missing name both end as empty text, which ApplyParams skips, so the
  // account keeps the template it has.
  if (FileName.empty() || ReadFileToStrA(ExpandFileNameW(FileName), bytes, error) == 0) return std::u16string();
  int cp = 0;
  return DecodeTextDetectBom(bytes, 0, std::string(), cp);
}

// An existing path must be a directory; a plain file of that name is refused. A missing one is
// created. On false the caller leaves the attachment folder as it was.
bool DirUsable(const std::u16string &Dir) {
  struct stat st {};
  if (stat(Utf16ToUtf8(Dir).c_str(), &st) == 0) return S_ISDIR(st.st_mode);
  return ForceDirectoriesLogged(Dir);
}

// The order decides conflicts, since later writes win: default TLS ports first, then explicit
// ports, then the named items. Everything is stored once, at the end.
void ApplyParams(TUser &U, const TAddUserParams &p, bool IsNew) {
  TAccountSettings S(U);
  // Empty counts as not given, so these parameters can set a field but cannot clear it.
  auto text = [](const std::u16string &V, auto Set) {
    if (!V.empty()) Set(V);
  };
  text(p.InServer, [&](const std::u16string &V) { S.SetReceiveHost(V); });
  text(p.OutServer, [&](const std::u16string &V) { S.SetSmtp(V); });
  if (!p.FileDir.empty()) {
    const std::u16string dir = ExpandFileNameW(p.FileDir);
    if (DirUsable(dir)) S.SetAttDir(dir);
  }
  text(p.FromAddr, [&](const std::u16string &V) { S.SetFromAddr(V); });
  text(p.FromName, [&](const std::u16string &V) { S.SetFromName(V); });
  text(p.ReplyName, [&](const std::u16string &V) { S.SetReplyName(V); });
  text(p.ReplyAddr, [&](const std::u16string &V) { S.SetReplyAddr(V); });
  text(p.InUser, [&](const std::u16string &V) { S.SetReceiveUser(V); });
  text(p.OutUser, [&](const std::u16string &V) { S.SetSA_SMTP_User(V); });
  text(p.InPassword, [&](const std::u16string &V) { S.SetReceivePassword(V); });
  text(p.OutPassword, [&](const std::u16string &V) { S.SetSA_SMTP_Pwd(V); });
  if (p.Marks[aumTemplate]) text(TemplateFromFile(p.Template), [&](const std::u16string &V) { S.SetTemplateW(V); });
  if (p.Marks[aumReplyTemplate])
    text(TemplateFromFile(p.ReplyTemplate), [&](const std::u16string &V) { S.SetReplyTemplateW(V); });
  if (p.Marks[aumFwdTemplate])
    text(TemplateFromFile(p.FwdTemplate), [&](const std::u16string &V) { S.SetFwdTemplateW(V); });
  // A negative mode means none was given. Mode 2 also moves the port, but only for the protocol
  // named in this command: with IMAP and no port the IMAP port becomes 993 and the POP3 port
  // stays. An explicit port follows further down.
  if (p.ConnRece >= 0) {
    S.SetConnRece(p.ConnRece);
    if (p.ConnRece == 2) {
      if (!p.Imap && p.PopPort <= 0) S.SetPort_Pop(995);
      if (p.Imap && p.ImapPort <= 0) S.SetPort_Imap(993);
    }
  }
  if (p.ConnSend >= 0) {
    S.SetConnSend(p.ConnSend);
    if (p.ConnSend == 2 && p.SmtpPort <= 0) S.SetPort_Smtp(465);
  }
  // A limit of 0 or 1 is ignored; 2 is the smallest that switches the limit on.
  if (p.MaxSize > 1) {
    S.Set_LimitSize(true);
    S.SetSizeLimit(p.MaxSize);
  }
  if (p.KeepDays > 0) {
    S.Set_DelOldMsgs(true);
    S.SetMaxDays(p.KeepDays);
  }
  // The protocol is chosen at creation only. For an existing account IMAP here still steers the
  // default port above but does not change the protocol.
  if (IsNew && p.Imap) S.Set_ProtocolType(uptIMAP);
  // A new account gets these flags written either way. For an existing one a given mark switches
  // the flag on, and a missing mark leaves it alone.
  if (IsNew || p.Marks[aumCombined]) S.Set_SendOnFetch(p.Marks[aumCombined]);
  if (IsNew || p.Marks[aumDeferred]) S.Set_DeferredSend(p.Marks[aumDeferred]);
  if (IsNew || p.Marks[aumDelTrashServer]) S.Set_DelTrashMsgs(p.Marks[aumDelTrashServer]);
  if (IsNew || p.Marks[aumDelRcv]) S.Set_DelMessages(p.Marks[aumDelRcv]);
  // With both marks given, authentication is on; with neither, the present value stays.
  if (p.Marks[aumSmtpAuth] || p.Marks[aumNoSmtpAuth]) S.Set_SMTPAuth(p.Marks[aumSmtpAuth]);
  if (IsNew || p.Marks[aumFileDir]) S.Set_StoreFiles(p.Marks[aumFileDir]);
  if (p.PopPort > 0) S.SetPort_Pop(p.PopPort);
  if (p.SmtpPort > 0) S.SetPort_Smtp(p.SmtpPort);
  if (p.ImapPort > 0) S.SetPort_Imap(p.ImapPort);
  if (p.Marks[aumAutoCheck]) {
    S.Set_AutoCheck(p.AutoCheck);
    // An interval of 0 becomes 15; any other value is kept.
    if (S.GetAutoCheck() == 0) S.SetAutoCheck(15);
  }
  if (p.Marks[aumCheckOnActivate]) S.Set_CheckOnActivate(p.CheckOnActivate);
  // Each item looks up the first value of its name, so "Org=Works;Org=Later" writes Works twice.
  // An item without "=" is taken whole as a name, and its value is empty unless another item
  // supplies one.
  for (const std::u16string &item : p.Kept) {
    const std::size_t eq = item.find(u'=');
    const std::u16string name = item.substr(0, eq);
    if (name.empty()) continue;
    // The value of the first kept item of that name.
    std::u16string value;
    for (const std::u16string &other : p.Kept)
      if (other.compare(0, name.size() + 1, name + u"=") == 0) {
        value = other.substr(name.size() + 1);
        break;
      }
    // The result is dropped on purpose of the loop: one unknown name or bad value does not stop
    // the items after it.
    SetAccountSettingByName(U, name, value);
  }
  AccountFiles(U).StoreChanges();
}

}  // namespace

// The first row whose name matches decides. An exception from the conversion or from the setter
// itself ends as false.
bool SetAccountSettingByName(TUser &U, const std::u16string &Name, const std::u16string &Value) {
  const std::u16string upper = UpperCaseW(Name);
  for (const TNamedSetting &s : kNamedSettings) {
    if (UpperCaseW(s.Name) != upper) continue;
    try {
      TAccountSettings settings(U);
      s.Set(settings, Value);
      return true;
    } catch (const std::exception &) {
      return false;
    }
  }
  return false;
}

void ApplyAccountParams(const std::u16string &Text) {
  TAddUserParams p = ReadAddUserParams(Text);
  // These refusals come before the lookup, so nothing has been created or changed yet.
  if (p.HasFolder || !p.HasUser || TrimW(p.User).empty() || LoggedOnWithSlaveAccount()) return;
  TUser *U = LookupUserByName(TrimW(p.User));
  const bool isNew = U == nullptr;
  std::unique_ptr<TUser> made;
  if (U) {
    // The password is asked for only while the account does not count as unlocked. The copy of the
    // stored one is wiped whatever the comparison gives.
    if (!U->OKPassword()) {
      std::u16string own = TAccountSettings(*U).GetGuiPassword();
      const bool fits = SecretsEqual(p.Password, own);
      WipeSecret(own);
      if (!fits) {
        WipeSecret(p.Password);
        return;
      }
    }
    // Connection modes set no mark, so "U=Old;TLS" alone changes nothing in an existing account.
    if (!p.AnyMark() && p.Kept.empty()) return;
  } else {
    // The unique_ptr owns the account until it enters the user list, so an exception on the way
    // frees it.
    made = std::make_unique<TUser>();
    U = made.get();
    U->AfterConstruction();
    U->SetName(TrimW(p.User));
    TAccountSettings S(*U);
    // Defaults go in before ApplyParams, so template files named in the command replace them.
    S.SetTemplateW(GetLngString(1051));
    S.SetConfirmTemplateW(GetLngString(1052));
    S.SetReplyTemplateW(GetLngString(1053));
    S.SetFwdTemplateW(GetLngString(1054));
    S.SetSaveTemplateW(GetLngString(1055));
    S.Set_SMTPAuth(!p.Marks[aumNoSmtpAuth]);
    TAccountFiles &files = AccountFiles(*U);
    // The account's folder is named as the account list names it at the next
    // start: everything that asks the account for its folder in this session
    // (a fetch's check of the free disk space among them) finds it.
    U->SetDirRelative(CollapsePathMacros(ExpandFileNameW(files.HomeDir())));
    ForceDirectoriesLogged(files.HomeDir());
    files.LoadFolders(false);
    struct stat st {};
    // Settings already lying in the folder are loaded before the command's parameters, which
    // therefore win. A failed load is logged and the account is still made.
    if (stat(Utf16ToUtf8(files.FileInHome(GetAccountCfnFileName())).c_str(), &st) == 0) {
      try {
        files.LoadSettings(false);
        files.LoadSorting(false);
        files.ABLoaded();
      } catch (const std::exception &e) {
        WriteExLog(u"CmdLine", u"7", &e);
      }
    }
    if (IsStoreEncrypted()) S.SetGuiPassword(p.Password);
  }
  ApplyParams(*U, p, isNew);
  // Wiped once ApplyParams has handed the passwords to the settings; nothing below reads them.
  WipeSecret(p.Password);
  WipeSecret(p.InPassword);
  WipeSecret(p.OutPassword);
  if (!isNew) return;
  {
    // The lock covers just the insertion. From here the list owns the account and U is a plain
    // reference to it.
    std::lock_guard<TPellamCriticalSection> guard(UsersListLock());
    UsersList().push_back(made.release());
  }
  if (TUser *root = RootUser())
    if (root->XList) root->XList->push_back(U);
  // Must follow the insertion, so that the written list includes the new account.
  StoreAccountList();
  // Posted rather than called, because this runs on the command-line queue thread.
  PostMessageSafe(MainWindowHooks().MessageTarget(), WM_MODEL_FOLDER_TREE_CHANGED, 0, 0);
}

void InstallCmdLineAddUser() {
  CmdLineServices().AddUserTask = [](const std::u16string &Cmd) { ApplyAccountParams(Cmd); };
}

namespace {
// The variable exists to have an initialiser that runs before the program needs the hook; no other
// code has to call the installer.
const bool gInstalled = [] {
  InstallCmdLineAddUser();
  return true;
}();
}  // namespace
