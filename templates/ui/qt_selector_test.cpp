/*
 * Drives the selector dialog through its public widgets and methods: the tests fill it with
 * SetData and then read back the selected row, the search text, the focus or the dialog result.
 * The offered templates have to outlive the dialog's use of them, because SetData copies the
 * pointers and not the templates. Searches are started by direct calls or a synthesised key press,
 * so no test has to wait for the timer.
 */
#include "templates/ui/qt_selector.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>

#include <memory>
#include <vector>

#include "model/template_stores.h"

namespace {

struct TOffered {
  // Own keeps the templates alive while List offers their raw pointers in the same order, so a
  // list row number is also an index into List.
  std::vector<std::unique_ptr<TQTemplate>> Own;
  std::vector<TQTemplate *> List;
  void Add(const std::u16string &Handle, const std::u16string &Name) {
    Own.push_back(std::make_unique<TQTemplate>());
    Own.back()->SetHandle(Handle);
    Own.back()->SetName(Name);
    List.push_back(Own.back().get());
  }
};

int SelectedRow(TQTSelector &S) {
  // -1 stands for no selection, as in the Row column of the case table.
  const auto sel = S.lvTemplates->selectedItems();
  return sel.isEmpty() ? -1 : S.lvTemplates->indexOfTopLevelItem(sel.first());
}

void CtrlEnter(TQTSelector &S, bool Shift) {
  QKeyEvent K(QEvent::KeyPress, Qt::Key_Return, Shift ? Qt::ControlModifier | Qt::ShiftModifier : Qt::ControlModifier);
  // sendEvent delivers the key before it returns, so the new selection can be checked right after
  // the call.
  QApplication::sendEvent(S.eSearch, &K);
}

}  // namespace

// The preselection keeps the longest leading part of the word that matches,
// in handle or name, without regard to case.
TEST(QTSelector, PreselectsTheLongestMatchingPrefix) {
  using TRows = std::vector<std::pair<std::u16string, std::u16string>>;  // handle, name
  // The word signx is shortened to sign, which only row 1 contains; sig is contained in both rows,
  // and there the first one wins.
  const TRows Sigs = {{u"sig", u"Short"}, {u"signature", u"Long"}};
  struct Case {
    const char *Label;
    TRows Rows;
    std::u16string Search;
    std::u16string ShownText;
    int Row;
  } cases[] = {
      {"signx falls back to sign", Sigs, u"signx", u"sign", 1},
      {"exact handle, first in list order", Sigs, u"sig", u"sig", 0},
      {"name matches in other case", {{u"hi", u"Hello"}, {u"xx", u"Signature"}}, u"ATUR", u"ATUR", 1},
      {"first character matches nothing", Sigs, u"qzz", u"", -1},
      {"empty word", Sigs, u"", u"", -1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.Label);
    TOffered O;
    for (const auto &[h, n] : c.Rows) O.Add(h, n);
    TQTSelector S;
    S.show();
    S.SetData(O.List, c.Search);
    EXPECT_EQ(S.eSearch->text().toStdU16String(), c.ShownText);
    EXPECT_EQ(SelectedRow(S), c.Row);
    if (c.Row < 0) {
      EXPECT_EQ(S.Selected(), nullptr);
      EXPECT_EQ(S.focusWidget(), S.lvTemplates);
    } else {
      EXPECT_EQ(S.Selected(), O.List[c.Row]);
      EXPECT_EQ(S.focusWidget(), S.eSearch);
      EXPECT_EQ(S.eSearch->cursorPosition(), S.eSearch->text().size());
    }
  }
}

TEST(QTSelector, CtrlEnterSearchesOnAndWrapsAround) {
  TOffered O;
  O.Add(u"abc", u"one");
  O.Add(u"zzz", u"two");
  O.Add(u"xabx", u"three");
  O.Add(u"qqq", u"four");
  TQTSelector S;
  S.show();
  // Rows 0 and 2 contain ab, so the forward steps visit 2 and then 0, and the step back from 0
  // lands on 2.
  S.SetData(O.List, u"ab");
  ASSERT_EQ(SelectedRow(S), 0);
  CtrlEnter(S, false);
  EXPECT_EQ(SelectedRow(S), 2);
  CtrlEnter(S, false);
  EXPECT_EQ(SelectedRow(S), 0) << "from the last match it wraps to the first";
  CtrlEnter(S, true);
  EXPECT_EQ(SelectedRow(S), 2) << "backward from the first wraps to the last";
  // Dir 0 starts at the selected row itself; backward without a start row starts at the end.
  EXPECT_EQ(S.lvTemplates->indexOfTopLevelItem(S.SearchText(u"AB", 0, false)), 2);
  S.lvTemplates->clearSelection();
  // Selection and current item are both cleared, so that no start row is left for the two searches
  // below.
  S.lvTemplates->setCurrentItem(nullptr);
  EXPECT_EQ(S.lvTemplates->indexOfTopLevelItem(S.SearchText(u"ab", -1, false)), 2);
  EXPECT_EQ(S.lvTemplates->indexOfTopLevelItem(S.SearchText(u"ab", 1, false)), 0);
}

TEST(QTSelector, IncrementalSearchMarksAMiss) {
  TOffered O;
  O.Add(u"hello", u"Greeting");
  TQTSelector S;
  S.show();
  S.SetData(O.List, u"");
  S.eSearch->setText(QStringLiteral("GREE"));
  S.IncrementalSearch();
  EXPECT_FALSE(S.SearchFailed);
  EXPECT_EQ(SelectedRow(S), 0);
  S.eSearch->setText(QStringLiteral("nope"));
  S.IncrementalSearch();
  EXPECT_TRUE(S.SearchFailed);
  EXPECT_EQ(S.eSearch->palette().color(QPalette::Base), QColor(Qt::red));
  // Emptying the box has to take back the miss left by the search before.
  S.eSearch->setText(QString());
  S.IncrementalSearch();
  EXPECT_FALSE(S.SearchFailed);
}

TEST(QTSelector, AnEmptyListGivesNoChoice) {
  TQTSelector S;
  S.show();
  S.SetData({}, u"sig");
  EXPECT_EQ(S.SearchText(u"s", 0, true), nullptr);
  EXPECT_EQ(S.SearchText(u"s", 1, true), nullptr);
  EXPECT_EQ(S.eSearch->text(), QString());
  // OK accepts even without a selected row, so an Accepted result does not promise a template.
  S.btnOK->click();
  EXPECT_EQ(S.result(), QDialog::Accepted);
  EXPECT_EQ(S.Selected(), nullptr);
}
