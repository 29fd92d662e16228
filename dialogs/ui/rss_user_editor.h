#pragma once
// "RSS Feed Subscriptions": the settings of a feed account, which has no
// servers or identities: when and how often its feeds are updated, when
// items count as read, and the clean-up on exit.

#include <QDialog>

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QSpinBox;
class TUser;

class TRSSUserEditor : public QDialog {
  Q_OBJECT
public:
  explicit TRSSUserEditor(QWidget *Owner = nullptr);
  // Keeps the account and fills the controls from it.
  void SetData(TUser *U);

  QCheckBox *cbCheckStartup, *cbCheckAuto, *cbMarkRead, *cbEmptyTrash, *cbCompressFolders;
  QSpinBox *eCheckTime, *eReadTime;
  QComboBox *cbPeriodTime;  // "minutes", "seconds"
  QLabel *lPsec;
  QPushButton *bOK, *bCancel;
  TUser *User = nullptr;

protected:
  void done(int Result) override;

private:
  void UpdateEnabled();
};

// Runs the editor for a feed account modally; true when OK stored it.
bool EditFeedAccount(TUser *U, QWidget *Owner);
