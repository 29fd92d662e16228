#pragma once
// A question the user can switch off (TConfirmation), asked through the
// confirmation dialog, and the start-up step that registers the program's
// questions with the configuration database's storage (TConfirmationStorage,
// config/config_db_items.h).

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "config/config_db_items.h"
#include "foundation/text_format.h"
#include "platform/message_loop.h"

enum TConfirmationOption : std::uint32_t {
  cfoDisplayCheck = 1u << 0,      // show the check box
  cfoCheckEnable = 1u << 1,       // the check box shows and sets IsEnabled
  cfoNegativeFirst = 1u << 2,     // the second, negative button is the default
  cfoTypeWarning = 1u << 3,       // the icon
  cfoTypeConfirmation = 1u << 4,
  cfoTypeError = 1u << 5,
  cfoTypeInfo = 1u << 6,
};
using TConfirmationOptions = std::uint32_t;

// Flags of the confirmation dialog: buttons in the low 4 bits (0 OK, 1 OK and
// Cancel, 3 Yes, No and Cancel, 4 Yes and No), 0x100 the second button as
// default, 0x10 to 0x40 the icon, 0x1000000 a check box.
constexpr std::uint32_t kConfirmShowCheck = 0x1000000;

// What the confirmation dialog is shown with.
struct TConfirmationDlgRequest {
  std::u16string Caption;
  std::u16string Message;
  bool *Check = nullptr;  // read and set by the dialog when it shows the check box
  std::uint32_t Flags = 0;
  std::u16string CustomButton;  // empty: none
  std::u16string CheckText;
  HWND Owner = 0;
};

// The confirmation dialog; the account model hands it on to its own
// confirmation dialog, which the account, folder and message dialogs fill.
// Without the model a message box without the check box asks (the check
// variable keeps its value). Answers the modal result (1 OK, 2 Cancel, 6 Yes, 7 No).
struct TConfirmationDialogHooks {
  std::function<int(const TConfirmationDlgRequest &Request)> ShowWith = [](const TConfirmationDlgRequest &R) {
    return ShowConfirmationMessageBox(R);
  };
  static int ShowConfirmationMessageBox(const TConfirmationDlgRequest &R);
};
TConfirmationDialogHooks &ConfirmationDialogHooks();

class TConfirmation {
public:
  TConfirmation(std::int32_t ID, TConfirmationOptions Options, int NameID, int CaptionID, int MsgID, int CheckID);
  virtual ~TConfirmation() = default;

  // The stored value of the number, true when the storage holds none (or there is no storage).
  virtual bool IsEnabled();
  // Stores the value in the storage (marking it modified); nothing without a storage.
  virtual void SetIsEnabled(bool V);
  // Shows the dialog with the question Text; with cfoCheckEnable the check
  // starts as IsEnabled and, unless the answer is Cancel, becomes the new
  // IsEnabled, written to the store at once when it changed the storage.
  virtual int ShowDialog(HWND Owner, const std::u16string &Text, bool &Check, std::uint32_t Flags);
  virtual bool AvailableForUser() { return true; }
  // The name shown in the preferences list.
  virtual std::u16string DisplayName();

  bool OKCancel(HWND Owner);
  bool OKCancel(HWND Owner, const std::vector<TFormatArg> &Args);
  bool OKCancelCheck(HWND Owner, bool &Check);
  bool OKCancelCheck(HWND Owner, const std::vector<TFormatArg> &Args, bool &Check);
  void OKCheck(HWND Owner, bool &Check);
  void OKCheck(HWND Owner, const std::vector<TFormatArg> &Args, bool &Check);
  int YesNoCancel(HWND Owner);
  int YesNoCancel(HWND Owner, const std::vector<TFormatArg> &Args);
  int YesNoCancelCheck(HWND Owner, bool &Check);
  int YesNoCancelCheck(HWND Owner, const std::vector<TFormatArg> &Args, bool &Check);
  bool YesNo(HWND Owner);
  bool YesNo(HWND Owner, const std::vector<TFormatArg> &Args);
  bool YesNoCheck(HWND Owner, bool &Check);
  bool YesNoCheck(HWND Owner, const std::vector<TFormatArg> &Args, bool &Check);

  std::int32_t ID() const { return fID; }
  TConfirmationOptions Options() const { return fOptions; }

  TConfirmationStorage *fStorage = nullptr;

private:
  // The question, filled with Args when there are any.
  std::u16string Question(const std::vector<TFormatArg> *Args);

  int fNameID, fCaptionID, fMsgID, fCheckID;
  std::int32_t fID;
  TConfirmationOptions fOptions;
};

// The text of a message number of the confirmations: the loaded language's
// text, else the program's English one.
std::u16string ConfirmationText(int MsgID);

// Registers the program's questions with a storage (the start-up step does
// it on the configuration database's storage).
void RegisterAllConfirmations(TConfirmationStorage *Storage);
