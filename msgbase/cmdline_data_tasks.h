#pragma once
// The command-line tasks that carry data, over the accounts, folders and
// message bases: "/MAIL" makes a message from parameters, "/IMPORT" stores
// message files (or a Unix mailbox) in a folder, "/EXPORT" writes a folder's
// messages to numbered files or a Unix mailbox, "/FOCUS" selects a folder,
// "/CARDFILE" submits a card file, and the LDIF switches hand an address-book
// job to the main window. They run on the command-line queue thread and fill
// the command line's DataTask hook (foundation/cmdline_tasks.h).

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/cmdline_data_params.h"
#include "foundation/locks.h"
#include "platform/object.h"

class TMailFolder;
class TUser;

// Window messages and requests the tasks post: 3005 folder changed, 3141
// with wParam 1970 the LDIF job, request 8 select a folder, request 50 a
// card file to submit.
inline constexpr std::uint32_t WM_CMDLINE_LDIF_JOB = 3141;
inline constexpr std::uintptr_t kLdifJobParam = 1970;
inline constexpr std::uintptr_t kRequestSelectFolder = 8, kRequestCardFile = 50;

// The job text registered while an import or export runs.
inline constexpr char16_t kImportExportJob[] = u"Importing/Exporting messages from a command line";

// An LDIF job for the address-book window, which runs and frees it on the
// main thread.
class TLdifImpExData : public TObject {
public:
  TLdifImpExData(bool AImport, const std::u16string &ABook, const std::u16string &AGroup, const std::u16string &AMask,
                 const std::u16string &ADir, const std::vector<std::u16string> &AFiles, bool ADelete);
  std::u16string _Dir;
  std::vector<std::u16string> _Files;
  std::u16string _book, _group, _mask;
  bool _DoImport = false;
  bool _Delete = false;
};

// A card file for the main window's submission queue; Event (when set) is
// signalled when the object is freed, so that a waiting task always goes on.
class TCmdLineCardFile : public TObject {
public:
  ~TCmdLineCardFile() override;
  TUser *User = nullptr;
  bool AutoSubmit = false, DelDataFile = false;
  std::u16string CardFileName, CardFileData;
  TEventHandle Event;
};

// The files a mask names that are no directories, in directory order; a
// mask without wildcards names its file even when it does not exist.
std::vector<std::u16string> FilesOfMask(const std::u16string &Mask);

// "/MAIL" with the text after the switch.
void CmdLineMailTask(const std::u16string &Cmd);
// The template text "/MAIL" gives its maker.
std::u16string MakeCmdLineTemplate(const TCmdMailParams &P, TUser *U, TMailFolder *F);
// The import family with its kind and the text after the switch.
void CmdLineImportTask(TxCmdParamType Kind, const std::u16string &Cmd);
// The two halves of the import and export work on a found folder.
void ImportFilesToFolder(const TCmdImportParams &P, TMailFolder *F);
void ExportFolderMessages(const TCmdImportParams &P, TMailFolder *F);

// Fills the command line's DataTask hook.
void InstallCmdLineDataTasks();
