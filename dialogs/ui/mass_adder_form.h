#pragma once
// "Add multiple addresses to Address Book": the distinct senders or
// recipients of several messages in a check list with the book each goes
// into and the groups it joins. OK adds the ticked lines to their books (a
// line whose address is in its book already only joins the groups); Edit
// opens the contact editor on a line, and a contact saved there leaves the
// list. The message lists open it for many addresses (InstallMassAdder).

#include <QPointer>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "dialogs/mass_add_entries.h"
#include "widgets/ui/basic_form.h"

class QMenu;
class QPushButton;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;
class TABMassAdder;
class TAddressEditor;
class TUser;

class TABMassAdderForm : public TBasicForm {
  Q_OBJECT
public:
  explicit TABMassAdderForm(TAddrWindowData &Data, QWidget *Owner = nullptr);
  ~TABMassAdderForm() override;

  // Makes the lines of the collected addresses, each looked up in the books (before the form shows).
  void AddMessages(const TABMassAdder &Adder);

  // The lines in the list's order, and whether a line is ticked.
  std::vector<TMassAddEntry *> Lines() const;
  bool Ticked(const TMassAddEntry *E) const;
  void SetTicked(const TMassAddEntry *E, bool On);
  // Selects the lines (all others lose the selection).
  void SelectLines(const std::vector<const TMassAddEntry *> &L);
  // The book the selected lines go to (the items of mBooks).
  void ChooseBook(TAddressBook *Book);
  // The contact editor open for the line, nullptr for none.
  TAddressEditor *EditorOf(const TMassAddEntry *E) const;
  TAddressBook *DefaultBook() const { return fDefAddrBook; }
  bool WasOK() const { return fWasOK; }

  // Asks the groups for a book (the group selector unless a test sets it).
  std::function<bool(TAddressBook &Book, std::u16string &Groups, QWidget *Owner)> SelectGroupsFn;

  QTreeWidget *xtList = nullptr;
  QPushButton *bOK = nullptr, *Cancel = nullptr, *bGroup = nullptr, *bEdit = nullptr, *bSelectAll = nullptr,
              *bUnselectAll = nullptr;
  QToolButton *bBook = nullptr;
  QMenu *mBooks = nullptr;

  void bGroupClick();
  void bEditClick();
  void bOKClick();

protected:
  void showEvent(QShowEvent *E) override;
  void closeEvent(QCloseEvent *E) override;

private:
  void FillList();
  void FillBooksMenu();
  // Drops the books closed since the window opened (the address book window stays usable meanwhile).
  void ForgetClosedBooks();
  void UpdateButtons();
  void HeaderClicked(int Section);
  void EditorSaved(TAddressEditor *Ed, TMassAddEntry *E);
  void RemoveLine(TMassAddEntry *E);
  QTreeWidgetItem *ItemOf(const TMassAddEntry *E) const;

  TAddrWindowData &fData;
  std::vector<std::unique_ptr<TMassAddEntry>> fEntries;
  std::vector<int> fSort{macName};
  std::vector<std::pair<QPointer<TAddressEditor>, TMassAddEntry *>> fEditors;
  TAddressBook *fDefAddrBook = nullptr;
  TUser *fUser = nullptr;
  bool fShown = false, fClosed = false, fWasOK = false;
};

// Fills the message lists' hook that opens the window for many addresses.
void InstallMassAdder();
