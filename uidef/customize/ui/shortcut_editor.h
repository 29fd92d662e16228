#pragma once
// The shortcut editor: the list of keyboard shortcuts of one layout item,
// and TXShortcutEditor, the small control a new shortcut is typed into. Every
// key may be a shortcut, Tab and Esc included, so the control has an escape
// mode: after Esc the next key may act on the dialog instead.

#include <QWidget>

#include <cstdint>
#include <functional>
#include <string>

#include "widgets/ui/basic_form.h"

class QLabel;
class QListWidget;
class QPushButton;
class TPropertyLayoutItem;

// A shortcut (scShift, scCtrl and scAlt above the key code) of a key event;
// a bare modifier gives its own key code (16 Shift, 17 Ctrl, 18 Alt); 0 for a key without a code.
std::uint16_t ShortCutOfKeyEvent(int QtKey, Qt::KeyboardModifiers Modifiers);

class TXShortcutEditor : public QWidget {
  Q_OBJECT
public:
  explicit TXShortcutEditor(QWidget *Parent = nullptr);

  std::uint16_t HotKey() const { return FHotKey; }
  // A different value is stored, shown and reported through OnChange.
  void SetHotKey(std::uint16_t Value);
  std::u16string NoneStr() const { return fNoneStr; }
  void SetNoneStr(const std::u16string &S);
  bool InEscapeMode() const { return FEscape; }
  // The text shown: the shortcut's, NoneStr for none, the number for a key without text.
  std::u16string DisplayText() const;

  std::function<void()> OnChange;
  // Gets the key that follows Esc (with its modifiers); setting it to 0 consumes it.
  std::function<void(int &Key, Qt::KeyboardModifiers Modifiers)> OnEscape;

protected:
  bool event(QEvent *E) override;
  void keyPressEvent(QKeyEvent *E) override;
  void keyReleaseEvent(QKeyEvent *E) override;
  void focusInEvent(QFocusEvent *E) override;
  void focusOutEvent(QFocusEvent *E) override;
  void mousePressEvent(QMouseEvent *E) override;
  void paintEvent(QPaintEvent *E) override;
  QSize sizeHint() const override { return {107, 19}; }

private:
  bool FHasFocus = false;
  bool FKeyDown = false;
  bool FEscape = false;
  std::uint16_t FHotKey = 0;
  std::uint16_t FOldKey = 0;
  std::u16string fNoneStr = u"(none)";
};

class TfCustomizeScEdForm : public TBasicForm {
  Q_OBJECT
public:
  explicit TfCustomizeScEdForm(QWidget *Owner = nullptr);

  // Fills the list from Item's shortcuts and puts Shortcut (0: none) into the editor.
  void SetItem(TPropertyLayoutItem *Item, std::uint16_t Shortcut);
  bool WasApplied() const { return FWasApplied; }

  QListWidget *ListBox = nullptr;
  QPushButton *btAdd = nullptr, *btRemove = nullptr, *btMoveDown = nullptr, *btMoveUp = nullptr,
              *btClose = nullptr;
  TXShortcutEditor *FMyHotKey = nullptr;

  void AddClick();
  void RemoveClick();
  void MoveClick(int Dir);
  // Whether the list differs from the item's shortcuts, in count or in any place.
  bool ListChanged() const;

protected:
  void done(int R) override;
  void keyPressEvent(QKeyEvent *E) override;
  bool eventFilter(QObject *O, QEvent *E) override;

private:
  void UpdateButtons();
  void Apply();
  std::uint16_t LineShortcut(int Row) const;

  TPropertyLayoutItem *FItem = nullptr;
  bool FWasApplied = false;
  bool FClosing = false;
};

// Opens the shortcut editor for Item (Shortcut: a combination to offer first, 0 for none);
// whether it applied changes.
bool EditItemShortcuts(QWidget *Owner, TPropertyLayoutItem &Item, std::uint16_t Shortcut);
