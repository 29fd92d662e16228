#include "viewer/frame/ui/msg_view_frame_widget.h"
// The panel that makes the nested frame of an attached message.
#include "viewer/frame/ui/nested_frame_panel.h"

#include "viewer/frame/ui/msg_view_frame_accessible.h"

#include <QAction>
#include <QApplication>
#include <QEvent>
#include <QMainWindow>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QSplitter>
#include <QSplitterHandle>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

#include "widgets/ui/basic_form.h"
#include "widgets/ui/file_type_icons.h"
#include "model/attachments.h"
#include "model/content_loader.h"
#include "model/message_record.h"
#include "widgets/treeview/ui/xtree_view.h"
#include "platform/utf.h"
#include "uidef/model/ident_cache.h"
#include "uidef/ui/gui_controller.h"
#include "viewer/frame/frame_commands.h"
#include "viewer/frame/frame_security.h"
#include "viewer/frame/remote_image_button.h"
#include "viewer/frame/ui/attachments_pane_widget.h"
#include "foundation/message_boxes.h"
#include "foundation/messages.h"
#include "foundation/ui/qt_canvas.h"
#include "config/ui/pref_program_services.h"
#include "viewer/frame/ui/charset_chooser.h"
#include "viewer/frame/ui/slot_guard.h"
#include "viewer/frame/ui/find_bar_widget.h"
#include "viewer/frame/ui/frame_glyphs.h"
#include "viewer/frame/ui/header_block_widget.h"
#include "viewer/frame/ui/quick_reply_widget.h"

TMsgViewFrameWidget::TMsgViewFrameWidget(QWidget *Parent) : QWidget(Parent) {
  InstallMsgViewFrameAccessible();
  setMinimumSize(100, 100);
  auto *Outer = new QVBoxLayout(this);
  fOuter = Outer;
  Outer->setContentsMargins(0, 0, 0, 0);
  Outer->setSpacing(0);
  Sp_Qreply = new QSplitter(Qt::Vertical, this);
  Sp_Qreply->setHandleWidth(4);
  Sp_Qreply->setChildrenCollapsible(true);
  auto *pnMsg = new QWidget(Sp_Qreply);
  cpQreply = new QWidget(Sp_Qreply);
  cpQreply->installEventFilter(this);
  cpQreply->hide();
  // pnMsg: the attachments pane beside the part view, with the splitter between.
  auto *MsgL = new QVBoxLayout(pnMsg);
  MsgL->setContentsMargins(0, 0, 0, 0);
  MsgL->setSpacing(0);
  fAttSplit = new QSplitter(Qt::Horizontal, pnMsg);
  fAttSplit->setObjectName(QStringLiteral("spAttach"));
  fAttSplit->setHandleWidth(3);
  fAttSplit->setChildrenCollapsible(false);
  MsgL->addWidget(fAttSplit);
  fViewArea = new QWidget(fAttSplit);
  auto *L = new QVBoxLayout(fViewArea);
  L->setContentsMargins(0, 0, 0, 0);
  L->setSpacing(0);
  fBanner = new QLabel(this);
  fBanner->setAlignment(Qt::AlignCenter);
  fBanner->setForegroundRole(QPalette::PlaceholderText);
  // The view panel can also hold the nested frame of an attached message.
  fView = new TQtFrameViewPanel(this);
  fView->hide();
  fTabs = new TMxVistaTabSet(this);
  fTabs->setFixedHeight(16);
  // The tabs' own font, of the program's default size, whatever the header font is.
  fTabs->setFont(ToQFont({u"MS Sans Serif", 8, 0, clWindowText}));
  // The parts of a message are not closed one by one.
  fTabs->Core().CloseType = mxctNone;
  fRece = new QLabel(QStringLiteral("Retrieving message..."), this);
  fRece->setFixedHeight(48);
  L->addWidget(fBanner, 1);
  L->addWidget(fView, 1);
  L->addWidget(fTabs);
  Outer->addWidget(Sp_Qreply, 1);
  Outer->addWidget(fRece);
  fFrame = std::make_unique<TMsgViewFrame>(*this);
  fHeaderBlock = new TVFHeaderBlockWidget(*fFrame, this);
  fFindBar = new TVFFindBarWidget(fFrame->FindBar(), this);
  Outer->insertWidget(0, fHeaderBlock);
  Outer->insertWidget(1, fFindBar);
  fHeaderBlock->hide();
  fFrame->FindBar().SetControls(fFindBar);
  fFindBar->Report = [this](const std::u16string &T) { ErrorBox(T); };
  fFrame->FindBar().FocusViewer = [this] { fView->setFocus(Qt::OtherFocusReason); };
  // Ctrl+F (the view popup's Find...) works wherever the focus is inside
  // the frame: the popup's own shortcuts act only while it is open.
  auto *Find = new QAction(this);
  Find->setObjectName(QStringLiteral("MessageFindShortcut"));
  Find->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_F));
  Find->setShortcutContext(Qt::WidgetWithChildrenShortcut);
  QObject::connect(Find, &QAction::triggered, this, [this] { fFrame->FindBar().MessageFind(); });
  addAction(Find);
  fAttList = new TVFAttachListWidget(fFrame->AttachPane(), fAttSplit);
  fAttList->Report = [this](const std::u16string &T) { ErrorBox(T); };
  fAttSplit->insertWidget(0, fAttList);
  fAttList->hide();
  QObject::connect(fAttSplit, &QSplitter::splitterMoved, this, [this] {
    if (fAttList->isHidden()) return;
    const bool Horizontal = fAttSplit->orientation() == Qt::Horizontal;
    fFrame->AttachPane().SplitterMoved(Horizontal ? fAttList->width() : fAttList->height());
  });
  fFrame->AttachPane().SetControls(this);
  PlacePane(fFrame->AttachPane().AttachAlign(), fFrame->AttachPane().AttachWidth());
  SetSmallImages(fFrame->AttachPane().AttachSmallImages());
  fFrame->OnMessageChanged = [this](TMsgContent *C) {
    if (fQReply && !cpQreply->isHidden()) fQReply->Pane().MessageChanged(C, -1);
    // Whether this message has quick reply.
    if (fCommands) fCommands->CheckQReply();
    // Whether the new message has held-back remote images.
    if (fImages) fImages->Update();
  };
  SetupCommands();
}

// ---- The frame's commands, security state and remote images.
TGuiController *TMsgViewFrameWidget::MenuController = nullptr;

namespace {
TGuiController *MenuGui() {
  return TMsgViewFrameWidget::MenuController ? TMsgViewFrameWidget::MenuController : GuiController();
}
}  // namespace

void TMsgViewFrameWidget::SetupCommands() {
  fCommands = std::make_unique<TVFCommands>(*fFrame);
  fSecurity = std::make_unique<TVFSecurity>(*fFrame);
  fImages = std::make_unique<TVFRemoteImages>();
  fImages->Content = [this] { return fFrame->Content(); };
  fCommands->Security = fSecurity.get();
  fCommands->Images = fImages.get();
  fCommands->InitializePropertyCollection();
  fFrame->OnSelectionCommands = [this] { fCommands->SelectionChanged(); };
  fFrame->OnCheckImgDownLoadButton = [this](bool) { fImages->Update(); };
  // The header block shows the security button, the remote-image button and
  // the sender picture, and runs their commands.
  fHeaderBlock->SetFrameParts(fCommands.get(), fSecurity.get(), fImages.get());
  fSecurity->OnChanged = [this] { fHeaderBlock->SecurityChanged(); };
  fImages->OnChanged = [this] { fHeaderBlock->ImagesChanged(); };
  fFrame->OnSecurityMenu = [this](TAttach *A) { fSecurity->DoSecurityMenu(A); };
  fCommands->UpdateRogue = [] { TVFHeaderBlockWidget::UpdateRogueAll(); };
  // "More character sets": the chooser over the view previews each pick.
  fCommands->ChooseCharset = [this](std::uint32_t Current, const std::function<void(std::uint32_t)> &Preview) {
    TXLATChooser D(
        Current,
        [this, Preview](std::uint32_t X) {
          RunFrameSlot([this](const std::u16string &T) { ErrorBox(T); }, [&] { Preview(X); });
        },
        this);
    return D.Run(fView);
  };
  fCommands->ShowQReplyPane = [this](bool Show, int Height) {
    if (Show != fQReplyOn || (Show && cpQreply->isHidden())) ShowQuickReply(Show, Height);
  };
  fHeaderBlock->FocusBody = [this] { fView->setFocus(Qt::TabFocusReason); };
  // The header block's and the list's popups are those of the frame's layout
  // once it is applied.
  fHeaderBlock->DefinedPopup = [this](const char *Name) -> QMenu * {
    TGuiController *Gui = MenuGui();
    return Gui && fMenuHost ? Gui->Popup(*fMenuHost, Name) : nullptr;
  };
  fAttList->DefinedPopup = [this]() -> QMenu * {
    TGuiController *Gui = MenuGui();
    return Gui && fMenuHost ? Gui->Popup(*fMenuHost, "lvFiles") : nullptr;
  };
  fMenuHost = new QMainWindow(this);
  fMenuHost->setObjectName(QStringLiteral("ViewFrameMenus"));
  fMenuHost->setWindowFlags(Qt::Widget);
  fMenuHost->hide();
  // Each build of the host's menus (this frame's, or the controller's own
  // when the definitions change) gives the viewers the menus built then.
  fMenuHost->installEventFilter(this);
  ApplyMenus();
}

void TMsgViewFrameWidget::ApplyMenus() {
  TGuiController *Gui = MenuGui();
  // A frame made while the definitions were still being compiled (the main
  // window's, at the start) makes its commands' collection now.
  if (fCommands && !fCommands->PropCol()) fCommands->InitializePropertyCollection();
  if (!Gui || !fCommands || !fCommands->PropCol()) return;
  // Applied again (the list pane beside the frame became known): the old
  // popup goes with the old interface.
  fFrame->SetViewPopup(nullptr);
  fViewPopup.reset();
  fFrame->SetPictureViewerPopup(nullptr);
  fPicturePopup.reset();
  Gui->ReleaseInterface(*fMenuHost);
  // A frame nested in an attached-message viewer has a layout of its own.
  const bool Framed = fFrame->ViewerWindowID() == -1;
  // The popups are taken once the build tells the menu host (TakeMenus).
  Gui->ApplyLayoutCollection(*fMenuHost, fFrame->WindowCollections(fCommands->PropCol()),
                             UIIdentOf(Framed ? u"ViewFrameInline" : u"ViewFrame"),
                             Framed ? "Inplace View Frame" : "View Frame");
}

void TMsgViewFrameWidget::ReleaseMenus() {
  fFrame->SetViewPopup(nullptr);
  fViewPopup.reset();
  fFrame->SetPictureViewerPopup(nullptr);
  fPicturePopup.reset();
  if (TGuiController *Gui = MenuGui(); Gui && fMenuHost) Gui->ReleaseInterface(*fMenuHost);
}

void TMsgViewFrameWidget::TakeMenus() {
  TGuiController *Gui = MenuGui();
  if (!Gui) return;
  fFrame->SetViewPopup(nullptr);
  fViewPopup.reset();
  fFrame->SetPictureViewerPopup(nullptr);
  fPicturePopup.reset();
  if (QMenu *M = ViewPopupMenu()) {
    QObject::connect(M, &QMenu::aboutToShow, this, [this] {
      // Nothing may leave a Qt slot.
      try {
        fCommands->BeforeViewPopup();
      } catch (const std::exception &e) {
        ErrorBox(Utf8ToUtf16(e.what()));
      }
    });
    fViewPopup = std::make_unique<TQtViewPopup>(M);
    fFrame->SetViewPopup(fViewPopup.get());
  }
  // The picture viewers' own popup: copy, save and the fitting.
  if (QMenu *P = Gui->Popup(*fMenuHost, "PictureViewerPopupParent")) {
    QObject::connect(P, &QMenu::aboutToShow, this, [this] {
      try {
        fCommands->SyncMenus();
      } catch (const std::exception &e) {
        ErrorBox(Utf8ToUtf16(e.what()));
      }
    });
    fPicturePopup = std::make_unique<TQtViewPopup>(P);
    fFrame->SetPictureViewerPopup(fPicturePopup.get());
  }
  // The viewer shown takes the new menus in place of the freed ones.
  fFrame->MenusRebuilt();
}

QMenu *TMsgViewFrameWidget::ViewPopupMenu() {
  TGuiController *Gui = MenuGui();
  return Gui && fMenuHost ? Gui->Popup(*fMenuHost, "ViewPopupParent") : nullptr;
}
// ---- end

void TMsgViewFrameWidget::ShowQuickReply(bool V, int Height) {
  fQReplyOn = V;
  cpQreply->setVisible(V);
  // The splitter refuses heights below the pane's; hidden, it does not move.
  cpQreply->setMinimumHeight(V ? kQReplyMinHeight : 0);
  if (QSplitterHandle *Handle = Sp_Qreply->handle(1)) Handle->setEnabled(V);
  if (V && Sp_Qreply->sizes().value(1) <= kQReplyMinHeight) {
    const int H = std::max(Height, kQReplyMinHeight + 20);
    const int Total = std::max(Sp_Qreply->height(), H + 100);
    Sp_Qreply->setSizes({Total - H, H});
  }
}

bool TMsgViewFrameWidget::eventFilter(QObject *Watched, QEvent *Event) {
  if (Watched == fMenuHost && Event->type() == InterfaceBuiltEvent()) {
    TakeMenus();
    return false;
  }
  if (Watched == cpQreply && Event->type() == QEvent::Resize) {
    const TVFQReplyResize R = QReplyResized(fQReplyOn, cpQreply->height(), fFrame->ViewerWindowID());
    if (!fQReplyOn) {
      // Without quick reply the host keeps no height.
      if (cpQreply->height() > 0) Sp_Qreply->setSizes({Sp_Qreply->height(), 0});
    } else if (R.Pane == qrpMake && !fQReply) {
      fQReply = new TFrQreply(cpQreply);
      fQReply->show();
      TQuickReplyPane &P = fQReply->Pane();
      P.OnNeedMailInfo = [this](TMsgContent *&C, std::u16string &Sel) {
        C = fFrame->Content();
        Sel = fFrame->SelectedTextW();
      };
      P.ReplyMessagesWithStr = [this](TMsgContent *C, const std::u16string &B, const std::u16string &T, int A,
                                      bool All) {
        if (ReplyMessagesWithStr) ReplyMessagesWithStr(C, B, T, A, All);
      };
      P.Clear(false);
    } else if (R.Pane == qrpMake && fQReply && fQReply->isHidden()) {
      fQReply->show();
    } else if (R.Pane == qrpFree && fQReply) {
      delete fQReply;
      fQReply = nullptr;
    }
    if (fQReply) fQReply->resize(cpQreply->size());
  }
  return QWidget::eventFilter(Watched, Event);
}

TMsgViewFrameWidget::~TMsgViewFrameWidget() {
  // The pane lets go of its message before the frame; the viewers' controls
  // live in the panel: the frame and its viewers go before it.
  delete fQReply;
  fQReply = nullptr;
  fFrame->AttachPane().SetControls(nullptr);
  fFrame->FindBar().SetControls(nullptr);
  fFrame->SetViewPopup(nullptr);
  fFrame->SetPictureViewerPopup(nullptr);
  if (TGuiController *Gui = MenuGui(); Gui && fMenuHost) Gui->ReleaseInterface(*fMenuHost);
  fCommands.reset();
  fFrame.reset();
}

bool TMsgViewFrameWidget::focusNextPrevChild(bool Next) {
  // Shift+Tab in the message body goes back to the header grid.
  QWidget *F = QApplication::focusWidget();
  if (!Next && F && (F == fView || fView->isAncestorOf(F)) && !fHeaderBlock->isHidden() &&
      !fHeaderBlock->HdrLeft().isHidden()) {
    fHeaderBlock->Grid().setFocus(Qt::BacktabFocusReason);
    return true;
  }
  return QWidget::focusNextPrevChild(Next);
}

void TMsgViewFrameWidget::SetBanner(const std::u16string &Caption, bool Visible) {
  fBanner->setText(QString::fromStdU16String(Caption));
  fBannerWanted = Visible;
  // The banner stands in for the view while no part is shown.
  fBanner->setVisible(Visible && fView->isHidden());
}

void TMsgViewFrameWidget::SetViewVisible(bool V) {
  fView->setVisible(V);
  fBanner->setVisible(!V && fBannerWanted);
}

void TMsgViewFrameWidget::StartTimer(int Id, int IntervalMs) {
  QTimer *&T = fTimers[Id];
  if (!T) {
    T = new QTimer(this);
    QObject::connect(T, &QTimer::timeout, this, [this, Id] { fFrame->OnTimer(Id); });
  }
  T->start(IntervalMs);
}

void TMsgViewFrameWidget::StopTimer(int Id) {
  auto It = fTimers.find(Id);
  if (It != fTimers.end()) It->second->stop();
}

TForm *TMsgViewFrameWidget::OwnerForm() { return AsForm(qobject_cast<TBasicForm *>(window())); }

void TMsgViewFrameWidget::ShowError(const QString &Text) { QMessageBox::critical(window(), QString(), Text); }

bool TMsgViewFrameWidget::AskYesNo(const QString &Text) {
  return QMessageBox::question(window(), QString(), Text, QMessageBox::Yes | QMessageBox::No, QMessageBox::No) ==
         QMessageBox::Yes;
}

bool TMsgViewFrameWidget::AskWarning(const QString &Text) {
  return QMessageBox::warning(window(), QString(), Text, QMessageBox::Yes | QMessageBox::No, QMessageBox::No) ==
         QMessageBox::Yes;
}

void TMsgViewFrameWidget::SetSizeText(const std::u16string &Text) { fHeaderBlock->SetSizeText(Text); }

void TMsgViewFrameWidget::HeaderChanged() {
  fHeaderBlock->Refill();
  PlaceFindBar();
}

void TMsgViewFrameWidget::PlaceFindBar() {
  // The bar stands under the header block when the header is on, else at the top.
  const int Want = fFrame->HeaderVisible() ? 1 : 0;
  if (fOuter->indexOf(fFindBar) != Want) {
    fOuter->removeWidget(fFindBar);
    fOuter->insertWidget(Want, fFindBar);
  }
}

void TMsgViewFrameWidget::FillList(const std::vector<std::pair<std::u16string, int>> &Items) {
  fAttList->clear();
  const QIcon Plain = style()->standardIcon(QStyle::SP_FileIcon);
  for (const auto &[Caption, IconIndex] : Items) {
    // The file type's icon when the attachment's extension has one.
    const QIcon Typed = FileTypeIcon(IconIndex);
    fAttList->addItem(new QListWidgetItem(Typed.isNull() ? Plain : Typed, QString::fromStdU16String(Caption)));
  }
}

std::vector<int> TMsgViewFrameWidget::SelectedItems() {
  std::vector<int> R;
  for (int i = 0; i < fAttList->count(); ++i)
    if (fAttList->item(i)->isSelected()) R.push_back(i);
  return R;
}

void TMsgViewFrameWidget::SelectAllItems() { fAttList->selectAll(); }

void TMsgViewFrameWidget::SelectItem(int Index) {
  if (QListWidgetItem *I = fAttList->item(Index)) {
    fAttList->setCurrentItem(I);
    I->setSelected(true);
  }
}

void TMsgViewFrameWidget::SetPaneVisible(bool V) { fAttList->setVisible(V); }

void TMsgViewFrameWidget::SetButtonVisible(bool) { fHeaderBlock->Refill(); }

void TMsgViewFrameWidget::PlacePane(TVFAttachAlign Align, int Width) {
  const bool Horizontal = Align == vfaLeft || Align == vfaRight;
  const bool First = Align == vfaLeft || Align == vfaTop;
  fAttSplit->setOrientation(Horizontal ? Qt::Horizontal : Qt::Vertical);
  fAttSplit->insertWidget(First ? 0 : 1, fAttList);
  fPlacedAlign = Align;
  const int Total = std::max(Horizontal ? fAttSplit->width() : fAttSplit->height(), Width + 50);
  fAttSplit->setSizes(First ? QList<int>{Width, Total - Width - 3} : QList<int>{Total - Width - 3, Width});
}

void TMsgViewFrameWidget::SetSmallImages(bool Small) {
  fAttList->setViewMode(Small ? QListView::ListMode : QListView::IconMode);
  fAttList->setIconSize(Small ? QSize(16, 16) : QSize(32, 32));
  // Large icons arrange themselves with their names wrapped below them.
  fAttList->setWordWrap(!Small);
  fAttList->setResizeMode(QListView::Adjust);
  fAttList->setMovement(QListView::Static);
  fAttList->setGridSize(Small ? QSize() : QSize(112, 64));
}

TSystemImageList *TMsgViewFrameWidget::DragImages() {
  // Each row's icon at the large size, drawn over the mask colour that the
  // drag image leaves transparent.
  constexpr TColor kMask = 0xFF00FF;
  fDragIcons = std::make_unique<TSystemImageList>();
  for (int i = 0; i < fAttList->count(); ++i) {
    QPixmap P(32, 32);
    P.fill(QColor(0xFF, 0x00, 0xFF));
    QPainter Paint(&P);
    fAttList->item(i)->icon().paint(&Paint, P.rect());
    Paint.end();
    TBitmap32 B;
    ImageToBitmap32(P.toImage(), B);
    fDragIcons->AddMasked(B, kMask);
  }
  return fDragIcons->Count() ? fDragIcons.get() : nullptr;
}

bool TMsgViewFrameWidget::VerifyShownMessage() {
  TMsgContent *C = fFrame->Content();
  // Verify works on what the viewer shows; without a message, or on one
  // without a signature, the user is told why nothing is checked.
  if (!C) {
    InfoBox(GetLngString(5549));
    return true;
  }
  if (!TTreeDataContainer::ExecSecurityCommand(nullptr, C, vfscHasSignature, true, nullptr)) {
    InfoBox(GetLngString(5548));
    return true;
  }
  Security().DoSecurityCommand(vfscVerify);
  return true;
}

void TMsgViewFrameWidget::CheckQuickReply() {
  if (fCommands) fCommands->CheckQReply();
}

namespace {

// The preferences tell every message view frame of changed viewer settings.
const bool gViewFramesNotified = [] {
  PrefPageHooks().NotifyViewFrames = [](std::uint32_t Changes) {
    TMsgViewFrame::NotifyAllFrames(TVFNotifyItems::FromBits(static_cast<std::uint8_t>(Changes)));
  };
  return true;
}();

}  // namespace

bool TMsgViewFrameWidget::ShowMailMessage(TMailMessage *M) {
  TMsgContentLoader Loader;
  std::unique_ptr<TMsgContent> C = M && M->Folder ? Loader.LoadFromFolderByIndex(M->Folder, M->BaseIdx) : nullptr;
  if (!C) {
    Clear();
    return false;
  }
  // The view takes its own use of the content while it shows it.
  TMsgContent *Shown = C.release();
  Shown->IncUse();
  LoadMessage(Shown);
  Shown->DecUse();
  return true;
}
