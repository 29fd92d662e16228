#pragma once
// "Forward of multiple messages": whether several messages forwarded at once
// open one editor each, go as attachments of one message, or are each sent
// unedited to addresses typed here (with their input history "FwdAddr" and
// the address picker), and with which delivery.

#include <QDialog>

#include <functional>
#include <string>

#include "dialogs/multi_forward.h"

class QComboBox;
class QLabel;
class QPushButton;
class QRadioButton;
class TInputHistory;
class TUser;

class TMultiForwarder : public QDialog {
  Q_OBJECT
public:
  TMultiForwarder(TUser *U, TInputHistory *History, QWidget *Owner = nullptr);

  // The answer's flags after OK (kMultiFwd...); 0 before.
  int Flags() const { return fFlags; }
  // The address text, trimmed.
  std::u16string Address() const;
  void SetAddress(const std::u16string &A);
  void BrowseClick();
  void accept() override;

  QRadioButton *cbSeparate = nullptr, *rbForwardMIME = nullptr, *cbSingle = nullptr;
  QComboBox *eAddr = nullptr, *cbDelivery = nullptr;
  QPushButton *bBrowse = nullptr, *bOK = nullptr, *bCancel = nullptr;
  QLabel *lbDelivery = nullptr;

private:
  void ModeClicked();

  TUser *fUser;
  TInputHistory *fHistory;
  int fFlags = 0;
};

// The address picker that "&Browse..." opens over the address text, true on
// OK (the program fills it with the address book's; unset it does nothing).
std::function<bool(TUser *U, std::u16string &Text, QWidget *Owner)> &MultiForwardAddressPicker();

// Shows the dialog modally: the flags (0 when cancelled) with the address
// text in Address; OK stores the text in the history.
int AskMultiForward(TUser *U, std::u16string &Address, TInputHistory *History, QWidget *Owner);
