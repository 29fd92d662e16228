#pragma once
// "Print Address Book" (TABookPrint): the contacts the address book window
// shows, or its selection, printed on an installed printer in one of the
// four layouts of the print layout (addrbook/book_print.h).

#include <QDialog>

#include <functional>
#include <string>
#include <vector>

class QButtonGroup;
class QComboBox;
class QPrinter;
class QPushButton;
class QRadioButton;
class TAddressItem;

class TABookPrint : public QDialog {
  Q_OBJECT
public:
  // Selected and All: the grid's selected and shown contacts, in grid order;
  // Header: the text of every page's header.
  TABookPrint(std::vector<TAddressItem *> Selected, std::vector<TAddressItem *> All, std::u16string Header,
              QWidget *Owner = nullptr);

  // The names of the installed printers (tests give their own).
  static std::function<QStringList()> &InstalledPrinters();
  // Called on the job's printer before it begins (tests print to a PDF file).
  static std::function<void(QPrinter &)> &PreparePrinter();

  // Prints the chosen entries in the chosen style; false (after the box
  // "Nothing to print") when there are none.
  bool PrintEntries();

  QComboBox *cbPrinter = nullptr;
  QPushButton *Button1 = nullptr, *bOK = nullptr, *bCancel = nullptr;
  QRadioButton *rMemo = nullptr, *rBusinessCard = nullptr, *rTelephoneList = nullptr, *rAddressList = nullptr;
  QRadioButton *rSelectionOnly = nullptr, *rEntireList = nullptr;

protected:
  void showEvent(QShowEvent *E) override;

private:
  void FillPrinters();
  void SetupClick();

  std::vector<TAddressItem *> fSelected, fAll;
  std::u16string fHeader;
  QButtonGroup *rgStyle = nullptr, *rgRange = nullptr;
  std::u16string fCurrentPrinter;
};
