#include "templates/ui/list_windows.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QTimer>
#include <QTableWidget>

#include <fstream>
#include <iterator>

#include "config/store_files.h"
#include "foundation/files_paths.h"
#include "foundation/report_except.h"
#include "platform/utf.h"
#include "tests/support/temp_dir.h"

namespace {

const std::u16string S(1, kListSep);

std::u16string Cell(QTableWidget *G, int Row, int Col) {
  QTableWidgetItem *it = G->item(Row, Col);
  return it ? it->text().toStdU16String() : std::u16string();
}

TListData MakeList(const std::u16string &Name, const TListColumns &Columns,
                   const std::vector<std::u16string> &Fields = {u"code", u"title"}) {
  TListData ld;
  ld.SetName(Name);
  ld.SetScope(u"shop");
  ld.SetRO(false);
  for (const auto &f : Fields) ld.AddFiled(f, 80, 60);
  ld.SetData(std::make_unique<TListColumns>(Columns));
  return ld;
}

class ListWindows : public ::testing::Test {
protected:
  void SetUp() override {
    fDir = fTemp.Path() + "/";
    SetExLogFolderForTest(Utf8ToUtf16(fDir));
    DecideWorkDir({u"--workdir=" + Utf8ToUtf16(fDir)});
    SetStoreEncrypted(true);
    SetStoreKey("0123456789abcdef", 16, 2);
  }
  void TearDown() override {
    ClearStoreKey();
    SetExLogFolderForTest(u"");
  }
  std::u16string File(const std::string &Name, const std::string &Data) {
    std::ofstream(fDir + Name, std::ios::binary) << Data;
    return Utf8ToUtf16(fDir + Name);
  }
  std::string Read(const std::string &Name) {
    std::ifstream in(fDir + Name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  TTempDir fTemp{"listwindows"};
  std::string fDir;
};

// The structure dialog: "&Add" gives a row of widths 100, "&Del" moves the
// later rows up under their position numbers, widths that are not numbers
// read as 0; the lists window takes the fields and keeps the data.
TEST_F(ListWindows, StructureDialogRows) {
  TCfListStuct d;
  d.SetData({u"code", u"title", u"note"}, {10, 20, 30}, {1, 2, 3});
  d.AddRow();
  d.DeleteRow(1);
  d.MoveRow(1, 1);
  d.sg_ListSruct->item(1, 3)->setText(QStringLiteral("wide"));
  EXPECT_EQ(Cell(d.sg_ListSruct, 3, 0), u"3");
  std::vector<std::u16string> names;
  std::vector<std::int32_t> ew, vw;
  d.GetData(names, ew, vw);
  EXPECT_EQ(names, (std::vector<std::u16string>{u"note", u"title", u""}));
  EXPECT_EQ(ew, (std::vector<std::int32_t>{30, 20, 100}));
  EXPECT_EQ(vw, (std::vector<std::int32_t>{0, 2, 100}));

  Tfm_CfLists w;
  ASSERT_EQ(w.ListCount(), 1);
  w.SetStructure({u"a", u"b"}, {5, 6}, {7, 8});
  EXPECT_EQ(w.List(0).FieldNames(), (std::vector<std::u16string>{u"a", u"b"}));
  EXPECT_EQ(w.List(0).VisualWidths(), (std::vector<std::int32_t>{7, 8}));
  EXPECT_EQ(w.StatusText(1), u"New");
}

// A new lists window over an empty store shows "---" as New; deleting twice
// gives "Un delete"; Save writes what is not marked deleted.
TEST_F(ListWindows, ListsWindowStatusesAndSave) {
  {
    Tfm_CfLists w;
    ASSERT_EQ(w.ListCount(), 1);
    EXPECT_EQ(Cell(w.sg_ListNames, 0, 0), u"---");
    EXPECT_EQ(Cell(w.sg_ListNames, 0, 1), u"New");
    EXPECT_EQ(Cell(w.sg_ListNames, 0, 2), u"default");
    EXPECT_EQ(Cell(w.sg_ListNames, 0, 3), u"yes");
    EXPECT_EQ(w.sg_ListNames->horizontalHeaderItem(3)->text(), QStringLiteral("Read-Only"));
    w.NewList();
    w.Ed_name->setText(QStringLiteral("gone"));
    emit w.Ed_name->editingFinished();
    w.DeleteCurrent();
    EXPECT_EQ(w.StatusText(2), u"Delete");
    w.NewList();
    w.Ed_name->setText(QStringLiteral("kept"));
    emit w.Ed_name->editingFinished();
    w.DeleteCurrent();
    w.DeleteCurrent();
    EXPECT_EQ(w.StatusText(3), u"Un delete");
    w.SaveAll();
  }
  const std::vector<std::u16string> names = TListDataIO().ListDataNames();
  EXPECT_EQ(names, (std::vector<std::u16string>{u"---" + S + u"default", u"kept" + S + u"default"}));
  Tfm_CfLists again;
  ASSERT_EQ(again.ListCount(), 2);
  EXPECT_EQ(again.StatusText(1), u"");
  again.Ed_name->setText(QStringLiteral("renamed"));
  emit again.Ed_name->editingFinished();
  EXPECT_EQ(again.StatusText(1), u"Modified");
}

// Marked rows stay out of the data and of a saved file; a marked row keeps
// its mark when it moves; "Add from file" appends rows; short lines leave
// empty cells.
TEST_F(ListWindows, ListDataRowsMarksAndTextFiles) {
  TListData ld = MakeList(u"Kinds", {{u"a1", u"a2", u"a3"}, {u"b1", u"b2", u"b3"}});
  TfmListData w;
  w.SetList(ld);
  ASSERT_EQ(w.sg_Data->rowCount(), 5);  // captions, three rows, the empty last row
  EXPECT_EQ(Cell(w.sg_Data, 4, 0), u"4");
  w.ToggleDeleted(2);
  EXPECT_EQ(Cell(w.sg_Data, 2, 0), u"-2");
  w.MoveRow(2, -1);
  EXPECT_EQ(Cell(w.sg_Data, 1, 0), u"-1") << "the mark goes with its row";
  EXPECT_EQ(Cell(w.sg_Data, 2, 0), u"2");
  EXPECT_EQ(Cell(w.sg_Data, 1, 1), u"a2");
  EXPECT_EQ(*w.GetData(), (TListColumns{{u"a1", u"a3"}, {u"b1", u"b3"}}));
  ASSERT_TRUE(w.SaveToFile(Utf8ToUtf16(fDir + "out.txt")));
  EXPECT_EQ(Read("out.txt"), "a1\tb1\r\na3\tb3\r\n");

  ASSERT_TRUE(w.LoadFromFile(File("two.txt", "x1\ty1\tsurplus\r\nx2\r\n"), true));
  EXPECT_EQ(w.sg_Data->rowCount(), 7);  // five data rows and the empty last row
  EXPECT_EQ(*w.GetData(), (TListColumns{{u"a1", u"a3", u"x1", u"x2"}, {u"b1", u"b3", u"y1", u""}}));
  EXPECT_EQ(Cell(w.sg_Data, 6, 1), u"");

  ASSERT_TRUE(w.LoadFromFile(File("one.txt", "\xEF\xBB\xBF\xc3\xa9\tz\r\n"), false));
  EXPECT_EQ(*w.GetData(), (TListColumns{{u"\u00e9"}, {u"z"}}));

  // Search forward and back; no wrap-around.
  w.SetList(MakeList(u"Kinds", {{u"apple", u"pear", u"apricot"}, {u"red", u"green", u"orange"}}));
  w.sg_Data->setCurrentCell(1, 1);
  EXPECT_TRUE(w.Find(u" AP ", true));
  EXPECT_EQ(w.sg_Data->currentRow(), 3);
  EXPECT_FALSE(w.Find(u"ap", true));
  EXPECT_TRUE(w.Find(u"GREEN", false));
  EXPECT_EQ(w.sg_Data->currentRow(), 2);
  EXPECT_EQ(w.sg_Data->currentColumn(), 2);
}

// The picker: a filter that matches nothing shows all rows, one that matches
// two columns of a row shows it once; result names pick fields by name.
TEST_F(ListWindows, PickerFilterAndResultNames) {
  const TListColumns data = {{u"A1", u"B2", u"C3"}, {u"Arabica", u"Robusta", u"a1 blend"}};
  std::vector<std::pair<int, std::u16string>> picked;
  TfmCfList *p = ShowListPicker(nullptr, data, {u"Code", u"Title"}, u"code, title",
                                [&](int Row, const std::u16string &D) { picked.emplace_back(Row, D); }, {50, 80});
  ASSERT_NE(p, nullptr);
  p->SetFilter(u"zzz");
  EXPECT_EQ(p->ShownRows(), (std::vector<int>{0, 1, 2}));
  p->SetFilter(u"a1");
  EXPECT_EQ(p->ShownRows(), (std::vector<int>{0, 2}));
  EXPECT_EQ(p->sg_Data->rowCount(), 3);
  EXPECT_EQ(p->ResultText(2), u"C3" + S + u"a1 blend" + S);
  p->ResultNames = u"title,nothing";
  EXPECT_EQ(p->ResultText(1), u"Arabica" + S + S);
  p->ResultNames = u"code, title";
  p->Choose(2);
  ASSERT_EQ(picked.size(), 1u);
  EXPECT_EQ(picked[0].second, u"C3" + S + u"a1 blend" + S);
}

// The test window takes the key field of the row chosen under a filter.
TEST_F(ListWindows, TestWindowTakesTheKeyOfTheFilteredRow) {
  const TListColumns data = {{u"A1", u"B2", u"C3"}, {u"Arabica", u"Robusta", u"Liberica"}};
  TfmListTest t;
  t.SetStructure({u"code", u"title"}, {80, 80}, {60, 60}, 0);
  t.SetData(&data);
  TfmCfList *p = t.OpenPicker();
  ASSERT_NE(p, nullptr);
  p->SetFilter(u"ica");
  ASSERT_EQ(p->ShownRows(), (std::vector<int>{0, 2}));
  p->Choose(2);
  EXPECT_EQ(t.ed_edit->text(), QStringLiteral("C3"));
}

// EditData opens the list data window; OK takes its rows.
TEST_F(ListWindows, EditDataTakesTheWindowsRows) {
  TListData ld = MakeList(u"Kinds", {{u"a1"}, {u"b1"}});
  QTimer::singleShot(0, [] {
    for (QWidget *w : QApplication::topLevelWidgets())
      if (auto *d = qobject_cast<TfmListData *>(w)) {
        d->ToggleDeleted(1);
        d->accept();
      }
  });
  EXPECT_TRUE(ld.EditData());
  EXPECT_EQ(*ld.Data(), (TListColumns{{}, {}}));
}

}  // namespace
