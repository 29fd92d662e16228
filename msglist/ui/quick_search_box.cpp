/*
 * Passes what happens in a line edit on to the list's quick search: text changes, Enter, and
 * gaining or losing the focus. The calls also go the other way, as the search sets the selection,
 * the look and the visibility of the panel through this box. Each event first checks that a search
 * is still attached, and an exception from it is logged here, since Qt doesn't support exceptions
 * leaving an event handler or slot.
 */
#include "msglist/ui/quick_search_box.h"

#include <QFocusEvent>
#include <QPalette>

#include "foundation/report_except.h"

namespace {

// A mixed with B: Part of A, the rest of B.
QColor Mix(const QColor &A, const QColor &B, double Part) {
  // The cast cuts the fraction off: 255 and 240 with Part 0.9 give 253.
  auto m = [&](int x, int y) { return static_cast<int>(x * Part + y * (1 - Part)); };
  return QColor(m(A.red(), B.red()), m(A.green(), B.green()), m(A.blue(), B.blue()));
}

}  // namespace

TQSearchEditBox::TQSearchEditBox(TMsgListQuickSearch &ASearch, QWidget *Panel)
    : QLineEdit(Panel), fSearch(&ASearch), fPanel(Panel) {
  setObjectName(QStringLiteral("fQSearchEdit"));
  setClearButtonEnabled(false);
  connect(this, &QLineEdit::textChanged, this, [this] {
    if (!fSearch) return;
    try {
      fSearch->QSearchEditChange();
    } catch (const std::exception &e) {
      WriteExLog(u"QuickSearch", u"QSearchEditChange", &e);
    }
  });
  // Enter narrows the list to the matches.
  connect(this, &QLineEdit::returnPressed, this, [this] {
    if (!fSearch) return;
    try {
      fSearch->QSearchEditReturn();
    } catch (const std::exception &e) {
      WriteExLog(u"QuickSearch", u"QSearchEditReturn", &e);
    }
  });
}

void TQSearchEditBox::SetSelection(int Start, int Length) {
  if (Start < 0) return;
  setSelection(Start, Length);
  // An empty selection amounts to a caret position, so the caret is placed explicitly.
  if (Length == 0) setCursorPosition(Start);
}

void TQSearchEditBox::SetLook(TQSearchLook L) {
  fLook = L;
  QPalette P = palette();
  // A default palette holds the application's own colours. Mixing from it, not from the box's
  // current palette, keeps one look from tinting the next.
  const QPalette Std;
  switch (L) {
    case qslNormal:
      P.setColor(QPalette::Base, Std.color(QPalette::Base));
      P.setColor(QPalette::Text, Std.color(QPalette::Text));
      break;
    case qslPlaceholder: {
      const QColor Back = Mix(Std.color(QPalette::Base), Std.color(QPalette::Button), 0.9);
      P.setColor(QPalette::Base, Back);
      P.setColor(QPalette::Text, Mix(Std.color(QPalette::Text), Back, 0.7));
      break;
    }
    case qslNotFound:
      P.setColor(QPalette::Base, QColor(255, 0, 0));
      P.setColor(QPalette::Text, QColor(255, 255, 255));
      break;
  }
  setPalette(P);
}

void TQSearchEditBox::ShowParent(bool Show) {
  if (fPanel) fPanel->setVisible(Show);
}

void TQSearchEditBox::focusInEvent(QFocusEvent *E) {
  QLineEdit::focusInEvent(E);
  if (!fSearch) return;
  try {
    fSearch->SetSearch(true);
  } catch (const std::exception &e) {
    WriteExLog(u"QuickSearch", u"QSearchEditEnter", &e);
  }
}

void TQSearchEditBox::focusOutEvent(QFocusEvent *E) {
  QLineEdit::focusOutEvent(E);
  if (!fSearch) return;
  try {
    fSearch->SetSearch(false);
  } catch (const std::exception &e) {
    WriteExLog(u"QuickSearch", u"QSearchEditExit", &e);
  }
}
