#include "viewer/frame/ui/msg_view_frame_widget.h"

#include "viewer/frame/ui/msg_view_frame_accessible.h"

#include <QEvent>
#include <QMessageBox>
#include <QSplitter>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

#include "viewer/frame/ui/quick_reply_widget.h"

TMsgViewFrameWidget::TMsgViewFrameWidget(QWidget *Parent) : QWidget(Parent) {
  InstallMsgViewFrameAccessible();
  setMinimumSize(100, 100);
  auto *Outer = new QVBoxLayout(this);
  Outer->setContentsMargins(0, 0, 0, 0);
  Outer->setSpacing(0);
  Sp_Qreply = new QSplitter(Qt::Vertical, this);
  Sp_Qreply->setHandleWidth(4);
  Sp_Qreply->setChildrenCollapsible(true);
  auto *pnMsg = new QWidget(Sp_Qreply);
  cpQreply = new QWidget(Sp_Qreply);
  cpQreply->installEventFilter(this);
  cpQreply->hide();
  auto *L = new QVBoxLayout(pnMsg);
  L->setContentsMargins(0, 0, 0, 0);
  L->setSpacing(0);
  fBanner = new QLabel(this);
  fBanner->setAlignment(Qt::AlignCenter);
  fBanner->setForegroundRole(QPalette::PlaceholderText);
  fView = new TQtViewPanel(this);
  fView->hide();
  fTabs = new TMxVistaTabSet(this);
  fTabs->setFixedHeight(16);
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
  fFrame->OnMessageChanged = [this](TMsgContent *C) {
    if (fQReply && !cpQreply->isHidden()) fQReply->Pane().MessageChanged(C, -1);
  };
}

void TMsgViewFrameWidget::ShowQuickReply(bool V) {
  cpQreply->setVisible(V);
  if (V && Sp_Qreply->sizes().value(1) <= 80) {
    const int H = std::max(Sp_Qreply->height(), 200);
    Sp_Qreply->setSizes({H - 100, 100});
  }
}

bool TMsgViewFrameWidget::eventFilter(QObject *Watched, QEvent *Event) {
  if (Watched == cpQreply && Event->type() == QEvent::Resize) {
    if (cpQreply->height() > 80 && !fQReply) {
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
    } else if (cpQreply->height() < 80 && fQReply) {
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
  fFrame.reset();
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

void TMsgViewFrameWidget::ShowError(const QString &Text) { QMessageBox::critical(window(), QString(), Text); }

bool TMsgViewFrameWidget::AskYesNo(const QString &Text) {
  return QMessageBox::question(window(), QString(), Text, QMessageBox::Yes | QMessageBox::No, QMessageBox::No) ==
         QMessageBox::Yes;
}
