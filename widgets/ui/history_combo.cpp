/*
 * Connects a combo box's items with a stored input history. Filling and storing are single calls
 * around the use of the box, while the Delete key arrives through an event filter on the drop-down
 * view. The filter passes the key to InputHistoryKeyDown and swallows the event when that sets the
 * key to 0.
 */
#include "widgets/ui/history_combo.h"

#include <QAbstractItemView>
#include <QKeyEvent>

#include "config/input_history.h"

void InputHistoryFill(QComboBox *eText, TInputHistory *H, const std::u16string &Aid) {
  if (!eText || !H) return;
  TStringList L;
  H->GetList(Aid, L);
  for (int i = 0; i < L.Count(); ++i) eText->addItem(QString::fromStdU16String(L.Strings(i)));
}

void InputHistoryStoreResult(QComboBox *eText, TInputHistory *H, const std::u16string &Aid) {
  if (eText && H) H->Add(Aid, eText->currentText().toStdU16String());
}

void InputHistoryKeyDown(QComboBox *Acb, int &Key, Qt::KeyboardModifiers Shift, TInputHistory *H,
                         const std::u16string &AHistoryID) {
  if (!Acb || Key != Qt::Key_Delete || (Shift & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier)))
    return;
  QAbstractItemView *list = Acb->view();
  if (!list || !list->isVisible()) return;
  // The key is consumed before the checks below, so Delete in an open list goes no further even
  // when no line can be removed.
  Key = 0;
  const int i = list->currentIndex().row();
  if (AHistoryID.empty() || i < 0 || i >= Acb->count()) return;
  const std::u16string text = Acb->itemText(i).toStdU16String();
  Acb->removeItem(i);
  if (H) H->Delete(AHistoryID, text);
  // Removing row 1 of 4 selects row 1 again; removing row 2 of 3 selects row 1; removing the sole
  // row gives -1 and selects nothing.
  const int next = i < Acb->count() ? i : i - 1;
  if (next >= 0) list->setCurrentIndex(Acb->model()->index(next, Acb->modelColumn()));
}

namespace {
class THistoryKeyFilter : public QObject {
public:
  // The box owns the filter, but the history is a bare pointer and must outlive the box.
  THistoryKeyFilter(QComboBox *Box, TInputHistory *H, std::u16string Id)
      : QObject(Box), fBox(Box), fHistory(H), fId(std::move(Id)) {}
  bool eventFilter(QObject *, QEvent *E) override {
    if (E->type() != QEvent::KeyPress) return false;
    auto *k = static_cast<QKeyEvent *>(E);
    int key = k->key();
    InputHistoryKeyDown(fBox, key, k->modifiers(), fHistory, fId);
    return key == 0;
  }

private:
  QComboBox *fBox;
  TInputHistory *fHistory;
  std::u16string fId;
};
}  // namespace

void BindInputHistoryKeys(QComboBox *Acb, TInputHistory *H, const std::u16string &AHistoryID) {
  if (Acb && Acb->view()) Acb->view()->installEventFilter(new THistoryKeyFilter(Acb, H, AHistoryID));
}
