/*
 * Shows how far a long operation has come in a small fixed window. SetMax and SetValue keep the
 * full 32-bit counts and reduce them again on each call, so the bar gets a maximum and a position
 * of the same scale. CreateProgressForm fills in the title, the status and the maximum; showing
 * the window is left to its caller.
 */
#include "widgets/ui/progress_form.h"

#include <QGuiApplication>
#include <QPointer>
#include <QScreen>

#include <algorithm>

#include "widgets/bit_numbers.h"

TProgressForm::TProgressForm(QObject *Owner) : TBasicForm(nullptr) {
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowStaysOnTopHint);
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowTitle(QStringLiteral("Progress"));
  setFixedSize(255, 78);
  lStatus = new QLabel(this);
  lStatus->setWordWrap(true);
  lStatus->setGeometry(7, 6, 241, 37);
  FBar = new QProgressBar(this);
  FBar->setGeometry(7, 52, 241, 17);
  FBar->setTextVisible(false);
  FBar->setRange(0, 0x3FFF);
  FBar->setValue(0);
  if (const QScreen *S = QGuiApplication::primaryScreen()) move(S->geometry().center() - rect().center());
  if (Owner) {
    QPointer<TProgressForm> Self(this);
    // Closing the window frees it, perhaps long before the owner goes; the guarded pointer is null
    // by then and nothing is freed twice.
    QObject::connect(Owner, &QObject::destroyed, [Self] {
      if (Self) delete Self.data();
    });
  }
}

void TProgressForm::SetMax(std::uint32_t V) {
  FMax = V;
  std::uint32_t M = V, C = FCur;
  ReduceToBits(M, C, 14);
  // A maximum of 0 shows an empty bar (Qt would show a busy one).
  FBar->setMaximum(static_cast<int>(std::max<std::uint32_t>(M, 1)));
  FBar->repaint();
}

void TProgressForm::SetValue(std::uint32_t V) {
  FCur = V;
  std::uint32_t M = FMax, C = V;
  ReduceToBits(M, C, 14);
  // With a maximum of 65535 two bits are dropped, so 4 to 7 all reduce to 1 and the bar is touched
  // once for them.
  if (C == LastC) return;
  LastC = C;
  FBar->setValue(static_cast<int>(C));
}

void TProgressForm::SetStatus(const QString &V) {
  lStatus->setText(V);
  lStatus->repaint();
}

TProgressForm *CreateProgressForm(QObject *Owner, const QString &Title, const QString &Status, std::uint32_t Max) {
  auto *Form = TBasicForm::CreateForm<TProgressForm>(Owner);
  Form->setWindowTitle(Title);
  Form->SetStatus(Status);
  Form->SetMax(Max);
  return Form;
}
