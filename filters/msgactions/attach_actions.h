#pragma once
// The attachment actions of the message viewer: saving attachments (one by
// one with a save dialog, or several into one chosen folder), opening and
// printing them from the private temporary folder, handing copies to a new
// message editor, and deleting parts from the stored message.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "filters/msgactions/message_actions.h"
#include "net/tasks/task_executor.h"

class TAttach;
class TMsgContent;
class TUser;
class TDosStream;

// Values of the attachment actions.
namespace attachv {
constexpr std::int32_t OwnerForm = 402;
constexpr std::int32_t Folder = 403;
constexpr std::int32_t Content = 404;   // TMsgContent, one use handed to the action
constexpr std::int32_t EditorList = 435;
constexpr std::int32_t Multiple = 496;
constexpr std::int32_t ViewFrame = 497;
constexpr std::int32_t Account = 499;
constexpr std::int32_t List = 500;      // std::vector<TAttach *>, owned by the action
constexpr std::int32_t DeleteCount = 400099;
constexpr std::int32_t DeletePos = 400100;
constexpr std::int32_t DeleteSize = 410100;
}  // namespace attachv

using TAttachPtrList = std::vector<TAttach *>;

// The file name under which an attachment is written: date slashes become
// "-", other slashes "_" (names with ":" keep theirs until the name is cut to
// its last part), then a safe single name.
std::u16string AttachmentSaveName(const std::u16string &FileName);

// Creates Name in Dir, else "stem(1).ext" ... "stem(999).ext", the first
// that does not exist; nullptr when all 1000 are taken or none can be made.
std::unique_ptr<TDosStream> CreateNumberedFile(const std::u16string &Dir, const std::u16string &Name);

enum TAttachSaveMode { asmSingleAttach, asmMultipleAttach, asmTmpAttach };

class TStdMsgProcessAttachAction;

// Hands out the file of each attachment and closes it.
class TSaveAttachUpdater : public TSyncTaskUpdater {
public:
  explicit TSaveAttachUpdater(TStdMsgProcessAttachAction *AAction);
  const char *ClassName() const override { return "TSaveAttachUpdater"; }
  bool CheckStop() override { return false; }
  void TaskRequestStream(TObject *ATask, TObject *AData, std::unique_ptr<TStream> &OutStream) override;
  void TaskGotStream(TObject *ATask, TObject *AData, std::unique_ptr<TStream> &OutStream) override;

  // The stream of the save mode for the attachment; nullptr when none.
  std::unique_ptr<TStream> StreamOfMode(TAttachSaveMode Mode, TAttach *A);

  std::u16string fSaveDir;
  TStdMsgProcessAttachAction *fAction;
  TUser *fUser = nullptr;
  TMailFolder *fFolder = nullptr;
  HWND fOwnerHandle = 0;
  TAttachSaveMode fSaveMode = asmSingleAttach;
};

// Writes each attachment to the temporary folder and opens or prints it.
class TShellOpenAttachUpdater : public TSaveAttachUpdater {
public:
  TShellOpenAttachUpdater(TStdMsgProcessAttachAction *AAction, const std::u16string &AVerb);
  const char *ClassName() const override { return "TShellOpenAttachUpdater"; }
  void TaskRequestStream(TObject *ATask, TObject *AData, std::unique_ptr<TStream> &OutStream) override;
  void TaskGotStream(TObject *ATask, TObject *AData, std::unique_ptr<TStream> &OutStream) override;

  bool fInSaveMode = false;
  std::u16string fOpenCmd;
};

// The attachment loop: one stream from the updater per attachment of list 500.
class TStdMsgProcessAttachAction : public TUpdaterMsgAction {
public:
  using TUpdaterMsgAction::TUpdaterMsgAction;
  ~TStdMsgProcessAttachAction() override;
  const char *ClassName() const override { return "TStdMsgProcessAttachAction"; }
  bool AddFolderIdx(TMailFolder *F, std::int32_t Idx, std::int32_t AUID, std::int32_t AServerUID) override;
  void MainAction() override;
  bool Terminate() override {
    fStopped = true;
    return true;
  }
  // The updater the loop reports to.
  virtual TTaskUpdater *MakeUpdater() { return nullptr; }
  bool fStopped = false;
};

class TStdMsgSaveAttachAction : public TStdMsgProcessAttachAction {
public:
  using TStdMsgProcessAttachAction::TStdMsgProcessAttachAction;
  const char *ClassName() const override { return "TStdMsgSaveAttachAction"; }
  TTaskUpdater *MakeUpdater() override { return new TSaveAttachUpdater(this); }
};

class TStdMsgOpenAttachAction : public TStdMsgProcessAttachAction {
public:
  using TStdMsgProcessAttachAction::TStdMsgProcessAttachAction;
  const char *ClassName() const override { return "TStdMsgOpenAttachAction"; }
  TTaskUpdater *MakeUpdater() override { return new TShellOpenAttachUpdater(this, u"open"); }
};

class TStdMsgPrintAttachAction : public TStdMsgProcessAttachAction {
public:
  using TStdMsgProcessAttachAction::TStdMsgProcessAttachAction;
  const char *ClassName() const override { return "TStdMsgPrintAttachAction"; }
  TTaskUpdater *MakeUpdater() override { return new TShellOpenAttachUpdater(this, u"print"); }
};

// Copies the attachments and opens a new message editor with them.
class TStdMsgResendAttachAction : public TUpdaterMsgAction {
public:
  using TUpdaterMsgAction::TUpdaterMsgAction;
  ~TStdMsgResendAttachAction() override;
  const char *ClassName() const override { return "TStdMsgResendAttachAction"; }
  void MainAction() override;
  bool Terminate() override {
    fStopped = true;
    return true;
  }
  bool fStopped = false;
};

// Rewrites the stored message without the chosen parts, under a new index.
class TStdMsgDeleteAttachAction : public TUpdaterMsgAction {
public:
  using TUpdaterMsgAction::TUpdaterMsgAction;
  // Frees the attachment list and the content use the view frame hands over.
  ~TStdMsgDeleteAttachAction() override;
  const char *ClassName() const override { return "TStdMsgDeleteAttachAction"; }
  bool AddMsg(TMailMessage *M) override;
  bool AddFolderIdx(TMailFolder *F, std::int32_t Idx, std::int32_t AUID, std::int32_t AServerUID) override;
  int MessageCount() override { return fFolder ? 1 : 0; }
  std::vector<TMailFolder *> KeptFolders() override { return {fFolder}; }
  bool RebindFolders(const TFolderRebind &Rebind) override { return RebindFolder(fFolder, Rebind); }
  void MainAction() override;
  TMailFolder *fFolder = nullptr;
  std::int32_t fIndex = -1;
};

// Registers the attachment keywords for local folders.
void RegisterAttachMsgActions();
