#pragma once
// Exporting certificates and the certificate search results: the "Export
// File Format" dialog, the export of chosen certificates to files (DER or
// Base-64 X.509, a PKCS #7 bundle, a PKCS #12 file, with private keys only
// when asked and always under a password the user gives), and the window
// listing the certificates found for an address.

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTreeWidget>

#include <functional>
#include <memory>
#include <vector>

#include "crypto/cert_wrappers.h"
#include "widgets/ui/basic_form.h"

// Export formats handed back by the dialog.
enum TCertExportFormat { cefNone = 0, cefDER = 1, cefBase64 = 2, cefPFX = 3, cefPKCS7 = 4 };

class TCertExportFormatForm : public TBasicForm {
  Q_OBJECT
public:
  TCertExportFormatForm(int CertCount, bool HasPrivate, QWidget *Owner = nullptr);
  // The control rules, evaluated from the controls' states.
  void UpdateControls();
  TCertExportFormat Format() const;

  int FCertCount;
  bool FHasPrivate;
  QLabel *lSelect;
  QGroupBox *gbFormat;
  QRadioButton *rbBase64CER, *rbBinCER, *rbPKCS7, *rbPFX;
  QCheckBox *cbFullPath, *cbExportPrivate;
  QPushButton *bOK, *bCancel;

private:
  bool fUpdating = false;
};

// True on OK with the choices.
bool ChooseCertExportFormat(int CertCount, bool HasPrivate, TCertExportFormat &Format, bool &FullPath,
                            bool &ExportPrivate, QWidget *Owner);
// Exports the chosen certificates; All serves for chains (nullptr: the chosen ones).
void ExportSelectedCertificates(const std::vector<const TCertWrapper *> &Selected,
                                const std::vector<const TCertWrapper *> *All, QWidget *Owner, TObject *AUser);
// One file per certificate, numbered on from the highest number in a chosen folder.
void ExportListOfCertificates(const std::u16string &Extension, const std::vector<const TCertWrapper *> &Wrappers,
                              bool Base64, TObject *AUser, QWidget *Owner);
// Asks a new password for exported private keys (twice); false when cancelled. Tests answer it.
std::function<bool(TSecretBytes &Password, QWidget *Owner)> &ExportPasswordPrompt();

// Where "Follow" leads: the account's own certificate store or an address
// book entry (the contact editor and the address book window fill these).
struct TCertFollowServices {
  // Whether the wrapper's source can be edited.
  std::function<bool(const TCertWrapper &W)> CanEdit;
  // Opens the place the certificate is kept.
  std::function<void(TObject *AUser, const TCertWrapper &W, QWidget *Owner)> Follow;
};
TCertFollowServices &CertFollowServices();

class TCertSearchResultsForm : public TBasicForm {
  Q_OBJECT
public:
  TCertSearchResultsForm(const QString &Title, TObject *AUser, QWidget *Owner = nullptr);
  // Lists copies of the display list; the auxiliary list serves for chains.
  void SetData(const TCertWrapperList &ADisplayList, const TCertWrapperList &AAuxList);
  void FocusChanged();
  void ViewClicked();
  void ExportClicked();
  void FollowClicked();
  const TCertWrapper *Focused() const;

  TObject *FUser;
  TCertWrapperList FAllWrappers;      // copies of every wrapper shown or given
  std::vector<TCertWrapper *> Shown;  // the rows' wrappers (in FAllWrappers)
  const TCertWrapper *FEditWrapper = nullptr;
  QTreeWidget *CertList, *lvDetails;
  QPushButton *bView, *bExport, *bFollow, *bClose;

private:
  const TCertWrapper *fLast = nullptr;
};

// Shows the results modally; "Follow" opens where the chosen certificate is kept.
void ShowCertSearchResults(const TCertWrapperList &ADisplayList, const TCertWrapperList &AAuxList, QWidget *AOwner,
                           const QString &Title, TObject *AUser);
