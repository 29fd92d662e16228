/*
 * Sends each account dialog through a table of replaceable hooks, with plain input, choice and
 * message boxes as the fallback. The hook is looked up at every call, so one that is set later
 * takes effect at once. The folder browser has no fallback and then returns an empty path. The
 * configuration's own confirmation questions are tied to the same route by an object built at
 * program start.
 */
#include "model/account_dialogs.h"

#include "foundation/hook_tables.h"

#include <sys/stat.h>

#include <openssl/crypto.h>

#include "config/confirmations.h"
#include "foundation/files_paths.h"
#include "model/account.h"
#include "platform/utf.h"

namespace {

bool IsDirectory(const std::u16string &Path) {
  struct stat st {};
  return !Path.empty() && ::stat(Utf16ToUtf8(Path).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

void Wipe(std::u16string &S) {
  // OPENSSL_cleanse is not optimised away as a plain fill before clear() could be. The size is in
  // bytes: 8 units are 16 bytes.
  if (!S.empty()) OPENSSL_cleanse(S.data(), S.size() * sizeof(char16_t));
  S.clear();
}

bool DefaultQueryPassword(const std::u16string &Caption, const std::u16string &Prompt, std::u16string &Buffer,
                          int MaxLen, std::uint32_t, HWND Owner) {
  TInputRequest R;
  R.Caption = Caption;
  R.Prompt = Prompt;
  R.Kind = TInputKind::Password;
  R.Owner = Owner;
  std::u16string answer;
  const bool ok = InputBox(R, answer);
  // The old content goes even when the user cancels, so Buffer is empty whenever the result is
  // false.
  Wipe(Buffer);
  // With MaxLen 8 a longer answer is cut to its first 8 units; zero or a negative value means no
  // limit.
  if (ok) Buffer.assign(answer, 0, MaxLen > 0 ? static_cast<std::size_t>(MaxLen) : answer.size());
  Wipe(answer);
  return ok;
}

int DefaultEnterPasswordEx(const std::u16string &Caption, const std::u16string &Prompt, std::u16string &Text,
                           const std::vector<std::u16string> &List, const std::u16string &ListCaption, HWND Owner,
                           int MaxLen) {
  TInputRequest R;
  R.Caption = Caption;
  R.Prompt = Prompt;
  // The input box has no list to pick from, so the entries are shown as lines of the prompt and
  // the user types one.
  if (!List.empty()) {
    R.Prompt += u"\n\n" + ListCaption + u":";
    for (const auto &item : List) R.Prompt += u"\n" + item;
  }
  R.Default = Text;
  R.Owner = Owner;
  std::u16string answer;
  // On cancel Text keeps the value that was offered as the default.
  if (!InputBox(R, answer)) return IDCANCEL;
  Text.assign(answer, 0, MaxLen > 0 ? static_cast<std::size_t>(MaxLen) : answer.size());
  return IDOK;
}

int DefaultConfirmation(const TConfirmationRequest &Q) {
  // The message box has no check box and no custom button: the check
  // variable keeps its value.
  std::uint32_t style = Q.Flags & 0x0F;
  // Flags 0x124 give button set 4, the second button as default and icon bits 0x20; bits outside
  // these three groups are not passed on.
  if (Q.Flags & 0x100) style |= MB_DEFBUTTON2;
  style |= Q.Flags & 0xF0;
  return MessageBoxCaption(Q.Message, style, Q.Owner, Q.Caption);
}

bool DefaultUserSelect(TUser *&U) {
  TInputRequest R;
  R.Caption = u"Select the Account";
  std::vector<TUser *> accounts;
  for (TUser *A : UsersList())
    if (A) {
      // The size before the push is the index this account is about to get. Null entries are
      // skipped in both lists, so a chosen index names the same account in each.
      if (A == U) R.DefaultItem = static_cast<int>(accounts.size());
      accounts.push_back(A);
      R.Items.push_back(A->Name());
    }
  if (accounts.empty()) return false;
  const int i = ChooseBox(R);
  // An index outside the list means no choice, and U stays as it was.
  if (i < 0 || i >= static_cast<int>(accounts.size())) return false;
  U = accounts[static_cast<std::size_t>(i)];
  return true;
}

bool DefaultSelectAccs(std::u16string &Accs) {
  TInputRequest R;
  R.Caption = u"Select accounts";
  R.Prompt = u"Accounts:";
  R.Default = Accs;
  std::u16string answer;
  if (!InputBox(R, answer)) return false;
  Accs = answer;
  return true;
}

}  // namespace

PL_HOOK_TABLE(TAccountDialogServices, AccountDialogServices)

void ResetAccountDialogServices() {
  // The folder browser is the interface's; it stays.
  auto browse = AccountDialogServices().BrowseForFolder;
  // The reset clears every hook, so the browser was copied beforehand and is put back next; a
  // reference would have been cleared too.
  ResetHookTable(AccountDialogServices());
  AccountDialogServices().BrowseForFolder = browse;
}

bool QueryPassword(const std::u16string &Caption, const std::u16string &Prompt, std::u16string &Buffer, int MaxLen,
                   std::uint32_t Flags, HWND Owner) {
  const auto &hook = AccountDialogServices().QueryPassword;
  // The hook gets MaxLen and Flags and has to apply them itself; the fallback limits the length
  // and ignores Flags.
  return hook ? hook(Caption, Prompt, Buffer, MaxLen, Flags, Owner)
              : DefaultQueryPassword(Caption, Prompt, Buffer, MaxLen, Flags, Owner);
}

int EnterPasswordEx(const std::u16string &Caption, const std::u16string &Prompt, std::u16string &Text,
                    const std::vector<std::u16string> &List, const std::u16string &ListCaption, HWND Owner,
                    int MaxLen) {
  const auto &hook = AccountDialogServices().EnterPasswordEx;
  return hook ? hook(Caption, Prompt, Text, List, ListCaption, Owner, MaxLen)
              : DefaultEnterPasswordEx(Caption, Prompt, Text, List, ListCaption, Owner, MaxLen);
}

int ShowConfirmationDlg(const TConfirmationRequest &Request) {
  const auto &hook = AccountDialogServices().ConfirmationDlgShowWith;
  return hook ? hook(Request) : DefaultConfirmation(Request);
}

namespace {

// The configuration's questions that the user can switch off are asked with
// the same confirmation dialog.
struct TConfigConfirmationHook {
  TConfigConfirmationHook() {
    ConfirmationDialogHooks().ShowWith = [](const TConfirmationDlgRequest &R) {
      TConfirmationRequest Q;
      Q.Caption = R.Caption;
      Q.Message = R.Message;
      Q.CheckText = R.CheckText;
      Q.Check = R.Check;
      Q.Flags = R.Flags;
      Q.CustomButton = R.CustomButton;
      Q.Owner = R.Owner;
      // Goes through the public function, not the fallback, so a confirmation hook set later
      // serves these questions as well.
      return ShowConfirmationDlg(Q);
    };
  }
};
// Its constructor runs during static initialisation, so ConfirmationDialogHooks() has to be usable
// before main starts.
TConfigConfirmationHook gConfigConfirmationHook;

}  // namespace

bool ShowUserSelectDlg(TUser *&U, bool OfferMailTo) {
  const auto &hook = AccountDialogServices().UserSelectDlg;
  // The fallback has no way to offer mail, so OfferMailTo matters only to a hook.
  return hook ? hook(U, OfferMailTo) : DefaultUserSelect(U);
}

bool ShowSelectAccs(std::u16string &Accs) {
  const auto &hook = AccountDialogServices().SelectAccs;
  return hook ? hook(Accs) : DefaultSelectAccs(Accs);
}

std::u16string BrowseForFolder(const std::u16string &Caption, const std::u16string &InitialPath, HWND Owner,
                               int RootCsidl) {
  const auto &hook = AccountDialogServices().BrowseForFolder;
  if (!hook) return std::u16string();
  // The hook gets path as the starting folder and leaves the chosen one in it. An initial path
  // that is no existing folder is passed as empty.
  std::u16string path = IsDirectory(InitialPath) ? InitialPath : std::u16string();
  // Zero means no root folder, which the hook sees as an empty string.
  const std::u16string root = RootCsidl != 0 ? GetSpecialFolder(RootCsidl) : std::u16string();
  if (!hook(Caption, path, root, Owner)) return std::u16string();
  return path;
}

std::u16string BrowseForFolder(const std::u16string &Caption, const std::u16string &InitialPath, HWND Owner) {
  return BrowseForFolder(Caption, InitialPath, Owner, 0);
}
