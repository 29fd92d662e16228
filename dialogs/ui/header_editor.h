#pragma once
// "Edit Header Field": one entry of the header fields that the header pane
// and the message editor show, with its editing options. The preferences'
// header list opens it for a new field and for the one chosen
// (EditHeaderFieldDialog); its address-list options are common to every
// address field.

#include <functional>
#include <string>

#include "widgets/ui/basic_form.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class QTabWidget;
class TRFCHeader;

class THeaderEd : public TBasicForm {
  Q_OBJECT
public:
  explicit THeaderEd(QWidget *Owner = nullptr);
  ~THeaderEd() override;

  // Binds the dialog to AH and fills it; set the five address options first.
  // A standard field's names and kind cannot be changed.
  void SetData(TRFCHeader *AH, bool IsStandard);
  // OK: the values into the field and the address options; stays open when OnCheck refuses.
  void bOKClick();
  // The sheets shown and the options enabled as the boxes say.
  void cbAddrListClick();

  // The options of every address field, in and out.
  bool SeparateAddrHistory = false, AddrSuggestList = true, AddrComplete = true;
  int AddrSuggestSource = 4, AddrCompleteSource = 2;
  // The caller's check of a user-defined field; false keeps the dialog open.
  std::function<bool(TRFCHeader &)> OnCheck;

  QTabWidget *Book = nullptr;
  QWidget *tsGeneral = nullptr, *tsEdit = nullptr, *tsAddrEdit = nullptr;
  QLineEdit *eName = nullptr, *eHandle = nullptr;
  QCheckBox *cbAddrList = nullptr, *cbEditor = nullptr, *cbScroll = nullptr, *cbHistory = nullptr,
            *cbAutocompleteHistory = nullptr, *cbSuggestHistory = nullptr, *cbAddrSuggest = nullptr,
            *cbAutocompleteAddress = nullptr, *cbSeparateAddrHistory = nullptr;
  QComboBox *cbSuggestSource = nullptr, *cbACSource = nullptr;
  QPushButton *bOK = nullptr, *bCancel = nullptr, *bHelp = nullptr;

private:
  TRFCHeader *H = nullptr;
  bool fAddrSheetHidden = false;
};

// The editor over F with the workplace's address options; on OK they are
// taken back. BuiltIn: a standard field. True for OK.
bool EditHeaderFieldDialog(TRFCHeader &F, bool BuiltIn, const std::function<bool(TRFCHeader &)> &Check,
                           QWidget *Owner);
