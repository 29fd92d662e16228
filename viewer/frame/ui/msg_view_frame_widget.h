#pragma once
// The message view frame as a widget: the empty-state banner, the view panel
// with the part viewers' controls, and the tab strip at its bottom, over the
// frame's Qt-free logic. Its owner embeds it as the message view of a list
// pane and hands it messages with LoadMessage.

#include <QLabel>
#include <QWidget>

#include <functional>
#include <map>
#include <memory>

#include "widgets/ui/vista_tab_set.h"
#include "foundation/image_lists.h"
#include "viewer/frame/msg_view_frame.h"
#include "viewer/parts/ui/part_view_controls.h"

class QMainWindow;
class TMailMessage;
class QSplitter;
class TGuiController;
class TQtViewPopup;
class TVFCommands;
class TVFRemoteImages;
class TVFSecurity;
class QTimer;
class QVBoxLayout;
class TFrQreply;
class TVFAttachListWidget;
class TVFFindBarWidget;
class TVFHeaderBlockWidget;

class TMsgViewFrameWidget : public QWidget,
                            public IMsgViewFrame,
                            public TViewFrameControls,
                            public TAttachPaneControls {
public:
  explicit TMsgViewFrameWidget(QWidget *Parent = nullptr);
  ~TMsgViewFrameWidget() override;

  TMsgViewFrame &Frame() { return *fFrame; }
  TQtViewPanel &ViewPanelWidget() { return *fView; }
  TMxVistaTabSet &TabStrip() { return *fTabs; }
  QLabel &Banner() { return *fBanner; }
  // The header block, the find bar and the attachments pane with its splitter.
  TVFHeaderBlockWidget &HeaderBlock() { return *fHeaderBlock; }
  TVFFindBarWidget &FindBarWidget() { return *fFindBar; }
  TVFAttachListWidget &AttachList() { return *fAttList; }
  QSplitter &AttachSplitter() { return *fAttSplit; }
  QWidget &PartView() { return *fViewArea; }
  // ---- The frame's commands, security state and remote images.
  TVFCommands &Commands() { return *fCommands; }
  TVFSecurity &Security() { return *fSecurity; }
  TVFRemoteImages &RemoteImages() { return *fImages; }
  // The hidden window the popup menus of the frame's layout collection are
  // built on; the view popup is its menu for "ViewPopupParent".
  QMainWindow &MenuHost() { return *fMenuHost; }
  // Builds the frame's menus on the frame's collections and the list pane's
  // (called again once the frame knows its list pane).
  void ApplyMenus();
  // Lets go of the frame's menus and popups (its list pane went, and the
  // window with it); ApplyMenus builds them again.
  void ReleaseMenus();
  // Gives the frame and its viewers the popups of the host's menus as built now.
  void TakeMenus();
  QMenu *ViewPopupMenu();
  // The controller that builds the menus (the program's when unset).
  static TGuiController *MenuController;
  // ---- end

  // The quick-reply panel below the view: shown with its pane, or hidden.
  // The pane exists while the panel is taller than 80 pixels.
  void ShowQuickReply(bool V, int Height = 100);
  TFrQreply *QReply() const { return fQReply; }
  QWidget &QReplyHost() { return *cpQreply; }
  // The list frame's reply for the pane (its owner's ReplyMessagesWithStr).
  std::function<void(TMsgContent *, const std::u16string &Body, const std::u16string &To, int Action, bool ReplyAll)>
      ReplyMessagesWithStr;

  // IMsgViewFrame, for the list pane that shows its messages here.
  bool Visible() override { return !isHidden(); }
  TMsgContent *Content() override { return fFrame->Content(); }
  void LoadMessage(TMsgContent *C) override { fFrame->LoadMessage(C); }
  // Shows the message read from its folder's base; the frame is emptied when
  // it cannot be read. False then.
  bool ShowMailMessage(TMailMessage *M);
  void Clear() override { fFrame->Clear(); }
  TMsgTextSelection *Selection() override { return fFrame->Selection(); }
  // Space reading pages the shown part (the codes are the parts' scroll codes).
  bool ScrollView(int Code) override { return fFrame->ScrollContent(static_cast<TVFScrollCode>(Code)); }
  void CheckQuickReply() override;
  bool VerifyShownMessage() override;

protected:
  bool eventFilter(QObject *Watched, QEvent *Event) override;
  bool focusNextPrevChild(bool Next) override;
  // The boxes over the owner window; tests answer them without a dialog.
  virtual void ShowError(const QString &Text);
  virtual bool AskYesNo(const QString &Text);
  // A warning whose default answer is No.
  virtual bool AskWarning(const QString &Text);

private:
  TViewParent *ViewPanel() override { return fView; }
  TMxVistaTabSetCore &Tabs() override { return fTabs->Core(); }
  void SetTabsVisible(bool V) override { fTabs->setVisible(V); }
  void TabsChanged() override { fTabs->update(); }
  void SetViewVisible(bool V) override;
  void SetBanner(const std::u16string &Caption, bool Visible) override;
  void SetReceVisible(bool V) override { fRece->setVisible(V); }
  void SetSizeText(const std::u16string &Text) override;
  void ErrorBox(const std::u16string &Text) override { ShowError(QString::fromStdU16String(Text)); }
  bool Confirm(const std::u16string &Text) override { return AskYesNo(QString::fromStdU16String(Text)); }
  bool WarnDefaultNo(const std::u16string &Text) override { return AskWarning(QString::fromStdU16String(Text)); }
  void HeaderChanged() override;
  // TAttachPaneControls.
  void FillList(const std::vector<std::pair<std::u16string, int>> &Items) override;
  std::vector<int> SelectedItems() override;
  void SelectAllItems() override;
  void SelectItem(int Index) override;
  void SetPaneVisible(bool V) override;
  void SetButtonVisible(bool V) override;
  void PlacePane(TVFAttachAlign Align, int Width) override;
  void SetSmallImages(bool Small) override;
  TSystemImageList *DragImages() override;
  int DragImageIndex(int Row, int) override { return Row; }
  void StartTimer(int Id, int IntervalMs) override;
  void StopTimer(int Id) override;
  // The program's form the frame's window is (nullptr for another window).
  TForm *OwnerForm() override;

  void PlaceFindBar();

  QVBoxLayout *fOuter = nullptr;
  TVFHeaderBlockWidget *fHeaderBlock = nullptr;
  TVFFindBarWidget *fFindBar = nullptr;
  QSplitter *fAttSplit = nullptr;
  TVFAttachListWidget *fAttList = nullptr;
  QWidget *fViewArea = nullptr;
  TVFAttachAlign fPlacedAlign = vfaLeft;
  QLabel *fBanner = nullptr;
  bool fBannerWanted = true;
  QLabel *fRece = nullptr;
  TQtViewPanel *fView = nullptr;
  TMxVistaTabSet *fTabs = nullptr;
  QSplitter *Sp_Qreply = nullptr;
  QWidget *cpQreply = nullptr;
  TFrQreply *fQReply = nullptr;
  bool fQReplyOn = false;
  std::map<int, QTimer *> fTimers;
  // The large icons of the attachment rows, made for a drag.
  std::unique_ptr<TSystemImageList> fDragIcons;
  std::unique_ptr<TMsgViewFrame> fFrame;
  // ---- The frame's commands, security state and remote images.
  void SetupCommands();
  std::unique_ptr<TVFCommands> fCommands;
  std::unique_ptr<TVFSecurity> fSecurity;
  std::unique_ptr<TVFRemoteImages> fImages;
  QMainWindow *fMenuHost = nullptr;
  std::unique_ptr<TQtViewPopup> fViewPopup;
  std::unique_ptr<TQtViewPopup> fPicturePopup;
  // ---- end
};
