#include "viewer/frame/ui/msg_view_frame_widget.h"

#include <QMessageBox>
#include <QTimer>
#include <QVBoxLayout>

TMsgViewFrameWidget::TMsgViewFrameWidget(QWidget *Parent) : QWidget(Parent) {
  setMinimumSize(100, 100);
  auto *L = new QVBoxLayout(this);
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
  L->addWidget(fRece);
  fFrame = std::make_unique<TMsgViewFrame>(*this);
}

TMsgViewFrameWidget::~TMsgViewFrameWidget() {
  // The viewers' controls live in the panel: the frame and its viewers go first.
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
