/*
 * Runs filters on real folders and checks what became of the messages. The fixture sets up a root
 * account and a user account with a filter store each, an inbox and a second folder that serves as
 * move target. A test adds filters in their text form, fills the inbox with numbered messages,
 * runs some kinds and looks at flags, stored messages, collected names and log lines. Four small
 * actions for skipping, moving, piping and failing stand beside the program's own. Hook tables and
 * the move target are global, so the fixture puts them back after each test.
 */
#include "filters/rules/filter_runs.h"

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "filters/engine/msg_source_ops.h"
#include "filters/engine/text_conditions.h"
#include "filters/msgactions/msgactions_test_support.h"
#include "filters/rules/filter_plugin_events.h"
#include "filters/rules/filter_storage.h"
#include "foundation/messages.h"
#include "foundation/text_format.h"
#include "foundation/text_utils.h"
#include "model/account_filters.h"
#include "model/account_services.h"
#include "model/model_services.h"

namespace {

// Actions of the tests: one that asks to skip the rest, one that moves the
// message to the folder the test names.
class TSkipAction : public TFilterAction {
public:
  // Does nothing to the message. The flag in the result ends the list the action stands in and the
  // lists around it, but not the run.
  void Execute(TMsgSource *, TFilterActionExecuteResult &Res) override { Res.SkipSubsequentActions = true; }
  std::u16string GetMenuTextW() override { return u"Skip"; }
  // Has to equal the number registered in SetUp, where the same word is hashed; the word is also
  // what the filter texts of the tests use to name the action.
  std::uint32_t ID() override { return FilterNameHash(u"TestSkip"); }
  std::u16string IDName() override { return u"TestSkip"; }
};

// A global, because the registered factories take no arguments and so cannot be told a folder.
// SetUp points it at the second folder and TearDown clears it.
TMailFolder *gMoveTarget = nullptr;

class TMoveAction : public TFilterAction {
public:
  // ASSERT_NE returns from the function when it fails, which works here because Execute returns
  // void.
  void Execute(TMsgSource *AMsg, TFilterActionExecuteResult &) override {
    auto *src = dynamic_cast<TBaseMsgSource *>(AMsg);
    ASSERT_NE(src, nullptr);
    // Every folder name now leads to gMoveTarget, so the name passed below plays no part.
    src->FindFolder = [](const std::u16string &) { return gMoveTarget; };
    // The option that deletes the source is what makes this a move and not a copy; the tests see
    // it in an inbox that ends up empty.
    src->SaveFilteredW(u"", u"target", OptBit(fsvDelSource));
  }
  std::u16string GetMenuTextW() override { return u"Move"; }
  std::uint32_t ID() override { return FilterNameHash(u"TestMove"); }
  std::u16string IDName() override { return u"TestMove"; }
};

// Pipes the message through a program whose output is stored as a new message.
class TPipeAction : public TFilterAction {
public:
  void Execute(TMsgSource *AMsg, TFilterActionExecuteResult &) override {
    auto *src = dynamic_cast<TBaseMsgSource *>(AMsg);
    ASSERT_NE(src, nullptr);
    // Needs /bin/cat on the machine. cat gives back what it reads, so the stored result is a copy
    // of the message. The wait option matters because the tests look at the folder right after the
    // run.
    src->RunExternal(u"/bin/cat %1", u"", static_cast<TMsgFilterExternalOptions>(OptBit(feoWait) | OptBit(feoImportResult)));
  }
  std::u16string GetMenuTextW() override { return u"Pipe"; }
  std::uint32_t ID() override { return FilterNameHash(u"TestPipe"); }
  std::u16string IDName() override { return u"TestPipe"; }
};

// An action that fails.
class TFailAction : public TFilterAction {
public:
  // The text turns up in the account log behind the action's menu text, as "Fail - disk full".
  void Execute(TMsgSource *, TFilterActionExecuteResult &) override { throw Exception(u"disk full"); }
  std::u16string GetMenuTextW() override { return u"Fail"; }
  std::uint32_t ID() override { return FilterNameHash(u"TestFail"); }
  std::u16string IDName() override { return u"TestFail"; }
};

// Builds the condition with the filter classes and takes the text they produce, so the tests do
// not have to spell out the condition language themselves.
std::u16string SubjectContains(const std::u16string &Word) {
  TMsgComplexFilter group;
  auto subject = std::make_unique<TMsgSubjectFilter>();
  subject->SetSearchType(tfsContain);
  subject->SetMatchTextW(Word);
  group.Add(std::move(subject));
  return group.GetText();
}

struct TTestFilter {
  std::u16string Name;
  std::u16string Condition;  // a subject word; empty: every message
  std::vector<std::u16string> Lines;  // action lines and flag words
};

class FilterRunTest : public MsgActionsBaseTest {
protected:
  // The base fixture comes first because accounts and folders are made with its helpers. The
  // stores have to be open before a test adds filters, since AddFilter writes to them at once.
  void SetUp() override {
    MsgActionsBaseTest::SetUp();
    InstallFilterRunHooks();
    RegisterFilterActionClass(FilterNameHash(u"TestSkip"), [] { return std::make_unique<TSkipAction>(); });
    RegisterFilterActionClass(FilterNameHash(u"TestMove"), [] { return std::make_unique<TMoveAction>(); });
    RegisterFilterActionClass(FilterNameHash(u"TestPipe"), [] { return std::make_unique<TPipeAction>(); });
    RegisterFilterActionClass(FilterNameHash(u"TestFail"), [] { return std::make_unique<TFailAction>(); });
    // Kept so that TearDown can restore it: the hook table outlives the test, and the replacement
    // below captures this fixture.
    fPrevLog = AccountServicesHooks().PostLogEvent;
    AccountServicesHooks().PostLogEvent = [this](TUser *, const TAccountLogEvent &E) {
      // 70 is the event that LogText posts, with the whole line as its first argument; other
      // events are left out of fLog.
      if (E.Id == 70 && !E.Args.empty()) fLog.push_back(E.Args[0]);
    };
    fRoot = NewUser(u"root");
    // Filters that another account shares are added to this account's store in the tests.
    RootUser() = fRoot;
    fUser = NewUser(u"Acc");
    UsersList().push_back(fUser);
    OpenStore(fRoot);
    OpenStore(fUser);
    fInbox = NewTreeFolder(fUser, u"Inbox");
    fOther = NewTreeFolder(fUser, u"Lists");
    gMoveTarget = fOther;
  }
  void TearDown() override {
    // Must happen here, as notificators hold references to locals of the test body, which are gone
    // by now.
    FilterPluginEvents() = TFilterPluginEvents();
    // The sharing account is unloaded ahead of the root account whose filters it may share.
    for (TUser *U : {fUser, fRoot}) AccountFilters(*U).UnloadSorting();
    AccountServicesHooks().PostLogEvent = fPrevLog;
    gMoveTarget = nullptr;
    MsgActionsBaseTest::TearDown();
  }
  void OpenStore(TUser *U) {
    // The file is named after the account, so accounts of one test need different names.
    AccountFilters(*U).CreateFilterDB(Utf8ToUtf16(fDir + Utf16ToUtf8(U->Name()) + ".ERB"));
    ASSERT_NE(AccountFilterStore(*U), nullptr);
  }
  // A filter of the text form, stored in the account's store and appended to
  // the set of each kind.
  TMessageFilter *AddFilter(TUser *U, const std::vector<int> &Kinds, const TTestFilter &S, int Level = 0) {
    // Puts the text together as begin line, name, optional condition, then the action and flag
    // lines in the given order, and the end line. Name and condition are escaped, being values
    // within a line.
    std::u16string text = u"beginFilter\r\nName: " + EscapeSpecialW(S.Name) + u"\r\n";
    if (!S.Condition.empty()) text += u"Filter: " + EscapeSpecialW(SubjectContains(S.Condition)) + u"\r\n";
    for (const auto &l : S.Lines) text += l + u"\r\n";
    text += u"endFilter";
    TMessageFilter f(U);
    int pos = 1;
    f.SetText(text, pos);
    TFilterStorage *store = AccountFilterStore(*U);
    // f is a local that ends with this function. The item the store answers is the one that the
    // sets and the caller have to use.
    auto *own = dynamic_cast<TMessageFilter *>(store->UpdateItem(&f));
    EXPECT_NE(own, nullptr);
    // With no kinds the filter is in the store but in no set, so a run by kind does not find it.
    // The test of explicit lists relies on that.
    for (int k : Kinds) {
      TMsgFilterList *set = store->GetFilterSet(k);
      const int at = set->AddFilter(own);
      // Level 1 puts the entry under the last level 0 entry before it, so the order of AddFilter
      // calls shapes the tree.
      set->SetLevel(at, Level);
      store->UpdateItem(set);
    }
    return own;
  }
  TMailFolder *Run(std::int32_t Idx, const std::vector<std::int32_t> &Kinds, TMsgProcessOptions Options = {},
                   std::vector<std::u16string> *Names = nullptr) {
    fDeleted = false;
    // The run may change its position argument; the copy keeps the index of the test valid.
    std::int32_t pos = Idx;
    // Opened for one run and closed on return, before the test reads flags or contents.
    TUnixFolderBase MB(fInbox);
    return RunMsgFilters(&MB, fInbox, pos, Options, Names, fDeleted, Kinds);
  }
  std::uint32_t InboxFlags(std::int32_t Idx) { return Flags(fInbox, Idx); }

  TUser *fRoot = nullptr, *fUser = nullptr;
  TMailFolder *fInbox = nullptr, *fOther = nullptr;
  bool fDeleted = false;
  std::vector<std::u16string> fLog;
  std::function<void(TUser *, const TAccountLogEvent &)> fPrevLog;
};

TEST_F(FilterRunTest, ManualAndHotKeyFlagsDecideWhichRunsTakeAFilter) {
  struct TCase {
    const char *Name;
    std::vector<std::u16string> Flags;
    TMsgProcessOptions Options;
    // Picks the word the subject must contain: "message" stands in the subjects that Fill writes,
    // "nowhere" does not.
    bool Matches;  // the condition holds on the message
    bool Executes;
  };
  const TMsgProcessOptions none, manual{mpoInvokedManual}, manualOnly{mpoManualOnly},
      hotkey{mpoHotkeyStarted};
  // The table pins down how flags and run options meet. A manual filter needs a run invoked by
  // hand, and a manual-only run takes no others. A hot-key run takes filters with a hot key and
  // runs them even without a match, unless IsCheckRule asks for the condition. IsHotkeyOnly keeps
  // a filter out of automatic runs. A filter without IsActive does not run.
  const TCase cases[] = {
      {"active automatic", {u"IsActive"}, none, true, true},
      {"inactive", {}, none, true, false},
      {"no match", {u"IsActive"}, none, false, false},
      {"manual in an automatic run", {u"IsActive", u"IsManual"}, none, true, false},
      {"manual invoked by hand", {u"IsActive", u"IsManual"}, manual, true, true},
      {"automatic in a manual-only run", {u"IsActive"}, manualOnly, true, false},
      {"manual in a manual-only run", {u"IsActive", u"IsManual"}, TMsgProcessOptions{mpoManualOnly, mpoInvokedManual}, true, true},
      {"hot key without its check", {u"IsActive", u"IsHotkey"}, hotkey, false, true},
      {"hot key with its check, no match", {u"IsActive", u"IsHotkey", u"IsCheckRule"}, hotkey, false, false},
      {"hot key with its check, match", {u"IsActive", u"IsHotkey", u"IsCheckRule"}, hotkey, true, true},
      {"hot-key run of a filter without hot key", {u"IsActive"}, hotkey, true, false},
      {"hot-key-only filter in an automatic run", {u"IsActive", u"IsHotkey", u"IsHotkeyOnly"}, none, true, false},
      {"hot-key-only filter from its hot key", {u"IsActive", u"IsHotkey", u"IsHotkeyOnly"}, hotkey, true, true},
  };
  // Each case gets a message of its own, numbered 100, 101 and so on, so a flag set in one case
  // cannot show up in the next.
  std::uint32_t seed = 100;
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Name);
    std::vector<std::u16string> lines = c.Flags;
    lines.push_back(u"Flag");
    TMessageFilter *f = AddFilter(fUser, {1}, {Utf8ToUtf16(c.Name), c.Matches ? u"message" : u"nowhere", lines});
    const std::int32_t idx = Fill(fInbox, {seed++})[0];
    Run(idx, {1}, c.Options);
    // The Flag action is the sole trace looked for: a set flag means the filter executed.
    EXPECT_EQ((InboxFlags(idx) & mmflag::Flagged) != 0, c.Executes);
    // Only filters that took part in the run were counted.
    AccountFilterStore(*fUser)->GetFilterSet(1)->DeleteFilter(f, true);
  }
}

TEST_F(FilterRunTest, SkippingStopsTheEnclosingListsButNotTheNextFilters) {
  // Outer list: a nested list (skip, then mark read), then flag. Neither runs after the skip.
  AddFilter(fUser, {1},
            {u"skipper", u"",
             {u"beginActionList", u"TestSkip", u"MarkRead", u"endActionList", u"Flag", u"IsActive", u"IsContinue"}});
  AddFilter(fUser, {1}, {u"parker", u"", {u"Park", u"IsActive"}});
  const std::int32_t idx = Fill(fInbox, {1})[0];
  std::vector<std::u16string> names;
  Run(idx, {1}, {}, &names);
  const std::uint32_t flags = InboxFlags(idx);
  EXPECT_FALSE(flags & mmflag::Read);
  EXPECT_FALSE(flags & mmflag::Flagged);
  // The second filter did run. The first is marked to continue, and skipping ended its own action
  // lists without ending the run.
  EXPECT_TRUE(flags & mmflag::Parked);
  EXPECT_EQ(names, (std::vector<std::u16string>{u"skipper", u"parker"}));
}

TEST_F(FilterRunTest, AMovingFilterWithoutContinueEndsTheRun) {
  AddFilter(fUser, {1}, {u"flag first", u"", {u"Flag", u"IsActive", u"IsContinue"}});
  AddFilter(fUser, {1}, {u"mover", u"message", {u"TestMove", u"IsActive"}});
  AddFilter(fUser, {1}, {u"later", u"", {u"Park", u"IsActive"}});
  // Stands in another set, to show that the end of the run covers the kinds still to come and not
  // only the rest of kind 1.
  AddFilter(fUser, {3}, {u"later kind", u"", {u"MarkRead", u"IsActive"}});
  const std::int32_t idx = Fill(fInbox, {1})[0];
  std::vector<std::u16string> names;
  // Kind 1 flags, then moves. The mover has no continue mark, so "later" and the whole of kind 3
  // are left out.
  EXPECT_EQ(Run(idx, {1, 3}, {}, &names), fOther);
  EXPECT_EQ(names, (std::vector<std::u16string>{u"flag first", u"mover"}));
  // A move takes the message out of the inbox but is not reported as a deletion.
  EXPECT_FALSE(fDeleted);
  const std::vector<std::string> moved = Payloads(fOther);
  ASSERT_EQ(moved.size(), 1u);
  EXPECT_TRUE(Payloads(fInbox).empty());
  // The moved copy kept the flag and got nothing of the later filters.
  TUnixMsgBase MB(fOther);
  ASSERT_TRUE(MB.BeginRead());
  // Index 0 is the moved message, as the check above found exactly one in the folder.
  const std::uint32_t flags = MB.GetMsgFlags(0);
  MB.EndRead();
  EXPECT_TRUE(flags & mmflag::Flagged);
  EXPECT_FALSE(flags & (mmflag::Parked | mmflag::Read));
}

TEST_F(FilterRunTest, ALogOnlyRunRunsNoActionAndListsTheLogTexts) {
  // Holds a deletion, so a run that carried out its actions would be noticed at once by the empty
  // inbox.
  AddFilter(fUser, {1}, {u"del", u"message", {u"Delete", u"Priority High", u"IsActive", u"IsContinue"}});
  AddFilter(fUser, {1}, {u"unmatched", u"nowhere", {u"Flag", u"IsActive"}});
  const std::int32_t idx = Fill(fInbox, {1})[0];
  std::vector<std::u16string> log;
  EXPECT_EQ(Run(idx, {1}, TMsgProcessOptions{mpoLogOnly}, &log), nullptr);
  EXPECT_FALSE(fDeleted);
  EXPECT_EQ(Payloads(fInbox).size(), 1u);
  // One line for the matching filter; the one whose condition failed leaves none.
  ASSERT_EQ(log.size(), 1u);
  const std::u16string prio = FormatW(GetLngString(2386), {GetLngString(2017)});
  // Put together from the program's own language strings, so the check holds whichever language is
  // loaded.
  EXPECT_EQ(log[0], GetLngString(2479) + u" del. " + GetLngString(2480) + u" " + GetLngString(2416) + u", " + prio);
}

TEST_F(FilterRunTest, ASharedFilterOfTwoKindsRunsOncePerMessage) {
  // The root account's filter stands in its incoming and read sets; the
  // account shares it. Toggling twice would leave the message unread.
  TMessageFilter *shared = AddFilter(fRoot, {1, 3}, {u"common", u"", {u"ToggleRead", u"IsActive", u"IsContinue"}});
  AccountFilters(*fUser).InitSharedFilters({shared->GetUID()});
  ASSERT_TRUE(AccountFilters(*fUser).SharesFilter(shared->GetUID()));
  const std::int32_t idx = Fill(fInbox, {1})[0];
  std::vector<std::u16string> names;
  // Kind 1 executes the filter and records it. Under kind 3 the same filter is found again, but
  // the query before its test is refused, so its name appears once.
  Run(idx, {1, 3}, {}, &names);
  EXPECT_TRUE(InboxFlags(idx) & mmflag::Read);
  EXPECT_EQ(names, (std::vector<std::u16string>{u"common"}));
}

TEST_F(FilterRunTest, SubFiltersRunUnderTheirParentOnly) {
  // The five filters make the levels 0, 1, 1, 0, 1: "parent" with two children and "lonely" with
  // one. Its child has no condition of its own and would mark the message read if it ran.
  AddFilter(fUser, {1}, {u"parent", u"message", {u"Flag", u"IsActive"}});
  AddFilter(fUser, {1}, {u"child", u"", {u"Park", u"IsActive"}}, 1);
  AddFilter(fUser, {1}, {u"second child", u"", {u"MarkRead", u"IsActive"}}, 1);
  AddFilter(fUser, {1}, {u"lonely", u"nowhere", {u"Unflag", u"IsActive"}});
  AddFilter(fUser, {1}, {u"lonely child", u"", {u"MarkRead", u"IsActive"}}, 1);
  const std::int32_t idx = Fill(fInbox, {1})[0];
  Run(idx, {1});
  const std::uint32_t flags = InboxFlags(idx);
  EXPECT_TRUE(flags & mmflag::Flagged);
  EXPECT_TRUE(flags & mmflag::Parked);
  // The first child matched without "continue": its sibling did not run.
  EXPECT_FALSE(flags & mmflag::Read);
  // The first filter added is at index 0 of the set.
  TMessageFilter *parent = AccountFilterStore(*fUser)->GetFilterSet(1)->GetFilter(0);
  // One test, not two: the second child was never reached. The parent's own counts below are one
  // run and one match.
  EXPECT_EQ(parent->ChildTestCount(), 1);
  EXPECT_EQ(parent->ChildTriggeredCount(), 1);
  EXPECT_EQ(parent->TotalCount(), 1);
  EXPECT_EQ(parent->TriggeredCount(), 1);
}

TEST_F(FilterRunTest, AFailingFilterIsLoggedAndTheNextOneRuns) {
  // The failing action stands before Flag, so a missing flag shows that the actions behind a
  // failure are dropped.
  AddFilter(fUser, {1}, {u"broken", u"", {u"TestFail", u"Flag", u"IsActive"}});
  AddFilter(fUser, {1}, {u"next", u"", {u"Park", u"IsActive"}});
  const std::int32_t idx = Fill(fInbox, {1})[0];
  Run(idx, {1});
  EXPECT_FALSE(InboxFlags(idx) & mmflag::Flagged);
  EXPECT_TRUE(InboxFlags(idx) & mmflag::Parked);
  // Just the broken filter writes a line. Its text names the filter, then the action and the
  // reason.
  ASSERT_EQ(fLog.size(), 1u);
  EXPECT_EQ(fLog[0], u"Filter: broken; Exception: Fail - disk full");
}

TEST_F(FilterRunTest, AProgramsStoredOutputGetsTheIncomingFilters) {
  // The first message is piped; its copy (the program's output) is flagged
  // by the incoming filters and not piped again, the original keeps no flag.
  AddFilter(fUser, {3}, {u"pipe", u"message 1", {u"TestPipe", u"IsActive"}});
  AddFilter(fUser, {1}, {u"flag imported", u"", {u"Flag", u"IsActive"}});
  const std::int32_t idx = Fill(fInbox, {1})[0];
  Run(idx, {3});
  ASSERT_EQ(Payloads(fInbox).size(), 2u);
  // The run asked for kind 3, so the incoming filter did not touch the original.
  EXPECT_FALSE(InboxFlags(idx) & mmflag::Flagged);
  // The stored copy is appended right behind the original, at the next index.
  EXPECT_TRUE(InboxFlags(idx + 1) & mmflag::Flagged);
}

TEST_F(FilterRunTest, AFilterOfListedSourceFoldersLeavesOtherFoldersAlone) {
  TMessageFilter *f = AddFilter(fUser, {1}, {u"lists only", u"", {u"Flag", u"IsActive"}});
  // Mode 1 limits the filter to the listed folders. The condition is empty, so the folder list
  // alone keeps it off the inbox message.
  f->SetSourceFolders(1, {fOther});
  const std::int32_t first = Fill(fInbox, {1})[0];
  Run(first, {1});
  EXPECT_FALSE(InboxFlags(first) & mmflag::Flagged);
  EXPECT_TRUE(f->ProcessesFolder(fOther));
  EXPECT_FALSE(f->ProcessesFolder(fInbox));
  // Changed on the filter the store holds, so the next run goes by the new list.
  f->SetSourceFolders(1, {fOther, fInbox});
  const std::int32_t second = Fill(fInbox, {2})[0];
  Run(second, {1});
  EXPECT_TRUE(InboxFlags(second) & mmflag::Flagged);
  // Mode 0 lifts the limit, and the empty list then excludes nothing.
  f->SetSourceFolders(0, {});
  EXPECT_TRUE(f->ProcessesFolder(fInbox));
}

TEST_F(FilterRunTest, ARunWithoutKindsProcessesNoFilter) {
  AddFilter(fUser, {1}, {u"any", u"", {u"Flag", u"IsActive"}});
  const std::int32_t idx = Fill(fInbox, {1})[0];
  std::vector<std::u16string> names;
  EXPECT_EQ(Run(idx, {}, {}, &names), nullptr);
  // A kind of -1 is skipped, so this run has as little to do as the one with an empty list above.
  EXPECT_EQ(Run(idx, {-1}, {}, &names), nullptr);
  EXPECT_TRUE(names.empty());
  EXPECT_FALSE(InboxFlags(idx) & mmflag::Flagged);
}

TEST_F(FilterRunTest, TheRepliedHookRunsTheRepliedFilters) {
  AddFilter(fUser, {4}, {u"replied", u"", {u"Flag", u"IsActive"}});
  AddFilter(fUser, {1}, {u"incoming", u"", {u"Park", u"IsActive"}});
  const std::int32_t idx = Fill(fInbox, {1})[0];
  TUnixFolderBase MB(fInbox);
  // The hook is given just a base and an index; it takes the folder from the base and asks for
  // kind 4 itself. The incoming filter must stay out.
  MsgActionHooks().RunRepliedFilters(MB, idx);
  EXPECT_TRUE(InboxFlags(idx) & mmflag::Flagged);
  EXPECT_FALSE(InboxFlags(idx) & mmflag::Parked);
}

TEST_F(FilterRunTest, APlugInThatTakesTheMessageKeepsTheFiltersOut) {
  AddFilter(fUser, {1}, {u"any", u"", {u"Flag", u"IsActive"}});
  const std::int32_t idx = Fill(fInbox, {1})[0];
  std::vector<std::pair<int, std::vector<std::int32_t>>> seen;
  auto record = [&](int Event, TDataContainer &P) {
    std::vector<std::int32_t> v;
    // Reads values 3 to 13, eleven numbers in this order. Value 2 is a pointer and is left out.
    for (std::int32_t id = 3; id <= 13; ++id) v.push_back(P.GetInt(id));
    seen.push_back({Event, v});
  };
  FilterPluginEvents().Before.push_back([&](int E, TDataContainer &P) {
    record(E, P);
    // False takes the message, so the filters do not run; the event after the run is still sent.
    return false;
  });
  FilterPluginEvents().After.push_back([&](int E, TDataContainer &P) {
    record(E, P);
    return true;
  });
  EXPECT_EQ(Run(idx, {1, 3}, TMsgProcessOptions{mpoInvokedManual}), nullptr);
  EXPECT_FALSE(InboxFlags(idx) & mmflag::Flagged);
  ASSERT_EQ(seen.size(), 2u);
  //                         kinds 1-4     taken processed deleted manual hotkey manualonly logonly
  const std::vector<std::int32_t> before{-1, 0, -1, 0, 0, 0, 0, -1, 0, 0, 0};
  // Differs from the first list in the fifth number alone: value 7, taken, has gone from 0 to -1.
  const std::vector<std::int32_t> after{-1, 0, -1, 0, -1, 0, 0, -1, 0, 0, 0};
  EXPECT_EQ(seen[0], std::make_pair(kFilterEventBefore, before));
  EXPECT_EQ(seen[1], std::make_pair(kFilterEventAfter, after));

  // A plug-in that lets the message through: the filters run.
  FilterPluginEvents().Before.clear();
  // The same message and filter as before, now without the plug-in that took it, so the missing
  // flag above was the plug-in's doing.
  Run(idx, {1});
  EXPECT_TRUE(InboxFlags(idx) & mmflag::Flagged);
}

// A plan looks at the account once: a run where no filter of its kinds, no
// shared filter and no plug-in could act is left out, every other one runs.
TEST_F(FilterRunTest, APlanRunsOnlyWhereAFilterOrAPlugInCouldAct) {
  struct TCase {
    const char *Name;
    std::vector<int> OwnKinds;  // kinds of the account's own moving filter
    bool Shared, PlugIn, Needed, Moved;
    // A plug-in entry that passes the events on, with no listener behind it.
    bool NobodyListens = false;
  } cases[] = {
      {"nothing", {}, false, false, false, false},
      {"an incoming filter", {1}, false, false, true, true},
      {"a filter of another kind only", {3}, false, false, false, false},
      {"a shared filter", {}, true, false, true, true},
      {"a plug-in", {}, false, true, true, false},
      {"a plug-in entry nobody listens to", {}, false, true, false, false, true},
      {"a filter and a plug-in entry nobody listens to", {1}, false, true, true, true, true},
  };
  int n = 0;
  for (const TCase &c : cases) {
    // A fresh account for each case, Plan1, Plan2 and so on, so neither filters nor files of one
    // case reach the next.
    TUser *U = NewUser(u"Plan" + Utf8ToUtf16(std::to_string(++n)));
    UsersList().push_back(U);
    OpenStore(U);
    TMailFolder *Inbox = NewTreeFolder(U, U->Name());
    if (!c.OwnKinds.empty()) AddFilter(U, c.OwnKinds, {u"own", u"", {u"TestMove", u"IsActive"}});
    if (c.Shared) {
      // The root account keeps these filters from case to case, so the case number goes into the
      // name. They act only for the account that shares them.
      const std::u16string name = u"root" + Utf8ToUtf16(std::to_string(n));
      TMessageFilter *f = AddFilter(fRoot, {1}, {name, u"", {u"TestMove", u"IsActive"}});
      AccountFilters(*U).InitSharedFilters({f->GetUID()});
    }
    int heard = 0;
    if (c.PlugIn)
      FilterPluginEvents().After.push_back([&](int, TDataContainer &) {
        ++heard;
        return true;
      });
    // The entry stays in the After list, but with this hook it no longer counts as a listener.
    if (c.NobodyListens) FilterPluginEvents().Listening = [](int) { return false; };
    // Made after filters and plug-in entries are in place, because the plan looks for filters
    // once, in its constructor.
    TFilterRunPlan plan(U, {kFilterKindIncoming});
    EXPECT_EQ(plan.Needed(), c.Needed) << c.Name;
    const std::int32_t idx = Fill(Inbox, {1})[0];
    std::int32_t pos = idx;
    // Starts as true to show that Run clears it even when it returns without running anything.
    bool deleted = true;
    TMailFolder *moved = nullptr;
    {
      // Lives in a block of its own, so the base is closed before the folder's contents are read
      // below.
      TUnixFolderBase MB(Inbox);
      moved = plan.Run(&MB, Inbox, pos, {}, nullptr, deleted);
    }
    EXPECT_EQ(moved, c.Moved ? fOther : nullptr) << c.Name;
    EXPECT_FALSE(deleted) << c.Name;
    EXPECT_EQ(Payloads(Inbox).size(), c.Moved ? 0u : 1u) << c.Name;
    // One After entry is called once per run. A run that is not needed, or an event nobody listens
    // to, leaves the count at 0.
    EXPECT_EQ(heard, c.PlugIn && !c.NobodyListens ? 1 : 0) << c.Name;
    // The entry refers to heard, which ends with this pass of the loop, so the table is emptied
    // before the next case.
    FilterPluginEvents() = TFilterPluginEvents();
    AccountFilters(*U).UnloadSorting();
  }
}

TEST_F(FilterRunTest, TheLogLineNamesTheFiltersAndTheDeletion) {
  const std::u16string prefix = u"Message from a@b.example";
  struct TCase {
    std::vector<std::u16string> Names;
    bool Deleted;
    std::u16string Expected;
  };
  // The names go into the sentence as one argument, already quoted and joined the way
  // LogFilterResult does it.
  const std::u16string both = FormatW(GetLngString(1319), {u"\"A\", \"B\""});
  const TCase cases[] = {
      {{u"A", u"B"}, true, prefix + u" (" + both + GetLngString(1320) + u")"},
      {{}, true, prefix},
  };
  for (const auto &c : cases) {
    // Each case posts exactly one line, equal to the returned one; the list is emptied so that the
    // comparison sees that line alone.
    fLog.clear();
    EXPECT_EQ(LogFilterResult(c.Names, prefix, u"<m1@example.org>", true, nullptr, nullptr, fUser, fInbox, c.Deleted),
              c.Expected);
    EXPECT_EQ(fLog, std::vector<std::u16string>{c.Expected});
  }
  // A message that stays gets its link.
  const std::u16string kept = LogFilterResult({u"A"}, prefix, u"<m1@example.org>", false, nullptr, nullptr, fUser,
                                              fInbox, false);
  // rfind from position 0 finds the text only at the very start, so this checks the beginning of
  // the line and leaves the link itself open.
  EXPECT_EQ(kept.rfind(prefix + u" (" + FormatW(GetLngString(1319), {u"\"A\""}) + u"), URL: ", 0), 0u)
      << Utf16ToUtf8(kept);
}

TEST_F(FilterRunTest, AnExplicitListStopsAtTheFirstMatchWithoutContinue) {
  // The filters are in no set, so the list handed over below is what makes them run.
  TMessageFilter *a = AddFilter(fUser, {}, {u"A", u"message", {u"Flag", u"IsActive", u"IsContinue"}});
  TMessageFilter *b = AddFilter(fUser, {}, {u"B", u"message", {u"TestMove", u"IsActive"}});
  TMessageFilter *c = AddFilter(fUser, {}, {u"C", u"", {u"Park", u"IsActive"}});
  const std::int32_t idx = Fill(fInbox, {1})[0];
  TUnixFolderBase MB(fInbox);
  ASSERT_TRUE(MB.BeginRead());
  TMailMessage *M = MB.GetMsgHeader(idx, fInbox);
  MB.EndRead();
  ASSERT_NE(M, nullptr);
  // The read is over, so this count is what keeps the record in place while a filter moves its
  // message.
  M->IncUse();
  // ApplyFilterList takes folder and position from the record and not from its other arguments, so
  // both are filled in first.
  M->Folder = fInbox;
  M->BaseIdx = idx;
  bool deleted = false, processed = false;
  std::vector<std::u16string> names;
  EXPECT_EQ(ApplyFilterList(M, &MB, fInbox, {a, b, c}, {}, deleted, processed, &names), fOther);
  M->DecUse();
  EXPECT_TRUE(processed);
  // A matched and continues, B matched and ends the list, so C is not tried although it has no
  // condition.
  EXPECT_EQ(names, (std::vector<std::u16string>{u"A", u"B"}));
}

TEST_F(FilterRunTest, TheMessageActionsReachTheFiltersThroughTheirHooks) {
  TMessageFilter *read = AddFilter(fUser, {3}, {u"on read", u"", {u"Flag", u"IsActive"}});
  TMessageFilter *hot = AddFilter(fUser, {1}, {u"hot", u"", {u"Park", u"IsActive"}});
  // Kind 6 is beyond the named kinds and no run here asks for it, so this filter acts only when
  // the explicit list brings it in.
  TMessageFilter *mover = AddFilter(fUser, {6}, {u"mover", u"", {u"TestMove", u"IsActive"}});
  const std::vector<std::int32_t> idx = Fill(fInbox, {1, 2});
  TUnixFolderBase MB(fInbox);

  // A run of one kind, as the re-filter action asks for it.
  std::vector<std::u16string> acted;
  TFilterRunRequest r;
  r.Base = &MB;
  r.Folder = fInbox;
  r.Index = idx[0];
  r.Acted = &acted;
  // Kind 3 alone: the filter of kind 1 leaves the message unparked, and no folder comes back
  // because nothing moved.
  EXPECT_EQ(MsgActionHooks().RunFilters(r, 3), nullptr);
  EXPECT_EQ(acted, std::vector<std::u16string>{u"on read"});
  EXPECT_TRUE(InboxFlags(idx[0]) & mmflag::Flagged);
  EXPECT_FALSE(InboxFlags(idx[0]) & mmflag::Parked);

  // One filter by its identifier on chosen messages, as a hot key runs it.
  EXPECT_TRUE(MsgActionHooks().ApplyFilterByUID(fUser, hot->GetUID(), MB, fInbox, {idx[1]}, 0));
  // Found by its identifier, whatever set it is in, and applied to the chosen index only; the
  // first message stays unparked.
  EXPECT_TRUE(InboxFlags(idx[1]) & mmflag::Parked);
  EXPECT_FALSE(InboxFlags(idx[0]) & mmflag::Parked);
  // An unknown identifier answers false, and no message is touched.
  EXPECT_FALSE(MsgActionHooks().ApplyFilterByUID(fUser, u"[no such filter]", MB, fInbox, {idx[0]}, 0));

  // An explicit list the caller made and hands over to be freed.
  ASSERT_TRUE(MB.BeginRead());
  TMailMessage *M = MB.GetMsgHeader(idx[0], fInbox);
  MB.EndRead();
  ASSERT_NE(M, nullptr);
  M->IncUse();
  M->Folder = fInbox;
  M->BaseIdx = idx[0];
  // The first that acts without "continue" ends the list.
  auto *list = new std::vector<TFilterRef>{AccountFilters(*fUser).GetFilterByUID(mover->GetUID()),
                                           AccountFilters(*fUser).GetFilterByUID(read->GetUID())};
  ASSERT_NE(list->front(), nullptr);
  // The request still points at this vector, and the names of the earlier run would otherwise stay
  // in front.
  acted.clear();
  r.Message = M;
  bool matched = false;
  EXPECT_EQ(MsgActionHooks().ApplyFilterList(r, list, matched), fOther);
  EXPECT_TRUE(matched);
  // The mover matched and has no continue mark, so "on read", second in the list, is not run.
  EXPECT_EQ(acted, (std::vector<std::u16string>{u"mover"}));
  // Ends the vector made above, so list must not be used after this call.
  MsgActionHooks().FreeFilterList(list);
  M->DecUse();

  // The result line is the filter runs' own.
  EXPECT_EQ(MsgActionHooks().LogFilterResult({u"A"}, u"msg", "id@x", false, fUser, nullptr, true),
            LogFilterResult({u"A"}, u"msg", u"id@x", false, nullptr, nullptr, fUser, nullptr, true));
}

}  // namespace
