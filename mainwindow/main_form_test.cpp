/*
 * Checks how the main window's opening rectangle, state and split mode follow from stored values
 * and work areas, how TMainFormCommands sets and guards properties, and how the counters read. The
 * placement tests feed plain values to free functions and compare the results. The command test
 * joins a property collection to two clients that answer a change by asking for the opposite, so a
 * missing guard would show as a flipped value.
 */
#include "mainwindow/main_form.h"

#include <gtest/gtest.h>

#include "mainwindow/main_form_placement.h"
#include "uidef/model/property_manager.h"

namespace {

// A 1024 x 740 area with nothing stored loses 20 pixels on each side, which leaves 984 x 700 at
// 20, 20. A stored 800 x 600 at 900, 500 would pass the right and bottom edges, so it keeps its
// size and moves to 1024 - 800 = 224 and 740 - 600 = 140.
TEST(MainFormPlacement, DefaultsStoredBoundsAndTheStartState) {
  const TPaneRect small{0, 0, 1024, 740}, wide{0, 0, 1280, 984};
  struct {
    TStoredPlacement Stored;
    TPaneRect Work;
    bool MailLink;
    TPaneRect Bounds;
    bool Centred;
    int Mode;
    TMainFormState State;
  } const cases[] = {
      // Nothing stored: the work area less 20 pixels, mode 0 up to 1024 pixels wide, 2 above.
      {{}, small, false, {20, 20, 984, 700}, true, 0, mfsNormal},
      {{}, wide, false, {20, 20, 1240, 944}, true, 2, mfsNormal},
      {{-2147483647, 10, 800, 600}, small, false, {20, 20, 984, 700}, true, 0, mfsNormal},
      {{10, -2147483647, 800, 600}, small, false, {20, 20, 984, 700}, true, 0, mfsNormal},
      {{10, 10, 0, 600}, small, false, {20, 20, 984, 700}, true, 0, mfsNormal},
      // -2147483646 is a value: the rectangle is kept on the work area.
      {{-2147483646, 10, 800, 600}, small, false, {0, 10, 800, 600}, false, -1, mfsNormal},
      {{100, 50, 800, 600}, small, false, {100, 50, 800, 600}, false, -1, mfsNormal},
      {{900, 500, 800, 600}, small, false, {224, 140, 800, 600}, false, -1, mfsNormal},
      {{0, 0, 3000, 2000}, small, false, {0, 0, 1024, 740}, false, -1, mfsNormal},
      {{100, 50, 800, 600, true}, small, false, {100, 50, 800, 600}, false, -1, mfsMaximized},
      // Started for a mail link: minimised, whatever was stored.
      {{100, 50, 800, 600, true}, small, true, {100, 50, 800, 600}, false, -1, mfsMinimized},
      {{}, small, true, {20, 20, 984, 700}, true, 0, mfsMinimized},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::to_string(c.Stored.Left) + "," + std::to_string(c.Stored.Top));
    const TMainFormPlacement p = PlaceMainForm(c.Stored, c.Work, {c.Work}, c.MailLink);
    EXPECT_EQ(p.Bounds, c.Bounds);
    EXPECT_EQ(p.Centred, c.Centred);
    EXPECT_EQ(p.SplitMode, c.Mode);
    EXPECT_EQ(p.State, c.State);
  }
  // Two screens: the rectangle stays on the one it overlaps most.
  const TPaneRect right{1024, 0, 1280, 1024};
  // The rectangle spans 1900 to 2700 and overlaps only the right screen, which ends at 1024 + 1280
  // = 2304; its left edge becomes 2304 - 800 = 1504.
  EXPECT_EQ(KeepOnWorkArea({1900, 100, 800, 600}, {small, right}), (TPaneRect{1504, 100, 800, 600}));
}

// The stored maximised flag goes with every placement, also with the
// minimised start for a mail link, whose restore needs it.
TEST(MainFormPlacement, TheStoredMaximisedFlagIsKeptForAMinimisedStart) {
  const TPaneRect work{0, 0, 1024, 740};
  // The mail link decides first; the stored flag chooses between maximised and normal only without
  // it.
  struct Case {
    bool StoredMax, MailLink;
    TMainFormState State;
  } cases[] = {
      {true, true, mfsMinimized}, {false, true, mfsMinimized}, {true, false, mfsMaximized}, {false, false, mfsNormal}};
  for (const Case &c : cases) {
    const TMainFormPlacement p = PlaceMainForm({100, 50, 800, 600, c.StoredMax}, work, {work}, c.MailLink);
    EXPECT_EQ(p.State, c.State) << c.StoredMax << c.MailLink;
    EXPECT_EQ(p.Maximized, c.StoredMax) << c.StoredMax << c.MailLink;
  }
}

// 1920 x 1080 gives 1 because 1920 × 9 / 16 is exactly 1080; for 1280 x 1024 the same sum is 720,
// so it gives 2. A stored 4 is kept whatever the screen.
TEST(MainFormPlacement, ANegativeSplitModeFollowsTheScreensProportions) {
  EXPECT_EQ(SplitModeForScreen(-1, 1080, 1920), 0);
  EXPECT_EQ(SplitModeForScreen(-1, 1000, 1000), 0);
  EXPECT_EQ(SplitModeForScreen(-5, 1920, 1080), 1);
  EXPECT_EQ(SplitModeForScreen(-1, 1280, 1024), 2);
  EXPECT_EQ(SplitModeForScreen(4, 1280, 1024), 4);
}

TEST(MainFormPlacement, ARectangleScalesToANewScreenSize) {
  EXPECT_EQ(ScaleToScreen({100, 50, 800, 600}, 1024, 768, 2048, 1536), (TPaneRect{200, 100, 1600, 1200}));
  // An old width of 0 gives no factor to scale by, so the rectangle must come back unchanged.
  EXPECT_EQ(ScaleToScreen({100, 50, 800, 600}, 0, 768, 2048, 1536), (TPaneRect{100, 50, 800, 600}));
}

// A client that sets its property again from its change notification.
class TEchoClient : public IPropertyClient {
public:
  TMainFormCommands *Commands = nullptr;
  int Calls = 0;
  void PropertyValueChanged(TProperty &P, std::uint32_t) override {
    // The opposite value is asked for while the first assignment is still notifying; were it
    // applied, the property would not keep the value first asked for.
    ++Calls;
    Commands->AssignPropBool(P.Id(), !P.GetAsBoolean());
  }
};

TEST(MainFormCommands, AChangeThatComesBackDuringTheCallIsAppliedOnce) {
  TPropertyManager m;
  m.CreatePropertyCollection(CommandId(u"MailerForm"))->DefineProperty(CommandId(u"ViewStatusBar"))->SetType(ptBoolean);
  std::shared_ptr<TPropertyCollection> copy = m.DuplicatePropertyCollection(CommandId(u"MailerForm"));
  TPropertyCollection *col = copy.get();
  TProperty *p = col->FindProperty(CommandId(u"ViewStatusBar"));
  ASSERT_NE(p, nullptr);
  // Both flags start true so that the EnableAndShowProps check below can see them change.
  p->Enable(true);
  p->Show(true);
  TMainFormCommands cmds;
  auto window = std::make_shared<TEchoClient>();
  auto other = std::make_shared<TEchoClient>();
  window->Commands = other->Commands = &cmds;
  col->RegisterPropertyClient(window);
  col->RegisterPropertyClient(other);
  cmds.SetCollection(col, window);
  cmds.AssignPropBool(p->Id(), true);
  // The window is not told; the other client's echo is ignored.
  EXPECT_EQ(window->Calls, 0);
  EXPECT_EQ(other->Calls, 1);
  EXPECT_TRUE(p->GetAsBoolean());
  cmds.AssignPropBool(p->Id(), false);
  EXPECT_FALSE(p->GetAsBoolean());
  // Unknown ids and a missing collection do nothing.
  cmds.EnableAndShowProps({CommandId(u"NoSuchCommand"), p->Id()}, false);
  // The unknown id stood first in the list, so this also shows that it does not stop the id after
  // it.
  EXPECT_FALSE(p->IsEnabled());
  EXPECT_FALSE(p->IsVisible());
  cmds.SetCollection(nullptr, nullptr);
  cmds.AssignPropBool(p->Id(), true);
  // Still false from the earlier assignment: without a collection the new value reaches no
  // property.
  EXPECT_FALSE(p->GetAsBoolean());
  col->UnregisterPropertyClient(window);
  col->UnregisterPropertyClient(other);
  m.ReleasePropertyCollection(copy);
}

TEST(MainFormCounters, CountersAndTheShownElement) {
  EXPECT_EQ(CountersText(120, 7), u"120 / 7");
  EXPECT_EQ(CountersText(0, 0), u"0 / 0");
  EXPECT_FALSE(ShownCountVisible(120, 120));
  EXPECT_TRUE(ShownCountVisible(12, 120));
}

}  // namespace
