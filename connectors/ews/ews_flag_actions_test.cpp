/*
 * Runs the message actions against a fake bridge that records library calls and can be scripted to
 * refuse them. Each test connects an account, fills a folder base, runs an action by its keyword,
 * and then compares the base with the recorded calls. Flag changes that go through the job need
 * WaitFlagJob before the base is read; priority and tag actions are finished when Run returns.
 * Actions must be registered before Run can create them.
 */
#include "connectors/ews/ews_flag_actions.h"

#include <gtest/gtest.h>

#include "connectors/ews/ews_base_test_support.h"
#include "connectors/ews/ews_mail_folder.h"
#include "model/message_record.h"
#include "model/msg_actions.h"

namespace {

using ews_test::TFakeBridge;

// Script lines given to each fake bridge, with fields parted by tabs. Connected appends a test's
// own lines, such as a refusal of one call for one item.
const std::vector<std::string> kScript = {"password\tS3cret-Pa55word"};

// A message of the folder; with Id its server id, with ChangeKey its change key.
struct TMsg {
  std::string Id, ChangeKey, Tags;
  std::uint32_t Flags = 0;
};

class EwsFlagsTest : public ews_test::EwsBaseTest {
protected:
  void SetUp() override {
    EwsBaseTest::SetUp();
  }
  void TearDown() override {
    // Jobs still at work use the accounts, so each account's job is waited for, up to 30 seconds,
    // before the base class tears down.
    for (TUser *U : fAccounts) {
      if (auto *T = dynamic_cast<ews::TEwsConnectionCentreTask *>(U->OnlineTask.get())) {
        EXPECT_TRUE(T->WaitJob(30000));
      }
    }
    EwsBaseTest::TearDown();
  }
  // An account whose facade is connected, with one folder F holding the messages.
  TUser *Connected(TFakeBridge *&B, const std::vector<std::string> &Extra = {}) {
    std::vector<std::string> Script = kScript;
    Script.insert(Script.end(), Extra.begin(), Extra.end());
    B = &Fake(Script);
    TUser *U = Account();
    fAccounts.push_back(U);
    // Getting the facade here connects the account beforehand, which the priority and tag actions
    // rely on, as they use only a facade that is already connected. The use counted for this call
    // is given back at once.
    ews::TEwsFacade *F = ews::GetEwsFacade(U, U->ProtocolHandler(), std::make_shared<ews::TEwsTaskLink>());
    EXPECT_TRUE(F && F->Connected());
    if (F) F->RemoveJob();
    return U;
  }
  TMailFolder *FolderWith(TUser *U, const std::vector<TMsg> &Msgs, TMailFolder *Own = nullptr) {
    TMailFolder *F = Folder(U, u"Mails", Own);
    std::unique_ptr<TFolderBase> B = OpenFolderBase(F);
    EXPECT_TRUE(B->BeginWrite());
    for (std::size_t I = 0; I < Msgs.size(); ++I) {
      TMemoryStream S("From: a@ews.test\r\nSubject: m" + std::to_string(I) + "\r\n\r\nbody\r\n");
      TMailMessage *R = nullptr;
      const TStoreResult Stored = B->StoreMsg(&S, Msgs[I].Id, Msgs[I].Flags, 0, u"", &R);
      EXPECT_TRUE(Stored.Stored());
      // An empty ChangeKey leaves the item unset, which is how a test gets a message that is
      // changed without the server. The header is rewritten because the item is set on the record
      // after the message was stored.
      if (R && !Msgs[I].ChangeKey.empty()) {
        R->SetItem(ews::kEwsChangeKey, Msgs[I].ChangeKey);
        EXPECT_TRUE(B->RewriteHeader(R));
      }
      // Takes over the record from StoreMsg, so it is freed at the end of each round.
      TMailMessagePtr Owned(R);
      if (!Msgs[I].Tags.empty()) {
        EXPECT_TRUE(B->SetMsgTagsEx(Stored.Index, Utf8ToUtf16(Msgs[I].Tags)));
      }
    }
    (void)B->Commit();
    B->EndWrite();
    return F;
  }
  // Opens a read session of its own, so the test sees what the base holds and not what an action's
  // records say.
  std::uint32_t Flags(TMailFolder *F, std::int32_t I) {
    TUnixMsgBase MB(F);
    EXPECT_TRUE(MB.BeginRead());
    const std::uint32_t R = MB.GetMsgFlags(I);
    MB.EndRead();
    return R;
  }
  std::string Tags(TMailFolder *F, std::int32_t I) {
    std::unique_ptr<TFolderBase> B = OpenFolderBase(F);
    TFolderSession S(*B, TSessionKind::Read);
    TMailMessagePtr M(B->GetMsgHeader(I));
    // The marker tells a message without a header from one whose tags are empty.
    return M ? Utf16ToUtf8(M->TagsW()) : "(none)";
  }
  std::int32_t Priority(TMailFolder *F, std::int32_t I) {
    std::unique_ptr<TFolderBase> B = OpenFolderBase(F);
    TFolderSession S(*B, TSessionKind::Read);
    return B->Entry(I).Priority;
  }
  // Runs the action of the keyword for the folder's message I.
  void Run(const std::u16string &Keyword, TMailFolder *F, std::int32_t I,
           const std::function<void(TMailMessageAction &)> &Values) {
    // The keyword alone is not enough: the folder class id selects the EWS variant of the action.
    std::unique_ptr<TMailMessageAction> A = CreateMsgAction(Keyword, ews::TEwsMailFolder().FolderClassID());
    ASSERT_TRUE(A) << Utf16ToUtf8(Keyword);
    Values(*A);
    ASSERT_TRUE(A->AddFolderIdx(F, I, 0, 0));
    A->MainAction();
  }
  void RunFlags(TMailFolder *F, std::int32_t I, std::uint32_t On, std::uint32_t Off) {
    Run(u"flag", F, I, [&](TMailMessageAction &A) {
      A.SetDword(ews::kActFlagsOn, On);
      A.SetDword(ews::kActFlagsOff, Off);
    });
  }
  // Waits for the flag job on the account's online task.
  void WaitFlagJob(TUser *U) {
    auto *T = dynamic_cast<ews::TEwsConnectionCentreTask *>(U->GetOnlineTask());
    ASSERT_TRUE(T);
    ASSERT_TRUE(T->WaitJob(30000));
  }
  // Calls are grouped by name, updates first and deletions after, so the result does not show the
  // order between the two groups. The name works as a prefix: "UpdateMessage" also finds
  // UpdateMessageSetRead.
  std::vector<std::string> Updates(TFakeBridge &B) {
    std::vector<std::string> R;
    for (const char *P : {"UpdateMessage", "DeleteMail"})
      for (const std::string &C : B.CallsOf(P)) R.push_back(C);
    return R;
  }

  std::vector<TUser *> fAccounts;
};

TEST_F(EwsFlagsTest, TheSixClassesAreRegisteredForEwsFolders) {
  ews::RegisterEwsMsgActions();
  const std::pair<const char16_t *, const char *> Cases[] = {
      {u"flag", "TEwsMsgSetFlagsAction"},
      {u"set.Priority", "TEwsMsgSetPriorityAction"},
      {u"set.Tags", "TEwsMsgActionSetTags"},
      {u"set.Tags.add", "TEwsMsgActionAddTags"},
      {u"set.Tags.clear", "TEwsMsgActionClearTags"},
      {u"set.Tags.clear.all", "TEwsMsgActionClearAllTags"},
  };
  for (auto [Keyword, Class] : Cases) {
    std::unique_ptr<TMailMessageAction> A = CreateMsgAction(Keyword, 8);
    ASSERT_TRUE(A) << Utf16ToUtf8(Keyword);
    EXPECT_STREQ(A->ClassName(), Class);
  }
}

TEST_F(EwsFlagsTest, ReadWithoutChangeKeyIsLocalAtOnce) {
  ews::RegisterEwsMsgActions();
  TFakeBridge *B;
  TUser *U = Connected(B);
  TMailFolder *F = FolderWith(U, {{"item-1", "", ""}});
  // Without a change key the whole mask 2 is set by the action itself, so the flag can be read
  // without waiting for a job.
  RunFlags(F, 0, 2, 0);
  EXPECT_TRUE(Flags(F, 0) & 2);
  EXPECT_TRUE(Updates(*B).empty()) << B->Calls();
}

TEST_F(EwsFlagsTest, ReadWithBothIdsWaitsForTheServer) {
  ews::RegisterEwsMsgActions();
  TFakeBridge *B;
  // The second message's refusal comes without a text: it counts as refused.
  TUser *U = Connected(B, {"refuse\tUpdateMessageSetRead\titem-2\t"});
  TMailFolder *F = FolderWith(U, {{"item-1", "ck-1", ""}, {"item-2", "ck-2", ""}});
  // Each change is waited for before the next, which keeps the recorded calls in a fixed order.
  RunFlags(F, 0, 2, 0);
  WaitFlagJob(U);
  RunFlags(F, 1, 2, 0);
  WaitFlagJob(U);
  EXPECT_TRUE(Flags(F, 0) & 2);
  // With both ids present only the job sets bit 2, and only after a confirmed call, so the refused
  // message stays unread.
  EXPECT_FALSE(Flags(F, 1) & 2);
  EXPECT_EQ(Updates(*B), (std::vector<std::string>{"UpdateMessageSetRead id=item-1 ck=ck-1 value=1",
                                                   "UpdateMessageSetRead id=item-2 ck=ck-2 value=1"}));
}

TEST_F(EwsFlagsTest, UnreadClearsAtOnceAndDraftGoesThroughTheJobWithoutACall) {
  ews::RegisterEwsMsgActions();
  TFakeBridge *B;
  TUser *U = Connected(B, {"refuse\tUpdateMessageSetRead\titem-1\tbusy"});
  TMailFolder *F = FolderWith(U, {{"item-1", "ck-1", "", 2}, {"item-2", "ck-2", ""}});
  RunFlags(F, 0, 0, 2);
  // Cleared at once: the server's refusal does not bring it back.
  EXPECT_FALSE(Flags(F, 0) & 2);
  WaitFlagJob(U);
  EXPECT_FALSE(Flags(F, 0) & 2);
  // Mask 8 on a message with both ids makes a job that sets the bit in the base. The expected
  // calls below therefore hold nothing for item-2.
  RunFlags(F, 1, 8, 0);
  WaitFlagJob(U);
  EXPECT_TRUE(Flags(F, 1) & 8);
  EXPECT_EQ(Updates(*B), std::vector<std::string>{"UpdateMessageSetRead id=item-1 ck=ck-1 value=0"});
  // The text of a refusal must end up in the exception log.
  EXPECT_NE(ExLog().find("busy"), std::string::npos);
}

TEST_F(EwsFlagsTest, AConfirmedDeleteEmptiesTheKnownIds) {
  ews::RegisterEwsMsgActions();
  TFakeBridge *B;
  TUser *U = Connected(B);
  auto *Own = new ews::TEwsMailFolder();
  TMailFolder *F = FolderWith(U, {{"item-1", "ck-1", ""}}, Own);
  // The deleted id has to be among the known ones, or the job leaves the list alone. When it is,
  // the whole list goes, item-0 included.
  Own->SetKnownIds({"item-0", "item-1"});
  RunFlags(F, 0, 1, 0);
  WaitFlagJob(U);
  // The change key is empty here because the delete call does not pass one.
  EXPECT_EQ(Updates(*B), std::vector<std::string>{"DeleteMail id=item-1 ck= value=1"});
  EXPECT_TRUE(Flags(F, 0) & 1);
  EXPECT_TRUE(Own->KnownIds().empty());
}

TEST_F(EwsFlagsTest, PriorityIsSentAsImportanceAndSetOnlyWhenTaken) {
  ews::RegisterEwsMsgActions();
  TFakeBridge *B;
  TUser *U = Connected(B, {"refuse\tUpdateMessageImportance\titem-3\tno"});
  TMailFolder *F = FolderWith(U, {{"item-1", "ck-1", ""}, {"item-2", "ck-2", ""}, {"item-3", "ck-3", ""}});
  const std::int32_t Before = Priority(F, 2);
  // Pairs of message index and priority. The expected calls show the mapping: -1 is sent as
  // importance 0, 2 as 1, and 1 as 2.
  const std::pair<std::int32_t, std::int32_t> Cases[] = {{0, -1}, {1, 2}, {2, 1}};
  for (auto [Index, Value] : Cases)
    Run(u"set.Priority", F, Index, [&](TMailMessageAction &A) { A.SetInt(ews::kActPriority, Value); });
  EXPECT_EQ(Updates(*B), (std::vector<std::string>{"UpdateMessageImportance id=item-1 ck=ck-1 value=0",
                                                   "UpdateMessageImportance id=item-2 ck=ck-2 value=1",
                                                   "UpdateMessageImportance id=item-3 ck=ck-3 value=2"}));
  // The priority is stored in one byte, so both sides are narrowed: -1 and a stored 255 then
  // compare as equal.
  EXPECT_EQ(static_cast<std::uint8_t>(Priority(F, 0)), static_cast<std::uint8_t>(-1));
  EXPECT_EQ(Priority(F, 1), 2);
  EXPECT_EQ(Priority(F, 2), Before);
}

TEST_F(EwsFlagsTest, SensitivityTagsReachTheServerAsLevels) {
  ews::RegisterEwsMsgActions();
  TFakeBridge *B;
  TUser *U = Connected(B);
  TMailFolder *F = FolderWith(U, {{"item-1", "ck-1", ""},
                                  {"item-2", "ck-2", "Work; Sensitivity:Private"},
                                  {"item-3", "ck-3", "Work; Home"},
                                  {"item-4", "ck-4", "Work; Sensitivity:Private"}});
  // Two sensitivity tags in one text: Private is kept, moved behind the other tags and sent as
  // level 2, while Normal is dropped.
  Run(u"set.Tags", F, 0, [](TMailMessageAction &A) {
    A.SetWStr(ews::kActTags, u"Sensitivity:Private; Work; Sensitivity:Normal");
  });
  // The added level is lower than the present one, yet it replaces it, since only newly added
  // levels are considered.
  Run(u"set.Tags.add", F, 1, [](TMailMessageAction &A) { A.SetWStr(ews::kActTags, u"Sensitivity:Personal"); });
  Run(u"set.Tags.clear.all", F, 2, [](TMailMessageAction &) {});
  Run(u"set.Tags.clear", F, 3, [](TMailMessageAction &A) { A.SetWStr(ews::kActTags, u"Sensitivity:Private"); });
  EXPECT_EQ(Tags(F, 0), "Work; Sensitivity:Private");
  EXPECT_EQ(Tags(F, 1), "Work; Sensitivity:Personal");
  EXPECT_EQ(Tags(F, 2), "");
  EXPECT_EQ(Tags(F, 3), "Work");
  // Four actions make three calls: item-3 had no sensitivity tag, so clearing its tags stays
  // local. Item-4 lost its tag, which is sent as -1.
  EXPECT_EQ(Updates(*B), (std::vector<std::string>{"UpdateMessageSensitivity id=item-1 ck=ck-1 value=2",
                                                   "UpdateMessageSensitivity id=item-2 ck=ck-2 value=1",
                                                   "UpdateMessageSensitivity id=item-4 ck=ck-4 value=-1"}));
}

}  // namespace
