#pragma once
// The two small dialogs of the event editor: "Edit Event Category" (the
// name, handle and memo of one category, put into the category list on OK)
// and "Notification Settings" (how a reminder presents itself, optionally
// made the default for new events).

#include <QDialog>

#include "organizer/event_form.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;

class TCategoryEditor : public QDialog {
  Q_OBJECT
public:
  explicit TCategoryEditor(QWidget *Parent = nullptr);
  // Shows the category's name, handle and memo; the dialog edits C on OK.
  void SetData(TEventCategory *C);
  // OK: the checks, then the category is stored; false (the dialog stays) on a refusal.
  bool OKClick();

  QLineEdit *eName, *eHandle;
  QPlainTextEdit *eMemo;
  QPushButton *bOK, *bCancel;

private:
  TEventCategory *fCategory = nullptr;
};

// Runs the category editor modally on C; true when it was stored.
bool EditCategory(TEventCategory &C, QWidget *Owner);

class TNotificationSetup : public QDialog {
  Q_OBJECT
public:
  explicit TNotificationSetup(QWidget *Parent = nullptr);
  void SetData(const TNotifySettings &S);
  TNotifySettings GetData() const;
  // OK: with "Use as default" the values become the events list's reminder defaults.
  void OKClick();
  // Browse: a file of the working directory is kept by its bare name.
  void ChooseFile(const QString &Chosen);

  QCheckBox *cbSound, *cbSpeaker, *cbSignalPeriod, *cbActivate, *cbDefault;
  QLineEdit *eFile;
  QPushButton *bBrowse, *bOK, *bCancel;
  QSpinBox *eTime;
  QComboBox *cbTime;

private:
  void UpdateStates();
};
