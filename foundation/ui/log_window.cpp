/*
 * Shows one account's log in a window and keeps it current while the window is open.
 * ShowAccountLog creates the form or reuses it, and the first showEvent loads the file through
 * SetData into two lists, one with every line and one with the highlighted lines. DoList hands one
 * of them to the editor. New lines arrive as messages at the form's own target, whose handle is
 * published in AccountLogWindow() while the form is shown. File access, settings and the password
 * check go through LogWindowServices(). Closing remembers the window's place, withdraws the handle
 * and schedules the deletion.
 */
#include "foundation/ui/log_window.h"

#include <QAction>
#include <QCloseEvent>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QInputDialog>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QScreen>
#include <QTextBlock>
#include <QToolBar>
#include <QVBoxLayout>

#include "foundation/links.h"
#include "foundation/locks.h"
#include "foundation/log_window_services.h"
#include "foundation/message_boxes.h"
#include "foundation/messages.h"
#include "foundation/posted_objects.h"
#include "foundation/report_except.h"
#include "foundation/text_utils.h"
#include "platform/utf.h"

namespace {

// Private message the form posts to itself on first show; HandleMessage answers it by focusing the
// editor.
constexpr std::uint32_t WM_FOCUS_EDITOR = 1575;

QString Q(const std::u16string &S) { return QString::fromStdU16String(S); }

// Does not own the form. ShowAccountLog sets it, and closeEvent or the destructor clears it,
// whichever comes first.
TLogForm *gForm = nullptr;

// The place of the last log window closed while the program runs.
struct TKeptPlace {
  // False until the first close; the constructor then uses its default size instead of Normal.
  bool Set = false;
  QRect Normal;
  bool Maximized = false;
};
TKeptPlace gPlace;

// Spaces and control characters end a link, and so do quotes and brackets, so an address in
// parentheses is found without them.
bool IsLinkChar(char16_t C) { return C > u' ' && C != u'"' && C != u'<' && C != u'>' && C != u'(' && C != u')'; }

// A text view with a left margin.
class TMarginTextEdit : public QPlainTextEdit {
public:
  using QPlainTextEdit::QPlainTextEdit;
  using QPlainTextEdit::setViewportMargins;
};

// The Qt parent owns the text widget and this adapter only points to it, so destroying the adapter
// leaves the widget to the form.
class TPlainLogEditor : public TLogEditor {
public:
  explicit TPlainLogEditor(QWidget *Parent) : fEdit(new TMarginTextEdit(Parent)) {
    fEdit->setReadOnly(true);
    fEdit->setLineWrapMode(QPlainTextEdit::NoWrap);
    fEdit->setViewportMargins(20, 0, 0, 0);
    fEdit->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    fEdit->setMouseTracking(true);
    fEdit->viewport()->setMouseTracking(true);
  }
  QWidget *Widget() override { return fEdit; }
  void SetLines(const std::vector<std::u16string> &Lines) override {
    QStringList l;
    for (const auto &s : Lines) l << Q(s);
    fEdit->setPlainText(l.join(QChar(u'\n')));
    // Going to the end brings the last line into view. Going back to its start keeps the unwrapped
    // view at the left edge when that line is long.
    fEdit->moveCursor(QTextCursor::End);
    fEdit->moveCursor(QTextCursor::StartOfLine);
  }
  void AppendLine(const std::u16string &Line) override {
    fEdit->appendPlainText(Q(Line));
    fEdit->moveCursor(QTextCursor::End);
    fEdit->moveCursor(QTextCursor::StartOfLine);
  }
  std::vector<std::u16string> Lines() const override {
    std::vector<std::u16string> out;
    // An empty Qt document still has one empty block, which would otherwise be reported as one
    // line. A log of a single empty line therefore also reads as no lines.
    if (fEdit->document()->isEmpty()) return out;
    for (QTextBlock b = fEdit->document()->begin(); b.isValid(); b = b.next()) out.push_back(b.text().toStdU16String());
    return out;
  }
  bool HasSelection() const override { return fEdit->textCursor().hasSelection(); }
  void Copy() override { fEdit->copy(); }
  void SelectAll() override { fEdit->selectAll(); }
  bool Find(const std::u16string &Text, bool Backward) override {
    return fEdit->find(Q(Text), Backward ? QTextDocument::FindBackward : QTextDocument::FindFlags());
  }
  // Finds the character under the point, widens to the whole run of link characters, strips
  // trailing punctuation and answers the word only if IsWholeEmailAddress accepts it. Pos is in
  // viewport coordinates, as cursorForPosition expects.
  std::u16string LinkAt(const QPoint &Pos) const override {
    QTextCursor c = fEdit->cursorForPosition(Pos);
    const std::u16string line = c.block().text().toStdU16String();
    std::size_t at = static_cast<std::size_t>(c.positionInBlock());
    // Past the end of a line the cursor position equals the line's length, so the bound has to be
    // tested before the character is read.
    if (at >= line.size() || !IsLinkChar(line[at])) return std::u16string();
    std::size_t from = at, to = at;
    while (from > 0 && IsLinkChar(line[from - 1])) --from;
    while (to < line.size() && IsLinkChar(line[to])) ++to;
    // The range is half open, with to one past the last link character. The loop below then
    // shortens "word.," to "word", since sentence punctuation counts as link characters.
    std::u16string word = line.substr(from, to - from);
    while (!word.empty() && (word.back() == u'.' || word.back() == u',' || word.back() == u';')) word.pop_back();
    if (word.empty() || !IsWholeEmailAddress(word)) return std::u16string();
    return word;
  }

private:
  TMarginTextEdit *fEdit;
};

}  // namespace

std::unique_ptr<TLogEditor> CreatePlainLogEditor(QWidget *Parent) { return std::make_unique<TPlainLogEditor>(Parent); }

TLogForm::TLogForm(TObject *Account, QWidget *Owner) : QWidget(Owner, Qt::Window), fUser(Account) {
  // closeEvent schedules the deletion itself, so Qt must not do it as well.
  setAttribute(Qt::WA_DeleteOnClose, false);
  setWindowTitle(QStringLiteral("Account Log"));
  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  auto *bar = new QToolBar(this);
  layout->addWidget(bar);
  fEditor = CreatePlainLogEditor(this);
  layout->addWidget(fEditor->Widget(), 1);
  fEditor->Widget()->installEventFilter(this);
  // The viewport receives the mouse events of a scroll area, so a filter on the edit alone would
  // miss them. An editor not built on QPlainTextEdit skips this block.
  if (auto *edit = qobject_cast<QPlainTextEdit *>(fEditor->Widget())) {
    edit->viewport()->installEventFilter(this);
    // fCopy is assigned further down. The lambda captures this and reads the member when the
    // signal fires, so the order does not matter.
    connect(edit, &QPlainTextEdit::copyAvailable, this, [this](bool Yes) { fCopy->setEnabled(Yes); });
  }

  fCopy = bar->addAction(QStringLiteral("Copy"), this, [this] { fEditor->Copy(); });
  fCopy->setShortcut(QKeySequence::Copy);
  fCopy->setEnabled(false);
  bar->addAction(QStringLiteral("Select All"), this, [this] { fEditor->SelectAll(); })->setShortcut(QKeySequence::SelectAll);
  bar->addAction(QStringLiteral("Find"), this, [this] {
    bool ok = false;
    QString t = QInputDialog::getText(this, QStringLiteral("Find"), QStringLiteral("Find:"), QLineEdit::Normal, Q(fFind), &ok);
    // Cancel or an empty entry keeps the previous search text for Find Next and Find Previous.
    if (ok && !t.isEmpty()) {
      fFind = t.toStdU16String();
      FindText(false);
    }
  })->setShortcut(QKeySequence::Find);
  bar->addAction(QStringLiteral("Find Next"), this, [this] { FindText(false); })->setShortcut(QKeySequence::FindNext);
  bar->addAction(QStringLiteral("Find Previous"), this, [this] { FindText(true); })
      ->setShortcut(QKeySequence::FindPrevious);
  fHighlightAction = bar->addAction(QStringLiteral("Highlight"));
  fHighlightAction->setCheckable(true);
  // Uses triggered, which only user action emits. The setChecked calls in SetData and SetHighlight
  // therefore do not come back here.
  connect(fHighlightAction, &QAction::triggered, this, [this](bool On) { SetHighlight(On); });
  bar->addAction(QStringLiteral("Clear"), this, [this] { ClearLog(); });
  bar->addAction(QStringLiteral("Close"), this, [this] { close(); });

  // The handler captures this, so the target must not outlive the form; the destructor releases
  // it.
  fHandle = AllocateMessageTarget([this](TWindowMessage &M) { return HandleMessage(M); });
  if (gPlace.Set) {
    // The normal rectangle is set before maximizing, so that restoring the window returns it to
    // that size and position.
    setGeometry(gPlace.Normal);
    if (gPlace.Maximized) setWindowState(Qt::WindowMaximized);
  } else {
    resize(720, 420);
  }
  RegisterFormToClose(this);
}

TLogForm::~TLogForm() {
  // closeEvent has already unregistered a closed form; only one deleted without a close still
  // needs it.
  if (!fClosed) UnregisterFormToClose(this);
  // Deletion after a close is deferred, and a newer window may have published its handle by then.
  // Only this form's own handle is withdrawn, and gForm is treated the same way below.
  if (AccountLogWindow().load() == fHandle) AccountLogWindow() = 0;
  if (fHandle) DeallocateMessageTarget(fHandle);
  if (gForm == this) gForm = nullptr;
}

bool TLogForm::Highlighted(const std::u16string &Line) {
  return !Line.empty() && (Line[0] == u'!' || Line[0] == u'<' || Line[0] == u'>' || Line[0] == u'?');
}

// Replaces the account and everything shown for it. Runs on the first show and again when
// ShowAccountLog switches the open window to another account.
void TLogForm::SetData(TObject *U) {
  auto &services = LogWindowServices();
  fUser = U;
  setWindowTitle(Q(GetLngString(59) + services.AccountName(U)));
  fHighlight = services.LogHighlight(U);
  fHighlightAction->setChecked(fHighlight);
  fAll.clear();
  fHigh.clear();
  try {
    const std::u16string text = Utf8ToUtf16(services.ReadLogFile(U));
    std::size_t start = 0;
    while (start < text.size()) {
      // Takes CR, LF or CRLF as one line break. In "a\r\n\r\nb" the first break is at 1 and start
      // moves to 3, the next line is empty and start moves to 5, which gives "a", "" and "b". A
      // break at the very end adds no empty line.
      std::size_t end = text.find_first_of(u"\r\n", start);
      if (end == std::u16string::npos) end = text.size();
      fAll.push_back(text.substr(start, end - start));
      start = end;
      if (start < text.size() && text[start] == u'\r') ++start;
      if (start < text.size() && text[start] == u'\n') ++start;
    }
  } catch (const std::exception &e) {
    // A failed read is logged and the window opens with an empty list. Lines read before the
    // failure are dropped, so fHigh, built afterwards, stays a subset of fAll.
    WriteExLog(u"Logger", u"1", &e);
    fAll.clear();
  }
  for (const auto &l : fAll)
    if (Highlighted(l)) fHigh.push_back(l);
  DoList();
}

// Both lists are kept up to date whichever is shown, so flipping the switch needs no new read of
// the file.
void TLogForm::DoList() { fEditor->SetLines(fHighlight ? fHigh : fAll); }

void TLogForm::SetHighlight(bool On) {
  fHighlight = On;
  fHighlightAction->setChecked(On);
  LogWindowServices().SetLogHighlight(fUser, On);
  DoList();
}

void TLogForm::ClearLog() {
  if (!AskOkCancel(GetLngString(60))) return;
  // Reached only after OK. The file and both lists are emptied together, so a later DoList cannot
  // bring old lines back.
  LogWindowServices().ClearLogFile(fUser);
  fAll.clear();
  fHigh.clear();
  fEditor->SetLines({});
}

void TLogForm::FindText(bool Backward) {
  if (!fFind.empty()) fEditor->Find(fFind, Backward);
}

LRESULT TLogForm::HandleMessage(TWindowMessage &M) {
  if (M.Msg == WM_FOCUS_EDITOR) {
    fEditor->Widget()->setFocus();
    return 0;
  }
  if (M.Msg != WM_ACCOUNT_LOG_LINE) return 0;
  // The object is freed with the message whatever happens here.
  try {
    auto *line = dynamic_cast<TSentStringW *>(M.Object.get());
    // WParam carries the account the line belongs to. A line for another account, such as one
    // still queued when the window was switched, is dropped.
    if (line && reinterpret_cast<TObject *>(M.WParam) == fUser) {
      fAll.push_back(line->SW);
      const bool high = Highlighted(line->SW);
      if (high) fHigh.push_back(line->SW);
      // The line is already in the lists; the view gets it only if the current filter would show
      // it.
      if (high || !fHighlight) fEditor->AppendLine(line->SW);
    }
  } catch (const std::exception &e) {
    WriteExLog(u"Logger", u"2", &e);
  }
  return 0;
}

void TLogForm::showEvent(QShowEvent *Event) {
  QWidget::showEvent(Event);
  // Loading happens once, on the first show. The focus request is posted rather than made here, so
  // it is handled after this event has returned.
  if (!fActivated) {
    fActivated = true;
    SetData(fUser);
    PostMessage(fHandle, WM_FOCUS_EDITOR, 0, 0);
  }
  AccountLogWindow() = fHandle;
}

void TLogForm::hideEvent(QHideEvent *Event) {
  if (AccountLogWindow().load() == fHandle) AccountLogWindow() = 0;
  QWidget::hideEvent(Event);
}

void TLogForm::closeEvent(QCloseEvent *Event) {
  if (AccountLogWindow().load() == fHandle) AccountLogWindow() = 0;
  gPlace.Set = true;
  // Prefers the unmaximized rectangle and falls back to the current geometry when Qt has no usable
  // one.
  gPlace.Normal = normalGeometry().isValid() && !normalGeometry().isEmpty() ? normalGeometry() : geometry();
  gPlace.Maximized = isMaximized();
  UnregisterFormToClose(this);
  // Tells the destructor that the form is already unregistered.
  fClosed = true;
  LogWindowServices().StoreSettings(fUser);
  // Cleared before the deferred deletion, so that ShowAccountLog makes a new window instead of
  // reviving this one.
  if (gForm == this) gForm = nullptr;
  Event->accept();
  // Freed after the close; the exit step frees it itself (deleting drops this request).
  deleteLater();
}

bool TLogForm::eventFilter(QObject *Watched, QEvent *Event) {
  if (Event->type() == QEvent::MouseMove) {
    auto *me = static_cast<QMouseEvent *>(Event);
    fLink = fEditor->LinkAt(me->position().toPoint());
    QWidget *w = qobject_cast<QWidget *>(Watched);
    if (w) {
      // Mail links and other links have pointers of their own.
      const bool mail = UpperCaseW(fLink).rfind(u"MAILTO:", 0) == 0 ||
                        (fLink.find(u'@') != std::u16string::npos && fLink.find(u"://") == std::u16string::npos);
      if (fLink.empty()) w->setCursor(Qt::IBeamCursor);
      else w->setCursor(mail ? Qt::PointingHandCursor : Qt::OpenHandCursor);
    }
  } else if (Event->type() == QEvent::MouseButtonDblClick) {
    auto *me = static_cast<QMouseEvent *>(Event);
    std::u16string link = fEditor->LinkAt(me->position().toPoint());
    if (!link.empty()) {
      PostMessageSafe(LogWindowServices().MainWindow(), WM_OPEN_LINK_REQUEST, 0, 0, std::make_unique<TSentStringW>(link));
      // Swallows the double click so that the editor does not also select the word. Mouse moves
      // are passed on, which keeps selecting by dragging intact.
      return true;
    }
  }
  return QWidget::eventFilter(Watched, Event);
}

void ShowAccountLog(TObject *Account, QWidget *Owner) {
  if (!Account || !LogWindowServices().CheckSinglePassword(Account)) return;
  if (gForm) {
    // A new form is not loaded here, because its first showEvent does that; only an existing form
    // showing another account needs SetData.
    if (gForm->Account() != Account) gForm->SetData(Account);
  } else {
    gForm = new TLogForm(Account, Owner);
  }
  gForm->show();
  gForm->raise();
  gForm->activateWindow();
}

bool IsAccountLogVisible() { return gForm && gForm->isVisible(); }

void HideAccountLog() {
  if (gForm) gForm->hide();
}

TLogForm *AccountLogForm() { return gForm; }
