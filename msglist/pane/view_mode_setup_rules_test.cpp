// The view-mode editor's and the tab dialog's rules over real view modes and
// tabs: the sort entries that follow the ticked columns, edits kept across a
// thread-by change, the filter on OK, the generic mode's name, the tab's
// name check, the list source and the untouched folder list.

#include "msglist/pane/view_mode_setup_rules.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "config/config_db_items.h"

namespace {

constexpr int kNone = 0, kSubject = 2;

int LineOf(TViewModeEditorModel &M, std::int32_t Id) {
  for (std::size_t i = 0; i < M.Lines.size(); ++i)
    if (M.Lines[i].Id == Id) return static_cast<int>(i);
  return -1;
}

TEST(ViewModeEditor, UntickingTheSortedColumnRemovesItAndSelectsTheEntryBefore) {
  TViewMode VM;
  VM.SetThreadBy(kNone);
  TViewModeEditorModel M(VM);
  ASSERT_GE(M.SortIds.size(), 3u);
  M.SortIndex = 2;
  const std::int32_t Sorted = M.SortIds[2], Before = M.SortIds[1];
  M.SetChecked(LineOf(M, Sorted), false);
  EXPECT_EQ(std::count(M.SortIds.begin(), M.SortIds.end(), Sorted), 0);
  EXPECT_EQ(M.SortIds[static_cast<std::size_t>(M.SortIndex)], Before);
  // Ticking it again adds it at the end; every ticked column is offered once.
  M.SetChecked(LineOf(M, Sorted), true);
  EXPECT_EQ(M.SortIds.back(), Sorted);
  std::size_t Ticked = 0;
  for (const TColInfo &L : M.Lines) Ticked += L.Checked;
  EXPECT_EQ(M.SortIds.size(), Ticked);
  // The first entry, when selected and unticked, gives its place to the next.
  M.SortIndex = 0;
  const std::int32_t Second = M.SortIds[1];
  M.SetChecked(LineOf(M, M.SortIds[0]), false);
  EXPECT_EQ(M.SortIds[static_cast<std::size_t>(M.SortIndex)], Second);
}

TEST(ViewModeEditor, UnheldColumnsAreOfferedUntickedWithTheEditorsWidths) {
  TViewMode VM;
  TViewModeEditorModel M(VM);
  EXPECT_EQ(LineOf(M, 18), -1);
  for (const TColInfo &L : M.Lines) {
    if (!L.Checked) {
      EXPECT_EQ(L.Width, EditorDefaultColumnWidth(L.Id)) << L.Id;
    }
  }
  EXPECT_EQ(EditorDefaultColumnWidth(13), 200);
  EXPECT_EQ(EditorDefaultColumnWidth(8), 22);
}

TEST(ViewModeEditor, NoneToSubjectAndBackShowsTheEditedColumns) {
  TViewMode VM;
  VM.SetThreadBy(kNone);
  TViewModeEditorModel M(VM);
  const int First = 0;
  const std::int32_t Id = M.Lines[First].Id;
  M.Lines[First].Width = 333;
  const int Moved = M.MoveLine(First, +1);
  M.SetChecked(LineOf(M, 13), !M.Lines[static_cast<std::size_t>(LineOf(M, 13))].Checked);
  const bool FolderTicked = M.Lines[static_cast<std::size_t>(LineOf(M, 13))].Checked;
  M.Descending = true;
  M.ChangeThreadBy(kSubject);
  EXPECT_EQ(M.OldThreadBy(), kSubject);
  M.ChangeThreadBy(kNone);
  EXPECT_EQ(M.Lines[static_cast<std::size_t>(Moved)].Id, Id);
  EXPECT_EQ(M.Lines[static_cast<std::size_t>(Moved)].Width, 333);
  EXPECT_EQ(M.Lines[static_cast<std::size_t>(LineOf(M, 13))].Checked, FolderTicked);
  EXPECT_TRUE(M.Descending);
}

TEST(ViewModeEditor, TheFilterIsStoredOnlyWhenUsedAndNotAnEmptyGroup) {
  const std::u16string Cond = DefaultConditionText();
  struct {
    bool Use;
    std::u16string Frame, Stored;
  } Cases[] = {{false, Cond, u""}, {true, EmptyConditionGroupText(), u""}, {true, Cond, Cond}};
  for (const auto &C : Cases) {
    TViewMode VM;
    VM.SetName(u"Mine");
    VM.SetFilterText(u"old");
    TViewModeEditorModel M(VM);
    EXPECT_EQ(M.FilterText, u"old");
    M.UseFilter = C.Use;
    M.FilterText = C.Frame;
    M.StoreAll();
    EXPECT_EQ(VM.FilterText(), C.Stored);
    EXPECT_EQ(VM.UseFilter(), C.Use);
  }
  // A mode without a filter opens the frame on the default condition.
  TViewMode Plain;
  EXPECT_EQ(TViewModeEditorModel(Plain).FilterText, Cond);
}

TEST(ViewModeEditor, TheGenericModesNameBoxIsDisabledAndItsNameStays) {
  TViewMode VM;
  VM.SetAStr(TViewMode::vmUniqueID, TViewMode::kGenericID);
  TViewModeEditorModel M(VM);
  EXPECT_FALSE(M.NameEnabled);
  EXPECT_EQ(M.Name, u"<Generic View Mode>");
  M.TypeName(u"Renamed");
  EXPECT_EQ(M.Name, u"<Generic View Mode>");
  EXPECT_TRUE(M.NameReadOnly);
  M.StoreAll();
  EXPECT_EQ(VM.Name(), u"<Generic View Mode>");
  // A plain mode takes the typed name; OK waits for a name.
  TViewMode Own;
  TViewModeEditorModel N(Own);
  N.TypeName(u"");
  EXPECT_FALSE(N.CanOK());
  N.TypeName(u"Work");
  EXPECT_TRUE(N.CanOK());
  N.StoreAll();
  EXPECT_EQ(Own.Name(), u"Work");
}

TEST(ListTabSetup, ANameOfAnotherTabInOtherCaseIsRefusedAndTheTabsOwnAccepted) {
  TMessageListTab A, B;
  A.SetNameW(u"Unread mail");
  B.SetNameW(u"Flagged");
  const std::vector<TMessageListTab *> Tabs{&A, &B};
  EXPECT_TRUE(ListTabNameTaken(u"UNREAD MAIL", &B, Tabs));
  EXPECT_FALSE(ListTabNameTaken(u"flagged", &B, Tabs));
  EXPECT_FALSE(ListTabNameTaken(u"Other", &B, Tabs));
}

TEST(ListTabSetup, AnUnknownListSourceOpensAsTheCurrentListAndIsSavedAsZero) {
  TMessageListTab T;
  T.SetNameW(u"Tab");
  T.SetInt(235, 7);
  TListTabSetupValues V = LoadListTabSetup(T);
  EXPECT_EQ(V.Source, 0);
  StoreListTabSetup(T, V, false);
  EXPECT_EQ(T.GetInt(235), 0);
  T.SetInt(235, 3);
  EXPECT_EQ(LoadListTabSetup(T).Source, 3);
}

TEST(ListTabSetup, OkWithoutTheListPageKeepsTheFolderTextByteForByte) {
  TMessageListTab T;
  T.SetNameW(u"Tab");
  const std::u16string Stored = u"\\\\Gone\\Folder;\\\\Work\\Inbox;;odd \x0001";
  T.SetWStr(236, Stored);
  T.SetInt(245, 1);
  StoreListTabSetup(T, LoadListTabSetup(T), false);  // every value present once
  TListTabSetupValues V = LoadListTabSetup(T);
  EXPECT_TRUE(V.AddToFilters);
  V.FolderList = u"something else";
  EXPECT_FALSE(StoreListTabSetup(T, V, false));  // nothing changed
  EXPECT_EQ(T.GetWStr(236), Stored);
  V.Unread = true;
  EXPECT_TRUE(StoreListTabSetup(T, V, true));
  EXPECT_EQ(T.GetWStr(236), u"something else");
  EXPECT_TRUE(T.GetBool(221));
  EXPECT_EQ(T.GetInt(245), 1);
}

}  // namespace
