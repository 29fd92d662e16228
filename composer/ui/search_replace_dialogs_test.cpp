// The editor's find and replace dialogs: what they keep in the histories, their first activation, the simple layout.

#include "composer/ui/search_replace_dialogs.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>

#include "config/input_history.h"

namespace {

// Copies one history list into a vector in its list order, so that an expectation can compare the
// contents as a whole.
std::vector<std::u16string> Lines(TInputHistory &H, const std::u16string &ID) {
  TStringList L;
  H.GetList(ID, L);
  std::vector<std::u16string> r;
  for (int i = 0; i < L.GetCount(); ++i) r.push_back(L.Get(i));
  return r;
}

}  // namespace

TEST(SearchReplaceDialogs, OnlyOkStoresTheTexts) {
  // A new history and dialog for each result keep the texts of one pass from showing up in
  // another.
  for (int result : {2, 6, 1}) {
    TInputHistory h;
    TReplaceDlg dlg;
    dlg.FHistory = &h;
    dlg.MakeSimple();
    // Called directly, since the dialog is never shown and gets no activation event.
    dlg.FormActivate();
    dlg.eText->setEditText(QStringLiteral("find me"));
    dlg.eReplace->setEditText(QStringLiteral("put me"));
    dlg.done(result);
    EXPECT_EQ(dlg.result(), result);
    if (result == 1) {
      EXPECT_EQ(Lines(h, u"SearchText"), std::vector<std::u16string>{u"find me"});
      EXPECT_EQ(Lines(h, u"ReplaceText"), std::vector<std::u16string>{u"put me"});
    } else {
      EXPECT_TRUE(Lines(h, u"SearchText").empty()) << result;
      EXPECT_TRUE(Lines(h, u"ReplaceText").empty()) << result;
    }
  }
  TInputHistory h;
  TSearchDlg find;
  find.FHistory = &h;
  find.eText->setEditText(QStringLiteral("alone"));
  // Closes without any activation: storing must not depend on the lists having been filled first.
  find.done(1);
  EXPECT_EQ(Lines(h, u"SearchText"), std::vector<std::u16string>{u"alone"});
}

TEST(SearchReplaceDialogs, OnlyTheFirstActivationFillsAndSelects) {
  TInputHistory h;
  // Two search texts against one replacement give different counts, so a box filled from the wrong
  // list would be noticed.
  h.Add(u"SearchText", u"older");
  h.Add(u"SearchText", u"newest");
  h.Add(u"ReplaceText", u"with this");
  TReplaceDlg dlg;
  dlg.FHistory = &h;
  // Typed before the activation, so the text has to survive the fill and end up as the selection.
  dlg.eText->setEditText(QStringLiteral("typed"));
  dlg.FormActivate();
  EXPECT_EQ(dlg.eText->count(), 2);
  EXPECT_EQ(dlg.eReplace->count(), 1);
  EXPECT_EQ(dlg.eText->lineEdit()->selectedText(), QStringLiteral("typed"));
  // Moving the cursor clears the selection; a second activation that selected again would then
  // show.
  dlg.eText->lineEdit()->setCursorPosition(2);
  dlg.FormActivate();
  EXPECT_EQ(dlg.eText->count(), 2);
  EXPECT_EQ(dlg.eReplace->count(), 1);
  EXPECT_FALSE(dlg.eText->lineEdit()->hasSelectedText());

  // With nothing stored, the fill must leave the box empty and there is nothing to select.
  TInputHistory empty;
  TSearchDlg find;
  find.FHistory = &empty;
  find.FormActivate();
  EXPECT_EQ(find.eText->count(), 0);
  EXPECT_TRUE(find.eText->currentText().isEmpty());
  EXPECT_FALSE(find.eText->lineEdit()->hasSelectedText());
}

TEST(SearchReplaceDialogs, TheSimpleLayoutHidesScopeOriginDirectionAndRegularExpressions) {
  TReplaceDlg dlg;
  const int fullHeight = dlg.height();
  dlg.MakeSimple();
  // isHidden() tells an explicit hide apart; isVisible() would be false for every control of a
  // dialog that is not shown.
  EXPECT_TRUE(dlg.rScope->isHidden());
  EXPECT_TRUE(dlg.rOrigin->isHidden());
  EXPECT_TRUE(dlg.rgDirection->isHidden());
  EXPECT_TRUE(dlg.cbRegExp->isHidden());
  EXPECT_FALSE(dlg.cbRegExp->isEnabled());
  EXPECT_FALSE(dlg.cbWords->isEnabled()) << "callers enable whole words again";
  EXPECT_FALSE(dlg.cbPrompt->isHidden());
  EXPECT_LT(dlg.height(), fullHeight);
  // Replace All moves only in the second button pass, so equal positions show that both passes
  // ended on the same row.
  EXPECT_EQ(dlg.bReplaceAll->y(), dlg.Button1->y());
  EXPECT_GE(dlg.Button1->y(), dlg.gbOptions->geometry().bottom());
  EXPECT_EQ(dlg.gbOptions->geometry().right(), dlg.eText->geometry().right());
  EXPECT_EQ(dlg.windowTitle(), QStringLiteral("Replace Text"));
  TSearchDlg find;
  EXPECT_EQ(find.windowTitle(), QStringLiteral("Find Text"));
}
