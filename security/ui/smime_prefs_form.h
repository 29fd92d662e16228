#pragma once
// The window "S/MIME and TLS Preferences": the engine of S/MIME and TLS
// certificates, the internal engine's algorithms, compression, pass-phrase
// caching, the random seed file and time-stamping, and the CryptoAPI page
// (its provider list holds "<Default>" until providers are known here).

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStackedWidget>

#include <string>
#include <vector>

#include "widgets/ui/basic_form.h"

class TSMIMEPrefsForm : public TBasicForm {
  Q_OBJECT
public:
  explicit TSMIMEPrefsForm(QWidget *Owner = nullptr);
  // Puts the settings into the controls.
  void LoadValues();
  // The OK step: false keeps the window open (compression refused).
  bool FormCloseQuery();

  QPushButton *bOK, *Cancel, *bHelp;
  QGroupBox *cbSMIMEEngine;
  QRadioButton *rbInternal, *rbCryptoAPI;
  QCheckBox *cbEncDefKey;
  QStackedWidget *nb;
  QWidget *pgInternal, *pgCryptoAPI;
  // The internal engine's page.
  QLabel *lSigningHash, *lEncryptionCipher, *lMinutes;
  QComboBox *cbSigningHash, *cbBlockCipher;
  QCheckBox *cbCompress, *cbCacheDec, *cbTimestamp;
  QSpinBox *spDecMin;
  QGroupBox *gbRandSeed, *gbTimestampType;
  QLineEdit *eRandSeed, *eTimestampURL;
  QPushButton *bRandSeed;
  QRadioButton *cb_tsaRFC3161, *cb_tsaMS;
  // The CryptoAPI page.
  QLabel *lCSP, *lCrAPIEncryption, *lCrAPISigningHash;
  QComboBox *cbCSP, *cbCrAPIEncryption, *cbCrAPISigningHash;
  QCheckBox *cbTrackSign, *cbTrackEncrypt, *cbLimitProviders;

  // Provider names, each with its type; entry 0 is "<Default>".
  std::vector<std::pair<std::u16string, int>> CSPs;
  bool Closed = false;

  void accept() override;

private:
  void EngineChosen(int Item);
  void FillCryptoAPIPage();
  void FillAlgorithms();
  void UpdateDependents();
  void ChooseRandSeed();
};

// Makes the window, loads the settings into it and shows it modally.
void ShowSMIMEPrefs(QWidget *Owner);
