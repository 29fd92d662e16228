#pragma once
// "Create Mass Mailing" (TMassMailer): which quick template a mass mailing
// uses, under which account, and what becomes of each message made. The
// dialog only collects the choices; the address book window reads them back
// after OK and runs the mailing.

#include <QDialog>

#include <vector>

#include "model/auto_makers.h"

class QButtonGroup;
class QComboBox;
class QPushButton;
class QRadioButton;
class TQTemplate;
class TUser;

class TMassMailer : public QDialog {
  Q_OBJECT
public:
  explicit TMassMailer(QWidget *Owner = nullptr);

  // Fills the template list from L in order and selects A, else the first
  // entry. With FillUsers also the accounts open for use, in list order,
  // selecting Current (else the first one).
  void SetList(const std::vector<TQTemplate *> &L, TQTemplate *A, bool FillUsers, TUser *Current = nullptr);
  TQTemplate *CurrentTemplate() const;
  TUser *CurrentUser() const;
  // The chosen action: queued in the Outbox, opened in the editor, or saved as a draft.
  TMsgAutoMakerAction AfterMake() const;

  // Another account: the templates for new messages it offers, keeping the chosen one when it is among them.
  void eUserChange();
  // The chosen template's text in the template editor; on OK stored in its account.
  void bEditClick();

  QComboBox *eTemplate = nullptr, *eUser = nullptr;
  QRadioButton *rPutInOutbox = nullptr, *rOpenInEditor = nullptr, *rSaveAsDraft = nullptr;
  QPushButton *bOK = nullptr, *bCancel = nullptr, *bEdit = nullptr;

private:
  QButtonGroup *rAction = nullptr;
};
