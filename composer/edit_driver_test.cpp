/*
 * Checks the numbering tables, the driver registry and the behaviour of the driver base class,
 * with a recording fake in place of a real editing control. The registry and the search dialog are
 * process-wide state: entries a test adds stay registered, and the dialog has to be put back by
 * hand. The base-class tests mostly send commands to the fake and compare its whole ordered call
 * list, so an extra, lost or reordered call fails them.
 */
#include "composer/edit_driver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "composer/edit_driver_test_support.h"

namespace {

namespace ED = EditDrv;

// Counts how often each number turns up on each side: a forgotten member gives 0, one mapped twice
// gives 2. A row with -1 is skipped for that side only.
TEST(EditDriverMapping, CoversEveryMemberOfBothEnumerationsOnce) {
  struct TCase {
    const char *Name;
    const std::vector<ED::TNumberMapping> &Map;
    // Both counts are a named last member plus one, so appending a member after it means changing
    // the count too.
    int DriverCount, WindowCount;
  } cases[] = {
      {"commands", ED::CommandMapping(), ED::kCommandCount, ::ecmAfterTime + 1},
      {"parameters", ED::ParameterMapping(), ED::kParameterCount, ::ecpPosChar + 1},
  };
  for (const TCase &c : cases) {
    std::multiset<int> driver, window;
    for (const ED::TNumberMapping &m : c.Map) {
      if (m.Driver >= 0) driver.insert(m.Driver);
      if (m.Window >= 0) window.insert(m.Window);
    }
    for (int i = 0; i < c.DriverCount; ++i) EXPECT_EQ(driver.count(i), 1u) << c.Name << " driver " << i;
    for (int i = 0; i < c.WindowCount; ++i) EXPECT_EQ(window.count(i), 1u) << c.Name << " window " << i;
    // Once each number in range is known to occur once, an equal total rules out rows with a
    // number beyond the enumeration.
    EXPECT_EQ(driver.size(), static_cast<std::size_t>(c.DriverCount)) << c.Name;
    EXPECT_EQ(window.size(), static_cast<std::size_t>(c.WindowCount)) << c.Name;
  }
}

TEST(EditDriverMapping, NamedMembersMapByName) {
  // The driver's numbering runs one lower from ED::ecmDelete on.
  EXPECT_EQ(ED::ecmDelete, 16);
  // The literals pin positions: a member inserted further up shifts the later ones and fails here.
  EXPECT_EQ(ED::ecmCopyTo, 18);
  EXPECT_EQ(ED::ecmPasteFrom, 19);
  EXPECT_EQ(ED::ecmPasteQuotedFrom, 22);
  EXPECT_EQ(ED::ecmFind, 23);
  EXPECT_EQ(ED::ecmReplace, 24);
  EXPECT_EQ(ED::ecmSearchForward, 26);
  EXPECT_EQ(ED::ecmSetFocus, 48);
  EXPECT_EQ(ED::ecmUpperCase, 62);
  EXPECT_EQ(ED::ecmSetStadartFont, 66);
  EXPECT_EQ(ED::ecmInsertBr, 70);
  EXPECT_EQ(ED::ecpWantTab, 16);
  struct TCase {
    ED::TEditorCtlCommand Driver;
    ::TEditorCtlCommand Window;
  } cases[] = {{ED::ecmPaste, ::ecmPaste},       {ED::ecmDelete, ::ecmDelete},   {ED::ecmFind, ::ecmFind},
               {ED::ecmSetFocus, ::ecmSetFocus}, {ED::ecmUpperCase, ::ecmUpperCase},
               {ED::ecmSetStadartFont, ::ecmSetStandardFont}, {ED::ecmAfterTime, ::ecmAfterTime}};
  for (const TCase &c : cases) {
    ::TEditorCtlCommand w{};
    // Stops the test on failure, because w would hold no mapped value to compare.
    ASSERT_TRUE(ED::ToWindowCommand(c.Driver, w)) << c.Driver;
    EXPECT_EQ(w, c.Window) << c.Driver;
    ED::TEditorCtlCommand d{};
    ASSERT_TRUE(ED::ToDriverCommand(c.Window, d)) << c.Window;
    EXPECT_EQ(d, c.Driver);
  }
  ::TEditorCtlCommand w{};
  // A member that exists on one side only must give false, not some neighbouring number.
  EXPECT_FALSE(ED::ToWindowCommand(ED::ecmInsertBr, w));
  ED::TEditorCtlCommand d{};
  EXPECT_FALSE(ED::ToDriverCommand(::ecmPasteNoFormat, d));
  ::TEditCtlParameter wp{};
  EXPECT_TRUE(ED::ToWindowParameter(ED::ecpPosChar, wp));
  EXPECT_EQ(wp, ::ecpPosChar);
  EXPECT_FALSE(ED::ToWindowParameter(ED::ecpModified, wp));
}

TEST(EditDriverRegistry, FindsKindsInAnyCaseAndKeepsSharedIdsOnce) {
  int made = 0;
  const auto factory = [&made](QWidget *, QWidget *, TPropertyCollection *) -> std::unique_ptr<TEditDriver> {
    ++made;
    return std::make_unique<TFakeEditDriver>(true);
  };
  const int a = RegisterEditDriver(u"testhtml", u";html;", u"html", {0xA1, 0xA2}, {7}, factory);
  const int b = RegisterEditDriver(u"testother", u";other;", u"other", {0xA2, 0xA3}, {7, 8}, factory);
  // Indexes are compared with each other, not with fixed numbers, since other entries may already
  // be registered.
  EXPECT_EQ(b, a + 1);
  EXPECT_EQ(EditDriverRegistry()[a].name, "testhtml");
  // The first entry serving the kind wins, so the count of 3 below needs no earlier entry to serve
  // html.
  for (const char16_t *kind : {u"html", u"HTML", u"Html"}) EXPECT_NE(CreateEditDriver(kind, nullptr, nullptr, nullptr), nullptr) << "kind";
  EXPECT_EQ(made, 3);
  EXPECT_EQ(CreateEditDriver(u"nosuchkind", nullptr, nullptr, nullptr), nullptr);
  // A kind has to match whole: htm is only the start of html and finds nothing.
  EXPECT_EQ(CreateEditDriver(u"htm", nullptr, nullptr, nullptr), nullptr);
  const auto &menu = EditDriverMenuIds();
  EXPECT_EQ(std::count(menu.begin(), menu.end(), 0xA2u), 1);
  EXPECT_EQ(std::count(menu.begin(), menu.end(), 0xA3u), 1);
  const auto &status = EditDriverStatusIds();
  EXPECT_EQ(std::count(status.begin(), status.end(), 7u), 1);
  // The entry's own list keeps 0xA2 even though the shared list already had it from the first
  // entry.
  EXPECT_EQ(EditDriverMenuIdsOf(b), (std::vector<std::uint32_t>{0xA2, 0xA3}));
  EXPECT_TRUE(EditDriverMenuIdsOf(999).empty());
  // Names are cut to 100 characters.
  const int c = RegisterEditDriver(std::u16string(150, u'n'), u";long;", u"long", {}, {}, factory);
  EXPECT_EQ(EditDriverRegistry()[c].name.size(), 100u);
}

// The fake leaves SetBodyDateW to the base, which is what makes Assign raise; overriding it there
// would break this test.
TEST(EditDriverBase, AssignIntoADriverWithoutSetBodyDateWRaises) {
  TFakeEditDriver source, target;
  source.Text = u"text";
  try {
    target.Assign(source);
    FAIL() << "no exception";
  } catch (const Exception &e) {
    EXPECT_EQ(e.Message(), u"The method SetBodyDateW is not implemented");
  }
}

TEST(EditDriverBase, ProcessCommandRunsTheBaseCommandsIgnoringTheTopBit) {
  TFakeEditDriver d;
  d.ProcessCommand(ED::ecmPasteFrom);
  d.ProcessCommand(ED::ecmPasteQuotedFrom);
  // 0x80000000 | 26 is 0x8000001A; without the top bit it is 26 again, ecmSearchForward.
  d.ProcessCommand(static_cast<int>(0x80000000u | ED::ecmSearchForward));
  d.ProcessCommand(ED::ecmSetFocus);
  // The base does not run this command, so five commands leave four records.
  d.ProcessCommand(ED::ecmCopy);
  EXPECT_EQ(d.Calls, (std::vector<std::u16string>{u"PasteFile", u"PasteFile(quoted)", u"FindNext", u"SetFocus"}));
}

TEST(EditDriverBase, FindAndReplaceRunTheDialogsResult) {
  // A copy is needed here, since a reference would show the new dialog after the setter has
  // replaced the stored one.
  const TDriverSearchDialog saved = DriverSearchDialog();
  int shown = 0;
  int answer = 1;
  // The lambda refers to locals, so it must be unregistered before the test returns. The checks
  // use EXPECT, which goes on to the restoring line even after a failure.
  SetDriverSearchDialog([&](TEditDriver &D, bool) {
    ++shown;
    D.LastSearch = u"x";
    return answer;
  });
  TFakeEditDriver d;
  d.ProcessCommand(ED::ecmFind);
  EXPECT_EQ(d.Calls, (std::vector<std::u16string>{u"FindNext"}));
  d.Calls.clear();
  answer = 6;
  // Two matches answer 0 and 0, then -1 ends the loop, hence three automatic calls.
  d.FindNextLeft = 2;
  d.ProcessCommand(ED::ecmReplace);
  EXPECT_EQ(d.Calls, (std::vector<std::u16string>(3, u"FindNext(auto)")));
  d.Calls.clear();
  // Neither 1 nor 6, so the dialog counts as cancelled and no search may follow.
  answer = 2;
  d.ProcessCommand(ED::ecmFind);
  EXPECT_TRUE(d.Calls.empty());
  EXPECT_EQ(shown, 3);
  SetDriverSearchDialog(saved);
}

TEST(EditDriverBase, FeaturesUndoAndSpellReplacement) {
  TFakeEditDriver d(true);
  EXPECT_TRUE(d.SupportFeature(ED::sfHTMLObjects));
  // The HTML fake offers bits 0 and 2, a mask of 5; sfRedo is bit 3, and 16 lies above the
  // accepted range.
  EXPECT_FALSE(d.SupportFeature(ED::sfRedo));
  EXPECT_FALSE(d.SupportFeature(16));
  EXPECT_TRUE(d.CanUndo());
  EXPECT_FALSE(d.CanRedo());
  auto cb = d.GetClipCallBack();
  EXPECT_EQ(cb->GetUser(), &d);
  EXPECT_TRUE(cb->CanUndo());
  // The old word must go before the new one is inserted, and the list checks that order.
  d.ReplaceSpellWordWith(u"word");
  EXPECT_EQ(d.Calls, (std::vector<std::u16string>{u"DeleteCurrentWord", u"Insert:word"}));
}

}  // namespace
