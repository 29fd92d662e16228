// The system engine's certificate windows offscreen: the selection dialog
// lists the store's certificates and answers the chosen row, and it stands
// behind the selection hook.

#include "security/ui/system_cert_dialogs.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QTimer>

// The UI tests know the checkout; the test CA's keys lie in its test data.
#ifndef PELLAM_TESTDATA_DIR
#define PELLAM_TESTDATA_DIR PELLAM_SOURCE_DIR "/testdata"
#endif
#include "crypto/cms_test_support.h"

using cms_test::SharedCA;

namespace {

TCertStore TwoCerts() {
  TCertStore store;
  for (const char *name : {"rsa", "ec"}) {
    X509 *x = SharedCA().Cert(name);
    store.Add(x);
    X509_free(x);
  }
  return store;
}

}  // namespace

TEST(SystemCertDialogs, TheSelectionDialogListsTheStoreAndAnswersTheChosenRow) {
  ASSERT_TRUE(SharedCA().Ok) << SharedCA().Log;
  const TCertStore store = TwoCerts();
  TSelectCertificateForm form(store, u"Select Certificate", u"Pick one");
  EXPECT_EQ(form.windowTitle(), "Select Certificate");
  EXPECT_EQ(form.lText->text(), "Pick one");
  ASSERT_EQ(form.lvCerts->topLevelItemCount(), 2);
  EXPECT_TRUE(form.lvCerts->topLevelItem(0)->text(0).contains("RSA Recipient"));
  EXPECT_TRUE(form.lvCerts->topLevelItem(1)->text(1).contains("Pellam Test CA"));
  EXPECT_EQ(form.lvCerts->topLevelItem(1)->text(3), "02");
  EXPECT_EQ(form.Chosen(), 0);
  form.lvCerts->setCurrentItem(form.lvCerts->topLevelItem(1));
  EXPECT_EQ(form.Chosen(), 1);
}

TEST(SystemCertDialogs, TheHookShowsTheDialogAndCancelChoosesNothing) {
  ASSERT_TRUE(SharedCA().Ok) << SharedCA().Log;
  InstallSystemCertDialogs();
  const TCertStore store = TwoCerts();
  for (bool ok : {true, false}) {
    QTimer::singleShot(0, [ok] {
      for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *form = qobject_cast<TSelectCertificateForm *>(w); form && form->isVisible())
          (ok ? form->bOK : form->bCancel)->click();
    });
    EXPECT_EQ(SelectCertificateDialog()(store, 0, u"Select Certificate", u"Pick one"), ok ? 0 : -1);
  }
}

TEST(SystemCertDialogs, TheManagerShowsTheTokensStoresAndTheSystemRoots) {
  ASSERT_TRUE(SharedCA().Ok) << SharedCA().Log;
  ::setenv("SSL_CERT_FILE", SharedCA().Path("ca.pem").c_str(), 1);
  TSystemStores stores("");  // no token module: its two stores are empty
  TSystemCertManagerForm form(stores);
  ::unsetenv("SSL_CERT_FILE");
  ASSERT_EQ(form.tabs->count(), 3);
  auto rows = [&](int Tab) { return static_cast<QTreeWidget *>(form.tabs->widget(Tab))->topLevelItemCount(); };
  EXPECT_EQ(rows(0), 0);
  EXPECT_EQ(rows(1), 0);
  ASSERT_EQ(rows(2), 1);
  EXPECT_TRUE(static_cast<QTreeWidget *>(form.tabs->widget(2))->topLevelItem(0)->text(0).contains("Pellam Test CA"));
}
