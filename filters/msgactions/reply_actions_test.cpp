/*
 * Drives the reply, forward, edit, redirect and quick-send keywords of a folder through real
 * message actions and checks what comes out at the other end. Run is the common path: it fetches
 * the action for a keyword, attaches one inbox message, sets the values and executes it. The tests
 * on the first fixture then look at the editors, questions or viewer calls recorded by fakes,
 * while those on the second look at the messages stored in an outbox and the flags left on the
 * inbox. Hooks and box answers have to be in place before Run, because the checks follow as soon
 * as it returns.
 */
#include "filters/msgactions/reply_actions.h"

#include <gtest/gtest.h>

#include "filters/msgactions/msgactions_test_support.h"
#include "filters/msgactions/window_fakes_test_support.h"
#include "model/account_settings.h"
#include "model/auto_makers.h"

namespace {

class ReplyActionsTest : public MsgActionsBaseTest {
protected:
  void SetUp() override {
    MsgActionsBaseTest::SetUp();
    SetMainThread();
    fUser = NewUser(u"a");
    fIn = NewFolder(fUser, "inbox");
    Fill(fIn, {1, 2});
    fDesk.Install();
  }
  // Runs the keyword's load action on message Idx of the inbox with the values Set puts in.
  void Run(const std::u16string &K, std::int32_t Idx = 0, const std::function<void(TMailMessageAction &)> &Set = {}) {
    std::unique_ptr<TMailMessageAction> A = fIn->GetMessageAction(K);
    // A failing ASSERT returns from this helper only, so the calling test carries on with its own
    // checks.
    ASSERT_NE(A, nullptr);
    ASSERT_TRUE(A->AddFolderIdx(fIn, Idx, 0, 0));
    // The values go in after the message is attached and before MainAction, which is the call that
    // acts on them.
    if (Set) Set(*A);
    A->MainAction();
  }
  TUser *fUser = nullptr;
  TMailFolder *fIn = nullptr;
  TEditorDesk fDesk;
  TBoxesInstalled fBoxes;
};

TEST_F(ReplyActionsTest, EachKeywordSetsUpTheEditorWithItsPurposeAndOptions) {
  // Folds a list of options into one mask, so M({meoQuotes, meoKludges}) is the two MeoBit values
  // joined by OR.
  const auto M = [](std::initializer_list<TMsgEditOption> L) {
    TMsgEditOptions r = 0;
    for (auto O : L) r |= MeoBit(O);
    return r;
  };
  // The forward.text rows differ only in Kludges, which shows that the value alone adds
  // meoKludges. In the edit.as.new row the value is true as well, yet the option is not expected.
  struct {
    const char16_t *Keyword;
    bool Kludges;
    TCreateMsgEditPurpose Purpose;
    const char *Setup;
    TMsgEditOptions Options;
  } cases[] = {
      {u"reply", false, cemReply, "reply.content", M({meoQuotes})},
      {u"reply.all", true, cemReply, "reply.content", M({meoQuotes, meoKludges, meoReplyAll})},
      {u"reply.no-quote", false, cemReply, "reply.content", M({meoReplySelection, meoReplyNoQuotes})},
      {u"reply.all.no-quote", false, cemReply, "reply.content",
       M({meoReplyAll, meoReplySelection, meoReplyNoQuotes})},
      {u"reply.sender", false, cemReply, "reply.content", M({meoQuotes, meoReplySender})},
      {u"reply.all.selection", false, cemReply, "reply.content", M({meoQuotes, meoReplyAll, meoReplySelection})},
      {u"forward.text", true, cemForward, "forward.base", M({meoIsForward, meoKludges})},
      {u"forward.text", false, cemForward, "forward.base", M({meoIsForward})},
      {u"edit.as.new", true, cemRedirect, "forward.content", M({meoEditAsNew})},
      {u"edit", false, cemEditExisting, "edit", 0},
      {u"reply.quick", false, cemEditExisting, "quick", 0},
  };
  for (const auto &c : cases) {
    // The rows share one message and one desk, so an editor left from the row before would spoil
    // the count of one.
    fDesk.Editors.clear();
    Run(c.Keyword, 1, [&](TMailMessageAction &A) { A.SetBool(replyv::Kludges, c.Kludges); });
    // Narrows the keyword one character at a time for the failure text, which works because the
    // keywords are plain ASCII.
    const std::string name(c.Keyword, c.Keyword + std::char_traits<char16_t>::length(c.Keyword));
    ASSERT_EQ(fDesk.Editors.size(), 1u) << name;
    TRecordingEditor &E = *fDesk.Editors[0];
    EXPECT_EQ(E.Purpose, c.Purpose) << name;
    EXPECT_EQ(E.Setup, c.Setup) << name;
    EXPECT_EQ(E.Options, c.Options) << name;
    EXPECT_EQ(E.User, fUser) << name;
    // The keyword is wrapped in a string because comparing the bare pointers would compare
    // addresses and not text.
    EXPECT_EQ(E.NoForward, std::u16string(c.Keyword) == u"edit.as.new") << name;
  }
}

TEST_F(ReplyActionsTest, ReplyAddressTemplateAndQuoteTextReachTheEditor) {
  // Knows a single template name. Any other name returns false and leaves T untouched.
  MsgEditorHooks().FindAccountTemplate = [](TUser *, const std::u16string &N, std::u16string &T) {
    if (N != u"Short") return false;
    T = u"%Quotes";
    return true;
  };
  Run(u"reply", 0, [](TMailMessageAction &A) {
    A.SetWStr(replyv::Address, u"list@example.org");
    A.SetWStr(replyv::Template, u"plain");
    A.SetWStr(replyv::QuoteText, u"only this");
  });
  Run(u"reply.all", 0, [](TMailMessageAction &A) {
    A.SetWStr(replyv::Address, u"list@example.org");
    A.SetWStr(replyv::Template, u"plain");
    A.SetWStr(replyv::AccountTemplate, u"Short");
  });
  // Editors are kept in the order they were opened, so 0 belongs to "reply" and 1 to "reply.all".
  ASSERT_EQ(fDesk.Editors.size(), 2u);
  EXPECT_EQ(fDesk.Editors[0]->Address, u"list@example.org");  // "reply" takes 418
  EXPECT_EQ(fDesk.Editors[0]->Template, u"plain");
  EXPECT_EQ(fDesk.Editors[0]->Text, u"only this");
  EXPECT_TRUE(fDesk.Editors[0]->HadContent);
  EXPECT_EQ(fDesk.Editors[1]->Address, u"");                  // "reply.all" does not
  EXPECT_EQ(fDesk.Editors[1]->Template, u"%Quotes");          // the account's template, forced
  EXPECT_TRUE(MeoHas(fDesk.Editors[1]->Options, meoForceTemplate));
}

TEST_F(ReplyActionsTest, ASecondReplyWithTheSameTagAsksAndNoBringsTheFirstForward) {
  // Shared by several runs so that they carry the same tag, 7. The sender and subject are there to
  // be found again in the question's text.
  auto set = [](TMailMessageAction &A) {
    A.SetDword(replyv::ReplyTag, 7);
    A.SetWStr(replyv::SenderName, u"Ann");
    A.SetWStr(replyv::Subject, u"plans");
  };
  Run(u"reply", 1, set);
  ASSERT_EQ(fDesk.Editors.size(), 1u);
  fDesk.Editors[0]->Index = 1;  // the fake learns its message from the set-up

  fBoxes.Boxes->Answers = {IDNO};
  Run(u"reply", 1, set);
  // Answering No leaves the count at one and raises the first editor instead.
  EXPECT_EQ(fDesk.Editors.size(), 1u);
  EXPECT_EQ(fDesk.Editors[0]->Fronted, 1);
  ASSERT_EQ(fBoxes.Boxes->Texts.size(), 1u);
  EXPECT_NE(fBoxes.Boxes->Texts[0].find(u"Ann"), std::u16string::npos);
  EXPECT_NE(fBoxes.Boxes->Texts[0].find(u"\"plans\""), std::u16string::npos);

  fBoxes.Boxes->Answers = {IDYES};
  Run(u"reply", 1, set);
  EXPECT_EQ(fDesk.Editors.size(), 2u);

  // Another tag, or another message, asks nothing.
  Run(u"reply", 1, [](TMailMessageAction &A) { A.SetDword(replyv::ReplyTag, 8); });
  Run(u"reply", 0, set);
  // Two editors from before plus one for tag 8 and one for message 0 make four. The two recorded
  // questions are still those of the No and the Yes run.
  EXPECT_EQ(fDesk.Editors.size(), 4u);
  EXPECT_EQ(fBoxes.Boxes->Texts.size(), 2u);
}

TEST_F(ReplyActionsTest, AnEditorOfTheMessageIsBroughtForwardWithoutAsking) {
  // No reply tag is set in either run, so the open editor on message 1 is what the reply has to
  // notice.
  Run(u"edit", 1);
  ASSERT_EQ(fDesk.Editors.size(), 1u);
  Run(u"reply", 1);
  EXPECT_EQ(fDesk.Editors.size(), 1u);
  EXPECT_EQ(fDesk.Editors[0]->Fronted, 1);
  EXPECT_TRUE(fBoxes.Boxes->Texts.empty());
}

TEST_F(ReplyActionsTest, AReplyFromAViewShowingASecuredPartIsEncrypted) {
  // Only the address of this variable matters: it stands for the view, and the hook compares the
  // pointer without reading through it.
  int frame = 0;
  // Captured by reference, so changing it in the loop changes what the hook reports in the next
  // run.
  bool secured = true;
  MsgViewerHooks().ViewState = [&](void *F, TMsgViewState &S) {
    if (F != &frame) return false;
    S.Visible = true;
    S.PartSecured = secured;
    return true;
  };
  for (bool s : {true, false}) {
    secured = s;
    fDesk.Editors.clear();
    Run(u"reply", 0, [&](TMailMessageAction &A) { A.SetPtr(mactv::MsgListFrame, &frame); });
    ASSERT_EQ(fDesk.Editors.size(), 1u);
    EXPECT_EQ(fDesk.Editors[0]->Encrypt, s);
    // The secured part is also expected to switch on meoReplySelection, so both results follow the
    // same flag.
    EXPECT_EQ(MeoHas(fDesk.Editors[0]->Options, meoReplySelection), s);
  }
}

TEST_F(ReplyActionsTest, APartViewerThatAnswersRepliesItselfGetsTheViewerTag) {
  int frame = 0;
  std::vector<std::uint32_t> tags;
  MsgViewerHooks().ViewState = [&](void *, TMsgViewState &S) {
    S.Visible = true;
    S.HandlesReplyFwd = true;
    return true;
  };
  // Records the tag in place of answering. An editor opened as well would show up in the last
  // check.
  MsgViewerHooks().HandleReplyFwd = [&](void *, std::uint32_t T) { tags.push_back(T); };
  for (const char16_t *K : {u"reply", u"forward.text", u"edit.as.new"})
    Run(K, 0, [&](TMailMessageAction &A) { A.SetPtr(mactv::MsgListFrame, &frame); });
  // The tags come in the order of the keywords: 0 for reply, 1 for forward.text and 14 for
  // edit.as.new.
  EXPECT_EQ(tags, (std::vector<std::uint32_t>{0, 1, 14}));
  EXPECT_TRUE(fDesk.Editors.empty());
}

// Adds an outbox to the account, so that sent messages can be read back, and silences posts to the
// main window.
class QuickSendTest : public ReplyActionsTest {
protected:
  void SetUp() override {
    ReplyActionsTest::SetUp();
    fOut = NewFolder(fUser, "outbox");
    fUser->Outbox = fOut;
    // The copy has to be taken before the next line, which overwrites a member of the shared
    // services object.
    fSavedMain = MainWindowServices();
    MainWindowServices().PostToMainWindow = [](std::uint32_t, std::uintptr_t, std::uintptr_t) {};
  }
  void TearDown() override {
    // Both changes to shared state are undone before the base teardown runs, since they were made
    // after its set-up.
    fUser->Outbox = nullptr;
    MainWindowServices() = fSavedMain;
    ReplyActionsTest::TearDown();
  }
  TMailFolder *fOut = nullptr;
  TMainWindowServices fSavedMain;
};

TEST_F(QuickSendTest, MarksTheOriginalRepliedAndRunsItsRepliedFiltersOnceSent) {
  std::vector<std::int32_t> runs;
  MsgActionHooks().RunRepliedFilters = [&](TFolderBase &, std::int32_t I) { runs.push_back(I); };
  for (bool readToo : {false, true}) {
    // The account setting decides whether a sent reply also marks the original read, so each pass
    // uses a fresh message: 0 without the setting, 1 with it.
    TAccountSettings(*fUser).Set_MarkRepliedRead(readToo);
    const std::int32_t idx = readToo ? 1 : 0;
    Run(u"reply.quick.send", idx, [](TMailMessageAction &A) {
      A.SetWStr(replyv::QuickBody, u"Thanks, noted.");
      A.SetWStr(replyv::Address, u"ann@example.org");
    });
    // Message 0 must end with Replied alone and message 1 with Replied and Read. The mask in the
    // check leaves other flags out of it.
    const std::uint32_t want = mmflag::Replied | (readToo ? mmflag::Read : 0u);
    EXPECT_EQ(Flags(fIn, idx) & (mmflag::Replied | mmflag::Read), want) << readToo;
  }
  EXPECT_EQ(runs, (std::vector<std::int32_t>{0, 1}));
  const std::vector<std::string> out = Payloads(fOut);
  ASSERT_EQ(out.size(), 2u);
  EXPECT_NE(out[0].find("To: ann@example.org\r\n"), std::string::npos) << out[0];
  // Fill numbered the messages 1 and 2, so index 0 is the original m1 and index 1 is m2.
  EXPECT_NE(out[0].find("In-reply-to: <m1@example.org>"), std::string::npos) << out[0];
  EXPECT_NE(out[1].find("In-reply-to: <m2@example.org>"), std::string::npos) << out[1];
  TUnixMsgBase MB(fOut);
  ASSERT_TRUE(MB.BeginRead());
  // A cleared Parked bit tells a reply that is to go out from a kept draft, where the next test
  // expects the bit set.
  EXPECT_EQ(MB.GetMsgFlags(0) & amflag::Parked, 0u);
  MB.EndRead();
}

TEST_F(QuickSendTest, ADraftKeepsTheReplyParked) {
  // No address is given here: the draft is stored without one.
  Run(u"reply.quick.send", 0, [](TMailMessageAction &A) {
    A.SetWStr(replyv::QuickBody, u"Later.");
    A.SetBool(replyv::KeepDraft, true);
  });
  TUnixMsgBase MB(fOut);
  ASSERT_TRUE(MB.BeginRead());
  ASSERT_EQ(MB.Count(), 1);
  EXPECT_EQ(MB.GetMsgFlags(0) & amflag::Parked, amflag::Parked);
  MB.EndRead();
}

TEST_F(QuickSendTest, RedirectSendsTheMessageOnAndMarksItForwarded) {
  Run(u"redirect", 1, [](TMailMessageAction &A) {
    A.SetWStr(replyv::Address, u"carol@example.org");
    A.SetInt(replyv::RedirectMode, 3);
  });
  EXPECT_EQ(Flags(fIn, 1) & mmflag::Forwarded, mmflag::Forwarded);
  // The neighbouring message must stay unmarked, which shows that the flag went to the redirected
  // index only.
  EXPECT_EQ(Flags(fIn, 0) & mmflag::Forwarded, 0u);
  const std::vector<std::string> out = Payloads(fOut);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_NE(out[0].find("carol@example.org"), std::string::npos);
  // The subject is that of the original at index 1, the second message.
  EXPECT_NE(out[0].find("Subject: message 2"), std::string::npos);
}

}  // namespace
