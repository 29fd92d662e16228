// The window-size saver against a fake window: pixel density, maximized
// windows and their normal rectangle, dialog-style windows, narrowed section
// names and the window's own integers.

#include "config/window_sizes.h"

#include "config/settings_test_support.h"

namespace {

// Holds in memory what a real window would report: a test sets the members, runs the saver and
// reads them back. It accepts any rectangle and fits nothing to a monitor, so the tests see
// exactly what the saver asked for.
class TFakeWindow : public TSizedWindow {
public:
  bool Exists() const override { return true; }
  TWindowRect Bounds() const override { return Rect; }
  bool NormalRect(TWindowRect &R) const override {
    if (!HasNormal) return false;
    R = Normal;
    return true;
  }
  TWindowShowState State() const override { return ShowState; }
  void SetState(TWindowShowState S) override { ShowState = S; }
  bool IsDialogStyle() const override { return Dialog; }
  void LogicalDpi(std::int32_t &X, std::int32_t &Y) const override { X = Y = Dpi; }
  TWindowRect PrimaryWorkArea() const override { return Work; }
  bool PlaceFormRect(const TWindowRect &R, bool UseSize) override {
    Rect.Left = R.Left;
    Rect.Top = R.Top;
    if (UseSize) {
      Rect.Width = R.Width;
      Rect.Height = R.Height;
    }
    // The count shows whether the saver asked for a placement at all, even one that changes
    // nothing.
    ++Placed;
    return true;
  }
  void SetDefaultMonitorDesktop() override { OnDesktop = true; }

  TWindowRect Rect{10, 20, 300, 200};
  TWindowRect Normal{};
  bool HasNormal = false;
  TWindowShowState ShowState = wshNormal;
  bool Dialog = false;
  std::int32_t Dpi = 96;
  TWindowRect Work{0, 0, 1920, 1040};
  int Placed = 0;
  bool OnDesktop = false;
};

using WindowSizesTest = SettingsSectionsTest;

TEST_F(WindowSizesTest, SizeTakenAtAnotherDensityIsNotRestored) {
  // The saving window keeps the default density of 96. At 96 the whole rectangle comes back; at
  // 120 only the position 150, 160 does, and 300 by 200 is the loading window's own size.
  const std::pair<int, TWindowRect> cases[] = {{96, {150, 160, 640, 480}}, {120, {150, 160, 300, 200}}};
  for (const auto &[dpi, expected] : cases) {
    SCOPED_TRACE(dpi);
    TFakeWindow saved;
    saved.Rect = {150, 160, 640, 480};
    TFormSizesSaver::SaveToRegistry(saved, u"\\Address selector");
    TFakeWindow loaded;
    loaded.Dpi = dpi;
    TFormSizesSaver::LoadFromRegistry(loaded, u"\\Address selector", false);
    EXPECT_EQ(loaded.Rect, expected);
    EXPECT_EQ(loaded.Placed, 1);
    EXPECT_TRUE(loaded.OnDesktop);
  }
}

TEST_F(WindowSizesTest, MaximizedWindowKeepsItsNormalRectangle) {
  TFakeWindow saved;
  saved.ShowState = wshMaximized;
  saved.Rect = {0, 0, 1920, 1040};
  // The work area starts 30 below the screen's top, so the normal top of 50 must be stored as 80.
  saved.Work = {0, 30, 1920, 1010};
  saved.HasNormal = true;
  saved.Normal = {100, 50, 800, 600};  // in work-area coordinates
  TFormSizesSaver::SaveToRegistry(saved, u"Main");
  TIntegerSaverIniFile store;
  store.SetSection(u"Main");
  EXPECT_EQ(store.ReadIntegerDef(u"State", -1), 1);
  EXPECT_EQ(store.ReadIntegerDef(u"Top", -1), 80);
  EXPECT_EQ(store.ReadIntegerDef(u"Width", -1), 800);

  // This window's work area starts at 0, 0 and its top still becomes 80: the origin is added when
  // saving and not when loading.
  TFakeWindow loaded;
  TFormSizesSaver::LoadFromRegistry(loaded, u"Main", false);
  EXPECT_EQ(loaded.Rect, (TWindowRect{100, 80, 800, 600}));
  EXPECT_EQ(loaded.ShowState, wshMaximized);
}

TEST_F(WindowSizesTest, DialogStyleWindowKeepsOnlyItsPosition) {
  TFakeWindow dialog;
  dialog.Dialog = true;
  dialog.Rect = {40, 50, 320, 240};
  // Set to something other than normal, to show that a dialog's state is left out whatever it is.
  dialog.ShowState = wshMaximized;
  TFormSizesSaver::SaveToRegistry(dialog, u"Dialog");
  TIntegerSaverIniFile store;
  store.SetSection(u"Dialog");
  EXPECT_EQ(store.ReadIntegerDef(u"Left", -1), 40);
  EXPECT_EQ(store.ReadIntegerDef(u"Top", -1), 50);
  // The default of -1 is none of the values the window could have given here, so getting it back
  // means the name was not written.
  for (const char16_t *key : {u"Width", u"Height", u"DpiX", u"DpiY", u"State"})
    EXPECT_EQ(store.ReadIntegerDef(key, -1), -1) << Utf16ToUtf8(key);

  TFakeWindow again;
  again.Dialog = true;
  try {
    TFormSizesSaver::LoadFromRegistry(again, u"Dialog", false);
    ADD_FAILURE() << "sizes of a dialog were loaded";
  } catch (const Exception &e) {
    EXPECT_EQ(e.Message(), u"Cannot change window width or height for a dialog (BorderStyle=bsDialog");
  }
  // With PosOnly the dialog check is passed over. The size 300 by 200 is the second window's own,
  // not the 320 by 240 of the one saved.
  TFormSizesSaver::LoadFromRegistry(again, u"Dialog", true);
  EXPECT_EQ(again.Rect, (TWindowRect{40, 50, 300, 200}));
}

TEST_F(WindowSizesTest, SectionNamesAreNarrowedAndTheHookKeepsItsOwnIntegers) {
  TFakeWindow window;
  int hookCalls = 0;
  const TFormSizesHook hook = [&](void *Arg, bool Loading, TIntegerSaverAbstract &Store) {
    ++hookCalls;
    EXPECT_EQ(Arg, &window);
    if (Loading)
      EXPECT_EQ(Store.ReadIntegerDef(u"Splitter", 0), 123);
    else
      Store.WriteInteger(u"Splitter", 123);
  };
  // The prefix goes before the saver's own names only; the hook's "Splitter" is written just as
  // the hook gives it.
  TFormSizesSaver::SaveToRegistry(window, u"\\Fen\u00eatre \u65e5x", hook, &window, u"X.");
  TFormSizesSaver::LoadFromRegistry(window, u"\\Fen\u00eatre \u65e5x", false, hook, &window, u"X.");
  EXPECT_EQ(hookCalls, 2);
  TBigIniFile ini(IntegersIniFileName(), true);
  // The characters outside ASCII must not turn into question marks, so this section does not
  // exist.
  EXPECT_EQ(ini.ReadInteger("\\Fen?tre ?x", "X.Width", -1), -1);
  // Each such character becomes one blank. The two blanks before the x are the one already in the
  // name and the one that replaces the character after it.
  EXPECT_EQ(ini.ReadInteger("\\Fen tre  x", "X.Width", -1), 300);
  EXPECT_EQ(ini.ReadInteger("\\Fen tre  x", "Splitter", -1), 123);
}

}  // namespace

// A work area that starts below a top panel or right of a side panel moves
// the normal rectangle by its origin; a coordinate beyond the work area's
// extent (a window on another monitor) stays as it is.
TEST(NormalRectToScreen, AddsTheWorkAreasOriginWithinItsExtent) {
  // In the fourth row the axes part: 2000 lies beyond 64 + 1856 and stays, while 50 becomes 78.
  // The last row shows that negative coordinates move too: -30 + 64 is 34.
  const struct {
    TWindowRect Normal, Work, Screen;
  } Cases[] = {
      {{100, 50, 640, 480}, {0, 0, 1920, 1040}, {100, 50, 640, 480}},
      {{100, 50, 640, 480}, {0, 28, 1920, 1052}, {100, 78, 640, 480}},
      {{100, 50, 640, 480}, {64, 0, 1856, 1080}, {164, 50, 640, 480}},
      {{2000, 50, 640, 480}, {64, 28, 1856, 1052}, {2000, 78, 640, 480}},
      {{-30, -10, 640, 480}, {64, 28, 1856, 1052}, {34, 18, 640, 480}},
  };
  for (const auto &C : Cases) EXPECT_EQ(NormalRectToScreen(C.Normal, C.Work), C.Screen) << C.Normal.Left;
}
