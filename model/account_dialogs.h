#pragma once
// The dialogs that the model shows: the password prompts, the confirmation
// dialog, the account choice and the folder browser. The account and message
// dialogs of their own subsystem replace these hooks when it initialises;
// until then the defaults ask through the message-box presenter (input and
// choice boxes), and the folder browser is the Qt folder dialog when the
// interface runs (nothing is chosen without it).

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "foundation/message_boxes.h"

class TUser;

// The confirmation dialog's flags: buttons in the low 4 bits (0 OK, 1 OK and
// Cancel, 3 Yes, No and Cancel, 4 Yes and No), the second button as default
// with 0x100, the icon by 0x10 to 0x40, a check box with 0x1000000.
constexpr std::uint32_t kConfirmWithCheckBox = 0x1000000;

struct TConfirmationRequest {
  std::u16string Caption;
  std::u16string Message;
  std::u16string CheckText;  // the check box's text (with kConfirmWithCheckBox)
  bool *Check = nullptr;     // read and set by the dialog (with kConfirmWithCheckBox)
  std::uint32_t Flags = 0;
  std::u16string CustomButton;  // an extra button's caption, or empty
  HWND Owner = 0;
};

struct TAccountDialogServices {
  // The password prompt: true on OK with the typed text in Buffer (at most MaxLen characters).
  std::function<bool(const std::u16string &Caption, const std::u16string &Prompt, std::u16string &Buffer,
                     int MaxLen, std::uint32_t Flags, HWND Owner)>
      QueryPassword;
  // The password prompt used as an input dialog (a line of text, with an
  // optional list shown under ListCaption); the modal result (1 OK, 2 Cancel).
  std::function<int(const std::u16string &Caption, const std::u16string &Prompt, std::u16string &Text,
                    const std::vector<std::u16string> &List, const std::u16string &ListCaption, HWND Owner,
                    int MaxLen)>
      EnterPasswordEx;
  // The confirmation dialog; the modal result (1 OK, 2 Cancel, 6 Yes, 7 No).
  std::function<int(const TConfirmationRequest &Request)> ConfirmationDlgShowWith;
  // "Select the Account": true on OK with the chosen account in U (U holds
  // the preselected one); OfferMailTo offers making it the "mailto" account.
  std::function<bool(TUser *&U, bool OfferMailTo)> UserSelectDlg;
  // "Select accounts": the chosen accounts' names as a text (Accs holds the chosen ones on entry).
  std::function<bool(std::u16string &Accs)> SelectAccs;
  // The folder browser: true with the chosen folder in Path (Path holds the
  // initial one, or is empty); Root, when not empty, is the folder it starts from.
  std::function<bool(const std::u16string &Caption, std::u16string &Path, const std::u16string &Root, HWND Owner)>
      BrowseForFolder;
};
// The table with the defaults in place for every hook not yet filled.
TAccountDialogServices &AccountDialogServices();
// Puts the defaults back (tests).
void ResetAccountDialogServices();

// Calls of the table (the default when a hook is empty).
bool QueryPassword(const std::u16string &Caption, const std::u16string &Prompt, std::u16string &Buffer, int MaxLen,
                   std::uint32_t Flags, HWND Owner);
int EnterPasswordEx(const std::u16string &Caption, const std::u16string &Prompt, std::u16string &Text,
                    const std::vector<std::u16string> &List, const std::u16string &ListCaption, HWND Owner,
                    int MaxLen);
int ShowConfirmationDlg(const TConfirmationRequest &Request);
bool ShowUserSelectDlg(TUser *&U, bool OfferMailTo = false);
bool ShowSelectAccs(std::u16string &Accs);

// The folder browser: the initial path is used only when it is an existing
// folder; the chosen path, or empty when nothing was chosen.
std::u16string BrowseForFolder(const std::u16string &Caption, const std::u16string &InitialPath, HWND Owner);
// The same rooted at a special folder (GetSpecialFolder's numbers; 0 for no root).
std::u16string BrowseForFolder(const std::u16string &Caption, const std::u16string &InitialPath, HWND Owner,
                               int RootCsidl);
