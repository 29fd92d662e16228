/*
 * Checks the filter and direct-forward actions by what they pass on and what they leave in the
 * folders. For the filter tests the hooks are lambdas that record their arguments and return a
 * chosen result, so the order of stages, the options and the logging can be compared without real
 * filters. Refilter wraps one run of the manual action on an inbox message. The forward tests add
 * an outbox and a recorder for posts to the main window, then read payloads and flags back from
 * the bases.
 */
#include "filters/msgactions/filter_actions.h"

#include <gtest/gtest.h>

#include "filters/msgactions/msgactions_test_support.h"
#include "model/auto_makers.h"

namespace {

class FilterActionsTest : public MsgActionsBaseTest {
protected:
  void SetUp() override {
    MsgActionsBaseTest::SetUp();
    SetMainThread();
    fUser = NewUser(u"a");
    fIn = NewFolder(fUser, "inbox");
    fOther = NewFolder(fUser, "other");
  }
  // Runs "filter.manual" on the inbox message Idx (added by index) with the values Set puts in.
  void Refilter(std::int32_t Idx, const std::function<void(TMailMessageAction &)> &Set) {
    auto A = Action(u"filter.manual");
    ASSERT_TRUE(A->AddFolderIdx(fIn, Idx, 0, 0));
    // The inbox message added first fixes the folder, so each run through this helper also checks
    // that a message of another folder is refused.
    EXPECT_FALSE(A->AddFolderIdx(fOther, 0, 0, 0));
    // The values may be set after the message was added, since this action reads them only in
    // MainAction.
    Set(*A);
    A->MainAction();
  }
  TUser *fUser = nullptr;
  TMailFolder *fIn = nullptr, *fOther = nullptr;
};

TEST_F(FilterActionsTest, OnDemandRunsTheSetsThatFitTheMessageState) {
  Fill(fIn, {1});                                      // unread, not replied
  Fill(fIn, {2}, mmflag::Read | mmflag::Replied);
  // Index 0 is unread and not replied, so without AnyState just kind 1 fits. In the last row kind
  // 2 comes at the end, because the chain follows the order of the stages and not the numbers.
  struct {
    std::int32_t Idx;
    bool AnyState, Outgoing;
    std::vector<std::int32_t> Kinds;
  } cases[] = {
      {0, false, false, {1}},
      {0, true, false, {1, 3, 4}},
      {1, false, false, {1, 3, 4}},
      {1, false, true, {1, 3, 4, 2}},
  };
  for (const auto &c : cases) {
    std::vector<std::int32_t> kinds;
    std::vector<std::int32_t> indexes;
    MsgActionHooks().RunFilters = [&](TFilterRunRequest &R, std::int32_t Kind) -> TMailFolder * {
      kinds.push_back(Kind);
      indexes.push_back(R.Index);
      // InvokedManual is on unless NotByUser is set, and no row sets that.
      EXPECT_NE(R.Options & filteropt::InvokedManual, 0);
      // Null means that the message was not moved, so the chain goes on through every set that
      // fits.
      return nullptr;
    };
    Refilter(c.Idx, [&](TMailMessageAction &A) {
      A.SetBool(filterv::Incoming, true);
      A.SetBool(filterv::Read, true);
      A.SetBool(filterv::Replied, true);
      A.SetBool(filterv::Outgoing, c.Outgoing);
      A.SetBool(filterv::AnyState, c.AnyState);
    });
    EXPECT_EQ(kinds, c.Kinds) << c.Idx << c.AnyState;
    for (std::int32_t i : indexes) EXPECT_EQ(i, c.Idx);
  }
}

TEST_F(FilterActionsTest, AnIncomingFilterThatMovesTheMessageEndsTheChain) {
  // With both flags set every stage would fit the message, so only the reported move can keep the
  // later kinds out.
  Fill(fIn, {1}, mmflag::Read | mmflag::Replied);
  std::vector<std::int32_t> kinds;
  MsgActionHooks().RunFilters = [&](TFilterRunRequest &R, std::int32_t Kind) -> TMailFolder * {
    kinds.push_back(Kind);
    // A name in Acted is what makes the run call LogFilterResult; without it lines would stay
    // empty.
    R.Acted->push_back(u"Move away");
    return Kind == 1 ? fOther : nullptr;
  };
  std::vector<std::u16string> lines;
  MsgActionHooks().LogFilterResult = [&](const std::vector<std::u16string> &Acted, const std::u16string &Prefix,
                                         const std::string &, bool, TUser *, TMailFolder *, bool) {
    lines.push_back(Prefix + Acted.at(0));
    return lines.back();
  };
  Refilter(0, [](TMailMessageAction &A) {
    for (std::int32_t V : {filterv::Incoming, filterv::Read, filterv::Replied, filterv::Outgoing}) A.SetBool(V, true);
  });
  EXPECT_EQ(kinds, std::vector<std::int32_t>{1});
  ASSERT_EQ(lines.size(), 1u);
  // The message was added by index alone, so its subject in the prefix shows that the header was
  // read from the base before logging.
  EXPECT_NE(lines[0].find(u"subject \"message 1\""), std::u16string::npos);
}

TEST_F(FilterActionsTest, AnExplicitListRunsFirstAndEndsTheChainWhenOneOfItsFiltersActs) {
  Fill(fIn, {1});
  // The action passes the list on as an untyped pointer without reading it, so the hooks need only
  // compare the address.
  int list = 0;
  for (bool matched : {false, true}) {
    std::vector<std::int32_t> kinds;
    int applied = 0, freed = 0;
    MsgActionHooks().ApplyFilterList = [&](TFilterRunRequest &, void *L, bool &Matched) -> TMailFolder * {
      EXPECT_EQ(L, &list);
      ++applied;
      Matched = matched;
      // No move is reported in either pass, so Matched alone decides whether the incoming set
      // still runs.
      return nullptr;
    };
    MsgActionHooks().FreeFilterList = [&](void *L) {
      EXPECT_EQ(L, &list);
      ++freed;
    };
    MsgActionHooks().RunFilters = [&](TFilterRunRequest &, std::int32_t Kind) -> TMailFolder * {
      kinds.push_back(Kind);
      return nullptr;
    };
    auto A = Action(u"filter.manual");
    A->AddFolderIdx(fIn, 0, 0, 0);
    A->SetPtr(filterv::FilterList, &list);
    A->SetBool(filterv::Incoming, true);
    A->MainAction();
    EXPECT_EQ(A->GetPtr(filterv::FilterList), nullptr);  // taken over by the run
    EXPECT_EQ(applied, 1);
    // The run frees the list once whether or not one of its filters matched.
    EXPECT_EQ(freed, 1);
    EXPECT_EQ(kinds, matched ? std::vector<std::int32_t>{} : std::vector<std::int32_t>{1});
  }
}

TEST_F(FilterActionsTest, TestModeNeverWritesTheAccountLog) {
  Fill(fIn, {1});
  struct {
    // The rows cover all four combinations, and only logging without test mode may reach the
    // account log.
    bool Log, Test, WantLog;
  } cases[] = {{true, false, true}, {true, true, false}, {false, false, false}, {false, true, false}};
  for (const auto &c : cases) {
    std::uint16_t options = 0;
    MsgActionHooks().RunFilters = [&](TFilterRunRequest &R, std::int32_t) -> TMailFolder * {
      options = R.Options;
      // Without an acting filter LogFilterResult would not be called at all and the count of 1
      // below would fail.
      R.Acted->push_back(u"f");
      return nullptr;
    };
    int calls = 0;
    bool accountLog = false;
    MsgActionHooks().LogFilterResult = [&](const std::vector<std::u16string> &, const std::u16string &,
                                           const std::string &, bool AccountLog, TUser *, TMailFolder *, bool) {
      ++calls;
      accountLog = AccountLog;
      return std::u16string();
    };
    Refilter(0, [&](TMailMessageAction &A) {
      A.SetBool(filterv::Incoming, true);
      A.SetBool(filterv::AccountLog, c.Log);
      A.SetBool(filterv::LogOnly, c.Test);
    });
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(accountLog, c.WantLog) << c.Log << c.Test;
    // Test mode shuts off the account log but still has to reach the filters as an option bit.
    EXPECT_EQ((options & filteropt::LogOnly) != 0, c.Test);
  }
}

TEST_F(FilterActionsTest, HotkeyFilterGoesToTheAccountsFilterWithItsOptions) {
  // The action finds its account through the root user by UID and returns early if either is
  // missing, so both are set up before the run.
  RootUser() = NewUser(u"root");
  UsersList().push_back(fUser);
  Fill(fIn, {1, 2, 3});
  std::vector<std::int32_t> got;
  std::u16string uid;
  std::uint16_t options = 0;
  MsgActionHooks().ApplyFilterByUID = [&](TUser *U, const std::u16string &F, TFolderBase &, TMailFolder *,
                                          const std::vector<std::int32_t> &I, std::uint16_t O) {
    EXPECT_EQ(U, fUser);
    uid = F;
    got = I;
    options = O;
    return true;
  };
  auto A = Action(u"filter.hotkey");
  A->AddFolderIdx(fIn, 2, 0, 0);
  A->AddFolderIdx(fIn, 0, 0, 0);
  A->SetInt64(filterv::AccountUID, fUser->UID());
  A->SetWStr(filterv::FilterUID, u"F-1");
  A->SetBool(filterv::Hotkey, true);
  A->SetBool(filterv::LogOnly, true);
  A->MainAction();
  EXPECT_EQ(uid, u"F-1");
  EXPECT_EQ(got, (std::vector<std::int32_t>{2, 0}));  // in the order added
  // Each value maps to a bit of its own, so ManualOnly and ByUser, which were not set, must be
  // absent.
  EXPECT_EQ(options, filteropt::HotkeyStarted | filteropt::LogOnly);
}

class ForwardDirectTest : public FilterActionsTest {
protected:
  void SetUp() override {
    FilterActionsTest::SetUp();
    fOut = NewFolder(fUser, "outbox");
    // The made message is stored in the user's outbox, where the tests look for its payload and
    // flags.
    fUser->Outbox = fOut;
    // The services are shared by the whole program, so the full set is kept and put back in
    // TearDown. The recorder captures this fixture and must not outlive it.
    fSavedMain = MainWindowServices();
    MainWindowServices().PostToMainWindow = [this](std::uint32_t Msg, std::uintptr_t, std::uintptr_t) {
      fPosted.push_back(Msg);
    };
    Fill(fIn, {1, 2});
  }
  void TearDown() override {
    fUser->Outbox = nullptr;
    MainWindowServices() = fSavedMain;
    FilterActionsTest::TearDown();
  }
  void Forward(const std::function<void(TMailMessageAction &)> &Set) {
    auto A = Action(u"forward.direct");
    // Index 1 is forwarded and index 0 left alone, so a check can show that marks land on the
    // right message.
    A->AddFolderIdx(fIn, 1, 0, 0);
    A->SetWStr(filterv::Recipient, u"desk@example.org");
    Set(*A);
    A->MainAction();
  }
  std::uint32_t OutFlags(std::int32_t I) {
    TUnixMsgBase MB(fOut);
    // The value returned when the base does not open has all bits set, so a check that Parked is
    // clear fails instead of passing by accident.
    if (!MB.BeginRead()) return 0xFFFFFFFFu;
    const std::uint32_t f = MB.GetMsgFlags(I);
    MB.EndRead();
    return f;
  }
  TMailFolder *fOut = nullptr;
  TMainWindowServices fSavedMain;
  std::vector<std::uint32_t> fPosted;
};

TEST_F(ForwardDirectTest, MarksTheForwardedMessageOnceTheMadeMessageIsStored) {
  Forward([](TMailMessageAction &A) {
    A.SetBool(filterv::MarkReplied, true);
    A.SetBool(filterv::MarkForwarded, true);
    A.SetBool(filterv::SendNow, true);
  });
  // The low byte must hold just what the two marks ask for: Replied and Read from one, Forwarded
  // from the other.
  EXPECT_EQ(Flags(fIn, 1) & 0xFFu, 0x86u);
  EXPECT_EQ(Flags(fIn, 0) & 0x86u, 0u);
  const std::vector<std::string> out = Payloads(fOut);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_NE(out[0].find("desk@example.org"), std::string::npos);
  EXPECT_EQ(OutFlags(0) & amflag::Parked, 0u);
  EXPECT_EQ(fPosted, std::vector<std::uint32_t>{WM_AUTOMAKER_SEND_NOW});
}

TEST_F(ForwardDirectTest, KeepingADraftWinsOverSendingAtOnce) {
  Forward([](TMailMessageAction &A) {
    A.SetBool(filterv::KeepDraft, true);
    A.SetBool(filterv::SendNow, true);
  });
  ASSERT_EQ(Payloads(fOut).size(), 1u);
  // A draft is stored in the outbox like the other messages but parked, and no send request is
  // posted although SendNow was set.
  EXPECT_EQ(OutFlags(0) & amflag::Parked, amflag::Parked);
  EXPECT_TRUE(fPosted.empty());
  EXPECT_EQ(Flags(fIn, 1) & 0x86u, 0u);  // nothing asked to be marked
}

}  // namespace
