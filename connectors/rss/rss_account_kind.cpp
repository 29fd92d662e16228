/*
 * Ties feed accounts to the feed task, the feed folder class, the OPML functions and the feed
 * dialogs. The methods hold no state of their own, and the dialogs are reached through a hook
 * table.
 */
#include "connectors/rss/rss_account_kind.h"

#include "connectors/rss/rss_opml.h"
#include "connectors/rss/rss_reader.h"
#include "foundation/date_time.h"
#include "foundation/hook_tables.h"

PL_HOOK_TABLE(TRssFeedDialogs, RssFeedDialogs)

std::unique_ptr<TMailConnectionCentreTask> TRssAccountKind::CreateCheckTask() {
  return std::make_unique<TRssConnectionCentreTask>(fUser);
}

std::unique_ptr<TMailFolder> TRssAccountKind::NewFolderOfKind() const {
  auto F = std::make_unique<TRssMailFolder>();
  // Called once the constructor is done, when virtual calls reach the overrides of TRssMailFolder.
  F->AfterConstruction();
  return F;
}

bool TRssAccountKind::IsFeedFolder(TMailFolder *F) const { return dynamic_cast<TRssMailFolder *>(F) != nullptr; }

void TRssAccountKind::ImportOpml(const std::u16string &File, TMailFolder *Root) { ImportOpmlFile(File, Root); }

void TRssAccountKind::ExportOpml(TMailFolder *Root, const std::u16string &File) {
  ExportOpmlFile(Root, File, NowLocal());
}

TMailFolder *TRssAccountKind::NewFeedDialog(TMailFolder *Parent) { return RssFeedDialogs().NewFeedDialog(Parent); }

bool TRssAccountKind::EditFeedDialog(TMailFolder *F) {
  // A null folder or one of another class casts to null and answers false without calling the
  // hook.
  auto *Feed = dynamic_cast<TRssMailFolder *>(F);
  return Feed && RssFeedDialogs().EditFeedDialog(Feed);
}

void RegisterRssAccountKind() { RegisterProtocolHandlerClass(ProtocolHandlerEntry<TRssAccountKind>(uptRSS)); }
