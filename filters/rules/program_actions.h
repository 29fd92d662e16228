#pragma once
// Filter actions that reach outside the message store: an external program
// or a plug-in run on the message, its attachments saved to disk, a sound,
// decryption and the export of its signature.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "filters/engine/msg_source_ops.h"
#include "filters/rules/filter_actions.h"
#include "foundation/date_time.h"

class TFilterRunExternalAction : public TFilterAction {
public:
  bool Edit(IActionDialog &D) override;
  const char *ClassName() const override { return "TFilterRunExternalAction"; }
  void Execute(TMsgSource *AMsg, TFilterActionExecuteResult &Res) override;
  std::u16string GetText() override;
  void SetText(const std::u16string &AText, int &Pos) override;
  std::u16string IDName() override { return u"RunExternal"; }
  std::uint32_t ID() override { return FilterNameHash(IDName()); }
  std::u16string GetMenuTextW() override;
  std::u16string GetDisplayTextW() override;
  bool NeedFullMessageToExecAction() override { return true; }
  bool FolderChanged(const std::u16string &OldName, const std::u16string &NewName, bool Partially) override;

  std::u16string CmdLine;
  std::u16string Folder;  // receives imported results
  TMsgFilterExternalOptions Options = 0;
};

class TFilterExtractFilesAction : public TFilterAction {
public:
  bool Edit(IActionDialog &D) override;
  const char *ClassName() const override { return "TFilterExtractFilesAction"; }
  void Execute(TMsgSource *AMsg, TFilterActionExecuteResult &Res) override;
  std::u16string GetText() override;
  void SetText(const std::u16string &AText, int &Pos) override;
  std::u16string IDName() override { return u"ExtractFiles"; }
  std::uint32_t ID() override { return FilterNameHash(IDName()); }
  std::u16string GetMenuTextW() override;
  std::u16string GetDisplayTextW() override;
  bool NeedFullMessageToExecAction() override { return true; }

  std::u16string DirW;
  std::u16string AltDirW;
  TMsgFilterExtractExistMode Mode = eemIncrement;
  std::u16string Mask;  // empty: all files
  int DirMode = 0;      // 0 make the path, 1 nearest parent, 2 the alternative folder
};

// Runs a named plug-in on the message with its settings block. The plug-in
// subsystem fills the hook; without it nothing runs.
std::function<bool(TMsgSource &Msg, const std::u16string &Name, const std::vector<std::uint8_t> &Data)> &
FilterPluginRunHook();

class TFilterRunPluginAction : public TFilterAction {
public:
  bool Edit(IActionDialog &D) override;
  const char *ClassName() const override { return "TFilterRunPluginAction"; }
  void Execute(TMsgSource *AMsg, TFilterActionExecuteResult &Res) override;
  std::u16string GetText() override;
  void SetText(const std::u16string &AText, int &Pos) override;
  std::u16string IDName() override { return u"Plugin"; }
  std::uint32_t ID() override { return FilterNameHash(IDName()); }
  std::u16string GetMenuTextW() override;
  std::u16string GetDisplayTextW() override;
  bool NeedFullMessageToExecAction() override { return true; }

  std::u16string Name;
  std::vector<std::uint8_t> Data;  // the plug-in's settings
};

enum TMsgFilterPlayOption {
  fpoSystemSound, fpoTime, fpoDefault, fpoExclamation, fpoWarning, fpoAsterisk, fpoQuestion, fpoBeep
};
using TMsgFilterPlayOptions = std::uint8_t;

// The sounds a sound action plays.
enum TFilterSoundKind { fskWarning, fskInformation, fskQuestion, fskDefault, fskTone, fskFile };
// Plays the kind (the file for fskFile). Empty by default: system sounds go
// to PlayBeep, files to PlaySoundDyn, waiting for their end.
std::function<void(TFilterSoundKind Kind, const std::u16string &File)> &FilterSoundHook();

class TFilterSoundAction : public TFilterAction {
public:
  bool Edit(IActionDialog &D) override;
  const char *ClassName() const override { return "TFilterSoundAction"; }
  void Execute(TMsgSource *AMsg, TFilterActionExecuteResult &Res) override;
  std::u16string GetText() override;
  void SetText(const std::u16string &AText, int &Pos) override;
  std::u16string IDName() override { return u"PlaySound"; }
  std::uint32_t ID() override { return FilterNameHash(IDName()); }
  std::u16string GetMenuTextW() override;

  std::u16string Sound;
  TMsgFilterPlayOptions Options = 0;
  TTimeInterval Time;  // with fpoTime: when the sound may play
};

class TFilterDecryptAction : public TFilterAction {
public:
  bool Edit(IActionDialog &D) override;
  const char *ClassName() const override { return "TFilterDecryptAction"; }
  void Execute(TMsgSource *AMsg, TFilterActionExecuteResult &Res) override;
  std::u16string GetText() override;
  void SetText(const std::u16string &AText, int &Pos) override;
  std::u16string IDName() override { return u"decrypt"; }
  std::uint32_t ID() override { return FilterNameHash(IDName()); }
  std::u16string GetMenuTextW() override;
  std::u16string GetDisplayTextW() override;
  bool NeedFullMessageToExecAction() override { return true; }

  // The decryption options the fields ask for.
  TMsgSrcDecryptOptions DecryptOptions() const;

  bool SkipNoSign = false, StoreDecrypted = false;
  int StoreMode = 1;  // 0 replace, 1 add beside the original, 2 another folder
  std::u16string StoreFolderName;
  bool StoreDelOriginal = false, StoreAutoCreate = false, AllNonDecrypted = false, MoveNonDecrypted = false;
  std::u16string ND_FolderName;
  bool ND_FolderAutoCreate = false, SetNonDecryptedUserParam = false;
  std::u16string ND_UserParamName, ND_UserParamValue;
};

class TFilterExportSignatureAction : public TFilterAction {
public:
  bool Edit(IActionDialog &D) override;
  const char *ClassName() const override { return "TFilterExportSignatureAction"; }
  void Execute(TMsgSource *AMsg, TFilterActionExecuteResult &Res) override;
  std::u16string GetText() override;
  void SetText(const std::u16string &AText, int &Pos) override;
  std::u16string IDName() override { return u"ExportSignature"; }
  std::uint32_t ID() override { return FilterNameHash(IDName()); }
  std::u16string GetMenuTextW() override;
  std::u16string GetDisplayTextW() override;
  bool NeedFullMessageToExecAction() override { return true; }

  std::u16string FileName;
  std::int32_t FileFormat = 0;  // 0 none, 1 signature, 2 certificate, 3 text, 4 XML
};
