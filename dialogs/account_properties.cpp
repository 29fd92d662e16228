/*
 * Holds the logic of the account settings window apart from its widgets: which pages appear, how
 * an account fills a TAccountEditForm, and how OK checks and stores that form. Control enters
 * through EditAccount, which locks the account, shows the window through a service hook and
 * unlocks at the end. AccountEditFormOf and ApplyAccountEdit carry the same data in opposite
 * directions and share the field tables, so an entry added to a table is both read and stored.
 * ApplyAccountEdit runs CheckAccountEdit first, then creates server mailboxes, then moves the home
 * directory, and only then writes values.
 */
#include "dialogs/account_properties.h"

#include "foundation/hook_tables.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "dialogs/account_choice.h"
#include "dialogs/new_account.h"
#include "foundation/exceptions.h"
#include "foundation/files_paths.h"
#include "foundation/message_boxes.h"
#include "foundation/messages.h"
#include "foundation/report_except.h"
#include "foundation/startup_login.h"
#include "foundation/text_format.h"
#include "foundation/text_utils.h"
#include "model/account.h"
#include "model/account_files.h"
#include "model/model_startup.h"
#include "model/account_filters.h"
#include "model/account_home.h"
#include "model/account_settings.h"
#include "model/accounts_list.h"
#include "model/imap_folders.h"
#include "msgformat/imap_utf7.h"
#include "platform/utf.h"

// ---- Pages and the tree

const std::vector<TAccountPageNode> &AccountPageTree() {
  // Each child row stands below its parent's, and AccountPageNodes keeps this order, so a new page
  // belongs directly among its parent's children. Parent holds a page number, not a row index.
  static const std::vector<TAccountPageNode> tree = {
      {apGeneral, -1, 75, u"General"},
      {apTransport, -1, 76, u"Transport"},
      {apPostponed, apTransport, 3068, u"Postponed Sending"},
      {apNetwork, apTransport, 87, u"Network"},
      {apProtoLog, apTransport, 2658, u"Protocol Logging"},
      {apMsgManagement, -1, 77, u"Mail management"},
      {apDeletion, apMsgManagement, 2050, u"Deletion"},
      {apImapTune, apMsgManagement, 2051, u"IMAP Fine-Tune"},
      {apOptions, -1, 78, u"Options"},
      {apFiles, -1, 79, u"Files & directories"},
      {apTemplates, -1, 80, u"Templates"},
      {apNewMsg, apTemplates, 81, u"New message"},
      {apReply, apTemplates, 82, u"Reply"},
      {apForward, apTemplates, 83, u"Forward"},
      {apConfirm, apTemplates, 84, u"Reading confirmation"},
      {apSaveTpl, apTemplates, 938, u"Save message"},
      {apQReply, apTemplates, 3548, u"Quick Reply"},
      {apCookies, apTemplates, 85, u"Cookies"},
      {apSound, -1, 86, u"Sound"},
      {apChat, -1, 2314, u"Chat"},
      {apMemo, -1, 88, u"Memo"},
  };
  return tree;
}

std::u16string AccountPageText(const TAccountPageNode &N) { return GetLngStringDef(N.Msg, N.Text); }

TAccountPageRights CurrentAccountPageRights() {
  TAccountPageRights r;
  if (ILoginAccount *L = LoginAccount(); L && L->Slave()) {
    r.Slave = true;
    r.NoTransport = L->BoolValue(TAccountSettings::ID__ChangeTransport);
  }
  return r;
}

// Rules add up in one set, and a rule that drops a parent page must leave none of its children in
// the tree, or AccountPageNodes throws. That is why EWS, which drops Mail management, also names
// Deletion, while IMAP Fine-Tune is already gone because the kind is not IMAP.
std::set<int> RemovedAccountPages(TUserProtocolType Kind, bool Root, TAccountPageRights Rights) {
  std::set<int> s;
  if (Root) s = {apGeneral, apTransport, apMsgManagement, apFiles, apSound, apNetwork, apPostponed, apDeletion,
                 apImapTune, 18, apChat, apProtoLog, 21};
  else if (Kind != uptIMAP) s = {apImapTune};
  s.insert(apChat);
  if (Kind == uptIMAP) s.insert(apSound);
  if (Kind == uptExchange) s.insert(apProtoLog);
  // EWS has no retrieval of its own to log, manage or sound.
  if (Kind == uptEws) s.insert({apProtoLog, apMsgManagement, apDeletion, apSound});
  if (Rights.Slave) {
    s.insert(apFiles);
    // NoTransport counts only for a slave login. The set names both parents, Transport and Mail
    // management, together with all their children, which keeps the tree consistent.
    if (Rights.NoTransport)
      s.insert({apTransport, apMsgManagement, apSound, apNetwork, apPostponed, apDeletion, apImapTune, apProtoLog});
  }
  return s;
}

std::vector<TAccountPageNode> AccountPageNodes(TUserProtocolType Kind, bool Root, TAccountPageRights Rights) {
  const std::set<int> removed = RemovedAccountPages(Kind, Root, Rights);
  std::vector<TAccountPageNode> kept;
  for (const TAccountPageNode &n : AccountPageTree()) {
    if (!removed.count(n.Page)) {
      // A kept node whose parent is dropped would have nowhere to hang in the tree, so this is
      // treated as a programming error in RemovedAccountPages and raised at once. Top nodes have
      // parent -1 and skip the test.
      if (n.Parent >= 0 && removed.count(n.Parent)) {
        const auto parent = std::find_if(AccountPageTree().begin(), AccountPageTree().end(),
                                         [&](const TAccountPageNode &p) { return p.Page == n.Parent; });
        throw Exception(FormatW(u"Deleting a tree node \"%s\" that has a child \"%s\". Please delete all the "
                                u"children if you are deleting a parent tree node.",
                                {AccountPageText(*parent), AccountPageText(n)}));
      }
      kept.push_back(n);
    }
  }
  return kept;
}

// Node numbers and sheet indexes overlap: 15 is the Postponed node but also the sheet of the root
// account's options. So node 15 is sent to sheet 21, node 3 of the root account to 15, and node 1
// of an Exchange account to 18. Other numbers pass through unchanged.
int AccountPageShown(int Page, TUserProtocolType Kind, bool Root) {
  if (Page == apPostponed) return asPostponed;
  if (Root && Page == apOptions) return asRootOptions;
  if (Kind == uptExchange && Page == apTransport) return asExchange;
  return Page;
}

int AccountPageOfValue(const std::u16string &Value) {
  static const struct {
    const char16_t *Name;
    int Page;
  } pages[] = {{u"AccountDir", apFiles},         {u"AttachmentDir", apFiles},      {u"SmtpServer", apTransport},
               {u"SmtpConnection", apTransport}, {u"SmtpPort", apTransport},       {u"ReceProtocol", apTransport},
               {u"ReceServer", apTransport},     {u"ReceConnection", apTransport}, {u"RecePort", apTransport},
               {u"ServerTimeout", apNetwork},    {u"StartupCheck", apOptions},     {u"CheckPeriod", apOptions},
               {u"ExitCompressFolders", apOptions}, {u"ExitEmptyTrash", apOptions}};
  // Empty text means that no page was asked for, which differs from an unlisted name: "" gives -1,
  // "SmtpPort" gives apTransport, and "FromEmail", not in the table, falls through to apGeneral.
  if (Value.empty()) return -1;
  for (const auto &p : pages)
    if (CompareTextW(Value, p.Name) == 0) return p.Page;
  return apGeneral;
}

int NextAccountNode(int Count, int Current, bool Back) {
  if (Count <= 0) return -1;
  // A selection outside the range starts at the first node in both directions, so Back does not
  // begin at the end.
  if (Current < 0 || Current >= Count) return 0;
  // Count is added before the subtraction because % of a negative number is negative in C++. With
  // 5 nodes, Back from 0 gives (0 + 5 - 1) % 5 = 4, and forward from 4 gives 0.
  return Back ? (Current + Count - 1) % Count : (Current + 1) % Count;
}

// Returns a reference to a static, so callers both read and assign the remembered position through
// it.
int &RememberedAccountNode() {
  static int node = -1;
  return node;
}

// ---- OK

std::u16string DefaultDirText() { return GetLngStringDef(220, u"<default>"); }

namespace {

// A text with its line breaks as blanks, trimmed.
std::u16string OneLine(std::u16string S) {
  // Each break character becomes its own blank, so "a\r\nb" turns into "a", two blanks and "b";
  // breaks at the ends disappear in the trim.
  for (char16_t &c : S)
    if (c == u'\r' || c == u'\n') c = u' ';
  return TrimW(S);
}

std::u16string WithoutTrailingBreaks(std::u16string S) {
  while (!S.empty() && (S.back() == u'\r' || S.back() == u'\n')) S.pop_back();
  return S;
}

// The texts of the form stored as they are, under their value numbers.
struct TTextField {
  // A pointer to member names the form's field, so one loop can serve every row for reading
  // (f.*t.Field) and for storing.
  std::u16string TAccountEditForm::*Field;
  std::int32_t Id;
};
const TTextField kTextFields[] = {
    {&TAccountEditForm::VFolderTemplate, TAccountSettings::ID_VFolderTemplate},
    {&TAccountEditForm::FromName, TAccountSettings::ID_FromName},
    {&TAccountEditForm::FromAddr, TAccountSettings::ID_FromAddr},
    {&TAccountEditForm::ReplyName, TAccountSettings::ID_ReplyName},
    {&TAccountEditForm::ReplyAddr, TAccountSettings::ID_ReplyAddr},
    {&TAccountEditForm::Organization, TAccountSettings::ID_Org},
};

// The account's default address book becomes the window's book of that
// identifier, or none.
void StoreDefaultAddressBook(TUser &U, const std::u16string &UID) {
  TAccountFiles &files = AccountFiles(U);
  files.Settings().SetDefBookUID(UID);
  // DefAddrBook points into fAddressBooks, so it is cleared before that vector is replaced below
  // and never refers to an entry of the old list. It stays null when UID is empty, when the books
  // cannot be listed, or when none matches; the identifier itself is stored in each of these
  // cases.
  files.DefAddrBook = nullptr;
  if (UID.empty()) return;
  std::vector<TAddressBookInfo> books;
  const auto &hook = AccountFilesServices().AddressBooks;
  if (!hook || !hook(books)) return;
  files.fAddressBooks = std::move(books);
  for (const TAddressBookInfo &b : files.fAddressBooks)
    if (b.UID == UID) files.DefAddrBook = &b;
}

// The switches and numbers of the form stored as they are: those of every
// account (the root account's among them) and those of accounts with servers.
struct TBoolField {
  // Which table a switch is in decides for whom it is stored: ApplyAccountEdit writes kBoolFields
  // for the root account too, but kAccountBoolFields only for the others. Reading takes both
  // tables for every account. The two number tables below are split the same way.
  bool TAccountEditForm::*Field;
  std::int32_t Id;
};
const TBoolField kBoolFields[] = {
    {&TAccountEditForm::MarkReadTime, TAccountSettings::ID__MarkReadTime},
    {&TAccountEditForm::MarkReadOpen, TAccountSettings::ID__MarkReadOpen},
    {&TAccountEditForm::PlaySound, TAccountSettings::ID_PlaySound},
};
const TBoolField kAccountBoolFields[] = {
    {&TAccountEditForm::DelMessages, TAccountSettings::ID__DelMessages},
    {&TAccountEditForm::DelTrashMsgs, TAccountSettings::ID__DelTrashMsgs},
    {&TAccountEditForm::DelOldMsgs, TAccountSettings::ID__DelOldMsgs},
    {&TAccountEditForm::OwnConnection, TAccountSettings::ID__OwnConnection},
    {&TAccountEditForm::NoAutoDial, TAccountSettings::ID__NoAutoDial},
    {&TAccountEditForm::CheckOnActivate, TAccountSettings::ID__CheckOnActivate},
    {&TAccountEditForm::AutoCheckOn, TAccountSettings::ID__AutoCheck},
};
// A number read into its range.
struct TNumberField {
  std::int32_t TAccountEditForm::*Field;
  std::int32_t Id;
  std::int32_t Min, Max;
};
// Used as a symmetric limit for AutoCheck, whose sign carries the unit. Since the lower limit is
// -0x7fffffff and not the smallest 32-bit value, CheckIntervalOf can negate a number read through
// the table without overflow.
constexpr std::int32_t kAny = 0x7fffffff;
const TNumberField kNumberFields[] = {
    {&TAccountEditForm::ReadTime, TAccountSettings::ID_ReadTime, 0, 10000000},
    {&TAccountEditForm::ImapFolderRefresh, TAccountSettings::ID_ImapFolderRefresh, 1, 1000000000},
    {&TAccountEditForm::ImapFolderRefreshType, TAccountSettings::ID_ImapFolderRefreshType, 0, 1},
    {&TAccountEditForm::ImapFullTextLimit, TAccountSettings::ID_ImapFullTextLimit, 1, 999999999},
    {&TAccountEditForm::ImapMaxMultiPort, TAccountSettings::ID_ImapMaxMultiPort, 1, 99},
};
const TNumberField kAccountNumberFields[] = {
    {&TAccountEditForm::MaxDays, TAccountSettings::ID_MaxDays, 0, 3650},
    {&TAccountEditForm::RedialDelay, TAccountSettings::ID_RASRedialDelay, 1, 86400},
    {&TAccountEditForm::RedialTries, TAccountSettings::ID_RASRedialTries, 0, 100000},
    {&TAccountEditForm::Timeout, TAccountSettings::ID_Timeout, 0, 3600000},
    {&TAccountEditForm::AutoCheck, TAccountSettings::ID_AutoCheck, -kAny, kAny},
};

template <class T, std::size_t N> void ReadBools(TUser &U, TAccountEditForm &F, const T (&Table)[N]) {
  for (const auto &t : Table) F.*t.Field = U.GetBool(t.Id);
}
template <class T, std::size_t N> void StoreBools(TUser &U, const TAccountEditForm &F, const T (&Table)[N]) {
  for (const auto &t : Table) U.SetBool(t.Id, F.*t.Field);
}
// The range is applied on the way into the form: a stored MaxDays of 5000 appears as 3650.
// StoreNumbers writes the field as it stands, so code that changes the form has to keep to the
// limits itself.
template <std::size_t N> void ReadNumbers(TUser &U, TAccountEditForm &F, const TNumberField (&Table)[N]) {
  for (const auto &t : Table) F.*t.Field = std::clamp(U.GetInt(t.Id), t.Min, t.Max);
}
template <std::size_t N> void StoreNumbers(TUser &U, const TAccountEditForm &F, const TNumberField (&Table)[N]) {
  for (const auto &t : Table) U.SetInt(t.Id, F.*t.Field);
}

}  // namespace

// Reads through two routes: the tables cover plain values by number, and the settings object
// supplies those that need decoding, defaults or a range. Checks and Numbers stay empty here, so
// whoever fills them decides what ApplyAccountEdit stores from them.
TAccountEditForm AccountEditFormOf(TUser &U) {
  TAccountSettings S(U);
  TAccountEditForm f;
  f.Name = U.Name();
  for (const TTextField &t : kTextFields) f.*t.Field = U.GetWStr(t.Id);
  f.DefMailTo = S.Get_DefMailTo();
  ReadBools(U, f, kBoolFields);
  ReadBools(U, f, kAccountBoolFields);
  ReadNumbers(U, f, kNumberFields);
  ReadNumbers(U, f, kAccountNumberFields);
  f.InSound = S.GetInSound();
  f.SoundTime = TimeRangeToStr(S.GetSoundTime(&AccountFiles(U).SoundTime));
  f.Memo = S.GetMemo();
  f.Cookies = S.GetCookies();
  f.RasLogin = {S.Get_RasLoginOverride(), S.GetRASLoginName(), OneLine(S.GetRASLoginPassword()),
                S.GetRASLoginDomain()};
  f.DelMode = S.Get_DelMode();
  f.AltDelMode = S.Get_AltDelMode();
  TMailFolder *del = nullptr;
  f.DelFolder = U.GetF(del, S.GetDelFolderName());
  TMailFolder *alt = nullptr;
  f.AltDelFolder = U.GetF(alt, S.GetAltDelFolderName());
  // Accounts of other kinds get 3, the form's own default; ApplyAccountEdit stores the mode only
  // for IMAP, so this placeholder does not reach them.
  f.ImapConnectMode = U.ProtocolType() == uptIMAP ? U.GetImapConnectAllowedFor() : 3;
  f.ImapRoot = DecodedImapUTF7(S.GetImapRootUtf7Encoded());
  f.ImapAutoDisconnect = S.Get_ImapAutodisconnect();
  f.ImapDCTime = std::clamp(S.GetImapDCTime(), 1, 10000000);
  // An unknown unit falls back to 0 (seconds) instead of the nearest valid one: a stored 5 becomes
  // 0, not 2.
  f.ImapDCTimeType = S.GetImapDCTimeType() >= 0 && S.GetImapDCTimeType() <= 2 ? S.GetImapDCTimeType() : 0;
  f.ImapOutbox = {S.Get_ImapOutbox(), DecodedImapUTF7(S.GetImapOutboxUtf7Encoded())};
  f.ImapSent = {S.Get_ImapSent(), DecodedImapUTF7(S.GetImapSentUtf7Encoded())};
  f.ImapTrash = {S.Get_ImapTrash(), DecodedImapUTF7(S.GetImapTrashUtf7Encoded())};
  // An empty relative directory is how the default home is stored, and it shows as the "<default>"
  // text. NewHomeOf and ApplyAccountEdit recognise that same text, so all three must go through
  // DefaultDirText.
  f.HomeDir = U.DirRelative().empty() ? DefaultDirText() : U.DirExpanded();
  f.AttachDir = S.GetAttDir().empty() ? DefaultDirText() : S.GetAttDir();
  f.ReceiveUser = S.GetReceiveUser();
  f.Password = S.GetReceivePassword();
  f.AuthMethod = S.GetAuthMethod();
  f.AskPassword = S.Get_AskReceivePassword();
  f.TokenSerial = S.GetReceTokenSN();
  f.ReceEnableBIO = S.GetReceEnableBIO();
  f.ReceCacheBIOEnabled = S.GetReceCacheBIOEnabled();
  f.ReceCacheBIOTime = S.GetReceCacheBIOTime();
  f.ReceBioReader = S.GetReceBioReader();
  f.ProtocolType = U.ProtocolType();
  f.DefCharset = S.GetDefCharset();
  f.QuoteType = static_cast<std::int32_t>(S.Get_QuoteType());
  f.RCRAction = static_cast<std::int32_t>(S.Get_RCRAction());
  f.Templates = AccountTemplates(U);
  f.Postponed = ParsePostponedPresets(S.GetPostponedSendings());
  if (const TAddressBookInfo *book = AccountFiles(U).DefAddrBook) f.AddrBookUID = book->UID;
  return f;
}

namespace {

constexpr int kTokenMethod = 3;
// The mode of an IMAP account's download preferences (the folder dialog's too).
constexpr std::int32_t kDownloadPrefsMode = 1000000;

// The IMAP special mailboxes in the order OK checks them.
struct TImapSpecial {
  // Each row ties the form field to its stored flag, name accessors, fallback name and control, so
  // checking, creating and storing the three mailboxes are loops over this table. The row order
  // also decides which mailbox is refused first.
  TAccountEditForm::TImapMailbox TAccountEditForm::*Field;
  std::int32_t Flag;
  // The stored name in modified UTF-7 (an older file keeps it as wide text).
  std::string (TAccountSettings::*GetName)();
  void (TAccountSettings::*SetName)(const std::string &);
  const char16_t *Default;
  const char16_t *Control;
};
const TImapSpecial kImapSpecials[] = {
    {&TAccountEditForm::ImapOutbox, TAccountSettings::ID__ImapOutbox, &TAccountSettings::GetImapOutboxUtf7Encoded,
     &TAccountSettings::SetImapOutboxUtf7Encoded, u"Outbox", u"eImapOutbox"},
    {&TAccountEditForm::ImapSent, TAccountSettings::ID__ImapSent, &TAccountSettings::GetImapSentUtf7Encoded,
     &TAccountSettings::SetImapSentUtf7Encoded, u"Sent mail", u"eImapSent"},
    {&TAccountEditForm::ImapTrash, TAccountSettings::ID__ImapTrash, &TAccountSettings::GetImapTrashUtf7Encoded,
     &TAccountSettings::SetImapTrashUtf7Encoded, u"Trash", u"eImapTrash"},
};

// Whether OK creates the mailbox: used, and changed from the stored one.
bool MailboxToCreate(TUser &U, const TImapSpecial &M, const TAccountEditForm &F) {
  // Compares the form with what is stored, so it has to run before ApplyAccountEdit writes the
  // flags and names. Switching a mailbox on counts as a change even if its name is the same:
  // stored "Trash" with the flag off and now used gives true.
  const TAccountEditForm::TImapMailbox &b = F.*M.Field;
  if (!b.Use || TrimW(b.Name).empty()) return false;
  TAccountSettings S(U);
  return b.Use != U.GetBool(M.Flag) || TrimW(b.Name) != DecodedImapUTF7((S.*M.GetName)());
}

TAccountEditRefusal Refuse(TAccountEditProblem P, int Page, const char16_t *Control, std::u16string Text = {},
                           bool Warning = false) {
  return TAccountEditRefusal{P, Page, Control, std::move(Text), Warning};
}

// The new home directory of a form: "<default>" is the working directory
// followed by the name.
std::u16string NewHomeOf(const TAccountEditForm &F) {
  // After macros are expanded, separators are made uniform and trailing ones removed, so
  // "/mail\Work//" becomes "/mail/Work". The size test keeps a lone "/" from shrinking to nothing.
  std::u16string dir = TrimW(F.HomeDir);
  if (dir.empty() || dir == DefaultDirText()) dir = AppendPathW(NewAccountWorkDir(), TrimW(F.Name));
  else dir = ExpandPathMacros(dir);
  for (char16_t &c : dir)
    if (c == u'\\') c = u'/';
  while (dir.size() > 1 && dir.back() == u'/') dir.pop_back();
  return dir;
}

bool IsDir(const std::u16string &Path) {
  struct stat st;
  return ::stat(Utf16ToUtf8(Path).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Whether a folder exists or could be made: its nearest existing ancestor is a
// folder we may write into.
bool CanMakeDir(const std::u16string &Dir) {
  // Walks upwards until something exists, without creating anything, so the check leaves the disk
  // untouched. For /data/a/b with only /data present it tries b, then a, and answers by the rights
  // on /data. A relative path that runs out of slashes gives false.
  std::string d = Utf16ToUtf8(Dir);
  while (!d.empty()) {
    struct stat st;
    if (::lstat(d.c_str(), &st) == 0) {
      if (!S_ISDIR(st.st_mode)) return false;
      // An existing target is accepted as it is; an ancestor must be both writable and searchable,
      // since a new folder has to be made inside it. lstat does not follow a final symbolic link,
      // so a link found here counts as no folder.
      return d == Utf16ToUtf8(Dir) || ::access(d.c_str(), W_OK | X_OK) == 0;
    }
    const auto slash = d.find_last_of('/');
    if (slash == std::string::npos) return false;
    // For a path such as "/x" the slash is at 0 and the text before it would be empty, so the root
    // is put in explicitly and answered for on the next line.
    d = slash == 0 ? std::string("/") : d.substr(0, slash);
    if (d == "/" && ::lstat("/", &st) == 0) return ::access("/", W_OK | X_OK) == 0;
  }
  return false;
}

bool DirIsEmpty(const std::u16string &Dir) {
  DIR *d = ::opendir(Utf16ToUtf8(Dir).c_str());
  // A folder that cannot be opened counts as empty. This covers a home that does not exist yet, so
  // CheckAccountEdit asks no question about it.
  if (!d) return true;
  bool empty = true;
  while (dirent *e = ::readdir(d))
    if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) {
      empty = false;
      break;
    }
  ::closedir(d);
  return empty;
}

// The homes of every account but U.
std::vector<std::u16string> OtherHomes(TUser &U) {
  // The paths are copied while the list lock is held, so the caller can compare them and touch the
  // disk after the lock is gone.
  std::vector<std::u16string> homes;
  std::lock_guard<TPellamCriticalSection> g(UsersListLock());
  for (TUser *A : UsersList())
    if (A && A != &U) homes.push_back(AccountFiles(*A).HomeDir());
  return homes;
}

// A folder's path with "\\" as "/" and no trailing separators. Case
// counts: a folder renamed to other case moves.
std::u16string FolderPath(std::u16string S) {
  for (char16_t &c : S)
    if (c == u'\\') c = u'/';
  while (S.size() > 1 && S.back() == u'/') S.pop_back();
  return S;
}

// Compares text only: two different paths that lead to the same folder through a link count as
// different.
bool SameFolder(const std::u16string &A, const std::u16string &B) { return FolderPath(A) == FolderPath(B); }

// Whether one of two different folders lies inside the other.
bool Nested(const std::u16string &A, const std::u16string &B) {
  // The added slash makes the prefix test stop at whole folder names: "/mail/Work2/" does not
  // begin with "/mail/Work/", while "/mail/Work/old/" does. Equal folders are not nested and give
  // false.
  const std::u16string a = FolderPath(A) + u"/", b = FolderPath(B) + u"/";
  return a != b && (a.rfind(b, 0) == 0 || b.rfind(a, 0) == 0);
}

bool HomeChanged(TUser &U, const std::u16string &NewHome) {
  // Also true when the path is the same but the folder is missing; MoveHome then finds nothing to
  // rename and makes the folder again.
  return !SameFolder(NewHome, AccountFiles(U).HomeDir()) || !IsDir(NewHome);
}

// A password as the field shows it must stay the same with line breaks as
// blanks, trimmed: no leading or trailing blanks or control characters.
bool PasswordFitsField(const std::u16string &P) {
  // The first test catches blanks at the ends and line breaks anywhere; the second catches what
  // remains, such as a tab in the middle. An empty password passes both.
  if (P != OneLine(P)) return false;
  return std::none_of(P.begin(), P.end(), [](char16_t c) { return c < u' ' || c == 0x7f; });
}

// Takes the account's lock again on every way out once it was let go.
class TLockRetaker {
public:
  explicit TLockRetaker(TUser &U) : fUser(U) {}
  // Repeated calls unlock once. Without a call the destructor does nothing, so an edit that moves
  // no folder keeps its lock throughout. After a release, the lock is back before EditAccount's
  // own guard unlocks the account.
  void Release() {
    if (fReleased) return;
    fUser.Unlock();
    fReleased = true;
  }
  ~TLockRetaker() {
    if (fReleased && !fUser.Lock()) WriteExLog(u"AccountProperties", u"the account's lock was not taken again");
  }

private:
  TUser &fUser;
  bool fReleased = false;
};

// Moves the home directory from Old to New: a rename, else the folder made
// and the account's files moved into it.
bool MoveHome(TUser &U, const std::u16string &Old, const std::u16string &New, bool &MovedFiles) {
  // MovedFiles tells the caller which way was taken: false after a rename, true once files are
  // moved one folder to another. A rename is tried only from an existing folder to a name that is
  // no folder yet; if it fails, the slower way follows.
  MovedFiles = false;
  if (IsDir(Old) && !IsDir(New) && RenameFileTo(Old, New)) return true;
  if (!ForceDirectoriesLogged(New)) return false;
  MovedFiles = true;
  return AccountFiles(U).MoveToNewDir(New);
}

}  // namespace

TAccountEditRefusal CheckAccountEdit(TUser &U, TAccountEditForm &F, TAccountEditHooks &Hooks) {
  // The first check that fails ends the run, so one refusal is reported at a time. The root
  // account goes through the template, deletion-folder and name-clash checks but leaves before
  // those on file name, home and password.
  const bool root = U.IsRoot();
  const std::u16string name = TrimW(F.Name);
  if (name.empty() && !root) return Refuse(aepNoName, apGeneral, u"eName");
  if (LowerCaseW(F.VFolderTemplate).find(u"%name") == std::u16string::npos)
    return Refuse(aepTemplate, apGeneral, u"edVFolderTempl",
                  GetLngStringDef(2297, u"Invalid template") + u"\r\n\r\n" +
                      FormatW(GetLngStringDef(2296, u"Virtual folder name template must contain %s"), {u"%Name"}));
  // Only mode 2 uses the named folder, so in modes 0 and 1 a name that matches no folder is
  // accepted.
  if (F.DelMode == 2 && !U.FindFolder(TrimW(F.DelFolder)))
    return Refuse(aepDelFolder, apDeletion, u"eDelFolder", GetLngString(2053), true);
  if (F.AltDelMode == 2 && !U.FindFolder(TrimW(F.AltDelFolder)))
    return Refuse(aepAltDelFolder, apDeletion, u"eAltDelFolder", GetLngString(2052), true);
  if (F.ProtocolType == uptIMAP)
    for (const TImapSpecial &m : kImapSpecials) {
      TAccountEditForm::TImapMailbox &b = F.*m.Field;
      if (b.Use && TrimW(b.Name).empty()) {
        // The default goes into the form along with the refusal, so the next OK passes this
        // mailbox if the window shows and keeps it. Two nameless mailboxes need two rounds.
        b.Name = m.Default;
        return Refuse(aepImapNoName, apMsgManagement, m.Control, GetLngString(1906), true);
      }
    }
  {
    // The block ends the list lock before the disk is examined and the user is asked, so other
    // users of the list do not wait for an answer.
    std::lock_guard<TPellamCriticalSection> g(UsersListLock());
    for (TUser *A : UsersList())
      if (A && A != &U && CompareTextW(A->Name(), name) == 0)
        return Refuse(aepNameTaken, apGeneral, u"eName", FormatW(GetLngString(131), {A->Name()}), true);
  }
  if (root) return {};
  if (!IsValidFileName(name, 0))
    return Refuse(aepInvalidName, apGeneral, u"eName", GetLngString(303) + u"\" * ? / \\ | < > :");
  const std::u16string home = NewHomeOf(F);
  // An unchanged, existing home skips all of this, so an ordinary OK neither compares homes nor
  // asks anything.
  if (HomeChanged(U, home)) {
    // Never into another account's home, around one, or into the account's own.
    std::vector<std::u16string> homes = OtherHomes(U);
    const std::u16string own = AccountFiles(U).HomeDir();
    // False when the home keeps its path and is merely missing. Nesting in itself and the question
    // about a folder in use matter only for a real change of place. The account's own home is
    // compared separately because OtherHomes leaves it out.
    const bool ownMoves = !SameFolder(home, own);
    if (HomeFolderTaken(home, NewAccountWorkDir(), homes) || (ownMoves && Nested(home, own)))
      return Refuse(aepHomeTaken, apFiles, u"eHomeDir", FormatW(GetLngString(132), {name}));
    if (!CanMakeDir(home)) return Refuse(aepHomeNotMade, apFiles, u"eHomeDir", FormatW(GetLngString(132), {name}));
    if (ownMoves && !DirIsEmpty(home) &&
        !Hooks.Confirm(FormatW(GetLngStringDef(223, u"Directory %s is not empty.\rDo you still want to use it?"),
                               {home})))
      return Refuse(aepHomeNotEmpty, apFiles, u"eHomeDir");
  }
  // With the token method the typed password is dropped when storing, so its form does not matter.
  if (F.AuthMethod != kTokenMethod && !PasswordFitsField(F.Password))
    return Refuse(aepPassword, apTransport, u"ePopPsw", GetLngString(3605));
  return {};
}

// The steps run from those that can refuse to those that cannot: checks, server mailboxes, folder
// move, values. A new step that may fail belongs before SetDirRelative, since the account's values
// start to change there.
TAccountEditRefusal ApplyAccountEdit(TUser &U, TAccountEditForm &F, TAccountEditHooks &Hooks) {
  TAccountEditRefusal r = CheckAccountEdit(U, F, Hooks);
  if (r.Problem != aepNone) return r;
  // The server's mailboxes first: a refusal there leaves everything unstored.
  if (F.ProtocolType == uptIMAP)
    for (const TImapSpecial &m : kImapSpecials) {
      if (!MailboxToCreate(U, m, F)) continue;
      const std::u16string mailbox = TrimW((F.*m.Field).Name);
      std::u16string error;
      if (!Hooks.CreateImapMailbox(U, mailbox, error))
        return Refuse(aepImapCreate, apMsgManagement, m.Control, FormatW(GetLngString(3427), {mailbox, error}));
    }
  const bool root = U.IsRoot();
  const std::u16string name = TrimW(F.Name);
  TAccountFiles &files = AccountFiles(U);
  TAccountSettings S(U);
  // Declared before the move so that each return below, the refusal after a failed move included,
  // takes the lock again if it was released.
  TLockRetaker lock(U);
  if (!root) {
    const std::u16string home = NewHomeOf(F);
    const std::u16string old = files.HomeDir();
    // Kept apart from the computed path because a default home is stored as empty text. Storing
    // the full path instead would make the form show a fixed folder next time in place of
    // "<default>".
    const bool useDefault = TrimW(F.HomeDir).empty() || TrimW(F.HomeDir) == DefaultDirText();
    if (HomeChanged(U, home)) {
      lock.Release();
      bool movedFiles = false;
      if (!MoveHome(U, old, home, movedFiles))
        return Refuse(aepHomeNotMade, apFiles, u"eHomeDir", FormatW(GetLngString(132), {name}));
      // Done before AttachDir is read below, so the reset is what gets stored. A plain rename
      // leaves the attachment folder as entered.
      if (movedFiles) F.AttachDir = DefaultDirText();
    }
    U.SetDirRelative(useDefault ? std::u16string() : CollapsePathMacros(home));
    const std::u16string att = TrimW(F.AttachDir);
    S.SetAttDir(att == DefaultDirText() ? std::u16string() : att);
    // Saved before SetName, because UserRenamed needs the former name and the comparison would
    // otherwise find no difference. An account that had no name until now is not reported as
    // renamed.
    const std::u16string oldName = U.Name();
    U.SetName(name);
    // Comes after both the directory and the name are set, so it works with the new values.
    ChangeDirDependencies(U);
    if (oldName != name && !oldName.empty()) U.UserRenamed(&U, oldName);
  }
  for (const TTextField &t : kTextFields) U.SetWStr(t.Id, F.*t.Field);
  S.Set_DelMode(F.DelMode);
  S.Set_AltDelMode(F.AltDelMode);
  // Only mode 2 had its folder checked, so in the other modes either pointer may be null. The
  // names are stored as text beside the pointers.
  TMailFolder *del = U.FindFolder(TrimW(F.DelFolder)), *alt = U.FindFolder(TrimW(F.AltDelFolder));
  S.SetDelFolderName(TrimW(F.DelFolder));
  S.SetAltDelFolderName(TrimW(F.AltDelFolder));
  U.DelFolder = del;
  U.AltDelFolder = alt;
  if (F.ProtocolType == uptIMAP) {
    for (const TImapSpecial &m : kImapSpecials) {
      const TAccountEditForm::TImapMailbox &b = F.*m.Field;
      U.SetBool(m.Flag, b.Use);
      (S.*m.SetName)(EncodedImapUTF7(TrimW(b.Name)));
    }
    U.SetInt(accs::ImapConnectMode, std::clamp(F.ImapConnectMode, 1, 4));
    S.SetImapRootUtf7Encoded(EncodedImapUTF7(F.ImapRoot));
    S.Set_ImapAutodisconnect(F.ImapAutoDisconnect);
    // With the disconnection off, the stored time and unit keep their earlier values.
    if (F.ImapAutoDisconnect) {
      S.SetImapDCTime(F.ImapDCTime);
      S.SetImapDCTimeType(F.ImapDCTimeType);
    }
    // The download preferences set here apply to the account's folders and their sub-folders.
    U.SetInt(kDownloadPrefsMode, 2);
  }
  if (!root) {
    S.SetReceiveUser(F.ReceiveUser);
    // A password the token holds, or one asked for at each logon, is not kept.
    const std::u16string oldPassword = S.GetReceivePassword();
    const std::u16string password = F.AuthMethod == kTokenMethod || F.AskPassword ? std::u16string() : F.Password;
    S.SetReceivePassword(password);
    // Set when the password differs from the stored one and also whenever it is empty, so an
    // account that uses a token or asks at logon sets it on each OK. An unchanged, non-empty
    // password leaves the mark alone.
    if (password != oldPassword || password.empty()) S.SetNewPassword(true);
    S.SetAuthMethod(F.AuthMethod);
    S.Set_AskReceivePassword(F.AskPassword);
    S.SetReceTokenSN(F.TokenSerial);
    S.SetReceEnableBIO(F.ReceEnableBIO);
    S.SetReceCacheBIOEnabled(F.ReceCacheBIOEnabled);
    S.SetReceCacheBIOTime(F.ReceCacheBIOTime);
    S.SetReceBioReader(F.ReceBioReader);
    // Must precede the last step of this method, which asks the account, not the form, whether it
    // is IMAP.
    U.SetProtocolType(F.ProtocolType);
    StoreBools(U, F, kAccountBoolFields);
    StoreNumbers(U, F, kAccountNumberFields);
    S.Set_Dialup(false);
    S.Set_AutoHangup(false);
    S.Set_DUNUseExisting(false);
    S.Set_RasLoginOverride(F.RasLogin.RasOverride);
    S.SetRASLoginName(F.RasLogin.Name);
    S.SetRASLoginPassword(OneLine(F.RasLogin.Password));
    S.SetRASLoginDomain(F.RasLogin.Domain);
  }
  StoreBools(U, F, kBoolFields);
  StoreNumbers(U, F, kNumberFields);
  S.SetInSound(F.InSound);
  S.SetSoundTime(ParseTimeRange(F.SoundTime), &files.SoundTime);
  // These follow the tables, so a value number present in both ends with the one given here. They
  // come before the prompt for confirmations is switched off below, so that a check box cannot
  // switch it on again.
  for (const auto &[id, on] : F.Checks) U.SetBool(id, on);
  for (const auto &[id, n] : F.Numbers) U.SetInt(id, n);
  // A confirmation that is ignored is never prompted for.
  if (F.RCRAction == rcraIgnore) S.Set_RCRAsk(false);
  S.SetDefCharset(F.DefCharset);
  // The clamp keeps the number within the range the form documents before it is cast: 9 would be
  // stored as 5, and -1 as 0.
  S.Set_QuoteType(static_cast<TUserQuotationType>(std::clamp(F.QuoteType, 0, 5)));
  S.Set_RCRAction(static_cast<TRCRAction>(std::clamp(F.RCRAction, 0, 3)));
  StoreAccountTemplates(U, F.Templates);
  S.SetPostponedSendings(PostponedPresetsValue(F.Postponed));
  StoreDefaultAddressBook(U, F.AddrBookUID);
  S.SetMemo(WithoutTrailingBreaks(F.Memo));
  S.SetCookies(WithoutTrailingBreaks(F.Cookies));
  // The two store hooks have no default and calling an empty std::function throws, hence the
  // tests. They run after the form's own values, so what they write wins.
  if (Hooks.StoreValues) Hooks.StoreValues(U);
  if (Hooks.StoreTransport) Hooks.StoreTransport(U);
  S.Set_DefMailTo(F.DefMailTo);
  // Clearing the others is tied to switching the flag on; switching it off here passes it to no
  // other account.
  if (F.DefMailTo) ClearOtherMailtoAccounts(U);
  U.FoldersLoaded();
  if (!root) AccountsListServices().StoreAccountList();
  files.StoreChanges();
  if (!root && U.ProtocolType() == uptIMAP) FixupImapFolders(U);
  return {};
}

void AddCookieFiles(std::u16string &Cookies, const std::vector<std::u16string> &Files) {
  for (const std::u16string &file : Files) {
    std::u16string text;
    int error = 0;
    // A result other than 1 means the file was not read; it is logged and skipped, and text
    // gathered from earlier files stays.
    if (ReadTextFileW(file, text, error) != 1) {
      WriteExLog(u"UEdit", u"2: " + file + u": " + Utf8ToUtf16(std::strerror(error)));
      continue;
    }
    text = WithoutTrailingBreaks(text);
    if (text.empty()) continue;
    // A separator is added only where the text so far does not end in a line feed. "a" plus a file
    // holding "b\r\n\r\n" gives "a\r\nb", since the file's trailing breaks were removed first.
    if (!Cookies.empty() && Cookies.back() != u'\n') Cookies += u"\r\n";
    Cookies += text;
  }
}

// ---- Check intervals

TCheckInterval CheckIntervalOf(std::int32_t AutoCheck) {
  // The sign carries the unit: -30 gives 30 counted in seconds, while 15 stays 15 with Seconds
  // false.
  return AutoCheck < 0 ? TCheckInterval{-AutoCheck, true} : TCheckInterval{AutoCheck, false};
}

// Reverses CheckIntervalOf for a positive number. Zero has no sign to carry the unit, so 0 with
// Seconds set reads back with Seconds false.
std::int32_t CheckIntervalValue(TCheckInterval I) { return I.Seconds ? -I.Number : I.Number; }

// ---- The way in

bool LockAccountChecked(bool Show, TUser *U, TObject *) {
  if (!U) return false;
  if (U->Lock()) return true;
  // The box appears only for a failed lock; a null account returns false silently even with Show
  // set.
  if (Show) ErrorBox(AccountEditLockText(*U));
  return false;
}

PL_HOOK_TABLE(TAccountEditServices, AccountEditServices)

bool EditAccount(TUser *U, bool Options, TObject *Owner, int Page, const std::string *Cert) {
  if (!U) return false;
  TAccountEditServices &s = AccountEditServices();
  // The password check comes before the lock, so an account that is not open for this run is left
  // without being locked.
  if (!s.CheckAccountPassword(U)) return false;
  if (!LockAccountChecked(true, U, Owner)) return false;
  // Unlocks on every way out once the lock is held, an exception from the window included. It runs
  // after AccountEdited, which therefore still works under the lock.
  struct TUnlock {
    TUser *U;
    ~TUnlock() { U->Unlock(); }
  } unlock{U};
  // With no window installed the result is false, the same as a cancelled dialog, and
  // AccountEdited is not called.
  const bool ok = s.ShowAccountDialog && s.ShowAccountDialog(U, Options, Owner, Page, Cert);
  if (ok && s.AccountEdited) s.AccountEdited(U);
  return ok;
}
