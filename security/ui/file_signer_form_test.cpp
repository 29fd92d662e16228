// The window "Sign/Encrypt file" offscreen: the output name follows the
// options until the user names another, "Encrypt" takes over "Include entire
// file" and gives the user's choice back, and the checks of OK.

#include "security/ui/file_signer_form.h"

#include <gtest/gtest.h>

#include <QFileDialog>

#include "foundation/message_boxes.h"
#include "foundation/ui/dialog_utils.h"

namespace {

// Collects the message texts and answers OK at once, so no real box waits for a click.
class TBoxes : public TMessageBoxPresenter {
public:
  int Show(const TMessageBoxRequest &R) override {
    Texts.push_back(R.Text);
    return IDOK;
  }
  std::vector<std::u16string> Texts;
};

class FileSigner : public ::testing::Test {
protected:
  void SetUp() override {
    SetMessageBoxPresenter(Boxes);
    // Each file dialog gets a default answer instead of opening, so CloseQuery's second question
    // returns without a person at the screen.
    SetFileDialogHook([](QFileDialog &) { return TFileDialogAnswer{}; });
  }
  void TearDown() override {
    // Both hooks are global and would otherwise reach into later tests.
    SetMessageBoxPresenter(nullptr);
    SetFileDialogHook(nullptr);
  }
  std::shared_ptr<TBoxes> Boxes = std::make_shared<TBoxes>();
};

TEST_F(FileSigner, TheOutputNameFollowsTheOptionsWhileTheUserTypedNoOther) {
  TFileSigner form(nullptr);
  form.eFile->setText("report.pdf");
  form.cbSign->setChecked(true);
  EXPECT_EQ(form.eOutFile->text(), "report.pdf.p7s");
  form.cbEncrypt->setChecked(true);
  EXPECT_EQ(form.eOutFile->text(), "report.pdf.p7m");
  // setText sends no textEdited, so the new name is first seen when the Encrypt change below runs
  // the rules.
  form.eOutFile->setText("mine.bin");
  form.cbEncrypt->setChecked(false);
  EXPECT_EQ(form.eOutFile->text(), "mine.bin");
  // The form is never shown, so isVisible would be false for every child; isVisibleTo asks about
  // the button's own state.
  EXPECT_FALSE(form.rbPGP->isVisibleTo(&form));
}

TEST_F(FileSigner, EncryptTakesOverIncludeEntireFileAndGivesTheChoiceBack) {
  TFileSigner form(nullptr);
  form.cbSign->setChecked(true);
  EXPECT_TRUE(form.cbIncludeSource->isEnabled());
  EXPECT_FALSE(form.cbIncludeSource->isChecked());
  form.cbEncrypt->setChecked(true);
  EXPECT_TRUE(form.cbIncludeSource->isChecked());
  EXPECT_FALSE(form.cbIncludeSource->isEnabled());
  form.cbEncrypt->setChecked(false);
  EXPECT_FALSE(form.cbIncludeSource->isChecked()) << "the user's choice was not restored";
  // click() sends clicked as a user would, which is what writes TrueI; setChecked would not.
  form.cbIncludeSource->click();
  EXPECT_TRUE(form.TrueI);
  form.cbEncrypt->setChecked(true);
  form.cbEncrypt->setChecked(false);
  EXPECT_TRUE(form.cbIncludeSource->isChecked());
  EXPECT_TRUE(form.eTo->isEnabled() == false && form.eSigner->isEnabled());
}

TEST_F(FileSigner, OkWithoutAnInputFileKeepsTheWindowOpenAndSaysSo) {
  TFileSigner form(nullptr);
  form.cbSign->setChecked(true);
  form.eFile->setText("/nonexistent/report.pdf");
  EXPECT_FALSE(form.CloseQuery());
  // Exactly one text proves that the first failed check ends the run.
  EXPECT_EQ(Boxes->Texts, (std::vector<std::u16string>{u"Input file does not exist"}));
}

}  // namespace
