#pragma once
// The message view frame without its widgets: it shows one loaded message
// (TMsgContent) as one tab per viewable part, chooses each tab's part viewer
// from the viewer class table, keeps two viewers alive and alternates
// between them, holds one use of the shown content, and opens links by its
// policy. The window side gives it its controls (TViewFrameControls) and
// forwards the tab strip's changes and the frame's timers to it.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "widgets/vista_tabs.h"
#include "msglist/pane/msglist_pane.h"
#include "viewer/parts/part_viewer.h"
#include "viewer/parts/picture_viewers.h"
#include "viewer/parts/viewer_classes.h"
#include "viewer/frame/attachments_pane.h"
#include "viewer/frame/find_bar.h"
#include "viewer/frame/header_block.h"

class TAttach;
class TForm;
class TMailFolder;
class TPropertyCollection;
class TUser;

enum TVFNotifyItem : unsigned { vfnProfileChanged, vfnHeadersChanged, vfnViewerChanged };
using TVFNotifyItems = TEnumSet<TVFNotifyItem, std::uint8_t>;

// What the frame asks of its owner for message-level work; the message list
// pane implements it.
class IMsgViewFrameCmdHandler {
public:
  virtual ~IMsgViewFrameCmdHandler() = default;
  virtual void VFCmdSaveToAddrBook(const std::u16string &Address) = 0;
  virtual void VFCmdDeleteMessage(bool Delete) = 0;
  virtual void VFCmdShowKludges(bool Show) = 0;
  // Saves the message file FileName (an attached message written out) as a message.
  virtual void VFCmdSaveFileAsMessage(const std::u16string &FileName) = 0;
  // A new message; URL is the link the command was given (may be empty).
  virtual void VFCmdCreateNewMessage(const std::u16string &URL) = 0;
  virtual void VFCmdOpenLink(const std::u16string &URL) = 0;
  virtual void VFCmdChangeMsgIndex() = 0;
};

// The controls of the frame as the frame drives them.
class TViewFrameControls {
public:
  virtual ~TViewFrameControls() = default;
  // pnView: the panel the viewers' controls live in.
  virtual TViewParent *ViewPanel() = 0;
  // tsTabs: the tab strip at the bottom of the view panel.
  virtual TMxVistaTabSetCore &Tabs() = 0;
  virtual void SetTabsVisible(bool V) = 0;
  // The tabs' captions or images changed.
  virtual void TabsChanged() {}
  virtual void SetViewVisible(bool V) = 0;
  // VistaBanner: the empty-state caption.
  virtual void SetBanner(const std::u16string &Caption, bool Visible) = 0;
  // pnRece: the retrieval strip.
  virtual void SetReceVisible(bool V) = 0;
  virtual void SetReceProgress(std::int64_t, std::int64_t) {}
  // eSize: the size of the shown part.
  virtual void SetSizeText(const std::u16string &) {}
  // An error box over the owner window.
  virtual void ErrorBox(const std::u16string &Text) = 0;
  // A Yes/No question over the owner window; true for Yes.
  virtual bool Confirm(const std::u16string &Text) = 0;
  // A warning asking Yes or No with No as the default; true for Yes.
  virtual bool WarnDefaultNo(const std::u16string &Text) { return Confirm(Text); }
  // The header block's rows, visibility or height are to be shown anew.
  virtual void HeaderChanged() {}
  // The owner window of the frame's boxes and dialogs (0: none).
  virtual HWND OwnerWindow() { return 0; }
  // The form the frame sits in, which owns the dialogs of its security
  // objects (nullptr: none of the program's forms).
  virtual TForm *OwnerForm() { return nullptr; }
  // The frame's window timers.
  virtual void StartTimer(int Id, int IntervalMs) = 0;
  virtual void StopTimer(int Id) = 0;
};

// The frame's window timers.
namespace vf_timer {
constexpr int Cleanup = 20, Clear = 21, Search = 22, Selection = 23, Rss = 24;
}

// The caption of the empty frame.
inline constexpr char16_t kNoMessageLoaded[] = u"No message loaded";

class TMsgViewFrame : public TPartViewerFrame, public IMsgViewFrame, public TPictureViewerFrame {
public:
  explicit TMsgViewFrame(TViewFrameControls &AControls);
  ~TMsgViewFrame();
  TMsgViewFrame(const TMsgViewFrame &) = delete;
  TMsgViewFrame &operator=(const TMsgViewFrame &) = delete;

  // Called once by the owner: the window kind (0 main window, 1 list viewer
  // window, 2 message finder, 3 redirect dialog, 4 form submitter, -1 framed)
  // and the command handler (may be nullptr).
  void Setup(bool IsFramed, int AViewerWindowID, IMsgViewFrameCmdHandler *ACmdHandler);

  // Shows C (nullptr clears the frame); the frame takes a use of its own.
  void LoadMessage(TMsgContent *C) override;
  // Rebuilds the parts and tabs from the current content.
  void ReloadContent() override;
  // Empties the frame; the banner shows a second later.
  void Clear() override;
  void NotifyChanges(TVFNotifyItems Items);

  // IMsgViewFrame and TPartViewerFrame.
  bool Visible() override { return true; }
  TMsgContent *Content() override { return fContent; }
  TMsgTextSelection *Selection() override;
  TViewParent *ViewPanel() override { return fControls.ViewPanel(); }
  // Opens a link: web, mail, news and message links at once, anything else
  // only after the user said Yes to the full target.
  void OpenURL(const std::u16string &URL) override;
  void VFCmdOpenLink(const std::u16string &URL) override { OpenURL(URL); }
  void EnableZoomCommands() override {}

  // The viewable parts in tab order: caption and part.
  struct TViewablePart {
    std::u16string Caption;
    TAttach *Part;
  };
  const std::vector<TViewablePart> &ViewableParts() const { return fViewablePartsW; }
  // The parts with a file name (the attachment list).
  const std::vector<TAttach *> &Attachments() const { return fAttachmentsW; }

  // Viewer access; nullptr, false or -1 when no part is shown.
  int CurrentPage();
  void SetCurrentPage(int Idx);
  int InvisibleIndex() { return CurrentPage() == 0 ? 1 : 0; }
  TMsgPartViewer *CurrentViewer();
  TMsgPartViewer *Viewer(int Slot) { return fViewers[Slot].get(); }
  int ActivePart() const { return fActivePart; }
  TAttach *GetActivePart();
  std::int64_t CurrentPartPos();
  int GetTopViewPos();
  bool ScrollContent(TVFScrollCode ScrollCode);
  bool HasSelection();
  std::u16string TextW(bool ForQuote);
  std::u16string SelectedTextW();
  void CopyToClipboard();
  void SelectAll();
  // Selects the tab of A when A is viewable; true when A has a tab.
  bool SelectAttachTab(TAttach *A);
  // The next (or previous) tab, wrapping; true only when it did not wrap.
  bool NextTab(bool Reverse);

  // The current viewer's whole text as a selection with one use for the
  // caller (nullptr without one); Selection gives its selected text so.
  TMsgTextSelection *CurrentText();
  // The current viewer answers replies and forwards itself.
  bool HandlesReplyFwd();
  void HandleReplyFwd(int Cmd);
  // The viewers' selection changed: the owner hears of it 100 ms later, so
  // that a drag does the work once.
  void NotifySelectionChange() override { fControls.StartTimer(vf_timer::Selection, 100); }
  // Retrieval progress of a message (window message 1044): shown only for
  // the message the frame waits for. Answers 10.
  int RetrievalProgress(void *Folder, std::int32_t Pos, std::int64_t Current, std::int64_t Max);

  // The tab strip's change: opens tab NewTab; false refuses the change.
  bool TabChange(int NewTab);
  // The frame became visible (window message 1034): the attachment pane is
  // placed anew and a nested frame shows its tabs only for two parts or more.
  void PlaceParts();
  // The frame's menus were built anew (window message 1438): the current
  // viewer is activated again, so that it takes the new view popup, and the
  // zoom commands are enabled.
  void MenusRebuilt();
  void OnTimer(int Id);
  // The RSS entire text has arrived: the tab stops showing its progress.
  void RssEntireTextLoaded();

  // Smileys: with them on, every HTML document of the frame passes through
  // the program's smiley preprocessor. Writing stores the viewer option too
  // and shows the current part again.
  render::TPreprocessor *SmileyPreprocessor() override { return fPreproc; }
  bool ShowSmileys() const { return fShowSmileys; }
  void SetShowSmileys(bool V);
  // The current viewer loads its part again.
  void Preprocess();
  // Whether the smiley command is enabled: smileys exist and the current
  // viewer is not the plain-text editor.
  bool SmileysEnabled();
  // Reads the smiley lists again when asked, then every frame shows its part again.
  static void UpdateSmileys(bool ReloadAll);
  // Turns smileys on or off in every frame.
  static void SetShowSmileysAll(bool V);

  // The raw-header option: writing reloads the shown message.
  bool ShowKludges() const { return fShowKludges; }
  void SetShowKludges(bool V);

  // Makes the viewer of a class; the default makes the program's viewers
  // (nullptr for a class that has no viewer here).
  std::function<std::unique_ptr<TMsgPartViewer>(const TMsgPartViewerClass &, TPartViewerFrame *)> CreateViewer;
  // The choice between the program's HTML viewer and a browser-hosted view.
  std::function<bool()> UseOwnHtmlViewer = [] { return true; };
  // Told, with the frame, whenever the frame drops its message.
  std::function<void(TMsgViewFrame &)> OnContentFree;
  // The owner's selection-change event.
  std::function<void(TMsgViewFrame &)> OnSelectionChange;
  // The quick-reply pane is told of a new message.
  std::function<void(TMsgContent *)> OnMessageChanged;
  // The security menu and button are built for the shown message and part
  // (nullptr: the message alone): run by every tab change and by a reload
  // that leaves nothing to view. Its failures show in the error box.
  std::function<void(TAttach *)> OnSecurityMenu;

  // The header block, the find bar and the attachments of the frame.
  THeaderBlock &Header() { return fHeader; }
  TVFFindBar &FindBar() { return fFindBar; }
  TVFAttachPane &AttachPane() { return fAttachPane; }
  // The account and folder of the shown message (nullptr without one).
  TUser *User();
  TMailFolder *Folder();
  // The header block's switch and the part-size option.
  bool HeaderVisible() const { return fHeaderVisible; }
  void SetHeaderVisible(bool V);
  bool ShowSize() const { return fShowSize; }
  void SetShowSize(bool V);
  // The block shows: a message and the header on, or the attachment button
  // with attachments, or security items; cut to a 40-pixel strip with the header off.
  bool HeaderBlockVisible();
  bool HeaderStripOnly() { return HeaderBlockVisible() && !fHeaderVisible; }
  // The security menu has items (set by the security state).
  bool SecurityItems = false;
  // The settings of a viewer context (the window kind), read and written.
  void LoadHdrData(int ViewerTag);
  void SaveHdrData(int ViewerTag);
  // The clock of the header rows (unset arrival times show it).
  std::function<TDateTime()> Now = [] { return NowLocal(); };
  // A command of the header block's menus with its value ("ShowHeaders",
  // "ShowCurrentPartSize", "HeaderItems" with one header name a line,
  // "EditHeaders", "EditHeaderLayout"); false when it is not one of them.
  bool HandleHeaderCommand(const std::u16string &Cmd, const std::u16string &Value);
  // Shows a failure in the frame's error box.
  void ReportError(const std::u16string &Text) { fControls.ErrorBox(Text); }
  // The form the frame sits in (nullptr: none).
  TForm *OwningForm() { return fControls.OwnerForm(); }
  // A click on an address header posts a new message to its values.
  void AddressHeaderClick(const std::u16string &HeaderName, const std::u16string &ClickedText);

  // ---- The frame's commands, security state and remote images
  // (frame_commands.h, frame_security.h, remote_image_button.h).
  // The view popup every viewer control gets (nullptr: their own menus);
  // set before the first message loads.
  TViewPopup *ViewPopup() override { return fViewPopup; }
  void SetViewPopup(TViewPopup *P) { fViewPopup = P; }
  // How picture viewers fit their pictures ("view", "full" or "width") and
  // their popup (nullptr: none); set before the first picture loads.
  std::u16string PictureViewerFitImage() override { return fPictureFit; }
  void SetPictureViewerFitImage(const std::u16string &V) { fPictureFit = V; }
  TViewPopup *PictureViewerPopup() override { return fPicturePopup; }
  void SetPictureViewerPopup(TViewPopup *P) { fPicturePopup = P; }
  // The commands follow a selection change, after the owner heard of it.
  std::function<void()> OnSelectionCommands;
  // The remote-image button is computed anew.
  std::function<void(bool Recalc)> OnCheckImgDownLoadButton;
  void CheckImgDownLoadButton(bool Recalc) override {
    if (OnCheckImgDownLoadButton) OnCheckImgDownLoadButton(Recalc);
  }
  // ---- end

  int ViewerWindowID() const { return fViewerWindowID; }
  // The owner's command handler; without one given to Setup, the list
  // pane's (SetListPane): its commands act on the pane's messages.
  IMsgViewFrameCmdHandler *CmdHandler() const { return fCmdHandler ? fCmdHandler : fPaneCmdHandler.get(); }
  // The message list pane beside the frame. Its commands ("MsgCtl") stand
  // beside the frame's own in the frame's window, so that the [MsgCtl] items
  // of the frame's menus act on the pane.
  void SetListPane(TMsgListPane *P);
  TMsgListPane *ListPane() const { return fListPane; }
  // The collections the frame's window binds its menus to: the frame's own
  // (Own, when given) first, then the list pane's.
  std::vector<TPropertyCollection *> WindowCollections(TPropertyCollection *Own = nullptr) const;

  // What the frames of the program share: the view type and the part id of
  // the part shown last in any frame, and whether the last RSS part opened
  // was an item's link part.
  static TMsgPartViewType LastViewType;
  static std::int32_t LastPartID;
  static bool LastRssLinkOpened;
  static const std::vector<TMsgViewFrame *> &Frames();
  // Every frame binds its shown headers to the stored definitions anew and
  // shows its rows again (the main window's request 34).
  static void BuildHeaderMenusAll() { NotifyAllFrames(TVFNotifyItems{vfnHeadersChanged}); }
  // Applies NotifyChanges to every frame.
  static void NotifyAllFrames(TVFNotifyItems Items);

private:
  void DropContent();
  void SecurityMenu(TAttach *A);
  std::u16string MakeCaption(TAttach &A, bool &FirstHtml, bool &FirstPlain, int &Counter);

  TViewFrameControls &fControls;
  THeaderBlock fHeader;
  TVFFindBar fFindBar;
  TVFAttachPane fAttachPane;
  bool fHeaderVisible = true;
  bool fShowSize = false;
  // The account whose search texts the find box lists.
  TUser *fHistoryUser = nullptr;
  TMsgContent *fContent = nullptr;  // one use held
  std::unique_ptr<TAttach> fKludges;
  std::vector<TViewablePart> fViewablePartsW;
  std::vector<TAttach *> fAttachmentsW;
  std::unique_ptr<TMsgPartViewer> fViewers[2];
  int fActivePart = -1;
  int fCurrentPage = -1;
  int fRssEntireTextTab = -1;
  int fRssImage = 0;
  // The message waited for; nothing sets it yet, so the strip stays hidden.
  void *fWaitFolder = nullptr;
  std::int32_t fWaitPos = -1;
  bool fShowKludges = false;
  bool fShowSmileys = false;
  render::TPreprocessor *fPreproc = nullptr;
  bool fIsFramed = false;
  int fViewerWindowID = 0;
  IMsgViewFrameCmdHandler *fCmdHandler = nullptr;
  std::unique_ptr<IMsgViewFrameCmdHandler> fPaneCmdHandler;  // of fListPane
  TViewPopup *fViewPopup = nullptr;
  TViewPopup *fPicturePopup = nullptr;
  std::u16string fPictureFit = u"view";
  TMsgListPane *fListPane = nullptr;
};
