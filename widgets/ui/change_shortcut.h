#pragma once
// The "Change Hotkey" dialog of the preferences' hot-key page, and the
// hot-key edit it shows: a control that takes the combination typed into it
// as a shortcut (key code with scShift, scCtrl and scAlt).

#include <QWidget>

#include <cstdint>
#include <functional>

#include "widgets/ui/basic_form.h"

class QLabel;
class QPushButton;

// The virtual key code of a Qt key (0 for a key without one).
std::uint8_t HotKeyCodeOfQtKey(int QtKey);

class THotKeyEdit : public QWidget {
  Q_OBJECT
public:
  explicit THotKeyEdit(QWidget *Parent = nullptr);
  std::uint16_t HotKey() const { return fHotKey; }
  // A different key is shown and reported through OnChange.
  void SetHotKey(std::uint16_t Key);
  // A key without Ctrl or Alt is not taken (Shift alone is no modifier here).
  bool RequireModifier = false;
  std::function<void()> OnChange;
  QSize sizeHint() const override;

protected:
  void keyPressEvent(QKeyEvent *E) override;
  void paintEvent(QPaintEvent *E) override;
  void focusInEvent(QFocusEvent *E) override;
  void focusOutEvent(QFocusEvent *E) override;

private:
  std::uint16_t fHotKey = 0;
};

// A verifier sets Accept to false to refuse a shortcut.
using TVerifyShortcut = std::function<void(std::uint16_t ShortCut, bool &Accept)>;

class TChange_ShortCut : public TBasicForm {
  Q_OBJECT
public:
  explicit TChange_ShortCut(QWidget *Owner = nullptr);
  THotKeyEdit *HotKey1;  // "&New hotkey"
  THotKeyEdit *HotKey2;  // "&Current hotkey:", disabled
  QPushButton *Button1;  // "&OK"
  QPushButton *Button2;  // "Cancel"
  TVerifyShortcut OnVerify;

protected:
  void showEvent(QShowEvent *E) override;

private:
  void HotKey1Change();
};

// Shows "Change Hotkey" on Key (Name is the hot key's, for the caller); Verify answers whether
// a new key may be taken. True for OK, with Key the new one.
bool ChangeHotKeyDialog(const std::u16string &Name, std::uint32_t &Key,
                        const std::function<bool(std::uint32_t)> &Verify);
