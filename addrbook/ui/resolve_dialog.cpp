/*
 * Asks which of several contacts was meant and gives back the one chosen. ChooseResolvedEntry
 * creates the form, fills it and runs it modally; OK takes the grid's active contact, "More..."
 * takes one from the address selector, and both leave it in Selection. Every way of closing passes
 * through done(), which clears Selection unless the result is Accepted.
 */
#include "addrbook/ui/resolve_dialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <memory>

#include "addrbook/addr_window_data.h"
#include "addrbook/address_book_grid.h"
#include "addrbook/address_item.h"
#include "addrbook/ui/addr_window.h"
#include "addrbook/ui/address_book_grid_view.h"
#include "addrbook/ui/address_editor.h"
#include "addrbook/ui/address_selector.h"

namespace {

// The grid's columns: display name, main address, company, nickname.
constexpr int kNameKey = -1, kMainAddressKey = -100, kCompanyKey = 9, kNicknameKey = -7;

}  // namespace

TABCheckupForm::TABCheckupForm(QWidget *Owner) : TBasicForm(Owner) {
  setObjectName(QStringLiteral("ABCheckupForm"));
  setWindowTitle(QStringLiteral("Resolve e-mail"));
  resize(560, 320);
  auto *outer = new QVBoxLayout(this);
  auto *label = new QLabel(
      QStringLiteral("There were several address entries found. Please specify who was meant exactly..."), this);
  label->setWordWrap(true);
  outer->addWidget(label);
  pnGrid = new QWidget(this);
  auto *gl = new QVBoxLayout(pnGrid);
  gl->setContentsMargins(0, 0, 0, 0);
  gAddr = new TAddressBookGridView(pnGrid);
  gl->addWidget(gAddr);
  outer->addWidget(pnGrid, 1);
  auto *buttons = new QHBoxLayout;
  // Auto-default is off so that a focused button does not take the Enter key from OK, the default
  // one.
  auto button = [this, buttons](QPushButton *&B, const char *Name, const QString &Text) {
    B = new QPushButton(Text, this);
    B->setObjectName(QLatin1String(Name));
    B->setAutoDefault(false);
    buttons->addWidget(B);
  };
  button(bEdit, "bEdit", QStringLiteral("&Properties..."));
  button(bMore, "bMore", QStringLiteral("&More..."));
  button(bNew, "bNew", QStringLiteral("&New..."));
  buttons->addStretch();
  button(bOk, "bOk", QStringLiteral("&OK"));
  button(bCancel, "bCancel", QStringLiteral("Cancel"));
  bOk->setDefault(true);
  outer->addLayout(buttons);
  connect(bEdit, &QPushButton::clicked, this, [this] { bEditClick(); });
  connect(bMore, &QPushButton::clicked, this, [this] { bMoreClick(); });
  // Selection has to be read from the grid before accept(), which ends the modal loop the caller
  // waits in.
  connect(bOk, &QPushButton::clicked, this, [this] {
    bOkClick();
    accept();
  });
  connect(bCancel, &QPushButton::clicked, this, &QDialog::reject);
  gAddr->OnDblClick = [this](TAddressItem &) { bEditClick(); };
}

TABCheckupForm::~TABCheckupForm() = default;

void TABCheckupForm::SetData(const std::vector<TAddressItem *> &L) {
  // Columns are removed from the end until the first is left, so a second call does not add the
  // four below twice.
  TAddressBookGrid &g = gAddr->Grid();
  while (g.ColumnCount() > 1) g.DeleteColumn(g.ColumnCount() - 1);
  if (TAddrWindow *W = AddrBookWindow()) g.SetWidth(0, W->Grid().GetWidth(0));
  // For a panel 300 wide the columns get 150, 200, 150 and 150, together more than the panel's
  // width.
  const int w = pnGrid->width();
  g.AddColumn(kNameKey, w / 2);
  g.AddColumn(kMainAddressKey, w * 2 / 3);
  g.AddColumn(kCompanyKey, w / 2);
  g.AddColumn(kNicknameKey, w / 2);
  // Without an address window the grid simply gets no book; the contacts are set either way.
  if (TAddrWindowData *data = AddrWindow()) g.SetAddressBook(data->DefaultBook);
  g.SetItems(L);
  bNew->setEnabled(!ReadOnly);
}

void TABCheckupForm::bOkClick() { Selection = gAddr->Grid().ActiveItem(); }

// A pick replaces whatever the grid has active and ends the dialog at once; without one the dialog
// stays open for another try.
void TABCheckupForm::bMoreClick() {
  if (TAddressItem *I = PickSingleAddress(nullptr, this, 1)) {
    Selection = I;
    accept();
  }
}

void TABCheckupForm::bEditClick() {
  TAddressItem *I = gAddr->Grid().ActiveItem();
  TAddrWindowData *data = AddrWindow();
  if (!I || !data) return;
  TAddressEditor editor(*data, this);
  editor.AfterConstruction();
  editor.SetData(I, I->Owner());
  // With OK disabled, Cancel becomes the default button, so Enter closes the editor.
  if (ReadOnly) {
    editor.SetReadOnly(true);
    editor.bOK->setEnabled(false);
    editor.bOK->setDefault(false);
    editor.bCancel->setDefault(true);
  }
  editor.exec();
  // The editor may have changed the contact on show, so the grid is painted again.
  gAddr->viewport()->update();
}

void TABCheckupForm::done(int Result) {
  // Covers Cancel and the close box alike, since Qt routes both through reject() to here.
  if (Result != QDialog::Accepted) Selection = nullptr;
  TBasicForm::done(Result);
}

void TABCheckupForm::showEvent(QShowEvent *E) {
  TBasicForm::showEvent(E);
  raise();
  activateWindow();
}

TAddressItem *ChooseResolvedEntry(const std::vector<TAddressItem *> &L, bool ReadOnly, QWidget *Owner) {
  std::unique_ptr<TABCheckupForm> F(TBasicForm::CreateForm<TABCheckupForm>(Owner));
  // Must come before SetData, which reads ReadOnly to enable or disable "New...".
  F->ReadOnly = ReadOnly;
  F->SetData(L);
  F->exec();
  // The pointer is copied out before F frees the form; the contact itself is not the form's.
  return F->Selection;
}
