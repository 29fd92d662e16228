/*
 * Checks both outcomes of ShowMessageSource: with a window factory the file is handed to the
 * window, without one it is deleted.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "foundation/files_paths.h"
#include "viewer/source/src_view_hooks.h"

namespace {

class TFakeSrcView : public ISrcViewWindow {
public:
  void LoadFileW(TMailFolder *, const std::u16string &FileName, bool DelFile, bool) override {
    Loaded = FileName;
    Del = DelFile;
  }
  void Show() override { Shown = true; }
  std::u16string Loaded;
  bool Del = false, Shown = false;
};

// Narrows each character to one byte, so it suits plain ASCII paths only.
bool Exists(const std::u16string &F) {
  struct stat St;
  return stat(std::string(F.begin(), F.end()).c_str(), &St) == 0;
}

TEST(SrcViewHooks, ViewSourceLoadsTheFileIntoANewWindowThatDeletesIt) {
  TFakeSrcView W;
  SrcViewHooks().CreateSrcView = [&] { return static_cast<ISrcViewWindow *>(&W); };
  ShowMessageSource(u"msg.tmp", nullptr);
  // The hook table is shared by the whole program and the lambda refers to the local W; the
  // default must be back before W goes and before the next test relies on it.
  SrcViewHooks().CreateSrcView = TSrcViewHooks().CreateSrcView;
  EXPECT_EQ(W.Loaded, u"msg.tmp");
  EXPECT_TRUE(W.Del);
  EXPECT_TRUE(W.Shown);
}

TEST(SrcViewHooks, WithoutWindowsTheTemporaryFileGoes) {
  std::u16string F = MakeTempFileName();
  ASSERT_FALSE(F.empty());
  ASSERT_TRUE(Exists(F));
  ShowMessageSource(F, nullptr);
  EXPECT_FALSE(Exists(F));
}

}  // namespace
