#include "backup/outlook_source.h"

#include <atomic>
#include <thread>

#include <gtest/gtest.h>

#include "backup/import_test_support.h"
#include "platform/message_loop.h"

namespace {

// An Outlook folder of four messages; the third fails after writing part of itself.
class TFakeOutlookFolder : public TOutlookFolderSource {
public:
  std::int32_t MessageCount() override { return 4; }
  bool SaveToStream(std::int32_t Index, TStream &S, TM2R_InternalAttributes &Attrs) override {
    Threads.push_back(std::this_thread::get_id());
    const std::string text = "Subject: Outlook " + std::to_string(Index) + "\r\n\r\nBody " + std::to_string(Index) + "\r\n";
    S.Write(text.data(), static_cast<std::int64_t>(text.size()));
    Attrs.Read = Index == 1;
    Attrs.Attach = Index == 3;
    return Index != 2;
  }
  std::vector<std::thread::id> Threads;
};

TEST(OutlookImport, MessagesAreConvertedOnTheWindowsThreadInOrderAndAFailedOneLeavesNothing) {
  int posted = 0;
  const HWND wnd = AllocateMessageTarget([&](TWindowMessage &M) -> LRESULT {
    if (M.Msg == WM_IMPORTNOTIFY && M.WParam == incCvtOutlook) {
      ++posted;
      static_cast<TCvtOutlookMsg *>(M.Object.get())->Run();
    }
    return 0;
  });
  auto fake = std::make_shared<TFakeOutlookFolder>();
  TImportOLFolder F(nullptr, u"Inbox");
  F.OLFolder = fake;
  F.Wnd = wnd;
  const std::unique_ptr<TImportFolder> copy = F.Clone();
  TCollectingDestination D;
  TImportCounts C;
  const std::atomic<bool> stop{false};
  std::atomic<bool> done{false};
  std::thread worker([&] {
    copy->Convert(D, stop, {}, C);
    done = true;
  });
  while (!done) {
    WaitForMessages(20);
    ProcessMessages();
  }
  worker.join();
  DeallocateMessageTarget(wnd);

  EXPECT_EQ(posted, 4);
  EXPECT_EQ(D.Messages, (std::vector<std::string>{"Subject: Outlook 0\r\n\r\nBody 0\r\n",
                                                  "Subject: Outlook 1\r\n\r\nBody 1\r\n",
                                                  "Subject: Outlook 3\r\n\r\nBody 3\r\n"}));
  EXPECT_EQ(D.FlagsSeen, (std::vector<std::uint32_t>{kImportStoreFlags, kImportStoreFlags | 0x2u,
                                                     kImportStoreFlags | 0x10u}));
  EXPECT_EQ(C.Stored, 3);
  for (const std::thread::id &t : fake->Threads) EXPECT_EQ(t, std::this_thread::get_id());
}

TEST(OutlookImport, AWindowThatIsGoneReleasesTheWorker) {
  auto fake = std::make_shared<TFakeOutlookFolder>();
  TImportOLFolder F(nullptr, u"Inbox");
  F.OLFolder = fake;
  F.Wnd = AllocateMessageTarget([](TWindowMessage &) -> LRESULT { return 0; });
  DeallocateMessageTarget(F.Wnd);
  TCollectingDestination D;
  TImportCounts C;
  const std::atomic<bool> stop{false};
  EXPECT_TRUE(F.Convert(D, stop, {}, C));
  EXPECT_TRUE(D.Messages.empty());
  EXPECT_TRUE(fake->Threads.empty());
}

}  // namespace
