#pragma once
// A small tree of objects that writes the rows of an HTML table as text: the
// account information page is built from it. Sections have a header row and
// can be collapsed (a collapsed section shows only its first row, written
// after the visible ones); info lines hold a caption, a value asked from the
// table's owner and an optional edit link. Captions are names of
// user-interface texts.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class TObject;
class THInfoTable;

// The double quote, "&", "<" and ">" as entity references; nothing else changes.
std::u16string HInfoEscape(std::u16string_view S);

class THInfoTableItem;
using THInfoItems = std::vector<std::unique_ptr<THInfoTableItem>>;

// A list of items from the given ones, in order.
template <class... T> THInfoItems HInfoItems(std::unique_ptr<T>... Items) {
  THInfoItems r;
  (r.push_back(std::move(Items)), ...);
  return r;
}

class THInfoTableItem {
public:
  virtual ~THInfoTableItem() = default;
  // The element name, empty for an item without an element of its own.
  virtual std::u16string Tag() const { return {}; }
  // The inner text and the attribute text of the item's element.
  virtual void GetText(THInfoTable *Table, std::u16string &Text, std::u16string &Attr);
  // What the item shows when it is not visible.
  virtual void GetClosedText(THInfoTable *Table, std::u16string &Text, std::u16string &Attr);
  virtual int ColCount() const { return 1; }
  virtual bool IsVisible() const { return true; }
  // The item as its element: "<tag attr>text</tag>" or the text alone, then CR LF.
  static std::u16string Wrap(const std::u16string &Tag, const std::u16string &Text, const std::u16string &Attr);
};

class THInfoTableGroup : public THInfoTableItem {
public:
  THInfoTableGroup() = default;
  explicit THInfoTableGroup(THInfoItems Items);
  void Add(std::unique_ptr<THInfoTableItem> Item);
  // The visible children with their text, then the hidden ones with their closed text.
  void GetText(THInfoTable *Table, std::u16string &Text, std::u16string &Attr) override;
  // The first visible child alone; nothing when none is visible.
  void GetClosedText(THInfoTable *Table, std::u16string &Text, std::u16string &Attr) override;
  const THInfoItems &Items() const { return fItems; }

protected:
  THInfoItems fItems;
};

class THInfoTableLine : public THInfoTableGroup {
public:
  using THInfoTableGroup::THInfoTableGroup;
  std::u16string Tag() const override { return u"tr"; }
  int ColCount() const override;
};

// A caption (a user-interface text name), the value named ValueName and, when
// editable, a link "action:Edit/" + ValueName.
class THInfoTableInfoLine : public THInfoTableLine {
public:
  THInfoTableInfoLine(const std::u16string &Caption, bool Editable, const std::u16string &ValueName,
                      TObject *Data = nullptr);
};

// A collapsible block with an anchor; it has no element of its own.
class THInfoTableSection : public THInfoTableGroup {
public:
  THInfoTableSection(bool Visible, THInfoItems Items, const std::u16string &Class,
                     const std::u16string &Id);
  bool IsVisible() const override { return fIsVisible; }
  void GetText(THInfoTable *Table, std::u16string &Text, std::u16string &Attr) override;
  const std::u16string &Id() const { return fId; }

private:
  std::u16string fClass, fId;
  bool fIsVisible;
};

// Asks the owner for the text of the value Name (ResultText comes in empty).
using THIGetDataInfoEvent =
    std::function<void(THInfoTableItem *Sender, TObject *Data, const std::u16string &Name, std::u16string &ResultText)>;

// The root; its text is the table's rows.
class THInfoTable : public THInfoTableGroup {
public:
  using THInfoTableGroup::THInfoTableGroup;
  void SetDefaultData(TObject *Data) { fDefaultData = Data; }
  TObject *DefaultData() const { return fDefaultData; }
  THIGetDataInfoEvent OnGetDataInfo;
  // The value's text from OnGetDataInfo; empty without a handler.
  void GetDataInfo(THInfoTableItem *Sender, TObject *Data, std::u16string &Result, const std::u16string &Name);
  // The user-interface text named Name (the named texts unless replaced).
  std::function<std::u16string(const std::u16string &Name)> UIText;
  std::u16string LookupUIText(const std::u16string &Name) const;
  // The rows of the whole table.
  std::u16string Text();

private:
  TObject *fDefaultData = nullptr;
};

// A cell whose content is its text unchanged (it may hold markup).
class THInfoTableCell : public THInfoTableItem {
public:
  THInfoTableCell(const std::u16string &Text, int ColSpan) : fColSpan(ColSpan), fText(Text) {}
  std::u16string Tag() const override { return u"td"; }
  // "colspan=N" from a span of 2 on; the content is GetCoreText.
  void GetText(THInfoTable *Table, std::u16string &Text, std::u16string &Attr) override;
  int ColCount() const override { return fColSpan > 1 ? fColSpan : 1; }
  virtual void GetCoreText(THInfoTable *Table, std::u16string &Text);
  virtual void AddAttrText(std::u16string &) {}

protected:
  int fColSpan;
  std::u16string fText;
};

class THInfoTableHeaderCell : public THInfoTableCell {
public:
  using THInfoTableCell::THInfoTableCell;
  std::u16string Tag() const override { return u"th"; }
};

// A header cell holding a link "action:" + Action over the escaped text named by its text.
class THInfoTableHeaderButtonCell : public THInfoTableHeaderCell {
public:
  THInfoTableHeaderButtonCell(const std::u16string &Text, int ColSpan, const std::u16string &Action)
      : THInfoTableHeaderCell(Text, ColSpan), fAction(Action) {}
  void GetText(THInfoTable *Table, std::u16string &Text, std::u16string &Attr) override;

private:
  std::u16string fAction;
};

// A cell whose content the table asks from its owner; its text is the value's name.
class THInfoTableDataCell : public THInfoTableCell {
public:
  THInfoTableDataCell(TObject *Data, int ColSpan, const std::u16string &Name)
      : THInfoTableCell(Name, ColSpan), fData(Data) {}
  void GetCoreText(THInfoTable *Table, std::u16string &Text) override;

private:
  TObject *fData;
};

// The edit link of the value named by its text.
class THInfoTableEditCell : public THInfoTableCell {
public:
  using THInfoTableCell::THInfoTableCell;
  void GetCoreText(THInfoTable *Table, std::u16string &Text) override;
};

// The escaped user-interface text named by its text.
class THInfoTableLngCell : public THInfoTableCell {
public:
  using THInfoTableCell::THInfoTableCell;
  void GetCoreText(THInfoTable *Table, std::u16string &Text) override;
};
