#pragma once
// The main window's feed commands: the feed account (the first account of
// protocol type RSS, made when missing), the folder new feeds go under, a new
// feed, and importing and exporting the feed subscriptions as OPML files. The
// new-feed dialog, the OPML reader and writer and which folders are feeds
// are the feed account's kind's (its protocol handler); the window fills the
// hooks below. Main thread.

#include <functional>
#include <string>
#include <vector>

#include "model/accounts_list.h"

class TMailFolder;
class TMainCommandDispatcher;
class TUser;

// The header that feed items carry their link in; open viewers show it.
inline constexpr char16_t kRssItemLinkHeader[] = u"X-RSS-Item-Link";
// The name of a feed account made by the commands.
inline constexpr char16_t kRssAccountName[] = u"RSS Subscriptions";
// The file name the export proposes.
inline constexpr char16_t kRssExportFileName[] = u"Pellam - RSS subscriptions.opml";

struct TFeedCommandUi {
  std::function<TMailFolder *()> CurrentFolder = [] { return static_cast<TMailFolder *>(nullptr); };
  // The displayed header lists of the open viewer frames and of the stored
  // viewer profiles, which a new feed account extends.
  std::function<std::vector<std::u16string *>()> OpenViewerHeaderLists = [] { return std::vector<std::u16string *>(); };
  std::function<std::vector<std::u16string *>()> StoredViewerHeaderLists = [] {
    return std::vector<std::u16string *>();
  };
  // The viewer profiles were changed and are stored.
  std::function<void()> StoreViewerProfiles = [] {};
  // Writes the account list (the configuration's account list file).
  std::function<void()> StoreAccountList = [] { AccountsListServices().StoreAccountList(); };
  // The account list was extended: stored, the tree refilled focusing the
  // account, "UserAccountNames" refreshed.
  std::function<void(TUser *)> AccountAdded = [](TUser *) {};
  // The file dialogs with the filter "OPML-files|*.opml": true with the chosen file.
  std::function<bool(std::u16string &File)> SelectOpmlFileToOpen = [](std::u16string &) { return false; };
  std::function<bool(std::u16string &File)> SelectOpmlFileToSave = [](std::u16string &) { return false; };
  // The account fetches its feeds (not asked by the user).
  std::function<void(TUser *)> Fetch = [](TUser *) {};
  // Request 3051: code 1 focuses the folder in the tree, 111 rebuilds the tree.
  std::function<void(int Code, TMailFolder *)> TreeRequest = [](int, TMailFolder *) {};
};
TFeedCommandUi &FeedCommandUi();

// Appends the header on a line of its own unless a line of List equals it
// (without case); a CR LF goes first when List does not end with a line
// break. True when it was added.
bool AddHeaderLine(std::u16string &List, const std::u16string &Header);

TUser *FindRssAccount();
TUser *FindOrCreateRssAccount();
// The folder new feeds go under.
TMailFolder *GetCurrentRssFolder();
void RssCreateFeed();
void RssImport();
void RssExport();

void RegisterFeedCommands(TMainCommandDispatcher &D);
