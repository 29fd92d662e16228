// The system clipboard under Qt: several formats at once, read back by type
// in the process (offscreen) and by xclip, a real X client, on a private
// Xvfb display, in both directions.

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "foundation/ui/clipboard_qt.h"
#include "foundation/ui/xvfb_test_support.h"

namespace {

const std::string kUris = "file:///tmp/a%20b.eml\r\nfile:///tmp/c.eml\r\n";
const std::string kCopied = "cut\nfile:///tmp/a%20b.eml\nfile:///tmp/c.eml";

TEST(QtClipboard, FormatsGoOnTogetherAndAreReadByType) {
  TClipboardX clip(CreateQtClipboardBackend());
  clip.SetFormats({{"text/uri-list", kUris}, {"x-special/gnome-copied-files", kCopied}});
  std::string data;
  ASSERT_TRUE(clip.GetFormat("text/uri-list", data));
  EXPECT_EQ(data, kUris);
  ASSERT_TRUE(clip.GetFormat("x-special/gnome-copied-files", data));
  EXPECT_EQ(data, kCopied);
  EXPECT_FALSE(clip.GetFormat("text/plain", data));
  EXPECT_TRUE(clip.HasFormat("text/uri-list"));

  // 8-bit text keeps its bytes (no codec) and replaces the file formats.
  const std::string ansi("caf\xe9 \x80", 6);
  clip.SetAnsiTextBuffer(ansi.c_str(), -1);
  TMemoryStream stream;
  ASSERT_TRUE(clip.GetAnsiTextIfStartsWith("caf", stream, true));
  EXPECT_EQ(stream.DataString(), ansi);
  EXPECT_FALSE(clip.HasFormat("text/uri-list"));
}

// Run on the Xvfb display by the test below.
TEST(QtClipboardX11, DISABLED_XclipReadsAndWritesFormats) {
  TClipboardX clip(CreateQtClipboardBackend());
  clip.SetFormats({{"text/uri-list", kUris}, {"x-special/gnome-copied-files", kCopied}});
  const std::vector<std::string> timeout = {"timeout", "20"};
  auto xclip = [&](std::vector<std::string> Args) {
    std::vector<std::string> all = timeout;
    all.insert(all.end(), {"xclip", "-selection", "clipboard"});
    all.insert(all.end(), Args.begin(), Args.end());
    return all;
  };
  EXPECT_EQ(RunToolWhileServingQt(xclip({"-o", "-t", "text/uri-list"})), kUris);
  EXPECT_EQ(RunToolWhileServingQt(xclip({"-o", "-t", "x-special/gnome-copied-files"})), kCopied);
  const std::string targets = RunToolWhileServingQt(xclip({"-o", "-t", "TARGETS"}));
  EXPECT_NE(targets.find("text/uri-list"), std::string::npos) << targets;
  EXPECT_NE(targets.find("x-special/gnome-copied-files"), std::string::npos) << targets;

  // xclip owns the clipboard until we take it back; it exits then.
  const std::string theirs = "copy\nfile:///srv/x.txt";
  std::atomic<bool> done{false};
  std::thread t([&] {
    try {
      peer_tool::RunTool(xclip({"-i", "-quiet", "-t", "x-special/gnome-copied-files"}), theirs);
    } catch (const std::exception &) {
      // The wait below fails with what was read.
    }
    done = true;
  });
  std::string got;
  QElapsedTimer timer;
  timer.start();
  while (!done && timer.elapsed() < 15000 && !(clip.GetFormat("x-special/gnome-copied-files", got) && got == theirs))
    PumpQtEvents(50);
  EXPECT_EQ(got, theirs);
  clip.SetAnsiTextBuffer("ours", -1);
  while (!done) PumpQtEvents(20);
  t.join();
}

TEST(QtClipboardX11, XclipIsAPeerOfTheClipboard) {
  PELLAM_NEED_XVFB();
  PELLAM_NEED_XCLIP();
  TXvfbServer xvfb(320, 240);
  ASSERT_FALSE(xvfb.Display().empty()) << "Xvfb did not start";
  std::string output;
  EXPECT_EQ(RunSelfOnDisplay(xvfb.Display(), "QtClipboardX11.DISABLED_XclipReadsAndWritesFormats", {}, output), 0)
      << output;
}

}  // namespace
