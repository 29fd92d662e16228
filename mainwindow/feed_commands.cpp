/*
 * Implements the feed commands around one account of type uptRSS, which every command finds or
 * makes on demand. Creating it also extends the viewers' header lists, stores the account and
 * announces it through the FeedCommandUi hooks. Import and export ask for a file first and touch
 * the account only after a choice; a new feed needs the account first to work out its parent
 * folder.
 */
#include "mainwindow/feed_commands.h"

#include "foundation/files_paths.h"
#include "foundation/hook_tables.h"
#include "foundation/messages.h"
#include "foundation/text_utils.h"
#include "mainwindow/command_dispatch.h"
#include "model/account.h"
#include "model/account_files.h"
#include "model/account_settings.h"
#include "model/accounts_list.h"
#include "model/folder.h"
#include "model/model_startup.h"
#include "uidef/model/properties.h"

PL_HOOK_TABLE(TFeedCommandUi, FeedCommandUi)

bool AddHeaderLine(std::u16string &List, const std::u16string &Header) {
  const std::u16string wanted = UpperCaseW(Header);
  std::size_t start = 0;
  // The bound includes List.size(), so an empty list or the empty rest after a final line break
  // gets one pass. For "To\r\n" the passes start at 0 and 4, then start becomes 5 and the loop
  // ends.
  while (start <= List.size()) {
    std::size_t end = List.find(u'\n', start);
    if (end == std::u16string::npos) end = List.size();
    std::u16string line = List.substr(start, end - start);
    if (!line.empty() && line.back() == u'\r') line.pop_back();
    if (UpperCaseW(TrimW(line)) == wanted) return false;
    start = end + 1;
  }
  if (!List.empty() && List.back() != u'\n') List += u"\r\n";
  List += Header;
  return true;
}

TUser *FindRssAccount() {
  for (TUser *U : UsersList())
    if (U && U->ProtocolType() == uptRSS) return U;
  return nullptr;
}

TUser *FindOrCreateRssAccount() {
  if (TUser *U = FindRssAccount()) return U;
  TFeedCommandUi &ui = FeedCommandUi();
  // Feed items show their link in every viewer from now on.
  bool profiles = false;
  // The call stands left of the ||, otherwise the first list that changed would keep the later
  // ones from getting the header.
  for (std::u16string *L : ui.StoredViewerHeaderLists())
    if (L) profiles = AddHeaderLine(*L, kRssItemLinkHeader) || profiles;
  if (profiles) ui.StoreViewerProfiles();
  for (std::u16string *L : ui.OpenViewerHeaderLists())
    if (L) AddHeaderLine(*L, kRssItemLinkHeader);

  // The unique_ptr owns the account during the set-up, so an exception there frees it; release()
  // hands it to UsersList further down, and U stays usable.
  auto made = std::make_unique<TUser>();
  TUser *U = made.get();
  U->AfterConstruction();
  U->SetName(kRssAccountName);
  U->SetProtocolType(uptRSS);
  TAccountSettings S(*U);
  S.Set_CheckOnActivate(true);
  // Two setters that differ by an underscore: this one takes the switch, the next one a number.
  S.Set_AutoCheck(true);
  S.SetAutoCheck(10);
  TAccountFiles &files = AccountFiles(*U);
  files.SetDefaultTemplates(true);
  ForceDirectoriesLogged(files.HomeDir());
  files.LoadFolders(false);
  if (U->Folders) U->Folders->SetModified(true);
  files.StoreFolders();
  UsersList().push_back(made.release());
  if (TUser *root = RootUser())
    if (root->XList) root->XList->push_back(U);
  U->RescanAllFolders();
  // Runs after the push to UsersList, so that the stored list can include the new account.
  ui.StoreAccountList();
  files.StoreChanges();
  ui.AccountAdded(U);
  return U;
}

TMailFolder *GetCurrentRssFolder() {
  TUser *U = FindOrCreateRssAccount();
  TFeedCommandUi &ui = FeedCommandUi();
  // Asked only now because making the account may have moved the tree's focus through
  // AccountAdded.
  TMailFolder *F = ui.CurrentFolder();
  if (!F || F->User != U || U->IsStdFolder(F)) return U->Folders;
  // A feed is not a parent for another feed: with "Daily" under "News" selected, the new one goes
  // under "News".
  if (U->EnsureProtocolHandler() && U->ProtocolHandler()->IsFeedFolder(F) && F->Owner) return F->Owner;
  return F;
}

void RssCreateFeed() {
  TFeedCommandUi &ui = FeedCommandUi();
  TMailFolder *parent = GetCurrentRssFolder();
  TUser *U = parent ? parent->User : nullptr;
  TMailFolder *feed = U && U->EnsureProtocolHandler() ? U->ProtocolHandler()->NewFeedDialog(parent) : nullptr;
  if (feed) {
    if (feed->User) ui.Fetch(feed->User);
    ui.TreeRequest(1, feed);
  }
}

void RssImport() {
  TFeedCommandUi &ui = FeedCommandUi();
  std::u16string file;
  // Asking first means that a cancelled dialog leaves no new account behind.
  if (!ui.SelectOpmlFileToOpen(file)) return;
  TUser *U = FindOrCreateRssAccount();
  if (U->EnsureProtocolHandler()) U->ProtocolHandler()->ImportOpml(file, U->Folders);
  U->StoreFolders();
  U->RecalcTotals();
  ui.Fetch(U);
  ui.TreeRequest(111, nullptr);
}

void RssExport() {
  TFeedCommandUi &ui = FeedCommandUi();
  std::u16string file = kRssExportFileName;
  if (!ui.SelectOpmlFileToSave(file)) return;
  TUser *U = FindOrCreateRssAccount();
  if (U->EnsureProtocolHandler()) U->ProtocolHandler()->ExportOpml(U->Folders, file);
}

void RegisterFeedCommands(TMainCommandDispatcher &D) {
  D.On(u"RssCreateFeed", [](TProperty &) { RssCreateFeed(); });
  D.On(u"RssImport", [](TProperty &) { RssImport(); });
  D.On(u"RssExport", [](TProperty &) { RssExport(); });
}
