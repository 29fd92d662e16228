#include "viewer/frame/in_viewer.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include "config/config_items_test_support.h"
#include "filters/msgactions/window_fakes_test_support.h"
#include "model/account.h"
#include "model/attachments.h"
#include "msglist/pane/msglist_pane.h"
#include "msglist/pane/msglist_pane_hooks.h"
#include "platform/utf.h"
#include "viewer/frame/frame_parts_test_support.h"
#include "viewer/print/print_job.h"

namespace {

// Controls that keep whether the tab strip was last shown.
class TTabsRecordingControls : public TRecordedFrameControls {
public:
  void SetTabsVisible(bool V) override { TabsShown.push_back(V); }
  std::vector<bool> TabsShown;
};

// A nested frame over recorded controls, as the window side makes it inside the panel.
class TTestNestedFrame : public TNestedViewFrame {
public:
  TTestNestedFrame() : F(Controls) {}
  bool Visible() const override { return fVisible; }
  void SetVisible(bool V) override { fVisible = V; }
  TMsgViewFrame &Frame() override { return F; }
  void SetMenuCommand(std::function<void(int)> H) override { MenuCommand = std::move(H); }
  void CollectionsChanged() override { ++MenusBuilt; }

  TTabsRecordingControls Controls;
  TMsgViewFrame F;
  std::function<void(int)> MenuCommand;
  int MenusBuilt = 0;

private:
  bool fVisible = false;
};

// The outer frame's panel: windowless viewer controls and nested frames.
class TNestingHost : public TTestViewHost, public TNestedFrameHost {
public:
  std::unique_ptr<TNestedViewFrame> MakeNestedFrame() override {
    auto N = std::make_unique<TTestNestedFrame>();
    Last = N.get();
    return N;
  }
  void OwnerMenuCommand(int Cmd) override { OwnerCommands.push_back(Cmd); }
  TTestNestedFrame *Last = nullptr;
  std::vector<int> OwnerCommands;
};

// The outer frame's owner: keeps the message files it was handed (read
// while the call lasts) and the new-message requests.
class TFileKeepingHandler : public IMsgViewFrameCmdHandler {
public:
  void VFCmdSaveToAddrBook(const std::u16string &) override {}
  void VFCmdDeleteMessage(bool) override {}
  void VFCmdShowKludges(bool) override {}
  void VFCmdSaveFileAsMessage(const std::u16string &FileName) override {
    Files.push_back(FileName);
    std::ifstream In(Utf16ToUtf8(FileName), std::ios::binary);
    Contents.emplace_back((std::istreambuf_iterator<char>(In)), std::istreambuf_iterator<char>());
  }
  void VFCmdCreateNewMessage(const std::u16string &URL) override { NewMessages.push_back(URL); }
  void VFCmdOpenLink(const std::u16string &) override {}
  void VFCmdChangeMsgIndex() override {}
  std::vector<std::u16string> Files, NewMessages;
  std::vector<std::string> Contents;
};

class TNestingControls : public TRecordedFrameControls {
public:
  TViewParent *ViewPanel() override { return &Nesting; }
  TNestingHost Nesting;
};

// An editor that also keeps the text it was given to quote.
class TQuotingEditor : public TRecordingEditor {
public:
  void ReplyFromContent(TMsgContent *C, TUser *U, TMailFolder *F, const std::u16string &A, TMsgTextSelection *S,
                        const std::u16string &T, TMsgEditOptions O, const std::u16string &Tpl) override {
    TRecordingEditor::ReplyFromContent(C, U, F, A, S, T, O, Tpl);
    Quoted = S ? S->GetTextW() : u"";
    Subject = C ? C->GetFieldW(u"Subject", u",") : u"";
  }
  void ForwardFromContent(TMsgContent *C, TMsgEditOptions O) override {
    TRecordingEditor::ForwardFromContent(C, O);
    Subject = C ? C->GetFieldW(u"Subject", u",") : u"";
  }
  std::u16string Quoted, Subject;
};

const std::string kInner =
    "From: Carol <carol@example.org>\r\nSubject: inner subject\r\nMIME-Version: 1.0\r\n"
    "Content-Type: multipart/mixed; boundary=\"I\"\r\n\r\n"
    "--I\r\nContent-Type: text/plain; charset=utf-8\r\n\r\nInner text\r\n"
    "--I\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Disposition: attachment; filename=\"notes.txt\"\r\n\r\n"
    "Second inner part\r\n--I--\r\n";

const std::string kOuter =
    "From: Alice <alice@example.org>\r\nTo: bob@example.org\r\nSubject: outer subject\r\nMIME-Version: 1.0\r\n"
    "Content-Type: multipart/mixed; boundary=\"O\"\r\n\r\n"
    "--O\r\nContent-Type: text/plain; charset=utf-8\r\n\r\nOuter text\r\n"
    "--O\r\nContent-Type: message/rfc822\r\n\r\n" + kInner + "\r\n--O--\r\n";

class InViewer : public ConfigItemsTest {
protected:
  void SetUp() override {
    ConfigItemsTest::SetUp();
    SetMainThread();
    User = std::make_unique<TUser>();
    User->AfterConstruction();
    User->SetName(u"a");
    MsgEditorHooks().OpenEditor = [this](TUser *U, TCreateMsgEditPurpose P) -> IMsgEditor * {
      Editors.push_back(std::make_unique<TQuotingEditor>());
      Editors.back()->Purpose = P;
      Editors.back()->User = U;
      return Editors.back().get();
    };
    Outer = std::make_unique<TMsgViewFrame>(Controls);
    Outer->Setup(false, 0, nullptr);
    TMsgContent *C = Messages.Load(kOuter);
    C->User = User.get();
    Outer->LoadMessage(C);
  }
  void TearDown() override {
    Outer.reset();
    MsgEditorHooks() = TMsgEditorHooks();
    ConfigItemsTest::TearDown();
  }
  // Makes the outer frame anew with the owner's handler (may be none) beside
  // the list pane, shows the outer message in it and opens its attached one.
  TMsgInViewer *OpenAttachedBeside(IMsgViewFrameCmdHandler *Handler, TMsgListPane &Pane) {
    Outer.reset();
    Outer = std::make_unique<TMsgViewFrame>(Controls);
    Outer->Setup(false, 0, Handler);
    Outer->SetListPane(&Pane);
    TMsgContent *C = Messages.Load(kOuter);
    C->User = User.get();
    Outer->LoadMessage(C);
    return OpenAttached();
  }
  // Opens the attached message's tab; the viewer that shows it.
  TMsgInViewer *OpenAttached() {
    for (std::size_t i = 0; i < Outer->ViewableParts().size(); ++i)
      if (Outer->ViewableParts()[i].Part->GetAStr(8) == "MESSAGE") {
        Controls.Tabs().SetTabIndex(static_cast<int>(i));
        return dynamic_cast<TMsgInViewer *>(Outer->CurrentViewer());
      }
    return nullptr;
  }

  std::unique_ptr<TUser> User;
  TParsedMessages Messages;
  TNestingControls Controls;
  std::unique_ptr<TMsgViewFrame> Outer;
  std::vector<std::unique_ptr<TQuotingEditor>> Editors;
};

// Without an owner's handler the outer frame's list pane takes the nested
// frame's message commands: "new message" (12) opens an editor for the
// pane's account, where before it went nowhere.
TEST_F(InViewer, WithoutAnOwnersHandlerTheListPaneTakesTheNestedCommands) {
  TMsgListPane Pane(0);
  User->SetOKPassword(true);
  MsgListWindowHooks().SelectAccount = [this](bool) { return User.get(); };
  ASSERT_NE(OpenAttachedBeside(nullptr, Pane), nullptr);
  ASSERT_NE(Outer->CmdHandler(), nullptr);
  TTestNestedFrame &N = *Controls.Nesting.Last;
  EXPECT_EQ(N.F.CmdHandler(), Outer->CmdHandler());
  ASSERT_TRUE(N.MenuCommand);
  N.MenuCommand(12);
  ASSERT_EQ(Editors.size(), 1u);
  EXPECT_EQ(Editors[0]->Purpose, cemNewMessage);
  EXPECT_EQ(Editors[0]->User, User.get());
  // The pane shows no folder: the attached message has nowhere to go.
  N.MenuCommand(5);
  Outer.reset();
  MsgListWindowHooks() = TMsgListWindowHooks();
}

}  // namespace

// The nested frame shows the inner message's own tabs, and moves through them.
TEST_F(InViewer, NestedFrameShowsTheInnerTabs) {
  TMsgInViewer *V = OpenAttached();
  ASSERT_NE(V, nullptr);
  TMsgViewFrame *N = V->Nested();
  ASSERT_NE(N, nullptr);
  EXPECT_EQ(N->ViewerWindowID(), -1);
  ASSERT_EQ(N->ViewableParts().size(), 2u);
  EXPECT_EQ(N->ActivePart(), 0);
  EXPECT_NE(N->TextW(false).find(u"Inner text"), std::u16string::npos);
  EXPECT_TRUE(V->HasTabs());
  // The outer frame's tab command goes into the nested frame first.
  EXPECT_TRUE(Outer->NextTab(false));
  EXPECT_EQ(N->ActivePart(), 1);
  EXPECT_NE(N->TextW(false).find(u"Second inner part"), std::u16string::npos);
  EXPECT_FALSE(V->NextTab(false));  // the last inner tab
  EXPECT_TRUE(V->NextTab(true));
  EXPECT_EQ(N->ActivePart(), 0);
  EXPECT_EQ(V->ViewType(), vtMSG);
}

// Shown, the nested frame places its parts anew: the tabs of its two parts show.
TEST_F(InViewer, ShowingTheViewerPlacesTheNestedTabs) {
  TMsgInViewer *V = OpenAttached();
  ASSERT_NE(V, nullptr);
  auto &Tabs = Controls.Nesting.Last->Controls.TabsShown;
  Tabs.clear();
  V->IsShown();
  ASSERT_EQ(Tabs.size(), 1u);
  EXPECT_TRUE(Tabs[0]);
}

// An empty part shows no message: the frame refuses the tab.
TEST_F(InViewer, UnparsablePartIsRefused) {
  TRecordingFrame F;
  TNestingHost Host;
  F.Panel = &Host;
  TMsgInViewer V(&F);
  V.Activate(&Host);
  TAttachRawStream Empty(new TMemoryStream(std::string()), true);
  std::int64_t Size = 0;
  EXPECT_FALSE(V.LoadContent(Empty, Size));
  EXPECT_EQ(V.CurAttach, nullptr);
  EXPECT_FALSE(V.HasSelection());
  EXPECT_EQ(V.GetSelection(), nullptr);
}

// A reply to the attached message whose shown part was decrypted quotes
// that text and turns encryption on; the options follow the command.
TEST_F(InViewer, ReplyQuotesDecryptedPartAndEncrypts) {
  TMsgInViewer *V = OpenAttached();
  ASSERT_NE(V, nullptr);
  V->Nested()->GetActivePart()->SetBool(in_viewer_id::DecryptedPart, true);
  Outer->HandleReplyFwd(0);
  ASSERT_EQ(Editors.size(), 1u);
  TQuotingEditor &E = *Editors[0];
  EXPECT_EQ(E.Purpose, cemReply);
  EXPECT_EQ(E.Setup, "reply.content");
  EXPECT_EQ(E.Subject, u"inner subject");
  EXPECT_EQ(E.Options, MeoBit(meoQuotes) | MeoBit(meoReplySelection));
  EXPECT_NE(E.Quoted.find(u"Inner text"), std::u16string::npos);
  EXPECT_TRUE(E.Encrypt);
  EXPECT_EQ(E.Shown, 1);

  V->Nested()->GetActivePart()->SetBool(in_viewer_id::DecryptedPart, false);
  Outer->HandleReplyFwd(2);
  ASSERT_EQ(Editors.size(), 2u);
  EXPECT_EQ(Editors[1]->Options, MeoBit(meoQuotes) | MeoBit(meoReplyAll));
  EXPECT_FALSE(Editors[1]->Encrypt);
  EXPECT_TRUE(Editors[1]->Quoted.empty());
}

// Forwarding (command 1) with MIME forwarding on adds the attached message as "1.EML".
TEST_F(InViewer, MimeForwardAddsTheMessageAsAPart) {
  User->SetBool(accv::UseMimeForward, true);
  TMsgInViewer *V = OpenAttached();
  ASSERT_NE(V, nullptr);
  V->HandleReplyFwd(1);
  ASSERT_EQ(Editors.size(), 1u);
  TQuotingEditor &E = *Editors[0];
  EXPECT_EQ(E.Purpose, cemForward);
  EXPECT_EQ(E.Setup, "forward.content");
  EXPECT_EQ(E.Subject, u"inner subject");
  ASSERT_EQ(E.Parts.size(), 1u);
  TAttach &P = *E.Parts[0];
  EXPECT_EQ(P.GetFileNameW(), u"1.EML");
  EXPECT_EQ(P.GetAStr(attach_id::ContentType), "message/rfc822");
  EXPECT_TRUE(P.GetBool(attach_id::IsMessagePart));
  std::unique_ptr<TMemoryStream> Data = P.GetMemStream();
  ASSERT_NE(Data, nullptr);
  EXPECT_NE(Data->DataString().find("Subject: inner subject"), std::string::npos);

  // Without MIME forwarding, and for the other forward, no part is added.
  User->SetBool(accv::UseMimeForward, false);
  V->HandleReplyFwd(1);
  V->HandleReplyFwd(4);
  ASSERT_EQ(Editors.size(), 3u);
  EXPECT_TRUE(Editors[1]->Parts.empty());
  EXPECT_EQ(Editors[2]->Options, MeoBit(meoEditAsNew));
}

// Printing from the attached message prints the inner message.
TEST_F(InViewer, PrintsTheInnerMessage) {
  TMsgInViewer *V = OpenAttached();
  ASSERT_NE(V, nullptr);
  struct TCall {
    std::u16string Subject;
    std::uint8_t Options;
    std::int32_t Tab, Profile, Group;
    bool Kludges;
  };
  std::vector<TCall> Calls;
  V->PrintContent = [&](TMsgContent *C, std::uint8_t O, std::int32_t Tab, bool K, const std::u16string &,
                        std::int32_t Profile, std::int32_t Group) {
    Calls.push_back({C->GetFieldW(u"Subject", u","), O, Tab, Profile, Group, K});
  };
  EXPECT_FALSE(V->PrintSelf());
  ASSERT_EQ(Calls.size(), 1u);
  EXPECT_EQ(Calls[0].Subject, u"inner subject");
  EXPECT_EQ(Calls[0].Options, viewer::PrintOption(viewer::pimManual));
  EXPECT_EQ(Calls[0].Tab, static_cast<std::int32_t>(V->Nested()->CurrentPartPos()));
  EXPECT_EQ(Calls[0].Profile, -2);
  EXPECT_EQ(Calls[0].Group, 0);
  EXPECT_FALSE(Calls[0].Kludges);
  V->ProcessFrameCommand(10);
  EXPECT_EQ(Calls.size(), 2u);
}

// The nested frame's numeric commands come to the viewer, and it knows the
// outer frame's list pane; the message commands go to the outer frame's
// owner with the attached message as a file of its own.
TEST_F(InViewer, NestedCommandsReachTheViewerAndTheOuterOwner) {
  TFileKeepingHandler Handler;
  TMsgListPane Pane(0);
  ASSERT_NE(OpenAttachedBeside(&Handler, Pane), nullptr);
  TTestNestedFrame &N = *Controls.Nesting.Last;
  EXPECT_EQ(N.F.ListPane(), &Pane);
  EXPECT_EQ(N.F.CmdHandler(), &Handler);
  EXPECT_EQ(N.MenusBuilt, 1);
  ASSERT_TRUE(N.MenuCommand);

  // The nested frame's "reply" (11) replies to the attached message.
  N.MenuCommand(11);
  ASSERT_EQ(Editors.size(), 1u);
  EXPECT_EQ(Editors[0]->Purpose, cemReply);
  EXPECT_EQ(Editors[0]->Subject, u"inner subject");

  N.MenuCommand(5);
  ASSERT_EQ(Handler.Files.size(), 1u);
  EXPECT_NE(Handler.Contents[0].find("Subject: inner subject"), std::string::npos);
  EXPECT_EQ(Handler.Contents[0].find("outer subject"), std::string::npos);
  EXPECT_NE(access(Utf16ToUtf8(Handler.Files[0]).c_str(), F_OK), 0) << "the file is gone after the call";

  N.MenuCommand(12);
  EXPECT_EQ(Handler.NewMessages.size(), 1u);

  for (int Cmd : {6, 7, 8, 13, 20, 21, 22, 23, 24, 25}) N.MenuCommand(Cmd);
  EXPECT_EQ(Controls.Nesting.OwnerCommands, (std::vector<int>{7, 8, 21, 22, 23, 24}));
  Outer.reset();
}
