/*
 * Checks how preference bits and viewer settings arrive in editors, fonts and style records, and
 * how profile names are chosen. The settings and the global provider are shared by the whole
 * process, so the fixture resets the preferences before each test and puts settings and cached
 * fonts back afterwards. The profile name rules need no editor and run without the fixture.
 */
#include "texteditor/editor_options.h"

#include "config/editor_sections.h"
#include "config/pref_viewer_pages.h"
#include "texteditor/editor_test_support.h"
#include "texteditor/wrap_processor.h"

namespace {

class TOptionsTest : public TEditorTestBase {
protected:
  void SetUp() override {
    TEditorTestBase::SetUp();
    ResetEditorSections();
    savedViewer = GlobalViewerSettings();
  }
  void TearDown() override {
    SetGlobalViewerSettings(savedViewer);
    ResetEditorSections();
    TextStyleServices().ViewerProvider = nullptr;
    // The provider outlives the test. Its fonts are dropped after the settings are restored, so
    // the next test does not find those of this one.
    PellamStyleProvider().ResetStyles();
    TEditorTestBase::TearDown();
  }
  TMsgViewerSettings savedViewer;
};

TEST_F(TOptionsTest, TheDefaultPreferencesGiveTheEditorsUsualOptions) {
  // All options start cleared, so each one found on below was switched on by SetupEditorOptions.
  edit->SetAllOptions(0);
  SetupEditorOptions(*edit);
  for (int on : {meoAutoIndent, meoBackSpaceUnindent, meoSmartTab, meoAutoWrap, meoFormatJustify, meoOverwriteBlocks,
                 meoTraceQuotes})
    EXPECT_TRUE(edit->GetOption(on)) << on;
  for (int off : {meoAutoFormat, meoPersistentBlocks, meoDosCaret, meoBlockInsCaret, meoPreserveLineEnds})
    EXPECT_FALSE(edit->GetOption(off)) << off;
  EXPECT_TRUE(edit->Caret().GetIgnoreEOL());
  EXPECT_TRUE(edit->Caret().IgnoreEOF);
  EXPECT_TRUE(EditorPreference(epbFindWithWord));
  EXPECT_FALSE(EditorPreference(epbDoubleSpace));
  // Bit 13 keeps line ends and the caret inside the text.
  EditorSettings().Options[1] |= 0x20;
  SetupEditorOptions(*edit);
  EXPECT_TRUE(edit->GetOption(meoPreserveLineEnds));
  EXPECT_FALSE(edit->Caret().GetIgnoreEOL());
}

TEST_F(TOptionsTest, ReapplyingRestylesAndResetsEveryOpenEditor) {
  // This second editor has no window given to it and is read-only, so the reapply has to take the
  // viewer's branch for it.
  TDizezAdW viewer;
  viewer.SetReadOnly(true);
  // Switched off first, so that finding it on shows that the reapply reached this editor.
  viewer.SetOption(meoMultipleSelections, false);
  EditorSettings().Options[0] &= static_cast<std::uint8_t>(~0x10);  // no auto-wrap
  ReapplyEditorSettings();
  EXPECT_FALSE(edit->GetOption(meoAutoWrap));
  EXPECT_TRUE(viewer.GetOption(meoMultipleSelections));
  EXPECT_FALSE(viewer.Caret().IgnoreEOF);

  const int before = PellamStyleProvider().StyleFont(0).Size;
  TMsgViewerSettings s = GlobalViewerSettings();
  s.Fonts[0].Size = before + 5;
  SetGlobalViewerSettings(s);
  EXPECT_EQ(PellamStyleProvider().StyleFont(0).Size, before);  // cached until the reapply
  ReapplyEditorSettings();
  EXPECT_EQ(PellamStyleProvider().StyleFont(0).Size, before + 5);
}

TEST_F(TOptionsTest, ViewersOnOneProviderShareItsFonts) {
  TextStyleServices().ViewerProvider = [] { return static_cast<TStdStyleProvider *>(&PellamStyleProvider()); };
  TWrapTextProcessor a, b;
  EXPECT_EQ(&a.StyleProvider(), &PellamStyleProvider());
  // The addresses are compared and not the values: both processors must use the very same font
  // object.
  EXPECT_EQ(&a.StyleByID(2).Font(), &b.StyleByID(2).Font());
  // An unknown profile has the global provider.
  EXPECT_EQ(&GetProfileStyleProvider(0xDEADBEEF), &PellamStyleProvider());
  EXPECT_EQ(a.StyleByID(3).BkColor(), clNone);
}

TEST_F(TOptionsTest, StylesFollowTheirSettingsItems) {
  TMsgViewerSettings s{};
  // Each item differs in face, size and colour, so a result shows where it came from: item 2 is
  // FaceC, size 10, colour 0x20.
  for (int i = 0; i < kViewerFontCount; ++i) s.Fonts[i] = {u"Face" + std::u16string(1, u'A' + i), 8 + i, 0x10u * i, 0};
  s.Fonts[4].Style = cfsUnderline;
  // Header names are bold exactly when the header item is not.
  EXPECT_EQ(PellamStyleRecord(s, 7).Style & cfsBold, cfsBold);
  s.Fonts[5].Style = cfsBold | cfsItalic;
  EXPECT_EQ(PellamStyleRecord(s, 7).Style, static_cast<TFontStyles>(cfsItalic));
  EXPECT_EQ(PellamStyleRecord(s, 8).Style, static_cast<TFontStyles>(cfsBold | cfsItalic));
  // A link in an odd quote: the quote's face and size, the link's colour and underline.
  const TStdStyleRec link = PellamStyleRecord(s, 10);
  EXPECT_EQ(link.FontName, u"FaceC");
  // 0x40 is the colour of item 4, the links; the quote's own would be 0x20.
  EXPECT_EQ(link.Color, 0x40u);
  EXPECT_EQ(link.Style, static_cast<TFontStyles>(cfsUnderline));
  // The even quote prefix takes the size of the even quote.
  EXPECT_EQ(PellamStyleRecord(s, 3).FontName, u"FaceJ");
  // Face J is item 9, but the size 16 is 8 + 8, that of item 8.
  EXPECT_EQ(PellamStyleRecord(s, 3).FontSize, 16);
  // An index outside the table answers as style 0.
  EXPECT_EQ(PellamStyleRecord(s, 42).FontName, u"FaceA");
}

TEST(ProfileNames, NewNamesFillTheFirstGapAndNamesAreChecked) {
  EXPECT_EQ(NewProfileName({u"Profile #1", u"Profile #3"}), u"Profile #2");
  EXPECT_EQ(NewProfileName({}), u"Profile #1");
  EXPECT_EQ(CheckProfileName(u"   ", {u"Dark"}), 2957);
  EXPECT_EQ(CheckProfileName(u"dARK", {u"Dark"}), 2958);
  // Accepted with its blanks: the check only compares trimmed copies and does not change the name.
  EXPECT_EQ(CheckProfileName(u" Light ", {u"Dark"}), 0);
}

}  // namespace
