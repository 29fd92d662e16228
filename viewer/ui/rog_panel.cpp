/*
 * Shows a holder's pictures in a popup grid and reports the one clicked. The caller sizes the
 * panel with SetWindowSizes and then positions it, since placing uses the finished width and
 * height. A click or the loss of activation closes the panel, and closeEvent then reports and
 * stores the check box once. The panel deletes itself on closing, so a pointer to it must not be
 * used after that.
 */
#include "viewer/ui/rog_panel.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QCursor>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QScrollArea>
#include <QToolTip>
#include <QVBoxLayout>

#include <algorithm>
#include <map>

#include "config/editor_sections.h"

class TRogGrid : public QWidget {
public:
  TRogGrid(TRogueHolder &H, TFM_RogPanel *Panel, QWidget *Parent) : QWidget(Parent), fHolder(H), fPanel(Panel) {
    setMouseTracking(true);
  }
  int CellW = 32, CellH = 32, Cols = 6;
  int CurCol = -1, CurRow = -1;

  void SetGrid(int W, int H, int C, int Count) {
    CellW = W;
    CellH = H;
    // Never below 1, because the item positions divide by it.
    Cols = std::max(C, 1);
    // Rounded up for a part-filled last row: 13 items in 6 columns give 18 / 6 = 3 rows. With
    // cells of 32 by 32 the grid is then 198 by 99 pixels.
    int Rows = (Count + Cols - 1) / Cols;
    setFixedSize(Cols * (CellW + 1), std::max(Rows, 1) * (CellH + 1));
  }

protected:
  void paintEvent(QPaintEvent *) override {
    QPainter P(this);
    P.fillRect(rect(), palette().base());
    for (int I = 0; I < fHolder.Count(); ++I) {
      int C = I % Cols, R = I / Cols;
      QRect Cell(C * (CellW + 1), R * (CellH + 1), CellW, CellH);
      if (C == CurCol && R == CurRow) P.fillRect(Cell, palette().highlight());
      const QImage &Img = Image(I);
      if (Img.isNull()) continue;
      // Large pictures are cut, not scaled. One of 40 by 20 in a cell of 32 by 32 shows its left
      // 32 columns, 6 pixels down from the cell's top.
      QSize S = Img.size().boundedTo(Cell.size());
      QRect Target(Cell.x() + (CellW - S.width()) / 2, Cell.y() + (CellH - S.height()) / 2, S.width(), S.height());
      P.save();
      P.setClipRect(Cell);
      P.drawImage(Target, Img, QRect(QPoint(0, 0), S));
      P.restore();
    }
  }
  void mouseMoveEvent(QMouseEvent *E) override {
    int C = static_cast<int>(E->position().x()) / (CellW + 1), R = static_cast<int>(E->position().y()) / (CellH + 1);
    // Moves within the same cell are dropped, so the tip and the repaint come once per cell. Past
    // the last item there is no text, and an empty text hides the tip.
    if (C < 0 || C >= Cols || R < 0 || (C == CurCol && R == CurRow)) return;
    CurCol = C;
    CurRow = R;
    const TRogInfo *Ri = fHolder.Item(R * Cols + C);
    QToolTip::showText(E->globalPosition().toPoint(), Ri ? QString::fromStdU16String(Ri->smile) : QString(), this);
    update();
  }
  void mouseReleaseEvent(QMouseEvent *E) override {
    if (E->button() != Qt::LeftButton) return;
    int C = static_cast<int>(E->position().x()) / (CellW + 1), R = static_cast<int>(E->position().y()) / (CellH + 1);
    fPanel->ClickCell(C, R);
  }

private:
  // Decoded at first painting and kept by index. A picture that fails to load is kept as a null
  // image, so it is not tried again at each paint.
  const QImage &Image(int I) {
    auto It = fImages.find(I);
    if (It != fImages.end()) return It->second;
    QImage Img;
    if (const TRogInfo *Ri = fHolder.Item(I))
      Img.loadFromData(reinterpret_cast<const uchar *>(Ri->image.data()), static_cast<int>(Ri->image.size()));
    return fImages[I] = Img;
  }
  TRogueHolder &fHolder;
  TFM_RogPanel *fPanel;
  std::map<int, QImage> fImages;
};

// A reference into the editor settings: the constructor reads the choice through it and closeEvent
// writes it back.
bool &TFM_RogPanel::InsertTextualSmiles() { return EditorSettings().InsertTextualSmiles; }

// Without a holder the common one is used. It is held by reference, so it must outlive the panel.
TFM_RogPanel::TFM_RogPanel(TRogueHolder *Holder, QWidget *Parent)
    : QWidget(Parent, Qt::Popup | Qt::FramelessWindowHint), fHolder(Holder ? *Holder : GetRogueHolder()) {
  setAttribute(Qt::WA_DeleteOnClose);
  auto *Box = new QVBoxLayout(this);
  Box->setContentsMargins(2, 2, 2, 2);
  Box->setSpacing(0);
  auto *Scroll = new QScrollArea(this);
  Scroll->setFrameShape(QFrame::NoFrame);
  Scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  dg_rogues = new TRogGrid(fHolder, this, Scroll);
  Scroll->setWidget(dg_rogues);
  Box->addWidget(Scroll, 1);
  p_info = new QWidget(this);
  p_info->setFixedHeight(24);
  auto *Info = new QHBoxLayout(p_info);
  Info->setContentsMargins(4, 0, 4, 0);
  cb_liketxt = new QCheckBox(QStringLiteral("Insert as text"), p_info);
  cb_liketxt->setChecked(InsertTextualSmiles());
  Info->addWidget(cb_liketxt);
  Box->addWidget(p_info);
}

TFM_RogPanel::~TFM_RogPanel() = default;

QWidget *TFM_RogPanel::Grid() const { return dg_rogues; }
int TFM_RogPanel::Columns() const { return dg_rogues->Cols; }

void TFM_RogPanel::SetInfo(bool, bool) {}

void TFM_RogPanel::SetWindowSizes(int cellw, int cellh, int maxitemcount, bool addinfo) {
  // Sizes of zero or less keep the grid's present cells, and such a count means all the holder's
  // items.
  int W = cellw > 0 ? cellw : dg_rogues->CellW, H = cellh > 0 ? cellh : dg_rogues->CellH;
  int Count = maxitemcount > 0 ? maxitemcount : fHolder.Count();
  // 24 is the fixed height of the info row and must change along with it.
  TRogueGrid G = ComputeRogueGrid(W, H, Count, addinfo, 24);
  dg_rogues->SetGrid(W, H, G.Columns, Count);
  p_info->setVisible(addinfo);
  setFixedSize(std::max(G.Width, 1), std::max(G.Height, 1));
}

void TFM_RogPanel::PositionAt(const QPoint &Cursor) {
  QScreen *S = QGuiApplication::screenAt(Cursor);
  int L = 0, T = 0;
  if (S) {
    QRect A = S->availableGeometry();
    // QRect's right and bottom are the last pixels inside, so 1 is added for the edges: a screen
    // 1920 wide from 0 has right 1919 and edge 1920.
    TWorkArea W{A.left(), A.top(), A.right() + 1, A.bottom() + 1};
    PlaceRoguePanel(Cursor.x(), Cursor.y(), width(), height(), &W, L, T);
  } else {
    PlaceRoguePanel(Cursor.x(), Cursor.y(), width(), height(), nullptr, L, T);
  }
  move(L, T);
}

void TFM_RogPanel::PositionOnMouse() { PositionAt(QCursor::pos()); }

void TFM_RogPanel::ClickCell(int Col, int Row) {
  if (Col >= 0 && Col < dg_rogues->Cols && Row >= 0 && OnRogItemSelected) {
    const TRogInfo *Ri = fHolder.Item(Row * dg_rogues->Cols + Col);
    // An item without picture data is not reported, yet the panel closes on any click, even one on
    // an empty cell.
    if (Ri && !Ri->image.empty()) OnRogItemSelected(dg_rogues, *Ri, cb_liketxt->isChecked(), false);
  }
  close();
}

void TFM_RogPanel::changeEvent(QEvent *Event) {
  QWidget::changeEvent(Event);
  // The visibility test keeps a panel that is not shown, or is already hidden, from being closed
  // here.
  if (Event->type() == QEvent::ActivationChange && !isActiveWindow() && isVisible()) close();
}

void TFM_RogPanel::closeEvent(QCloseEvent *Event) {
  if (!fClosing) {
    // Set before the handler runs: the handler may shift the activation and so cause another
    // close, which must not report twice.
    fClosing = true;
    if (OnRogFormClosed) OnRogFormClosed(this, cb_liketxt->isChecked(), false);
    InsertTextualSmiles() = cb_liketxt->isChecked();
  }
  QWidget::closeEvent(Event);
}
