#include "viewer/frame/ui/header_block_widget.h"

#include <QApplication>
#include <QClipboard>
#include <QFontMetrics>
#include <QLabel>
#include <QMenu>
#include <QResizeEvent>
#include <QToolButton>

#include <algorithm>

#include "composer/header_columns.h"
#include "config/other_config_items.h"
#include "composer/ui/header_grid.h"
#include "msglist/control/ui/xtree_view.h"
#include "viewer/frame/msg_view_frame.h"
#include "viewer/frame/ui/attachments_pane_widget.h"
#include "viewer/frame/ui/slot_guard.h"

namespace {

// The row of a header field as the header block's popup reads it.
THeaderRow RowOf(TXHeaderField &F) {
  THeaderRow R;
  R.Name = F.Name();
  R.Text = F.Text();
  R.Index = F.GetInt(hfIndex);
  R.IsAddrList = F.IsAddrList();
  R.RfcID = F.RfcID();
  return R;
}

}  // namespace

TVFHeaderBlockWidget::TVFHeaderBlockWidget(TMsgViewFrame &AFrame, QWidget *Parent) : QWidget(Parent), fFrame(AFrame) {
  setObjectName(QStringLiteral("pnHeader"));
  pnHdrLeft = new QWidget(this);
  pnHdrLeft->setObjectName(QStringLiteral("pnHdrLeft"));
  xtAddr = new TXTreeView(pnHdrLeft);
  xtAddr->setObjectName(QStringLiteral("xtAddr"));
  fItems = &SetupHeaderViewerGrid(*xtAddr);
  // The block takes the height of its rows: the grid does not scroll sideways.
  xtAddr->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  xtAddr->setFrameShape(QFrame::NoFrame);
  auto &Columns = static_cast<TXTHeaderViewerColumns &>(xtAddr->Columns());
  Columns.fOnAddrHeaderClick = [this](TObject *, const std::u16string &RfcName, const std::u16string &Text) {
    RunFrameSlot([this](const std::u16string &T) { Report(T); },
                 [&] { fFrame.AddressHeaderClick(RfcName, Text); });
  };
  Columns.OnPopupRequest = [this](TObject *, int X, int Y) {
    RunFrameSlot([this](const std::u16string &T) { Report(T); }, [&] {
      std::unique_ptr<QMenu> M(MakeHeaderPopup(this));
      M->exec(QPoint(X, Y));
    });
  };
  eSize = new QLabel(this);
  eSize->setObjectName(QStringLiteral("eSize"));
  eSize->setAlignment(Qt::AlignCenter);
  eSize->setFrameShape(QFrame::StyledPanel);
  eSize->hide();
  bAttach = new QToolButton(this);
  bAttach->setObjectName(QStringLiteral("bAttach"));
  bAttach->setIcon(style()->standardIcon(QStyle::SP_FileIcon));
  bAttach->setToolTip(QStringLiteral("Attachments"));
  bAttach->setAutoRaise(true);
  bAttach->hide();
  fAttachMenu = new QMenu(this);
  fAttachMenu->setObjectName(QStringLiteral("AttachButtonPopupParent"));
  connect(fAttachMenu, &QMenu::aboutToShow, this, [this] {
    fAttachMenu->clear();
    RunFrameSlot([this](const std::u16string &T) { Report(T); }, [&] {
      FillAttachMenu(*fAttachMenu, fFrame.AttachPane(), fFrame.Attachments(),
                     [this](const std::u16string &T) { Report(T); });
    });
  });
  // The menu opens below the button.
  connect(bAttach, &QToolButton::clicked, this,
          [this] { fAttachMenu->popup(bAttach->mapToGlobal(QPoint(0, bAttach->height()))); });
}

void TVFHeaderBlockWidget::Report(const std::u16string &Text) { fFrame.ReportError(Text); }

void TVFHeaderBlockWidget::SetSizeText(const std::u16string &Text) {
  eSize->setText(QString::fromStdU16String(Text));
  PlaceButtons();
}

void TVFHeaderBlockWidget::Refill() {
  TMsgContent *C = fFrame.Content();
  const bool GridOn = C && fFrame.HeaderVisible();
  if (GridOn) {
    // The grid's ten colours are the program's header pane colours.
    if (TDataContainer *Colors = HeaderPaneColors()) {
      auto &Columns = static_cast<TXTHeaderViewerColumns &>(xtAddr->Columns());
      for (int i = 0; i < kHeaderColorCount; ++i) {
        const TColor Want = Colors->GetDword(kViewerHeaderColorBase + i);
        if (fColors[static_cast<std::size_t>(i)] != Want) Columns.SetXColor(i, Want);
        fColors[static_cast<std::size_t>(i)] = Want;
      }
    }
    fFrame.Header().FillItems(C, fFrame.Now(), *fItems);
  }
  else
    fItems->ClearFields();
  pnHdrLeft->setVisible(GridOn);
  const bool Visible = fFrame.HeaderBlockVisible();
  setVisible(Visible);
  bAttach->setVisible(fFrame.AttachPane().ButtonVisible());
  eSize->setVisible(fFrame.ShowSize() && C);
  PlaceButtons();
  UpdateHeight();
}

void TVFHeaderBlockWidget::UpdateHeight() {
  const bool GridOn = fFrame.Content() && fFrame.HeaderVisible();
  int H = THeaderBlock::kStripHeight;
  if (GridOn) {
    auto &Columns = static_cast<TXTHeaderViewerColumns &>(xtAddr->Columns());
    Columns.CalcNameColumnWidth();
    H = THeaderBlock::WantedHeight(Columns.FittedHeight(), 0, false, bAttach->isVisible());
    // The block grows to half the frame at most.
    if (parentWidget()) H = std::min(H, std::max(THeaderBlock::kStripHeight, parentWidget()->height() / 2));
  }
  setFixedHeight(H);
  PlaceButtons();
}

void TVFHeaderBlockWidget::PlaceButtons() {
  const QRect R = rect().adjusted(1, 1, -1, -1);
  int Right = R.right();
  if (!eSize->isHidden()) {
    const int W = QFontMetrics(eSize->font()).horizontalAdvance(eSize->text() + QStringLiteral("W")) + 4;
    eSize->setGeometry(Right - W, R.top(), W, R.height());
    Right -= W + 1;
  }
  if (!bAttach->isHidden()) {
    const int W = std::min(R.height(), 40);
    bAttach->setGeometry(Right - W, R.top(), W, std::min(R.height(), 36));
    Right -= W + 1;
  }
  pnHdrLeft->setGeometry(0, 0, std::max(0, Right), height());
  xtAddr->setGeometry(pnHdrLeft->rect());
}

void TVFHeaderBlockWidget::resizeEvent(QResizeEvent *Event) {
  QWidget::resizeEvent(Event);
  PlaceButtons();
  // A new width wraps the values anew: the height follows.
  if (Event->size().width() != Event->oldSize().width()) UpdateHeight();
}

QMenu *TVFHeaderBlockWidget::MakeHeaderPopup(QWidget *Parent) {
  auto *M = new QMenu(Parent);
  M->setObjectName(QStringLiteral("HeaderPopup"));
  TXTInplaceEditor *E = xtAddr->Editor();
  std::u16string Selected;
  THeaderRow Row;
  const THeaderRow *RowP = nullptr;
  if (E) {
    Selected = E->GetSelectedText();
    if (auto *F = dynamic_cast<TXHeaderField *>(E->DataObject)) {
      Row = RowOf(*F);
      RowP = &Row;
    }
  }
  const std::u16string Address =
      THeaderBlock::AddressUnderCursor(fFrame.Content(), !pnHdrLeft->isHidden(), E != nullptr, Selected, RowP);
  const std::u16string URL = RowP ? THeaderBlock::URLOfText(Address) : std::u16string();
  const THeaderPopupState S = THeaderBlock::PopupState(!Selected.empty(), URL);
  QAction *Copy = M->addAction(QStringLiteral("Copy"));
  Copy->setObjectName(QStringLiteral("HeaderTextCopy"));
  Copy->setEnabled(S.TextCopyEnabled);
  connect(Copy, &QAction::triggered, M, [Selected] { QApplication::clipboard()->setText(QString::fromStdU16String(Selected)); });
  QAction *Open = M->addAction(QStringLiteral("Open link"));
  Open->setObjectName(QStringLiteral("HeaderURLOpen"));
  Open->setVisible(S.URLOpenVisible);
  connect(Open, &QAction::triggered, M, [this, URL] {
    RunFrameSlot([this](const std::u16string &T) { Report(T); }, [&] { fFrame.OpenURL(URL); });
  });
  QMenu *Address_ = M->addMenu(QStringLiteral("Address"));
  Address_->menuAction()->setObjectName(QStringLiteral("HeaderAddressAction"));
  Address_->menuAction()->setVisible(S.AddressActionVisible);
  QAction *Add = Address_->addAction(QStringLiteral("Add to address book"));
  connect(Add, &QAction::triggered, M, [this, Address] {
    RunFrameSlot([this](const std::u16string &T) { Report(T); }, [&] {
      if (IMsgViewFrameCmdHandler *H = fFrame.CmdHandler()) H->VFCmdSaveToAddrBook(Address);
    });
  });
  QAction *New = Address_->addAction(QStringLiteral("New message"));
  connect(New, &QAction::triggered, M, [this, Address] {
    RunFrameSlot([this](const std::u16string &T) { Report(T); },
                 [&] { THeaderBlock::PostAddressClick(nullptr, u"", Address, fFrame.Folder(), fFrame.User()); });
  });
  QAction *Size = M->addAction(QStringLiteral("Show part size"));
  Size->setObjectName(QStringLiteral("ShowCurrentPartSize"));
  Size->setCheckable(true);
  Size->setChecked(fFrame.ShowSize());
  connect(Size, &QAction::toggled, M, [this](bool V) {
    RunFrameSlot([this](const std::u16string &T) { Report(T); }, [&] { fFrame.SetShowSize(V); });
  });
  QAction *Headers = M->addAction(QStringLiteral("Show headers"));
  Headers->setObjectName(QStringLiteral("ShowHeaders"));
  Headers->setCheckable(true);
  Headers->setChecked(fFrame.HeaderVisible());
  connect(Headers, &QAction::toggled, M, [this](bool V) {
    RunFrameSlot([this](const std::u16string &T) { Report(T); }, [&] { fFrame.SetHeaderVisible(V); });
  });
  return M;
}
