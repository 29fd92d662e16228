/*
 * Shows the outcome of a signature verification as a tree and opens the certificate behind a row.
 * The constructor builds the widgets; the first show runs Activate, which turns the result into
 * rows and gathers the certificates handed on for chains. The View button and a double click both
 * end in ViewClicked. Tree nodes point at row data the form owns, and the form keeps the result by
 * reference, so the result must outlive it. InstallSmimeWindows runs during static initialisation
 * and puts these windows behind hooks that other code calls.
 */
#include "security/ui/signature_viewer_form.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QVBoxLayout>

#include <openssl/x509.h>

#include "crypto/smime_cert_services.h"
#include "foundation/message_boxes.h"
#include "foundation/report_except.h"
#include "foundation/ui/qt_canvas.h"
#include "model/account.h"
#include "model/account_certificates.h"
#include "platform/utf.h"
#include "security/smime/passphrase_cache.h"
#include "security/smime/smime_cert_view.h"
#include "security/ui/cert_view_form.h"
#include "security/ui/smime_glyphs.h"
#include "security/ui/token_editor_form.h"

namespace {

QString Q(const std::u16string &S) { return QString::fromStdU16String(S); }

const char16_t *const kColumnCaptions[4] = {u"Status", u"Signing Time", u"Issued To", u"Issued By"};
// The order is the numbering of a row's Image value: 0 is CertSmallNormal, 3 is InvalidSignature.
const char16_t *const kRowGlyphs[4] = {u"CertSmallNormal", u"CertSmallError", u"CertUnknown", u"InvalidSignature"};

// The four glyphs are converted once, at the first call, and kept until the program ends. An index
// out of range is clamped, so 7 draws entry 3.
const TBitmap32 &RowBitmap(int Index) {
  static const std::vector<TBitmap32> bitmaps = [] {
    std::vector<TBitmap32> b;
    for (const char16_t *g : kRowGlyphs) b.push_back(QImageToBitmap32(SmimeGlyph("WorkIcons", g, Qt::transparent)));
    return b;
  }();
  return bitmaps[static_cast<std::size_t>(std::clamp(Index, 0, 3))];
}

TX509Owned FromDer(const std::string &Der) {
  // d2i_X509 advances the pointer it is given, hence the separate variable. Empty or undecodable
  // data gives an empty owner, which callers test for.
  const unsigned char *p = reinterpret_cast<const unsigned char *>(Der.data());
  return TX509Owned(Der.empty() ? nullptr : d2i_X509(nullptr, &p, static_cast<long>(Der.size())));
}

// The signature tree's columns: 1 status, 2 signing time, 3 issued to, 4 issued by.
class TSignatureTreeColumns : public TXTVColumns {
public:
  explicit TSignatureTreeColumns(TXTreeView &ATree) : fTree(ATree) {}
  std::u16string GetColumnName(std::int32_t AIndex) override {
    // Column numbers start at 1 and the captions at 0, so column 1 takes kColumnCaptions[0],
    // "Status".
    if (AIndex >= 1 && AIndex <= 4) return QObject::tr(QString::fromStdU16String(kColumnCaptions[AIndex - 1]).toUtf8()).toStdU16String();
    return QString::number(AIndex).toStdU16String();
  }
  TXTVColumnFlags GetColumnFlags(std::int32_t) override { return 1; }
  void GetItemText(std::int32_t, TObject *AData, std::u16string &Text, std::int32_t AIndex) override {
    const auto *d = dynamic_cast<const TSignatureNodeData *>(AData);
    // Cleared before the type check, so a node with other data shows blank and not the caller's
    // previous text.
    Text.clear();
    if (!d) return;
    switch (AIndex) {
      case 1: Text = d->Row.Status; break;
      case 2: Text = d->Row.SigningTime; break;
      case 3: Text = d->Row.IssuedTo; break;
      case 4: Text = d->Row.IssuedBy; break;
      default: break;
    }
  }
  std::u16string GetItemName(std::int32_t ANode, TObject *AData) override {
    std::u16string t;
    GetItemText(ANode, AData, t, 1);
    return t;
  }
  int GetImageWidth(std::int32_t, TObject *) override { return 16 + 2; }
  // At least 18 pixels leave one free above and below the 16-pixel image.
  int GetItemHeight(TObject *AData) override { return std::max(TXTVColumns::GetItemHeight(AData), 18); }
  void DrawItemImage(std::int32_t, TObject *AData, const TRect &, TXTVDrawState State, const TRect &R,
                     TCanvas &Canvas) override {
    const auto *d = dynamic_cast<const TSignatureNodeData *>(AData);
    if (!d) return;
    // Without lines and boxes the image would touch the cell's left edge, so it then gets a margin
    // of 2 pixels.
    const bool flat = (fTree.Core().Options() & (xtoDrawTreeLines | xtoDrawTreeBoxes)) == 0;
    const int x = R.Left + (flat ? 2 : 0);
    const int y = R.Top + (R.Height() - 16) / 2;
    // Rows not selected show their image faded.
    Canvas.DrawBitmap(x, y, RowBitmap(d->Row.Image), (State & xdsSelected) ? 255 : 160);
  }

private:
  TXTreeView &fTree;
};

}  // namespace

TDigitalSignatureViewerForm::TDigitalSignatureViewerForm(const TPKCS7VerifyResultInt &R, TObject *AUser,
                                                         QWidget *Owner)
    : TBasicForm(Owner), FUser(AUser), FRes(R) {
  setWindowTitle(tr("View Digital Signature"));
  resize(640, 320);
  auto *layout = new QVBoxLayout(this);
  lReportW = new QLabel(this);
  lReportW->setWordWrap(true);
  layout->addWidget(lReportW);
  xtSigners = new TXTreeView(this);
  xtSigners->SetColumns(std::make_unique<TSignatureTreeColumns>(*xtSigners));
  xtSigners->Core().SetShowHeader(true);
  // With sorting off the rows keep the order in which AddRow adds them; a single selection gives
  // ViewTarget one row to work on.
  xtSigners->Core().SetOptions(xtSigners->Core().Options() & ~(xtoHeaderClickSort | xtoMultiSort | xtoMultiSelect));
  xtSigners->Nodes().SetMultiSelect(false);
  layout->addWidget(xtSigners, 1);
  auto *ButtonPanel = new QHBoxLayout;
  bView = new QPushButton(this);
  bOK = new QPushButton(this);
  ButtonPanel->addStretch();
  ButtonPanel->addWidget(bView);
  ButtonPanel->addWidget(bOK);
  layout->addLayout(ButtonPanel);
  connect(bOK, &QPushButton::clicked, this, [this] { accept(); });
  // Shared by the button and the double click. An exception must not travel out through Qt's
  // signal delivery, so it is logged and the window stays open.
  auto view = [this] {
    try {
      ViewClicked();
    } catch (const std::exception &e) {
      WriteExLog(u"SignatureViewer", u"View", &e);
    }
  };
  connect(bView, &QPushButton::clicked, this, view);
  xtSigners->OnDblClick = [view](TXTreeView *) { view(); };
}

// The nodes hold raw pointers into fRows, which is destroyed before the QWidget base deletes the
// tree; clearing first leaves no node pointing at freed rows.
TDigitalSignatureViewerForm::~TDigitalSignatureViewerForm() { xtSigners->Nodes().Clear(); }

void TDigitalSignatureViewerForm::showEvent(QShowEvent *E) {
  TBasicForm::showEvent(E);
  Activate();
}

// Adds a row and, by recursion, everything below it. Each data object has its own heap allocation,
// so its address in the node stays valid when fRows grows. The node is expanded after its children
// exist.
void TDigitalSignatureViewerForm::AddRow(std::int32_t Parent, const TSignatureRow &Row) {
  fRows.push_back(std::make_unique<TSignatureNodeData>(Row));
  const std::int32_t node = xtSigners->Nodes().Add(Parent, fRows.back().get());
  for (const TSignatureRow &child : Row.Children) AddRow(node, child);
  if (!Row.Children.empty()) xtSigners->Nodes().SetExpanded(node, true);
}

void TDigitalSignatureViewerForm::Activate() {
  // Each later show comes here too; without this check it would add the columns and rows a second
  // time.
  if (Activated) return;
  Activated = true;
  bOK->setText(tr("&OK"));
  bView->setText(tr("&View..."));
  setWindowTitle(tr("View Digital Signature"));
  const int widths[4] = {200, 140, 125, 125};
  for (int i = 0; i < 4; ++i) xtSigners->Columns().Add(i + 1, widths[i]);
  lReportW->setText(Q(FRes.DisplayStringW()));
  const std::vector<TSignatureRow> rows = BuildSignatureRows(FRes);
  for (const TSignatureRow &r : rows) AddRow(0, r);
  // A flat list needs no lines or boxes. DrawItemImage reads the same options and adds its margin
  // accordingly.
  if (!SignatureRowsNest(rows))
    xtSigners->Core().SetOptions(xtSigners->Core().Options() & ~(xtoDrawTreeLines | xtoDrawTreeBoxes));
  // The result's own certificates come first, then those of the account. Data that does not decode
  // is skipped, and a null FUser simply adds none.
  for (const std::string &der : SignatureAuxCerts(FRes))
    if (TX509Owned x = FromDer(der)) AuxWrappers.push_back(std::move(x));
  if (auto *user = dynamic_cast<TUser *>(FUser))
    if (TCertWrapperList *own = AccountCertificates(*user).CertWrappers())
      for (const auto &w : *own)
        if (w && w->Cert()) AuxWrappers.push_back(X509Ref(w->Cert()));
}

TSignatureNodeData *TDigitalSignatureViewerForm::ViewTarget() {
  TObject *data = xtSigners->Nodes().SelectedData();
  if (!data) {
    const std::int32_t first = xtSigners->Nodes().GetVisibleItem(0);
    // Node 0 is the parent of the top rows, so only a positive number stands for a real row.
    data = first > 0 ? xtSigners->Nodes().GetData(first) : nullptr;
  }
  return dynamic_cast<TSignatureNodeData *>(data);
}

void TDigitalSignatureViewerForm::ViewClicked() {
  TSignatureNodeData *d = ViewTarget();
  if (!d) return;
  TX509Owned cert = FromDer(d->Row.CertDer);
  if (!cert) return;  // known only by issuer and serial number
  // These are borrowed pointers; AuxWrappers keeps the ownership.
  std::vector<X509 *> extras;
  for (const TX509Owned &x : AuxWrappers) extras.push_back(x.get());
  bool changed = false;
  ShowCertViewForm(cert.get(), extras, this, changed, cpViewCertificate, FUser);
}

int ShowSignatureViewer(QWidget *Owner, const TPKCS7VerifyResultInt &R, TObject *AUser) {
  TDigitalSignatureViewerForm form(R, AUser, Owner);
  return SmimeFormRunner()(form);
}

namespace {

// The user's choice among certificates, each shown by subject, issuer and
// expiry: the index, or -1 when cancelled.
int ChooseCertificate(const std::string &Address, const std::vector<X509 *> &Certs, bool ForDecryption,
                      QWidget *Owner) {
  QStringList items;
  // Numbered, so that two certificates of the same texts stay apart.
  for (X509 *x : Certs)
    items << QString::number(items.size() + 1) + QStringLiteral(". ") + Q(CertSubjectCaption(x) + u" (issued by " + CertIssuerCaption(x) + u", valid to " +
               CertTimeCaption(X509_get0_notAfter(x)) + u")");
  const QString label = ForDecryption ? QObject::tr("Choose the certificate whose key opens the message:")
                                      : QObject::tr("Choose the certificate to encrypt to %1:")
                                            .arg(Q(Utf8ToUtf16(Address)));
  bool ok = false;
  const QString chosen =
      QInputDialog::getItem(Owner, QObject::tr("Select Certificate"), label, items, 0, false, &ok);
  // The list is not editable and the number in front makes each text unique, so the search finds
  // the right entry: "2. ..." gives index 1 even when both certificates read alike.
  return ok ? static_cast<int>(items.indexOf(chosen)) : -1;
}

}  // namespace

bool InstallSmimeWindows() {
  // The window handle is ignored in these hooks; where a parent is needed, Qt's active window
  // serves.
  TokenEditorWindow() = [](TAbstractTokenAPI &Api, const std::string &TokenSernum, const TCertWrapper *Offered, HWND) {
    ShowTokenEditor(Api, TokenSernum, Offered);
  };
  SmimeCertChooser() = [](const std::string &Address, const std::vector<X509 *> &Certs, bool ForDecryption, HWND) {
    return ChooseCertificate(Address, Certs, ForDecryption, QApplication::activeWindow());
  };
  SmimeShowVerifyResult() = [](const TPKCS7VerifyResultInt &R, HWND) {
    // Without a user no account certificates join those of the result.
    ShowSignatureViewer(QApplication::activeWindow(), R, nullptr);
  };
  SmimeShowCertificate() = [](X509 *Cert, HWND) {
    if (!Cert) return;
    bool changed = false;
    ShowCertViewForm(Cert, {}, QApplication::activeModalWidget(), changed, cpViewCertificate, nullptr);
  };
  // The value exists so that a namespace-scope constant can be initialised by this call, which
  // makes it run at program start.
  return true;
}

namespace {
// The windows take over the hooks as soon as this folder is linked in.
const bool kSmimeWindows = InstallSmimeWindows();
}  // namespace
