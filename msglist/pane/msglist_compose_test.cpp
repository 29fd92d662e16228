/*
 * Tests composing from the list pane: replies, quick replies, forwards and new messages. The
 * fixture takes the place of the real windows through hooks, so message boxes, editors and dialogs
 * become fakes that keep what they were given. Replies and forwards are checked as entries in
 * Recorded, which comes from the base fixture; new messages are checked through Editors and
 * Filled. Where an earlier call left entries in Recorded, a test clears it before checking the
 * next call, because the checks count entries and index them from 0.
 */
#include "msglist/pane/msglist_compose.h"

#include <algorithm>
#include <fstream>

#include "config/workplace_settings.h"
#include "model/account.h"
#include "model/account_files.h"
#include "model/model_startup.h"
#include "model/template_stores.h"
#include "msglist/pane/commands_test_support.h"
#include "platform/utf.h"

namespace {

// An editor that keeps what it was told.
class TFakeEditor : public IMsgEditor {
public:
  void SetUser(TUser *U) override { User = U; }
  void SetOrganisation(TMailFolder *) override {}
  void SetReplyTag(std::uint32_t) override {}
  void Show() override { Shown = true; }
  void BringToFront() override {}
  void Refocus(bool) override {}
  // No window stands behind the fake, so the handle is null.
  HWND Handle() override { return 0; }
  // Both questions get false, so the fake claims no message as one that it already answers or
  // edits.
  bool IsReplyTo(TMailFolder *, std::int32_t, std::uint32_t) override { return false; }
  bool EditsMessage(TMailFolder *, std::int32_t) override { return false; }
  void ReplyFromContent(TMsgContent *, TUser *, TMailFolder *, const std::u16string &, TMsgTextSelection *,
                        const std::u16string &, TMsgEditOptions, const std::u16string &) override {}
  void ReplyFromBase(TUser *, TMailFolder *, std::int32_t, std::uint32_t, const std::u16string &, TMsgTextSelection *,
                     const std::u16string &, TMsgEditOptions, const std::u16string &) override {}
  void EditExisting(TMsgContent *, TMailFolder *, std::int32_t, std::uint32_t, std::uint32_t) override {}
  void QuickReply(TMsgContent *, const std::u16string &, const std::u16string &, bool) override {}
  void ForwardFromBase(TUser *, TMailFolder *, std::int32_t, std::uint32_t, TMsgEditOptions,
                       const std::u16string &) override {}
  void ForwardFromContent(TMsgContent *, TMsgEditOptions) override {}
  void SetNoForward() override {}
  void SetProperty(std::uint32_t, bool) override {}
  void AddAttachments(std::vector<std::unique_ptr<TAttach>>) override {}
  void SetSentActions(std::vector<std::unique_ptr<TMailMessageAction>>) override {}
  // The account last given through SetUser; null until then.
  TUser *User = nullptr;
  bool Shown = false;
};

// A quick template in U's list while it lives, as the menus list it (U is
// one of the program's accounts meanwhile).
class TListedTemplate {
public:
  // The list gets a pointer to the member, not a template of its own, so this object must outlive
  // each call that looks the template up. The handle is set first because the list entry carries
  // it too.
  TListedTemplate(TUser &U, const std::u16string &Handle) : fList(*AccountFiles(U).QTemplates) {
    fTemplate.SetHandle(Handle);
    fList.AddObject(Handle, &fTemplate);
    // The account is added only if it is missing, so several templates for one account do not list
    // it twice.
    if (std::find(UsersList().begin(), UsersList().end(), &U) == UsersList().end()) UsersList().push_back(&U);
  }
  // Takes the entry out before fTemplate is destroyed, as a destructor's body runs ahead of its
  // members' destructors. The position is searched again because other entries may have moved it,
  // and a missing entry is skipped.
  ~TListedTemplate() {
    if (const int i = fList.IndexOfObject(&fTemplate); i >= 0) fList.Delete(i);
  }
  // The address serves as the template's number in a menu command, which is how ReplyMessages and
  // ForwardMessages receive it.
  std::intptr_t Address() const { return reinterpret_cast<std::intptr_t>(&fTemplate); }

private:
  TStringList &fList;
  TQTemplate fTemplate;
};

class MsgListComposeTest : public PaneCommandsTest {
protected:
  // The base set-up runs first, then this fixture puts its own presenter and hooks in place. The
  // hooks capture this and write into the members below.
  void SetUp() override {
    PaneCommandsTest::SetUp();
    Boxes = std::make_shared<TCountingBoxes>();
    SetMessageBoxPresenter(Boxes);
    MsgEditorHooks().OpenEditor = [this](TUser *, TCreateMsgEditPurpose) {
      Editors.push_back(std::make_unique<TFakeEditor>());
      // Editors keeps ownership and the caller gets a bare pointer. The pointer stays valid when
      // the vector grows, since only the unique_ptr moves and not the editor.
      return Editors.back().get();
    };
    // The data is copied, so a test can look at it after the call that built it has returned.
    MsgListWindowHooks().FillNewEditor = [this](IMsgEditor *, const TNewMessageData &D) { Filled.push_back(D); };
  }
  // Turns the indexes that Fill returned into the message pointers that the commands take, in the
  // same order.
  std::vector<TMailMessage *> Rows(const std::vector<std::int32_t> &Idx) {
    std::vector<TMailMessage *> r;
    for (std::int32_t I : Idx) r.push_back(Row(I));
    return r;
  }
  // Shared with the message box presenter: Texts collects the questions asked and Answer is what
  // the next one returns.
  std::shared_ptr<TCountingBoxes> Boxes;
  std::vector<std::unique_ptr<TFakeEditor>> Editors;
  std::vector<TNewMessageData> Filled;
};

// Pins the limit from both sides: 10 messages make 10 actions with no question, 11 make one
// question and no action until the answer is IDOK.
TEST_F(MsgListComposeTest, ElevenRepliesAskFirstAndTenDoNot) {
  std::vector<std::uint32_t> Seeds;
  for (std::uint32_t s = 1; s <= 11; ++s) Seeds.push_back(s);
  std::vector<std::int32_t> Idx = Fill(Inbox, Seeds);
  TMsgListPane &P = Open(Inbox, 11);
  // Ten holds the first ten rows of the same fill, so the two calls differ only in their number of
  // messages.
  std::vector<TMailMessage *> Ten = Rows({Idx.begin(), Idx.begin() + 10}), Eleven = Rows(Idx);
  ReplyMessages(P, MsgCtlId(u"MsgReply"), &Ten);
  EXPECT_TRUE(Boxes->Texts.empty());
  EXPECT_EQ(Recorded.size(), 10u);
  Recorded.clear();
  // Cancel (the default) ends the operation.
  ReplyMessages(P, MsgCtlId(u"MsgReply"), &Eleven);
  ASSERT_EQ(Boxes->Texts.size(), 1u);
  EXPECT_NE(Boxes->Texts[0].find(u"open 11 message editors"), std::u16string::npos);
  EXPECT_TRUE(Recorded.empty());
  Boxes->Answer = IDOK;
  ReplyMessages(P, MsgCtlId(u"MsgReply"), &Eleven);
  EXPECT_EQ(Recorded.size(), 11u);
}

// Of the two messages the focused one is shown in the viewer, which takes its reply as code 2.
// Only the other message is left for the list, so one action is recorded instead of two.
TEST_F(MsgListComposeTest, AReplyThatTheViewersPartAnswersMakesNoActionForIt) {
  std::vector<std::int32_t> Idx = Fill(Inbox, {1, 2});
  TMsgListPane &P = Open(Inbox, 2);
  std::vector<std::uint32_t> Codes;
  MsgViewerHooks().ViewState = [&](void *Frame, TMsgViewState &S) {
    S.Visible = true;
    // Only the frame that is this pane claims to handle replies; any other frame reports that it
    // does not.
    S.HandlesReplyFwd = Frame == &P;
    return true;
  };
  MsgViewerHooks().HandleReplyFwd = [&](void *, std::uint32_t Code) { Codes.push_back(Code); };
  Focus(Idx[0]);
  std::vector<TMailMessage *> Both = Rows(Idx);
  ReplyMessages(P, MsgCtlId(u"MsgReplyAll"), &Both);
  EXPECT_EQ(Codes, std::vector<std::uint32_t>{2});
  ASSERT_EQ(Recorded.size(), 1u);
  EXPECT_EQ(Recorded[0].Keyword, u"reply.all");
}

TEST_F(MsgListComposeTest, ReplyingToTheSelectionQuotesOnlyTheShownMessage) {
  std::vector<std::int32_t> Idx = Fill(Inbox, {1, 2, 3});
  TMsgListPane &P = Open(Inbox, 3);
  // Focusing the middle row makes it the shown message. Hence the second of the three keywords is
  // the selection reply and its neighbours fall back to a plain reply.
  Focus(Idx[1]);
  std::vector<TMailMessage *> Three = Rows(Idx);
  ReplyMessages(P, MsgCtlId(u"MsgReplySelection"), &Three);
  EXPECT_EQ(Keywords(), (std::vector<std::u16string>{u"reply", u"reply.selection", u"reply"}));
  EXPECT_TRUE(Recorded[1].Action->GetBool(mlcmp::IsShown));
  EXPECT_FALSE(Recorded[0].Action->GetBool(mlcmp::IsShown));
}

TEST_F(MsgListComposeTest, TheReplyValuesReachTheActions) {
  std::vector<std::int32_t> Idx = Fill(Inbox, {4});
  TMsgListPane &P = Open(Inbox, 1);
  // Set before the reply, because the action is expected to carry this view property as its
  // AllHeaders value.
  Prop(u"ViewKludges").SetAsBoolean(true);
  std::vector<TMailMessage *> One = Rows(Idx);
  // The menu entry carries the quick template's address; the macro names its handle.
  TListedTemplate Thanks(*User, u"thanks");
  // The capital prefix shows that "MAILTO:" is cut off whatever its case: ForceTo must hold the
  // bare address.
  ReplyMessages(P, MsgCtlId(u"MsgReply"), &One, Thanks.Address(), u"MAILTO:list@example.org");
  ASSERT_EQ(Recorded.size(), 1u);
  TMailMessageAction &A = *Recorded[0].Action;
  EXPECT_EQ(A.GetPtr(mlcmp::Pane), &P);
  EXPECT_TRUE(A.GetBool(mlcmp::AllHeaders));
  EXPECT_EQ(A.GetWStr(mlcmp::ForceTo), u"list@example.org");
  EXPECT_EQ(A.GetInt64(mlcmp::QTHandle), Thanks.Address());
  EXPECT_EQ(A.GetWStr(mlcmp::QTInclude), u"%QINCLUDE=\"thanks\"");
  EXPECT_EQ(A.GetWStr(mlcmp::Subject), u"message 4");
  // Without a quick template neither template value is set.
  Recorded.clear();
  ReplyMessages(P, MsgCtlId(u"MsgReply"), &One);
  EXPECT_TRUE(Recorded[0].Action->GetWStr(mlcmp::QTInclude).empty());
  // A tag without a keyword makes nothing.
  Recorded.clear();
  ReplyMessages(P, MsgCtlId(u"NoSuchReply"), &One);
  EXPECT_TRUE(Recorded.empty());
}

// The lone "@" counts as no address, yet the rest of the link still applies:
// "mailto:@?subject=Hello" gives an empty recipient and the subject "Hello". The second link shows
// that a real address is kept.
TEST_F(MsgListComposeTest, AMailtoLinkToTheBareAtSignOpensAnEditorWithoutRecipient) {
  Open(Inbox, 0);
  // The editor is expected to receive this account, so it has to be set before the first call.
  Pane->SetCurUser(User);
  CreateNewMessageW(*Pane, nmMailtoURL, u"", u"", u"mailto:@?subject=Hello");
  ASSERT_EQ(Filled.size(), 1u);
  EXPECT_TRUE(Filled[0].Address.empty());
  EXPECT_EQ(Filled[0].Subject, u"Hello");
  EXPECT_EQ(Editors[0]->User, User);
  EXPECT_TRUE(Editors[0]->Shown);
  CreateNewMessageW(*Pane, nmMailtoURL, u"", u"", u"mailto:bob@example.org");
  ASSERT_EQ(Filled.size(), 2u);
  EXPECT_EQ(Filled[1].Address, u"bob@example.org");
  // A given address loses its "mailto:" prefix.
  CreateNewMessageW(*Pane, nmNew, u"MailTo:ann@example.org");
  EXPECT_EQ(Filled.back().Address, u"ann@example.org");
}

TEST_F(MsgListComposeTest, ForwardingTwoMessagesAsTextAsksTheMultipleForwardDialog) {
  std::vector<std::int32_t> Idx = Fill(Inbox, {1, 2});
  TMsgListPane &P = Open(Inbox, 2);
  int Asked = 0;
  // Returning 0 ends the forward: the dialog is asked once and no action is made.
  MsgListWindowHooks().AskMultiForward = [&](TUser *, std::u16string &) {
    ++Asked;
    return 0;
  };
  std::vector<TMailMessage *> Two = Rows(Idx), One = Rows({Idx[0]});
  ForwardMessages(P, MsgCtlId(u"ForwardText"), &Two);
  EXPECT_EQ(Asked, 1);
  EXPECT_TRUE(Recorded.empty());
  TListedTemplate Fwd(*User, u"fwd");
  ForwardMessages(P, MsgCtlId(u"ForwardText"), &One, Fwd.Address());
  // Still 1, as a single message is forwarded without the dialog.
  EXPECT_EQ(Asked, 1);
  ASSERT_EQ(Keywords(), std::vector<std::u16string>{u"forward.text"});
  EXPECT_EQ(Recorded[0].Action->GetWStr(mlcmp::QTInclude), u"%QINCLUDE=\"fwd\"");
  // An address no account's list holds names no template.
  Recorded.clear();
  ForwardMessages(P, MsgCtlId(u"ForwardText"), &One, 5);
  EXPECT_TRUE(Recorded[0].Action->GetWStr(mlcmp::QTInclude).empty());
  // Each as text: the dialog's bit 0.
  Recorded.clear();
  // This replaces the counting hook, so Asked no longer changes from here on. With 1 returned, two
  // messages give two separate text forwards.
  MsgListWindowHooks().AskMultiForward = [](TUser *, std::u16string &) { return 1; };
  ForwardMessages(P, MsgCtlId(u"ForwardText"), &Two);
  EXPECT_EQ(Keywords(), (std::vector<std::u16string>{u"forward.text", u"forward.text"}));
}

// Refusing the files does not stop the message: an editor is still filled, only without
// attachments. After agreement the same URL attaches the file.
TEST_F(MsgListComposeTest, AUrlNamingFilesAsksBeforeAttachingThem) {
  Open(Inbox, 0);
  Pane->SetCurUser(User);
  const std::string File = fDir + "report.txt";
  // The temporary stream closes at the end of this statement, so the file is complete on disk
  // before the URL names it.
  std::ofstream(File) << "secret";
  std::vector<std::vector<std::u16string>> Shown;
  bool Allow = false;
  // Allow is captured by reference, so changing it later changes the answer without setting the
  // hook again.
  MsgListWindowHooks().ConfirmAttachFiles = [&](const std::vector<std::u16string> &Files) {
    Shown.push_back(Files);
    return Allow;
  };
  CreateNewMessageW(*Pane, nmParseFileURL, u"", u"", Utf8ToUtf16(File));
  ASSERT_EQ(Shown.size(), 1u);
  EXPECT_EQ(Shown[0], std::vector<std::u16string>{Utf8ToUtf16(File)});
  ASSERT_EQ(Filled.size(), 1u);
  EXPECT_TRUE(Filled[0].Files.empty());
  Allow = true;
  CreateNewMessageW(*Pane, nmParseFileURL, u"", u"", Utf8ToUtf16(File));
  EXPECT_EQ(Filled[1].Files, std::vector<std::u16string>{Utf8ToUtf16(File)});
  // A mail link followed from a message never attaches.
  CreateNewMessageW(*Pane, nmMailtoURL, u"", u"", u"mailto:a@example.org?attach=" + Utf8ToUtf16(File));
  // The count stays at 2 although Allow is true by now: for the mail link the question is not even
  // asked, so agreement cannot let the file through.
  EXPECT_EQ(Shown.size(), 2u);
  EXPECT_TRUE(Filled[2].Files.empty());
}

}  // namespace

namespace {

TEST_F(MsgListComposeTest, AQuickReplyToASelectedMessageAnswersEverySelectedOne) {
  std::vector<std::int32_t> Idx = Fill(Inbox, {1, 2, 3});
  TMsgListPane &P = Open(Inbox, 3);
  TMsgContent *C = new TMsgContent();
  // The test holds its own use of the content across both calls and gives it back with DecUse at
  // the end.
  C->IncUse();
  C->Folder = Inbox;
  C->BaseIndex = Idx[0];
  // Folder, index and UID together tie the content to the first listed message, which lets the
  // second call find it among the selected ones.
  C->BaseUID = Row(Idx[0])->BaseUID();
  // Not selected: one action for the content's message.
  ReplyMessagesWithStr(P, C, u"Thanks!", true, 2, u"mailto:x@example.org");
  ASSERT_EQ(Keywords(), std::vector<std::u16string>{u"reply.quick.send"});
  // This refers into Recorded, so it must not be used after the clear below.
  TMailMessageAction &A = *Recorded[0].Action;
  EXPECT_EQ(A.GetWStr(mlcmp::QuickBody), u"Thanks!");
  EXPECT_EQ(A.GetWStr(mlcmp::ForceTo), u"x@example.org");
  EXPECT_TRUE(A.GetBool(541));
  EXPECT_TRUE(A.GetBool(528));
  EXPECT_EQ(Recorded[0].Messages, 1);
  // Among the selected ones: each selected message gets its reply.
  Recorded.clear();
  SelectAll();
  // False in place of true drops the sending: the keyword is "reply.quick" and no longer
  // "reply.quick.send".
  ReplyMessagesWithStr(P, C, u"Thanks!", false, 0, u"");
  EXPECT_EQ(Keywords(), (std::vector<std::u16string>{u"reply.quick", u"reply.quick", u"reply.quick"}));
  C->DecUse();
}

TEST_F(MsgListComposeTest, ASeparateViewerWindowClosesAfterAReplyWhenThePreferenceAsks) {
  std::vector<std::int32_t> Idx = Fill(Inbox, {1});
  int Closed = 0;
  MsgListWindowHooks().CloseOwnerWindow = [&](TMsgListPane &) { ++Closed; };
  // The setting is shared by the whole program, so its value is kept here and put back on the last
  // line for later tests.
  const bool Saved = WorkplaceSettings().CloseViewOnReply;
  struct Case {
    std::int32_t ViewTag;
    bool Preference;
    int Closes;
  } Cases[] = {{1, true, 1}, {1, false, 0}, {0, true, 0}, {2, true, 0}};
  for (const Case &C : Cases) {
    // Each case needs a new pane, because the view tag is given to the constructor. The timers
    // become no-ops before the folder is set.
    Pane = std::make_unique<TMsgListPane>(C.ViewTag);
    Pane->StartTimer = [](WPARAM, std::uint32_t) {};
    Pane->StopTimer = [](WPARAM) {};
    Pane->SetCurFolder(Inbox);
    // The list fills while messages are pumped, so the test waits for its one row before
    // composing.
    ASSERT_TRUE(PumpUntil([&] { return Pane->Messages().MessagesTotal() == 1; }));
    WorkplaceSettings().CloseViewOnReply = C.Preference;
    Closed = 0;
    std::vector<TMailMessage *> One = Rows(Idx);
    ReplyMessages(*Pane, MsgCtlId(u"MsgReply"), &One);
    EXPECT_EQ(Closed, C.Closes) << C.ViewTag << " " << C.Preference;
    ForwardMessages(*Pane, MsgCtlId(u"ForwardText"), &One);
    // Closed is not reset between the two commands, so a closing case counts 1 after the reply and
    // 2 after the forward.
    EXPECT_EQ(Closed, 2 * C.Closes) << C.ViewTag << " " << C.Preference;
  }
  // Nothing composed: the window stays.
  WorkplaceSettings().CloseViewOnReply = true;
  // Tag 1 with the preference on would close after a reply, so only the empty message list can
  // keep this window open.
  Pane = std::make_unique<TMsgListPane>(1);
  Closed = 0;
  std::vector<TMailMessage *> None;
  ReplyMessages(*Pane, MsgCtlId(u"MsgReply"), &None);
  EXPECT_EQ(Closed, 0);
  WorkplaceSettings().CloseViewOnReply = Saved;
}

}  // namespace
