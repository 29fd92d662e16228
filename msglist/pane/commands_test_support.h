#pragma once
// What the tests of the pane's commands share: a pane over real bases whose
// "MsgCtl" copy holds the commands the tests use, the actions the pane hands
// on recorded (keyword, values, messages) and run at once when asked, and
// the pane's hooks and confirmations back at their defaults afterwards.

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "filters/msgactions/msg_window_hooks.h"
#include "foundation/message_boxes.h"
#include "model/message_record.h"
#include "model/msg_actions.h"
#include "msglist/holders/holders_test_support.h"
#include "msglist/list/xt_messages.h"
#include "msglist/pane/msglist_actions.h"
#include "msglist/pane/msglist_commands.h"
#include "msglist/pane/msglist_pane.h"
#include "msglist/pane/msglist_pane_hooks.h"
#include "msglist/pane/pane_test_support.h"
#include "uidef/model/property_manager.h"

// One action as the pane handed it on.
struct TRecordedAction {
  std::u16string Keyword;
  int Messages = 0;
  TMailMessageAction *Action = nullptr;  // alive until the test ends
  bool Ran = false;
};

// Answers every box with Answer and counts them.
class TCountingBoxes : public TMessageBoxPresenter {
public:
  int Show(const TMessageBoxRequest &R) override {
    Texts.push_back(R.Text);
    return Answer;
  }
  std::vector<std::u16string> Texts;
  int Answer = IDCANCEL;
};

class PaneCommandsTest : public HoldersTest {
protected:
  void SetUp() override {
    HoldersTest::SetUp();
    InitializePropertyManager();
    DefineCommands();
    MsgListActionRunner() = [this](TMsgListPane &, TMsgActionVector A) {
      for (auto &X : A) Keep(std::move(X));
    };
    MsgListImmediateRunner() = [this](TMsgListPane &, std::unique_ptr<TMailMessageAction> A) { Keep(std::move(A)); };
    MsgListConfirmation() = [this](TMsgListPane &, std::int32_t Kind, const std::vector<TFormatArg> &) {
      Asked.push_back(Kind);
      auto it = Answers.find(Kind);
      return it == Answers.end() ? (Kind == 5 || Kind == 9 ? IDYES : IDOK) : it->second;
    };
    User = NewUser(u"Acc");
    User->SetOKPassword(true);
    Inbox = NewFolder(User, "inbox");
    User->Inbox = Inbox;
  }
  void TearDown() override {
    Pane.reset();
    Kept.clear();
    MsgListWindowHooks() = TMsgListWindowHooks();
    MsgViewerHooks() = TMsgViewerHooks();
    MsgEditorHooks() = TMsgEditorHooks();
    MsgListActionRunner() = nullptr;
    MsgListImmediateRunner() = nullptr;
    MsgListConfirmation() = nullptr;
    SetMessageBoxPresenter(nullptr);
    FinalizePropertyManager();
    HoldersTest::TearDown();
  }
  static std::uint32_t Id(std::u16string_view N) { return MsgCtlId(N); }
  // The root "MsgCtl" with the commands the tests trigger, enabled and shown.
  void DefineCommands() {
    TPropertyCollection *C = PropertyManager()->CreatePropertyCollection(Id(u"MsgCtl"));
    auto def = [&](const char16_t *Name, TPropertyType T) {
      TProperty *P = C->DefineProperty(Id(Name));
      P->SetType(T);
      P->Enable(true);
      P->Show(true);
    };
    for (const char16_t *N : {u"mMsgFlagFlagged", u"mMsgFlagReplied", u"mMsgFlagForwarded", u"mMsgFlagUnread",
                              u"mMsgFlagParked", u"ViewSortByDesc", u"ViewDateGroups", u"ViewMemoAuto", u"ViewKludges",
                              u"ViewAddrAuto", u"BrowseDeleted", u"ViewMsgListTabs"})
      def(N, ptBoolean);
    def(u"QuickSearch", ptString);
    for (const char16_t *N : {u"MsgPriority", u"MsgColourGroup", u"ViewSortBy", u"ViewThreadBy", u"FolderViewMode",
                              u"ForcedViewMode", u"ViewMessageFilter", u"SubmitForm"})
      def(N, ptSelect);
    def(u"MsgTags", ptSelectMultiple);
    for (const char16_t *N : {u"MessageAction", u"MessageDelete", u"MessageUndelete", u"MessageMarkRead",
                              u"MessageMove", u"MailListActionHelp", u"MailListActionUnsub", u"MailListActionSub",
                              u"MailListActionPost", u"MailListActionArchive", u"MailListActionOwner",
                              u"MessageFollow", u"CreateMessageFeedback", u"CancelDisplayFilter",
                              u"ViewMessageAdvancedFilter", u"QSearchNext", u"QSearchPrev", u"QSearchFilter",
                              u"CloseMLTab", u"EditMLTab", u"SaveQSTab", u"ManageMLTabs"})
      def(N, ptTrigger);
  }
  // A pane on F (the Inbox by default) once its Count messages are listed, with its commands.
  TMsgListPane &Open(TMailFolder *F, std::int32_t Count) {
    Pane = std::make_unique<TMsgListPane>(0);
    Pane->StartTimer = [](WPARAM, std::uint32_t) {};
    Pane->StopTimer = [](WPARAM) {};
    Pane->SetVFrame(&Viewer);
    Pane->Commands().InitializePropertyCollection();
    Pane->SetCurFolder(F ? F : Inbox);
    EXPECT_TRUE(PumpUntil([&] { return Pane->Messages().MessagesTotal() == Count; }));
    return *Pane;
  }
  TProperty &Prop(std::u16string_view Name) {
    TProperty *P = Pane->Commands().PropCol()->FindProperty(Id(Name));
    EXPECT_NE(P, nullptr);
    return *P;
  }
  // The list's record of base index I.
  TMailMessage *Row(std::int32_t I) {
    for (std::int32_t k = 0; k < Pane->Messages().MessageCount(); ++k)
      if (TMailMessage *M = Pane->Messages().GetIdxMsg(k); M && M->BaseIdx == I) return M;
    return nullptr;
  }
  // Focuses the row of base index I as the list control does.
  void Focus(std::int32_t I) {
    TMailMessage *M = Row(I);
    ASSERT_NE(M, nullptr);
    Pane->Messages().FocusMessage(I, M->BaseUID(), M->Folder, "");
    Pane->FocusItem(M);
  }
  void SelectAll() { Pane->Messages().SelectAll(); }
  std::vector<std::u16string> Keywords() const {
    std::vector<std::u16string> r;
    for (const TRecordedAction &A : Recorded) r.push_back(A.Keyword);
    return r;
  }
  // Runs the recorded actions at once, as the task executor would.
  void RunRecorded() {
    for (TRecordedAction &A : Recorded)
      if (!A.Ran) {
        A.Ran = true;
        A.Action->MainAction();
      }
  }

  void Keep(std::unique_ptr<TMailMessageAction> A) {
    TRecordedAction R;
    R.Keyword = A->Keyword();
    R.Messages = A->MessageCount();
    R.Action = A.get();
    Recorded.push_back(R);
    Kept.push_back(std::move(A));
  }

  TUser *User = nullptr;
  TMailFolder *Inbox = nullptr;
  TRecordingMsgView Viewer;
  std::unique_ptr<TMsgListPane> Pane;
  std::vector<TRecordedAction> Recorded;
  std::vector<std::unique_ptr<TMailMessageAction>> Kept;
  std::vector<std::int32_t> Asked;
  std::map<std::int32_t, int> Answers;
};
