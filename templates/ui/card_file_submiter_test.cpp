#include "templates/ui/card_file_submiter.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QCoreApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QApplication>
#include <QPointer>

#include <fstream>
#include <iterator>
#include <map>

#include "config/config_db_items.h"
#include "config/config_items_test_support.h"
#include "foundation/message_boxes.h"
#include "foundation/name_hashes.h"
#include "model/account.h"
#include "platform/utf.h"
#include "render/ui/form_view_css.h"
#include "widgets/ui/small_dialogs.h"

namespace {

using namespace card_id;
namespace pid = card_param_id;

class TView : public IFormView {
public:
  void LoadFromBuffer(const std::string &Html) override { Loaded = Html; }
  void GetValues(std::vector<std::u16string> &N, std::vector<std::u16string> &V,
                 std::vector<std::u16string> &K) override {
    for (const auto &[n, v] : Values) {
      N.push_back(n);
      V.push_back(v);
      K.push_back(u"FormatInpEdit");
    }
  }
  void SetValue(const std::u16string &N, const std::u16string &V) override { Values[N] = V; }
  void SetFocusControl(const std::u16string &N, std::int32_t) override { Focus = N; }
  std::map<std::u16string, std::u16string> Values;
  std::string Loaded;
  std::u16string Focus;
};

class TBoxes : public TMessageBoxPresenter {
public:
  int Show(const TMessageBoxRequest &R) override {
    Texts.push_back(R.Text);
    return Answer;
  }
  std::vector<std::u16string> Texts;
  int Answer = IDNO;
};

class Submiter : public ConfigItemsTest {
protected:
  void SetUp() override {
    ConfigItemsTest::SetUp();
    fSaved = FormSubmissionServices();
    SetMessageBoxPresenter(fBoxes);
    FormViewServices().CreateView = [this](QWidget *, TCardFileSubmission *) {
      return std::pair<QWidget *, IFormView *>(nullptr, &View);
    };
    FormSubmissionServices().StoreFileInOutbox = [this](const std::u16string &F, const std::u16string &R,
                                                        std::uint32_t, bool, TUser *, bool, bool, bool) {
      std::ifstream in(Utf16ToUtf8(F), std::ios::binary);
      Stored.push_back(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()));
      Rcpt = R;
      FileDelete(F);
      return 0;
    };
    User = std::make_unique<TUser>();
    User->AfterConstruction();
    User->SetName(u"Me");
    TCardFile f;
    f.SetWStr(Name, u"Order");
    f.SetWStr(Issuer, u"Shop <shop@example.org>");
    f.SetAStr(Html, "<html>form</html>");
    f.SetBool(EditRecipients, true);
    f.SetInt(RecipientCount, 2);
    f.SetWStr(Recipient0, u"a@example.org");
    f.SetWStr(Recipient0 + 1, u"b@example.org");
    TCardFileParam *p = f.AddParam(u"qty");
    p->SetBool(pid::Mandatory, true);
    f.SetInfoToCartFileLink(Link);
  }
  void TearDown() override {
    // The "Errors" windows that failed checks opened go with the test.
    for (QWidget *t : QApplication::topLevelWidgets())
      if (qobject_cast<Tfm_Errtxt *>(t)) delete t;
    FormViewServices().CreateView = nullptr;
    FormSubmissionServices() = fSaved;
    SetMessageBoxPresenter(nullptr);
    ConfigItemsTest::TearDown();
  }
  TView View;
  std::shared_ptr<TBoxes> fBoxes = std::make_shared<TBoxes>();
  std::unique_ptr<TUser> User;
  TCardFileLink Link;
  std::vector<std::string> Stored;
  std::u16string Rcpt;
  TFormSubmissionServices fSaved;
};

// Submit closes only with valid values and then stores the message; Cancel
// closes only when the user confirms.
TEST_F(Submiter, SubmitNeedsValidValuesAndCancelAsks) {
  TCardFileSubmiter w;
  ASSERT_TRUE(w.SetData(User.get(), Link, 0, u"", nullptr));
  EXPECT_EQ(View.Loaded, "<html>form</html>");
  EXPECT_EQ(w.lbIssuer->text(), QStringLiteral("Shop <shop@example.org>"));
  EXPECT_TRUE(w.cobRecipient->isEditable());
  EXPECT_EQ(w.cobRecipient->count(), 2);
  EXPECT_EQ(w.lbSecurityText->text(), QStringLiteral("This Submission Form is NOT SIGNED"));
  EXPECT_TRUE(w.bSecurity->isHidden());
  w.show();

  w.bSubmit->click();
  EXPECT_TRUE(w.isVisible()) << "a mandatory field is empty";
  EXPECT_EQ(View.Focus, u"qty");
  EXPECT_TRUE(Stored.empty());

  w.bCancel->click();
  EXPECT_TRUE(w.isVisible());
  ASSERT_EQ(fBoxes->Texts.size(), 1u);
  EXPECT_EQ(fBoxes->Texts[0], u"Close cardfile ?");

  View.Values[u"qty"] = u"2";
  w.cobRecipient->setCurrentIndex(1);
  w.bSubmit->click();
  EXPECT_FALSE(w.isVisible());
  EXPECT_EQ(w.result(), QDialog::Accepted);
  ASSERT_EQ(Stored.size(), 1u);
  EXPECT_EQ(Rcpt, u"b@example.org");
  EXPECT_NE(Stored[0].find("qty=2"), std::string::npos);
}

// The failed checks of a submit show in "Errors", a row per check with the
// field's name; the submit window stays open.
TEST_F(Submiter, FailedChecksShowInTheErrorsWindow) {
  TCardFileSubmiter w;
  ASSERT_TRUE(w.SetData(User.get(), Link, 0, u"", nullptr));
  w.show();
  auto errorWindows = [] {
    std::vector<Tfm_Errtxt *> out;
    for (QWidget *t : QApplication::topLevelWidgets())
      if (auto *e = qobject_cast<Tfm_Errtxt *>(t); e && e->isVisible()) out.push_back(e);
    return out;
  };
  ASSERT_TRUE(errorWindows().empty());
  w.bSubmit->click();
  EXPECT_TRUE(w.isVisible());
  const std::vector<Tfm_Errtxt *> shown = errorWindows();
  ASSERT_EQ(shown.size(), 1u);
  ASSERT_EQ(shown[0]->sg_errs->rowCount(), 1);
  EXPECT_EQ(shown[0]->sg_errs->item(0, 0)->text(), QStringLiteral("qty"));
  EXPECT_FALSE(shown[0]->sg_errs->item(0, 1)->text().isEmpty());
  QPointer<Tfm_Errtxt> gone = shown[0];
  gone->close();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(gone.isNull());
  EXPECT_TRUE(Stored.empty());
}

// A form that does not load ends the window at once; the preview page shows
// the message that would be sent.
TEST_F(Submiter, BrokenFormClosesAndPreviewShowsTheMessage) {
  TCardFileLink broken;
  broken.SetAStr(9, std::string(TCardFile::kMaxContainerSize + 1, 'x'));
  TCardFileSubmiter bad;
  EXPECT_FALSE(bad.SetData(User.get(), broken, 0, u"", nullptr));
  EXPECT_EQ(bad.exec(), QDialog::Rejected);
  EXPECT_TRUE(fBoxes->Texts.empty()) << "nothing is asked";

  TCardFileSubmiter w;
  ASSERT_TRUE(w.SetData(User.get(), Link, 0, u"", nullptr));
  View.Values[u"qty"] = u"5";
  w.pgSubmit->setCurrentIndex(1);
  EXPECT_NE(w.VFrame->toPlainText().indexOf(QStringLiteral("Subject: Order")), -1);
  EXPECT_TRUE(Stored.empty()) << "a preview sends nothing";
}

}  // namespace

namespace {

// The form page in the rendering engine's view: the user types into the
// page's own edit and ticks its check box, and "&Submit" sends those values.
TEST_F(Submiter, TheFormPageShowsWorkingControlsWhoseValuesAreSubmitted) {
  FormViewServices().CreateView = render::CreateFormViewCss;
  TCardFile f;
  f.SetWStr(Name, u"Order");
  f.SetWStr(Issuer, u"Shop <shop@example.org>");
  f.SetAStr(Html, "<html><body><form><p>Quantity <input name=qty size=4></p>"
                  "<p><input type=checkbox name=gift> Gift wrap</p></form></body></html>");
  f.SetBool(EditRecipients, true);
  f.SetInt(RecipientCount, 1);
  f.SetWStr(Recipient0, u"a@example.org");
  TCardFileParam *p = f.AddParam(u"qty");
  p->SetBool(pid::Mandatory, true);
  f.AddParam(u"gift");
  TCardFileLink Form;
  f.SetInfoToCartFileLink(Form);

  TCardFileSubmiter w;
  ASSERT_TRUE(w.SetData(User.get(), Form, 0, u"", nullptr));
  w.resize(500, 400);
  w.show();
  QCoreApplication::processEvents();
  render::TFormViewCss *Page = nullptr;
  for (QWidget *C : w.findChildren<QWidget *>())
    if (auto *V = dynamic_cast<render::TFormViewCss *>(C)) Page = V;
  ASSERT_NE(Page, nullptr);
  auto *Qty = Page->findChild<QLineEdit *>();
  auto *Gift = Page->findChild<QCheckBox *>();
  ASSERT_NE(Qty, nullptr) << "the page has its controls";
  ASSERT_NE(Gift, nullptr);
  EXPECT_TRUE(Qty->isVisible());

  w.bSubmit->click();
  EXPECT_TRUE(w.isVisible()) << "the mandatory quantity is empty";
  EXPECT_EQ(w.window()->focusWidget(), Qty) << "the failed field is focused";

  Qty->setFocus();
  for (QChar C : QStringLiteral("12")) {
    QKeyEvent Press(QEvent::KeyPress, C.unicode(), Qt::NoModifier, QString(C));
    QCoreApplication::sendEvent(Qty, &Press);
  }
  QKeyEvent Enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
  QCoreApplication::sendEvent(Qty, &Enter);
  Gift->click();
  w.bSubmit->click();
  EXPECT_FALSE(w.isVisible());
  ASSERT_EQ(Stored.size(), 1u);
  EXPECT_NE(Stored[0].find("qty=12"), std::string::npos) << Stored[0];
  EXPECT_NE(Stored[0].find("gift=1"), std::string::npos) << Stored[0];
}

}  // namespace
