/*
 * Shows an HTML or plain text in a dialog with a CSS viewer and an OK button. Each LoadText sets
 * the viewer's default charset and then calls LoadBytes, which loads HTML as it is and wraps plain
 * text in a page first. The form filters the viewer's key presses for link navigation, copying and
 * selecting, and posts clicked links other than page anchors to the main window.
 * ShowPluginInfoText runs the whole sequence modally.
 */
#include "dialogs/ui/html_text_form.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMenu>
#include <QPushButton>
#include <QVBoxLayout>

#include "config/config_db_services.h"
#include "config/pref_viewer_pages.h"
#include "dialogs/html_text_page.h"
#include "foundation/main_requests.h"
#include "foundation/messages.h"
#include "foundation/posted_objects.h"
#include "platform/utf.h"
#include "render/ui/css_viewer_view.h"

namespace {

// The main window's request code that opens a link the request carries.
constexpr WPARAM kOpenLinkRequest = 25;

}  // namespace

THTVForm::THTVForm(QWidget *Owner) : TBasicForm(Owner) {
  setObjectName(QStringLiteral("HTVForm"));
  setSizeGripEnabled(true);
  resize(520, 400);
  auto *outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  Viewer = new render::TCssViewerView(this);
  outer->addWidget(Viewer, 1);
  pnBottom = new QWidget(this);
  pnBottom->setFixedHeight(42);
  auto *row = new QHBoxLayout(pnBottom);
  bOK = new QPushButton(QStringLiteral("&OK"), pnBottom);
  bOK->setDefault(true);
  row->addStretch();
  row->addWidget(bOK);
  row->addStretch();
  outer->addWidget(pnBottom);
  connect(bOK, &QPushButton::clicked, this, [this] { accept(); });

  pmView = new QMenu(this);
  QAction *Copy = pmView->addAction(QStringLiteral("&Copy"));
  QAction *SelectAll = pmView->addAction(QStringLiteral("Select &all"));
  connect(Copy, &QAction::triggered, this, [this] { Viewer->Viewer().CopyToClipboard(); });
  connect(SelectAll, &QAction::triggered, this, [this] {
    Viewer->Viewer().SelectAll();
    Viewer->viewport()->update();
  });
  Viewer->installEventFilter(this);
  // With this policy Qt emits customContextMenuRequested; under the default one the signal would
  // not come and pmView would never open.
  Viewer->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(Viewer, &QWidget::customContextMenuRequested, this,
          [this](const QPoint &At) { pmView->popup(Viewer->mapToGlobal(At)); });

  render::TViewerCss &V = Viewer->Viewer();
  V.OnHotSpotCovered = [this](TObject *, const std::u16string &Target) {
    Viewer->setToolTip(QString::fromStdU16String(Target));
  };
  // An anchor of the page is the viewer's own; any other link is the main window's.
  V.OnHotSpotClick = [](TObject *, const std::u16string &Target, bool &Handled) {
    // An empty target leaves Handled as the viewer passed it.
    if (Target.empty()) return;
    if (Target.front() == u'#') {
      Handled = false;
      return;
    }
    // The request owns its copy of the link, so it does not depend on Target after this handler
    // returns. Without a main window nothing is posted, but the click still counts as handled and
    // the viewer does not follow the link itself.
    if (const std::uintptr_t Main = ConfigDBNeighbours().MainWindowHandle())
      PostMessageEx(static_cast<HWND>(Main), WM_MAIN_REQUEST, kOpenLinkRequest, 0,
                    std::make_unique<TSentStringW>(Target));
    Handled = true;
  };
}

// Returning true consumes the key; false lets the viewer process it as usual.
bool THTVForm::eventFilter(QObject *Watched, QEvent *Event) {
  if (Watched != Viewer || Event->type() != QEvent::KeyPress) return TBasicForm::eventFilter(Watched, Event);
  auto *K = static_cast<QKeyEvent *>(Event);
  // The modifiers are compared exactly below, so the keypad flag is removed first; otherwise a key
  // sent from the keypad would match none of the combinations.
  const Qt::KeyboardModifiers Mods = K->modifiers() & ~Qt::KeypadModifier;
  render::TViewerCss &V = Viewer->Viewer();
  if (K->key() == Qt::Key_Tab || K->key() == Qt::Key_Backtab) {
    // Qt usually reports Shift+Tab as Key_Backtab, but Tab with Shift held counts as backward too.
    // Other modifiers, as in Ctrl+Tab, are left to the viewer.
    const bool Back = K->key() == Qt::Key_Backtab || Mods == Qt::ShiftModifier;
    if (Mods != Qt::NoModifier && Mods != Qt::ShiftModifier) return false;
    // The viewer moves its link highlight; past its last link the window's next control takes the focus.
    if (V.FocusCount() > 0 && V.Perform(render::kMsgFocusEntry, static_cast<WPARAM>(-1), Back ? -1 : 1) > 0) {
      Viewer->viewport()->update();
      return true;
    }
    V.PerimObj = -1;
    // Reached when the page has no links or the highlight cannot move further: Tab goes on to the
    // next control, Shift+Tab to the previous one.
    focusNextPrevChild(!Back);
    return true;
  }
  if (Mods == Qt::ControlModifier && K->key() == Qt::Key_A) {
    V.SelectAll();
    Viewer->viewport()->update();
    return true;
  }
  if (Mods == Qt::ControlModifier && K->key() == Qt::Key_C) {
    V.CopyToClipboard();
    return true;
  }
  return false;
}

// Sets the default charset anew, so that a "utf-8" left by the other overload is not applied to
// these bytes.
void THTVForm::LoadText(const std::string &Text, bool IsHTML) {
  Viewer->Viewer().SetDefCharSetStr({});
  LoadBytes(Text, IsHTML);
}

// A UTF-16 text goes in as UTF-8, which the viewer reads unless the page names another charset.
void THTVForm::LoadText(const std::u16string &Text, bool IsHTML) {
  // Has to match the conversion on the next line and be set before the load that reads the bytes.
  Viewer->Viewer().SetDefCharSetStr("utf-8");
  LoadBytes(Utf16ToUtf8(Text), IsHTML);
}

void THTVForm::LoadBytes(const std::string &Text, bool IsHTML) {
  if (IsHTML) {
    Viewer->LoadHtml(Text);
    return;
  }
  // The viewer is only ever given HTML, so plain text becomes a page that uses the first of the
  // viewer's configured fonts.
  Viewer->LoadHtml(PlainTextPage(Text, GlobalViewerSettings().Fonts[0]));
}


// Blocks until the user closes the dialog; the form lives on the stack and is gone on return.
void ShowPluginInfoText(const std::u16string &Text, bool IsHTML, QWidget *Owner) {
  THTVForm Form(Owner);
  Form.AfterConstruction();
  Form.setWindowTitle(QString::fromStdU16String(GetLngStringDef(1922, u"Plug-in Information")));
  Form.LoadText(Text, IsHTML);
  Form.exec();
}
