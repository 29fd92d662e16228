// Window layouts kept per screen, the panel layout block, the ticker's width,
// the hot keys, the key window's lists and the viewer header profiles.

#include "config/other_config_items.h"
#include "config/settings_test_support.h"
#include "msgformat/mime_coders.h"

namespace {

class WindowLayoutTest : public SettingsSectionsTest {
protected:
  void SetUp() override {
    SettingsSectionsTest::SetUp();
    SettingsSectionServices().CurrentScreen = [] { return TScreenMetrics{1920, 1080, 96, 96}; };
  }
  void Load(TSettingsStoreFlags Flags) { LoadWorkplaceSettingsEx(Flags, Ini()); }
};

std::string Block(std::uint32_t Sign) {
  TWindowLayout layout;
  layout.CRects[TWindowLayout::LPanel] = {1, 2, 300, 400};
  auto bytes = layout.ToBytes();
  for (int i = 0; i < 4; ++i) bytes[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(Sign >> (8 * i));
  return Base64Coder().Encode(bytes.data(), bytes.size());
}

TEST_F(WindowLayoutTest, LayoutIsTakenOnlyForTheScreenItWasKeptFor) {
  const std::string onlyOther = "[General__res1280x1024 dpi96x96]\r\nScreen width=1280\r\nScreen height=1024\r\nWidth=700\r\n";
  struct TCase {
    const char *Name;
    std::string Text;
    int Width;
  };
  const TCase cases[] = {
      {"general kept for a larger screen", onlyOther + "[General]\r\nScreen width=1920\r\nScreen height=1200\r\n"
                                                     "Screen DPI X=96\r\nScreen DPI Y=96\r\nWidth=900\r\n", 900},
      {"general kept for the same screen", onlyOther + "[General]\r\nScreen width=1920\r\nScreen height=1080\r\n"
                                                     "Width=901\r\n", 901},
      {"general kept for a smaller screen", onlyOther + "[General]\r\nScreen width=1280\r\nScreen height=1024\r\n"
                                                      "Width=902\r\n", 0},
      {"general kept at another density", onlyOther + "[General]\r\nScreen width=1920\r\nScreen height=1200\r\n"
                                                    "Screen DPI X=120\r\nScreen DPI Y=120\r\nWidth=903\r\n", 0},
      {"the screen's own section wins", "[General__res1920x1080 dpi96x96]\r\nScreen width=1920\r\n"
                                        "Screen height=1080\r\nWidth=555\r\n[General]\r\nWidth=904\r\n", 555},
      {"the screen's section for a larger screen is not it",
       "[General__res1920x1080 dpi96x96]\r\nScreen width=2560\r\nScreen height=1440\r\nWidth=556\r\n"
       "[General]\r\nScreen width=1280\r\nScreen height=1024\r\nWidth=905\r\n", 0},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    ResetWindowLayout();
    PutIni(c.Text);
    Load(SsfSet(ssfWindowSize));
    EXPECT_EQ(MainWindowConfig().Width, c.Width);
  }
}

// The picture viewer's background is grey until the user chose another.
TEST_F(WindowLayoutTest, ThePictureViewersColourIsGreyUntilStored) {
  ResetWindowLayout();
  PutIni("[General]\r\nWidth=900\r\n");
  Load(SsfSet(ssfWindowSize));
  EXPECT_EQ(ViewSections().ImageViewerColor, 0x808080);
  PutIni("[ImageViewer]\r\nColor=255\r\n");
  Load(SsfSet(ssfWindowSize));
  EXPECT_EQ(ViewSections().ImageViewerColor, 255);
}

TEST_F(WindowLayoutTest, PanelLayoutNeedsItsSign) {
  PutIni("[General]\r\nPanel layout=" + Block(0x12345678) + "\r\n");
  Load(SsfSet(ssfWindowSize));
  EXPECT_EQ(MainWindowConfig().Layout.CRects[TWindowLayout::LPanel].Right, 0);
  PutIni("[General]\r\nPanel layout=" + Block(kWindowLayoutSign) + "\r\n");
  Load(SsfSet(ssfWindowSize));
  EXPECT_EQ(MainWindowConfig().Layout.CRects[TWindowLayout::LPanel].Right, 300);
  EXPECT_EQ(MainWindowConfig().Layout.CRects[TWindowLayout::LPanel].Bottom, 400);
}

TEST_F(WindowLayoutTest, StoredLayoutReadsBackForTheSameScreen) {
  MainWindowConfig().Width = 1111;
  MainWindowConfig().ShowMax = true;
  MainWindowConfig().Layout.CRects[TWindowLayout::VPanel] = {5, 6, 7, 8};
  ViewSections().Viewer.Header[10] = 42;
  EditorSettings().Left = 77;
  StoreWorkplaceSettingsEx(SsfSet(ssfWindowSize), Ini());
  const std::string text = Raw(Ini());
  EXPECT_NE(text.find("[General__res1920x1080 dpi96x96]"), std::string::npos);
  EXPECT_NE(text.find("[Editor__res1920x1080 dpi96x96]"), std::string::npos);
  ResetWindowLayout();
  Load(SsfSet(ssfWindowSize));
  EXPECT_EQ(MainWindowConfig().Width, 1111);
  EXPECT_TRUE(MainWindowConfig().ShowMax);
  EXPECT_EQ(MainWindowConfig().Layout.CRects[TWindowLayout::VPanel].Bottom, 8);
  EXPECT_EQ(ViewSections().Viewer.Header[10], 42);
}

TEST_F(WindowLayoutTest, TickerNormalWidthIsCutAtFifty) {
  const std::pair<const char *, int> cases[] = {{"80", 50}, {"50", 50}, {"49", 49}, {"-3", -3}};
  for (const auto &[stored, read] : cases) {
    SCOPED_TRACE(stored);
    ResetWindowLayout();
    PutIni(std::string("[Ticker]\r\nNormal Width=") + stored + "\r\nShowMode=1\r\n");
    Load(SsfSet(ssfTicker));
    EXPECT_EQ(ViewSections().Ticker.NormalWidth, read);
    EXPECT_EQ(ViewSections().Ticker.ShowMode, 0) << "no ticker in this edition";
  }
  SettingsSectionServices().TickerSupported = [] { return true; };
  Load(SsfSet(ssfTicker));
  EXPECT_EQ(ViewSections().Ticker.ShowMode, 1);
}

TEST_F(WindowLayoutTest, HotkeysWithoutAKeyOrOutsideTheListAreNotConfigured) {
  PutIni("[Hotkeys]\r\n1000=0\r\n1001=577\r\n1004=66\r\n1003=-1\r\n1010=70001\r\n");
  Load(SsfSet(ssfGlobalPref));
  const auto &list = HotkeyConfigList();
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].Id, 1001);
  EXPECT_EQ(list[0].Key, 577);
  EXPECT_EQ(list[1].Id, 1010);
  EXPECT_EQ(list[1].Key, 70001 & 0xFFFF) << "16 bits are kept";

  std::vector<THotkeyState> hotkeys = {{1000, 11}, {1001, 12}, {1004, 13}};
  SettingsSectionServices().Hotkeys = [&] { return hotkeys; };
  SettingsSectionServices().SetHotkey = [&](int Id, std::uint16_t Key) {
    for (auto &h : hotkeys)
      if (h.Id == Id) h.Key = Key;
  };
  ApplyHotkeyConfig();
  EXPECT_EQ(hotkeys[0].Key, 11);
  EXPECT_EQ(hotkeys[1].Key, 577);
  EXPECT_EQ(hotkeys[2].Key, 13);

  hotkeys[0].Key = 99;
  CaptureHotkeyConfig();
  ASSERT_EQ(list.size(), 4u);
  EXPECT_EQ(list[0].Key, 577);
  EXPECT_EQ(list[2].Id, 1000);
  EXPECT_EQ(list[2].Key, 99);
}

TEST_F(WindowLayoutTest, KeyWindowListsAreCutToThirtyTwoWhenStored) {
  auto &open = ViewSections().DigitalKeys.OpenA;
  for (int i = 0; i < 40; ++i) open.push_back(1000 + i);
  StoreWorkplaceSettingsEx(SsfSet(ssfSelectedObject), Ini());
  EXPECT_EQ(open.size(), 32u);
  EXPECT_NE(Raw(Ini()).find("[Digital Keys\\OpenA]\r\nCount=32\r\n"), std::string::npos);
  open.assign(3, 7);
  Load(SsfSet(ssfSelectedObject));
  ASSERT_EQ(open.size(), 32u);
  EXPECT_EQ(open[31], 1031);
}

TEST_F(WindowLayoutTest, HeaderProfileFieldsAreLinesInMemory) {
  PutIni("[Headers]\r\nMainForm=FROM:SUBJECT\r\nMainForm.AttPaneWidth=250\r\n");
  Load(SsfSet(ssfHdrData));
  ASSERT_EQ(ViewerHeaderProfiles().size(), 4u);
  TDataContainer *main = DefaultViewerHeaderList(u"MainForm");
  EXPECT_EQ(main->GetWStr(2), u"FROM\r\nSUBJECT");
  EXPECT_EQ(main->GetInt(8), 250);
  EXPECT_EQ(DefaultViewerHeaderList(u"Finder")->GetWStr(2), u"FROM\r\nTO\r\nCC\r\nBCC\r\nSUBJECT");

  AddHeaderToAllViewers(u" subject ");
  EXPECT_EQ(main->GetWStr(2), u"FROM\r\nSUBJECT") << "already listed, in another case";
  AddHeaderToAllViewers(u"X-Mailer");
  EXPECT_EQ(main->GetWStr(2), u"FROM\r\nSUBJECT\r\nX-Mailer");

  StoreWorkplaceSettingsEx(SsfSet(ssfHdrData), Ini());
  EXPECT_NE(Raw(Ini()).find("MainForm=FROM:SUBJECT:X-Mailer\r\n"), std::string::npos);
}

TEST_F(WindowLayoutTest, HeaderPaneColoursAreKeptOnlyInTheirContainer) {
  PutIni("[Header Pane]\r\nEditorColor#3=255\r\nViewerColor#10=4096\r\n");
  Load(SsfSet(ssfGlobalPref));  // no container yet: nothing to read into

  InitializeMHColors();
  TDataContainer &colors = *HeaderPaneColors();
  Load(SsfSet(ssfGlobalPref));
  EXPECT_EQ(colors.GetInt(20002), 255);
  EXPECT_EQ(colors.GetInt(10009), 4096);
  EXPECT_EQ(colors.GetInt(20000), 0x20000000) << "a missing key reads as the default colour";

  colors.SetInt(10000, 77);
  StoreWorkplaceSettingsEx(SsfSet(ssfGlobalPref), Ini());
  FinalizeMHColors();
  TConfigStorageIni check(Ini());
  check.SetSection(u"Header Pane");
  EXPECT_EQ(check.ReadInteger(u"ViewerColor#1", -1), 77);
  EXPECT_EQ(check.ReadInteger(u"EditorColor#3", -1), 255);
}

}  // namespace
