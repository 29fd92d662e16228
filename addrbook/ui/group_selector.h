#pragma once
// The two small pickers other dialogs open: the group selector ("Group
// Selector"), which ticks groups of one book or of several and answers
// their handles joined by "+", and the book selector ("Select the Address
// Books you want to work with"), which ticks address books in a check list.

#include <QDialog>
#include <string>
#include <vector>

class QPushButton;
class QTreeWidget;
class TAddressBook;
class TAddressGroup;
class TObject;
class TXTVCheckListBox;

class TGroupSelector : public QDialog {
public:
  explicit TGroupSelector(QWidget *Owner = nullptr);
  // Rows for every group of every book in order, with the book's name; a
  // row is ticked when Groups names its group and every handle of Groups
  // resolves in that book.
  void SetList(const std::vector<TAddressBook *> &Books, const std::u16string &Groups);
  // The groups of one book, without the book column; "New..." shows when
  // ShowNew is set and a book is given.
  void SetData(TAddressBook *ABook, const std::u16string &Groups, bool ShowNew);
  // After OK: the ticked rows' handles in row order joined by "+" (empty for none).
  const std::u16string &ResultGroups() const { return fResult; }

  QTreeWidget *lvGroups = nullptr;
  QPushButton *bOK = nullptr, *bCancel = nullptr, *bSelect = nullptr, *bUnselect = nullptr, *bNew = nullptr;

private:
  void AddRows(TAddressBook &Book, const std::u16string &Groups, bool WithBook);
  void AddRow(TAddressGroup &G, const std::u16string &BookName, bool Ticked);
  void NewClick();

  TAddressBook *fAddrBook = nullptr;
  std::u16string fResult;
};

class TBookSelector : public QDialog {
public:
  explicit TBookSelector(QWidget *Owner = nullptr);
  // The texts with their objects, and which of the objects are ticked.
  void SetChecks(const std::vector<std::pair<std::u16string, TObject *>> &Items, const std::vector<TObject *> &Checked);
  // The ticked objects in list order.
  std::vector<TObject *> GetChecks();

  TXTVCheckListBox *lItems = nullptr;
  QPushButton *bOK = nullptr, *bCancel = nullptr, *bSelectAll = nullptr, *bUnselectAll = nullptr;
};

// The group selector for one book over the handle list Groups, which takes
// the ticked handles on OK; false for Cancel, which leaves it.
bool SelectGroups(TAddressBook &Book, std::u16string &Groups, QWidget *Owner);
