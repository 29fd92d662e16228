#pragma once
// The key properties of one key of the key manager: its IDs, type, size,
// dates, cipher and fingerprint, its validity, owner trust and disabled
// state, and the change of its pass phrase.

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSlider>

#include <functional>
#include <string>

#include "widgets/ui/basic_form.h"
#include "security/openpgp/engine/pgp_keyring.h"

class TPgpKeyPropsForm : public TBasicForm {
  Q_OBJECT
public:
  TPgpKeyPropsForm(QWidget *Owner, TpgpKey &Key);
  // Shows the validity and trust part again from the key.
  void PgpShowKeyTrust();
  // Whether the key's trust byte differs from the one at opening.
  bool TrustChanged() const { return FKey.Trust != FPrimaryTrust; }
  // Set once the dialog is shown: changes are taken only from then on.
  bool Activated = false;
  // Set by "Change Passphrase..." when a new pass phrase was stored.
  bool PassPhraseChanged = false;

  QLabel *lKeyId, *lKeyIdEx, *lType, *lSize, *lCreated, *lExpires, *lCipher, *lValidity, *lTrust;
  QLineEdit *eFingerprint;
  QProgressBar *pbValidity;
  QSlider *tbTrust;
  QCheckBox *cbImplicit, *cbDisabled;
  QPushButton *bChangePass, *bClose;

  // Redraws the key manager's list after a change.
  std::function<void()> ListChanged = [] {};
  // The new pass phrase, asked twice; false for Cancel.
  static std::function<bool(QWidget *Owner, std::string &NewPassPhrase)> &NewPassPhraseDialog();

protected:
  void showEvent(QShowEvent *E) override;
  // A press or release on the fingerprint selects all of it.
  bool eventFilter(QObject *Watched, QEvent *E) override;

private:
  void ChangePassphrase();
  TpgpKey &FKey;
  std::uint8_t FPrimaryTrust;
  bool FShowing = false;
};

// The properties dialog, modal; true when the rings are to be saved.
bool PgpShowKeyProperties(QWidget *Owner, TpgpKey &Key, const std::function<void()> &ListChanged);
// The date text of a key's Unix time (the engine clock's format).
std::u16string PgpKeyDateText(std::int64_t UnixTime);
