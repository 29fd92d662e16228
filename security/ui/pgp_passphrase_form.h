#pragma once
// The own OpenPGP engine's pass-phrase dialog: a text, an optional list of
// names under its own caption, and a masked input line (or no input, as an
// information form with OK only).

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

#include <string>

#include "widgets/ui/basic_form.h"
#include "security/openpgp/engine/pgp_engine_host.h"

class TPgpPassPhraseForm : public TBasicForm {
  Q_OBJECT
public:
  TPgpPassPhraseForm(QWidget *Owner, const TPgpPassPhraseRequest &Request);
  // The typed text in the ANSI code page; the edit is emptied.
  std::string TakePassPhrase();

  QLabel *lText, *lNames;
  QListWidget *lbNames;
  QLineEdit *ePass;
  QPushButton *bOK, *bCancel;
};

// TPgpEngineHost's pass-phrase dialog over the form.
bool PgpPassPhraseDialog(const TPgpPassPhraseRequest &Request, std::string &PassPhrase);
