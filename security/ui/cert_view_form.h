#pragma once
// The certificate window: one X.509 certificate on three pages, the general
// page as HTML (its validity, what it can serve, holder, issuer, dates and
// its private key), the details page with every field, and the certification
// path with each link's status and the actions to view a link, trust a root
// and add the certificate to the address book.

#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QTextEdit>
#include <QTreeWidget>

#include <functional>
#include <vector>

#include "widgets/ui/basic_form.h"
#include "render/ui/css_viewer_view.h"
#include "security/smime/smime_cert_view.h"

// The modal result of a window whose contents changed and that is shown anew.
constexpr int kCertViewChanged = 6;

class TCertViewForm : public TBasicForm {
  Q_OBJECT
public:
  // Cert: the certificate shown (a reference is taken); Extras serve for its
  // chain; Purpose is what the certificate itself is checked for.
  TCertViewForm(X509 *Cert, const std::vector<X509 *> &Extras, TCertificatePurpose Purpose, bool HasPrivateKey,
                TObject *AUser, QWidget *Owner = nullptr);

  // Fills the pages (details, path, general); the first show runs it.
  void Activate();
  // The certification-path node chosen (the buttons and the status follow it).
  void PathNodeSelected(QTreeWidgetItem *Node);
  void ViewClicked();
  void AddTrustedRootClicked();
  void AddToAddrBookClicked();

  QTabWidget *PageControl;
  QWidget *tsGeneral, *tsDetails, *tsPath;
  render::TCssViewerView *htmlv;
  QTreeWidget *lvDetails;
  QTextEdit *mDetails;
  QLabel *lStatus;
  QGroupBox *gbPath;
  QTreeWidget *tvPath;
  QPushButton *bView, *bAddTrustedRoot, *bOK, *bAddToAddrBook;
  QTextEdit *mStatus;

  std::vector<TX509Owned> Chain;  // the certificate (element 0) up to its root
  std::vector<X509 *> FExtras;    // not owned
  TCertificatePurpose FgivenPurpose;
  bool FHasPrivateKey;
  TObject *FUser;
  std::vector<TCertDetail> CertDetails;
  std::string PageHtml;  // the general page as loaded

protected:
  void showEvent(QShowEvent *E) override;

private:
  std::vector<int> fResults;  // the check of each chain element
  QTreeWidgetItem *fPrevNode = nullptr;
  bool Activated = false;
  int ChainIndexOf(QTreeWidgetItem *Node) const;
};

// Shows the certificate window modally, again while it closes as changed
// (Changed is then set).
void ShowCertViewForm(X509 *Cert, const std::vector<X509 *> &Extras, QWidget *Owner, bool &Changed,
                      TCertificatePurpose Purpose, TObject *AUser, bool HasPrivateKey = false);
// Runs a window of this folder modally (tests answer it instead): the modal result.
std::function<int(TBasicForm &Form)> &SmimeFormRunner();
