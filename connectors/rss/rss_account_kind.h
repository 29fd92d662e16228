#pragma once
// The account kind of feed accounts: a check reads every enabled feed of the
// account (TRssConnectionCentreTask), its feed folders are TRssMailFolder,
// and the feed commands import and export the subscriptions as OPML files
// and open the feed dialogs of the subscription window (connectors/ui).

#include <functional>
#include <memory>
#include <string>

#include "net/tasks/mail_checkers.h"

class TMailFolder;
class TRssMailFolder;

class TRssAccountKind : public TUserRssMailChecker {
public:
  using TUserRssMailChecker::TUserRssMailChecker;
  // The task that reads the account's feeds.
  std::unique_ptr<TMailConnectionCentreTask> CreateCheckTask() override;
  // The account's feeds are TRssMailFolder.
  std::unique_ptr<TMailFolder> NewFolderOfKind() const override;
  // A TRssMailFolder is a feed.
  bool IsFeedFolder(TMailFolder *F) const override;
  // The OPML reader and writer of connectors/rss/rss_opml.h; the export is dated now.
  void ImportOpml(const std::u16string &File, TMailFolder *Root) override;
  void ExportOpml(TMailFolder *Root, const std::u16string &File) override;
  // The subscription window's dialogs (RssFeedDialogs).
  TMailFolder *NewFeedDialog(TMailFolder *Parent) override;
  bool EditFeedDialog(TMailFolder *F) override;
};

// The feed dialogs of the subscription window, which fills them when it
// initialises; until then no feed is made and nothing is changed.
struct TRssFeedDialogs {
  // The new-feed dialog under a folder: the feed made, nullptr when cancelled.
  std::function<TMailFolder *(TMailFolder *Parent)> NewFeedDialog = [](TMailFolder *) {
    return static_cast<TMailFolder *>(nullptr);
  };
  // The dialog of a feed's properties: true when the subscription was changed.
  std::function<bool(TRssMailFolder *Feed)> EditFeedDialog = [](TRssMailFolder *) { return false; };
};
TRssFeedDialogs &RssFeedDialogs();

// Registers TRssAccountKind as the class of feed accounts (start-up).
void RegisterRssAccountKind();
