#pragma once
// The loaded plug-in libraries: one TPellamPlugin per library, the process-wide
// list in load order with its lock, and the plug-in settings file that names
// the libraries and keeps their private settings.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "config/pref_plugin_pages.h"
#include "foundation/exceptions.h"
#include "foundation/locks.h"
#include "plugins/pellam_plx.h"

PELLAM_EXCEPTION_CLASS(EPLXError, Exception);
PELLAM_EXCEPTION_CLASS(EPLXCantFindPluginModule, EPLXError);

// The capability bits (PLXC_* of the interface header) in 16 bits.
using TPellamPluginCapabilities = std::uint16_t;

class TPellamPlugin {
public:
  // Loads the library at the absolute path ADLLPath and learns its exports;
  // raises EPLXCantFindPluginModule when the path is not absolute or the
  // library does not load.
  explicit TPellamPlugin(const std::u16string &ADLLPath);
  // Calls PLX_Finalize when exported and unloads the library.
  ~TPellamPlugin();
  TPellamPlugin(const TPellamPlugin &) = delete;
  TPellamPlugin &operator=(const TPellamPlugin &) = delete;

  std::u16string GetName();     // "Generic plug-in" without a name of its own
  std::u16string GetVersion();
  std::u16string GetInfo();     // the plug-in's own text, or one composed from what is known
  std::int32_t GetStatus();     // -1 without PLX_GetStatus
  bool ComNeeded();
  bool ConfigNeeded();
  bool NeedResave();
  bool Setup();                 // true when PLX_Setup answers 0
  std::int32_t SetCfgData(const void *AData, std::int32_t ADataSize);
  std::int32_t GetCfgData(void *AData, std::int32_t ADataSize);
  std::int32_t GetSpamScore(std::int32_t MsgID);
  std::int32_t FeedSpam(std::int32_t MsgID, bool IsSPAM);
  // -3 without PLX_ExecMacro.
  std::int32_t ExecMacro(const std::u16string &AMacro, IPLXMacroDataProvider *ATemplate,
                         IPLXMacroDataProvider *AParams);
  std::int32_t SetBridge(IPLXCoreBridge *ABridge);
  // Whether the library exports the entry point Name.
  bool Exports(const char *Name) { return Symbol(Name) != nullptr; }

  TPellamPluginCapabilities Capa = 0;
  const std::u16string DLLPath;
  // The template macros it supplies: upper-cased, trimmed, no empty lines.
  std::vector<std::u16string> MacroList;

private:
  friend std::shared_ptr<TPellamPlugin> PluginOwningCode(const void *Address);
  void *Symbol(const char *Name);
  std::u16string ReadText(const char *Export);

  void *hDLL = nullptr;
};

// The anti-spam settings kept in the plug-in settings file, at the file's
// defaults until it is read. The store threads and the plug-ins read them
// while the preferences may write them: they take a copy with
// AntiSpamSettingsCopy, and changes go through SetAntiSpamSettings.
// AntiSpamSettings itself serves the start-up and tests, when nothing runs beside them.
TAntiSpamSettings &AntiSpamSettings();
TAntiSpamSettings AntiSpamSettingsCopy();
void SetAntiSpamSettings(const TAntiSpamSettings &Settings);

// The core bridge handed to each plug-in at the end of start-up (null until
// the bridge's owner sets it); the variable holds one reference.
IPLXCoreBridge *PLXCoreBridgeIntf();
// Takes a reference on Bridge (null clears) and lets go of the one held.
void SetPLXCoreBridgeIntf(IPLXCoreBridge *Bridge);

// The plug-in list: the store threads read it while the preferences may
// change it, so it is handed out as a snapshot; a plug-in is unloaded only
// when the last snapshot that holds it is gone.
using TPluginList = std::vector<std::shared_ptr<TPellamPlugin>>;
std::shared_ptr<const TPluginList> PluginList();
// The plug-ins that leave the list lose their event registrations here.
void SetPluginList(TPluginList List);
// The plug-in of the list whose library holds the code at Address, or null.
std::shared_ptr<TPellamPlugin> PluginOwningCode(const void *Address);
// Serialises the settings transfer and macro calls across threads.
TPellamCriticalSection &PluginLock();

// The stored form of a plug-in's settings and back.
std::string EncodePluginSettings(const std::string &Bytes);
std::string DecodePluginSettings(const std::string &Stored);

// The full name of the plug-in settings file.
std::u16string PluginSettingsFileName();
// The folder of the plug-ins that come with the program: lib/pellam/plugins
// beside the program's bin/ folder (installed and in the build alike), with
// a closing slash.
std::u16string ProgramPluginDir();
// Reads the settings file and loads its libraries into the plug-in list.
// Nothing loads when the command line asks to remove every plug-in or when
// the previous start ended inside the loading; the file is then emptied
// after a backup.
void LoadPlugins();
// Writes the settings file from the anti-spam settings and the plug-in list;
// Backup first moves the old file to its backup name and says so.
void SavePluginSettings(bool Backup);

// The preferences' view of the plug-in list: what the plug-in pages show,
// load and hand back on OK.
TPrefPluginHost &PluginPrefHost();
