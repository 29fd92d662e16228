#pragma once
// "Resolve e-mail" (TABCheckupForm): when a name given to the address books
// matches several contacts, the user picks the one meant from a contact
// grid, looks at a contact's properties, or chooses another contact of any
// book with "More...".

#include <vector>

#include "widgets/ui/basic_form.h"

class QPushButton;
class QWidget;
class TAddressItem;
class TAddressBookGridView;

class TABCheckupForm : public TBasicForm {
  Q_OBJECT
public:
  explicit TABCheckupForm(QWidget *Owner = nullptr);
  ~TABCheckupForm() override;

  // The candidates in the grid, with the address window's name column width
  // and the columns name, main address, company and nickname.
  void SetData(const std::vector<TAddressItem *> &L);
  // The contact chosen; none unless the dialog ended with OK.
  TAddressItem *Selection = nullptr;
  // The user may look but not change: no new contact, the contact editor without OK.
  bool ReadOnly = false;

  void bOkClick();
  void bMoreClick();
  void bEditClick();

  TAddressBookGridView *gAddr = nullptr;
  QPushButton *bEdit = nullptr, *bMore = nullptr, *bNew = nullptr, *bOk = nullptr, *bCancel = nullptr;

protected:
  void done(int Result) override;
  void showEvent(QShowEvent *E) override;

private:
  QWidget *pnGrid = nullptr;
};

// The dialog over the contacts; the one chosen, or nullptr.
TAddressItem *ChooseResolvedEntry(const std::vector<TAddressItem *> &L, bool ReadOnly, QWidget *Owner);
