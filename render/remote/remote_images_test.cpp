/*
 * Runs the shared managers against a temporary folder, a local HTTP peer and a recorded
 * main-window hook. The fixture redirects the working directory and the posting function before a
 * test and puts both back after it. One test follows the managers from absence through a download
 * to a cached read; the other checks the mapping between the preference number and the main rule
 * in both directions.
 */
#include "render/remote/remote_images.h"

#include <gtest/gtest.h>

#include "config/workplace_settings.h"
#include "model/model_services.h"
#include "net/http/http_test_support.h"
#include "render/remote/remote_test_support.h"

namespace {

class RemoteImagesOwnerTest : public RemoteTest {
protected:
  void SetUp() override {
    RemoteTest::SetUp();
    SetMainThread();
    fSavedHooks = WorkplaceSectionHooks();
    const std::u16string work = Dir;
    // The lambda holds its own copy of the path, as the hook outlives this scope.
    WorkplaceSectionHooks().WorkingDirectory = [work] { return work; };
    fSavedPost = MainWindowServices().PostToMainWindow;
    MainWindowServices().PostToMainWindow = [this](std::uint32_t Msg, std::uintptr_t W, std::uintptr_t) {
      ToMainWindow.emplace_back(Msg, W);
    };
  }
  void TearDown() override {
    // The managers go while their folder still exists; the base TearDown, which removes it, comes
    // last.
    FreeDownloadMngr();
    MainWindowServices().PostToMainWindow = fSavedPost;
    WorkplaceSectionHooks() = fSavedHooks;
    RemoteTest::TearDown();
  }
  std::vector<std::pair<std::uint32_t, std::uintptr_t>> ToMainWindow;

private:
  TWorkplaceSectionHooks fSavedHooks;
  std::function<void(std::uint32_t, std::uintptr_t, std::uintptr_t)> fSavedPost;
};

TEST_F(RemoteImagesOwnerTest, BothManagersComeOnFirstUseAndTheOwnerTakesTheThreadsMessage) {
  EXPECT_EQ(DownloadManager(), nullptr);
  OpenImageRules();
  ASSERT_NE(DownloadManager(), nullptr);
  ASSERT_NE(ImgRulesManager(), nullptr);
  EXPECT_EQ(ToMainWindow, (std::vector<std::pair<std::uint32_t, std::uintptr_t>>{{3154u, 0u}}));
  EXPECT_EQ(DownloadManager()->DownloadImgDir(), Dir + u"imgfiles/");
  TDLManager *first = DownloadManager();
  InitDownloadMngr();
  EXPECT_EQ(DownloadManager(), first) << "made once";

  THttpPeer peer;
  ASSERT_GT(peer.Port, 0);
  ImgRulesManager()->SetMainRule(mrAllEnable);
  std::vector<LPARAM> told;
  const HWND viewer = AllocateMessageTarget([&](TWindowMessage &M) -> LRESULT {
    told.push_back(M.LParam);
    return 0;
  });
  const std::u16string url = u"http://127.0.0.1:" + Utf8ToUtf16(std::to_string(peer.Port)) + u"/len/300";
  std::unique_ptr<TMemoryStream> out;
  // The address is not in the cache yet, so the call returns false and the viewer hears of the end
  // later; the wait below has to dispatch messages for that.
  EXPECT_FALSE(DownloadManager()->DownLoadUrl(url, u"", u"", stDonloadImg, viewer, 1500, 1, bitOnlyFullLoad, out,
                                              false));
  DispatchingWait([&] { return !told.empty(); }, 30000);
  ASSERT_EQ(told, std::vector<LPARAM>{dlsDone});
  // The second request finds the file and fills out at once, with no viewer to tell.
  EXPECT_TRUE(DownloadManager()->DownLoadUrl(url, u"", u"", stDonloadImg, 0, 0, 0, bitAll, out, false));
  EXPECT_EQ(out->GetSize(), 300);
  DeallocateMessageTarget(viewer);
}

TEST_F(RemoteImagesOwnerTest, ThePreferencesChoiceMapsToTheMainRule) {
  const struct {
    TMainRule Before;
    int Choice;
    int Shown;
    TMainRule After;
  } cases[] = {
      {mrDenyUnknown, 0, 2, mrAllDisable},      {mrAllDisable, 1, 0, mrAllEnable},
      {mrAllEnable, 2, 1, mrDenyUnknown},       {mrLearnInteractive, 2, 2, mrLearnInteractive},
      {mrPermiteTime, 2, 2, mrPermiteTime},
  };
  for (const auto &c : cases) {
    InitDownloadMngr();
    ImgRulesManager()->SetMainRule(c.Before);
    ImgRulesManager()->SetRuleTimePermit(Now + 1);
    // The choice is read before it is set: in the row that starts with mrAllEnable it reads 1, and
    // choosing 2 then turns the rule to mrDenyUnknown.
    EXPECT_EQ(ImageRuleChoice(), c.Shown);
    SetImageRuleChoice(c.Choice);
    EXPECT_EQ(ImgRulesManager()->MainRule(), c.After);
    FreeDownloadMngr();
  }
}

}  // namespace
