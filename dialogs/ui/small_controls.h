#pragma once
// Small controls shared by several windows: the clipboard tracker, which
// tells its owner of each change of the clipboard so that paste commands can
// follow, the draw panel, a panel whose handler does all its painting, and
// the buttons below a dialog.

#include <QFrame>
#include <QObject>

#include <cstdint>
#include <functional>
#include <initializer_list>

class QAbstractButton;
class QBoxLayout;
class QDialog;
class QPainter;
class QPushButton;

class TClipboardTracker : public QObject {
  Q_OBJECT
public:
  // Follows the clipboard from now on; the handler is set only after
  // connecting, so creating the tracker calls nothing.
  TClipboardTracker(QObject *AOwner, std::function<void(TClipboardTracker *Sender)> AHandler);
  std::function<void(TClipboardTracker *Sender)> OnChange;
};

class TDrawPanel : public QFrame {
  Q_OBJECT
public:
  explicit TDrawPanel(QWidget *Parent = nullptr);
  // Paints the whole panel; unset, the panel paints as a plain panel.
  std::function<void(TDrawPanel *Sender)> OnRepaint;
  // The painter of the panel while OnRepaint runs, else nullptr.
  QPainter *Canvas() const { return fCanvas; }

protected:
  void paintEvent(QPaintEvent *Event) override;

private:
  QPainter *fCanvas = nullptr;
};

// Makes Button open the help topic of Context (the message boxes' help).
void ConnectHelpButton(QAbstractButton *Button, std::uint32_t Context);

// Buttons in a row on the left of Column.
void AddButtonRow(QBoxLayout *Column, std::initializer_list<QPushButton *> Buttons);

// "&OK" (the default button, accepts) and "Cancel" (rejects) added at the end
// of Layout for Dialog, with "Help" when Help is given.
void AddDialogButtons(QDialog *Dialog, QBoxLayout *Layout, QPushButton *&OK, QPushButton *&Cancel,
                      QPushButton **Help = nullptr);
