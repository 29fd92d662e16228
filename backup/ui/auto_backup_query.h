#pragma once
// "Automatic backup ": the one-time offer, a week after the first start, to
// put an automatic backup into the scheduler. It edits the automatic-backup
// options (on/off, every how many days, at what time, into which file, and
// under "Advanced..." the automatic backup settings) and then has the
// scheduler event brought up to date. Any close but OK switches the
// automatic backup off.

#include <QDialog>

#include <functional>
#include <memory>
#include <string>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QTimeEdit;
class TConfigDB;
class TDataContainer;
class TMiscOptions;

class TAutoBackupQuery : public QDialog {
  Q_OBJECT
public:
  TAutoBackupQuery(TConfigDB &Db, QWidget *Owner);
  ~TAutoBackupQuery() override;

  void OKClick();
  void AdvancedClick();

  // The scheduler event's update (BackupServices().UpdateAutoBackupEvent unless set).
  std::function<void()> UpdateEvent;
  // The archive chooser of "Browse"; empty when cancelled.
  std::function<std::u16string(const std::u16string &Initial)> ChooseFile;
  // The settings dialog of "Advanced..."; true after OK.
  std::function<bool(TDataContainer &)> EditAdvanced;

  QLabel *lbText = nullptr;
  QCheckBox *cbYes = nullptr;
  QSpinBox *eDays = nullptr;
  QTimeEdit *dtTime = nullptr;
  QLineEdit *eFile = nullptr;
  QPushButton *bBrowse = nullptr, *bAdvanced = nullptr, *bOK = nullptr, *bCancel = nullptr;

protected:
  void done(int Result) override;

private:
  void EnableControls();
  void Store();

  TConfigDB &fDb;
  TMiscOptions &fOptions;
  std::unique_ptr<TDataContainer> fAdvData;
  bool fClosed = false;
};

// Shows the offer modally over Owner with the configuration's options.
void ShowAutoBackupQuery(QWidget *Owner);
