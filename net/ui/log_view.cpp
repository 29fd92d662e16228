#include "net/ui/log_view.h"

TPlainLogView::TPlainLogView(QWidget *Parent) : QPlainTextEdit(Parent) {
  setReadOnly(true);
  setLineWrapMode(QPlainTextEdit::NoWrap);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  // The log of a long session stays bounded.
  setMaximumBlockCount(20000);
}

void TPlainLogView::ClearLog() { clear(); }

void TPlainLogView::AppendLine(const std::u16string &S) { appendPlainText(QString::fromStdU16String(S)); }

void TPlainLogView::SetLines(const std::vector<std::u16string> &Lines) {
  QString all;
  for (std::size_t i = 0; i < Lines.size(); ++i) {
    if (i) all += QLatin1Char('\n');
    all += QString::fromStdU16String(Lines[i]);
  }
  setPlainText(all);
}

std::u16string TPlainLogView::LogText() const { return toPlainText().toStdU16String(); }
