#pragma once
// Attachments as files: the temporary copies that another program opens or
// prints (in the folder "pellam" of the private temporary folder, emptied at
// the next start), saving to a file the user chose, and the anti-virus check
// of a copy or a saved file. The TAttach operations themselves are declared
// with the class (model/attachments.h).

#include <cstdint>
#include <functional>
#include <string>

#include "foundation/exceptions.h"
#include "model/account_services.h"
#include "model/attachments.h"
#include "platform/message_loop.h"

class TUser;

// The user cancelled the save dialog (silent, like every EAbort).
PELLAM_EXCEPTION_CLASS(EAttachSaveCancel, EAbort);


// Log events of the check of an attachment file.
constexpr int kAVEventCheckSaved = 82;
constexpr int kAVEventCheckOpened = 83;

// What attachment files need of other subsystems. The windows, the plug-in
// layer's checkers and the account services fill the hooks; the defaults
// cancel the dialog and find no checker.
struct TAttachFileServices {
  // The save-file dialog: true with the chosen path in Path.
  std::function<bool(HWND Owner, const std::u16string &Title, const std::u16string &InitialDir,
                     const std::u16string &ProposedName, std::u16string &Path)>
      SaveFileDialog = [](HWND, const std::u16string &, const std::u16string &, const std::u16string &,
                          std::u16string &) { return false; };
  // The anti-virus options: check attachments before they are saved / opened.
  std::function<bool()> AVCheckBeforeSave = [] { return false; };
  std::function<bool()> AVCheckBeforeOpen = [] { return false; };
  // The checkers over a file and over a data stream (codes above).
  std::function<int(const std::u16string &File, std::u16string &Report)> AVCheckFile =
      [](const std::u16string &F, std::u16string &R) { return ::AVCheckFile(F, R); };
  std::function<int(TStream &Data, std::u16string &Report)> AVCheckMessageStream =
      [](TStream &S, std::u16string &R) { return ::AVCheckMessageStream(S, R); };
  // The account's report of a check result: true for a clean object or no
  // checker; unset: the account services' ReportAVResult.
  std::function<bool(TUser *User, const std::u16string &Report, int Code, bool Show, HWND Owner)> ReportAVResult;
};
TAttachFileServices &AttachFileServices();

// The last folder the save dialog wrote into (shared by the dialogs that
// save attachments; empty at start).
std::u16string LastAttachmentDir();
void SetLastAttachmentDir(const std::u16string &Dir);

// The attachments' temporary folder with a trailing "/", created (mode 0700)
// when missing; empty when it cannot be had or is no folder of this user.
std::u16string AttachTempFolder();

// A file name from a message as one safe name: characters that a name may
// not hold (controls, DEL, " * / : < > ? \ |) become "_", and "." or ".."
// are no name. An empty name stays empty.
std::u16string SafeAttachmentFileName(const std::u16string &Name);

// The anti-virus check of a file that an attachment became (event 82 on
// saving, 83 on opening, with the attachment's name and the path). True when
// the file may be used.
bool AVCheckAttachmentFile(const std::u16string &AttachName, const std::u16string &Path, int EventId, TUser *User,
                           HWND Owner);

// The print program (the "lp" of the print system unless replaced; tests put
// a recording script in its place). It is run as: program -- file.
void SetAttachPrintProgram(std::string Program);
// Runs the print program on File: 0, or a system error number (ENOENT when
// the print program is not installed).
std::uint32_t PrintAttachmentFile(const std::u16string &File);
