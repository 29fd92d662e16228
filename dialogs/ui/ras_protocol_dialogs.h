#pragma once
// Two small windows of the account properties: "Advanced RAS configuration",
// the login data used when the account dials up, and "Change Mail
// Protocol", which switches an account between the protocols offered.

#include <QDialog>

#include <string>

#include "model/mail_tasks.h"

class QCheckBox;
class QGroupBox;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QButtonGroup;


class TAdvancedRASDlg : public QDialog {
  Q_OBJECT
public:
  explicit TAdvancedRASDlg(QWidget *Owner = nullptr);
  // Copies the data into the window; after OK fRL holds what was typed.
  void SetData(const TRasLoginData &RL);
  const TRasLoginData &Data() const { return fRL; }

  QCheckBox *cbLoginOverride;
  QGroupBox *gSpecialLogin;
  QLineEdit *eUserName, *ePassword, *eDomain;
  QPushButton *bOK, *bCancel;

protected:
  void done(int Result) override;

private:
  TRasLoginData fRL;
};

class TChangeProtocolForm : public QDialog {
  Q_OBJECT
public:
  explicit TChangeProtocolForm(QWidget *Owner = nullptr);
  // Adds a protocol's display name to the group; its position is answered.
  int AddProtocol(const std::u16string &Name);
  void SetChosen(int Index);
  int Chosen() const;

  QGroupBox *rgMailProtocol;
  QPushButton *bOK, *bCancel, *bHelp;
  int ProtoIndexPOP3 = 0, ProtoIndexExchange = 1;

private:
  QButtonGroup *fGroup;
};

// The protocol chosen in "Change Mail Protocol" for an account of kind Kind
// (POP3 first, Exchange second); Kind itself on Cancel.
int ChooseMailProtocol(QWidget *Owner, int Kind);
