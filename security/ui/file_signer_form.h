#pragma once
// The window "Sign/Encrypt file": signs a file (a detached .p7s or with the
// file inside), encrypts it (.p7m), or both, into a binary CMS file; and the
// command that opens such a file, decrypts or verifies it and offers to save
// the content.

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include <string>

#include "foundation/exceptions.h"
#include "widgets/ui/basic_form.h"

class TUser;

// A failed condition of OK: its message (may be empty) and the control to focus.
class ENoCondition : public Exception {
public:
  static ENoCondition CreateW(const std::u16string &AMsg, QWidget *ACtl) { return ENoCondition(AMsg, ACtl); }
  QWidget *Ctl;

private:
  ENoCondition(const std::u16string &AMsg, QWidget *ACtl) : Exception(AMsg), Ctl(ACtl) {}
};

class TFileSigner : public TBasicForm {
  Q_OBJECT
public:
  TFileSigner(TUser *AUser, QWidget *Owner = nullptr);
  // The check-box rules, then the output name.
  void CheckBoxRules();
  void UpdateOutputName();
  void BrowseFileClicked();
  void BrowseOutClicked();
  void BrowseToClicked();
  // The checks of OK and the processing: true when the window may close.
  bool CloseQuery();
  // The account of the chosen signer entry (else the window's).
  TUser *SignerAccount() const;

  TUser *CurUser;
  bool TrueI = false;  // the user's own choice for "Include entire file"
  int CountI = 0;      // non-zero while the rules change the check box
  QLineEdit *eFile, *eOutFile, *eTo;
  QComboBox *eSigner;
  QLabel *lbSigner, *lbTO;
  QPushButton *bBrowseFile, *bBrowseOut, *bBrowseTO, *bOK, *bCancel, *bHelp;
  QCheckBox *cbEncrypt, *cbSign, *cbIncludeSource;
  QRadioButton *rbSMIME, *rbPGP;

protected:
  void showEvent(QShowEvent *E) override;

private:
  bool fShown = false;
};

// Shows "Sign/Encrypt file" modally.
void ShowFileSigner(TUser *AUser, QWidget *Owner);
// Opens a protected file (FileName empty: chosen in a dialog), shows the
// verdict of a signature and offers to save the content; true when saved.
bool OpenSignedOrEncryptedFile(TUser *AUser, QWidget *Owner, const std::u16string &FileName);
