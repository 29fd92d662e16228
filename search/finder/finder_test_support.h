#pragma once
// Test support of the searchers: every record of a folder's base passes one
// searcher, as a folder processor hands the records on, and the base
// indices it accepts come back.

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "model/folder.h"
#include "model/message_record.h"
#include "msgbase/unix_folder_store.h"
#include "search/finder/find_params.h"
#include "search/finder/finder_loaders.h"

// Keeps the base indices of the messages a searcher accepts; never stops.
class TFoundUpdater : public TFindMsgUpdater {
public:
  void AddMessage(TMailMessage *M) override { Found.push_back(M->BaseIdx); }
  bool CheckStop() override { return false; }
  std::vector<std::int32_t> Found;
};

// The base indices that the searcher P chooses accepts among the records of
// F's base, in index order.
inline std::vector<std::int32_t> SearchFolderRecords(TMailFolder *F, const TFindMsgParams &P) {
  auto *updater = new TFoundUpdater();
  updater->IncUse();
  TFinderMsgLoader *searcher = CreateFinderSearcher(P, updater, 0);
  searcher->IncUse();
  TUnixFolderBase mb(F);
  EXPECT_TRUE(mb.BeginRead());
  std::vector<TMailMessage *> recs;
  mb.LoadMsgHeaders(recs, F, mbdHide);
  searcher->SetFolder(F, &mb, static_cast<std::int32_t>(recs.size()));
  for (TMailMessage *r : recs) {
    bool stop = false;
    searcher->IsMessageOK(r, &mb, stop);
  }
  mb.EndRead();
  for (TMailMessage *r : recs) r->DecUse();
  searcher->DecUse();
  std::vector<std::int32_t> found = updater->Found;
  updater->DecUse();
  return found;
}
