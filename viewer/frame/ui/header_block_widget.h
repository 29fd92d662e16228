#pragma once
// The header block as a widget (pnHeader): the header grid (xtAddr) in
// pnHdrLeft, the part-size box eSize and the attachment button at the
// right. It refills itself from the frame and takes the height its rows
// need, or the 40-pixel strip while only the attachment button shows.

#include <QWidget>

#include <array>
#include <cstdint>

class QLabel;
class QMenu;
class QToolButton;
class TMsgViewFrame;
class TXTreeView;
class TXTHeaderViewerItems;
struct THeaderRow;

class TVFHeaderBlockWidget : public QWidget {
public:
  TVFHeaderBlockWidget(TMsgViewFrame &AFrame, QWidget *Parent);

  TXTreeView &Grid() { return *xtAddr; }
  TXTHeaderViewerItems &Items() { return *fItems; }
  QToolButton &AttachButton() { return *bAttach; }
  QLabel &SizeBox() { return *eSize; }
  QWidget &HdrLeft() { return *pnHdrLeft; }

  // Rows, visibility and height anew from the frame.
  void Refill();
  void SetSizeText(const std::u16string &Text);
  // The header popup for the row under the cursor, as the popup shows it.
  QMenu *MakeHeaderPopup(QWidget *Parent);

protected:
  void resizeEvent(QResizeEvent *Event) override;

private:
  void PlaceButtons();
  void UpdateHeight();
  void Report(const std::u16string &Text);

  TMsgViewFrame &fFrame;
  QWidget *pnHdrLeft = nullptr;
  TXTreeView *xtAddr = nullptr;
  TXTHeaderViewerItems *fItems = nullptr;
  QLabel *eSize = nullptr;
  QToolButton *bAttach = nullptr;
  QMenu *fAttachMenu = nullptr;
  // The header pane colours the grid has (none set yet).
  std::array<std::uint32_t, 10> fColors{0x1FFFFFFFu, 0x1FFFFFFFu, 0x1FFFFFFFu, 0x1FFFFFFFu, 0x1FFFFFFFu,
                                        0x1FFFFFFFu, 0x1FFFFFFFu, 0x1FFFFFFFu, 0x1FFFFFFFu, 0x1FFFFFFFu};
};
