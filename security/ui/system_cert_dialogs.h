#pragma once
// The windows of S/MIME engine 1 over the system's certificates: the
// certificate selection dialog (a list of certificates of one store to pick
// one from) and the certificate manager (the stores "MY", "AddressBook" and
// the system's roots, to look at).

#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QTreeWidget>

#include "widgets/ui/basic_form.h"
#include "security/smime/smime_system_certs.h"

class TSelectCertificateForm : public TBasicForm {
  Q_OBJECT
public:
  TSelectCertificateForm(const TCertStore &Store, const std::u16string &Title, const std::u16string &Text,
                         QWidget *Owner = nullptr);
  // The chosen row, -1 for none.
  int Chosen() const;

  QLabel *lText;
  QTreeWidget *lvCerts;
  QPushButton *bOK, *bCancel;
};

class TSystemCertManagerForm : public TBasicForm {
  Q_OBJECT
public:
  TSystemCertManagerForm(TSystemStores &Stores, QWidget *Owner = nullptr);

  QTabWidget *tabs;
  QPushButton *bClose;
};

// Fills the hooks SelectCertificateDialog and ShowSystemCertManager with these windows.
bool InstallSystemCertDialogs();
