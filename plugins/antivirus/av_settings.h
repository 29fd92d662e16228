#pragma once
// The anti-virus settings and the configured checkers: the settings record,
// the checker list in configuration order, the file "AVConfig" of the
// working directory that keeps both, and the checkers a worker thread gets
// for itself. The list is replaced whole (by loading or by the preferences);
// readers hold the list they took while they check.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "plugins/antivirus/av_checkers.h"

// What is done with an infected fetched message.
enum TAVAction : std::uint8_t { avaCure = 0, avaRemovePart = 1, avaForwardSelf = 2, avaDelete = 3, avaQuarantine = 4 };

struct TAVSettings {
  bool CheckOpenAttach = false;
  bool CheckSaveAttach = false;
  bool CheckOutgoing = false;
  bool CheckMail = false;
  bool SendNotify = false;
  std::u16string NotifyTemplate;
  // A value read from the file that names no action is kept and does nothing.
  std::uint8_t AVAction = avaQuarantine;
};
// The default notification to the sender, a message template.
std::u16string DefaultAVNotifyTemplate();
// The program's settings (the defaults until LoadAVSettings).
TAVSettings &AVSettings();

// One configured checker under its label: the class name in upper case,
// "." and its parameter.
struct TAVCheckerEntry {
  std::u16string Name;
  std::shared_ptr<TAVChecker> Checker;
};
using TAVCheckerList = std::vector<TAVCheckerEntry>;
std::shared_ptr<const TAVCheckerList> AVCheckers();
void SetAVCheckers(TAVCheckerList List);

// A checker of the class named (case-insensitively) "TSampleAVChecker" or
// "TAVDLLPlugin"; nullptr for another name.
std::unique_ptr<TAVChecker> CreateAVChecker(const std::u16string &ClassName);
// The class name a checker is saved under.
std::u16string AVCheckerClassName(TAVChecker &Checker);
// The label a checker is listed under: the class name in upper case, "." and its parameter.
std::u16string AVCheckerLabel(TAVChecker &Checker);

// The settings file's full name.
std::u16string AVSettingsFileName();
// Reads the file into the settings and makes the configured checkers; with
// "/REMOVE_ALL_PLUGINS" on the command line no checker is made and the file
// is written anew after its backup.
void LoadAVSettings();
// Writes the settings and the checkers; with Backup the old file first gets
// its backup name and the user is told.
void SaveAVSettings(bool Backup);

// Duplicates of every configured checker for the calling thread (there is
// no COM to set up here); AVDetachThread frees them.
void AVAttachThread(std::vector<std::unique_ptr<TAVChecker>> &List);
void AVDetachThread(std::vector<std::unique_ptr<TAVChecker>> &List);
