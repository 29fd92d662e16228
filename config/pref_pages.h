#pragma once
// The page table of the preferences dialog without its windows: the pages
// in tree order with their captions, parents and help contexts, the start
// codes callers open it with, the pages a restricted log-on removes, and the
// wrap-around of page switching by keyboard.

#include <set>
#include <string>
#include <vector>

struct TPrefPageInfo {
  const char16_t *Name;
  const char16_t *Caption;
  int Parent;  // index of the parent page, -1 for a top-level page
  int HelpContext;
};

// The 32 pages as designed, tree node n standing for page n.
const std::vector<TPrefPageInfo> &PrefPageTable();
// The index of a page name in PrefPageTable(), -1 when there is none.
int PrefPageIndex(const std::u16string &Name);
// The page name a start code opens; empty for codes that open the first page.
std::u16string PrefStartPageName(int StartCode);

// Restriction numbers of a log-on.
constexpr int kRestrictionSlaveAccount = 30;
// The names of the pages removed at activation for a log-on holding
// Restrictions, each once, in the order the removal table gives them: the
// applications and update pages always; with restriction 30 the table's
// outright entries and those whose own restriction is also held.
std::vector<std::u16string> PrefPagesToRemove(const std::set<int> &Restrictions);

// The page Ctrl+Tab (Back: Ctrl+Shift+Tab) goes to from Current when pages 0
// ... HiPage can be reached: past HiPage to 0, before 0 to HiPage.
int PrefNextPage(int Current, int HiPage, bool Back);
