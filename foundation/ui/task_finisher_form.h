#pragma once
// The shutdown dialogs: the task finisher ("Exit right now?"), which lists
// the work still running and lets the user give it a grace period, and the
// borderless exit wait window, which stays until no storing thread and no
// job is left. Both are modal; their state and checks are in
// foundation/task_finisher.h.

#include <QDialog>
#include <QTimer>

#include "foundation/task_finisher.h"

class QCheckBox;
class QLabel;
class QPushButton;
class QSpinBox;
class QTreeWidget;

class TTaskFinisher : public QDialog {
  Q_OBJECT
public:
  explicit TTaskFinisher(QWidget *Owner = nullptr);
  // The state behind the controls (tests read and drive it).
  TTaskFinisherState &State() { return fState; }
  QTreeWidget *TaskListView() const { return lTasks; }
  QSpinBox *TimeEdit() const { return eTime; }
  QPushButton *OKButton() const { return bOK; }
  QPushButton *LaterButton() const { return bLater; }
  QCheckBox *GracefulBox() const { return cbGraceful; }
  QLabel *TextLabel() const { return lbText; }

protected:
  void showEvent(QShowEvent *Event) override;
  void reject() override;

private:
  void RunUpdate();
  void Redraw();
  void ShowState();
  void Finish();

  TTaskFinisherState fState;
  QLabel *lbText;
  QTreeWidget *lTasks;
  QCheckBox *cbGraceful;
  QSpinBox *eTime;
  QLabel *lbTime;
  QPushButton *bOK, *bLater, *bCancel;
  QTimer tmUpdate, tmShutdown;
};

class TExitWaitForm : public QDialog {
  Q_OBJECT
public:
  explicit TExitWaitForm(QWidget *Owner = nullptr);

private:
  QTimer tmCheck;
};
