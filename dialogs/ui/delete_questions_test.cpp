// "Delete Mail Folder" and "Delete Mail Account" offscreen: the choices they
// offer and the number each answer gives; anything but Yes answers 0.

#include "dialogs/ui/delete_questions.h"

#include <gtest/gtest.h>

#include <QPushButton>
#include <QRadioButton>

#include "model/account.h"
#include "model/folder.h"

namespace {

// Each row opens a new dialog, so a choice left by one row cannot carry into the next. In the
// fourth row there is no Trash entry and nothing but Yes is clicked, yet 3 is expected: the
// numbers keep their meaning and do not slide down when the first entry is missing.
TEST(DelFolderConfirmTest, TheChosenEntryGivesTheAnswerAndOnlyYesDeletes) {
  TMailFolder F;
  F.SetPhysicalName(u"Lists");
  struct TCase {
    bool OfferTrash;
    int Choose;  // 0 as shown, 2 wipe, 3 invisible
    bool Yes;
    int Answer;
  } cases[] = {
      {true, 0, true, 1},   {true, 2, true, 2},  {true, 3, true, 3},
      {false, 0, true, 3},  {false, 2, true, 2}, {true, 2, false, 0},
  };
  for (const TCase &c : cases) {
    TDelFolderConfirm D(&F, c.OfferTrash);
    D.AfterConstruction();
    EXPECT_EQ(D.rbTrash != nullptr, c.OfferTrash);
    EXPECT_TRUE(D.bNo->isDefault());
    if (c.Choose == 2) D.rbWipe->setChecked(true);
    if (c.Choose == 3) D.rbInvisible->setChecked(true);
    (c.Yes ? D.bYes : D.bNo)->click();
    EXPECT_EQ(D.Answer(), c.Answer) << c.OfferTrash << " " << c.Choose << " " << c.Yes;
  }
  // Escape rejects the dialog.
  TDelFolderConfirm D(&F, false);
  D.AfterConstruction();
  // Invisible is the entry chosen here, so Yes would answer 3; a rejected dialog has to hide that
  // and answer 0.
  D.reject();
  EXPECT_EQ(D.Answer(), 0);
}

TEST(DelAccCfmFormTest, LeavingTheFilesIsChosenAtFirstAndDeletingThemAnswers2) {
  TUser U;
  struct TCase {
    bool DeleteFiles, Yes;
    int Answer;
  } cases[] = {{false, true, 1}, {true, true, 2}, {true, false, 0}};
  // The third row picks deletion and then clicks No, which shows that the radio button alone
  // decides nothing.
  for (const TCase &c : cases) {
    TDelAccCfmForm D(&U, u"Do you really want to delete account Work?");
    D.AfterConstruction();
    EXPECT_TRUE(D.rbLeaveFiles->isChecked());
    EXPECT_TRUE(D.bNo->isDefault());
    if (c.DeleteFiles) D.rbDeleteFiles->setChecked(true);
    (c.Yes ? D.bYes : D.bNo)->click();
    EXPECT_EQ(D.Answer(), c.Answer) << c.DeleteFiles << " " << c.Yes;
  }
}

}  // namespace
