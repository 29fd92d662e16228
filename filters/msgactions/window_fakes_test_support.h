/*
 * Lets tests run actions that would open editors or ask questions, with no window shown.
 * TEditorDesk points the editor hooks at itself and owns the editors they open, while
 * TBoxesInstalled routes message boxes to a script for as long as it lives. Both undo this in
 * their destructors, so a test keeps them as locals and reads the recorded fields before they go.
 */
#pragma once
// Stand-ins for the windows the content actions talk to: a message editor
// that records how it was set up, the editor and viewer hooks pointed at a
// list of such editors, and message boxes answered from a script.

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "filters/msgactions/msg_window_hooks.h"
#include "foundation/message_boxes.h"
#include "model/attachments.h"
#include "model/msg_actions.h"

// The set-up calls write into the same fields, so these show the last call, and a value that a
// call does not take keeps what it had. Parts and SentActions collect over several calls and own
// what they are given.
class TRecordingEditor : public IMsgEditor {
public:
  TUser *User = nullptr;
  TMailFolder *Org = nullptr;
  std::uint32_t Tag = 0;
  TCreateMsgEditPurpose Purpose = cemNewMessage;
  std::string Setup;  // which set-up call was made
  TMailFolder *Folder = nullptr;
  std::int32_t Index = -1;
  TMsgEditOptions Options = 0;
  std::u16string Template, Address, Text;
  bool HadContent = false, NoForward = false, Encrypt = false;
  int Fronted = 0, Shown = 0;
  std::vector<std::unique_ptr<TAttach>> Parts;
  std::vector<std::unique_ptr<TMailMessageAction>> SentActions;

  void SetUser(TUser *U) override { User = U; }
  void SetOrganisation(TMailFolder *F) override { Org = F; }
  void SetReplyTag(std::uint32_t T) override { Tag = T; }
  void Show() override { ++Shown; }
  void BringToFront() override { ++Fronted; }
  void Refocus(bool) override {}
  HWND Handle() override { return 0; }
  bool IsReplyTo(TMailFolder *F, std::int32_t I, std::uint32_t T) override {
    // The prefix test accepts both "reply.content" and "reply.base". A reply from content sets no
    // index, so on a fresh editor it matches only index -1. The tag compared is the one given
    // through SetReplyTag, not an argument of the reply call.
    return Setup.rfind("reply", 0) == 0 && F == Folder && I == Index && T == Tag;
  }
  bool EditsMessage(TMailFolder *F, std::int32_t I) override { return Setup == "edit" && F == Folder && I == Index; }
  void ReplyFromContent(TMsgContent *C, TUser *, TMailFolder *F, const std::u16string &A, TMsgTextSelection *,
                        const std::u16string &T, TMsgEditOptions O, const std::u16string &Tpl) override {
    Setup = "reply.content";
    HadContent = C != nullptr;
    Folder = F;
    Address = A;
    Text = T;
    Options = O;
    Template = Tpl;
  }
  void ReplyFromBase(TUser *, TMailFolder *F, std::int32_t I, std::uint32_t, const std::u16string &A,
                     TMsgTextSelection *, const std::u16string &T, TMsgEditOptions O,
                     const std::u16string &Tpl) override {
    Setup = "reply.base";
    Folder = F;
    Index = I;
    Address = A;
    Text = T;
    Options = O;
    Template = Tpl;
  }
  void EditExisting(TMsgContent *C, TMailFolder *F, std::int32_t I, std::uint32_t, std::uint32_t) override {
    Setup = "edit";
    HadContent = C != nullptr;
    Folder = F;
    Index = I;
  }
  void QuickReply(TMsgContent *, const std::u16string &Body, const std::u16string &A, bool) override {
    Setup = "quick";
    Text = Body;
    Address = A;
  }
  void ForwardFromBase(TUser *, TMailFolder *F, std::int32_t I, std::uint32_t, TMsgEditOptions O,
                       const std::u16string &Tpl) override {
    Setup = "forward.base";
    Folder = F;
    Index = I;
    Options = O;
    Template = Tpl;
  }
  void ForwardFromContent(TMsgContent *C, TMsgEditOptions O) override {
    Setup = "forward.content";
    HadContent = C != nullptr;
    Options = O;
  }
  void SetNoForward() override { NoForward = true; }
  void SetProperty(std::uint32_t Id, bool V) override {
    // Other properties are ignored and leave no trace in the record.
    if (Id == kEditorEncryptProperty) Encrypt = V;
  }
  void AddAttachments(std::vector<std::unique_ptr<TAttach>> P) override {
    for (auto &A : P) Parts.push_back(std::move(A));
  }
  void SetSentActions(std::vector<std::unique_ptr<TMailMessageAction>> A) override {
    for (auto &X : A) SentActions.push_back(std::move(X));
  }
};

// The editor hooks open recording editors, which stay open (in order) for the test.
struct TEditorDesk {
  // Holding the editors by pointer keeps the addresses given to the actions valid while the vector
  // grows.
  std::vector<std::unique_ptr<TRecordingEditor>> Editors;
  // The hooks capture this, so the desk must stay at its address until its destructor resets them.
  void Install() {
    MsgEditorHooks().OpenEditor = [this](TUser *, TCreateMsgEditPurpose P) -> IMsgEditor * {
      Editors.push_back(std::make_unique<TRecordingEditor>());
      Editors.back()->Purpose = P;
      return Editors.back().get();
    };
    MsgEditorHooks().OpenEditors = [this] {
      std::vector<IMsgEditor *> r;
      for (auto &E : Editors) r.push_back(E.get());
      return r;
    };
  }
  // The viewer hooks are reset too, though Install does not set them, so a test may point them at
  // its own objects while the desk lives.
  ~TEditorDesk() {
    MsgEditorHooks() = TMsgEditorHooks();
    MsgViewerHooks() = TMsgViewerHooks();
  }
};

// Message boxes answered in turn from a script (the default button once it is used up).
class TScriptedBoxes : public TMessageBoxPresenter {
public:
  int Show(const TMessageBoxRequest &R) override {
    // The text is recorded before an answer is chosen, so boxes beyond the end of the script show
    // up in Texts as well.
    Texts.push_back(R.Text);
    if (Answers.empty()) return DefaultButtonOf(R.Style);
    const int a = Answers.front();
    Answers.pop_front();
    return a;
  }
  std::deque<int> Answers;
  std::vector<std::u16string> Texts;
};

struct TBoxesInstalled {
  // Boxes is initialised before the constructor's body runs, so the presenter installed there
  // exists already. The test can go on adding answers and reading texts through this pointer.
  std::shared_ptr<TScriptedBoxes> Boxes = std::make_shared<TScriptedBoxes>();
  TBoxesInstalled() { SetMessageBoxPresenter(Boxes); }
  ~TBoxesInstalled() { SetMessageBoxPresenter(nullptr); }
};
