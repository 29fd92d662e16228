/*
 * Picks the object the folder tree should focus at start and posts it as a command.
 * LastFolderTarget gathers the stored path, the default account and the visible rows into a
 * TLastFolderFacts, ChooseLastFolder decides from those facts without any lookup of its own, and
 * SetLastFolder sends the result on.
 */
#include "mainwindow/last_folder.h"

#include "config/workplace_settings.h"
#include "foundation/app_hooker.h"
#include "model/account.h"
#include "model/accounts_list.h"
#include "model/folder.h"
#include "model/model_startup.h"

namespace {

constexpr WPARAM kCommandSelectFolder = 8;

bool IsAccountPath(const std::u16string &Path) { return Path.size() >= 2 && Path[0] == u'\\' && Path[1] == u'\\'; }

}  // namespace

std::u16string AccountNameOfPath(const std::u16string &Path) {
  if (!IsAccountPath(Path)) return {};
  const std::u16string rest = Path.substr(2);
  // For \\Work\Inbox the rest is Work\Inbox, cut at the backslash to Work. Without a further
  // backslash find gives npos and the whole rest is the name.
  return rest.substr(0, rest.find(u'\\'));
}

TObject *ChooseLastFolder(const TLastFolderFacts &F) {
  TObject *r = nullptr;
  if (F.Found) {
    // A found folder counts when there is no default account or when the folder belongs to it.
    // While its password is unknown the account stands in for the folder.
    if (!F.Default || F.FoundAccount == F.Default)
      r = F.FoundPasswordKnown ? F.Found : F.FoundAccount;
    else
      r = F.Default;
  } else {
    // A folder path that is gone: the default account. An account path with
    // no default account: that account, when it may be opened.
    if (!IsAccountPath(F.Path)) r = F.Default;
    if (!r && IsAccountPath(F.Path) && F.NamedAccount && !F.NamedAccountLocked) r = F.NamedAccount;
  }
  // Also reached when a found folder has no account and there is no default, since FoundAccount is
  // null then.
  if (!r)
    for (const TLastFolderFacts::TRow &row : F.Rows)
      if (row.IsAccount && row.PasswordKnown && row.Inbox) {
        r = row.Inbox;
        break;
      }
  if (!r && !F.Rows.empty()) r = F.Rows.front().Object;
  return r;
}

TObject *LastFolderTarget(const std::vector<TObject *> &VisibleRows) {
  if (UsersList().empty()) return nullptr;
  TLastFolderFacts f;
  f.Path = WorkplaceSettings().LastFolder;
  f.Default = DefaultUser();
  if (!f.Path.empty())
    if (TMailFolder *folder = FindFolderByPath(f.Path, RootUser())) {
      f.Found = folder;
      TUser *owner = folder->User;
      f.FoundAccount = owner;
      f.FoundPasswordKnown = owner && owner->OKPassword();
    }
  if (TUser *named = LookupUserByName(AccountNameOfPath(f.Path))) {
    f.NamedAccount = named;
    f.NamedAccountLocked = named->IsLocked();
  }
  for (TObject *o : VisibleRows) {
    TLastFolderFacts::TRow row;
    row.Object = o;
    if (auto *u = dynamic_cast<TUser *>(o)) {
      row.IsAccount = true;
      row.PasswordKnown = u->OKPassword();
      row.Inbox = u->Inbox;
    } else if (!dynamic_cast<TMailFolder *>(o)) {
      // Rows that are neither account nor folder are left out, so the first-row fallback cannot
      // land on one.
      continue;
    }
    f.Rows.push_back(row);
  }
  return ChooseLastFolder(f);
}

void SetLastFolder(const std::vector<TObject *> &VisibleRows, TObject *Focused) {
  TObject *target = LastFolderTarget(VisibleRows);
  // The command carries the bare pointer, so the object must still exist when the command is
  // handled.
  if (!target || target == Focused) return;
  if (TApplicationHooker *h = GetAppHooker()) h->PostCommand(kCommandSelectFolder, reinterpret_cast<LPARAM>(target));
}
