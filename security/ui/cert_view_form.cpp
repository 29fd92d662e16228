/*
 * Builds the certificate window, fills its pages from the certificate's chain and runs it modally.
 * The constructor makes the widgets, the chain and the connections; Activate, run by the first
 * show, checks each link and fills details, path and general page. Chain, fResults and the number
 * stored in each path node share one index, 0 being the certificate itself, and the buttons act
 * through it. A change to the trusted roots closes the window with kCertViewChanged, upon which
 * ShowCertViewForm builds a new one from the new state.
 */
#include "security/ui/cert_view_form.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QVBoxLayout>

#include "foundation/message_boxes.h"
#include "foundation/report_except.h"
#include "security/ui/smime_glyphs.h"

namespace {

QString Q(const std::u16string &S) { return QString::fromStdU16String(S); }

const char16_t *const kDetailGlyphs[] = {u"CertFieldV1", u"CertFieldV3NExt", u"CertFieldV3CExt", u"CertProp"};

}  // namespace

// Returned by reference so that a caller can assign another runner. The static is built on the
// first call, so code that runs during start-up may use it too.
std::function<int(TBasicForm &)> &SmimeFormRunner() {
  static std::function<int(TBasicForm &)> run = [](TBasicForm &F) { return F.exec(); };
  return run;
}

// Leaves the pages empty: the checks and texts wait for Activate. The widgets belong to their Qt
// parents, while FExtras holds bare pointers that must stay valid as long as the window does.
TCertViewForm::TCertViewForm(X509 *Cert, const std::vector<X509 *> &Extras, TCertificatePurpose Purpose,
                             bool HasPrivateKey, TObject *AUser, QWidget *Owner)
    : TBasicForm(Owner), FExtras(Extras), FgivenPurpose(Purpose), FHasPrivateKey(HasPrivateKey), FUser(AUser) {
  setWindowTitle(tr("Certificate"));
  resize(520, 560);
  auto *layout = new QVBoxLayout(this);
  PageControl = new QTabWidget(this);
  layout->addWidget(PageControl);

  tsGeneral = new QWidget(PageControl);
  auto *gl = new QVBoxLayout(tsGeneral);
  htmlv = new render::TCssViewerView(tsGeneral);
  htmlv->setObjectName("htmlAuxPanel");
  gl->addWidget(htmlv);
  PageControl->addTab(tsGeneral, tr("General"));

  tsDetails = new QWidget(PageControl);
  auto *dl = new QVBoxLayout(tsDetails);
  lvDetails = new QTreeWidget(tsDetails);
  // The column captions are assigned here so that they follow the language.
  lvDetails->setHeaderLabels({tr("Field"), tr("Value")});
  lvDetails->setRootIsDecorated(false);
  lvDetails->header()->resizeSection(0, 170);
  mDetails = new QTextEdit(tsDetails);
  mDetails->setReadOnly(true);
  dl->addWidget(lvDetails, 3);
  dl->addWidget(mDetails, 1);
  PageControl->addTab(tsDetails, tr("Details"));

  tsPath = new QWidget(PageControl);
  auto *pl = new QVBoxLayout(tsPath);
  gbPath = new QGroupBox(tr("Certification Path"), tsPath);
  auto *gpl = new QVBoxLayout(gbPath);
  tvPath = new QTreeWidget(gbPath);
  tvPath->setHeaderHidden(true);
  tvPath->setItemsExpandable(false);
  gpl->addWidget(tvPath);
  auto *pathButtons = new QHBoxLayout;
  bView = new QPushButton(tr("View"), gbPath);
  bAddTrustedRoot = new QPushButton(tr("Add to Trusted"), gbPath);
  pathButtons->addStretch();
  pathButtons->addWidget(bAddTrustedRoot);
  pathButtons->addWidget(bView);
  gpl->addLayout(pathButtons);
  pl->addWidget(gbPath, 3);
  lStatus = new QLabel(tr("Certificate status"), tsPath);
  pl->addWidget(lStatus);
  mStatus = new QTextEdit(tsPath);
  mStatus->setReadOnly(true);
  pl->addWidget(mStatus, 1);
  PageControl->addTab(tsPath, tr("Certification Path"));
  // Chosen before currentChanged is connected, so the slot does not run for it; that is why the
  // address book button is hidden by hand at the end. Activate later turns to the general page.
  PageControl->setCurrentWidget(tsPath);

  auto *buttons = new QHBoxLayout;
  bAddToAddrBook = new QPushButton(tr("Add to Address Book"), this);
  bOK = new QPushButton(tr("&OK"), this);
  bOK->setDefault(true);
  buttons->addWidget(bAddToAddrBook);
  buttons->addStretch();
  buttons->addWidget(bOK);
  layout->addLayout(buttons);

  // The chain: the certificate, then its issuers as far as they are known.
  Chain = BuildCertChain(Cert, Extras);

  // Wraps a slot so that an exception is logged under Place and shown, since none may pass through
  // Qt's event loop. The inner lambda copies Place and F because it lives on in the connection
  // after this call has returned.
  auto guarded = [this](const char16_t *Place, const std::function<void()> &F) {
    return [this, Place, F] {
      try {
        F();
      } catch (const std::exception &e) {
        WriteExLog(u"CertViewer", Place, &e);
        // Only the program's own Exception carries a text for the user; any other gets the general
        // wording.
        const auto *ex = dynamic_cast<const Exception *>(&e);
        ErrorBox(ex ? ex->Message() : u"Unexpected error", 0);
      }
    };
  };
  connect(bOK, &QPushButton::clicked, this, [this] { accept(); });
  connect(bView, &QPushButton::clicked, this, guarded(u"View", [this] { ViewClicked(); }));
  connect(bAddTrustedRoot, &QPushButton::clicked, this, guarded(u"AddTrusted", [this] { AddTrustedRootClicked(); }));
  connect(bAddToAddrBook, &QPushButton::clicked, this, guarded(u"AddToAddrBook", [this] { AddToAddrBookClicked(); }));
  connect(tvPath, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem *Now) { PathNodeSelected(Now); });
  connect(tvPath, &QTreeWidget::itemDoubleClicked, this, guarded(u"View", [this] {
            // A double click obeys the same rule as the button, so it does not open the
            // certificate already shown.
            if (bView->isEnabled()) ViewClicked();
          }));
  // The path is to stay fully open, so a node that gets collapsed is opened again at once.
  connect(tvPath, &QTreeWidget::itemCollapsed, this, [](QTreeWidgetItem *I) { I->setExpanded(true); });
  connect(lvDetails, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem *Now, QTreeWidgetItem *Before) {
    if (!Now || Now == Before) return;
    const int i = lvDetails->indexOfTopLevelItem(Now);
    // Row i shows CertDetails[i]; the two are filled in one loop and must keep the same order.
    if (i < 0 || i >= static_cast<int>(CertDetails.size())) return;
    const TCertDetail &d = CertDetails[static_cast<std::size_t>(i)];
    mDetails->setPlainText(Q(d.LongText.empty() ? d.Value : d.LongText));
  });
  connect(PageControl, &QTabWidget::currentChanged, this,
          [this] { bAddToAddrBook->setVisible(PageControl->currentWidget() == tsGeneral); });
  bAddToAddrBook->setVisible(false);
}

void TCertViewForm::showEvent(QShowEvent *E) {
  TBasicForm::showEvent(E);
  Activate();
}

// Runs once: the flag is set first, so a later show, or a direct call before the show, does not
// add the rows and nodes twice.
void TCertViewForm::Activate() {
  if (Activated) return;
  Activated = true;
  X509 *cert = Chain.empty() ? nullptr : Chain[0].get();

  // Details.
  CertDetails = ::CertDetails(cert);
  const QColor bg = lvDetails->palette().color(QPalette::Base);
  for (const TCertDetail &d : CertDetails) {
    auto *item = new QTreeWidgetItem(lvDetails);
    item->setText(0, Q(d.Caption));
    item->setText(1, Q(d.Value));
    item->setIcon(0, QPixmap::fromImage(SmimeGlyph("WorkIcons", kDetailGlyphs[3], bg)));
  }

  // Path, from the root down; each link checked with the chain as helpers.
  std::vector<X509 *> helpers = FExtras;
  // The helpers are borrowed from Chain, which keeps them alive for as long as the window exists.
  for (const TX509Owned &c : Chain) helpers.push_back(c.get());
  // Must have its full size before a node is selected, because PathNodeSelected reads it by chain
  // index.
  fResults.assign(Chain.size(), cvrError);
  QTreeWidgetItem *parent = nullptr, *own = nullptr;
  const QColor pbg = tvPath->palette().color(QPalette::Base);
  // Walks from the last element to 0, each node becoming the parent of the next. With a chain of
  // two, k is 1 (the top node), then 0 (its child); an empty chain gives no pass, and own stays
  // null.
  for (std::size_t k = Chain.size(); k-- > 0;) {
    // Only the certificate itself is checked for the purpose asked; its issuers are checked for
    // viewing.
    const int r = CheckCertificate(Chain[k].get(), helpers, k == 0 ? FgivenPurpose : cpViewCertificate);
    fResults[k] = r;
    auto *node = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(tvPath);
    node->setText(0, Q(CertSubjectCaption(Chain[k].get())));
    node->setData(0, Qt::UserRole, static_cast<int>(k));
    const char16_t *glyph = r == cvrValid ? u"CertSmallNormal" : r == cvrNotFound ? u"CertUnknown" : u"CertSmallError";
    node->setIcon(0, QPixmap::fromImage(SmimeGlyph("WorkIcons", glyph, pbg)));
    node->setExpanded(true);
    parent = node;
    own = node;
  }
  tvPath->expandAll();
  // This already reaches PathNodeSelected through the signal. The direct call after it serves the
  // empty chain, where there is no node to select and the buttons still have to be turned off;
  // otherwise it returns early.
  if (own) tvPath->setCurrentItem(own);
  PathNodeSelected(own);

  // General.
  TCertGeneralInfo info = CertGeneralInfo(cert, helpers, FgivenPurpose, FHasPrivateKey);
  PageHtml = CertGeneralPageHtml(info);
  const QColor window = palette().color(QPalette::Window);
  // Fonts, colours and the image callback are set before LoadHtml, which lays the page out with
  // them.
  render::TViewerCss &v = htmlv->Viewer();
  v.FViewImages = true;
  v.ReleseImgSelf = true;
  v.Font.Name = font().family().toStdU16String();
  v.Font.Height = 13;  // 10 points
  // The mask drops the alpha byte of Qt's colour, 0xFF202020 becoming 0x202020.
  v.Font.Color = static_cast<std::int32_t>(palette().color(QPalette::WindowText).rgb() & 0xFFFFFF);
  v.ControlColor = static_cast<std::int32_t>(window.rgb() & 0xFFFFFF);
  // The colour is captured by value because the viewer keeps the callback after Activate has
  // returned. A source that matches none of the names leaves Stream null.
  v.FOnImageRequest = [pbg](TObject *, const std::u16string &Src, TStream *&Stream, std::u16string &, void *&, int,
                            int) {
    Stream = nullptr;
    if (Src == u"certviewer:certok.bmp") Stream = SmimeGlyphStream("BigIcons", u"CertBigNormal", pbg);
    else if (Src == u"certviewer:certerror.bmp") Stream = SmimeGlyphStream("BigIcons", u"CertBigError", pbg);
    else if (Src == u"certviewer:pvtkey.bmp") Stream = SmimeGlyphStream("WorkIcons", u"CertHasPrivateKey", pbg);
    else if (Src == u"certviewer:pvtkeytoken.bmp") Stream = SmimeGlyphStream("WorkIcons", u"KeyOnToken", pbg);
  };
  // The page is laid out for the view's width: the window's layout first.
  PageControl->setCurrentWidget(tsGeneral);
  if (layout()) layout()->activate();
  htmlv->LoadHtml(PageHtml);
  // The slot shows the button only when the page changes; this line also covers a window that
  // already stood on the general page.
  bAddToAddrBook->setVisible(true);
}

// A null node gives -1, which the callers' range checks turn away.
int TCertViewForm::ChainIndexOf(QTreeWidgetItem *Node) const {
  return Node ? Node->data(0, Qt::UserRole).toInt() : -1;
}

// A repeated node is skipped, but null always goes through, so that without a node the buttons are
// disabled and the status is emptied.
void TCertViewForm::PathNodeSelected(QTreeWidgetItem *Node) {
  if (Node == fPrevNode && Node) return;
  fPrevNode = Node;
  const int k = ChainIndexOf(Node);
  const bool known = k >= 0 && k < static_cast<int>(Chain.size());
  // Element 0 is the certificate this window shows, so View is offered only for the links above
  // it.
  bView->setEnabled(known && k != 0 && Chain[static_cast<std::size_t>(k)]);
  const bool root = known && IsSelfSigned(Chain[static_cast<std::size_t>(k)].get());
  // Trusting is offered only for a self-signed link whose check did not already come out valid.
  bAddTrustedRoot->setEnabled(root && fResults[static_cast<std::size_t>(k)] != cvrValid);
  mStatus->setPlainText(known ? Q(CertVerifyResultText(fResults[static_cast<std::size_t>(k)])) : QString());
}

// The whole chain goes along as helpers, so that the inner window can find the issuers of the
// link. When a root was trusted there, this window closes as changed too, and so the change passes
// up through every nested window.
void TCertViewForm::ViewClicked() {
  const int k = ChainIndexOf(tvPath->currentItem());
  if (k <= 0 || k >= static_cast<int>(Chain.size())) return;
  std::vector<X509 *> helpers = FExtras;
  for (const TX509Owned &c : Chain) helpers.push_back(c.get());
  bool changed = false;
  ShowCertViewForm(Chain[static_cast<std::size_t>(k)].get(), helpers, this, changed, cpViewCertificate, FUser);
  if (changed) done(kCertViewChanged);
}

void TCertViewForm::AddTrustedRootClicked() {
  const int k = ChainIndexOf(tvPath->currentItem());
  if (k < 0 || k >= static_cast<int>(Chain.size())) return;
  X509 *root = Chain[static_cast<std::size_t>(k)].get();
  if (IsTrustedRoot(root)) {
    WarningBox(u"The certificate is already in the trusted root store");
    return;
  }
  // A root joins the trusted roots only after the user's yes.
  if (!AskYesNo(u"Add the certificate to the trusted root store?")) return;
  TCertAddressBooks *books = CertAddressBooks();
  // Without an address book, or when it refuses, the window stays open and does not count as
  // changed.
  if (!books || !books->AddTrustedRoot(root)) {
    ErrorBox(u"The certificate could not be added to the trusted root store");
    return;
  }
  done(kCertViewChanged);
}

// Takes the link selected on the path page, even though the button shows on the general page.
// Without a selected node it falls back to the certificate itself.
void TCertViewForm::AddToAddrBookClicked() {
  const int k = ChainIndexOf(tvPath->currentItem());
  X509 *cert = k >= 0 && k < static_cast<int>(Chain.size()) ? Chain[static_cast<std::size_t>(k)].get()
                                                             : (Chain.empty() ? nullptr : Chain[0].get());
  TCertAddressBooks *books = CertAddressBooks();
  if (!cert || !books) return;
  InfoBox(books->AddCertToAddrItem(cert, FUser));
}

// Each round makes a new form, so chain and checks are worked out afresh. Changed is only ever set
// to true here: the caller must start it at false.
void ShowCertViewForm(X509 *Cert, const std::vector<X509 *> &Extras, QWidget *Owner, bool &Changed,
                      TCertificatePurpose Purpose, TObject *AUser, bool HasPrivateKey) {
  for (;;) {
    TCertViewForm form(Cert, Extras, Purpose, HasPrivateKey, AUser, Owner);
    if (SmimeFormRunner()(form) != kCertViewChanged) return;
    Changed = true;
  }
}
