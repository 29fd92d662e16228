// The certificate request dialogs offscreen: the output choices and their
// checks on OK, the encryption-key flags, and the name attribute editor with
// the string types of the values, read back through OpenSSL.

#include "security/ui/cert_request_forms.h"

#include <gtest/gtest.h>

#include <QFileDialog>

#include <openssl/x509.h>

#include "foundation/ui/dialog_utils.h"
#include "security/ui/cert_view_form.h"

namespace {

// Each test runs with file dialogs answered by a hook that only counts them and returns an empty
// answer, so no dialog waits for a user.
class CertRequests : public ::testing::Test {
protected:
  void SetUp() override {
    SetFileDialogHook([this](QFileDialog &) {
      ++FileDialogs;
      return TFileDialogAnswer{};
    });
  }
  void TearDown() override {
    SetFileDialogHook(nullptr);
    NameAttributeDialog() = fSavedAsk;
  }
  int FileDialogs = 0;
  // Initialised when the fixture is built, before a test body can assign another asker, so
  // TearDown puts back the one that was there.
  TNameAttributeAsk fSavedAsk = NameAttributeDialog();
};

TEST_F(CertRequests, SaveToFileWithoutANameAsksForOneAndStaysOpenWhenCancelled) {
  TSendCSRForm form(nullptr, 0);
  form.cbSaveToFile->click();
  EXPECT_TRUE(form.eFileName->isEnabled());
  EXPECT_FALSE(form.eAddr->isEnabled());
  // With no file name CheckOK opens the file dialog itself. The empty answer leaves it without a
  // name, so the form stays open.
  EXPECT_FALSE(form.CheckOK());
  EXPECT_EQ(FileDialogs, 1);
  // The blanks around the name are trimmed, and a name that is given opens no second dialog: the
  // count stays at 1.
  form.eFileName->setText("  request.p10 ");
  EXPECT_TRUE(form.CheckOK());
  EXPECT_EQ(form.ActionIndex, 1);
  EXPECT_EQ(form.Textual, u"request.p10");
  EXPECT_EQ(FileDialogs, 1);
}

TEST_F(CertRequests, TheClipboardHandsBackActionZeroAndNoText) {
  TSendCSRForm none(nullptr, 0);
  EXPECT_FALSE(none.CheckOK()) << "no output chosen";
  TSendCSRForm form(nullptr, 0);
  // An address typed beforehand must not leak into Textual when the clipboard is chosen.
  form.eAddr->setText("ca@example.org");
  form.cbCopyToClipboard->click();
  EXPECT_TRUE(form.CheckOK());
  EXPECT_EQ(form.ActionIndex, 0);
  EXPECT_TRUE(form.Textual.empty());
  TSendCSRForm mail(nullptr, 0);
  mail.cbSend->click();
  EXPECT_FALSE(mail.CheckOK()) << "without an address picker nothing is chosen";
  mail.eAddr->setText(" ca@example.org ");
  EXPECT_TRUE(mail.CheckOK());
  EXPECT_EQ(mail.ActionIndex, 2);
  EXPECT_EQ(mail.Textual, u"ca@example.org");
}

TEST_F(CertRequests, FlagsSetTheEncryptionKeyBox) {
  // Flags 2 sets bit 1 alone: the box is seen but greyed and unchecked. Flags 7 sets all three
  // bits, 0 none.
  struct Case {
    int Flags;
    bool Enabled, Visible, Checked;
  } cases[] = {{2, false, true, false}, {7, true, true, true}, {0, false, false, false}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.Flags);
    TSendCSRForm form(nullptr, c.Flags);
    EXPECT_EQ(form.cbAddEncryptionKey->isEnabled(), c.Enabled);
    // The form is not shown here, so isVisible would be false in every case; isVisibleTo asks
    // whether the box would appear along with the form.
    EXPECT_EQ(form.cbAddEncryptionKey->isVisibleTo(&form), c.Visible);
    EXPECT_EQ(form.cbAddEncryptionKey->isChecked(), c.Checked);
  }
}

TEST_F(CertRequests, UncheckingEveryAttributeGivesAnEmptyName) {
  TX509RDName name;
  TX509NameAttribute cn;
  cn.Nid = NID_commonName;
  cn.SetText(u"Ann");
  name.Attributes.push_back(cn);
  TX509NameAttrSelForm form(name);
  ASSERT_EQ(form.lv->topLevelItemCount(), 1);
  EXPECT_EQ(form.lv->topLevelItem(0)->text(0), "Common Name");
  form.lv->topLevelItem(0)->setCheckState(0, Qt::Unchecked);
  std::unique_ptr<TX509RDName> result = form.BuildResult();
  ASSERT_NE(result, nullptr);
  EXPECT_TRUE(result->Attributes.empty());
  EXPECT_EQ(name.Attributes.size(), 1u) << "the given name changed";
}

TEST_F(CertRequests, ValuesAreStoredAsUtf8OrPrintableStrings) {
  NameAttributeDialog() = [](const std::u16string &Title, int &Kind, std::u16string &Value, QWidget *) {
    EXPECT_EQ(Title, u"Add Name Attribute");
    static int call = 0;
    Kind = 0;  // Common Name
    // The first value has letters outside ASCII and needs UTF-8; the second has only letters,
    // blanks and a digit, which PrintableString can hold. The later checks rely on this order.
    Value = call++ == 0 ? u"J\u00f6rg M\u00fcller" : u"Ann Smith 2";
    return true;
  };
  TX509NameAttrSelForm form(TX509RDName{});
  form.CreateClicked();
  form.CreateClicked();
  std::unique_ptr<TX509RDName> result = form.BuildResult();
  ASSERT_EQ(result->Attributes.size(), 2u);
  EXPECT_EQ(result->Attributes[0].Type, astUTF8String);
  EXPECT_EQ(result->Attributes[1].Type, astPrintableString);
  EXPECT_EQ(TextToAsnStringType(u"ann@example.org"), astIA5String);
  X509_NAME *n = result->ToX509Name();
  ASSERT_NE(n, nullptr);
  EXPECT_EQ(ASN1_STRING_type(X509_NAME_ENTRY_get_data(X509_NAME_get_entry(n, 0))), V_ASN1_UTF8STRING);
  EXPECT_EQ(ASN1_STRING_type(X509_NAME_ENTRY_get_data(X509_NAME_get_entry(n, 1))), V_ASN1_PRINTABLESTRING);
  // The name is the caller's to free, and only after the checks above, since the entries read from
  // it point into it.
  X509_NAME_free(n);
}

}  // namespace
