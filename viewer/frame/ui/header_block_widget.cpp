/*
 * Lays out a message's header block, the header grid on the left and a row of buttons on the
 * right, and keeps both in step with the frame. Refill pulls the rows and the visibility of the
 * parts from the frame, then runs FillPicture, PlaceButtons and UpdateHeight, since the picture
 * and the grid's width both feed the height. The constructor connects the signals once; the
 * handlers read the command, security and image pointers when they run, so SetFrameParts may come
 * later. Work on the frame goes through RunFrameSlot, which reports to the frame. A popup from the
 * layout goes before the block's own menu.
 */
#include "viewer/frame/ui/header_block_widget.h"

#include <QApplication>
#include <QClipboard>
#include <QCursor>
#include <QFontMetrics>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QToolButton>

#include <algorithm>

#include "composer/header_columns.h"
#include "config/other_config_items.h"
#include "config/workplace_settings.h"
#include "foundation/ui/qt_canvas.h"
#include "composer/ui/header_grid.h"
#include "widgets/treeview/ui/xtree_view.h"
#include "model/content_loader.h"
#include "uidef/model/ident_cache.h"
#include "viewer/frame/frame_commands.h"
#include "viewer/frame/frame_security.h"
#include "viewer/frame/msg_view_frame.h"
#include "viewer/frame/remote_image_button.h"
#include "viewer/frame/ui/attachments_pane_widget.h"
#include "viewer/frame/ui/frame_glyphs.h"
#include "viewer/frame/ui/slot_guard.h"

namespace {

// The row of a header field as the header block's popup reads it.
THeaderRow RowOf(TXHeaderField &F) {
  // The values are copied out of the field, so the row does not depend on which field the grid
  // edits later.
  THeaderRow R;
  R.Name = F.Name();
  R.Text = F.Text();
  R.Index = F.GetInt(hfIndex);
  R.IsAddrList = F.IsAddrList();
  R.RfcID = F.RfcID();
  return R;
}

// A stand-in for the composed security image while no glyph set is loaded:
// the style's icon that reads closest to the status overlay.
QStyle::StandardPixmap SecurityFallback(const TVFSecuritySeen &Seen) {
  // The signature's status goes before encryption: a message that is both validly signed and
  // encrypted gives "ovrValid" and gets the apply icon. The shield is reached with an empty
  // overlay name. An overlay name not listed here falls to the warning icon.
  const std::u16string Overlay = SecurityStatusOverlay(Seen.Statuses);
  if (Overlay == u"ovrValid") return QStyle::SP_DialogApplyButton;
  if (Overlay == u"ovrInvalid") return QStyle::SP_MessageBoxCritical;
  if (!Overlay.empty()) return QStyle::SP_MessageBoxWarning;
  return Seen.Encrypted ? QStyle::SP_VistaShield : QStyle::SP_MessageBoxInformation;
}

// The header blocks of all frames, for the picture options.
std::vector<TVFHeaderBlockWidget *> &Blocks() {
  // The static vector is made at first use and holds borrowed pointers: the constructor adds the
  // widget and the destructor takes it out again.
  static std::vector<TVFHeaderBlockWidget *> B;
  return B;
}

}  // namespace

// Qt deletes the child widgets and menus with their parents, so the destructor frees none of them.
// The frame is held by reference and has to outlive the block. The size box, the buttons' panels
// and the picture start hidden; Refill shows what the message needs.
TVFHeaderBlockWidget::TVFHeaderBlockWidget(TMsgViewFrame &AFrame, QWidget *Parent) : QWidget(Parent), fFrame(AFrame) {
  setObjectName(QStringLiteral("pnHeader"));
  Blocks().push_back(this);
  pnHdrLeft = new QWidget(this);
  pnHdrLeft->setObjectName(QStringLiteral("pnHdrLeft"));
  xtAddr = new TXTreeView(pnHdrLeft);
  xtAddr->setObjectName(QStringLiteral("xtAddr"));
  // The program's header font. Tab does not stop at the grid: Shift+Tab
  // from the message body and a click reach it.
  {
    const TWorkplaceSettings &W = WorkplaceSettings();
    xtAddr->setFont(ToQFont({W.FontHeader, W.FontHeaderSize, 0, static_cast<TColor>(W.FontHeaderColor)}));
  }
  xtAddr->setFocusPolicy(Qt::ClickFocus);
  fItems = &SetupHeaderViewerGrid(*xtAddr);
  // The block takes the height of its rows: the grid does not scroll sideways.
  xtAddr->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  xtAddr->setFrameShape(QFrame::NoFrame);
  // The cast is unchecked: the grid's columns have to be a TXTHeaderViewerColumns. Refill and
  // UpdateHeight rely on the same type.
  auto &Columns = static_cast<TXTHeaderViewerColumns &>(xtAddr->Columns());
  Columns.fOnAddrHeaderClick = [this](TObject *, const std::u16string &RfcName, const std::u16string &Text) {
    RunFrameSlot([this](const std::u16string &T) { Report(T); },
                 [&] { fFrame.AddressHeaderClick(RfcName, Text); });
  };
  Columns.OnPopupRequest = [this](TObject *, int X, int Y) {
    RunFrameSlot([this](const std::u16string &T) { Report(T); }, [&] {
      // The layout's popup is taken only when the commands are there too, because they have to get
      // the cursor before the menu opens. Otherwise the block builds its own menu.
      if (QMenu *P = DefinedPopup && fCommands ? DefinedPopup("xtAddr") : nullptr) {
        fCommands->BeforeHeaderPopup(Cursor());
        P->exec(QPoint(X, Y));
        return;
      }
      // exec returns when the menu closes, and the menu is then deleted. Without that, each right
      // click would leave one more child on the block until the block itself goes.
      std::unique_ptr<QMenu> M(MakeHeaderPopup(this));
      M->exec(QPoint(X, Y));
    });
  };
  // Tab and Shift+Tab leave the grid: its editor closes and the focus moves on.
  Columns.OnTabOut = [this](TObject *, bool Backward) { TabOut(Backward); };
  eSize = new QLabel(this);
  eSize->setObjectName(QStringLiteral("eSize"));
  eSize->setAlignment(Qt::AlignCenter);
  eSize->setFrameShape(QFrame::StyledPanel);
  eSize->hide();
  bAttach = new QToolButton(this);
  bAttach->setObjectName(QStringLiteral("bAttach"));
  bAttach->setIcon(FrameGlyph(u"bAttach", style(), QStyle::SP_FileIcon));
  bAttach->setToolTip(QStringLiteral("Attachments"));
  bAttach->setAutoRaise(true);
  bAttach->hide();
  fAttachMenu = new QMenu(this);
  fAttachMenu->setObjectName(QStringLiteral("AttachButtonPopupParent"));
  connect(fAttachMenu, &QMenu::aboutToShow, this, [this] {
    // The menu is refilled at each opening, because the attachments change with the message. The
    // old entries go first, or they would pile up.
    fAttachMenu->clear();
    RunFrameSlot([this](const std::u16string &T) { Report(T); }, [&] {
      FillAttachMenu(*fAttachMenu, fFrame.AttachPane(), fFrame.Attachments(),
                     [this](const std::u16string &T) { Report(T); });
    });
  });
  // The menu opens below the button.
  connect(bAttach, &QToolButton::clicked, this, [this] {
    const QPoint Below = bAttach->mapToGlobal(QPoint(0, bAttach->height()));
    // The layout's menu has its items synchronised before it opens; the block's own menu needs no
    // such call, as aboutToShow fills it. Both open with popup, which returns at once.
    QMenu *P = DefinedPopup && fCommands ? DefinedPopup("AttachButtonPopupParent") : nullptr;
    if (P) RunFrameSlot([this](const std::u16string &T) { Report(T); }, [&] { fCommands->SyncMenus(); });
    (P ? P : fAttachMenu)->popup(Below);
  });

  pnSecurity = new QWidget(this);
  pnSecurity->setObjectName(QStringLiteral("pnSecurity"));
  pnSecurity->hide();
  bSecurity = new QToolButton(pnSecurity);
  bSecurity->setObjectName(QStringLiteral("bSecurity"));
  bSecurity->setAutoRaise(true);
  pSecurity = new QMenu(this);
  pSecurity->setObjectName(QStringLiteral("SecurityPopupParent"));
  // One item (or one default item) runs at a click; otherwise the menu opens.
  connect(bSecurity, &QToolButton::clicked, this, [this] {
    RunFrameSlot([this](const std::u16string &T) { Report(T); }, [&] {
      if (!fSecurity || !fSecurity->Click()) pSecurity->popup(QCursor::pos());
    });
  });

  pnImgDwnload = new QWidget(this);
  pnImgDwnload->setObjectName(QStringLiteral("pnImgDwnload"));
  pnImgDwnload->hide();
  iImgDownload = new QToolButton(pnImgDwnload);
  iImgDownload->setObjectName(QStringLiteral("iImgDownload"));
  iImgDownload->setToolTip(QStringLiteral("Download images."));
  iImgDownload->setAutoRaise(true);
  // The button has two parts: its body emits clicked and downloads the images, its arrow opens
  // fImgMenu, which is filled just before it shows.
  iImgDownload->setPopupMode(QToolButton::MenuButtonPopup);
  fImgMenu = new QMenu(this);
  fImgMenu->setObjectName(QStringLiteral("ImgDownloadMenu"));
  iImgDownload->setMenu(fImgMenu);
  connect(fImgMenu, &QMenu::aboutToShow, this,
          [this] { RunFrameSlot([this](const std::u16string &T) { Report(T); }, [&] { FillImageMenu(); }); });
  // The context menu: the download commands and the main rule.
  iImgDownload->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(iImgDownload, &QWidget::customContextMenuRequested, this, [this](const QPoint &At) {
    // Here no menu of the block stands in: without a layout popup or without commands the right
    // click does nothing.
    QMenu *P = DefinedPopup && fCommands ? DefinedPopup("ImagesPopupParent") : nullptr;
    if (!P) return;
    RunFrameSlot([this](const std::u16string &T) { Report(T); }, [&] { fCommands->BeforeImagesPopup(); });
    P->popup(iImgDownload->mapToGlobal(At));
  });
  connect(iImgDownload, &QToolButton::clicked, this, [this] {
    RunFrameSlot([this](const std::u16string &T) { Report(T); }, [&] {
      if (fImages) fImages->DownloadImagesForCurrentMsg();
    });
  });

  pnImage = new QWidget(this);
  pnImage->setObjectName(QStringLiteral("pnImage"));
  pnImage->hide();
  xImage = new QLabel(pnImage);
  xImage->setObjectName(QStringLiteral("xImage"));
  xImage->setAlignment(Qt::AlignCenter);
  xImage->setToolTip(QStringLiteral("Add/edit address entry"));
  xImage->setCursor(Qt::PointingHandCursor);
  // A QLabel has no clicked signal, so the block watches the label's events and handles the mouse
  // release in eventFilter.
  xImage->installEventFilter(this);
}

// The pointers are borrowed and may be null. Nothing is redrawn here: SecurityChanged,
// ImagesChanged or Refill brings the new state to the screen.
void TVFHeaderBlockWidget::SetFrameParts(TVFCommands *Commands, TVFSecurity *Security, TVFRemoteImages *Images) {
  fCommands = Commands;
  fSecurity = Security;
  fImages = Images;
}

// The popup is rebuilt from the security menu each time, so a click on the button and the popup
// offer the same items. Icon and hint are touched only when there are items; otherwise the panel
// is hidden and their old values do not show.
void TVFHeaderBlockWidget::SecurityChanged() {
  pSecurity->clear();
  const bool Has = fSecurity && fSecurity->HasItems() && fFrame.Content();
  if (Has) {
    for (std::size_t i = 0; i < fSecurity->Menu().Items.size(); ++i) {
      const TVFMenu::TItem &It = fSecurity->Menu().Items[i];
      QAction *A = pSecurity->addAction(QString::fromStdU16String(It.Caption));
      if (It.Default) {
        QFont F = A->font();
        F.setBold(true);
        A->setFont(F);
      }
      // The item may rebuild the menu: its handler runs from a copy.
      auto Run = It.OnClick;
      connect(A, &QAction::triggered, this, [this, Run] {
        RunFrameSlot([this](const std::u16string &T) { Report(T); }, [&] {
          if (Run) Run();
        });
      });
    }
    const TVFSecuritySeen &Seen = fSecurity->Seen();
    // Three sources in order: keys alone take the key manager's glyph, then comes the composed
    // image of message and state glyphs, and when that image is empty a style icon chosen from the
    // status.
    if (Seen.KeyOnly())
      bSecurity->setIcon(FrameGlyph(u"bKeyManager", style(), QStyle::SP_DialogOpenButton));
    else if (!fSecurity->GlyphImg().Empty())
      bSecurity->setIcon(QIcon(QPixmap::fromImage(Bitmap32ToImage(fSecurity->GlyphImg()))));
    else
      bSecurity->setIcon(style()->standardIcon(SecurityFallback(Seen)));
    bSecurity->setToolTip(QString::fromStdU16String(fSecurity->Hint()));
  }
  pnSecurity->setVisible(Has);
  // Refill tests the same conditions for the panel again, so the two agree, and it gives the grid
  // the width that the panel leaves.
  Refill();
}

void TVFHeaderBlockWidget::ImagesChanged() {
  // The icon is refreshed even while the panel stays hidden. The rows are not read again; the
  // strip is only laid out anew, so the grid gains or loses the button's width.
  const bool Show = fImages && fImages->PanelVisible() && fFrame.Content();
  if (fImages)
    iImgDownload->setIcon(FrameGlyph(fImages->Glyph(), style(), QStyle::SP_BrowserReload));
  pnImgDwnload->setVisible(Show);
  PlaceButtons();
}

void TVFHeaderBlockWidget::FillImageMenu() {
  fImgMenu->clear();
  if (!fImages) return;
  const std::vector<std::u16string> Items = fImages->MenuItems();
  for (std::size_t i = 0; i < Items.size(); ++i) {
    const std::u16string Caption = Items[i];
    // The first entry gets the tag -1, the others their own index. Three entries give the tags -1,
    // 1 and 2, with a separator after the first. The handler keeps caption and tag by value, as
    // the list is gone when the item is clicked.
    const int Tag = i == 0 ? -1 : static_cast<int>(i);
    QAction *A = fImgMenu->addAction(QString::fromStdU16String(Caption));
    A->setObjectName(i == 0 ? QStringLiteral("SpTBXItem1") : QStringLiteral("ImgSiteItem"));
    connect(A, &QAction::triggered, this, [this, Caption, Tag] {
      RunFrameSlot([this](const std::u16string &T) { Report(T); }, [&] { fImages->AllowItem(Caption, Tag); });
    });
    if (i == 0) fImgMenu->addSeparator();
  }
}

// Without this the list would keep a dangling pointer, and the next change of a picture option
// would call a deleted widget.
TVFHeaderBlockWidget::~TVFHeaderBlockWidget() { std::erase(Blocks(), this); }

void TVFHeaderBlockWidget::UpdateRogueAll() {
  // The loop walks the live list, so nothing reached from UpdateRogue may create or destroy a
  // header block.
  for (TVFHeaderBlockWidget *B : Blocks()) B->UpdateRogue();
}

void TVFHeaderBlockWidget::UpdateRogue() {
  // Forgetting the message makes the next FillPicture fetch again although sender and subject are
  // unchanged. Refill then also adjusts the height to the new picture.
  fPictureOf = nullptr;
  Refill();
}

void TVFHeaderBlockWidget::FillPicture() {
  TMsgContent *C = fFrame.Content();
  // With no message or the option off, the remembered message is dropped as well, so switching the
  // option on again fetches the picture anew.
  if (!C || !SenderPictureOptions().DisplaySenderImage) {
    fPicture.Clear();
    fPictureOf = nullptr;
    pnImage->hide();
    return;
  }
  // The line break keeps the two fields apart: "ab" with "c" and "a" with "bc" would otherwise
  // give the same key.
  const std::u16string Key = C->GetStdFieldW(74) + u'\n' + C->GetStdFieldW(1);
  if (fPictureOf != C || fPictureKey != Key) {
    fPictureOf = C;
    fPictureKey = Key;
    fPicture.FillImage(C);
    IRogueImage *I = fPicture.Image();
    // An image without width or height is not drawn. The pixmap is then null, and PlaceButtons
    // leaves the label empty.
    if (fPicture.HasRogue() && I && I->GetWidth() > 0 && I->GetHeight() > 0) {
      TBitmap32 B(I->GetWidth(), I->GetHeight());
      I->DrawAt(B, 0, 0);
      fPicturePix = QPixmap::fromImage(Bitmap32ToImage(B));
    } else {
      fPicturePix = QPixmap();
    }
    // PlaceButtons sets a pixmap only when there is one, so the previous message's picture has to
    // be taken off here.
    xImage->clear();
  }
  pnImage->setVisible(fPicture.PanelVisible() && fPicture.Image());
}

// The grid's editor stands for the cursor: without an open editor there is no selection and no
// row. The row is a local copy, and RowP points to it for the length of this call.
TVFHeaderCursor TVFHeaderBlockWidget::Cursor() {
  TVFHeaderCursor R;
  TXTInplaceEditor *E = xtAddr->Editor();
  THeaderRow Row;
  const THeaderRow *RowP = nullptr;
  if (E) {
    R.Selected = E->GetSelectedText();
    if (auto *F = dynamic_cast<TXHeaderField *>(E->DataObject)) {
      Row = RowOf(*F);
      RowP = &Row;
    }
  }
  // isHidden tells whether the grid itself was switched off; isVisible would also be false while
  // the window is not shown yet. The URL below is read from this address, so the address comes
  // first.
  R.Address = THeaderBlock::AddressUnderCursor(fFrame.Content(), !pnHdrLeft->isHidden(), E != nullptr, R.Selected, RowP);
  R.URL = RowP ? THeaderBlock::URLOfText(R.Address) : std::u16string();
  return R;
}

void TVFHeaderBlockWidget::TabOut(bool Backward) {
  if (xtAddr->Editor()) xtAddr->HideEditor(true);
  // The focus moves once the key that asked for it is done with.
  QMetaObject::invokeMethod(
      this,
      [this, Backward] {
        if (!Backward) {
          if (FocusBody) FocusBody();
          return;
        }
        // The focus chain is a ring. The walk goes backwards past the block, its children and
        // whatever is invisible, disabled or not reachable by Tab. Coming round to the grid again
        // means there is no target, and the focus stays.
        QWidget *W = xtAddr->previousInFocusChain();
        while (W && W != xtAddr &&
               (W == this || isAncestorOf(W) || !W->isVisible() || !W->isEnabled() || !(W->focusPolicy() & Qt::TabFocus)))
          W = W->previousInFocusChain();
        if (W && W != xtAddr) W->setFocus(Qt::BacktabFocusReason);
      },
      Qt::QueuedConnection);
}

bool TVFHeaderBlockWidget::eventFilter(QObject *Watched, QEvent *Event) {
  // A click on the picture adds or edits the sender's address-book entry.
  if (Watched == xImage && Event->type() == QEvent::MouseButtonRelease &&
      static_cast<QMouseEvent *>(Event)->button() == Qt::LeftButton) {
    RunFrameSlot([this](const std::u16string &T) { Report(T); }, [&] {
      // Without a message or a command handler the click does nothing, but it is still consumed.
      // The handler gets the whole sender field, the same one that is part of the picture's key.
      TMsgContent *C = fFrame.Content();
      if (C && fFrame.CmdHandler()) fFrame.CmdHandler()->VFCmdSaveToAddrBook(C->GetStdFieldW(74));
    });
    return true;
  }
  return QWidget::eventFilter(Watched, Event);
}

void TVFHeaderBlockWidget::Report(const std::u16string &Text) { fFrame.ReportError(Text); }

void TVFHeaderBlockWidget::SetSizeText(const std::u16string &Text) {
  // The box is as wide as its text, so a new text moves everything to its left. Whether the box
  // shows at all is decided in Refill.
  eSize->setText(QString::fromStdU16String(Text));
  PlaceButtons();
}

void TVFHeaderBlockWidget::Refill() {
  TMsgContent *C = fFrame.Content();
  // The grid needs both a message and the header switched on. Otherwise the fields are cleared, so
  // no rows of an earlier message remain.
  const bool GridOn = C && fFrame.HeaderVisible();
  if (GridOn) {
    // The grid's ten colours are the program's header pane colours.
    if (TDataContainer *Colors = HeaderPaneColors()) {
      auto &Columns = static_cast<TXTHeaderViewerColumns &>(xtAddr->Columns());
      for (int i = 0; i < kHeaderColorCount; ++i) {
        // A colour goes to the grid only when it differs from the one last set. The count must not
        // exceed the ten entries of fColors.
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
  pnSecurity->setVisible(C && fSecurity && fSecurity->HasItems());
  pnImgDwnload->setVisible(C && fImages && fImages->PanelVisible());
  // From here the order matters: the picture decides whether its panel takes room, PlaceButtons
  // then gives the grid its width, and UpdateHeight measures the rows wrapped to that width.
  FillPicture();
  PlaceButtons();
  UpdateHeight();
}

// With the grid off the block is the bare strip. Otherwise the rows, the picture and the
// attachment button decide, capped by the parent: a parent 360 pixels high allows 180, and one of
// 60 allows the 40-pixel strip, because half of it would be less.
void TVFHeaderBlockWidget::UpdateHeight() {
  const bool GridOn = fFrame.Content() && fFrame.HeaderVisible();
  int H = THeaderBlock::kStripHeight;
  if (GridOn) {
    auto &Columns = static_cast<TXTHeaderViewerColumns &>(xtAddr->Columns());
    // The name column is settled first, as the room left for the values decides how they wrap and
    // so what FittedHeight returns.
    Columns.CalcNameColumnWidth();
    IRogueImage *Pic = pnImage->isHidden() ? nullptr : fPicture.Image();
    H = THeaderBlock::WantedHeight(Columns.FittedHeight(), Pic ? Pic->GetHeight() : 0,
                                   SenderPictureOptions().FitHeadersToImage, bAttach->isVisible());
    // The block grows to half the frame at most.
    if (parentWidget()) H = std::min(H, std::max(THeaderBlock::kStripHeight, parentWidget()->height() / 2));
  }
  setFixedHeight(H);
  // The widths of the buttons and the picture depend on the new height. The call is explicit
  // because an unchanged height sends no resize event.
  PlaceButtons();
}

// Right is the edge of the free room and moves left with each part. In a block of 640 by 40 the
// inner area ends at x 638 and is 38 high: the security panel gets x 600 to 637, Right becomes
// 599, and the attachment button gets 561 to 598. Hidden parts take no room.
void TVFHeaderBlockWidget::PlaceButtons() {
  const QRect R = rect().adjusted(1, 1, -1, -1);
  int Right = R.right();
  if (!eSize->isHidden()) {
    // The width is that of the text with one more W, plus 4 pixels, so the text does not touch the
    // frame.
    const int W = QFontMetrics(eSize->font()).horizontalAdvance(eSize->text() + QStringLiteral("W")) + 4;
    eSize->setGeometry(Right - W, R.top(), W, R.height());
    Right -= W + 1;
  }
  // The buttons stand right to left: security, attachments, remote images.
  auto Place = [&](QWidget *W, int Width) {
    W->setGeometry(Right - Width, R.top(), Width, std::min(R.height(), 36));
    Right -= Width + 1;
  };
  if (!pnSecurity->isHidden()) {
    Place(pnSecurity, std::min(R.height(), 40));
    bSecurity->setGeometry(pnSecurity->rect());
    // The icon stays 4 pixels below the panel's size, counted to 32 at most: a panel of 38 by 36
    // gives an icon of 28 by 28.
    bSecurity->setIconSize(QSize(std::min(pnSecurity->width(), 32) - 4, std::min(pnSecurity->height(), 32) - 4));
  }
  if (!bAttach->isHidden()) Place(bAttach, std::min(R.height(), 40));
  if (!pnImgDwnload->isHidden()) {
    // This panel is 12 pixels wider than the other two; its button is the one with a separate menu
    // arrow.
    Place(pnImgDwnload, std::min(R.height(), 40) + 12);
    iImgDownload->setGeometry(pnImgDwnload->rect());
  }
  // The picture takes the block's height and its own proportions.
  if (!pnImage->isHidden()) {
    // The pixmap is scaled from the stored full-size picture each time, so repeated resizing does
    // not blur it further. The width is at least one pixel.
    const int PW = std::max(1, fPicture.PanelWidth(R.height()));
    pnImage->setGeometry(Right - PW, R.top(), PW, R.height());
    xImage->setGeometry(pnImage->rect());
    if (!fPicturePix.isNull())
      xImage->setPixmap(fPicturePix.scaled(pnImage->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation));
    Right -= PW + 1;
  }
  // The grid comes last and takes what is left, from the block's very edge. In a narrow block the
  // rest may be negative and is raised to 0.
  pnHdrLeft->setGeometry(0, 0, std::max(0, Right), height());
  xtAddr->setGeometry(pnHdrLeft->rect());
  // The sample is taken after the grid and the panel have their places; earlier it would show the
  // grid at its old size.
  if (!pnSecurity->isHidden()) SampleGridBackground(*pnSecurity);
}

void TVFHeaderBlockWidget::SampleGridBackground(QWidget &Panel) {
  // The panel stands beside the grid: it takes the grid's background at its
  // own height (the grid's last pixel column, stretched across the panel),
  // so the gradient runs on behind the button.
  if (xtAddr->width() < 2 || Panel.height() <= 0) return;
  // The panel's y is in the block's coordinates, so the panel has to be a direct child of the
  // block. Taking off the grid's own position gives the row in the grid.
  const int Top = Panel.y() - xtAddr->mapTo(this, QPoint(0, 0)).y();
  const QPixmap Column = xtAddr->grab(QRect(xtAddr->width() - 1, std::max(0, Top), 1, Panel.height()));
  if (Column.isNull()) return;
  QPalette P = Panel.palette();
  P.setBrush(QPalette::Window, QBrush(Column.scaled(Panel.size())));
  Panel.setPalette(P);
  // A child widget does not paint its window brush by itself; without this the stretched column
  // would not appear.
  Panel.setAutoFillBackground(true);
}

void TVFHeaderBlockWidget::resizeEvent(QResizeEvent *Event) {
  QWidget::resizeEvent(Event);
  // The height set by UpdateHeight arrives here as another resize event. Its width is unchanged,
  // so it ends with the placing and does not loop.
  PlaceButtons();
  // A new width wraps the values anew: the height follows.
  if (Event->size().width() != Event->oldSize().width()) UpdateHeight();
}

QMenu *TVFHeaderBlockWidget::MakeHeaderPopup(QWidget *Parent) {
  auto *M = new QMenu(Parent);
  M->setObjectName(QStringLiteral("HeaderPopup"));
  // The cursor is read once, before the menu opens. The items work on this copy, even if the
  // selection changes while the menu is up.
  const TVFHeaderCursor Cur = Cursor();
  const THeaderPopupState S = THeaderBlock::PopupState(!Cur.Selected.empty(), Cur.URL);
  if (fCommands) {
    // The items below pass just a command name and a word, so the commands need the selection and
    // the address beforehand.
    fCommands->SetHeaderCursor(Cur);
    fCommands->SyncMenus();
  }
  // Each item runs the frame's command of the same name on the cursor taken above.
  auto Command = [this](const char16_t *Cmd, const char16_t *Word) {
    // Command name and word are kept as bare pointers, so they have to be string literals. "reply"
    // is passed on as its identifier, a missing word as 0.
    return [this, Cmd, Word] {
      RunFrameSlot([this](const std::u16string &T) { Report(T); }, [&] {
        if (fCommands) fCommands->RunCommand(Cmd, Word ? UIIdentOf(Word) : 0, false);
      });
    };
  };
  QAction *Copy = M->addAction(QStringLiteral("Copy"));
  Copy->setObjectName(QStringLiteral("HeaderTextCopy"));
  Copy->setEnabled(S.TextCopyEnabled);
  // The selected text is captured by value, so copying works without the frame's commands.
  connect(Copy, &QAction::triggered, M, [Sel = Cur.Selected] {
    QApplication::clipboard()->setText(QString::fromStdU16String(Sel));
  });
  QAction *Open = M->addAction(QStringLiteral("Open this link"));
  Open->setObjectName(QStringLiteral("HeaderURLOpen"));
  Open->setVisible(S.URLOpenVisible);
  connect(Open, &QAction::triggered, M, Command(u"HeaderURLOpen", nullptr));
  QMenu *Address_ = M->addMenu(QStringLiteral("Address"));
  Address_->menuAction()->setObjectName(QStringLiteral("HeaderAddressAction"));
  Address_->menuAction()->setVisible(S.AddressActionVisible);
  const struct {
    const char *Name;
    const char *Caption;
    const char16_t *Word;
  } kAddressItems[] = {
      {"mHeaderNewMessageThisAddress", "Write a Message to This Address", u"newmessage"},
      {"mHeaderReplyAddress", "Reply to this address", u"reply"},
      {"mHeaderAddToAddrBook", "Add to Address Book", u"addtoaddrbook"},
      {"mHeaderAddrMsgHistory", "View messaging history with this person", u"viewhistory"},
  };
  for (const auto &It : kAddressItems) {
    QAction *A = Address_->addAction(QString::fromLatin1(It.Caption));
    A->setObjectName(QString::fromLatin1(It.Name));
    connect(A, &QAction::triggered, M, Command(u"HeaderAddressAction", It.Word));
  }
  M->addSeparator();
  QAction *Size = M->addAction(QStringLiteral("Display current part size"));
  Size->setObjectName(QStringLiteral("ShowCurrentPartSize"));
  Size->setCheckable(true);
  // The check mark is set before toggled is connected; the other way round, building the menu
  // would already run the handler. The items below keep the same order.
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
  // The sender picture's options, for every frame at once.
  const struct {
    const char *Name;
    const char *Caption;
    bool TSenderPictureOptions::*Option;
  } kPictureItems[] = {
      {"DisplaySenderImage", "Display contact's photo", &TSenderPictureOptions::DisplaySenderImage},
      {"PreferPhotoFromAddrBook", "Prefer photo from Address Book", &TSenderPictureOptions::PreferPhotoFromAddrBook},
      {"FitHeadersToImage", "Fit headers to image", &TSenderPictureOptions::FitHeadersToImage},
  };
  for (const auto &It : kPictureItems) {
    QAction *A = M->addAction(QString::fromLatin1(It.Caption));
    A->setObjectName(QString::fromLatin1(It.Name));
    A->setCheckable(true);
    A->setChecked(SenderPictureOptions().*It.Option);
    // The pointer to the member is copied into the handler, as the table is local and gone by the
    // time of the click. One handler thus serves all three options.
    connect(A, &QAction::toggled, M, [this, Option = It.Option](bool V) {
      RunFrameSlot([this](const std::u16string &T) { Report(T); }, [&] {
        // The options are shared by the frames, so after the change the blocks in the list fetch
        // and lay out their pictures again, not just this one.
        SenderPictureOptions().*Option = V;
        UpdateRogueAll();
      });
    });
  }
  return M;
}
