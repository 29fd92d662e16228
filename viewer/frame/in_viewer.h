#pragma once
// TMsgInViewer shows an attached message (message/rfc822) in a message view
// frame nested in the outer one: the inner message gets its own tabs,
// viewers and header settings (those of viewer tag 3). Replies and forwards
// to it are built from the attached part by the message editor; printing
// prints the inner message.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "viewer/frame/msg_view_frame.h"

// A nested frame with its controls, made inside the outer frame's view panel.
class TNestedViewFrame : public TViewControl {
public:
  virtual TMsgViewFrame &Frame() = 0;
  // The numeric menu commands of the nested frame go to Handler.
  virtual void SetMenuCommand(std::function<void(int Cmd)> Handler) = 0;
  // The nested frame was set up: its menus are built anew on its
  // collections and those the outer frame adds.
  virtual void CollectionsChanged() {}
};

// A view panel that can hold a nested frame.
class TNestedFrameHost {
public:
  virtual ~TNestedFrameHost() = default;
  virtual std::unique_ptr<TNestedViewFrame> MakeNestedFrame() = 0;
  // A numeric menu command for the owner of the frame the panel belongs to.
  virtual void OwnerMenuCommand(int) {}
};

// Values of a part that mark what the security state shows in its place.
namespace in_viewer_id {
constexpr std::int32_t DecryptedPart = 3060;
constexpr std::int32_t SecurityPage = 3043;
}  // namespace in_viewer_id

class TMsgInViewer : public TMsgPartViewer {
public:
  explicit TMsgInViewer(TPartViewerFrame *AFrame);
  ~TMsgInViewer() override;
  const char *ClassName() const override { return "TMsgInViewer"; }

  // Makes the nested frame once inside ParentCtl (a TNestedFrameHost).
  void Activate(TViewParent *ParentCtl) override;
  // Saves the nested frame's header settings and frees it.
  void DestroyCtl() override;
  TViewControl *MainControl() override { return eMsg.get(); }
  // Parses A's data as a message and shows it; false when it does not parse or load.
  bool LoadContent(TAttach &A, std::int64_t &DecodedSize) override;
  void ClearContent() override;
  // The nested frame places its attachments and tabs anew.
  void IsShown() override;
  std::string _SelectedText() override;
  std::u16string _SelectedTextW() override;
  std::u16string LastURLW() override;
  bool HasTabs() override;
  bool NextTab(bool Reverse) override;
  bool HasSelection() override;
  TMsgTextSelection *GetSelection() override;
  void CopyToClipboard() override;
  // Prints the attached message; false: the viewer printed.
  bool PrintSelf() override;
  bool CanHandleReplyFwd() override { return true; }
  void HandleReplyFwd(int Cmd) override { ProcessFrameCommand(Cmd); }
  TMsgPartViewType ViewType() override { return vtMSG; }

  // The nested frame's commands, and the replies and forwards passed on.
  void ProcessFrameCommand(int Cmd);
  TMsgViewFrame *Nested() { return eMsg ? &eMsg->Frame() : nullptr; }

  // The printing service (the program's by default): content, options, tab,
  // raw headers, selection, viewer profile and print group.
  std::function<void(TMsgContent *, std::uint8_t, std::int32_t, bool, const std::u16string &, std::int32_t,
                     std::int32_t)>
      PrintContent;

private:
  TMsgViewFrame *Outer();
  TUser *OuterUser();
  TMailFolder *OuterFolder();
  // The attached message loaded anew for a reply or forward (one use for
  // the caller); nullptr when it cannot be loaded.
  TMsgContent *LoadAttached();
  // The link last pointed at in the nested frame's viewer.
  std::u16string NestedURL();

  std::unique_ptr<TNestedViewFrame> eMsg;
  // The outer frame's panel the nested frame lives in.
  TNestedFrameHost *fHost = nullptr;
};
