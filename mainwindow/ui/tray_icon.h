#pragma once
// The main window's icon in the desktop's system tray: shown and hidden by the
// window's minimise and restore rules, its hint the unread count, a click or
// double click handed to the window (TrayIcoClick), and the window's tray
// menu on the context click.

#include <QIcon>
#include <QObject>

#include <functional>
#include <memory>
#include <string>

class QMenu;
class QPoint;
class QSystemTrayIcon;

// Frame 0 to 3 of the mail-icon animation over Base (a plain mark when Base
// has none): Base itself, then Base with a mail badge growing stronger.
QIcon MailIconFrame(const QIcon &Base, int Frame);

class TMainTrayIcon : public QObject {
  Q_OBJECT
public:
  // Icon: the window's small icon; a plain mark when it has none.
  explicit TMainTrayIcon(const QIcon &Icon, QObject *Parent = nullptr);
  ~TMainTrayIcon() override;

  void SetVisible(bool Visible);
  bool Visible() const;
  void SetHint(const std::u16string &Hint);
  // The icon the tray shows now (the mail animation changes it).
  void SetIcon(const QIcon &Icon);
  QIcon Icon() const;
  std::u16string Hint() const;
  // Whether the desktop has a system tray to show the icon in.
  static bool Available();

  std::function<void()> OnClick;
  // The menu to open at the cursor on the context click; asked each time,
  // as the interface may have been built again (nullptr: none).
  std::function<QMenu *()> OnMenu;
  // Opens the menu OnMenu gives at Pos; false when there is none.
  bool PopupMenu(const QPoint &Pos);

private:
  std::unique_ptr<QSystemTrayIcon> fIcon;
};
