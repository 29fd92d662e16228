#pragma once
// The group properties dialog (TAGroupEditor, "Edit Group Properties"): the
// name and handle of a group, its options, its templates for new messages,
// replies and forwards, the character set for writing to its members and a
// memo. Opened modally for a group, or for a book to make a new group.

#include <QDialog>
#include <vector>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTabWidget;
class TAddressBook;
class TAddressGroup;
class TTemplatePages;

class TAGroupEditor : public QDialog {
public:
  // Group nullptr makes a new group of Book; Books are the open books whose handles are asked about.
  TAGroupEditor(TAddressBook &Book, TAddressGroup *Group, std::vector<TAddressBook *> Books,
                QWidget *Owner = nullptr);
  // The edited or new group after OK.
  TAddressGroup *Group() const { return xData; }
  // OK's checks and storing; false keeps the dialog open (an error box was shown, or No answered).
  bool Store();

  QTabWidget *Book = nullptr;
  QLineEdit *eName = nullptr, *eHandle = nullptr;
  QCheckBox *cbPopup = nullptr, *cbHide = nullptr, *cbCharset = nullptr;
  QComboBox *eCharset = nullptr;
  QPlainTextEdit *eMemo = nullptr;
  QPushButton *bOK = nullptr, *bCancel = nullptr;
  TTemplatePages *Templates = nullptr;

private:
  void Load();
  void HandleEdited();
  void Refuse(int Message);

  TAddressBook &xBook;
  TAddressGroup *xData;
  std::vector<TAddressBook *> fBooks;
};

// Opens the dialog for Group (nullptr: a new group of Book); the group after OK, else nullptr.
TAddressGroup *EditAddressGroup(TAddressBook &Book, TAddressGroup *Group, const std::vector<TAddressBook *> &Books,
                                QWidget *Owner);
