#pragma once
// The confirmation box's window: icon, word-wrapped message, an optional
// check box and one to three buttons of the flag word's set. It grows with a
// long message, drops the check box's band when there is none, and answers
// Cancel to Esc and to its close box.

#include <QDialog>

#include "model/account_dialogs.h"

class QCheckBox;
class QLabel;
class QPushButton;

class TConfirmationDlg : public QDialog {
  Q_OBJECT
public:
  explicit TConfirmationDlg(QWidget *Owner = nullptr);
  // Sets up caption, message, check box, buttons and icon for the request.
  void Setup(const TConfirmationRequest &Request);
  // Runs the box modally; the check variable takes the box's state unless it was cancelled.
  int ShowWith(const TConfirmationRequest &Request);

  QWidget *CAll = nullptr;
  QLabel *img = nullptr;
  QWidget *CPanel = nullptr;
  QLabel *lb = nullptr;
  QCheckBox *CBox = nullptr;
  QPushButton *b1 = nullptr, *b2 = nullptr, *b3 = nullptr;
  std::uint32_t SndFlag = 0;
  int DefaultButton = 0;
  bool CheckShown = false;

  // The designed geometry, before a message or a missing check box changes it.
  static constexpr int kClientWidth = 400, kPanelHeight = 40, kButtonWidth = 75, kButtonGap = 6;

protected:
  void showEvent(QShowEvent *Event) override;
  void keyPressEvent(QKeyEvent *Event) override;
  void reject() override;
};

// Installs the window as the confirmation box's presenter.
void InstallConfirmationDlg();
