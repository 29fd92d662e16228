/*
 * Wraps the template frame in a modal dialog with OK and Cancel. EditTemplateText loads the text,
 * runs the dialog and reads the text back on OK. The window's placement is read from the viewer
 * settings on construction and stored there when the dialog is accepted.
 */
#include "templates/ui/tpl_edit_dlg.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPushButton>
#include <QScreen>
#include <QTabBar>
#include <QTabWidget>
#include <QVBoxLayout>

#include "config/window_layout.h"
#include "templates/ui/template_frame.h"

namespace {

constexpr std::int32_t kUnsetPlacement = -2147483647;

// One unset field discards the whole placement. Width and height must also be positive, while left
// and top may be negative, as on a screen left of the primary one.
bool PlacementSet(const TViewerSettings &V) {
  for (std::int32_t X : {V.TplEditLeft, V.TplEditTop, V.TplEditWidth, V.TplEditHeight})
    if (X == kUnsetPlacement) return false;
  return V.TplEditWidth > 0 && V.TplEditHeight > 0;
}

}  // namespace

TTplEditDlg::TTplEditDlg(QWidget *Owner) : QDialog(Owner) {
  setWindowTitle(QStringLiteral("Edit template"));
  setMinimumSize(400, 400);
  auto *L = new QVBoxLayout(this);
  Pages = new QTabWidget(this);
  Pages->tabBar()->hide();
  Frame = new TFr_Template(Pages);
  // Init creates the editor, so it has to run before SetTextW can load a text.
  Frame->Init(false);
  Pages->addTab(Frame, QString());
  L->addWidget(Pages, 1);
  auto *B = new QHBoxLayout;
  B->addStretch(1);
  auto *Ok = new QPushButton(QStringLiteral("&OK"), this);
  Ok->setDefault(true);
  auto *Cancel = new QPushButton(QStringLiteral("Cancel"), this);
  B->addWidget(Ok);
  B->addWidget(Cancel);
  L->addLayout(B);
  connect(Ok, &QPushButton::clicked, this, &QDialog::accept);
  connect(Cancel, &QPushButton::clicked, this, &QDialog::reject);
  const TViewerSettings &V = ViewSections().Viewer;
  if (PlacementSet(V)) {
    setGeometry(V.TplEditLeft, V.TplEditTop, V.TplEditWidth, V.TplEditHeight);
  } else if (QScreen *S = QGuiApplication::primaryScreen()) {
    resize(std::max(400, width()), std::max(400, height()));
    // Uses the size set just above, so the resize must come first.
    move(S->availableGeometry().center() - rect().center());
  }
}

TTplEditDlg::~TTplEditDlg() = default;

void TTplEditDlg::SetTextW(const std::u16string &Text) { Frame->SetTextW(Text); }

std::u16string TTplEditDlg::GetTextW() const { return Frame->GetTextW(); }

void TTplEditDlg::showEvent(QShowEvent *Event) {
  Pages->setCurrentIndex(0);
  QDialog::showEvent(Event);
}

void TTplEditDlg::keyPressEvent(QKeyEvent *Event) {
  if (Event->key() == Qt::Key_Tab && (Event->modifiers() & Qt::ControlModifier) && Pages->count() > 0) {
    const int n = Pages->count();
    // Stepping n - 1 forward is one back without a negative remainder: with three pages, 0 goes to
    // 2.
    const int step = (Event->modifiers() & Qt::ShiftModifier) ? n - 1 : 1;
    Pages->setCurrentIndex((Pages->currentIndex() + step) % n);
    return;
  }
  QDialog::keyPressEvent(Event);
}

// OK and Cancel both end here. Only the first call can store the placement, and only on OK.
void TTplEditDlg::done(int R) {
  if (!Closed) {
    Closed = true;
    if (R == QDialog::Accepted) {
      TViewerSettings &V = ViewSections().Viewer;
      const QRect G = geometry();
      V.TplEditLeft = G.left();
      V.TplEditTop = G.top();
      V.TplEditWidth = G.width();
      V.TplEditHeight = G.height();
    }
  }
  QDialog::done(R);
}

// An empty result means cancelled or an accepted empty text.
std::u16string EditTemplateText(const std::u16string &wtxt, QWidget *Owner) {
  TTplEditDlg Dlg(Owner);
  Dlg.SetTextW(wtxt);
  if (Dlg.exec() != QDialog::Accepted) return {};
  return Dlg.GetTextW();
}
