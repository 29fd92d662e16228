#pragma once
// The scheduler action "Watch and Send files": each time its event fires it
// looks into a folder for files matching its masks and mails them (all in one
// message or one message per file) or imports them as messages into a mail
// folder, or neither; then it moves, renames or deletes the files it took,
// and it can skip the event's later actions depending on whether it found
// any. It shares the new message action's mailing values and recipient rules.

#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "organizer/new_msg_action.h"

class TMailFolder;

// The action's values beyond the mailing ones (the UTF-16 template is 33 here).
namespace sfav {
constexpr std::int32_t SearchDir = 15, SubDir = 16, FileMask = 17, UseFileMask = 18, ExcludeFileMask = 19,
                       UseExcludeFileMask = 20, RenameFile = 21, NameRenameFile = 22, MoveFile = 23,
                       DirMoveFile = 24, AutoCreateDir = 25, KillFile = 26, SeparateSendFile = 27,
                       NotFoundStopNextAction = 28, FoundStopNextAction = 29, ConnectIfNeed = 30,
                       DisconnectAfter = 31, TemplateW = 33, SearchDirW = 34, NameRenameFileW = 35, FileMaskW = 36,
                       ExcludeFileMaskW = 37, DirMoveFileW = 38, Import = 39, ImportFolder = 40,
                       CheckExclusive = 41, DoNothing = 42;
}  // namespace sfav

// The mask list of a text: pieces between ";" and ",", trimmed, empty ones dropped.
std::vector<std::u16string> SplitMaskList(const std::u16string &Masks);

// The files of a folder that match the include masks and none of the
// exclude masks (whole name, any case), full paths in the order found: the
// folder's own by name, then with Recursive each sub-folder's in the order
// they were queued. Symbolic links are neither taken nor followed. With
// CheckExclusive a file another program holds a lock on is left out.
class TFileFinder {
public:
  TFileFinder(const std::u16string &Folder, bool CheckExclusive, bool Recursive, const std::u16string &ExcludeMasks,
              const std::u16string &IncludeMasks);
  std::vector<std::u16string> Files;
};

class TSendFileAction : public TNewMsgAction {
public:
  const char *ClassName() const override { return "TSendFileAction"; }
  std::u16string GetNameW() const override;
  int ID() const override { return 5; }
  void Init() override {}
  bool Edit(TObject *AOwner) override;
  void Execute(bool &Stop) override;
  TTPropertyArray PropertyIndex() override;
  std::int32_t TemplateWIdx() const override { return sfav::TemplateW; }

  // A text value with its 8-bit twin: both written; read from the UTF-16 one, else the 8-bit one.
  std::u16string BackedText(std::int32_t WIdx, std::int32_t AIdx);
  void SetBackedText(std::int32_t WIdx, std::int32_t AIdx, const std::u16string &S);
  // The files the action would take now.
  TFileFinder GetFileList();

  static std::function<bool(TObject *Owner, TSendFileAction &Action)> &EditHook();

protected:
  std::u16string DefaultTemplate() const override;

private:
  void MailBatch(TUser *U, const std::vector<std::u16string> &Batch, bool &EndRun);
  void PostProcess(const std::vector<std::u16string> &Batch);
};

// Stores the file in the folder: a Unix mailbox ("From " at its start, 31
// bytes at least) message by message, anything else as one message.
void ImportFileIntoFolder(TMailFolder *Folder, const std::u16string &FileName);
// The first of Name, Name.1, Name.2, ... that does not exist in Folder.
std::u16string FreeFileName(const std::u16string &Folder, const std::u16string &Name);
// Set while a send-file action runs anywhere in the program.
bool SendFileBusy();
