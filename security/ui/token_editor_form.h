#pragma once
// The key token's editor: the private keys a token holds (label, kind and
// identifier), and a button that puts the private key of the certificate
// chosen on the Certificates page on the token, under the certificate's key
// identifier. It fills the token interface's editor window.

#include <QPushButton>
#include <QTreeWidget>

#include <string>

#include "crypto/token_api.h"
#include "widgets/ui/basic_form.h"

class QLabel;

class TTokenEditorForm : public TBasicForm {
  Q_OBJECT
public:
  TTokenEditorForm(TAbstractTokenAPI &Api, const std::string &TokenSernum, const TCertWrapper *Offered,
                   QWidget *Owner = nullptr);
  // Lists the token's keys anew.
  void Refill();
  // Puts the offered certificate's key on the token and lists the keys.
  void bPutKeyClick();

  QTreeWidget *KeyList;
  QLabel *lOffered;
  QPushButton *bPutKey, *bClose;

private:
  TAbstractTokenAPI &fApi;
  std::string fSernum;
  const TCertWrapper *fOffered;
};

// The editor as the token interface's window (modal over the active window).
void ShowTokenEditor(TAbstractTokenAPI &Api, const std::string &TokenSernum, const TCertWrapper *Offered);
