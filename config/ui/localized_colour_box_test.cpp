/*
 * Checks which names and values the colour box shows for a given Style and language, and that the
 * preferences box built on it follows the same names. The message table is shared by the whole
 * process, so the tests load German or English into it before they make a box and put it back
 * afterwards. A box reads the names while it is being filled, so the language has to be loaded
 * before Loaded runs.
 */
#include "config/ui/localized_colour_box.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <vector>

#include "config/ui/pref_colour_box.h"
#include "foundation/messages.h"
#include "platform/utf.h"

namespace {

using Box = TLocalizedColorBox;

// The shown texts from top to bottom, so that one comparison covers names, order and count.
QStringList Names(const QComboBox &B) {
  QStringList out;
  for (int i = 0; i < B.count(); ++i) out << B.itemText(i);
  return out;
}

// In the order of the first 16 table rows; the German list below must keep the same order, as the
// comparisons go by position.
const QStringList kEnglishStandard = {"Black", "Maroon", "Green",  "Olive",   "Navy", "Purple", "Teal",  "Gray",
                                      "Silver", "Red",   "Lime",   "Yellow",  "Blue", "Fuchsia", "Aqua", "White"};
const QStringList kGermanStandard = {"Schwarz", "Kastanienbraun", "Grün", "Oliv",  "Marineblau", "Purpur",
                                     "Blaugrün", "Grau",          "Silber", "Rot", "Hellgrün",   "Gelb",
                                     "Blau",    "Pink",           "Wasserblau", "Weiß"};

// The language file of the fixture renames the 16 standard colours and "Custom...".
class LocalizedColourBoxTest : public ::testing::Test {
protected:
  void SetUp() override { FillEnglishLng(); }
  void TearDown() override {
    FillEnglishLng();
    ResetLanguageForTest();
  }
  // A failed ASSERT leaves only this helper, not the calling test, which would then go on with the
  // English names.
  static void LoadGerman() {
    ASSERT_TRUE(LoadLanguageFromFile(Utf8ToUtf16(PELLAM_SOURCE_DIR "/testdata/colours/colour_names.LNG"), 8));
  }
};

TEST_F(LocalizedColourBoxTest, NamesFollowTheDesignedStyleAndTheLanguage) {
  struct Case {
    const char *What;
    bool German;
    std::uint32_t Style;
    QStringList Expected;
  };
  const std::vector<Case> cases = {
      {"custom first, then the standard names", true, Box::cbCustomColor | Box::cbPrettyNames | Box::cbStandardColors,
       QStringList{"Eigene..."} + kGermanStandard},
      {"English while no language names them", false,
       Box::cbCustomColor | Box::cbPrettyNames | Box::cbStandardColors, QStringList{"Custom..."} + kEnglishStandard},
      {"without pretty names the untranslated names stay", true, Box::cbCustomColor | Box::cbStandardColors,
       QStringList{"Eigene...", "clBlack", "clMaroon", "clGreen", "clOlive", "clNavy", "clPurple", "clTeal", "clGray",
                   "clSilver", "clRed", "clLime", "clYellow", "clBlue", "clFuchsia", "clAqua", "clWhite"}},
      {"without the custom entry item 0 is a colour", true, Box::cbPrettyNames | Box::cbStandardColors,
       kGermanStandard},
      {"extended, none and default under their English texts", true,
       Box::cbPrettyNames | Box::cbExtendedColors | Box::cbIncludeNone | Box::cbIncludeDefault,
       {"Money Green", "Sky Blue", "Cream", "Medium Gray", "None", "Default"}},
  };
  // Each case makes a new box, because Loaded may run only once on a box.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.What);
    if (c.German) LoadGerman();
    Box b;
    b.Style = c.Style;
    b.Loaded();
    EXPECT_EQ(Names(b), c.Expected);
    // The next case may expect English, as the second one does right after a German one.
    FillEnglishLng();
  }
}

// The system part starts at table row 20, Active Border, and ends with Gradient Inactive Caption.
// The None and Default rows between them are filtered out by value.
TEST_F(LocalizedColourBoxTest, SystemColoursAreNamedAndValued) {
  Box b;
  b.Style = Box::cbSystemColors | Box::cbPrettyNames;
  b.Loaded();
  ASSERT_GT(b.count(), 0);
  EXPECT_EQ(b.itemText(0), "Active Border");
  EXPECT_EQ(b.ItemColour(0), 0xFF00000Au);
  EXPECT_EQ(b.itemText(b.count() - 1), "Gradient Inactive Caption");
  EXPECT_EQ(b.ItemColour(b.count() - 1), 0xFF00001Cu);
  EXPECT_EQ(b.findText("Default"), -1);  // the default colour is no system colour
}

// The form's handler must stay silent unless cbCustomColors was designed in, even though Loaded
// sets that flag in Style for its own handler.
TEST_F(LocalizedColourBoxTest, FormHandlerRunsOnlyWhenDesignedToAndItsColoursKeepTheirNames) {
  for (const bool designed : {false, true}) {
    SCOPED_TRACE(designed ? "with cbCustomColors" : "without cbCustomColors");
    LoadGerman();
    int calls = 0;
    Box b;
    b.Style = Box::cbPrettyNames | Box::cbStandardColors | (designed ? Box::cbCustomColors : 0u);
    b.OnGetColors = [&](Box *Sender, Box::TColourList &Items) {
      ++calls;
      EXPECT_EQ(Sender, &b);
      EXPECT_EQ(Items.front().first, "Schwarz");  // already localised when the form sees them
      Items.emplace_back("Corporate", 0x00123456);
    };
    b.Loaded();
    EXPECT_EQ(calls, designed ? 1 : 0);
    // The 16 standard colours take indexes 0 to 15, so the added one lands at 16.
    EXPECT_EQ(b.findText("Corporate"), designed ? 16 : -1);
    if (designed) {
      EXPECT_EQ(b.ItemColour(16), 0x00123456u);
    }
    FillEnglishLng();
  }
}

// Runs without the fixture, so it fills and resets the message table itself. The empty results
// show that only exact values match: 0x00000001 is not taken for black, and 0xFF00001F lies just
// past the highest index in the table.
TEST(LocalizedColourName, TableLookUp) {
  FillEnglishLng();
  const std::vector<std::pair<std::uint32_t, QString>> cases = {
      {0x00000000, "Black"},        {0x00FFFFFF, "White"},       {0x00A4A0A0, "Medium Gray"},
      {0x1FFFFFFF, "None"},         {0x20000000, "Default"},     {0xFF000000, "Scroll Bar"},
      {0xFF00001A, "Hot Light"},    {0xFF00001E, "Menu Bar"},    {0x00123456, ""},
      {0xFF00001F, ""},             {0x00000001, ""},
  };
  for (const auto &[colour, name] : cases) EXPECT_EQ(LocalizedColourName(colour), name) << std::hex << colour;
  ResetLanguageForTest();
}

TEST_F(LocalizedColourBoxTest, PreferencesColourBoxUsesTheLocalisedNames) {
  LoadGerman();
  TColourBox b;
  EXPECT_EQ(Names(b), kGermanStandard + QStringList{"Eigene..."});
  // Stored values have red in the low byte, so 0x0000FF is red, not blue.
  b.SetColour(0x0000FF);
  EXPECT_EQ(b.currentText(), "Rot");
  b.SetColour(0x00123456);  // no table entry: shown by its value before the custom entry
  EXPECT_EQ(b.currentText(), "#123456");
  // The unnamed colour goes in at index 16 and pushes the custom entry to 17; the box knows that
  // entry by its last place.
  EXPECT_EQ(b.itemText(b.count() - 1), "Eigene...");
  EXPECT_EQ(b.Colour(), 0x00123456u);
}

}  // namespace
