/*
 * Lets the user export certificates to files and browse certificates found by a search. An export
 * asks for format and options first, then for a password where private keys or a PFX are involved,
 * encodes everything in memory and only then asks where to save. Several certificates in a .CER
 * format go to numbered files in one folder instead. The search window works on its own copies of
 * the wrappers and hands its selection to the same export path. Its Follow action runs after the
 * window has closed, through a replaceable service table. Export folders are remembered in the
 * workplace settings.
 */
#include "security/ui/cert_export_forms.h"

#include "foundation/hook_tables.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QInputDialog>
#include <QLineEdit>
#include <QVBoxLayout>

#include <openssl/x509.h>
#include <unistd.h>

#include "config/ui/window_sizes_qt.h"
#include "config/window_sizes.h"
#include "config/workplace_settings.h"
#include "foundation/files_paths.h"
#include "foundation/message_boxes.h"
#include "foundation/report_except.h"
#include "foundation/text_format.h"
#include "foundation/ui/dialog_utils.h"
#include "model/account_dialogs.h"
#include "msgformat/mail_text_helpers.h"
#include "platform/utf.h"
#include "security/smime/smime_cert_files.h"
#include "security/smime/smime_cert_view.h"
#include "security/ui/cert_view_form.h"
#include "security/ui/smime_glyphs.h"

namespace {

QString Q(const std::u16string &S) { return QString::fromStdU16String(S); }

// Cuts at the last slash: "/home/a/x.cer" gives "/home/a". A name without a slash gives an empty
// text, which SaveExport treats as no remembered folder the next time.
std::u16string FolderOf(const QString &File) {
  const std::u16string f = File.toStdU16String();
  const std::size_t slash = f.rfind(u'/');
  return slash == std::u16string::npos ? std::u16string() : f.substr(0, slash);
}

// Logs first, then shows the message. An Exception carries its own UTF-16 text; for other
// exceptions what() is read as UTF-8.
void ShowException(const char16_t *Place, const std::exception &e) {
  WriteExLog(u"CertUtils", Place, &e);
  const auto *ex = dynamic_cast<const Exception *>(&e);
  ErrorBox(ex ? ex->Message() : Utf8ToUtf16(e.what()));
}

// Asks a file name and writes Data there; false when nothing was written.
bool SaveExport(const QString &Title, const std::string &Data, const QString &Ext, QWidget *Owner) {
  // An encoder that produced nothing ends the export here, before a file dialog opens.
  if (Data.empty()) return false;
  TWorkplaceSettings &ws = WorkplaceSettings();
  // Until something has been exported, the dialog starts in the folder of the last import.
  if (ws.LastCertificateExportPath.empty()) ws.LastCertificateExportPath = ws.LastCertificateImportPath;
  QString name;
  if (!FileDialog(Title, Q(ws.LastCertificateExportPath), QString(), name, Owner, false, Ext, QString()) ||
      name.isEmpty())
    return false;
  // The folder is remembered once a name is chosen, whether or not the write then succeeds.
  ws.LastCertificateExportPath = FolderOf(name);
  return SaveBufferToFile(name, Data, Owner);
}

// Collects the chains of all selected certificates, each certificate once, in the order found. The
// result holds bare pointers whose owners are moved into Keep, so Keep must live as long as the
// result is used. Pool supplies the candidate issuers and may contain null entries; Selected may
// not.
std::vector<X509 *> ChainCertsOf(const std::vector<const TCertWrapper *> &Selected,
                                 const std::vector<const TCertWrapper *> &Pool, std::vector<TX509Owned> &Keep) {
  std::vector<X509 *> extras;
  for (const TCertWrapper *w : Pool)
    if (w && w->Cert()) extras.push_back(w->Cert());
  std::vector<X509 *> out;
  for (const TCertWrapper *w : Selected) {
    for (TX509Owned &c : BuildCertChain(w->Cert(), extras)) {
      bool seen = false;
      // Chains often share issuers. If two selected certificates each give a chain of three with
      // the same intermediate and root, the result has four entries, not six.
      for (X509 *o : out) seen = seen || X509_cmp(o, c.get()) == 0;
      if (!seen) {
        out.push_back(c.get());
        // The move hands over ownership without moving the X509 itself, so the pointer just stored
        // in out stays valid. A duplicate is not moved and is freed with its chain.
        Keep.push_back(std::move(c));
      }
    }
  }
  return out;
}

}  // namespace

// Returns the prompt by reference, so a caller can put another function in its place. The default
// one returns false when either box is cancelled and leaves Password untouched then.
std::function<bool(TSecretBytes &, QWidget *)> &ExportPasswordPrompt() {
  static std::function<bool(TSecretBytes &, QWidget *)> ask = [](TSecretBytes &Password, QWidget *Owner) {
    for (;;) {
      bool ok = false;
      const QString a = QInputDialog::getText(Owner, QObject::tr("Export Password"),
                                              QObject::tr("Password that protects the exported private keys:"),
                                              QLineEdit::Password, QString(), &ok);
      if (!ok) return false;
      const QString b = QInputDialog::getText(Owner, QObject::tr("Export Password"), QObject::tr("Repeat the password:"),
                                              QLineEdit::Password, QString(), &ok);
      if (!ok) return false;
      // An empty or mismatched entry starts over from the first box; the loop ends only with a
      // matching non-empty pair or a cancel.
      if (a.isEmpty() || a != b) {
        ErrorBox(u"The passwords are empty or do not match");
        continue;
      }
      const QByteArray utf8 = a.toUtf8();
      Password.assign(utf8.begin(), utf8.end());
      return true;
    }
  };
  return ask;
}

// The table is built on the first call. By default CanEdit accepts wrappers whose source has the
// type tested below, and Follow is null, so users of the table must test both members before
// calling them.
TCertFollowServices &CertFollowServices() {
  static TCertFollowServices s = hook_tables::RegisteredTableOver<TCertFollowServices>(
      "CertFollowServices", &CertFollowServices, TCertFollowServices{[](const TCertWrapper &W) {
                                 return dynamic_cast<TCertWrapperSourceUserPFX *>(W.Source) != nullptr;
                               },
                               nullptr});
  return s;
}
PL_REGISTER_HOOK_TABLE(CertFollowServices)

// ---- The export format dialog

TCertExportFormatForm::TCertExportFormatForm(int CertCount, bool HasPrivate, QWidget *Owner)
    : TBasicForm(Owner), FCertCount(CertCount), FHasPrivate(HasPrivate) {
  setWindowTitle(tr("Export File Format"));
  auto *layout = new QVBoxLayout(this);
  lSelect = new QLabel(tr("Certificates can be exported in a variety of file formats."), this);
  layout->addWidget(lSelect);
  gbFormat = new QGroupBox(tr("Select the format you want to use"), this);
  auto *gl = new QVBoxLayout(gbFormat);
  rbBase64CER = new QRadioButton(tr("Ba&se-64 encoded X.509 (.CER)"), gbFormat);
  rbBinCER = new QRadioButton(tr("&DER encoded binary X.509 (.CER)"), gbFormat);
  rbPKCS7 = new QRadioButton(tr("Cryptographic Message Syntax Standard - PKCS #7 (.P7B)"), gbFormat);
  rbPFX = new QRadioButton(tr("Personal Information Exchange - PKCS #12 (.PFX)"), gbFormat);
  cbFullPath = new QCheckBox(tr("Include all the certificates in the certification path if possible "), gbFormat);
  cbExportPrivate = new QCheckBox(tr("Export private keys as well"), gbFormat);
  for (QWidget *w : {static_cast<QWidget *>(rbBase64CER), static_cast<QWidget *>(rbBinCER),
                     static_cast<QWidget *>(rbPKCS7), static_cast<QWidget *>(rbPFX), static_cast<QWidget *>(cbFullPath),
                     static_cast<QWidget *>(cbExportPrivate)})
    gl->addWidget(w);
  layout->addWidget(gbFormat);
  auto *buttons = new QHBoxLayout;
  bOK = new QPushButton(tr("&OK"), this);
  bCancel = new QPushButton(tr("Cancel"), this);
  bOK->setDefault(true);
  buttons->addStretch();
  buttons->addWidget(bOK);
  buttons->addWidget(bCancel);
  layout->addLayout(buttons);
  rbBinCER->setChecked(true);
  cbExportPrivate->setChecked(HasPrivate);
  for (QAbstractButton *b : {static_cast<QAbstractButton *>(rbBase64CER), static_cast<QAbstractButton *>(rbBinCER),
                             static_cast<QAbstractButton *>(rbPKCS7), static_cast<QAbstractButton *>(rbPFX),
                             static_cast<QAbstractButton *>(cbFullPath), static_cast<QAbstractButton *>(cbExportPrivate)})
    connect(b, &QAbstractButton::toggled, this, [this] { UpdateControls(); });
  connect(bOK, &QPushButton::clicked, this, [this] { accept(); });
  connect(bCancel, &QPushButton::clicked, this, [this] { reject(); });
  UpdateControls();
}

// Enforces which options go together after each toggle. Single certificate formats cannot carry a
// chain, and PKCS #7 cannot carry private keys, so the conflicting box is cleared and disabled.
void TCertExportFormatForm::UpdateControls() {
  // The setChecked calls below emit toggled, which leads back here; the flag stops that recursion
  // while the states are half updated.
  if (fUpdating) return;
  fUpdating = true;
  const bool cer = rbBinCER->isChecked() || rbBase64CER->isChecked();
  if (cer) cbFullPath->setChecked(false);
  cbFullPath->setEnabled(!cer);
  rbBinCER->setEnabled(!cbFullPath->isChecked());
  rbBase64CER->setEnabled(!cbFullPath->isChecked());
  rbPFX->setEnabled(true);
  if (rbPKCS7->isChecked()) cbExportPrivate->setChecked(false);
  // Outside PFX a key can go along only with a single certificate, because the .CER path writes
  // one key file next to one certificate file.
  cbExportPrivate->setEnabled(FHasPrivate && !rbPKCS7->isChecked() && (rbPFX->isChecked() || FCertCount == 1));
  // While the private key box is ticked, PKCS #7 is not offered; a format that is already selected
  // stays enabled.
  rbPKCS7->setEnabled(rbPKCS7->isChecked() || !cbExportPrivate->isChecked());
  fUpdating = false;
}

TCertExportFormat TCertExportFormatForm::Format() const {
  if (rbPFX->isChecked()) return cefPFX;
  if (rbPKCS7->isChecked()) return cefPKCS7;
  if (rbBinCER->isChecked()) return cefDER;
  if (rbBase64CER->isChecked()) return cefBase64;
  return cefNone;
}

// The output parameters are written only when the dialog is accepted; on false they keep the
// caller's values.
bool ChooseCertExportFormat(int CertCount, bool HasPrivate, TCertExportFormat &Format, bool &FullPath,
                            bool &ExportPrivate, QWidget *Owner) {
  TCertExportFormatForm form(CertCount, HasPrivate, Owner);
  if (SmimeFormRunner()(form) != QDialog::Accepted) return false;
  Format = form.Format();
  FullPath = form.cbFullPath->isChecked();
  // The box can be ticked yet disabled: three certificates with a key among them start as DER with
  // the box ticked but greyed out. Testing both states makes that count as no.
  ExportPrivate = form.cbExportPrivate->isChecked() && form.cbExportPrivate->isEnabled();
  return true;
}

// ---- Exporting

void ExportSelectedCertificates(const std::vector<const TCertWrapper *> &Selected,
                                const std::vector<const TCertWrapper *> *All, QWidget *Owner, TObject *AUser) {
  try {
    std::vector<const TCertWrapper *> chosen;
    for (const TCertWrapper *w : Selected)
      if (w && w->HasCert()) chosen.push_back(w);
    if (chosen.empty()) return;
    bool hasPrivate = false;
    for (const TCertWrapper *w : chosen) hasPrivate = hasPrivate || w->HasPrivateKey();
    TCertExportFormat format = cefNone;
    bool fullPath = false, exportPrivate = false;
    if (!ChooseCertExportFormat(static_cast<int>(chosen.size()), hasPrivate, format, fullPath, exportPrivate, Owner))
      return;
    std::string data, key;
    QString ext;
    TSecretBytes password;
    // Owns the chain certificates behind the bare pointers used in the switch, so it is declared
    // outside it and lasts until encoding is done.
    std::vector<TX509Owned> keep;
    const std::vector<const TCertWrapper *> &pool = All ? *All : chosen;
    switch (format) {
      case cefDER:
      case cefBase64:
        // A .CER file holds one certificate, so a larger selection goes to numbered files. That
        // path asks for a folder and writes no private keys.
        if (chosen.size() > 1) {
          ExportListOfCertificates(u"cer", chosen, format == cefBase64, AUser, Owner);
          return;
        }
        ext = "cer";
        data = format == cefDER ? CertificateDer(chosen[0]->Cert()) : CertificatePem(chosen[0]->Cert());
        // The dialog's answer covers the selection as a whole, so the certificate's own key is
        // checked again before the password is asked.
        if (hasPrivate && exportPrivate && chosen[0]->HasPrivateKey()) {
          // A private key leaves the program only under a password of the user's.
          if (!ExportPasswordPrompt()(password, Owner)) return;
          key = PrivateKeyExport(chosen[0]->Key(), format == cefBase64, password);
        }
        break;
      case cefPFX: {
        ext = "pfx";
        // A PFX asks for a password even when no private keys are included; cancelling ends the
        // export with nothing written.
        if (!ExportPasswordPrompt()(password, Owner)) return;
        const std::vector<X509 *> chain = fullPath ? ChainCertsOf(chosen, pool, keep) : std::vector<X509 *>{};
        data = CertificatesPfx(chosen, chain, exportPrivate, password);
        break;
      }
      case cefPKCS7: {
        ext = "p7b";
        std::vector<X509 *> certs;
        // Without the full path the selected certificates go in as they are, with no check for
        // duplicates.
        if (fullPath)
          certs = ChainCertsOf(chosen, pool, keep);
        else
          for (const TCertWrapper *w : chosen) certs.push_back(w->Cert());
        data = CertificatesPkcs7(certs);
        break;
      }
      default: return;
    }
    std::fill(password.begin(), password.end(), 0);
    // The certificate is saved first; if that is cancelled or fails, the key file is not offered
    // either.
    if (!SaveExport(QObject::tr("Export S/MIME certificate(s) to"), data, ext, Owner)) return;
    if (!key.empty()) SaveExport(QObject::tr("Export S/MIME Private Key to"), key, "key", Owner);
  } catch (const std::exception &e) {
    ShowException(u"ExportListViewSelectedCertificates", e);
  }
}

// Writes each wrapper to a file of its own, named by number, in a folder the user picks. Every
// wrapper must hold a certificate, which the caller above has already filtered for. With 5 as the
// first free number, three certificates become 5.cer, 6.cer and 7.cer, and the closing message
// names the first and last of them.
void ExportListOfCertificates(const std::u16string &Extension, const std::vector<const TCertWrapper *> &Wrappers,
                              bool Base64, TObject *, QWidget *Owner) {
  try {
    TWorkplaceSettings &ws = WorkplaceSettings();
    std::u16string dir = ws.LastCertificateExportPath;
    // The browse service is optional; without it, or when no folder results, the export ends
    // silently.
    if (!AccountDialogServices().BrowseForFolder ||
        !AccountDialogServices().BrowseForFolder(u"Export S/MIME certificate(s) to", dir, u"", 0) || dir.empty())
      return;
    if (!ForceDirectoriesLogged(dir)) return;
    const std::u16string mask = u"*." + Extension;
    int n = NextFileNumberInDir(dir, mask);
    std::u16string first, last;
    int count = 0;
    for (const TCertWrapper *w : Wrappers) {
      std::u16string name = dir + u"/" + Utf8ToUtf16(std::to_string(n)) + u"." + Extension;
      // Numbers are counted up locally, so a file already under that name makes the code ask the
      // folder for a new number rather than write over it.
      if (::access(Utf16ToUtf8(name).c_str(), F_OK) == 0) {
        n = NextFileNumberInDir(dir, mask);
        name = dir + u"/" + Utf8ToUtf16(std::to_string(n)) + u"." + Extension;
      }
      const std::string data = Base64 ? CertificatePem(w->Cert()) : CertificateDer(w->Cert());
      // A failed write stops the run: files already written stay, no summary is shown and the
      // folder is not remembered.
      if (!SaveBufferToFile(Q(name), data, Owner)) return;
      if (first.empty()) first = name;
      last = name;
      ++count;
      ++n;
    }
    ws.LastCertificateExportPath = dir;
    InfoBox(FormatW(u"Exported %d certificates to the files ranged from %s to %s", {count, first, last}));
  } catch (const std::exception &e) {
    ShowException(u"ExportListOfCertificates", e);
  }
}

// ---- The search results

TCertSearchResultsForm::TCertSearchResultsForm(const QString &Title, TObject *AUser, QWidget *Owner)
    : TBasicForm(Owner), FUser(AUser) {
  setWindowTitle(Title);
  setMinimumSize(460, 390);
  auto *layout = new QHBoxLayout(this);
  auto *lists = new QVBoxLayout;
  CertList = new QTreeWidget(this);
  CertList->setHeaderLabels({tr("Serial Number"), tr("Issued By"), tr("Expiration Date")});
  CertList->setRootIsDecorated(false);
  lvDetails = new QTreeWidget(this);
  lvDetails->setHeaderLabels({tr("Field"), tr("Value")});
  lvDetails->setRootIsDecorated(false);
  lists->addWidget(CertList, 1);
  lists->addWidget(lvDetails, 1);
  layout->addLayout(lists, 1);
  auto *buttons = new QVBoxLayout;
  bView = new QPushButton(tr("&View..."), this);
  bExport = new QPushButton(tr("&Export..."), this);
  bFollow = new QPushButton(tr("&Follow"), this);
  bClose = new QPushButton(tr("&Close"), this);
  for (QPushButton *b : {bView, bExport, bFollow, bClose}) buttons->addWidget(b);
  buttons->addStretch();
  layout->addLayout(buttons);
  // Wraps a click handler so that an exception becomes a message box instead of escaping into Qt's
  // event loop, which does not support that. Place and the function are captured by value, since
  // the handlers outlive this constructor.
  auto guarded = [](const char16_t *Place, std::function<void()> F) {
    return [Place, F] {
      try {
        F();
      } catch (const std::exception &e) {
        ShowException(Place, e);
      }
    };
  };
  connect(CertList, &QTreeWidget::currentItemChanged, this, [this] { FocusChanged(); });
  connect(CertList, &QTreeWidget::itemDoubleClicked, this, guarded(u"View", [this] { ViewClicked(); }));
  connect(bView, &QPushButton::clicked, this, guarded(u"View", [this] { ViewClicked(); }));
  connect(bExport, &QPushButton::clicked, this, guarded(u"Export", [this] { ExportClicked(); }));
  connect(bFollow, &QPushButton::clicked, this, guarded(u"Follow", [this] { FollowClicked(); }));
  connect(bClose, &QPushButton::clicked, this, [this] { reject(); });
}

// Copies both lists into FAllWrappers, display entries first, so that index i means the same
// wrapper in ADisplayList, FAllWrappers and Shown. This needs display entries that are not null.
// Auxiliary wrappers get no row and serve only as issuer candidates for viewing and exporting.
void TCertSearchResultsForm::SetData(const TCertWrapperList &ADisplayList, const TCertWrapperList &AAuxList) {
  for (const TCertWrapperList *l : {&ADisplayList, &AAuxList})
    for (const auto &w : *l)
      if (w) FAllWrappers.push_back(w->Copy());
  const QColor bg = CertList->palette().color(QPalette::Base);
  QTreeWidgetItem *preselect = nullptr;
  for (std::size_t i = 0; i < ADisplayList.size(); ++i) {
    TCertWrapper *w = FAllWrappers[i].get();
    // Shown holds plain pointers; the copies in FAllWrappers own the wrappers and must not be
    // removed while the window lives.
    Shown.push_back(w);
    auto *item = new QTreeWidgetItem(CertList);
    const char16_t *glyph = !w->HasCert() ? u"CertUnknown" : w->HasPrivateKey() ? u"CertWithPrivateKey" : u"CertSmallNormal";
    item->setIcon(0, QPixmap::fromImage(SmimeGlyph("WorkIcons", glyph, bg)));
    item->setText(0, QString::fromStdString(w->SerialNumber()));
    // Without a certificate the row shows just the serial number; issuer and expiry are read from
    // the certificate.
    if (w->HasCert()) {
      item->setText(1, Q(CertIssuerCaption(w->Cert())));
      item->setText(2, Q(CertTimeCaption(X509_get0_notAfter(w->Cert()))));
    }
    // The row carries its index into Shown, which Focused and ExportClicked read back.
    item->setData(0, Qt::UserRole, static_cast<int>(i));
    // The first certificate with a private key is chosen; the others are not.
    if (!preselect && w->HasCert() && w->HasPrivateKey()) preselect = item;
  }
  if (preselect) {
    CertList->setCurrentItem(preselect);
    preselect->setSelected(true);
  }
  // Needed when no row was preselected, as no change signal has set the buttons then. After a
  // preselection the signal has already done the work and this call returns early.
  FocusChanged();
}

// Maps the current row back to its wrapper; null when there is no current row or its index is out
// of range.
const TCertWrapper *TCertSearchResultsForm::Focused() const {
  QTreeWidgetItem *item = CertList->currentItem();
  if (!item) return nullptr;
  const int i = item->data(0, Qt::UserRole).toInt();
  return i >= 0 && i < static_cast<int>(Shown.size()) ? Shown[static_cast<std::size_t>(i)] : nullptr;
}

void TCertSearchResultsForm::FocusChanged() {
  const TCertWrapper *w = Focused();
  // Skips refilling for the same wrapper. Null is let through, so that the buttons are disabled
  // even on the first call, when there is nothing to compare with.
  if (w == fLast && w) return;
  fLast = w;
  const bool cert = w && w->HasCert();
  bView->setEnabled(cert);
  bExport->setEnabled(cert);
  bFollow->setEnabled(cert && CertFollowServices().CanEdit && CertFollowServices().CanEdit(*w));
  lvDetails->clear();
  if (!cert) return;
  std::vector<TCertDetail> d = CertDetails(w->Cert());
  // The rotation below steps one past rbegin, which an empty list does not have.
  if (d.empty()) return;
  // The last field first, then the others in order.
  std::rotate(d.rbegin(), d.rbegin() + 1, d.rend());
  for (const TCertDetail &e : d) {
    auto *item = new QTreeWidgetItem(lvDetails);
    item->setText(0, Q(e.Caption));
    item->setText(1, Q(e.Value));
  }
}

void TCertSearchResultsForm::ViewClicked() {
  const TCertWrapper *w = Focused();
  if (!w || !w->HasCert()) return;
  // All certificates of the window, including those without a row, are offered to the viewer for
  // building the chain.
  std::vector<X509 *> extras;
  for (const auto &a : FAllWrappers)
    if (a && a->Cert()) extras.push_back(a->Cert());
  bool changed = false;
  ShowCertViewForm(w->Cert(), extras, this, changed, cpViewCertificate, FUser, w->HasPrivateKey());
}

void TCertSearchResultsForm::ExportClicked() {
  std::vector<const TCertWrapper *> selected, all;
  for (QTreeWidgetItem *item : CertList->selectedItems()) {
    const int i = item->data(0, Qt::UserRole).toInt();
    if (i >= 0 && i < static_cast<int>(Shown.size())) selected.push_back(Shown[static_cast<std::size_t>(i)]);
  }
  // With no row selected, the current row is exported instead.
  if (selected.empty())
    if (const TCertWrapper *w = Focused()) selected.push_back(w);
  for (const auto &a : FAllWrappers) all.push_back(a.get());
  ExportSelectedCertificates(selected, &all, this, FUser);
}

void TCertSearchResultsForm::FollowClicked() {
  const TCertWrapper *w = Focused();
  if (!w || !CertFollowServices().CanEdit || !CertFollowServices().CanEdit(*w)) return;
  // Only the choice is recorded here. ShowCertSearchResults acts on it after the dialog has ended,
  // recognising it by the result code set below.
  FEditWrapper = w;
  done(kCertViewChanged);  // the modal result Yes
}

void ShowCertSearchResults(const TCertWrapperList &ADisplayList, const TCertWrapperList &AAuxList, QWidget *AOwner,
                           const QString &Title, TObject *AUser) {
  TCertSearchResultsForm form(Title, AUser, AOwner);
  form.SetData(ADisplayList, AAuxList);
  // The window keeps its size and place between runs.
  try {
    TQtSizedWindow sized(&form);
    TFormSizesSaver::LoadFromRegistry(sized, u"\\CertSearchResults", false);
  } catch (const std::exception &e) {
    WriteExLog(u"CertUtils", u"CertSearchResults", &e);
  }
  const int result = SmimeFormRunner()(form);
  try {
    TQtSizedWindow sized(&form);
    TFormSizesSaver::SaveToRegistry(sized, u"\\CertSearchResults");
  } catch (const std::exception &e) {
    WriteExLog(u"CertUtils", u"CertSearchResults", &e);
  }
  // FEditWrapper points to a wrapper owned by the form, so Follow must be called while form is
  // still in scope. It receives the outer owner as its parent, because the results window is
  // already closed.
  if (result == kCertViewChanged && form.FEditWrapper && CertFollowServices().Follow)
    CertFollowServices().Follow(AUser, *form.FEditWrapper, AOwner);
}
