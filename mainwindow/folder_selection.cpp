#include "mainwindow/folder_selection.h"

#include <algorithm>

#include "foundation/hook_tables.h"
#include "config/store_files.h"
#include "crypto/pkcs_objects.h"
#include "foundation/message_boxes.h"
#include "foundation/messages.h"
#include "foundation/text_format.h"
#include "foundation/text_utils.h"
#include "model/account.h"
#include "model/account_dialogs.h"
#include "model/account_files.h"
#include "model/accounts_list.h"
#include "model/folder.h"
#include "mainwindow/main_form.h"
#include "model/model_services.h"
#include "model/model_startup.h"

namespace {

void Beep() {
  if (auto p = GetMessageBoxPresenter()) p->Beep();
}

void ForEachFolder(TMailFolder *F, const std::function<void(TMailFolder *)> &Do) {
  if (!F) return;
  for (int i = 0; i < F->Count(); ++i) {
    TMailFolder *S = F->GetSubfolder(i);
    if (!S) continue;
    Do(S);
    ForEachFolder(S, Do);
  }
}

void SortLevel(TMailFolder *Parent, int Section) {
  TMailFolders &list = Parent->GetFolderList();
  std::vector<TMailFolder *> items;
  for (int i = 0; i < list.Count(); ++i) items.push_back(list.Folders(i));
  auto byName = [](TMailFolder *a, TMailFolder *b) { return CompareTextW(a->DisplayName(), b->DisplayName()) < 0; };
  std::stable_sort(items.begin(), items.end(), [&](TMailFolder *a, TMailFolder *b) {
    if (Section == 1 && a->Unread() != b->Unread()) return a->Unread() < b->Unread();
    if (Section == 2 && a->Total() != b->Total()) return a->Total() < b->Total();
    return byName(a, b);
  });
  for (int i = 0; i < static_cast<int>(items.size()); ++i) {
    if (list.Folders(i) != items[static_cast<std::size_t>(i)]) items[static_cast<std::size_t>(i)]->SetModified(true);
    list.SetFolders(i, items[static_cast<std::size_t>(i)]);
  }
  for (TMailFolder *F : items)
    if (F->Count() >= 2) SortLevel(F, Section);
}

constexpr const char16_t *kNextUnreadQuestion =
    u"There are no more unread messages here. Go to the next folder with unread messages, \"%s\"?";

constexpr std::uint32_t kMsgPostCommand = 3071;
constexpr WPARAM kCommandSelectFolder = 8;

[[maybe_unused]] const bool gFolderHooksFilled = [] {
  FillMainWindowFolderHooks();
  return true;
}();

}  // namespace

void FillMainWindowFolderHooks() {
  MainWindowServices().CurrentFolder = [] { return WindowFolderHooks().CurrentFolder(); };
  MainWindowServices().FilterListBySender = [](const std::u16string &Address) {
    WindowFolderHooks().FilterListBySender(Address);
  };
  MainWindowServices().ShowFolder = [](TMailFolder *F) {
    if (F) PostMessage(MainWindowHandle(), kMsgPostCommand, kCommandSelectFolder, reinterpret_cast<LPARAM>(F));
  };
  MainWindowServices().FolderBranchChanged = [](TMailFolder *) {
    PostMessage(MainWindowHandle(), WM_MODEL_FOLDER_TREE_CHANGED, 0, 0);
  };
}

PL_HOOK_TABLE(TWindowFolderHooks, WindowFolderHooks)

bool CheckAccountPassword(TUser *U, HWND Owner) {
  if (!U || U->IsLocked()) return false;
  if (!IsStoreEncrypted() || U->OKPassword()) return true;
  const std::u16string caption = GetLngString(2475);
  const std::u16string prompt = FormatW(GetLngString(2476), {U->Name()});
  bool retry = false;
  for (;;) {
    std::u16string typed;
    const std::u16string text = retry ? InvalidPasswordRetryText() + prompt : prompt;
    if (!QueryPassword(caption, text, typed, 255, 0, Owner)) {
      WipeString(typed);
      return false;
    }
    // The comparison takes the same time however much of the text is right.
    const bool ok = U->SetCurGuiPsw(typed);
    WipeString(typed);
    if (ok) break;
    Beep();
    retry = true;
  }
  U->RescanAllFolders();
  return true;
}

bool AccountMayExpand(TUser *U, HWND Owner) {
  if (!U) return true;
  U->SetChanges(uchFolders, true);
  // The password check rescans the folders once the account opens.
  return !IsStoreEncrypted() || U->OKPassword() || CheckAccountPassword(U, Owner);
}

bool OKEnter(TObject *Selected, HWND Owner) {
  auto *U = dynamic_cast<TUser *>(Selected);
  return !U || CheckAccountPassword(U, Owner);
}

void AtEndOfUnread(int UnreadMoveMode, const TUnreadEndHooks &H) {
  if (UnreadMoveMode == 3) {
    H.Beep();
    return;
  }
  if (UnreadMoveMode == 1) H.Beep();
  TMailFolder *next = H.FindNextUnread();
  if (!next) {
    if (UnreadMoveMode == 0) H.ShowError(GetLngStringDef(3286, u"No folder with unread messages was found."));
    return;
  }
  if (UnreadMoveMode == 0 && !H.Confirm(FormatW(GetLngStringDef(1317, kNextUnreadQuestion), {next->FullDisplayName()}))) return;
  H.MoveTo(next);
}

std::vector<TMailFolder *> FoldersInTreeOrder(const std::vector<TObject *> &TopRows) {
  std::vector<TMailFolder *> order;
  auto add = [&order](TMailFolder *F) { order.push_back(F); };
  for (TObject *O : TopRows) {
    if (auto *U = dynamic_cast<TUser *>(O)) {
      ForEachFolder(U->Folders, add);
    } else if (auto *F = dynamic_cast<TMailFolder *>(O)) {
      add(F);
      ForEachFolder(F, add);
    }
  }
  return order;
}

std::vector<TObject *> TreeTopRows() {
  if (TUser *root = RootUser(); root && root->XList) return *root->XList;
  const std::vector<TUser *> &users = UsersList();
  return std::vector<TObject *>(users.begin(), users.end());
}

TMailFolder *FindUnreadFolder(const std::vector<TMailFolder *> &Order, TMailFolder *Current, int Mode,
                              TUser *OnlyAccount) {
  if (Mode < 0 || Mode > 3) return nullptr;
  const bool backwards = Mode == 1 || Mode == 3;
  const int n = static_cast<int>(Order.size());
  int start = backwards ? n - 1 : 0;
  if (Mode == 1 || Mode == 2) {
    const auto at = std::find(Order.begin(), Order.end(), Current);
    // Without the current folder in the tree the walk starts at the end it runs from.
    if (at != Order.end()) start = static_cast<int>(at - Order.begin()) + (backwards ? -1 : 1);
  }
  for (int i = start; i >= 0 && i < n; i += backwards ? -1 : 1) {
    TMailFolder *F = Order[static_cast<std::size_t>(i)];
    if (!F || F == Current || F->Unread() <= 0 || !F->User || !F->User->OKPassword()) continue;
    if (OnlyAccount && F->User != OnlyAccount) continue;
    return F;
  }
  return nullptr;
}

int UnreadMoveDirection(int Mode) {
  static constexpr int kDirections[] = {12, 3, 2, 13};
  return Mode >= 0 && Mode <= 3 ? kDirections[Mode] : 0;
}

bool DropIsValid(bool FromOwnMessageList) { return !FromOwnMessageList; }

bool AllMessageFiles(const std::vector<std::u16string> &Files) {
  if (Files.empty()) return false;
  return std::all_of(Files.begin(), Files.end(), [](const std::u16string &F) {
    const std::u16string up = UpperCaseW(F);
    auto ends = [&up](std::u16string_view Ext) {
      return up.size() >= Ext.size() && up.compare(up.size() - Ext.size(), Ext.size(), Ext) == 0;
    };
    return ends(u".EML") || ends(u".MSG");
  });
}

void SendFileList(const std::vector<std::u16string> &Files, TUser *U, const std::u16string &To, TMailFolder *F,
                  const TSendFileHooks &H) {
  if (Files.empty()) return;
  if (F && AllMessageFiles(Files)) {
    H.ImportFiles(F, Files);
    return;
  }
  H.EditorWithFiles(U, F, Files, To);
}

bool ForgetAccountOnCollapse(TUser *U) {
  if (!U || !IsStoreEncrypted() || !U->OKPassword()) return false;
  // An empty text never matches a set password: the account closes.
  if (U->SetCurGuiPsw(u"")) return false;  // no password: nothing to forget
  AccountFiles(*U).StoreFolders();
  ForEachFolder(U->Folders, [](TMailFolder *F) {
    F->SetUnread(0);
    F->SetTotal(0);
    F->SetSubUnread(0);
    F->SetSubTotal(0);
  });
  return true;
}

void SortAccountFolders(TUser *U, int Section) {
  if (U && U->Folders) SortLevel(U->Folders, Section);
}

TMailFolder *NewFolderParent(TMailFolder *Current, TUser *Account) {
  if (!Current) return Account ? Account->Folders : nullptr;
  TUser *U = Current->User ? Current->User : Account;
  if (U && Current == U->Trash) return Current->Owner ? Current->Owner : U->Folders;
  return Current;
}

PL_HOOK_TABLE(TFolderCommandHooks, FolderCommandHooks)
