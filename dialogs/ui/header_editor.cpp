/*
 * Builds and runs the dialog that edits one TRFCHeader. EditHeaderFieldDialog copies the
 * workplace's address options into the form, SetData fills the controls from the field and those
 * options, and cbAddrListClick keeps sheets and controls in step with five of the boxes. OK hands
 * the values to ApplyHeaderEdit; only when that succeeds do the options return to the form's
 * members and from there to the workplace.
 */
#include "dialogs/ui/header_editor.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include "config/config_db_items.h"
#include "config/workplace_settings.h"
#include "dialogs/header_field_edit.h"
#include "foundation/message_boxes.h"
#include "platform/utf.h"

namespace {

constexpr std::uint32_t kHeaderEdHelpTopic = 11029;

QCheckBox *Box(const char *Caption, QWidget *Parent) { return new QCheckBox(QString::fromUtf8(Caption), Parent); }

// An entry's position is the stored value: SetData selects by index and bOKClick reads the index
// back. With the form's defaults, 4 selects History+All Address Books and 2 selects All Address
// Books, so reordering the entries would change what saved settings mean.
QComboBox *SourceList(QWidget *Parent) {
  auto *C = new QComboBox(Parent);
  C->addItems({QStringLiteral("Input History"), QStringLiteral("Default Address Book only"),
               QStringLiteral("All Address Books"), QStringLiteral("History+Default Address Book"),
               QStringLiteral("History+All Address Books")});
  return C;
}

}  // namespace

THeaderEd::THeaderEd(QWidget *Owner) : TBasicForm(Owner) {
  setObjectName(QStringLiteral("HeaderEd"));
  setWindowTitle(QStringLiteral("Edit Header Field"));
  auto *outer = new QVBoxLayout(this);
  Book = new QTabWidget(this);
  outer->addWidget(Book, 1);

  tsGeneral = new QWidget(Book);
  auto *general = new QVBoxLayout(tsGeneral);
  eName = new QLineEdit(tsGeneral);
  eHandle = new QLineEdit(tsGeneral);
  auto *nameLabel = new QLabel(QStringLiteral("&Display this header field as"), tsGeneral);
  nameLabel->setBuddy(eName);
  auto *handleLabel = new QLabel(QStringLiteral("&RFC Name (as it is used in the RFC 822 header)"), tsGeneral);
  handleLabel->setBuddy(eHandle);
  cbAddrList = Box("This field is an &address list", tsGeneral);
  cbEditor = Box("Allow to &edit this field in the Message Editor", tsGeneral);
  cbScroll = Box("Display this field on the scrollable part of the header pane", tsGeneral);
  // The list type is spelled out because the pointers are of different classes, from which a bare
  // braced list could not deduce one type. The order here is the order on the sheet.
  for (QWidget *w : std::initializer_list<QWidget *>{nameLabel, eName, handleLabel, eHandle, cbAddrList, cbEditor,
                                                     cbScroll})
    general->addWidget(w);
  general->addStretch();
  Book->addTab(tsGeneral, QStringLiteral("General"));

  tsEdit = new QWidget(Book);
  auto *edit = new QVBoxLayout(tsEdit);
  cbHistory = Box("Track history of this field", tsEdit);
  auto *typing = new QGroupBox(QStringLiteral("While-you-type actions"), tsEdit);
  auto *typingRows = new QVBoxLayout(typing);
  cbAutocompleteHistory = Box("Complete automatically ", typing);
  cbSuggestHistory = Box("Display suggestion list", typing);
  typingRows->addWidget(cbAutocompleteHistory);
  typingRows->addWidget(cbSuggestHistory);
  edit->addWidget(cbHistory);
  edit->addWidget(typing);
  edit->addStretch();
  Book->addTab(tsEdit, QStringLiteral("Editing"));

  tsAddrEdit = new QWidget(Book);
  auto *addr = new QVBoxLayout(tsAddrEdit);
  addr->addWidget(new QLabel(QStringLiteral("These are common options for all address list fields."), tsAddrEdit));
  auto *addrTyping = new QGroupBox(QStringLiteral("While-you-type actions"), tsAddrEdit);
  auto *addrRows = new QFormLayout(addrTyping);
  cbAddrSuggest = Box("&Display list of suggestions from", addrTyping);
  cbSuggestSource = SourceList(addrTyping);
  cbAutocompleteAddress = Box("Complete addresses automatically from", addrTyping);
  cbACSource = SourceList(addrTyping);
  cbACSource->setEnabled(false);
  addrRows->addRow(cbAddrSuggest, cbSuggestSource);
  addrRows->addRow(cbAutocompleteAddress, cbACSource);
  addr->addWidget(addrTyping);
  cbSeparateAddrHistory = Box("&Use separate history list for each field", tsAddrEdit);
  addr->addWidget(cbSeparateAddrHistory);
  addr->addStretch();
  Book->addTab(tsAddrEdit, QStringLiteral("Editing"));

  auto *row = new QHBoxLayout;
  bOK = new QPushButton(QStringLiteral("&OK"), this);
  bOK->setDefault(true);
  bCancel = new QPushButton(QStringLiteral("Cancel"), this);
  bHelp = new QPushButton(QStringLiteral("Help"), this);
  row->addStretch();
  row->addWidget(bOK);
  row->addWidget(bCancel);
  row->addWidget(bHelp);
  outer->addLayout(row);

  connect(bOK, &QPushButton::clicked, this, [this] { bOKClick(); });
  connect(bCancel, &QPushButton::clicked, this, [this] { reject(); });
  connect(bHelp, &QPushButton::clicked, this, [] {
    TMessageBoxRequest r;
    r.HelpContext = kHeaderEdHelpTopic;
    MsgBoxHelpCallback(r);
  });
  // toggled also fires for changes made by setChecked, so SetData runs cbAddrListClick through
  // these connections too, while only some of the boxes are filled.
  for (QCheckBox *b : {cbAddrList, cbEditor, cbHistory, cbAddrSuggest, cbAutocompleteAddress})
    connect(b, &QCheckBox::toggled, this, [this] { cbAddrListClick(); });
}

THeaderEd::~THeaderEd() = default;

void THeaderEd::cbAddrListClick() {
  // The flags are matched by position, and bOKClick fills V.Boxes in the same order, so the two
  // lists have to change together.
  const THeaderEdVisibility V = HeaderEdVisibility(
      {cbAddrList->isChecked(), cbEditor->isChecked(), cbHistory->isChecked(), cbAddrSuggest->isChecked(),
       cbAutocompleteAddress->isChecked()});
  Book->setTabVisible(Book->indexOf(tsEdit), V.EditSheet);
  // fAddrSheetHidden overrules the box: a standard Reply-To with both flags set has its
  // address-list box checked, yet this sheet stays hidden.
  Book->setTabVisible(Book->indexOf(tsAddrEdit), V.AddrEditSheet && !fAddrSheetHidden);
  // Disabling leaves the check marks as they are, and bOKClick passes them on even while these two
  // are greyed.
  cbAutocompleteHistory->setEnabled(V.HistoryOptions);
  cbSuggestHistory->setEnabled(V.HistoryOptions);
  cbSuggestSource->setEnabled(V.SuggestSource);
  cbACSource->setEnabled(V.CompleteSource);
}

// The pointer is kept for bOKClick, so the field must outlive its use by the form. With null
// nothing is filled and OK does nothing. The locks set for a standard field are not lifted by a
// later call, so each field needs a new form.
void THeaderEd::SetData(TRFCHeader *AH, bool IsStandard) {
  H = AH;
  if (!H) return;
  eName->setText(QString::fromStdU16String(H->GetWStr(TRFCHeader::rhDisplayName)));
  eHandle->setText(QString::fromStdString(H->Name()));
  // The flag names differ from the captions: rhDecode holds the address-list box, rhPickList the
  // editor box and rhGroup the scrollable-part box.
  cbAddrList->setChecked(H->GetBool(TRFCHeader::rhDecode));
  cbEditor->setChecked(H->GetBool(TRFCHeader::rhPickList));
  cbScroll->setChecked(H->GetBool(TRFCHeader::rhGroup));
  cbHistory->setChecked(H->GetBool(rfcheader::History));
  cbAutocompleteHistory->setChecked(H->GetBool(rfcheader::AutocompleteHistory));
  cbSuggestHistory->setChecked(H->GetBool(rfcheader::SuggestHistory));
  cbSeparateAddrHistory->setChecked(SeparateAddrHistory);
  cbAddrSuggest->setChecked(AddrSuggestList);
  cbSuggestSource->setCurrentIndex(AddrSuggestSource);
  cbAutocompleteAddress->setChecked(AddrComplete);
  cbACSource->setCurrentIndex(AddrCompleteSource);
  if (IsStandard) {
    eName->setReadOnly(true);
    eName->setText(QString::fromStdU16String(H->GetDisplayNameW()));
    eHandle->setReadOnly(true);
    cbAddrList->setEnabled(false);
    cbEditor->setEnabled(false);
  }
  // This call also settles fAddrSheetHidden, so it has to come before cbAddrListClick, which reads
  // it.
  const int Page = HeaderEdStartPage(IsStandard, {cbAddrList->isChecked(), cbEditor->isChecked()}, H->Name(),
                                     fAddrSheetHidden);
  // Called directly because setChecked emits nothing when a box already had that state, and
  // because fAddrSheetHidden may just have changed.
  cbAddrListClick();
  // Selected last, since hiding the current tab makes the tab widget move to another one. Page 1
  // is tsEdit, 2 is tsAddrEdit, and other values mean the General sheet.
  Book->setCurrentWidget(Page == 1 ? tsEdit : Page == 2 ? tsAddrEdit : tsGeneral);
}

void THeaderEd::bOKClick() {
  if (!H) return;
  THeaderEdValues V;
  V.DisplayName = eName->text().toStdU16String();
  V.RfcName = Utf16ToUtf8(eHandle->text().toStdU16String());
  V.Boxes = {cbAddrList->isChecked(), cbEditor->isChecked(), cbHistory->isChecked(), cbAddrSuggest->isChecked(),
             cbAutocompleteAddress->isChecked()};
  V.Scroll = cbScroll->isChecked();
  V.AutocompleteHistory = cbAutocompleteHistory->isChecked();
  V.SuggestHistory = cbSuggestHistory->isChecked();
  // The user-defined fields are the ones whose kind can be changed.
  if (!ApplyHeaderEdit(*H, V, cbAddrList->isEnabled(), OnCheck)) return;
  // Reached only once the field has taken the values; after a refusal these members keep what the
  // caller put in.
  SeparateAddrHistory = cbSeparateAddrHistory->isChecked();
  AddrSuggestList = cbAddrSuggest->isChecked();
  AddrSuggestSource = cbSuggestSource->currentIndex();
  AddrComplete = cbAutocompleteAddress->isChecked();
  AddrCompleteSource = cbACSource->currentIndex();
  accept();
}

bool EditHeaderFieldDialog(TRFCHeader &F, bool BuiltIn, const std::function<bool(TRFCHeader &)> &Check,
                           QWidget *Owner) {
  TWorkplaceSettings &W = WorkplaceSettings();
  THeaderEd D(Owner);
  D.AfterConstruction();
  // The options go in before SetData, which copies them into the controls. Set later they would
  // not show, and OK would overwrite them with what the controls hold.
  D.SeparateAddrHistory = W.SeparateAddressHistory;
  D.AddrSuggestList = W.AddressSuggestions;
  D.AddrSuggestSource = W.AddressSuggestionSource;
  D.AddrComplete = W.AutocompleteEnabled;
  D.AddrCompleteSource = W.AutoCompleteSource;
  D.OnCheck = Check;
  D.SetData(&F, BuiltIn);
  if (D.exec() != QDialog::Accepted) return false;
  W.SeparateAddressHistory = D.SeparateAddrHistory;
  W.AddressSuggestions = D.AddrSuggestList;
  W.AddressSuggestionSource = D.AddrSuggestSource;
  W.AutocompleteEnabled = D.AddrComplete;
  W.AutoCompleteSource = D.AddrCompleteSource;
  return true;
}
