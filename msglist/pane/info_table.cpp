/*
 * Writes a tree of table items as HTML text by recursion. Each group asks its children for inner
 * text and attributes, wraps every answer in the child's own element and joins the results, until
 * THInfoTable::Text returns the rows. The table is passed down through all the calls, because
 * cells get their values from its OnGetDataInfo handler and their captions from its text lookup.
 * Visibility decides which of two methods a parent calls on a child: GetText for a visible one,
 * GetClosedText for a hidden one.
 */
#include "msglist/pane/info_table.h"

#include "uidef/model/named_ui_texts.h"

std::u16string HInfoEscape(std::u16string_view S) {
  std::u16string r;
  r.reserve(S.size());
  // A single pass over the input, so the "&" of an entity just written is not escaped again: "a<b
  // & c" becomes "a&lt;b &amp; c".
  for (char16_t c : S) {
    switch (c) {
      case u'"': r += u"&quot;"; break;
      case u'&': r += u"&amp;"; break;
      case u'<': r += u"&lt;"; break;
      case u'>': r += u"&gt;"; break;
      default: r += c;
    }
  }
  return r;
}

// ---- THInfoTableItem

void THInfoTableItem::GetText(THInfoTable *, std::u16string &Text, std::u16string &Attr) {
  Text.clear();
  Attr.clear();
}

void THInfoTableItem::GetClosedText(THInfoTable *, std::u16string &Text, std::u16string &Attr) {
  Text.clear();
  Attr.clear();
}

std::u16string THInfoTableItem::Wrap(const std::u16string &Tag, const std::u16string &Text, const std::u16string &Attr) {
  std::u16string r;
  if (Tag.empty()) {
    // Without an element there is nowhere to put attributes, so Attr is dropped.
    r = Text;
  } else {
    r = u"<" + Tag;
    // The separating space is added here, so Attr comes without a leading one: "td", "x" and
    // "colspan=2" give "<td colspan=2>x</td>".
    if (!Attr.empty()) r += u" " + Attr;
    r += u">" + Text + u"</" + Tag + u">";
  }
  r += u"\r\n";
  return r;
}

// ---- groups

THInfoTableGroup::THInfoTableGroup(THInfoItems Items) {
  for (auto &I : Items) Add(std::move(I));
}

void THInfoTableGroup::Add(std::unique_ptr<THInfoTableItem> Item) {
  // Null items are dropped here, which lets the loops over fItems use each pointer unchecked.
  if (Item) fItems.push_back(std::move(Item));
}

void THInfoTableGroup::GetText(THInfoTable *Table, std::u16string &Text, std::u16string &Attr) {
  Text.clear();
  Attr.clear();
  std::u16string t, a;
  // Two passes move hidden children to the end: with A and C visible and B hidden the order is A,
  // C, B. Within each pass the order of adding is kept.
  for (auto &I : fItems)
    if (I->IsVisible()) {
      I->GetText(Table, t, a);
      Text += Wrap(I->Tag(), t, a);
    }
  for (auto &I : fItems)
    if (!I->IsVisible()) {
      I->GetClosedText(Table, t, a);
      Text += Wrap(I->Tag(), t, a);
    }
}

void THInfoTableGroup::GetClosedText(THInfoTable *Table, std::u16string &Text, std::u16string &Attr) {
  Text.clear();
  Attr.clear();
  // For a collapsed section the first visible child is normally its header row, so that row should
  // be added first.
  for (auto &I : fItems)
    if (I->IsVisible()) {
      std::u16string t, a;
      I->GetText(Table, t, a);
      Text = Wrap(I->Tag(), t, a);
      return;
    }
}

int THInfoTableLine::ColCount() const {
  int n = 0;
  for (auto &I : fItems) n += I->ColCount();
  // A line without cells still counts as one column.
  return n < 1 ? 1 : n;
}

THInfoTableInfoLine::THInfoTableInfoLine(const std::u16string &Caption, bool Editable,
                                         const std::u16string &ValueName, TObject *Data) {
  Add(std::make_unique<THInfoTableLngCell>(Caption, 0));
  // Both forms fill three columns, which keeps the rows aligned: caption, value and edit link at
  // one each, or a caption and a value spanning two.
  if (Editable) {
    Add(std::make_unique<THInfoTableDataCell>(Data, 0, ValueName));
    Add(std::make_unique<THInfoTableEditCell>(ValueName, 0));
  } else {
    Add(std::make_unique<THInfoTableDataCell>(Data, 2, ValueName));
  }
}

THInfoTableSection::THInfoTableSection(bool Visible, THInfoItems Items, const std::u16string &Class,
                                       const std::u16string &Id)
    : THInfoTableGroup(std::move(Items)), fClass(Class), fId(Id), fIsVisible(Visible) {}

void THInfoTableSection::GetText(THInfoTable *Table, std::u16string &Text, std::u16string &Attr) {
  Text.clear();
  Attr.clear();
  // A parent group asks a hidden section for its closed text instead, so this matters when GetText
  // is called directly.
  if (!fIsVisible) return;
  std::u16string g, a;
  THInfoTableGroup::GetText(Table, g, a);
  // The class would be an attribute of the section's element; a section has none.
  if (!fId.empty()) Text = u"<a id=\"" + HInfoEscape(fId) + u"\"></a>";
  // The anchor stands before the rows, and only in an open section; the inherited closed text has
  // none.
  Text += g;
}

void THInfoTable::GetDataInfo(THInfoTableItem *Sender, TObject *Data, std::u16string &Result,
                              const std::u16string &Name) {
  // Callers reuse their strings between items, so the old text must go before the handler runs, or
  // a missing handler would leave the previous cell's value.
  Result.clear();
  if (OnGetDataInfo) OnGetDataInfo(Sender, Data, Name, Result);
}

std::u16string THInfoTable::LookupUIText(const std::u16string &Name) const {
  return UIText ? UIText(Name) : GetNamedUIString(Name);
}

std::u16string THInfoTable::Text() {
  std::u16string t, a;
  // The root is both the group being written and the table its cells consult. Its own element
  // isn't written, so the caller supplies the enclosing table tags.
  GetText(this, t, a);
  return t;
}

// ---- cells

namespace {
std::u16string UITextOf(THInfoTable *Table, const std::u16string &Name) {
  // Lets a cell be written without a table, using the named texts directly.
  return Table ? Table->LookupUIText(Name) : GetNamedUIString(Name);
}
}  // namespace

void THInfoTableCell::GetText(THInfoTable *Table, std::u16string &Text, std::u16string &Attr) {
  Attr.clear();
  // Spans of 0 and 1 both mean a plain single column and write no attribute.
  if (fColSpan >= 2) {
    const std::string n = std::to_string(fColSpan);
    Attr = u"colspan=" + std::u16string(n.begin(), n.end());
  }
  // Called after the span is written, so an override that appends must put a space in front when
  // Attr isn't empty.
  AddAttrText(Attr);
  GetCoreText(Table, Text);
}

void THInfoTableCell::GetCoreText(THInfoTable *, std::u16string &Text) { Text = fText; }

void THInfoTableHeaderButtonCell::GetText(THInfoTable *Table, std::u16string &Text, std::u16string &Attr) {
  Attr.clear();
  const std::u16string Caption = HInfoEscape(UITextOf(Table, fText));
  // Without an action the caption stands alone, not as a link.
  if (fAction.empty())
    Text = Caption;
  else
    Text = u"<a href=\"action:" + fAction + u"\">" + Caption + u"</a>";
}

void THInfoTableDataCell::GetCoreText(THInfoTable *Table, std::u16string &Text) {
  if (!Table) {
    // With no table there is no owner to ask, so the value's name is shown in its place.
    Text = fText;
    return;
  }
  Table->GetDataInfo(this, fData, Text, fText);
}

void THInfoTableEditCell::GetCoreText(THInfoTable *Table, std::u16string &Text) {
  // For a value named "Name" the link target is "action:Edit/Name"; the caption is the same for
  // every edit cell.
  Text = u"<a href=\"action:Edit/" + fText + u"\">" + HInfoEscape(UITextOf(Table, u"HI_EditLink")) + u"</a>";
}

void THInfoTableLngCell::GetCoreText(THInfoTable *Table, std::u16string &Text) {
  // Escaping follows the lookup, so it applies to the shown text and not to the name used to find
  // it.
  Text = HInfoEscape(UITextOf(Table, fText));
}
