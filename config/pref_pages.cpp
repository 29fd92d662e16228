/*
 * Holds the preferences dialog's page table and the rules that work on it. Pages are known by name
 * across the three tables, and PrefPageIndex turns a name into its position, which is also what
 * Parent refers to. A start code is mapped to a name by PrefStartPageName, and PrefPagesToRemove
 * derives the names to drop from a log-on's restrictions. Nothing here changes after start-up, so
 * the functions depend on their arguments alone.
 */
#include "config/pref_pages.h"

namespace {

struct TStartCode {
  int Code;
  const char16_t *Page;
};

// The codes are not continuous: 11 and 23 have no entry and so give an empty name. Each name must
// also stand in PrefPageTable, or the page cannot be found by it.
constexpr TStartCode kStartCodes[] = {
    {0, u"tsGeneral"},        {1, u"tsMsgList"},         {2, u"tsEditor"},          {3, u"tsAntispam"},
    {4, u"tsColGroups"},      {5, u"tsAntivirus"},       {6, u"tsSrcView"},         {7, u"tsMsgEditorViewer"},
    {8, u"tsXLAT"},           {9, u"tsHotkeys"},         {10, u"tsHeaders"},        {12, u"tsPlugins"},
    {13, u"tsViewModes"},     {14, u"tsRollwire"},       {15, u"tsHeaderLook"},     {16, u"tsSmartPellam"},
    {17, u"tsEditorViewer"},  {18, u"tsCardfiles"},      {19, u"tsTabs"},           {20, u"tsAdvanced"},
    {21, u"tsAddrHistory"},   {22, u"tsProfiles"},       {24, u"MetaFolder"},       {25, u"tsInboxAnalyzer"},
    {26, u"tsExpertOptions"}, {27, u"tsTags"},
};

// One entry of the removal table: flag 0 removes the page outright (for a
// slave account), flag 1 only when the restriction is held as well.
struct TRemoval {
  const char16_t *Page;
  int Flag;
  int Restriction;
};

// A page may stand here under several restrictions, and any one of them is enough: tsHeaders and
// tsHeaderLook go with 68 as well as with 69.
constexpr TRemoval kRemovals[] = {
    {u"tsAdvanced", 0, 0},        {u"tbApps", 0, 0},           {u"tsUpdates", 0, 0},
    {u"tsAntivirus", 0, 0},       {u"tsAntispam", 0, 0},       {u"tbAttachmentWarnings", 0, 0},
    {u"tsPlugins", 0, 0},         {u"tsSmartPellam", 0, 0},    {u"tsCardfiles", 0, 0},
    {u"tsMsgList", 1, 68},        {u"tsMsgDateTime", 1, 68},   {u"tsColGroups", 1, 68},
    {u"tsViewModes", 1, 68},      {u"tsHeaders", 1, 68},       {u"tsHeaderLook", 1, 68},
    {u"tsRollwire", 1, 68},       {u"tsTags", 1, 68},          {u"tsTabs", 1, 68},
    {u"tsEditorViewer", 1, 69},   {u"tsEditor", 1, 69},        {u"tsHeaders", 1, 69},
    {u"tsHeaderLook", 1, 69},     {u"tsProfiles", 1, 69},      {u"tsMsgEditorViewer", 1, 69},
    {u"tsSrcView", 1, 69},        {u"tsHTMLViewer", 1, 69},    {u"tsXLAT", 1, 70},
    {u"tsHotkeys", 1, 71},
};

// Keeps the first position of a name and drops later repeats, which the overlapping removal
// entries rely on.
void AddOnce(std::vector<std::u16string> &list, const std::u16string &name) {
  for (const auto &n : list)
    if (n == name) return;
  list.push_back(name);
}

}  // namespace

// Parent counts rows of this same table from 0: 4 is tsMsgList, 11 tsEditorViewer, 19 tsPlugins
// and 24 tsExpertOptions. Inserting or moving a row above one of these means changing the Parent
// of its children too.
const std::vector<TPrefPageInfo> &PrefPageTable() {
  // Built on the first call and kept until the program ends, so callers may hold on to the
  // reference.
  static const std::vector<TPrefPageInfo> table = {
      {u"tsGeneral", u"General", -1, 14231},
      {u"tsAdvanced", u"System", -1, 14232},
      {u"tbApps", u"Applications", -1, 14233},
      {u"tsAddrHistory", u"Address History", -1, 14119},
      {u"tsMsgList", u"Message List", -1, 14234},
      {u"tsMsgDateTime", u"Date/Time Format", 4, 14122},
      {u"tsColGroups", u"Colour Groups", 4, 14070},
      {u"tsViewModes", u"View Modes", 4, 14224},
      {u"tsTabs", u"Tabs", 4, 14238},
      {u"tsRollwire", u"Mail Ticker", 4, 14108},
      {u"tsTags", u"Message Tags", 4, 14248},
      {u"tsEditorViewer", u"Viewer/Editor", -1, 14240},
      {u"tsEditor", u"Editor preferences", 11, 10027},
      {u"tsHeaders", u"Message Headers", 11, 14236},
      {u"tsHeaderLook", u"Header Layout", 11, 14221},
      {u"tsProfiles", u"Viewer/Editor Profiles", 11, 14247},
      {u"tsMsgEditorViewer", u"Profile Layout", 11, 14242},
      {u"tsHTMLViewer", u"HTML Viewer", 11, 14249},
      {u"tsSrcView", u"Source Viewer", 11, 14243},
      {u"tsPlugins", u"Plug-Ins", -1, 14244},
      {u"tsAntivirus", u"Anti-Virus", 19, 36000},
      {u"tsAntispam", u"Anti-spam", 19, 34000},
      {u"tbAttachmentWarnings", u"Attachment Security", -1, 14239},
      {u"tsUpdates", u"Updates", -1, 14120},
      {u"tsExpertOptions", u"Other options", -1, 14121},
      {u"tsXLAT", u"Character Sets (XLAT)", 24, 10037},
      {u"tsConfirmations", u"Confirmations", 24, 14246},
      {u"tsCardfiles", u"Submission Forms", 24, 14245},
      {u"tsHotkeys", u"System Hot Keys", 24, 14065},
      {u"tsSmartPellam", u"SmartPellam", 24, 39000},
      {u"MetaFolder", u"Active Correspondents", 24, 0},
      {u"tsInboxAnalyzer", u"Inbox Analyzer", 24, 14250},
  };
  return table;
}

// Compares the exact spelling, case included.
int PrefPageIndex(const std::u16string &Name) {
  const auto &table = PrefPageTable();
  for (std::size_t i = 0; i < table.size(); ++i)
    if (Name == table[i].Name) return static_cast<int>(i);
  return -1;
}

std::u16string PrefStartPageName(int StartCode) {
  for (const auto &c : kStartCodes)
    if (c.Code == StartCode) return c.Page;
  return std::u16string();
}

std::vector<std::u16string> PrefPagesToRemove(const std::set<int> &Restrictions) {
  std::vector<std::u16string> pages;
  AddOnce(pages, u"tbApps");
  AddOnce(pages, u"tsUpdates");
  // Without the slave restriction the other restrictions are not looked at, so {68} gives the same
  // two pages as an empty set.
  if (!Restrictions.count(kRestrictionSlaveAccount)) return pages;
  constexpr int count = static_cast<int>(sizeof kRemovals / sizeof kRemovals[0]);
  // Walks the table from its end, which sets the order of the result: for {30, 68} the first names
  // after the two fixed ones are tsTabs, tsTags and tsRollwire, and the outright entries come
  // last. tbApps and tsUpdates are met again here and skipped by AddOnce.
  for (int i = count - 1; i >= 0; --i) {
    const TRemoval &r = kRemovals[i];
    if (r.Flag == 0 || (r.Restriction <= 103 && Restrictions.count(r.Restriction))) AddOnce(pages, r.Page);
  }
  return pages;
}

// With HiPage 5, forward goes from 5 to 0 and back goes from 0 to 5. A Current already beyond
// HiPage, such as 7, also goes forward to 0. A negative HiPage means no page can be reached and
// gives 0.
int PrefNextPage(int Current, int HiPage, bool Back) {
  if (HiPage < 0) return 0;
  if (Back) return Current <= 0 ? HiPage : Current - 1;
  return Current >= HiPage ? 0 : Current + 1;
}
