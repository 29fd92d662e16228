#include "net/ui/log_view.h"

#include <utility>

#include <QTextDocument>

TPlainLogView::TPlainLogView(QWidget *Parent) : QPlainTextEdit(Parent) {
  setReadOnly(true);
  setLineWrapMode(QPlainTextEdit::NoWrap);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  // The log of a long session stays bounded.
  setMaximumBlockCount(20000);
}

void TPlainLogView::ClearLog() {
  fPending.clear();
  fStale = false;
  clear();
}

void TPlainLogView::AppendLine(const std::u16string &S) {
  if (fHiddenSource && (fStale || Holding())) {
    fStale = true;
    return;
  }
  fPending.append(QString::fromStdU16String(S));
  if (Holding()) {
    // The pane keeps its last lines only: so do the waiting ones.
    const qsizetype Max = maximumBlockCount();
    if (Max > 0 && fPending.size() > Max + Max / 4) fPending.erase(fPending.begin(), fPending.end() - Max);
    return;
  }
  if (std::exchange(fAppendQueued, true)) return;
  QMetaObject::invokeMethod(this, &TPlainLogView::AppendPending, Qt::QueuedConnection);
}

void TPlainLogView::showEvent(QShowEvent *E) {
  QPlainTextEdit::showEvent(E);
  if (fStale) ReadSource();
  if (!fPending.isEmpty() && !std::exchange(fAppendQueued, true))
    QMetaObject::invokeMethod(this, &TPlainLogView::AppendPending, Qt::QueuedConnection);
}

void TPlainLogView::AppendPending() {
  fAppendQueued = false;
  if (fPending.isEmpty() || Holding()) return;
  // One edit of many lines: the pane lays out only what it shows.
  appendPlainText(fPending.join(QLatin1Char('\n')));
  fPending.clear();
}

void TPlainLogView::ReadSource() {
  fStale = false;
  const std::vector<std::u16string> lines = fHiddenSource ? fHiddenSource() : std::vector<std::u16string>();
  SetLines(lines);
}

void TPlainLogView::SetLines(const std::vector<std::u16string> &Lines) {
  fPending.clear();
  if (fHiddenSource && Holding()) {
    // The pane reads its lines once it shows.
    fStale = true;
    clear();
    return;
  }
  fStale = false;
  QString all;
  for (std::size_t i = 0; i < Lines.size(); ++i) {
    if (i) all += QLatin1Char('\n');
    all += QString::fromStdU16String(Lines[i]);
  }
  setPlainText(all);
}

std::u16string TPlainLogView::LogText() const {
  if (fStale && fHiddenSource) {
    // What the pane shows once it is shown.
    const std::vector<std::u16string> lines = fHiddenSource();
    std::u16string text;
    for (std::size_t i = 0; i < lines.size(); ++i) text += (i ? u"\n" : u"") + lines[i];
    return text;
  }
  QString text = toPlainText();
  for (const QString &line : fPending) {
    if (!text.isEmpty() || document()->blockCount() > 1) text += QLatin1Char('\n');
    text += line;
  }
  return text.toStdU16String();
}
