/*
 * Carries out requests that reach the main window as messages. HandleOpenRequest picks a branch by
 * message number, takes the text or object the message carries and calls the hooks in
 * OpenRequestActions, which do the actual opening, printing and asking. OpenItemText sorts a text
 * by what it names: links, folders and plain files go to a hook at once, while mailto texts and
 * vCards are posted back as messages of their own kind. Apart from the hook table, the set of
 * error texts now on screen is the only state kept between calls.
 */
#include "mainwindow/open_requests.h"

#include "foundation/hook_tables.h"

#include <sys/stat.h>

#include <exception>
#include <set>

#include "foundation/files_paths.h"
#include "foundation/messages.h"
#include "foundation/posted_objects.h"
#include "foundation/report_except.h"
#include "foundation/text_format.h"
#include "foundation/text_utils.h"
#include "mainwindow/main_form.h"
#include "model/account.h"
#include "model/accounts_list.h"
#include "model/model_services.h"
#include "platform/utf.h"

namespace {

bool Closing() { return MainWindowServices().ProgramClosing(); }

// The result points into the message's own object, so it is valid only while M holds that object.
// No object, or one of another type, gives null; the callers then do nothing but still count the
// message as handled.
const std::u16string *CarriedText(const TWindowMessage &M) {
  const auto *S = dynamic_cast<const TSentStringW *>(M.Object.get());
  return S ? &S->SW : nullptr;
}

// stat follows symbolic links, so a link to a directory counts as one. Any failure of stat reads
// as "not a directory".
bool IsDirectory(const std::u16string &Path) {
  struct stat st {};
  return !Path.empty() && stat(Utf16ToUtf8(Path).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The text travels in an object of its own, because the caller's string need not outlive this
// call. Without a Repost hook the message goes to the real main window.
void Repost(std::uint32_t Msg, WPARAM W, const std::u16string &Text) {
  TOpenRequestActions &a = OpenRequestActions();
  auto carried = std::make_unique<TSentStringW>(Text);
  if (a.Repost)
    a.Repost(Msg, W, std::move(carried));
  else
    PostMessageEx(MainWindowHandle(), Msg, W, 0, std::move(carried));
}

// A link of a scheme other than the web's goes to the opener only when the
// user confirms that very link.
void OpenLinkSafely(const std::u16string &Link) {
  TOpenRequestActions &a = OpenRequestActions();
  // Only the comparison uses the upper-case copy; the opener gets the link exactly as it came,
  // since a path in it may depend on case.
  const std::u16string upper = UpperCaseW(Link);
  if (StartsTextW(upper, u"HTTP://") || StartsTextW(upper, u"HTTPS://")) {
    a.ShellOpen(Link);
    return;
  }
  if (a.ConfirmOpen(Link)) a.ShellOpen(Link);
}

// The error texts whose box is open now; a second request with one of them shows nothing.
std::set<std::u16string> &ShownErrors() {
  static std::set<std::u16string> s;
  return s;
}

void ShowErrorOnce(const std::u16string &Text) {
  // insert reports false when the text is already listed. The entry has to go in before the box
  // opens, because a modal box dispatches messages and the same request can arrive before ErrorBox
  // returns.
  if (!ShownErrors().insert(Text).second) return;
  try {
    OpenRequestActions().ErrorBox(Text);
  } catch (...) {
    // Without this a box that throws would leave its text listed, and that error would never be
    // shown again.
    ShownErrors().erase(Text);
    throw;
  }
  ShownErrors().erase(Text);
}

std::u16string AccountPropertiesCaption(TUser *U) {
  if (U == RootUser()) return GetLngStringDef(1621, u"Common Folders Preferences");
  return std::u16string(u"Account Properties - ") + U->Name();
}

// A text that does not parse, has another kind or names an unknown account is dropped without a
// message. The account name must match exactly, the kind in any case.
void AccountVars(const std::u16string &Text) {
  TAccountVarsText v;
  if (!ParseAccountVars(Text, v)) return;
  // The pairing loop below indexes Values with the positions of Names, so a shorter Values list
  // would be read past its end.
  if (UpperCaseW(v.Kind) != u"USER" || v.Names.size() != v.Values.size()) return;
  TUser *U = nullptr;
  {
    // The lock covers the search alone; its scope closes before AccountProperties, which may keep
    // a dialog open for long.
    std::lock_guard<TPellamCriticalSection> g(UsersListLock());
    for (TUser *A : UsersList())
      if (A && A->Name() == v.Account) {
        U = A;
        break;
      }
  }
  // Tried only when no listed account matched, so a listed account wins over the root user of the
  // same name.
  if (!U && RootUser() && RootUser()->Name() == v.Account) U = RootUser();
  if (!U) return;
  std::vector<TAccountVariable> vars;
  for (std::size_t i = 0; i < v.Names.size(); ++i) vars.emplace_back(v.Names[i], v.Values[i]);
  TOpenRequestActions &a = OpenRequestActions();
  if (a.AccountProperties(U, AccountPropertiesCaption(U), vars)) a.StoreAccountList();
}

// A plug-in's file: printed and, when asked, deleted once the print job has
// read it; a deleted file is not opened in a list viewer. A file whose job
// did not confirm the read is kept (and opened as when not deleted).
void ProcessFile(const TProcessMessage &P) {
  TOpenRequestActions &a = OpenRequestActions();
  if (P.Print) {
    const bool read = a.PrintFile(P.FNameW);
    if (P.Del && read) {
      // A failed delete is logged and nothing more; the file is not opened either, since its
      // printing was done.
      if (!FileDelete(P.FNameW)) WriteExLog(u"MainForm", u"WMUProcessMessage: the printed file was not deleted");
      return;
    }
  }
  a.OpenFile(P.FNameW, a.WindowAccount());
}

// Empty parts are kept, so there is always at least one: "a,,b" gives "a", "" and "b", and an
// empty S gives one empty part. Sep must not be empty, or from would never advance and the loop
// would not end.
std::vector<std::u16string> SplitAt(const std::u16string &S, std::u16string_view Sep) {
  std::vector<std::u16string> parts;
  std::size_t from = 0;
  for (;;) {
    const std::size_t at = S.find(Sep, from);
    if (at == std::u16string::npos) {
      parts.push_back(S.substr(from));
      return parts;
    }
    parts.push_back(S.substr(from, at - from));
    from = at + Sep.size();
  }
}

}  // namespace

PL_HOOK_TABLE(TOpenRequestActions, OpenRequestActions)

std::size_t ErrorTextsShown() { return ShownErrors().size(); }

// The order of the tests matters. A mail link has no "://" and would otherwise be looked up as a
// file, and links are settled before the file system is asked.
void OpenItemText(const std::u16string &Text) {
  TOpenRequestActions &a = OpenRequestActions();
  if (StartsTextW(Text, u"mailto:")) {
    Repost(WM_MAIN_NEW_MESSAGE, kNewMessageMailto, Text);
    return;
  }
  if (Text.find(u"://") != std::u16string::npos) {
    OpenLinkSafely(Text);
    return;
  }
  // The trailing separator is what asks for a folder. It is cut off for the directory test only;
  // the hook gets the text with it.
  const bool folderName = !Text.empty() && (Text.back() == u'/' || Text.back() == u'\\');
  if (folderName && IsDirectory(Text.substr(0, Text.size() - 1))) {
    a.OpenDiskFolder(Text, a.WindowAccount());
    return;
  }
  if (Text.empty() || !IsExistingFile(Text)) {
    a.ErrorBox(FormatW(GetLngStringDef(262, u"Cannot open file \"%s\""), {Text}));
    return;
  }
  const std::size_t dot = Text.rfind(u'.');
  const std::size_t slash = Text.find_last_of(u"/\\");
  // A dot counts only after the last separator: in "/a.b/card" the dot is at 2 and the slash at 4,
  // so the file has no extension.
  const bool hasExt = dot != std::u16string::npos && (slash == std::u16string::npos || dot > slash);
  if (hasExt && UpperCaseW(Text.substr(dot)) == u".VCF") {
    Repost(WM_MAIN_IMPORT_VCARD, 0, Text);
    return;
  }
  a.OpenFile(Text, a.WindowAccount());
}

// Out is written only once all four parts are found, so it stays as it was on false.
bool ParseAccountVars(const std::u16string &Text, TAccountVarsText &Out) {
  static constexpr std::u16string_view kStart = u"PLvars:values('";
  if (!StartsTextW(Text, kStart)) return false;
  std::u16string rest = Text.substr(kStart.size());
  // The closing "')" of the last part.
  if (rest.size() >= 2 && rest.compare(rest.size() - 2, 2, u"')") == 0) rest.resize(rest.size() - 2);
  // For 'Acc','USER','a,b','1,2' the rest is now Acc','USER','a,b','1,2 and splits into four
  // parts. The quotes belong to the separator so that the bare commas inside names and values
  // survive this step; those are split afterwards, which means a single value cannot contain a
  // comma.
  const std::vector<std::u16string> parts = SplitAt(rest, u"','");
  if (parts.size() != 4) return false;
  Out.Account = parts[0];
  Out.Kind = parts[1];
  Out.Names = SplitAt(parts[2], u",");
  Out.Values = SplitAt(parts[3], u",");
  return true;
}

// True means that the message number belongs here, even when the object was missing or the program
// is closing and nothing was done.
bool HandleOpenRequest(TWindowMessage &M, LRESULT &Result) {
  TOpenRequestActions &a = OpenRequestActions();
  Result = 0;
  switch (M.Msg) {
    case WM_MAIN_NEW_MESSAGE:
      if (const std::u16string *T = CarriedText(M); T && !Closing()) a.NewMessage(M.WParam, *T);
      return true;
    case WM_MAIN_OPEN_ITEM:
      if (Closing()) return true;
      // WParam has two readings: this one value announces a carried text, any other nonzero value
      // is taken as a folder pointer with the index in LParam.
      if (M.WParam == kOpenItemText) {
        if (const std::u16string *T = CarriedText(M)) OpenItemText(*T);
      } else if (M.WParam) {
        // The store thread's reference: the folder and the message's index.
        a.OpenMessage(reinterpret_cast<TMailFolder *>(M.WParam), static_cast<std::int32_t>(M.LParam));
      }
      return true;
    case WM_MAIN_IMPORT_VCARD:
      if (const std::u16string *T = CarriedText(M); T && !Closing()) a.ImportVCard(*T);
      return true;
    case WM_MAIN_ERROR_TEXT:
      if (const std::u16string *T = CarriedText(M); T && !Closing()) ShowErrorOnce(*T);
      return true;
    case WM_MAIN_PROCESS_FILE: {
      // Set ahead of the checks, so the sender gets 1 even when the request is dropped.
      Result = 1;
      const auto *P = dynamic_cast<const TProcessMessage *>(M.Object.get());
      if (P && !Closing()) ProcessFile(*P);
      return true;
    }
    case WM_MAIN_ACCOUNT_VARS:
      if (const std::u16string *T = CarriedText(M); T && !Closing()) AccountVars(*T);
      return true;
    case WM_MAIN_CREATE_ONLINE_TASK:
      // Made here, on the main thread, and kept by the account.
      if (auto *U = reinterpret_cast<TUser *>(M.LParam)) Result = reinterpret_cast<LRESULT>(U->GetOnlineTask());
      return true;
    default: return false;
  }
}
