// The margin fields of the print setup in both units, the alignment
// choices, the viewer-profile list, and the preview's page geometry.

#include "viewer/print/print_setup_values.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "config/config_items_test_support.h"
#include "viewer/print/preview_geometry.h"
#include "viewer/print/print_settings.h"

namespace viewer {
namespace {

TEST(PrintSetupValues, MarginFieldsInBothUnitsAndTheirRoundTrips) {
  struct Case {
    double Inches;
    int Unit;
    const char16_t *Text;
  } Cases[] = {
      {1, kUnitInches, u"01.0000"},        {1, kUnitMillimetres, u"25.4000"},
      {0.5, kUnitMillimetres, u"12.7000"}, {1.25, kUnitInches, u"01.2500"},
      {200, kUnitInches, u"99.9900"},      {4, kUnitMillimetres, u"99.9900"},
      {-1, kUnitInches, u"00.0000"},       {std::numeric_limits<double>::quiet_NaN(), kUnitInches, u"99.9900"},
  };
  for (const auto &C : Cases) {
    EXPECT_EQ(MarginFieldText(C.Inches, C.Unit), C.Text) << C.Inches << " " << C.Unit;
    // What a field shows reads back as the value that shows the same text.
    const double Back = MarginFromField(C.Text, C.Unit);
    EXPECT_EQ(MarginFieldText(Back, C.Unit), C.Text) << C.Inches;
  }
  EXPECT_DOUBLE_EQ(MarginFromField(u"25.4000", kUnitMillimetres), 1.0);
  // Blank or not a number: 1 of the unit shown.
  for (const char16_t *Text : {u"", u"  ", u"abc", u"1,5"}) {
    EXPECT_DOUBLE_EQ(MarginFromField(Text, kUnitInches), 1.0);
    EXPECT_DOUBLE_EQ(MarginFromField(Text, kUnitMillimetres), 1 / 25.4);
  }
  EXPECT_DOUBLE_EQ(MarginFromField(u" 02.5000 ", kUnitInches), 2.5);
}

TEST(PrintSetupValues, AlignmentChoices) {
  EXPECT_EQ(AlignmentChoice(alLeft), 0);
  EXPECT_EQ(AlignmentChoice(alRight), 2);
  for (int Other : {0, 1, 2, 5, -1}) EXPECT_EQ(AlignmentChoice(Other), 1) << Other;
  EXPECT_EQ(NumAlignOfChoice(0), alLeft);
  EXPECT_EQ(NumAlignOfChoice(1), 0);
  EXPECT_EQ(NumAlignOfChoice(2), alRight);
}

class ProfileListTest : public ConfigItemsTest {};

TEST_F(ProfileListTest, TheListAndAVanishedProfile) {
  auto P = std::make_unique<TMsgViewerProfile>();
  P->SetNameW(u"Large");
  GetConfigDB()->UpdateItem(P.get());
  const auto Id = static_cast<std::int32_t>(P->StoredID);
  P.release();
  auto Unnamed = std::make_unique<TMsgViewerProfile>();
  GetConfigDB()->UpdateItem(Unnamed.get());
  const auto Id2 = static_cast<std::int32_t>(Unnamed->StoredID);
  Unnamed.release();
  const auto L = ViewerProfileEntries();
  ASSERT_EQ(L.size(), 4u);
  EXPECT_EQ(L[0].Name, u"<Current Profile>");
  EXPECT_EQ(L[0].Id, -1);
  EXPECT_EQ(L[1].Name, u"<Generic Profile>");
  EXPECT_EQ(L[1].Id, 0);
  EXPECT_EQ(L[2].Name, u"Large");
  EXPECT_EQ(L[3].Name, u"VP #" + Utf8ToUtf16(std::to_string(Id2)));
  EXPECT_EQ(ProfileEntryIndex(L, Id), 2);
  EXPECT_EQ(ProfileEntryIndex(L, 987654), 0);
}

TEST(PreviewGeometry, TheBitmapTheLayoutAndThePanel) {
  // A letter sheet at 600 dots an inch on a 1280 x 1024 screen of 96 pixels an inch.
  TPreviewDevice D{5100, 6600, 600, 600, 1280, 1024, 96, 96};
  const TPreviewSize B = PreviewBitmapSize(D);
  // The sheet is taller than the screen's aspect: the bitmap is the screen's width high.
  EXPECT_EQ(B, (TPreviewSize{989, 1280}));
  // One screen inch of the bitmap shows 1.21 inches of the sheet.
  const render::TPrnSizes S = PreviewPageSizes(D, B, 2.54, 2.54, 2.54, 2.54);
  EXPECT_EQ(S.XDelta, 121);
  EXPECT_EQ(S.YDelta, 121);
  EXPECT_EQ(S.PrnLeft, 116);
  EXPECT_EQ(S.PrnTop, 116);
  EXPECT_EQ(S.PrnWidth, 989 - 232);
  EXPECT_EQ(S.PrnHeight, 1280 - 232);
  // The panel keeps the sheet's aspect, centred.
  EXPECT_EQ(PreviewPanelRect(D, 850, 500), (TRect{232, 0, 618, 500}));
  EXPECT_EQ(PreviewPanelRect(D, 340, 1000), (TRect{0, 280, 340, 720}));
}

TEST(PreviewGeometry, TypedPages) {
  struct Case {
    const char16_t *Text;
    int Want;
  } Cases[] = {{u"2", 2}, {u"9", 3}, {u"0", 1}, {u"", 2}, {u"x", 2}, {u"-1", 2}};
  for (const auto &C : Cases) EXPECT_EQ(PreviewTypedPage(C.Text, 2, 3), C.Want);
}

}  // namespace
}  // namespace viewer
