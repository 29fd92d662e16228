#pragma once
// The OpenPGP windows the outside-program hosts ask through: "Passphrase
// Input" (the signer list with several signing keys, and the pass phrase for
// the chosen one) and the ID-and-password prompt of the command-line host.
// Their preferences are the OpenPGP "Privacy Preferences" (pgp_small_forms.h).

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <string>
#include <vector>

#include "widgets/ui/basic_form.h"

class TPassphraseInputForm : public TBasicForm {
  Q_OBJECT
public:
  explicit TPassphraseInputForm(QWidget *Owner = nullptr);
  ~TPassphraseInputForm() override;
  // The label, the signer lines and the preselected one (the first when Index is out of range).
  void Load(const std::u16string &Label, const std::vector<std::u16string> &Signers, int Index);
  // The chosen signer's index and the typed pass phrase; the edit box is wiped.
  void Take(int &Index, std::u16string &PassPhrase);

  QLabel *lSigner, *lPassphrase;
  QComboBox *cbSigner;
  QLineEdit *cbPassphrase;
  QPushButton *bOK, *bCancel;
};

// Shows "Passphrase Input" modally; true on OK with Index and PassPhrase set.
bool ShowPassphraseInput(QWidget *Owner, const std::u16string &Label, const std::vector<std::u16string> &Signers,
                         int &Index, std::u16string &PassPhrase);

// "Enter ID and password" for an OpenPGP key: ID in is the proposed one; on
// OK both trimmed. The program keeps no password database, so nothing is
// offered to be stored.
bool AskPgpIdAndPassword(QWidget *Owner, std::u16string &ID, std::u16string &Password);
