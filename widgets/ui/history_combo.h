#pragma once
// Combo boxes over an input history (config/input_history.h): filling the
// drop-down list, remembering the accepted text, and the Delete key in the
// dropped-down list, which removes the line from the box and the history.
// A missing history (nullptr) makes each of them do nothing.

#include <QComboBox>

#include <string>

class TInputHistory;

// Appends the history's lines to the box's items.
void InputHistoryFill(QComboBox *eText, TInputHistory *H, const std::u16string &Aid);
// Adds the box's current text to the history.
void InputHistoryStoreResult(QComboBox *eText, TInputHistory *H, const std::u16string &Aid);
// The box's key-down: Delete (no Shift, Ctrl or Alt) while its list is
// dropped down sets Key to 0 and, with an identifier, removes the selected
// line from the box and from the history (a parked input stays in the
// history), then selects the line that moved into its place, or the new last line.
void InputHistoryKeyDown(QComboBox *Acb, int &Key, Qt::KeyboardModifiers Shift, TInputHistory *H,
                         const std::u16string &AHistoryID);
// Lets the box's drop-down list take the Delete key as above.
void BindInputHistoryKeys(QComboBox *Acb, TInputHistory *H, const std::u16string &AHistoryID);
