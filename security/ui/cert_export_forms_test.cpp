// Exporting certificates offscreen: the format dialog's rules, the file
// names asked, the numbered files of several certificates, every file read
// back by openssl; and the preselection of the search results.

#include "security/ui/cert_export_forms.h"

#include <gtest/gtest.h>

#include <QFileDialog>

// Adjacent string literals are joined at compile time, so PELLAM_SOURCE_DIR must itself be a
// string literal. The macro stands ahead of the includes below it, so a header that uses it
// already finds it defined.
#define PELLAM_TESTDATA_DIR PELLAM_SOURCE_DIR "/testdata"
#include "config/workplace_settings.h"
#include "crypto/cms_test_support.h"
#include "foundation/message_boxes.h"
#include "foundation/ui/dialog_utils.h"
#include "model/account_dialogs.h"
#include "platform/utf.h"
#include "security/ui/cert_view_form.h"

using namespace cms_test;

namespace {

// Stands in for the message boxes: it records each text and answers IDOK at once, so an export
// runs through without a user and a test can compare the exact wording afterwards.
class TBoxes : public TMessageBoxPresenter {
public:
  int Show(const TMessageBoxRequest &R) override {
    Texts.push_back(R.Text);
    return IDOK;
  }
  std::vector<std::u16string> Texts;
};

// Replaces each interactive point of an export (format dialog, password, file names, messages)
// with a scripted answer. A test sets Choose and Names first, calls the export, then looks at
// Asked, Boxes and the files written under Dir.
class CertExport : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(SharedCA().Ok) << SharedCA().Log;
    ResetWorkplaceSettings();
    SetMessageBoxPresenter(Boxes);
    fSavedRunner = SmimeFormRunner();
    // Works on the real format dialog, so the checks made by Choose also run the dialog's own
    // control rules. For a form of another type it returns 0, which equals QDialog::Rejected, so
    // an unexpected dialog counts as cancelled.
    SmimeFormRunner() = [this](TBasicForm &F) {
      auto *f = dynamic_cast<TCertExportFormatForm *>(&F);
      if (!f) return 0;
      if (Choose) Choose(*f);
      return static_cast<int>(QDialog::Accepted);
    };
    // The password must stay equal to the "pass:secret" given to openssl in the tests, or the
    // exported keys cannot be read back.
    ExportPasswordPrompt() = [](TSecretBytes &P, QWidget *) {
      P = TSecretBytes{'s', 'e', 'c', 'r', 'e', 't'};
      return true;
    };
    // Each dialog is recorded before it is answered, so cancelled ones count in Asked too. Answers
    // are taken from the front of Names: an empty string gives an empty file list, and once Names
    // has run out a default answer is returned.
    SetFileDialogHook([this](QFileDialog &d) {
      Asked.push_back({d.windowTitle(), d.defaultSuffix()});
      if (Names.empty()) return TFileDialogAnswer{};
      QString n = Names.front();
      Names.erase(Names.begin());
      return TFileDialogAnswer{{n.isEmpty() ? QStringList() : QStringList{n}}, 1};
    });
  }
  // The form runner and the file dialog hook capture this fixture, so both must be replaced before
  // it is destroyed; otherwise a later dialog would call into a dead object.
  void TearDown() override {
    SetMessageBoxPresenter(nullptr);
    SmimeFormRunner() = fSavedRunner;
    SetFileDialogHook(nullptr);
    ResetAccountDialogServices();
    ResetWorkplaceSettings();
  }
  std::string Run(const std::vector<std::string> &Args, int &Rc) { return RunTool(Args, &Rc); }
  std::shared_ptr<TBoxes> Boxes = std::make_shared<TBoxes>();
  // Sets the dialog's controls before it is accepted; left empty, the dialog is accepted with its
  // defaults.
  std::function<void(TCertExportFormatForm &)> Choose;
  std::vector<std::pair<QString, QString>> Asked;  // title and extension of each file dialog
  std::vector<QString> Names;                      // the answers, "" cancels
  std::function<int(TBasicForm &)> fSavedRunner;
  TTempDir Dir{"certexport"};
};

// The same export runs twice. The first run cancels the certificate's file name, and the single
// entry in Asked shows that the key's name was then not asked for. The second run answers both
// dialogs and reads both files back.
TEST_F(CertExport, OneDerCertificateWithItsKeyAsksTwoNamesAndCancellingTheFirstSkipsTheKey) {
  auto rsa = SharedCA().Wrapper("rsa");
  Choose = [](TCertExportFormatForm &F) {
    F.rbBinCER->setChecked(true);
    EXPECT_TRUE(F.cbExportPrivate->isEnabled());
    F.cbExportPrivate->setChecked(true);
  };
  Names = {""};
  ExportSelectedCertificates({rsa.get()}, nullptr, nullptr, nullptr);
  ASSERT_EQ(Asked.size(), 1u);
  EXPECT_EQ(Asked[0].second, "cer");

  // The count starts afresh for the second run. Names needs no clearing, since the hook has
  // already removed the one answer it held.
  Asked.clear();
  Names = {QString::fromStdString(Dir / "one.cer"), QString::fromStdString(Dir / "one.key")};
  ExportSelectedCertificates({rsa.get()}, nullptr, nullptr, nullptr);
  ASSERT_EQ(Asked.size(), 2u);
  EXPECT_EQ(Asked[1].second, "key");
  int rc = 0;
  std::string out = Run({"openssl", "x509", "-inform", "DER", "-in", Dir / "one.cer", "-noout", "-subject"}, rc);
  EXPECT_EQ(rc, 0) << out;
  EXPECT_NE(out.find("RSA Recipient"), std::string::npos);
  out = Run({"openssl", "pkey", "-inform", "DER", "-in", Dir / "one.key", "-passin", "pass:secret", "-noout"}, rc);
  EXPECT_EQ(rc, 0) << out;
  // The remembered path is the folder of the exported files, not a file name.
  EXPECT_EQ(WorkplaceSettings().LastCertificateExportPath, Utf8ToUtf16(Dir.Path()));
}

TEST_F(CertExport, ThreeBase64CertificatesGoToNumberedFilesInAChosenFolder) {
  auto a = SharedCA().Wrapper("rsa"), b = SharedCA().Wrapper("ec"), c = SharedCA().Wrapper("ec384");
  WriteFile(Dir / "4.cer", "an older export");
  const std::string folder = Dir / "certs";
  std::filesystem::create_directories(folder);
  // This file sets the start of the numbering: 4 is the highest number in the chosen folder, so
  // the three exports must become 5.cer, 6.cer and 7.cer.
  WriteFile(folder + "/4.cer", "an older export");
  // The folder is captured by value, so the service does not depend on this test's locals.
  // TearDown resets the services again.
  AccountDialogServices().BrowseForFolder = [folder](const std::u16string &Caption, std::u16string &Path,
                                                     const std::u16string &, HWND) {
    EXPECT_EQ(Caption, u"Export S/MIME certificate(s) to");
    Path = Utf8ToUtf16(folder);
    return true;
  };
  Choose = [](TCertExportFormatForm &F) { F.rbBase64CER->setChecked(true); };
  ExportSelectedCertificates({a.get(), b.get(), c.get()}, nullptr, nullptr, nullptr);
  EXPECT_TRUE(Asked.empty()) << "a file name was asked for several certificates";
  const char *subjects[] = {"RSA Recipient", "EC Recipient", "P-384 Recipient"};
  for (int i = 0; i < 3; ++i) {
    int rc = 0;
    // Files follow the order of the selection: i = 0 reads 5.cer and expects the RSA subject, i =
    // 2 reads 7.cer and expects the P-384 one.
    const std::string file = folder + "/" + std::to_string(5 + i) + ".cer";
    const std::string out = Run({"openssl", "x509", "-in", file, "-noout", "-subject"}, rc);
    EXPECT_EQ(rc, 0) << file << ": " << out;
    EXPECT_NE(out.find(subjects[i]), std::string::npos);
  }
  // One message covers the whole batch, naming the first and last file. The size is asserted first
  // because the next line indexes the list.
  ASSERT_EQ(Boxes->Texts.size(), 1u);
  EXPECT_EQ(Boxes->Texts[0], u"Exported 3 certificates to the files ranged from " + Utf8ToUtf16(folder) + u"/5.cer to " +
                                 Utf8ToUtf16(folder) + u"/7.cer");
}

// The first half drives the form directly, without the runner, to check how the choices enable one
// another. The second half exports through the runner and lets openssl read the bundle and the key
// file.
TEST_F(CertExport, Pkcs7ClearsAndDisablesThePrivateKeysAndWritesABundle) {
  TCertExportFormatForm form(1, true, nullptr);
  EXPECT_TRUE(form.cbExportPrivate->isChecked());
  EXPECT_TRUE(form.cbExportPrivate->isEnabled());
  EXPECT_FALSE(form.cbFullPath->isEnabled()) << "a .CER file holds one certificate";
  form.rbPKCS7->setChecked(true);
  EXPECT_FALSE(form.cbExportPrivate->isChecked());
  EXPECT_FALSE(form.cbExportPrivate->isEnabled());
  EXPECT_TRUE(form.cbFullPath->isEnabled());
  form.cbFullPath->setChecked(true);
  EXPECT_FALSE(form.rbBinCER->isEnabled());
  form.rbPFX->setChecked(true);
  EXPECT_TRUE(form.cbExportPrivate->isEnabled());
  TCertExportFormatForm many(3, true, nullptr);
  EXPECT_FALSE(many.cbExportPrivate->isEnabled()) << "keys of several certificates go only into PKCS #12";

  auto rsa = SharedCA().Wrapper("rsa");
  // The CA certificate is only in the list for chains, not among the selected ones, so finding it
  // in the bundle shows that the certification path was built from that list.
  auto ca = std::make_unique<TCertWrapper>();
  ca->SetCert(SharedCA().Cert("ca"));
  const std::vector<const TCertWrapper *> all{rsa.get(), ca.get()};
  Choose = [](TCertExportFormatForm &F) {
    F.rbPKCS7->setChecked(true);
    F.cbFullPath->setChecked(true);
  };
  Names = {QString::fromStdString(Dir / "bundle.p7b")};
  ExportSelectedCertificates({rsa.get()}, &all, nullptr, nullptr);
  ASSERT_EQ(Asked.size(), 1u);
  EXPECT_EQ(Asked[0].second, "p7b");
  int rc = 0;
  std::string out =
      Run({"openssl", "pkcs7", "-inform", "DER", "-in", Dir / "bundle.p7b", "-print_certs", "-noout"}, rc);
  EXPECT_EQ(rc, 0) << out;
  EXPECT_NE(out.find("RSA Recipient"), std::string::npos);
  EXPECT_NE(out.find("Pellam Test CA"), std::string::npos) << "the certification path was left out";

  Choose = [](TCertExportFormatForm &F) {
    F.rbPFX->setChecked(true);
    F.cbExportPrivate->setChecked(true);
  };
  Names = {QString::fromStdString(Dir / "keys.pfx")};
  ExportSelectedCertificates({rsa.get()}, &all, nullptr, nullptr);
  // With -nodes openssl prints the key unencrypted, which gives the plain "BEGIN PRIVATE KEY"
  // heading looked for below.
  out = Run({"openssl", "pkcs12", "-info", "-in", Dir / "keys.pfx", "-passin", "pass:secret", "-nodes"}, rc);
  EXPECT_EQ(rc, 0) << out;
  EXPECT_NE(out.find("BEGIN PRIVATE KEY"), std::string::npos);
}

// Two of the three rows have a key, so the test tells "first with a key" (row 1) apart from both
// "first row" and "all with a key".
TEST_F(CertExport, SearchResultsPreselectOnlyTheFirstCertificateWithAKey) {
  TCertWrapperList shown;
  shown.push_back(SharedCA().Wrapper("rsa", false));
  shown.push_back(SharedCA().Wrapper("ec", true));
  shown.push_back(SharedCA().Wrapper("ec384", true));
  TCertSearchResultsForm form("Certificates", nullptr);
  form.SetData(shown, {});
  ASSERT_EQ(form.CertList->topLevelItemCount(), 3);
  EXPECT_EQ(form.CertList->currentItem(), form.CertList->topLevelItem(1));
  EXPECT_EQ(form.CertList->selectedItems().size(), 1);
  EXPECT_EQ(form.CertList->topLevelItem(0)->text(0), "01");
  EXPECT_EQ(form.CertList->topLevelItem(0)->text(1), "Pellam Test CA");
  EXPECT_TRUE(form.bView->isEnabled());
  EXPECT_FALSE(form.bFollow->isEnabled()) << "the certificate's source cannot be edited";
  EXPECT_EQ(form.lvDetails->topLevelItem(0)->text(0), "Thumbprint (SHA-1)") << "the last detail comes first";
  // With no key in the list nothing is preselected, not even the only row.
  TCertWrapperList none;
  none.push_back(SharedCA().Wrapper("rsa", false));
  TCertSearchResultsForm other("Certificates", nullptr);
  other.SetData(none, {});
  EXPECT_EQ(other.CertList->currentItem(), nullptr);
}

}  // namespace
