#pragma once
// The view-mode editor and the message-list tab dialog without their
// windows. The editor's state over a clone of a view mode: the column lines
// of the thread-by mode shown, the "Sort by" entries that follow the ticked
// lines, the edits kept per thread-by mode, and what OK stores. The tab
// dialog's values (208 to 245 of a stored tab), their load and store, and
// the check of the tab's name against the other tabs.

#include <cstdint>
#include <string>
#include <vector>

class TMessageListTab;
class TViewMode;

// One line of the editor's column list.
struct TColInfo {
  std::u16string Title;
  std::int32_t Id = 0;
  std::int32_t Width = 0;
  bool Checked = false;
};

// The header text of a message-list column (1 to 22), empty for 18 and others.
std::u16string ViewModeColumnTitle(std::int32_t Id);
// The width a column that a threading does not hold is offered with.
std::int32_t EditorDefaultColumnWidth(std::int32_t Id);
// The condition frame's text of an empty group, and the default condition
// (a group holding one empty "Any message" condition).
std::u16string EmptyConditionGroupText();
std::u16string DefaultConditionText();

class TViewModeEditorModel {
public:
  // Loads the controls from VM (the editor's clone, which it keeps editing).
  explicit TViewModeEditorModel(TViewMode &VM);

  // "General"
  std::vector<TColInfo> Lines;
  std::vector<std::int32_t> SortIds;  // "Sort by" entries, by column id
  int SortIndex = -1;                 // the selected entry, -1 for none
  bool Descending = false, ExpandAllThreads = false, NewThreadSorting = false, GroupByDate = false;
  int ThreadBy = 0;  // the combo's thread-by mode
  std::u16string Name;
  bool NameEnabled = true, NameReadOnly = false;
  // "Filter"
  bool UseFilter = false;
  std::u16string FilterText;  // the condition frame's text

  int OldThreadBy() const { return fOldThreadBy; }
  // The combo changed: the lines shown go into their threading, then the
  // new mode's lines are shown.
  void ChangeThreadBy(int T);
  // Ticking or unticking a line: "Sort by" offers exactly the ticked columns.
  void SetChecked(int Line, bool V);
  // The move buttons: the line goes one place up (Delta -1) or down (+1);
  // answers its new index.
  int MoveLine(int Line, int Delta);
  // The names typed: stored in the clone at once; a clone whose display name
  // differs from the text shows its display name read-only.
  void TypeName(const std::u16string &Text);
  // OK is enabled only while the name is not empty.
  bool CanOK() const { return !Name.empty(); }
  // OK: every control into the clone.
  void StoreAll();

private:
  void FillColumns(int T);
  void StoreColumns(int T);

  TViewMode &fVM;
  int fOldThreadBy = 0;
};

// The values of a message-list tab that the tab dialog edits.
struct TListTabSetupValues {
  std::u16string Name;
  std::uint32_t Color = 0;
  bool UseMain = false, UseFldView = false, UseFinder = false;
  bool UseViewMode = false;
  std::string ViewModeID;  // 208; empty when none is selected
  int Source = 0;          // 235: 0 to 4
  std::u16string FolderList;
  bool IncludeSubfolders = false;
  bool QuickFilter = false, Unread = false, Flagged = false, Replied = false, NotReplied = false, Parked = false,
       WithAttachments = false;
  bool AdvancedFilter = false;
  std::u16string FilterText;
  bool AddToFilters = false;  // 245: 1 adds to the list's filters, 0 replaces them
};

// The dialog's controls from the tab: a list source outside 1 to 4 reads as
// the current message list (0), an empty filter text as the default condition.
TListTabSetupValues LoadListTabSetup(TMessageListTab &Tab);
// OK: the tab's modified flag is cleared and every value written back; the
// folder list is the page's text when the "List" page was shown, else the
// stored text unchanged. Answers whether anything changed.
bool StoreListTabSetup(TMessageListTab &Tab, const TListTabSetupValues &V, bool FolderPageShown);
// Whether another tab of Tabs has the display name Name (case-insensitive in
// the user's locale); the edited tab itself does not count.
bool ListTabNameTaken(const std::u16string &Name, const TMessageListTab *Edited,
                      const std::vector<TMessageListTab *> &Tabs);
