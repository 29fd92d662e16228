#pragma once
// The header block as a widget (pnHeader): the header grid (xtAddr) in
// pnHdrLeft, the part-size box eSize and the attachment button at the
// right. It refills itself from the frame and takes the height its rows
// need, or the 40-pixel strip while only the attachment button shows.

#include <QPixmap>
#include <QWidget>

#include <array>
#include <cstdint>
#include <functional>

#include "viewer/frame/sender_picture.h"

class QLabel;
class QMenu;
class QToolButton;
class TMsgViewFrame;
class TXTreeView;
class TXTHeaderViewerItems;
class TVFCommands;
class TVFRemoteImages;
class TVFSecurity;
struct THeaderRow;
struct TVFHeaderCursor;

class TVFHeaderBlockWidget : public QWidget {
public:
  TVFHeaderBlockWidget(TMsgViewFrame &AFrame, QWidget *Parent);
  ~TVFHeaderBlockWidget() override;

  TXTreeView &Grid() { return *xtAddr; }
  TXTHeaderViewerItems &Items() { return *fItems; }
  QToolButton &AttachButton() { return *bAttach; }
  QLabel &SizeBox() { return *eSize; }
  QWidget &HdrLeft() { return *pnHdrLeft; }
  // The security button (pnSecurity, bSecurity) with its popup, the
  // remote-image button (pnImgDwnload, iImgDownload) with its download menu,
  // and the sender picture (pnImage, xImage).
  QWidget &SecurityPanel() { return *pnSecurity; }
  QToolButton &SecurityButton() { return *bSecurity; }
  QMenu &SecurityMenu() { return *pSecurity; }
  QWidget &ImagePanel() { return *pnImgDwnload; }
  QToolButton &ImageButton() { return *iImgDownload; }
  QMenu &ImageMenu() { return *fImgMenu; }
  QWidget &PicturePanel() { return *pnImage; }
  QLabel &Picture() { return *xImage; }
  TVFSenderPicture &SenderPicture() { return fPicture; }

  // The frame's commands, security state and remote images the block shows
  // and runs (set once by the frame widget).
  void SetFrameParts(TVFCommands *Commands, TVFSecurity *Security, TVFRemoteImages *Images);
  // The security menu or the remote-image state changed.
  void SecurityChanged();
  void ImagesChanged();
  // The sender picture is fetched anew (an option changed); in every frame's
  // header block at once.
  void UpdateRogue();
  static void UpdateRogueAll();
  // Tab in the grid moves the focus here (the message body); Shift+Tab to
  // the control before the frame.
  std::function<void()> FocusBody;
  // The popup menu of the frame's layout linked to Name (nullptr: none, the
  // block's own menus stand in).
  std::function<QMenu *(const char *Name)> DefinedPopup;
  // What lies under the grid's cursor now.
  TVFHeaderCursor Cursor();

  // Rows, visibility and height anew from the frame.
  void Refill();
  void SetSizeText(const std::u16string &Text);
  // The header popup for the row under the cursor, as the popup shows it.
  QMenu *MakeHeaderPopup(QWidget *Parent);

protected:
  void resizeEvent(QResizeEvent *Event) override;
  bool eventFilter(QObject *Watched, QEvent *Event) override;

private:
  void PlaceButtons();
  void SampleGridBackground(QWidget &Panel);
  void TabOut(bool Backward);
  void FillPicture();
  void FillImageMenu();
  void UpdateHeight();
  void Report(const std::u16string &Text);

  TMsgViewFrame &fFrame;
  QWidget *pnHdrLeft = nullptr;
  TXTreeView *xtAddr = nullptr;
  TXTHeaderViewerItems *fItems = nullptr;
  QLabel *eSize = nullptr;
  QToolButton *bAttach = nullptr;
  QMenu *fAttachMenu = nullptr;
  QWidget *pnSecurity = nullptr;
  QToolButton *bSecurity = nullptr;
  QMenu *pSecurity = nullptr;
  QWidget *pnImgDwnload = nullptr;
  QToolButton *iImgDownload = nullptr;
  QMenu *fImgMenu = nullptr;
  QWidget *pnImage = nullptr;
  QLabel *xImage = nullptr;
  TVFSenderPicture fPicture;
  QPixmap fPicturePix;
  // The message the picture was fetched for, with its sender and subject
  // (a later message may come at the same address).
  const void *fPictureOf = nullptr;
  std::u16string fPictureKey;
  TVFCommands *fCommands = nullptr;
  TVFSecurity *fSecurity = nullptr;
  TVFRemoteImages *fImages = nullptr;
  // The header pane colours the grid has (none set yet).
  std::array<std::uint32_t, 10> fColors{0x1FFFFFFFu, 0x1FFFFFFFu, 0x1FFFFFFFu, 0x1FFFFFFFu, 0x1FFFFFFFu,
                                        0x1FFFFFFFu, 0x1FFFFFFFu, 0x1FFFFFFFu, 0x1FFFFFFFu, 0x1FFFFFFFu};
};
