// The drivers' base search through the message editor's dialogs.

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QTimer>

#include "composer/edit_driver_test_support.h"
#include "composer/ui/search_replace_dialogs.h"

namespace {

// Answers the next modal search dialog once its loop runs.
void AnswerDialog(int Result, const QString &Find, const QString &Replace, bool Case) {
  // This must be called before DoFind or DoReplace, because those block in the dialog's modal loop
  // until done() ends it.
  QTimer::singleShot(0, [=] {
    auto *dlg = dynamic_cast<TSearchDlg *>(QApplication::activeModalWidget());
    ASSERT_NE(dlg, nullptr);
    dlg->eText->setEditText(Find);
    dlg->cbCase->setChecked(Case);
    if (auto *r = dynamic_cast<TReplaceDlg *>(dlg)) r->eReplace->setEditText(Replace);
    dlg->done(Result);
  });
}

TEST(EditDriverSearch, DialogsFillTheDriversSearchState) {
  TFakeEditDriver d;
  d.LastSearch = u"old";
  AnswerDialog(1, QStringLiteral("needle"), QString(), true);
  d.DoFind();
  EXPECT_EQ(d.LastSearch, u"needle");
  // The case box accounts for the 4: this run ticks it and expects 5, while the replace run below
  // leaves it clear and expects 1.
  EXPECT_EQ(d.LastSearchOpt, 1 | 4);
  EXPECT_EQ(d.Calls, (std::vector<std::u16string>{u"FindNext"}));

  d.Calls.clear();
  d.FindNextLeft = 1;
  AnswerDialog(6, QStringLiteral("a"), QStringLiteral("b"), false);
  d.DoReplace();
  EXPECT_EQ(d.LastSearchReplaceText, u"b");
  EXPECT_TRUE(d.LastSearchReplace);
  EXPECT_EQ(d.LastSearchOpt, 1);
  // With FindNextLeft at 1, result 6 must log two automatic searches, not one.
  EXPECT_EQ(d.Calls, (std::vector<std::u16string>(2, u"FindNext(auto)")));

  d.Calls.clear();
  AnswerDialog(2, QStringLiteral("ignored"), QString(), false);
  d.DoFind();
  // The baseline is "a" from the replace run, so a dialog left with result 2 must neither store
  // "ignored" nor start a search.
  EXPECT_EQ(d.LastSearch, u"a");
  EXPECT_TRUE(d.Calls.empty());
}

}  // namespace
