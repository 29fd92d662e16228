#include "msglist/pane/view_mode_setup_rules.h"

#include <algorithm>
#include <cstdlib>
#include <memory>

#include "config/config_db_items.h"
#include "filters/engine/filter_conditions.h"
#include "foundation/messages.h"
#include "foundation/text_utils.h"

namespace {

struct TColumnTitle {
  std::int32_t Id;
  int Msg;
  const char16_t *Text;
};

const TColumnTitle kTitles[] = {
    {1, 713, u"Message Flags"}, {2, 716, u"From"},          {3, 717, u"To"},
    {4, 718, u"Subject"},       {5, 719, u"Created"},       {6, 721, u"Received"},
    {7, 715, u"Parking"},       {8, 714, u"Attachments"},   {9, 722, u"Size"},
    {10, 723, u"Total Messages"}, {11, 724, u"Unread Messages"}, {12, 725, u"Priority"},
    {13, 726, u"Folder"},       {14, 906, u"Flagging"},     {15, 925, u"Colour group"},
    {16, 907, u"Memo"},         {17, 1231, u"Message ID"},  {19, 3451, u"From (email)"},
    {20, 3452, u"To (email)"},  {21, 3453, u"Modified"},    {22, 3454, u"Tags"},
};

constexpr std::int32_t kFirstOfferedColumn = 1, kLastOfferedColumn = 22;

}  // namespace

std::u16string ViewModeColumnTitle(std::int32_t Id) {
  for (const TColumnTitle &T : kTitles)
    if (T.Id == Id) return GetLngStringDef(T.Msg, T.Text);
  return {};
}

std::int32_t EditorDefaultColumnWidth(std::int32_t Id) {
  switch (Id) {
    case 1: return 28;
    case 7:
    case 8:
    case 14: return 22;
    case 10:
    case 11: return 70;
    case 13: return 200;
    default: return 100;
  }
}

std::u16string EmptyConditionGroupText() { return u"{\r\n}"; }

std::u16string DefaultConditionText() {
  TMsgComplexFilter G;
  G.Add(std::make_unique<TBasicMsgFilter>());
  return G.GetText();
}

// ---- TViewModeEditorModel

TViewModeEditorModel::TViewModeEditorModel(TViewMode &VM) : fVM(VM) {
  GroupByDate = VM.GroupDate();
  ExpandAllThreads = VM.ExpandAllThreads();
  Name = VM.Name();
  ThreadBy = VM.ThreadBy();
  UseFilter = VM.UseFilter();
  NewThreadSorting = VM.NewThreadSorting();
  NameEnabled = !VM.IsGeneric();
  FilterText = VM.FilterText();
  if (FilterText.empty()) FilterText = DefaultConditionText();
  FillColumns(ThreadBy);
}

void TViewModeEditorModel::FillColumns(int T) {
  Lines.clear();
  SortIds.clear();
  SortIndex = -1;
  TViewModeThreading *Th = fVM.GetThreading(T);
  const int SortBy = Th->SortBy();
  std::vector<std::int32_t> Held;
  for (int i = 0; i < Th->ColCount(); ++i) {
    TViewModeColumn *C = Th->GetColumn(i);
    const std::int32_t Id = C->Idx();
    Lines.push_back({ViewModeColumnTitle(Id), Id, C->Width(), true});
    Held.push_back(Id);
    SortIds.push_back(Id);
    if (Id == std::abs(SortBy)) SortIndex = static_cast<int>(SortIds.size()) - 1;
  }
  Descending = SortBy < 0;
  for (std::int32_t Id = kFirstOfferedColumn; Id <= kLastOfferedColumn; ++Id) {
    if (std::find(Held.begin(), Held.end(), Id) != Held.end()) continue;
    std::u16string Title = ViewModeColumnTitle(Id);
    if (Title.empty()) continue;
    Lines.push_back({std::move(Title), Id, EditorDefaultColumnWidth(Id), false});
  }
  fOldThreadBy = T;
}

void TViewModeEditorModel::StoreColumns(int T) {
  TViewModeThreading *Th = fVM.GetThreading(T);
  std::int32_t SortBy = SortIndex >= 0 && SortIndex < static_cast<int>(SortIds.size())
                            ? SortIds[static_cast<std::size_t>(SortIndex)]
                            : 0;
  if (Descending) SortBy = -SortBy;
  Th->SetSortBy(SortBy);
  Th->SetSortColumn(0, 0);
  int N = 0;
  for (const TColInfo &L : Lines) {
    if (!L.Checked || N >= TViewModeThreading::kMaxColumns) continue;
    TViewModeColumn *C = Th->GetColumn(N++);
    C->SetIdx(L.Id);
    C->SetWidth(L.Width);
  }
  Th->SetColCount(N);
}

void TViewModeEditorModel::ChangeThreadBy(int T) {
  StoreColumns(fOldThreadBy);
  ThreadBy = T;
  FillColumns(T);
}

void TViewModeEditorModel::SetChecked(int Line, bool V) {
  if (Line < 0 || Line >= static_cast<int>(Lines.size())) return;
  Lines[static_cast<std::size_t>(Line)].Checked = V;
  auto Ticked = [this](std::int32_t Id) {
    return std::any_of(Lines.begin(), Lines.end(), [Id](const TColInfo &L) { return L.Id == Id && L.Checked; });
  };
  for (int i = static_cast<int>(SortIds.size()) - 1; i >= 0; --i) {
    if (Ticked(SortIds[static_cast<std::size_t>(i)])) continue;
    SortIds.erase(SortIds.begin() + i);
    if (i < SortIndex) {
      --SortIndex;
    } else if (i == SortIndex) {
      // The entry before it is selected; for the first, the one taking its place.
      SortIndex = i > 0 ? i - 1 : (SortIds.empty() ? -1 : 0);
    }
  }
  for (const TColInfo &L : Lines)
    if (L.Checked && std::find(SortIds.begin(), SortIds.end(), L.Id) == SortIds.end()) SortIds.push_back(L.Id);
}

int TViewModeEditorModel::MoveLine(int Line, int Delta) {
  const int To = Line + Delta;
  if (Line < 0 || To < 0 || Line >= static_cast<int>(Lines.size()) || To >= static_cast<int>(Lines.size()))
    return Line;
  std::swap(Lines[static_cast<std::size_t>(Line)], Lines[static_cast<std::size_t>(To)]);
  return To;
}

void TViewModeEditorModel::TypeName(const std::u16string &Text) {
  Name = Text;
  fVM.SetName(Text);
  const std::u16string Shown = fVM.Name();
  if (Shown != Text) {
    Name = Shown;
    NameReadOnly = true;
  }
}

void TViewModeEditorModel::StoreAll() {
  fVM.SetGroupDate(GroupByDate);
  fVM.SetExpandAllThreads(ExpandAllThreads);
  if (NameEnabled && !NameReadOnly) fVM.SetName(Name);
  fVM.SetThreadBy(ThreadBy);
  StoreColumns(ThreadBy);
  const bool Empty = FilterText.empty() || FilterText == EmptyConditionGroupText() ||
                     FilterText == TMsgComplexFilter().GetText();
  fVM.SetFilterText(UseFilter && !Empty ? FilterText : std::u16string());
  fVM.SetUseFilter(UseFilter);
  fVM.SetNewThreadSorting(NewThreadSorting);
}

// ---- the tab dialog

namespace {
namespace tabv {
constexpr std::int32_t ViewModeID = 208, QuickFilter = 220, Unread = 221, Flagged = 222, Replied = 223,
                       NotReplied = 224, Parked = 225, WithAttachments = 226, UseMain = 230, UseFldView = 231,
                       UseFinder = 232, UseViewMode = 233, Source = 235, Folders = 236, IncludeSub = 237,
                       AdvFilter = 240, FilterText = 241, FilterMode = 245;
}  // namespace tabv
}  // namespace

TListTabSetupValues LoadListTabSetup(TMessageListTab &Tab) {
  TListTabSetupValues V;
  V.Name = Tab.DisplayNameW();
  V.Color = Tab.Color();
  V.UseMain = Tab.GetBool(tabv::UseMain);
  V.UseFldView = Tab.GetBool(tabv::UseFldView);
  V.UseFinder = Tab.GetBool(tabv::UseFinder);
  V.UseViewMode = Tab.GetBool(tabv::UseViewMode);
  V.ViewModeID = Tab.GetAStr(tabv::ViewModeID);
  const std::int32_t S = Tab.GetInt(tabv::Source);
  V.Source = S >= 1 && S <= 4 ? S : 0;
  V.FolderList = Tab.GetWStr(tabv::Folders);
  V.IncludeSubfolders = Tab.GetBool(tabv::IncludeSub);
  V.QuickFilter = Tab.GetBool(tabv::QuickFilter);
  V.Unread = Tab.GetBool(tabv::Unread);
  V.Flagged = Tab.GetBool(tabv::Flagged);
  V.Replied = Tab.GetBool(tabv::Replied);
  V.NotReplied = Tab.GetBool(tabv::NotReplied);
  V.Parked = Tab.GetBool(tabv::Parked);
  V.WithAttachments = Tab.GetBool(tabv::WithAttachments);
  V.AdvancedFilter = Tab.GetBool(tabv::AdvFilter);
  V.FilterText = Tab.GetWStr(tabv::FilterText);
  if (V.FilterText.empty()) V.FilterText = DefaultConditionText();
  V.AddToFilters = Tab.GetInt(tabv::FilterMode) == 1;
  return V;
}

bool StoreListTabSetup(TMessageListTab &Tab, const TListTabSetupValues &V, bool FolderPageShown) {
  Tab.SetModified(false);
  // A tab named by its kind keeps no name of its own until the user gives one.
  if (!Tab.NameW().empty() || V.Name != Tab.DisplayNameW()) Tab.SetNameW(V.Name);
  Tab.SetColor(V.Color);
  Tab.SetBool(tabv::UseMain, V.UseMain);
  Tab.SetBool(tabv::UseFldView, V.UseFldView);
  Tab.SetBool(tabv::UseFinder, V.UseFinder);
  if (FolderPageShown) Tab.SetWStr(tabv::Folders, V.FolderList);
  Tab.SetBool(tabv::IncludeSub, V.IncludeSubfolders);
  Tab.SetInt(tabv::FilterMode, V.AddToFilters ? 1 : 0);
  Tab.SetInt(tabv::Source, V.Source >= 1 && V.Source <= 4 ? V.Source : 0);
  Tab.SetBool(tabv::QuickFilter, V.QuickFilter);
  Tab.SetBool(tabv::Unread, V.Unread);
  Tab.SetBool(tabv::Flagged, V.Flagged);
  Tab.SetBool(tabv::Replied, V.Replied);
  Tab.SetBool(tabv::NotReplied, V.NotReplied);
  Tab.SetBool(tabv::Parked, V.Parked);
  Tab.SetBool(tabv::WithAttachments, V.WithAttachments);
  Tab.SetBool(tabv::AdvFilter, V.AdvancedFilter);
  Tab.SetWStr(tabv::FilterText, V.FilterText);
  Tab.SetBool(tabv::UseViewMode, V.UseViewMode);
  if (!V.ViewModeID.empty()) Tab.SetAStr(tabv::ViewModeID, V.ViewModeID);
  return Tab.Modified();
}

bool ListTabNameTaken(const std::u16string &Name, const TMessageListTab *Edited,
                      const std::vector<TMessageListTab *> &Tabs) {
  for (TMessageListTab *T : Tabs)
    if (T && T != Edited && CompareTextW(T->DisplayNameW(), Name) == 0) return true;
  return false;
}
