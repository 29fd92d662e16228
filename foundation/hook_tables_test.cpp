#include "foundation/hook_tables.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "foundation/charsets.h"
#include "foundation/report_except.h"
#include "platform/utf.h"
#include "tests/support/temp_dir.h"

// Two tables as a lower folder declares them: one an aggregate with a plain
// member among its slots, one with a constructor that fills a slot itself.
struct TProbeTableHooks {
  std::function<int(int)> Twice = [](int v) { return 2 * v; };
  bool Flag = false;
  std::function<void(std::u16string &)> Append = [](std::u16string &) {};
  std::function<bool()> Optional;  // empty: its callers test it first
};
PL_HOOK_TABLE(TProbeTableHooks, ProbeTableHooks)

struct TProbeBuiltHooks {
  TProbeBuiltHooks();
  std::function<int()> Own;
  std::function<int()> Later = [] { return 7; };
};
TProbeBuiltHooks::TProbeBuiltHooks() : Own([] { return 1; }) {}
PL_HOOK_TABLE(TProbeBuiltHooks, ProbeBuiltHooks)

// A table whose accessor fills some slots in its own initialiser.
struct TProbeGivenHooks {
  std::function<int()> Kept = [] { return 3; };
  std::function<int()> Given = [] { return 4; };
  std::function<int()> Emptied = [] { return 5; };
  int Plain = 0;
};
TProbeGivenHooks &ProbeGivenHooks() {
  static TProbeGivenHooks table = hook_tables::RegisteredTableOver<TProbeGivenHooks>(
      "ProbeGivenHooks", &ProbeGivenHooks,
      TProbeGivenHooks{.Given = [] { return 40; }, .Emptied = nullptr, .Plain = 9});
  return table;
}
PL_REGISTER_HOOK_TABLE(ProbeGivenHooks)

namespace {

std::map<std::string, bool> SlotsOf(const std::string &Table) {
  std::map<std::string, bool> out;
  for (const THookSlotState &s : RegisteredHookSlots())
    if (s.Name.rfind(Table + ".", 0) == 0) out[s.Name] = s.AtDefault;
  return out;
}

// Lines of the exception log that name the slot.
std::size_t LogLinesNaming(const std::string &Dir, const std::string &Slot) {
  std::ifstream in(Dir + "/ex_log.txt", std::ios::binary);
  const std::string raw(std::istreambuf_iterator<char>(in), {});
  const std::u16string text = BytesAsWide(raw);
  const std::u16string needle = Utf8ToUtf16("unfilled hook called: " + Slot + "\r\n");
  std::size_t n = 0;
  for (std::size_t at = text.find(needle); at != std::u16string::npos; at = text.find(needle, at + 1)) ++n;
  return n;
}

class HookTablesTest : public ::testing::Test {
protected:
  void SetUp() override {
    fSaved = ProbeTableHooks();
    fSavedBuilt = ProbeBuiltHooks();
    SetExLogFolderForTest(Utf8ToUtf16(fTemp.Path() + "/"));
    // Each test starts with slots that have not logged yet, as after start-up.
    ProbeTableHooks().Twice = hook_tables::MakeUnfilled(TProbeTableHooks{}.Twice, "ProbeTableHooks.Twice");
    ProbeTableHooks().Append = hook_tables::MakeUnfilled(TProbeTableHooks{}.Append, "ProbeTableHooks.Append");
    ProbeBuiltHooks().Own = hook_tables::MakeUnfilled(TProbeBuiltHooks{}.Own, "ProbeBuiltHooks.Own");
    ProbeBuiltHooks().Later = hook_tables::MakeUnfilled(TProbeBuiltHooks{}.Later, "ProbeBuiltHooks.Later");
  }
  void TearDown() override {
    ProbeTableHooks() = fSaved;
    ProbeBuiltHooks() = fSavedBuilt;
    SetExLogFolderForTest(u"");
  }
  TTempDir fTemp{"hooktables"};
  TProbeTableHooks fSaved;
  TProbeBuiltHooks fSavedBuilt;
};

TEST_F(HookTablesTest, EveryStdFunctionMemberIsFoundByNameWithItsState) {
  // Before anyone fills them, every slot is at its default; the plain member is no slot.
  EXPECT_EQ(SlotsOf("ProbeTableHooks"), (std::map<std::string, bool>{{"ProbeTableHooks.Twice", true},
                                                                      {"ProbeTableHooks.Append", true},
                                                                      {"ProbeTableHooks.Optional", true}}));
  EXPECT_EQ(SlotsOf("ProbeBuiltHooks"),
            (std::map<std::string, bool>{{"ProbeBuiltHooks.Own", true}, {"ProbeBuiltHooks.Later", true}}));

  ProbeTableHooks().Twice = [](int v) { return v + v; };
  ProbeTableHooks().Optional = [] { return true; };
  ProbeBuiltHooks().Later = [] { return 8; };
  EXPECT_EQ(SlotsOf("ProbeTableHooks"), (std::map<std::string, bool>{{"ProbeTableHooks.Twice", false},
                                                                      {"ProbeTableHooks.Append", true},
                                                                      {"ProbeTableHooks.Optional", false}}));
  EXPECT_EQ(SlotsOf("ProbeBuiltHooks"),
            (std::map<std::string, bool>{{"ProbeBuiltHooks.Own", true}, {"ProbeBuiltHooks.Later", false}}));

  // A test that puts a fresh table back leaves every slot at its default again.
  ProbeTableHooks() = TProbeTableHooks{};
  EXPECT_EQ(SlotsOf("ProbeTableHooks")["ProbeTableHooks.Twice"], true);
}

TEST_F(HookTablesTest, EveryWrappedDefaultOfASlotNamesItFromOneLastingName) {
  // One name per slot, however it was spelled out; another slot, another name.
  const std::string built = std::string("ProbeTableHooks.") + "Twice";
  EXPECT_EQ(&HookSlotName(built), &HookSlotName("ProbeTableHooks.Twice"));
  EXPECT_EQ(HookSlotName(built), "ProbeTableHooks.Twice");
  EXPECT_NE(&HookSlotName("ProbeTableHooks.Twice"), &HookSlotName("ProbeTableHooks.Append"));
  // A copy outlives the table it was taken from and the text its name was
  // made of, and still logs its first call under the slot's name.
  std::function<int(int)> kept;
  {
    std::string name = "ProbeTableHooks." + std::string("Twice");
    auto table = std::make_unique<TProbeTableHooks>();
    table->Twice = hook_tables::MakeUnfilled(TProbeTableHooks{}.Twice, name);
    kept = table->Twice;
    name.assign(name.size(), 'x');
  }
  EXPECT_EQ(kept(5), 10);
  EXPECT_EQ(LogLinesNaming(fTemp.Path(), "ProbeTableHooks.Twice"), 1u);
}

TEST_F(HookTablesTest, AnUnfilledSlotLogsItsFirstCallOnlyAndStillAnswersItsDefault) {
  const std::string dir = fTemp.Path();
  EXPECT_EQ(ProbeTableHooks().Twice(21), 42);
  EXPECT_EQ(ProbeTableHooks().Twice(4), 8);
  std::u16string text = u"kept";
  ProbeTableHooks().Append(text);
  EXPECT_EQ(text, u"kept");
  EXPECT_EQ(ProbeBuiltHooks().Own(), 1);
  struct TCase {
    const char *Slot;
    std::size_t Lines;
  } cases[] = {
      {"ProbeTableHooks.Twice", 1},   // called twice, logged once
      {"ProbeTableHooks.Append", 1},  // a slot with a reference argument
      {"ProbeBuiltHooks.Own", 1},     // filled by the table's constructor, still nobody's filling
      {"ProbeBuiltHooks.Later", 0},   // never called
  };
  for (const TCase &c : cases) EXPECT_EQ(LogLinesNaming(dir, c.Slot), c.Lines) << c.Slot;

  // A copy of the table (as tests keep to restore it) shares the "logged" state.
  TProbeTableHooks copy = ProbeTableHooks();
  EXPECT_EQ(copy.Twice(1), 2);
  EXPECT_EQ(LogLinesNaming(dir, "ProbeTableHooks.Twice"), 1u);
}

TEST_F(HookTablesTest, AFilledSlotWritesNoLine) {
  ProbeTableHooks().Twice = [](int v) { return v * 3; };
  EXPECT_EQ(ProbeTableHooks().Twice(2), 6);
  EXPECT_EQ(LogLinesNaming(fTemp.Path(), "ProbeTableHooks.Twice"), 0u);
}

TEST_F(HookTablesTest, AResetTableStillReportsAnUnfilledCall) {
  const std::string dir = fTemp.Path();
  // Filled by a window, then reset when the window goes: the whole table, or
  // only the slots named.
  ProbeTableHooks().Twice = [](int v) { return v * 3; };
  ProbeTableHooks().Append = [](std::u16string &s) { s += u"!"; };
  ProbeBuiltHooks().Own = [] { return 5; };
  ProbeBuiltHooks().Later = [] { return 9; };
  ResetHookTable(ProbeTableHooks());
  ResetHookTable(ProbeBuiltHooks(), &TProbeBuiltHooks::Own);

  EXPECT_EQ(ProbeTableHooks().Twice(21), 42);
  std::u16string text = u"kept";
  ProbeTableHooks().Append(text);
  EXPECT_EQ(ProbeBuiltHooks().Own(), 1);
  EXPECT_EQ(ProbeBuiltHooks().Later(), 9);
  struct TCase {
    const char *Slot;
    std::size_t Lines;
    bool AtDefault;
  } cases[] = {
      {"ProbeTableHooks.Twice", 1, true},
      {"ProbeTableHooks.Append", 1, true},
      {"ProbeTableHooks.Optional", 0, true},  // empty again: its callers test it
      {"ProbeBuiltHooks.Own", 1, true},       // its constructor's default, reported
      {"ProbeBuiltHooks.Later", 0, false},    // not named: keeps its filler
  };
  const std::map<std::string, bool> probe = SlotsOf("ProbeTableHooks"), built = SlotsOf("ProbeBuiltHooks");
  for (const TCase &c : cases) {
    EXPECT_EQ(LogLinesNaming(dir, c.Slot), c.Lines) << c.Slot;
    const std::string name = c.Slot;
    EXPECT_EQ((name.rfind("ProbeTable", 0) == 0 ? probe : built).at(name), c.AtDefault) << c.Slot;
  }
  EXPECT_EQ(text, u"kept");
  EXPECT_FALSE(ProbeTableHooks().Optional);
}

TEST(HookTablesGiven, AnAccessorsOwnFillersStayAndTheSlotsItLeavesLogTheirCall) {
  TTempDir temp{"hooktables-given"};
  SetExLogFolderForTest(Utf8ToUtf16(temp.Path() + "/"));
  EXPECT_EQ(SlotsOf("ProbeGivenHooks"), (std::map<std::string, bool>{{"ProbeGivenHooks.Kept", true},
                                                                      {"ProbeGivenHooks.Given", false},
                                                                      {"ProbeGivenHooks.Emptied", false}}));
  TProbeGivenHooks &h = ProbeGivenHooks();
  // As after start-up: the default has not logged yet.
  ResetHookTable(h, &TProbeGivenHooks::Kept);
  EXPECT_EQ(h.Kept(), 3);
  EXPECT_EQ(h.Given(), 40);
  EXPECT_FALSE(h.Emptied);
  EXPECT_EQ(h.Plain, 9);
  EXPECT_EQ(LogLinesNaming(temp.Path(), "ProbeGivenHooks.Kept"), 1u);
  EXPECT_EQ(LogLinesNaming(temp.Path(), "ProbeGivenHooks.Given"), 0u);
  SetExLogFolderForTest(u"");
}

}  // namespace
