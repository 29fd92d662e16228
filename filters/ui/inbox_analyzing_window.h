#pragma once
// "Analyzing accounts": the modal window that walks the chosen accounts'
// Inbox and Sent folders one per timer tick, shows which one and how far it
// got, groups the collected messages, and closes with OK. RunInboxAnalyzer
// is the whole command: collecting, then the analyser window or a notice
// that nothing was found.

#include <QDialog>
#include <QTimer>

#include <memory>
#include <vector>

#include "filters/rules/inbox_collector.h"

class QLabel;
class QProgressBar;
class QPushButton;
class IAnalyzerActions;

class TAnalyzing_Accs : public QDialog {
  Q_OBJECT
public:
  TAnalyzing_Accs(std::vector<TUser *> AAccounts, const TInboxAnalysisSettings &ASettings, TDateTime ANow,
                  QWidget *Parent = nullptr);
  // The run, with its rows once the window closed with OK.
  TInboxAnalysisRun &Run() { return *fRun; }
  std::unique_ptr<TInboxAnalysisRun> TakeRun() { return std::move(fRun); }
  QLabel *AccountsLabel() const { return lbAccounts; }
  QProgressBar *Meter() const { return gMeter; }
  QPushButton *StopButton() const { return bOK; }

protected:
  void showEvent(QShowEvent *Event) override;

private:
  void Tick();

  std::unique_ptr<TInboxAnalysisRun> fRun;
  QLabel *lbAccounts;
  QProgressBar *gMeter;
  QPushButton *bOK, *bCancel;
  QTimer CheckAccsTimer;
  QString DefTxtLableAccs;
  bool fStarted = false;
};

// Collects and analyses the accounts, then shows the analyser window (which
// takes the run and frees itself when closed) or an information box.
// Answers the analyser window, nullptr when nothing was found or cancelled.
QDialog *RunInboxAnalyzer(std::vector<TUser *> AAccounts, TInboxAnalysisSettings &ASettings,
                          IAnalyzerActions &AActions, QWidget *Parent = nullptr);
// The analyser window over the rows of a finished run, which it takes; it
// frees itself when closed.
QDialog *ShowInboxAnalyzer(std::unique_ptr<TInboxAnalysisRun> ARun, TInboxAnalysisSettings &ASettings,
                           IAnalyzerActions &AActions, QWidget *Parent = nullptr);
