/*
 * Runs a find bar over the editor caret's own search; the buttons, Enter and Esc lead to Find or
 * CloseBar. Find compares the box and the case option with the last search it started: a change,
 * or a caret without results, starts a new search, and otherwise it steps to the next hit.
 * CloseBar drops both the caret's results and the remembered text, so the next Find starts afresh.
 * The editor is held by reference and must outlive the bar's use of it.
 */
#include "viewer/ui/src_search_bar.h"

#include <QCheckBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>

#include "foundation/messages.h"
#include "foundation/text_format.h"
#include "texteditor/editor_control.h"
#include "texteditor/text_caret.h"

namespace {
// "Search string "%s" not found".
constexpr int kMsgNotFound = 541;
}  // namespace

TSrcSearchBar::TSrcSearchBar(TDizezAdW &Editor, QWidget *Parent)
    : QWidget(Parent), fEditor(Editor), eText(new QLineEdit(this)), cbCase(new QCheckBox(QStringLiteral("Match &case"), this)),
      lStatus(new QLabel(this)) {
  setObjectName(QStringLiteral("frmSearch"));
  auto *Row = new QHBoxLayout(this);
  Row->setContentsMargins(4, 2, 4, 2);
  auto *Close = new QToolButton(this);
  Close->setText(QStringLiteral("x"));
  Close->setAutoRaise(true);
  Close->setToolTip(QStringLiteral("Close"));
  Row->addWidget(Close);
  Row->addWidget(new QLabel(QStringLiteral("Find:"), this));
  eText->setObjectName(QStringLiteral("eSearch"));
  Row->addWidget(eText, 1);
  auto *Next = new QToolButton(this);
  Next->setText(QStringLiteral("&Next"));
  auto *Prev = new QToolButton(this);
  Prev->setText(QStringLiteral("&Previous"));
  Row->addWidget(Next);
  Row->addWidget(Prev);
  Row->addWidget(cbCase);
  Row->addWidget(lStatus, 1);
  connect(Close, &QToolButton::clicked, this, [this] { CloseBar(); });
  connect(Next, &QToolButton::clicked, this, [this] { Find(false); });
  connect(Prev, &QToolButton::clicked, this, [this] { Find(true); });
  connect(eText, &QLineEdit::returnPressed, this, [this] { Find(false); });
  eText->installEventFilter(this);
  // The bar stays out of sight until Open, even when its parent is shown.
  hide();
}

std::u16string TSrcSearchBar::SearchText() const { return eText->text().toStdU16String(); }
bool TSrcSearchBar::SearchCase() const { return cbCase->isChecked(); }

void TSrcSearchBar::Open(const std::u16string &Text) {
  // An empty Text keeps what the box holds; it is selected below, so typing replaces it.
  if (!Text.empty()) eText->setText(QString::fromStdU16String(Text));
  lStatus->clear();
  show();
  eText->setFocus(Qt::ShortcutFocusReason);
  eText->selectAll();
}

bool TSrcSearchBar::Find(bool Backwards) {
  const std::u16string Text = SearchText();
  if (Text.empty()) {
    Open(u"");
    return false;
  }
  TMETextCaret &C = fEditor.Caret();
  const bool Case = SearchCase();
  bool Found;
  // After "cat", another press steps to the next hit; ticking the case box makes the same word a
  // new search.
  if (Text != fLastText || Case != fLastCase || !C.HasSearchResults()) {
    Found = C.SearchText(Text, (Case ? mesoCaseSensitive : 0u) | (Backwards ? mesoBackwards : 0u));
    fLastText = Text;
    fLastCase = Case;
  } else {
    Found = C.SearchNext(Backwards ? mesoBackwards : mesoForward);
  }
  lStatus->setText(Found ? QString() : QString::fromStdU16String(FormatW(GetLngString(kMsgNotFound), {Text})));
  return Found;
}

void TSrcSearchBar::CloseBar() {
  hide();
  fEditor.Caret().ResetSearch();
  fLastText.clear();
  if (EditorWidget) EditorWidget->setFocus(Qt::OtherFocusReason);
}

bool TSrcSearchBar::eventFilter(QObject *Watched, QEvent *Event) {
  // Esc in the box closes the bar, not the window.
  if (Watched == eText && (Event->type() == QEvent::ShortcutOverride || Event->type() == QEvent::KeyPress) &&
      static_cast<QKeyEvent *>(Event)->key() == Qt::Key_Escape) {
    // Accepting ShortcutOverride keeps Esc from the window's shortcuts and makes Qt send it as a
    // KeyPress. Only that second event closes the bar, so CloseBar runs once per press.
    Event->accept();
    if (Event->type() == QEvent::KeyPress) CloseBar();
    return true;
  }
  return QWidget::eventFilter(Watched, Event);
}
