/*
 * Checks the picker's grid and placement arithmetic with fixed numbers, and the holder with real
 * files and streams. The pictures are a tiny GIF held as a string and bitmaps built in memory,
 * since the holder refuses bytes that do not decode. Drawing is checked by clearing a bitmap to 0
 * and looking at single pixels on both sides of the expected edges.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "platform/utf.h"
#include "tests/support/temp_dir.h"
#include "foundation/image_lists.h"
#include "foundation/streams.h"
#include "render/images/image_decoder.h"
#include "viewer/parts/rogue_holder.h"
#include "viewer/parts/smileys.h"

namespace {

// The length is passed because the data holds zero bytes, which would end a plain C string. The
// literal is split before the D, as the hex escape would otherwise take that letter as another
// digit.
const std::string kGif1x1("GIF89a\x01\x00\x01\x00\x80\x00\x00\x00\x00\x00\xff\xff\xff"
                          "!\xf9\x04\x01\x00\x00\x00\x00,\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02"
                          "D\x01\x00;",
                          43);

TEST(RogueGrid, ColumnsRowsAndWindowSize) {
  // The counts sit around the limits: 36 is the last with six fixed columns, 37 gives sqrt(37 +
  // 6.08) = 6.56 and so 7, and 200 is past 144, with 17 rows of which 10 show.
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
  // Six rows of 33, 24 for the info panel and 4 more; without the panel the 24 fall away.
  EXPECT_EQ(G.Height, 226);
  EXPECT_EQ(ComputeRogueGrid(32, 32, 36, false).Height, 202);
}

TEST(RogueGrid, StaysInsideTheWorkArea) {
  TWorkArea A{0, 0, 1024, 768};
  int L = 0, T = 0;
  // Centred, the panel would start at 919, 647 and reach past 994, 738, so it moves back to 792,
  // 512.
  PlaceRoguePanel(1020, 760, 202, 226, &A, L, T);
  EXPECT_EQ(L + 202, 1024 - 30);
  EXPECT_EQ(T + 226, 768 - 30);
  // Centring gives -96, -108, which the left and top edges raise to 0.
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
  // A 1 x 1 GIF: only pictures that decode become emoticons.
  std::ofstream(Pic, std::ios::binary) << kGif1x1;
  TTextToImageDescrList L;
  L.Add(u":photo:", Utf8ToUtf16(Pic), 1);
  L.Add(u":missing:", Utf8ToUtf16(Dir.Path() + "/none.gif"), 0);
  for (int I = 0; I < 320; ++I) L.Add(u":s" + Utf8ToUtf16(std::to_string(I)) + u":", Utf8ToUtf16(Pic), 0);
  TRogueHolder H;
  FillRogueHolder(H, L);
  // 300 entries: one sender picture and one missing file are left out.
  std::vector<std::u16string> Want;
  // The expected texts are read back in the list's own order, so the test does not rely on how the
  // list arranges its entries. At least 298 remain: 300 less the two left out.
  for (int I = 0; I < 300; ++I) {
    const TTextToImageDescr &D = L.GetDescr(I);
    if (D.fType != 1 && D.fText != u":missing:") Want.push_back(D.fText);
  }
  ASSERT_EQ(H.Count(), static_cast<int>(Want.size()));
  EXPECT_GE(H.Count(), 298);
  for (int I = 0; I < H.Count(); ++I) EXPECT_EQ(H.Item(I)->smile, Want[static_cast<std::size_t>(I)]);
  EXPECT_EQ(H.Item(H.Count()), nullptr);
}

// A square BMP of one colour (0xRRGGBB), 24 bits, bottom-up rows.
std::string Bmp(int Side, std::uint32_t Rgb) {
  // Rows are padded to a multiple of four bytes: a side of 5 needs 15 and takes 16.
  const int Row = (Side * 3 + 3) / 4 * 4;
  const std::uint32_t Size = 54 + static_cast<std::uint32_t>(Row * Side);
  std::string B(Size, '\0');
  auto Put = [&](int At, std::uint32_t V, int N) {
    // Low byte first, the order in which the format stores its numbers.
    for (int I = 0; I < N; ++I) B[static_cast<std::size_t>(At + I)] = static_cast<char>((V >> (8 * I)) & 0xFF);
  };
  B[0] = 'B';
  B[1] = 'M';
  Put(2, Size, 4);
  Put(10, 54, 4);
  Put(14, 40, 4);
  Put(18, static_cast<std::uint32_t>(Side), 4);
  Put(22, static_cast<std::uint32_t>(Side), 4);
  Put(26, 1, 2);
  Put(28, 24, 2);
  for (int Y = 0; Y < Side; ++Y)
    for (int X = 0; X < Side; ++X) Put(54 + Y * Row + X * 3, ((Rgb & 0xFF) << 16) | (Rgb & 0xFF00) | (Rgb >> 16), 3);
  return B;
}

TEST(RogueHolder, PicturesAreCentredInTheirCellOrCutToIt) {
  TRogueHolder H;
  TMemoryStream Small(Bmp(20, 0xFF0000)), Large(Bmp(40, 0x0000FF));
  ASSERT_TRUE(H.AddRogue(u"small", u":)", Small));
  ASSERT_TRUE(H.AddRogue(u"large", u":D", Large));
  const TImageArea Cell{0, 0, 31, 31};
  EXPECT_EQ(RogueImagePlace(20, 20, Cell), (TImageArea{6, 6, 26, 26}));
  EXPECT_EQ(RogueImagePlace(40, 40, Cell), (TImageArea{0, 0, 32, 32}));
  struct {
    int Index, X, Y;
    bool Painted;
  } Cases[] = {{0, 6, 6, true},  {0, 25, 25, true}, {0, 5, 5, false}, {0, 26, 26, false},
               {1, 0, 0, true},  {1, 31, 31, true}, {1, 32, 32, false}, {1, 32, 0, false}};
  for (const auto &C : Cases) {
    // Larger than the 32-pixel cell, so paint spilling over its edge lands on a pixel that can be
    // checked.
    TBitmap32 DC(40, 40);
    DC.Clear(0);
    H.ShowImg(C.Index, DC, Cell);
    EXPECT_EQ(DC.Pixel(C.X, C.Y) != 0, C.Painted) << C.Index << " at " << C.X << "," << C.Y;
  }
  // An index without a picture draws nothing.
  TBitmap32 DC(40, 40);
  DC.Clear(0);
  H.ShowImg(H.Count(), DC, Cell);
  EXPECT_EQ(DC.Pixel(10, 10), 0u);
}

TEST(RogueHolder, AnUndecodableFileIsLeftOutAndAnIndexPastTheEndHasNoPicture) {
  TTempDir Dir("rogues");
  std::string Bad = Dir.Path() + "/bad.png", Good = Dir.Path() + "/good.gif";
  // The temporary stream closes at the end of the statement, so the file is complete before the
  // holder reads it.
  std::ofstream(Bad, std::ios::binary) << "no picture here";
  std::ofstream(Good, std::ios::binary) << kGif1x1;
  TRogueHolder H;
  EXPECT_TRUE(H.AddRogueF(u"good", Utf8ToUtf16(Good), u":)"));
  EXPECT_FALSE(H.AddRogueF(u"bad", Utf8ToUtf16(Bad), u":("));
  EXPECT_FALSE(H.AddRogueF(u"missing", Utf8ToUtf16(Dir.Path() + "/none.gif"), u":|"));
  EXPECT_EQ(H.Count(), 1);
  EXPECT_EQ(H.GetRogueByN(0).smile, u":)");
  const TRogInfo None = H.GetRogueByN(H.Count());
  EXPECT_TRUE(None.image.empty());
  EXPECT_TRUE(None.name.empty());
  EXPECT_TRUE(H.GetRogueByN(-1).image.empty());
}

}  // namespace
