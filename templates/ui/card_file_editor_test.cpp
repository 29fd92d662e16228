#include "templates/ui/card_file_editor.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>

#include "config/config_items_test_support.h"
#include "foundation/neighbour_services.h"
#include "foundation/main_requests.h"
#include "foundation/name_hashes.h"
#include "model/secure_content.h"
#include "platform/message_loop.h"
#include "platform/utf.h"
#include "templates/forms/form_submission.h"
#include "templates/ui/card_file_submiter.h"

namespace {

using namespace card_id;
namespace pid = card_param_id;

// The page's controls as the HTML view would report them.
class TPageView : public IFormView {
public:
  void LoadFromBuffer(const std::string &Html) override { Loaded = Html; }
  void GetValues(std::vector<std::u16string> &N, std::vector<std::u16string> &V,
                 std::vector<std::u16string> &K) override {
    for (const auto &[name, kind] : Controls) {
      N.push_back(name);
      V.push_back(u"");
      K.push_back(kind);
    }
  }
  void SetValue(const std::u16string &, const std::u16string &) override {}
  void SetFocusControl(const std::u16string &, std::int32_t) override {}
  std::vector<std::pair<std::u16string, std::u16string>> Controls;
  std::string Loaded;
};

std::u16string Cell(QTableWidget *G, int R, int C) {
  QTableWidgetItem *it = G->item(R, C);
  return it ? it->text().toStdU16String() : std::u16string();
}

class CardFileEditor : public ConfigItemsTest {
protected:
  void SetUp() override {
    ConfigItemsTest::SetUp();
    FormViewServices().CreateView = [this](QWidget *, TCardFileSubmission *) {
      return std::pair<QWidget *, IFormView *>(nullptr, &View);
    };
  }
  void TearDown() override {
    FormViewServices().CreateView = nullptr;
    ConfigItemsTest::TearDown();
  }
  // The grid rows as name | type | present.
  std::vector<std::u16string> Rows(TCardFileEditor &E) {
    std::vector<std::u16string> out;
    for (int r = 0; r < E.sgParams->rowCount(); ++r)
      out.push_back(Cell(E.sgParams, r, 0) + u"|" + Cell(E.sgParams, r, 1) + u"|" + Cell(E.sgParams, r, 2));
    return out;
  }
  TPageView View;
};

// The page decides which parameters are present: a new control adds one
// marked "yes", a table adds one per column, a removed one shows "no", can
// be deleted and is then not written back.
TEST_F(CardFileEditor, ParametersFollowThePage) {
  TCardFile cf;
  cf.SetWStr(Name, u"Order");
  cf.SetAStr(Html, "<html>page</html>");
  cf.AddParam(u"qty")->SetWStr(pid::DefaultValue, u"1");
  cf.AddParam(u"old");
  View.Controls = {{u"qty", u"FormatInpText"}, {u"&item&1", u"FormatInpText"}, {u"&price&1", u"FormatInpSpin"},
                   {u"&item&2", u"FormatInpText"}};
  TCardFileEditor e;
  e.SetCardFile(&cf);
  EXPECT_EQ(View.Loaded, "<html>page</html>");
  EXPECT_EQ(Rows(e), (std::vector<std::u16string>{u"old||no", u"qty|Edit|yes", u"item|Edit|yes", u"price|Spin|yes"}));

  View.Controls.push_back({u"extra", u"FormatInpMemo"});
  e.ShowPage("<html>page with extra</html>");
  EXPECT_EQ(Rows(e).back(), u"extra|Memo|yes");
  e.DeleteParameter(1);  // "qty" is on the page: cannot be deleted
  EXPECT_EQ(Cell(e.sgParams, 1, 2), u"yes");
  e.DeleteParameter(0);
  EXPECT_EQ(Cell(e.sgParams, 0, 2), u"Deleted");
  e.UndeleteParameter(0);
  EXPECT_EQ(Cell(e.sgParams, 0, 2), u"no");
  e.DeleteParameter(0);

  e.GetCardFile(&cf);
  EXPECT_TRUE(cf.Modified());
  EXPECT_EQ(cf.FindParam(u"old"), nullptr);
  ASSERT_NE(cf.FindParam(u"qty"), nullptr);
  EXPECT_EQ(cf.FindParam(u"qty")->GetWStr(pid::DefaultValue), u"1");
  EXPECT_NE(cf.FindParam(u"item"), nullptr);
  EXPECT_NE(cf.FindParam(u"extra"), nullptr);
  EXPECT_EQ(cf.GetAStr(Html), "<html>page with extra</html>");
}

// "default-yes" shows "Always" and is written back so; "default-no" and
// unknown words show "Never".
TEST_F(CardFileEditor, AttachFormChoice) {
  const std::pair<const char *, const char *> cases[] = {
      {"default-yes", "default-yes"}, {"default-no", "default-no"}, {"whatever", "default-no"}};
  for (const auto &[in, out] : cases) {
    TCardFile cf;
    cf.SetWStr(Name, u"f");
    cf.SetDword(AttachFormHash, Crc32OfAnsiCI(in));
    TCardFileEditor e;
    e.SetCardFile(&cf);
    EXPECT_EQ(e.rbAlways->isChecked(), std::string(in) == "default-yes") << in;
    e.GetCardFile(&cf);
    EXPECT_EQ(cf.GetDword(AttachFormHash), Crc32OfAnsiCI(out)) << in;
  }
}

// The character set goes back by its name ("Auto" as the ANSI code page's
// set); destinations come from the address picker, trimmed, one row each.
TEST_F(CardFileEditor, CharsetAndDestinations) {
  TFormSubmissionServices saved = FormSubmissionServices();
  FormSubmissionServices().PickAddresses = [](TUser *, std::u16string &A) {
    A = u"  team@example.org, boss@example.org ";
    return true;
  };
  const std::pair<const char *, const char *> cases[] = {{"koi8-r", "koi8-r"}, {"", "Windows-1252"}};
  for (const auto &[in, out] : cases) {
    TCardFile cf;
    cf.SetWStr(Name, u"f");
    cf.SetAStr(Charset, in);
    TCardFileEditor e;
    e.SetCardFile(&cf);
    for (QPushButton *b : e.findChildren<QPushButton *>())
      if (b->text() == QStringLiteral("Add")) b->click();
    e.GetCardFile(&cf);
    EXPECT_EQ(cf.GetAStr(Charset), out) << in;
    ASSERT_EQ(cf.GetInt(RecipientCount), 1);
    EXPECT_EQ(cf.GetWStr(Recipient0), u"team@example.org, boss@example.org");
  }
  FormSubmissionServices() = saved;
}

// A signed form keeps its S/MIME and Sign boxes checked and locked.
TEST_F(CardFileEditor, SignedFormLocksItsProtection) {
  TCardFile cf;
  cf.SetWStr(Name, u"signed");
  cf.SObjects.push_back(
      std::make_unique<TLoadedSecurityObject>(sokSMimeSigned, std::make_unique<TMemoryStream>(), 1, u""));
  TCardFileEditor e;
  e.SetCardFile(&cf);
  EXPECT_TRUE(e.FormMustAlwaysBeSigned);
  EXPECT_TRUE(e.cbFormSMIME->isChecked());
  EXPECT_TRUE(e.cbFormSign->isChecked());
  EXPECT_FALSE(e.cbFormSMIME->isEnabled());
  EXPECT_FALSE(e.cbFormSign->isEnabled());

  TCardFile plain;
  plain.SetWStr(Name, u"plain");
  TCardFileEditor p;
  p.SetCardFile(&plain);
  EXPECT_TRUE(p.cbFormSMIME->isEnabled());
  EXPECT_FALSE(p.cbFormSign->isEnabled()) << "signing needs S/MIME chosen";
  p.cbFormSMIME->click();
  EXPECT_TRUE(p.cbFormSign->isEnabled());
}

// "&Send form to ..." posts the editor request; its "form.sbf" loads back
// as the form that was edited.
TEST_F(CardFileEditor, SendFormPostsAnEditorRequestWithTheForm) {
  std::unique_ptr<TMsgOpenEditor> got;
  HWND wnd = AllocateMessageTarget([&](TWindowMessage &m) {
    if (m.Msg == WM_MAIN_REQUEST && m.WParam == kRequestOpenEditor)
      got.reset(dynamic_cast<TMsgOpenEditor *>(m.Object.release()));
    return 0;
  });
  MainWindowHooks().MessageTarget = [wnd] { return wnd; };
  TCardFile cf;
  cf.SetWStr(Name, u"Order");
  cf.SetWStr(Readers, u"ann@example.org, bob@example.org");
  cf.SetAStr(Html, "<html>page</html>");
  cf.AddParam(u"qty")->SetWStr(pid::Format, u"numeric");
  View.Controls = {{u"qty", u"FormatInpText"}};
  TCardFileEditor e;
  e.SetCardFile(&cf);
  ASSERT_TRUE(e.SendForm());
  DispatchingWait([&] { return got != nullptr; }, 3000);
  MainWindowHooks().MessageTarget = [] { return HWND(0); };
  DeallocateMessageTarget(wnd);
  ASSERT_TRUE(got);
  EXPECT_EQ(got->FAttachmentContentsNameW, u"form.sbf");
  EXPECT_EQ(got->FAttachmentContentType, "application/x-cardfile");
  EXPECT_EQ(got->FToW, u"ann@example.org; bob@example.org; ");
  TCardFile back;
  ASSERT_TRUE(back.LoadFromString(got->FAttachmentContentsData->DataString()));
  EXPECT_EQ(back.GetWStr(Name), u"Order");
  EXPECT_EQ(back.GetAStr(Html), "<html>page</html>");
  ASSERT_EQ(back.ParamCount(), 1);
  EXPECT_EQ(back.Param(0)->GetWStr(pid::Name), u"qty");
  EXPECT_EQ(back.GetWStr(Readers), u"ann@example.org, bob@example.org");
}

}  // namespace
