// The certificate window and the digital signature window offscreen: the
// certification path and its buttons, trusting a root, the general page's
// text, the signature tree with a time stamp, and which certificate View
// opens. With PELLAM_WRITE_REFERENCE set (under Xvfb) the windows are
// written to testdata/screenshots.

#include "security/ui/cert_view_form.h"

#include <gtest/gtest.h>

#include <QApplication>

#include <cstdlib>

#define PELLAM_TESTDATA_DIR PELLAM_SOURCE_DIR "/testdata"
#include "crypto/cms_test_support.h"
#include "foundation/message_boxes.h"
#include "platform/utf.h"
#include "security/smime/smime_cert_files.h"
#include "security/smime/passphrase_cache.h"
#include "security/smime/smime_decoder.h"
#include "security/ui/signature_viewer_form.h"

using namespace cms_test;

namespace {

// Answers each message box at once with Answer and keeps its text, so a test can both steer a
// question and read what was shown.
class TBoxes : public TMessageBoxPresenter {
public:
  int Show(const TMessageBoxRequest &R) override {
    Texts.push_back(R.Text);
    return Answer;
  }
  std::vector<std::u16string> Texts;
  int Answer = IDYES;
};

// An address book held in memory. Tests read Roots and Added to see what the window really handed
// over.
class TFakeBooks : public TCertAddressBooks {
public:
  std::vector<TX509Owned> TrustedRoots() override {
    std::vector<TX509Owned> r;
    // Each root is wrapped anew with X509Ref, since the owning handles in Roots must stay with the
    // book while the caller gets handles of its own.
    for (const TX509Owned &x : Roots) r.push_back(X509Ref(x.get()));
    return r;
  }
  bool AddTrustedRoot(X509 *Cert) override {
    Roots.push_back(X509Ref(Cert));
    return true;
  }
  std::u16string AddCertToAddrItem(X509 *Cert, TObject *) override {
    Added.push_back(CertSubjectCaption(Cert));
    return u"1 certificate imported";
  }
  std::vector<TX509Owned> Roots;
  std::vector<std::u16string> Added;
};

// ASN1_TIME_to_tm gives the time in UTC, so timegm has to turn it back; mktime would shift it by
// the local time zone.
std::time_t NotBeforeOf(X509 *X) {
  struct tm tm {};
  ASN1_TIME_to_tm(X509_get0_notBefore(X), &tm);
  return timegm(&tm);
}

std::string Der(const std::string &Name) {
  TX509Owned x(SharedCA().Cert(Name));
  return CertificateDer(x.get());
}

// Replaces the program-wide hooks (trusted roots, clock, address book, message boxes, form runner)
// for one test and puts them back or clears them after it. The CA and its certificates come from
// SharedCA and are used by all the tests.
class SmimeWindows : public ::testing::Test {
protected:
  void SetUp() override {
    // A failed assertion here ends SetUp, and GoogleTest then skips the test body, so no test runs
    // without its certificates.
    ASSERT_TRUE(SharedCA().Ok) << SharedCA().Log;
    const std::string ca = ReadFile(SharedCA().Path("ca.pem"));
    SmimeTrustedRoots() = [ca] { return std::vector<std::string>{ca}; };
    TX509Owned x(SharedCA().Cert("rsa"));
    // The clock stands one day (86400 seconds) after the start of the rsa certificate's validity,
    // so the results do not depend on the day the tests run.
    const std::time_t inside = NotBeforeOf(x.get()) + 86400;
    fSavedClock = CertViewClock();
    CertViewClock() = [inside] { return inside; };
    CertAddressBooks() = &Books;
    SetMessageBoxPresenter(Boxes);
    fSavedRunner = SmimeFormRunner();
    // No window is run modally: a certificate window is filled by hand, as no show event comes,
    // and its subject is noted in Opened. The result 0 differs from kCertViewChanged, so the loop
    // of ShowCertViewForm ends after one round.
    SmimeFormRunner() = [this](TBasicForm &F) {
      if (auto *c = dynamic_cast<TCertViewForm *>(&F)) {
        c->Activate();
        Opened.push_back(CertSubjectCaption(c->Chain.empty() ? nullptr : c->Chain[0].get()));
      }
      return 0;
    };
    // A self-signed certificate outside the trusted roots, made only when its file reads as empty,
    // so later tests find it ready.
    if (ReadFile(SharedCA().Path("alone.pem")).empty())
      RunTool({"openssl", "req", "-x509", "-key", SharedCA().Path("ec.key"), "-subj", "/CN=Alone", "-days", "3650", "-out",
           SharedCA().Path("alone.pem")});
  }
  // The hooks hold pointers and references to this fixture, so they must be gone before it is
  // destroyed.
  void TearDown() override {
    SmimeTrustedRoots() = nullptr;
    CertViewClock() = fSavedClock;
    CertAddressBooks() = nullptr;
    SetMessageBoxPresenter(nullptr);
    SmimeFormRunner() = fSavedRunner;
  }
  // A verification result of one signer (rsa) with, when asked, a time stamp
  // signed by the time-stamp authority (ec), as the decoder makes it.
  TPKCS7VerifyResultInt Result(bool WithTimestamp) {
    TPKCS7VerifyResultInt r(pvrVerified);
    TPKCS7Signer s;
    s.CertDer = Der("rsa");
    s.Status = 1;
    s.SignerResult = psrOK;
    s.SigningTime = 1767225600;  // 2026-01-01 00:00:00 UTC
    if (WithTimestamp) {
      TPKCS7Timestamp t;
      // One minute after the signing time, 1767225600 + 60.
      t.GenTime = 1767225660;
      t.Status = 1;
      TPKCS7Signer tsa;
      tsa.CertDer = Der("ec");
      tsa.SignerResult = psrOK;
      tsa.Status = 1;
      t.Signers.push_back(tsa);
      // push_back copies, so the stamp must be complete here and the signer complete before it
      // goes into the result below.
      s.Timestamps.push_back(t);
    }
    r.Signers.push_back(s);
    return r;
  }
  TFakeBooks Books;
  std::shared_ptr<TBoxes> Boxes = std::make_shared<TBoxes>();
  std::vector<std::u16string> Opened;
  std::function<std::time_t()> fSavedClock;
  std::function<int(TBasicForm &)> fSavedRunner;
};

// The chain has a single element that is both the certificate shown and its own root: View is off
// because the index is 0, while trusting is on because the link is self-signed and not valid.
TEST_F(SmimeWindows, ACertificateWithoutChainShowsOneNodeAndNoView) {
  TX509Owned alone(SharedCA().Cert("alone"));
  TCertViewForm form(alone.get(), {}, cpViewCertificate, false, nullptr);
  form.Activate();
  ASSERT_EQ(form.tvPath->topLevelItemCount(), 1);
  EXPECT_EQ(form.tvPath->topLevelItem(0)->childCount(), 0);
  EXPECT_EQ(form.tvPath->currentItem(), form.tvPath->topLevelItem(0));
  EXPECT_FALSE(form.bView->isEnabled());
  // An untrusted root may be trusted: after the user's yes it joins the book and the window closes as changed.
  EXPECT_TRUE(form.bAddTrustedRoot->isEnabled());
  EXPECT_EQ(form.mStatus->toPlainText().toStdU16String(), CertVerifyResultText(cvrUntrustedRoot));
  // After a no, nothing may reach the book, and the result stays 0 because done was not called.
  Boxes->Answer = IDNO;
  form.AddTrustedRootClicked();
  EXPECT_TRUE(Books.Roots.empty());
  EXPECT_EQ(form.result(), 0);
  Boxes->Answer = IDYES;
  form.AddTrustedRootClicked();
  ASSERT_EQ(Books.Roots.size(), 1u);
  // done sets the result even on a window that was never shown, which lets the test read it
  // without running the dialog.
  EXPECT_EQ(form.result(), kCertViewChanged);
  EXPECT_EQ(form.PageControl->currentWidget(), form.tsGeneral);
}

TEST_F(SmimeWindows, TheGeneralPageShowsItsStatusPicture) {
  TX509Owned alone(SharedCA().Cert("alone"));
  TCertViewForm form(alone.get(), {}, cpViewCertificate, false, nullptr);
  form.Activate();
  // An untrusted root: the error picture of the window's own scheme, laid out and painted.
  const TBitmap32 *pic = form.htmlv->Viewer().Picture(u"certviewer:certerror.bmp");
  ASSERT_NE(pic, nullptr);
  EXPECT_GT(pic->Width(), 0);
  // Pictures are fetched only when the page names them, so the one for a valid certificate is not
  // there.
  EXPECT_EQ(form.htmlv->Viewer().Picture(u"certviewer:certok.bmp"), nullptr);
}

// The path is two deep, with the CA on top and the rsa certificate below it, and the CA is among
// the trusted roots of the fixture.
TEST_F(SmimeWindows, AddingARootThatIsTrustedOnlyWarns) {
  TX509Owned rsa(SharedCA().Cert("rsa"));
  TCertViewForm form(rsa.get(), {}, cpVerifyMailMessage, false, nullptr);
  form.Activate();
  ASSERT_EQ(form.tvPath->topLevelItemCount(), 1);
  QTreeWidgetItem *root = form.tvPath->topLevelItem(0);
  ASSERT_EQ(root->childCount(), 1);
  EXPECT_EQ(form.tvPath->currentItem(), root->child(0));
  EXPECT_FALSE(form.bView->isEnabled()) << "View opens the links above the certificate, not itself";
  // Selecting the root sends the change signal, which brings PathNodeSelected to update both
  // buttons for chain index 1.
  form.tvPath->setCurrentItem(root);
  EXPECT_TRUE(form.bView->isEnabled());
  EXPECT_FALSE(form.bAddTrustedRoot->isEnabled());
  Boxes->Texts.clear();
  // Called directly although its button is disabled, so that the method's own check of the trusted
  // roots is reached.
  form.AddTrustedRootClicked();
  EXPECT_EQ(Boxes->Texts, (std::vector<std::u16string>{u"The certificate is already in the trusted root store"}));
  EXPECT_EQ(form.result(), 0);
  EXPECT_TRUE(Books.Roots.empty());
  // The root is still the current node, so this opens the CA's window; the fixture's runner notes
  // its subject instead of showing it.
  form.ViewClicked();
  EXPECT_EQ(Opened, (std::vector<std::u16string>{u"Pellam Test CA"}));
}

TEST_F(SmimeWindows, TheGeneralPageShowsMarkupOfTheSubjectLiterally) {
  TTestCA &ca = SharedCA();
  // The usages allow signing and mail but name no key encipherment, which is why the page below
  // says yes to verifying signatures and no to encryption.
  WriteFile(ca.Path("markup.ext"), "keyUsage=digitalSignature\nextendedKeyUsage=emailProtection\n");
  // Two steps: a request with the markup in its subject, then the CA's signature over it. Each
  // must succeed before the next reads its file.
  for (const auto &step : std::vector<std::vector<std::string>>{
           {"openssl", "req", "-new", "-key", ca.Path("rsa.key"), "-subj", "/CN=<b>&Co", "-out", ca.Path("markup.csr")},
           {"openssl", "x509", "-req", "-in", ca.Path("markup.csr"), "-CA", ca.Path("ca.pem"), "-CAkey", ca.Path("ca.key"),
            "-set_serial", "0x78", "-days", "3650", "-extfile", ca.Path("markup.ext"), "-out", ca.Path("markup.pem")}}) {
    int rc = 0;
    const std::string log = RunTool(step, &rc);
    ASSERT_EQ(rc, 0) << log;
  }
  TX509Owned x(ca.Cert("markup"));
  TCertViewForm form(x.get(), {}, cpViewCertificate, false, nullptr);
  form.Activate();
  // The page wraps in the narrow view: compared without blanks and line ends.
  auto squeeze = [](std::u16string T) {
    // Takes out blanks, line ends, character 1 and the no-break space, so "Issued to: <b>&Co"
    // becomes "Issuedto:<b>&Co" wherever the view broke the line.
    std::erase_if(T, [](char16_t c) { return c == u' ' || c == u'\r' || c == u'\n' || c == 1 || c == 0xA0; });
    return T;
  };
  const std::u16string text = squeeze(form.htmlv->Viewer().GetAllTextW());
  // Had the subject gone into the page unescaped, <b> would have been read as a tag and be absent
  // from this text.
  EXPECT_NE(text.find(u"Issuedto:<b>&CoIssuedby:"), std::u16string::npos) << Utf16ToUtf8(text);
  EXPECT_NE(text.find(squeeze(u"verifying digital singature of a message - yes")), std::u16string::npos);
  EXPECT_NE(text.find(squeeze(u"message encryption - no")), std::u16string::npos);
  // The details page shows the entry's long text, else its value.
  ASSERT_GT(form.lvDetails->topLevelItemCount(), 3);
  // Making the row current runs the slot that fills the text box below the list.
  form.lvDetails->setCurrentItem(form.lvDetails->topLevelItem(0));
  EXPECT_EQ(form.mDetails->toPlainText(), "V3");
  // Add to Address Book hands the certificate to the address book and shows the report.
  form.AddToAddrBookClicked();
  // Activate left the certificate's own node selected, so that one, not the CA, is handed over.
  EXPECT_EQ(Books.Added, (std::vector<std::u16string>{u"<b>&Co"}));
}

// With no time stamp the signer has no children, so the tree is drawn without lines and boxes.
// Node numbers above 0 are real nodes, and 0 from FirstChild means there is none.
TEST_F(SmimeWindows, OneSignerWithoutTimestampIsAFlatList) {
  TPKCS7VerifyResultInt r = Result(false);
  TDigitalSignatureViewerForm form(r, nullptr);
  form.Activate();
  EXPECT_EQ(form.windowTitle(), "View Digital Signature");
  EXPECT_EQ(form.lReportW->text().toStdU16String(), r.DisplayStringW());
  EXPECT_EQ(form.xtSigners->Core().Options() & (xtoDrawTreeLines | xtoDrawTreeBoxes), 0u);
  const std::int32_t first = form.xtSigners->Nodes().GetVisibleItem(0);
  ASSERT_GT(first, 0);
  EXPECT_EQ(form.xtSigners->Nodes().FirstChild(first), 0);
  std::u16string status, time;
  form.xtSigners->Columns().GetItemText(first, form.xtSigners->Nodes().GetData(first), status, 1);
  form.xtSigners->Columns().GetItemText(first, form.xtSigners->Nodes().GetData(first), time, 2);
  EXPECT_EQ(status, u"OK");
  EXPECT_EQ(time, u"2026-01-01 00:00:00");
  EXPECT_EQ(form.xtSigners->Columns().GetColumnName(5), u"5");
}

// Three levels are expected: the signer, its time stamp, and the authority that signed the stamp.
// All are open from the start, so the stamp is seen without a click.
TEST_F(SmimeWindows, ATimestampIsAChildWithTheAuthoritysSignerBelow) {
  TPKCS7VerifyResultInt r = Result(true);
  TDigitalSignatureViewerForm form(r, nullptr);
  form.Activate();
  EXPECT_NE(form.xtSigners->Core().Options() & xtoDrawTreeLines, 0u);
  TXTVNodes &nodes = form.xtSigners->Nodes();
  const std::int32_t signer = nodes.GetVisibleItem(0);
  const std::int32_t stamp = nodes.FirstChild(signer);
  ASSERT_GT(stamp, 0);
  const std::int32_t tsa = nodes.FirstChild(stamp);
  ASSERT_GT(tsa, 0);
  std::u16string text;
  form.xtSigners->Columns().GetItemText(stamp, nodes.GetData(stamp), text, 1);
  EXPECT_EQ(text, u"Timestamp");
  form.xtSigners->Columns().GetItemText(tsa, nodes.GetData(tsa), text, 3);
  EXPECT_EQ(text, u"EC Recipient");
  EXPECT_TRUE(nodes.GetExpanded(signer));
  EXPECT_TRUE(nodes.GetExpanded(stamp));
}

TEST_F(SmimeWindows, ACounterSignerIsAChildBeforeTheTimestampAndItsCertificateOpens) {
  TPKCS7VerifyResultInt r = Result(true);
  TPKCS7Signer counter;
  counter.CertDer = Der("ec");
  counter.Status = 1;
  counter.SignerResult = psrSignatureError;
  // Thirty seconds after the main signature, which the time column must show as 00:00:30.
  counter.SigningTime = 1767225630;
  // Added before the form is made, because the tree is built from the result as it stands then.
  r.Signers[0].CounterSignatures.push_back(counter);
  TDigitalSignatureViewerForm form(r, nullptr);
  form.Activate();
  TXTVNodes &nodes = form.xtSigners->Nodes();
  const std::int32_t signer = nodes.GetVisibleItem(0);
  const std::int32_t first = nodes.FirstChild(signer);
  // Row 0 is the signer and row 1 its first child. The counter signature takes that place, and the
  // stamp follows in row 2 under the same signer.
  ASSERT_EQ(first, nodes.GetVisibleItem(1));
  std::u16string text;
  form.xtSigners->Columns().GetItemText(first, nodes.GetData(first), text, 1);
  EXPECT_EQ(text, u"Signature verification error");
  form.xtSigners->Columns().GetItemText(first, nodes.GetData(first), text, 2);
  EXPECT_EQ(text, u"2026-01-01 00:00:30");
  const std::int32_t stamp = nodes.GetVisibleItem(2);
  EXPECT_EQ(nodes.ParentOf(stamp, 0), signer);
  form.xtSigners->Columns().GetItemText(stamp, nodes.GetData(stamp), text, 1);
  EXPECT_EQ(text, u"Timestamp");
  // The selection is made through the node's data, and View must then open the counter signer's
  // certificate rather than the first signer's.
  nodes.SetSelectedData(nodes.GetData(first));
  form.ViewClicked();
  EXPECT_EQ(Opened, (std::vector<std::u16string>{u"EC Recipient"}));
}

TEST_F(SmimeWindows, ViewWithoutSelectionShowsTheFirstSignerAndAMissingCertificateNothing) {
  TPKCS7VerifyResultInt r = Result(false);
  TDigitalSignatureViewerForm form(r, nullptr);
  form.Activate();
  // With nothing selected, View falls back to the first signer.
  form.xtSigners->Nodes().UnselectAll();
  form.ViewClicked();
  EXPECT_EQ(Opened, (std::vector<std::u16string>{u"RSA Recipient"}));

  // This signer has an issuer but no certificate bytes, as when the certificate was not found: the
  // row still shows its status, but View has nothing to open.
  TPKCS7VerifyResultInt missing(pvrInvalid);
  TPKCS7Signer s;
  s.Issuer = "/CN=Pellam Test CA";
  s.SignerResult = psrCertNotFound;
  missing.Signers.push_back(s);
  TDigitalSignatureViewerForm other(missing, nullptr);
  other.Activate();
  // Drops the entry of the first half, so that an empty list proves this second click opened
  // nothing.
  Opened.clear();
  other.ViewClicked();
  EXPECT_TRUE(Opened.empty());
  std::u16string status;
  const std::int32_t first = other.xtSigners->Nodes().GetVisibleItem(0);
  other.xtSigners->Columns().GetItemText(first, other.xtSigners->Nodes().GetData(first), status, 1);
  EXPECT_EQ(status, u"S/MIME Certificate not found");
}

TEST_F(SmimeWindows, TheDecoderResultShowsItselfInTheSignatureWindow) {
  std::vector<std::u16string> shown;
  // Takes the place of the fixture's runner to note window titles of any kind. It refers to a
  // local variable, which is fine as TearDown puts the saved runner back before another test
  // starts.
  SmimeFormRunner() = [&shown](TBasicForm &F) {
    shown.push_back(F.windowTitle().toStdU16String());
    return 0;
  };
  Result(false).Show(0);
  EXPECT_EQ(shown, (std::vector<std::u16string>{u"View Digital Signature"}));
}

// The hook used by the pass phrase prompt must lead to the same window, seen here through the
// runner's list.
TEST_F(SmimeWindows, ThePassPhrasePromptsBrowseOpensTheCertificateWindow) {
  TX509Owned rsa(SharedCA().Cert("rsa"));
  SmimeShowCertificate()(rsa.get(), 0);
  EXPECT_EQ(Opened, (std::vector<std::u16string>{u"RSA Recipient"}));
}

// The windows as a user sees them (written only on request, under Xvfb).
TEST_F(SmimeWindows, Screenshots) {
  // Without the variable the windows are still drawn and grabbed, so the test checks painting on
  // every run and merely writes no files.
  const bool write = std::getenv("PELLAM_WRITE_REFERENCE") != nullptr;
  TX509Owned rsa(SharedCA().Cert("rsa"));
  TCertViewForm form(rsa.get(), {}, cpVerifyMailMessage, true, nullptr);
  form.show();
  // The show event normally has filled the window already, and this call then does nothing; it
  // covers a platform that delivers the event later.
  form.Activate();
  const char *pages[] = {"general", "details", "path"};
  QWidget *tabs[] = {form.tsGeneral, form.tsDetails, form.tsPath};
  for (int i = 0; i < 3; ++i) {
    form.PageControl->setCurrentWidget(tabs[i]);
    // Row 1 is selected so that the text box under the list is not empty in the picture.
    if (i == 1) form.lvDetails->setCurrentItem(form.lvDetails->topLevelItem(1));
    // Layout and painting take several rounds of events; twenty rounds of up to 10 ms each let the
    // page settle before it is grabbed.
    for (int k = 0; k < 20; ++k) QApplication::processEvents(QEventLoop::AllEvents, 10);
    const QImage shot = form.grab().toImage();
    EXPECT_FALSE(shot.isNull());
    if (write)
      shot.save(QString(PELLAM_SOURCE_DIR "/testdata/screenshots/cert_view_%1.png").arg(pages[i]), "PNG");
  }
  form.hide();
  TPKCS7VerifyResultInt r = Result(true);
  TDigitalSignatureViewerForm sig(r, nullptr);
  sig.show();
  sig.Activate();
  QApplication::processEvents();
  const QImage shot = sig.grab().toImage();
  EXPECT_FALSE(shot.isNull());
  if (write) shot.save(QStringLiteral(PELLAM_SOURCE_DIR "/testdata/screenshots/signature_viewer_timestamp.png"), "PNG");
  sig.hide();
}

}  // namespace
