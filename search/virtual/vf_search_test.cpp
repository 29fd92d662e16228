// The search engine over a filter folder and one of the folders it gathers
// from: the messages the filter folder lists are the same records as its
// folder's, and the search's results hold each once.

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

#include "model/message_helpers.h"
#include "search/finder/finder_holder.h"
#include "search/virtual/vf_test_support.h"

namespace {

class TFoundMessages : public TFindMsgUpdater {
public:
  ~TFoundMessages() override {
    for (TMailMessage *M : Found) M->DecUse();
  }
  void AddMessage(TMailMessage *M) override {
    std::lock_guard g(fLock);
    Found.push_back(M->_Copy(true));
  }
  void TaskFinished(TObject *) override { Finished = true; }
  bool CheckStop() override { return false; }
  std::vector<TMailMessage *> Found;
  std::atomic<bool> Finished{false};

private:
  std::mutex fLock;
};

using FilterFolderSearchTest = VirtualFoldersTest;

TEST_F(FilterFolderSearchTest, ASearchOverAFilterFolderAndItsFolderHoldsEachMessageOnce) {
  Fill(A, {1, 2, 3});
  Fill(B, {4});
  TFilterMailFolder *V = NewFilterFolder({A, B});
  auto *VH = MLHolders->GetHolder(TVFFilterHolder::kClassID, V, false, true);
  VH->Refresh(hrtRoutine, true);
  ASSERT_EQ(VH->GetCount(), 4);

  auto *updater = new TFoundMessages();
  updater->IncUse();
  auto *p = new TFindMsgParams();
  p->IncRef();
  p->fScope = findscope::TextPresent;
  p->fText = u"&\r\n30:message";
  p->fFolders = FolderListToText({V, A});
  auto *H = static_cast<TMsgFinderHolder *>(MLHolders->GetHolder(TMsgFinderHolder::kClassID, p, false, true));
  p->DecRef();
  ASSERT_NE(H, nullptr);
  H->OnRequestUpdater = [updater](TMsgFinderHolder *, TFindMsgUpdater *&X) { X = updater; };
  H->Refresh(hrtRoutine, false);
  ASSERT_TRUE(PumpUntil([updater] { return updater->Finished.load(); }));
  // The filter folder gives B's message and A's again; the results hold each once.
  H->AddFound(updater->Found);
  TListed found;
  H->ForEachMessage([&](TMsgListHolder *, TMailMessage *M, bool &) { found.emplace_back(M->Folder == A ? 'a' : 'b', M->BaseIdx); });
  std::sort(found.begin(), found.end());
  EXPECT_EQ(found, (TListed{{'a', 0}, {'a', 1}, {'a', 2}, {'b', 0}}));
  updater->DecUse();
}

}  // namespace
