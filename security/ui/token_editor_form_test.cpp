// The token editor offscreen over a SoftHSM2 token: the token's keys listed,
// the chosen certificate's key put there once, and no button for a
// certificate whose key is not at hand.
#include "security/ui/token_editor_form.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>

// The adjacent string literals are joined at compile time, so PELLAM_SOURCE_DIR has to expand to a
// literal. The macro stands before the include below so that the header can see it.
#define PELLAM_TESTDATA_DIR PELLAM_SOURCE_DIR "/testdata"
#include "crypto/token_ca_test_support.h"

using namespace cms_test;

namespace {

class TokenEditorForm : public token_test::TOneTokenFixture {
protected:
  void SetUp() override {
    token_test::TOneTokenFixture::SetUp();
    // The base SetUp may skip the test, and a skipped test needs no application object.
    if (IsSkipped()) return;
    // QApplication keeps references to argc and argv for as long as it lives, hence the statics.
    // It is made once per process and never deleted, so later tests reuse it through qApp.
    static int argc = 1;
    static char name[] = "test";
    static char *argv[] = {name};
    if (!qApp) new QApplication(argc, argv);
  }
};

TEST_F(TokenEditorForm, TheChosenCertificatesKeyGoesOnTheTokenAndIsListed) {
  PutKeyWithTool("ec", "4b01", "other");
  std::unique_ptr<TCertWrapper> w = SharedCA().Wrapper("rsa");
  TTokenEditorForm form(GetTokenAPI(), Sernum, w.get());
  EXPECT_TRUE(form.windowTitle().startsWith(QStringLiteral("Edit Token - t"))) << form.windowTitle().toStdString();
  ASSERT_EQ(form.KeyList->topLevelItemCount(), 1);
  EXPECT_EQ(form.KeyList->topLevelItem(0)->text(0), QStringLiteral("other"));
  EXPECT_EQ(form.KeyList->topLevelItem(0)->text(2), QStringLiteral("4b01"));
  ASSERT_TRUE(form.bPutKey->isEnabled());
  // click() runs the directly connected handlers before it returns, so the list can be checked at
  // once: one row before, two after.
  form.bPutKey->click();
  ASSERT_EQ(form.KeyList->topLevelItemCount(), 2) << Boxes->All();
  QTreeWidgetItem *current = form.KeyList->currentItem();
  ASSERT_NE(current, nullptr);
  EXPECT_EQ(current->text(0), QStringLiteral("RSA Recipient"));
  EXPECT_EQ(current->text(1), QStringLiteral("RSA 2048"));
  EXPECT_FALSE(form.bPutKey->isEnabled());
  EXPECT_TRUE(form.lOffered->text().contains(QStringLiteral("is on the token now")));
}

TEST_F(TokenEditorForm, ACertificateWithoutItsKeyOffersNothingToPut) {
  std::unique_ptr<TCertWrapper> bare = SharedCA().Wrapper("rsa", false);
  // The casts give both entries one type, which the braced list needs to be deduced.
  for (const TCertWrapper *offered : {static_cast<const TCertWrapper *>(bare.get()), static_cast<const TCertWrapper *>(nullptr)}) {
    TTokenEditorForm form(GetTokenAPI(), Sernum, offered);
    EXPECT_FALSE(form.bPutKey->isEnabled());
    EXPECT_EQ(form.lOffered->text(), QStringLiteral("The chosen certificate has no private key at hand to put on the token."));
    EXPECT_EQ(form.KeyList->topLevelItemCount(), 0);
  }
}

}  // namespace
