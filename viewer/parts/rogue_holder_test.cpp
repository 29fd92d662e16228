#include <gtest/gtest.h>

#include <fstream>

#include "platform/utf.h"
#include "tests/support/temp_dir.h"
#include "viewer/parts/rogue_holder.h"
#include "viewer/parts/smileys.h"

namespace {

TEST(RogueGrid, ColumnsRowsAndWindowSize) {
  struct {
    int Count, Cols, Rows, Visible, Width;
  } Cases[] = {{36, 6, 6, 6, 6 * 33 + 4}, {37, 7, 6, 6, 7 * 33 + 4}, {200, 12, 17, 10, 12 * 33 + 4 + 20}, {1, 6, 1, 1, 202}};
  for (auto &C : Cases) {
    TRogueGrid G = ComputeRogueGrid(32, 32, C.Count, true);
    EXPECT_EQ(G.Columns, C.Cols) << C.Count;
    EXPECT_EQ(G.Rows, C.Rows) << C.Count;
    EXPECT_EQ(G.VisibleRows, C.Visible) << C.Count;
    EXPECT_EQ(G.Width, C.Width) << C.Count;
  }
  TRogueGrid G = ComputeRogueGrid(32, 32, 36, true);
  EXPECT_EQ(G.Width, 202);
  EXPECT_EQ(G.Height, 226);
  EXPECT_EQ(ComputeRogueGrid(32, 32, 36, false).Height, 202);
}

TEST(RogueGrid, StaysInsideTheWorkArea) {
  TWorkArea A{0, 0, 1024, 768};
  int L = 0, T = 0;
  PlaceRoguePanel(1020, 760, 202, 226, &A, L, T);
  EXPECT_EQ(L + 202, 1024 - 30);
  EXPECT_EQ(T + 226, 768 - 30);
  PlaceRoguePanel(5, 5, 202, 226, &A, L, T);
  EXPECT_EQ(L, 0);
  EXPECT_EQ(T, 0);
  PlaceRoguePanel(500, 400, 202, 226, nullptr, L, T);
  EXPECT_EQ(L, 500 - 101);
  EXPECT_EQ(T, 400 - 113);
}

TEST(RogueHolder, FirstThreeHundredEntriesWithoutSenderPictures) {
  TTempDir Dir("rogues");
  std::string Pic = Dir.Path() + "/s.gif";
  std::ofstream(Pic, std::ios::binary) << "GIF89a....";
  TTextToImageDescrList L;
  L.Add(u":photo:", Utf8ToUtf16(Pic), 1);
  L.Add(u":missing:", Utf8ToUtf16(Dir.Path() + "/none.gif"), 0);
  for (int I = 0; I < 320; ++I) L.Add(u":s" + Utf8ToUtf16(std::to_string(I)) + u":", Utf8ToUtf16(Pic), 0);
  TRogueHolder H;
  FillRogueHolder(H, L);
  // 300 entries: one sender picture and one missing file are left out.
  std::vector<std::u16string> Want;
  for (int I = 0; I < 300; ++I) {
    const TTextToImageDescr &D = L.GetDescr(I);
    if (D.fType != 1 && D.fText != u":missing:") Want.push_back(D.fText);
  }
  ASSERT_EQ(H.Count(), static_cast<int>(Want.size()));
  EXPECT_GE(H.Count(), 298);
  for (int I = 0; I < H.Count(); ++I) EXPECT_EQ(H.Item(I)->smile, Want[static_cast<std::size_t>(I)]);
  EXPECT_EQ(H.Item(H.Count()), nullptr);
}

}  // namespace
