// The viewer's split sizes, its history walk, the paths it opens, its status
// texts, and the memo as stored in a real base.

#include "msglist/views/viewer_layout.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "config/window_layout.h"
#include "filters/msgactions/msgactions_test_support.h"
#include "model/message_record.h"
#include "platform/utf.h"

namespace {

TEST(ViewerSplit, ListSizeIsAThirdWithoutRememberedSizesElseScaled) {
  TViewerSettings S;
  struct Case {
    std::int32_t Mode, Width, Height, Expected;
  } cases[] = {{vsmRight, 900, 600, 300}, {vsmLeft, 900, 600, 300}, {vsmTop, 900, 600, 200},
               {vsmBottom, 900, 600, 200}, {vsmHidden, 900, 600, 0},  {7, 900, 600, 0}};
  // S has no remembered sizes yet, so these cases take the third of the width or height; -1 and 7
  // lie outside the modes and give 0.
  for (const Case &c : cases) EXPECT_EQ(SplitListSize(S, c.Mode, c.Width, c.Height), c.Expected) << c.Mode;
  // Remembered 250 of 1000: a window of 800 gets 200.
  RememberSplitSizes(S, vsmRight, 250, 1000);
  EXPECT_EQ(S.ListSize[1], 250);
  EXPECT_EQ(S.ListWinSize[1], 1000);
  EXPECT_EQ(SplitListSize(S, vsmRight, 800, 600), 200);
  // Left has no sizes of its own, so it gets 800 / 3, rounded down.
  EXPECT_EQ(SplitListSize(S, vsmLeft, 800, 600), 266) << "other modes keep their own sizes";
  // Nothing is remembered for the hidden list or empty sizes.
  RememberSplitSizes(S, vsmHidden, 10, 10);
  // A list size of 0 is refused as a whole, so neither of the top mode's sizes is touched.
  RememberSplitSizes(S, vsmTop, 0, 500);
  EXPECT_EQ(S.ListSize[0], 0);
}

TEST(ViewerHistory, BackAndForwardSkipMessagesThatCannotBeFocused) {
  TViewerHistory H;
  // The history compares folder pointers but does not dereference them, so a made-up address will
  // do. It must not be null, because Add ignores entries without a folder.
  auto *F = reinterpret_cast<TMailFolder *>(0x1000);
  for (int i : {1, 2, 3, 4}) H.Add({F, i});
  H.Add({F, 4});  // the one shown again
  ASSERT_EQ(H.Items().size(), 4u);
  std::vector<int> Gone = {2};
  std::vector<int> Focused;
  // Plays the viewer: a focused message is reported to the history again, as happens when it is
  // shown. Without the walking flag each step would append an entry, and the size check below
  // would fail.
  auto Try = [&](const TViewedMessage &M) {
    if (std::find(Gone.begin(), Gone.end(), M.Index) != Gone.end()) return false;
    Focused.push_back(M.Index);
    H.Add(M);  // the focus shows it: not added during the walk
    return true;
  };
  // The pointer starts at index 3. The four steps take it to 2, then past index 1 to 0, leave it
  // at 0 when nothing is left, and take it past index 1 again to 2.
  EXPECT_TRUE(H.Step(true, Try));
  EXPECT_TRUE(H.Step(true, Try));  // 2 is gone: 1
  EXPECT_FALSE(H.Step(true, Try)) << "the pointer left the history";
  EXPECT_EQ(H.Pointer(), 0);
  EXPECT_TRUE(H.Step(false, Try));  // 2 skipped again: 3
  EXPECT_EQ(Focused, (std::vector<int>{3, 1, 3}));
  EXPECT_EQ(H.Items().size(), 4u);
  // All entries share this folder, so the list empties and the pointer falls back to -1, from
  // where a step finds nothing to try.
  H.RemoveFolder(F);
  EXPECT_TRUE(H.Items().empty());
  EXPECT_FALSE(H.Step(true, Try));
}

TEST(ViewerPaths, FoldersFilesAndMissingParents) {
  // The process id keeps test runs going on at the same time out of each other's folder.
  const std::filesystem::path Dir = std::filesystem::temp_directory_path() / ("pellam-viewer-" + std::to_string(::getpid()));
  std::filesystem::create_directories(Dir / "sub");
  // The temporary stream is closed at the end of this statement, so the file is complete before
  // its path is classified.
  std::ofstream(Dir / "msg.eml") << "Subject: x\r\n\r\n";
  const std::string D = Dir.string();
  struct Case {
    std::string Path;
    TViewerPathKind Kind;
  } cases[] = {{"", vpkNone},
               {D + "/sub/", vpkDiskFolder},
               {D + "/nothing/", vpkNone},
               {D + "/msg.eml", vpkFile},
               {D + "/missing.eml", vpkFile},  // a missing file inside an existing folder passes
               {D + "/nothing/inside.eml", vpkNone},
               {D + "/msg.eml/", vpkNone}};
  // The ending slash decides first: "msg.eml/" names an existing file but is asked for as a
  // folder, so it gives nothing. "nothing/inside.eml" fails because its parent is missing as well.
  for (const Case &c : cases) EXPECT_EQ(ClassifyViewerPath(Utf8ToUtf16(c.Path)), c.Kind) << c.Path;
  std::filesystem::remove_all(Dir);
}

TEST(ViewerStatus, CountsAndFilterTexts) {
  // The total is the first argument but the second number in the text.
  EXPECT_EQ(ViewerCountsText(12, 3), u"3 / 12");
  EXPECT_EQ(ViewerFilterText(7), u"7");
  EXPECT_TRUE(ViewerFilterVisible(12, 7));
  EXPECT_FALSE(ViewerFilterVisible(12, 12));
}

TEST(MemoText, TrailingLineBreaksAreDroppedAndNamesCut) {
  struct Case {
    std::u16string In, Out;
  } cases[] = {{u"call back\n\n\n", u"call back"},
               {u"one\r\ntwo\r\n\r\n", u"one\r\ntwo"},
               {u"a\nb", u"a\r\nb"},
               {u"\n\n", u""},
               {u"keep  ", u"keep  "}};
  // Only line breaks are trimmed, so the spaces after "keep" stay, and a text made of breaks alone
  // becomes empty.
  for (const Case &c : cases) EXPECT_EQ(MemoTextToStore(c.In), c.Out);
  const std::u16string Long(300, u'x');
  // The first name is cut from 300 to 200 characters, while the short one passes whole.
  EXPECT_EQ(MemoCaption(Long, u"Bob"), u"Memo of the message from " + Long.substr(0, 200) + u" to Bob");
  EXPECT_EQ(MemoDefaultCaption(), u"Memo Viewer/Editor");
}

// Adds nothing to the fixture; it gives these tests a suite name of their own.
class MemoStoreTest : public MsgActionsBaseTest {};

TEST_F(MemoStoreTest, TheMemoIsSavedWithoutTrailingLinesAndReadBackFromTheBase) {
  TUser *U = NewUser(u"Acc");
  TMailFolder *F = NewFolder(U, "inbox");
  std::int32_t Idx = -1;
  {
    // This writer lives only in the inner block, so it is gone before the action and the reader
    // below work on the same folder.
    TUnixMsgBase MB(F);
    ASSERT_TRUE(MB.BeginWrite());
    TMemoryStream S(TestMessage(1));
    Idx = MB.StoreMsgExMemo(&S, "uid1", 0, 0, u"");
    MB.EndWrite();
  }
  // Idx starts at -1, so this stops the test when nothing was stored, before the index is used.
  ASSERT_GE(Idx, 0);
  EXPECT_FALSE(SaveMessageMemo(nullptr, Idx, 0, 0, u"x"));
  ASSERT_TRUE(SaveMessageMemo(F, Idx, 0, 0, u"ring back\nat noon\n\n"));
  // A new base object does the reading, so the memo comes from what the action stored and not from
  // an object used for writing.
  TUnixMsgBase MB(F);
  ASSERT_TRUE(MB.BeginRead());
  TMailMessagePtr M(MB.GetMsgHeader(Idx));
  ASSERT_TRUE(M);
  // The inner line break has become CR LF and the two at the end are gone.
  EXPECT_EQ(M->MemoW(), u"ring back\r\nat noon");
}

}  // namespace
