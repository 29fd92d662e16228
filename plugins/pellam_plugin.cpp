/*
 * Loads the plug-in libraries named in the settings file, wraps each in a TPellamPlugin that finds
 * its exports by name, and publishes them as one shared constant list. Readers take a snapshot
 * with PluginList, while SetPluginList swaps in a whole new list, so a plug-in is finalised and
 * unloaded when its last holder lets go. Static objects tie loading and shutdown to the program's
 * start-up steps and service hooks. The preferences reach the same plug-ins through a host object,
 * which turns the user's changes into a new list and writes the settings file again.
 */
#include "plugins/pellam_plugin.h"

#include <algorithm>
#include <dlfcn.h>
#include <link.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

#include "config/ini_files.h"
#include "config/store_files.h"
#include "config/workplace_settings.h"
#include "foundation/charsets.h"
#include "foundation/data_container.h"
#include "foundation/files_paths.h"
#include "foundation/message_boxes.h"
#include "foundation/messages.h"
#include "foundation/neighbour_services.h"
#include "foundation/params.h"
#include "foundation/report_except.h"
#include "foundation/startup_mgr.h"
#include "foundation/text_format.h"
#include "foundation/text_utils.h"
#include "msgformat/mime_coders.h"
#include "platform/process.h"
#include "platform/utf.h"
#include "plugins/plx_events.h"

namespace {

// Macro names and plug-in texts cross the library boundary in the legacy ANSI code page, while the
// program keeps UTF-16.
std::string ToAnsi(const std::u16string &Text) { return UnicodeToCodePage(Text, LegacyAnsiCodePage()); }
std::u16string FromAnsi(std::string_view Text) { return CodePageToUnicode(Text, LegacyAnsiCodePage()); }

// Guards only the pointer gList. The list it points to is constant and is replaced, not edited, so
// readers walk it without the lock.
std::mutex gListMutex;
std::shared_ptr<const TPluginList> gList = std::make_shared<TPluginList>();
// One lock for all plug-ins, taken around configuration and macro calls. It is made on first need.
std::unique_ptr<TPellamCriticalSection> gLock;

// Numbers start at 1. The same key names the library in "Plugins" and its settings in "Plugin
// Data".
std::string PluginKey(std::size_t N) { return "Plugin #" + std::to_string(N); }

bool FileExistsA(const std::string &Name) {
  struct stat st;
  return stat(Name.c_str(), &st) == 0;
}

// The file that stands while the libraries load: a start that finds it
// followed one that died inside a plug-in's loading.
std::u16string LoadingMarkerName() { return PluginSettingsFileName() + u".loading"; }

bool RemoveAllRequested() { return FindParamStartingWith(u"/REMOVE_ALL_PLUGINS") > 0; }

// The values in force until the settings file gives others; ReadAntiSpam leaves them where a key
// is absent.
TAntiSpamSettings FileDefaults() {
  TAntiSpamSettings s;
  s.DeleteScore = 80;
  s.JunkScore = 60;
  s.MarkJunkRead = true;
  s.MarkJunkToJunk = true;
  return s;
}

// Works on a copy and stores it as a whole, so no reader that takes a copy sees half of the new
// values. Each current value is the default for its key.
void ReadAntiSpam(TBigIniFile &Ini) {
  TAntiSpamSettings s = AntiSpamSettingsCopy();
  s.ScoreType = Ini.ReadInteger("AntiSpam", "ScoreType", s.ScoreType);
  s.Delete = Ini.ReadBool("AntiSpam", "Delete", s.Delete);
  s.Junk = Ini.ReadBool("AntiSpam", "Junk", s.Junk);
  s.DeleteScore = Ini.ReadInteger("AntiSpam", "DeleteScore", s.DeleteScore);
  s.JunkScore = Ini.ReadInteger("AntiSpam", "JunkScore", s.JunkScore);
  s.MarkJunkRead = Ini.ReadBool("AntiSpam", "MarkJunkRead", s.MarkJunkRead);
  s.MarkJunkToJunk = Ini.ReadBool("AntiSpam", "MarkJunkToJunk", s.MarkJunkToJunk);
  s.GlobalJunkFolder = Ini.ReadBool("AntiSpam", "GlobalJunkFolder", s.GlobalJunkFolder);
  SetAntiSpamSettings(s);
}

// Section, key names and types have to match ReadAntiSpam, or a saved value is not found at the
// next start.
void WriteAntiSpam(TBigIniFile &Ini) {
  const TAntiSpamSettings s = AntiSpamSettingsCopy();
  Ini.WriteInteger("AntiSpam", "ScoreType", s.ScoreType);
  Ini.WriteBool("AntiSpam", "Delete", s.Delete);
  Ini.WriteBool("AntiSpam", "Junk", s.Junk);
  Ini.WriteInteger("AntiSpam", "DeleteScore", s.DeleteScore);
  Ini.WriteInteger("AntiSpam", "JunkScore", s.JunkScore);
  Ini.WriteBool("AntiSpam", "MarkJunkRead", s.MarkJunkRead);
  Ini.WriteBool("AntiSpam", "MarkJunkToJunk", s.MarkJunkToJunk);
  Ini.WriteBool("AntiSpam", "GlobalJunkFolder", s.GlobalJunkFolder);
}

// The plug-in's settings as bytes; empty when it keeps none.
std::string ReadCfgData(TPellamPlugin &Plugin) {
  std::int32_t size = Plugin.GetCfgData(nullptr, 0);
  if (size <= 0) return {};
  // Has 16 zero bytes more than the plug-in is told of. An answer above the announced size is cut
  // to the buffer: with size 100 the buffer is 116, so an answer of 110 keeps 110 bytes and one of
  // 200 keeps 116.
  std::string data(static_cast<std::size_t>(size) + 16, '\0');
  std::int32_t got = Plugin.GetCfgData(data.data(), size);
  if (got <= 0) return {};
  data.resize(std::min<std::size_t>(static_cast<std::size_t>(got), data.size()));
  return data;
}

// May be called again without effect, which PluginLock relies on.
void InitializeAntiSpam() {
  if (!gLock) gLock = std::make_unique<TPellamCriticalSection>(u"Plugins");
}

// Declared ahead because the views live in the preferences host, defined at the end.
void ForgetPrefViews();

// The plug-ins are finalised and unloaded here, with the views the
// preferences kept of them.
void FinalizeAntiSpam() {
  // The notificators are the plug-ins' code: they go before the libraries.
  PLXFreeNotificationLists();
  // Drops only the list's hold. A plug-in that a preferences view still keeps is unloaded when the
  // views are forgotten next.
  SetPluginList({});
  ForgetPrefViews();
  // The bridge the plug-ins were handed goes once they are gone.
  SetPLXCoreBridgeIntf(nullptr);
}

TStartupRegistration gSteps[] = {
    {InitializeAntiSpam, slmStartImmediately, 0, u"InitializeAntiSpam"},
    {FinalizeAntiSpam, slmShutdown, 2147483647, u"FinalizeAntiSpam"},
};

// The constructor of the single static object sets the hooks during static initialisation, so no
// start-up step has to do it.
struct THooks {
  THooks() {
    PluginServices().LoadPlugins = LoadPlugins;
    PluginServices().LoadedPlugins = [] {
      std::vector<TPluginInfo> result;
      for (const auto &plugin : *PluginList()) {
        TPluginInfo info;
        info.ComNeeded = plugin->ComNeeded();
        // Weak, so that an info record kept by the caller does not keep the library loaded.
        // SetBridge does nothing once the plug-in is gone, and it takes the bridge current at the
        // time of the call.
        std::weak_ptr<TPellamPlugin> weak = plugin;
        info.SetBridge = [weak] {
          if (auto p = weak.lock()) p->SetBridge(PLXCoreBridgeIntf());
        };
        result.push_back(std::move(info));
      }
      return result;
    };
  }
} gHooks;

}  // namespace

TPellamPlugin::TPellamPlugin(const std::u16string &ADLLPath) : DLLPath(ADLLPath) {
  // Only a library named by its full path loads: a bare name would be
  // looked for along the library search path.
  if (ADLLPath.empty() || ADLLPath[0] != u'/')
    throw EPLXCantFindPluginModule(u"Could not load module " + ADLLPath + u"\rThe path is not absolute");
  // RTLD_NOW makes an unresolved symbol fail here rather than at some later call. RTLD_LOCAL keeps
  // the PLX_ names, which the plug-ins have in common, from resolving symbols of libraries loaded
  // later.
  hDLL = dlopen(Utf16ToUtf8(ADLLPath).c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!hDLL) {
    // dlerror may return null, so the pointer is tested before it is made into text.
    const char *why = dlerror();
    throw EPLXCantFindPluginModule(u"Could not load module " + ADLLPath + u"\r" + Utf8ToUtf16(why ? why : ""));
  }
  if (auto init = reinterpret_cast<PLXProcedure>(Symbol("PLX_Initialize"))) init();
  // Capabilities come from which exports exist, not from asking the plug-in. For macros the name
  // list must also be non-empty.
  if (Symbol("PLX_SetCoreBridge")) Capa |= PLXC_COMBRIDGE;
  if (Symbol("PLX_GetSpamScore")) Capa |= PLXC_ANTISPAM;
  if (Symbol("PLX_FeedSpam")) Capa |= PLXC_FEEDSPAM;
  // The macro list export is called with the same buffer and size convention as the configuration
  // getter, so that function type is used for it.
  auto getList = reinterpret_cast<PLXGetCfgDataFunc>(Symbol("PLX_GetMacroList"));
  if (getList && Symbol("PLX_ExecMacro")) {
    try {
      std::int32_t n = getList(nullptr, 0);
      if (n > 0) {
        std::string buf(static_cast<std::size_t>(n), '\0');
        std::int32_t m = getList(buf.data(), n);
        if (m > 0) {
          buf.resize(std::min(static_cast<std::size_t>(m), buf.size()));
          // The names are kept in upper case, so a lookup in MacroList has to use upper case too.
          std::u16string text = UpperCaseW(FromAnsi(buf));
          std::size_t start = 0;
          // CR, LF or the CR LF pair ends a line, and blank lines are skipped. For "A", CR LF, CR
          // LF, "B" (6 characters) start goes 0, 3, 5 and then 7, which ends the loop. When the
          // text ends in a break, the last round sees an empty line and adds nothing.
          while (start <= text.size()) {
            std::size_t end = text.find_first_of(u"\r\n", start);
            if (end == std::u16string::npos) end = text.size();
            std::u16string line = TrimW(std::u16string_view(text).substr(start, end - start));
            if (!line.empty()) MacroList.push_back(std::move(line));
            if (end < text.size() && text[end] == u'\r' && end + 1 < text.size() && text[end + 1] == u'\n') ++end;
            start = end + 1;
          }
        }
      }
      if (!MacroList.empty()) Capa |= PLXC_MACRO;
    } catch (const std::exception &e) {
      WriteExLog(u"TPellamPlugin", u"3", &e);
      // The destructor does not run for an object whose constructor throws, so the library is
      // closed here.
      dlclose(hDLL);
      throw;
    }
  }
}

// Runs on whichever thread drops the last reference. PLX_Finalize is library code, so it has to be
// called before dlclose.
TPellamPlugin::~TPellamPlugin() {
  if (!hDLL) return;
  if (auto fin = reinterpret_cast<PLXProcedure>(Symbol("PLX_Finalize"))) fin();
  dlclose(hDLL);
}

// Looks the name up at each call. Null means the library lacks that export, and the callers then
// fall back to a default.
void *TPellamPlugin::Symbol(const char *Name) { return hDLL ? dlsym(hDLL, Name) : nullptr; }

// A text export: asked for the length first, then for the text.
std::u16string TPellamPlugin::ReadText(const char *Export) {
  auto fn = reinterpret_cast<PLXStringFunc>(Symbol(Export));
  if (!fn) return {};
  std::int32_t n = fn(nullptr, 0);
  if (n <= 0) return {};
  std::string buf(static_cast<std::size_t>(n), '\0');
  std::int32_t m = fn(buf.data(), n);
  if (m <= 0) return {};
  // A shorter answer cuts the buffer: 10 announced and 7 written keeps 7. A larger answer leaves
  // the announced length, since no more was allocated.
  if (m < n) buf.resize(static_cast<std::size_t>(m));
  return FromAnsi(buf);
}

std::u16string TPellamPlugin::GetName() {
  std::u16string name = ReadText("PLX_GetName");
  return name.empty() ? u"Generic plug-in" : name;
}

std::u16string TPellamPlugin::GetVersion() { return ReadText("PLX_GetVersion"); }

// The plug-in's own text wins. Otherwise a description is put together from the name, version,
// path, capabilities and macro names.
std::u16string TPellamPlugin::GetInfo() {
  std::u16string info = ReadText("PLX_GetInfo");
  if (!info.empty()) return info;
  auto part = [&info](const char16_t *label, const std::u16string &value) {
    if (!value.empty()) info += u"\r\n" + std::u16string(label) + value;
  };
  part(u"Name:      ", GetName());
  part(u"Version:   ", GetVersion());
  // The added line break makes this value non-empty, so the path line is always written.
  part(u"DLL Path:  ", DLLPath + u"\r\n");
  if (Capa & PLXC_ANTISPAM) {
    info += u"\r\n**************\r\nAnti-SPAM detection is provided by this plug-in\r\nLearning engine: ";
    info += (Capa & PLXC_FEEDSPAM) ? u"Yes" : u"No";
    info += u"\r\n";
  }
  if (Capa & PLXC_MACRO) {
    info += u"\r\n**************\r\nFollowing Template macros are supplied:";
    for (const auto &name : MacroList) info += u"\r\n   " + name;
  }
  return info;
}

// An absent export gives -1; the preferences treat 0 as ready and any other number as a problem.
std::int32_t TPellamPlugin::GetStatus() {
  auto fn = reinterpret_cast<PLXBooleanFunc>(Symbol("PLX_GetStatus"));
  return fn ? fn() : -1;
}

bool TPellamPlugin::ComNeeded() {
  auto fn = reinterpret_cast<PLXBooleanFunc>(Symbol("PLX_NeedCOM"));
  return fn && fn() != 0;
}

bool TPellamPlugin::ConfigNeeded() {
  auto fn = reinterpret_cast<PLXBooleanFunc>(Symbol("PLX_NeedConfig"));
  return fn && fn() != 0;
}

bool TPellamPlugin::NeedResave() {
  auto fn = reinterpret_cast<PLXBooleanFunc>(Symbol("PLX_NeedResave"));
  return fn && fn() != 0;
}

// Here 0 means success, the reverse of the PLX_Need exports, where non-zero means yes. An absent
// export counts as failure.
bool TPellamPlugin::Setup() {
  auto fn = reinterpret_cast<PLXBooleanFunc>(Symbol("PLX_Setup"));
  return fn && fn() == 0;
}

std::int32_t TPellamPlugin::SetCfgData(const void *AData, std::int32_t ADataSize) {
  auto fn = reinterpret_cast<PLXSetCfgDataFunc>(Symbol("PLX_SetConfigData"));
  if (!fn) return 0;
  std::lock_guard guard(PluginLock());
  return fn(AData, ADataSize);
}

std::int32_t TPellamPlugin::GetCfgData(void *AData, std::int32_t ADataSize) {
  auto fn = reinterpret_cast<PLXGetCfgDataFunc>(Symbol("PLX_GetConfigData"));
  if (!fn) return 0;
  std::lock_guard guard(PluginLock());
  // A size of zero or less becomes the question for the length, whatever pointer was passed.
  return ADataSize > 0 ? fn(AData, ADataSize) : fn(nullptr, 0);
}

// The plug-in gets only the ID and a callback to ask for data by it. PluginLock is not taken here,
// nor in FeedSpam, so these calls can overlap with configuration and macro calls.
std::int32_t TPellamPlugin::GetSpamScore(std::int32_t MsgID) {
  auto fn = reinterpret_cast<PLXGetSpamScoreFunc>(Symbol("PLX_GetSpamScore"));
  return fn ? fn(MsgID, GetDataByObjectID) : 0;
}

std::int32_t TPellamPlugin::FeedSpam(std::int32_t MsgID, bool IsSPAM) {
  auto fn = reinterpret_cast<PLXGetSpamLearnFunc>(Symbol("PLX_FeedSpam"));
  return fn ? fn(MsgID, IsSPAM ? 1 : 0, GetDataByObjectID) : 0;
}

std::int32_t TPellamPlugin::ExecMacro(const std::u16string &AMacro, IPLXMacroDataProvider *ATemplate,
                                      IPLXMacroDataProvider *AParams) {
  auto fn = reinterpret_cast<PLXGetMacroResult>(Symbol("PLX_ExecMacro"));
  if (!fn) return -3;
  std::lock_guard guard(PluginLock());
  // The converted name lives only until the call returns, so the pointer handed over is good for
  // that long and no longer.
  std::string ansi = ToAnsi(AMacro);
  return fn(ansi.c_str(), static_cast<std::int32_t>(AMacro.size()), ATemplate, AParams);
}

namespace {
IPLXCoreBridge *gCoreBridge = nullptr;
}

IPLXCoreBridge *PLXCoreBridgeIntf() { return gCoreBridge; }

// The new bridge gains its reference before the old one loses its own, so setting the same bridge
// again cannot free it in between. The global is changed before Release, so code run by that call
// already sees the new value.
void SetPLXCoreBridgeIntf(IPLXCoreBridge *Bridge) {
  if (Bridge) Bridge->lpVtbl->AddRef(Bridge);
  IPLXCoreBridge *old = std::exchange(gCoreBridge, Bridge);
  if (old) old->lpVtbl->Release(old);
}

std::int32_t TPellamPlugin::SetBridge(IPLXCoreBridge *ABridge) {
  auto fn = reinterpret_cast<PLXSetBridge>(Symbol("PLX_SetCoreBridge"));
  if (!fn) return 0;
  try {
    return fn(ABridge);
  } catch (const std::exception &e) {
    WriteExLog(u"TPellamPlugin", u"TPellamPlugin.SetBridge", &e);
    throw;
  }
}

// Gives the live object without taking the lock. AntiSpamSettingsCopy and SetAntiSpamSettings are
// the guarded ways in.
TAntiSpamSettings &AntiSpamSettings() {
  static TAntiSpamSettings settings = FileDefaults();
  return settings;
}

namespace {
// Built at first use, so it does not depend on the order in which static objects are initialised.
std::mutex &AntiSpamSettingsMutex() {
  static std::mutex m;
  return m;
}
}  // namespace

TAntiSpamSettings AntiSpamSettingsCopy() {
  std::lock_guard guard(AntiSpamSettingsMutex());
  return AntiSpamSettings();
}

void SetAntiSpamSettings(const TAntiSpamSettings &Settings) {
  std::lock_guard guard(AntiSpamSettingsMutex());
  AntiSpamSettings() = Settings;
}

// The snapshot keeps the list and its plug-ins alive while a caller walks it, even if the list is
// replaced meanwhile.
std::shared_ptr<const TPluginList> PluginList() {
  std::lock_guard guard(gListMutex);
  return gList;
}

void SetPluginList(TPluginList List) {
  auto next = std::make_shared<const TPluginList>(std::move(List));
  // Outlives the locked block below: a finaliser that asked for PluginList while gListMutex was
  // held would block on it for ever.
  std::shared_ptr<const TPluginList> old;
  {
    std::lock_guard guard(gListMutex);
    old = std::exchange(gList, next);
  }
  // The plug-ins only the old list held are finalised here, outside the
  // list's lock, or later by the last reader that still holds the old list;
  // their notificators go now, so no new event reaches them.
  for (const auto &plugin : *old)
    if (std::find(next->begin(), next->end(), plugin) == next->end()) PLXDropNotificatorsOwnedBy(plugin.get());
}

// Finds the loaded library that contains the address and compares its link map with that of each
// plug-in. The loader keeps one link map for a loaded library, so comparing pointers is enough and
// paths play no part. Null, or code outside the listed plug-ins, gives nullptr.
std::shared_ptr<TPellamPlugin> PluginOwningCode(const void *Address) {
  Dl_info info;
  link_map *owner = nullptr;
  if (!Address || !dladdr1(Address, &info, reinterpret_cast<void **>(&owner), RTLD_DL_LINKMAP) || !owner)
    return nullptr;
  for (const auto &plugin : *PluginList()) {
    link_map *lib = nullptr;
    if (plugin->hDLL && dlinfo(plugin->hDLL, RTLD_DI_LINKMAP, &lib) == 0 && lib == owner) return plugin;
  }
  return nullptr;
}

TPellamCriticalSection &PluginLock() {
  InitializeAntiSpam();
  return *gLock;
}

// Printable ASCII is stored as it is, with a leading colon doubled: "abc" stays "abc" and ":x"
// becomes "::x". Anything else is stored as one colon and Base64, so a single line feed becomes
// ":Cg==". Base64 has no colon of its own, so the second character tells the two forms apart.
std::string EncodePluginSettings(const std::string &Bytes) {
  bool printable = true;
  for (unsigned char c : Bytes)
    if (c < 32 || c > 126) printable = false;
  if (!printable) return ":" + Base64Coder().EncodeStr(Bytes);
  return !Bytes.empty() && Bytes[0] == ':' ? ":" + Bytes : Bytes;
}

// Reverses EncodePluginSettings: ":Cg==" gives a line feed, "::x" gives ":x", and text without a
// leading colon comes back unchanged. A lone colon gives an empty string.
std::string DecodePluginSettings(const std::string &Stored) {
  if (Stored.size() >= 2 && Stored[0] == ':' && Stored[1] != ':') return Base64Coder().DecodeStr(Stored.substr(1));
  if (!Stored.empty() && Stored[0] == ':') return Stored.substr(1);
  return Stored;
}

// In the working folder of the settings, as the other settings files are.
std::u16string ProgramPluginDir() {
  std::string dir = GetProgramDir();  // ends with a slash
  // The search starts before the final slash: "/opt/app/bin/" becomes "/opt/app/", "bin/" becomes
  // "./", and "/" alone stays as it is.
  if (dir.size() > 1) {
    // The folder above the program's own.
    const std::size_t slash = dir.rfind('/', dir.size() - 2);
    dir = slash == std::string::npos ? std::string("./") : dir.substr(0, slash + 1);
  }
  return Utf8ToUtf16(dir + "lib/pellam/plugins/");
}

std::u16string PluginSettingsFileName() {
  // The hook may be unset, in which case the default mail folder is used.
  const auto &dir = WorkplaceSectionHooks().WorkingDirectory;
  return AppendPathW(dir ? dir() : GetDefaultMailDir(), GetPLXPluginIniFileName());
}

// Creates and configures the plug-ins in the order of the file and publishes the list only at the
// end, so PluginList shows none of them half set up.
void LoadPlugins() {
  StartupTimingLog(u"LoadPlugins - Start");
  const std::string marker = Utf16ToUtf8(LoadingMarkerName());
  // A start that ended inside the loading left the marker: it is treated as
  // one asked to remove every plug-in, since the same library would end this
  // start the same way.
  const bool crashedBefore = FileExistsA(marker);
  const bool removeAll = RemoveAllRequested() || crashedBefore;
  if (crashedBefore && !RemoveAllRequested()) ErrorBox(GetLngString(3137));
  TPluginList list;
  {
    // Lives only in this block, so it is gone before SavePluginSettings renames and rewrites the
    // same file.
    TBigIniFile ini(PluginSettingsFileName(), IsStoreEncrypted());
    ReadAntiSpam(ini);
    // A count of 0 skips both the marker and the loop, so no library is opened. The anti-spam
    // settings have been read by then and survive the removal.
    const std::int32_t count = removeAll ? 0 : ini.ReadInteger("Plugins", "Count", 0);
    if (count > 0) {
      // If the marker cannot be made, loading goes on; only the detection of a crash is lost for
      // this start.
      if (FILE *f = fopen(marker.c_str(), "w")) fclose(f);
    }
    for (std::int32_t n = 1; n <= count; ++n) {
      const std::string key = PluginKey(static_cast<std::size_t>(n));
      std::u16string path = ini.ReadUTF8String("Plugins", key, u"");
      if (path.empty()) continue;
      path = ExpandPathMacros(path);
      StartupTimingLog(u"Creating " + path);
      std::shared_ptr<TPellamPlugin> plugin;
      try {
        plugin = std::make_shared<TPellamPlugin>(path);
        StartupTimingLog(u"Created.");
        if (plugin->ConfigNeeded()) {
          std::string data = DecodePluginSettings(ini.ReadStringA("Plugin Data", key, ""));
          plugin->SetCfgData(data.data(), static_cast<std::int32_t>(data.size()));
          // Asked after the stored settings are handed over, so the plug-in can have them
          // rewritten in a newer form. They are written back as a colon and Base64 even when
          // printable, which DecodePluginSettings reads as well.
          if (plugin->NeedResave()) {
            std::string back = ReadCfgData(*plugin);
            if (!back.empty()) ini.WriteString("Plugin Data", key, ":" + Base64Coder().EncodeStr(back));
          }
          StartupTimingLog(u"Config is set up.");
        }
        list.push_back(std::move(plugin));
      } catch (const EPLXError &) {
        // A library that does not load is left out; the next save drops it.
      } catch (const std::exception &e) {
        WriteExLog(u"TPellamPlugin", u"1", &e);
        // Drops the plug-in, and with it the library, while the marker still stands: a crash in
        // its finaliser is then noticed at the next start.
        plugin.reset();
        // An exception is not a crash. Were the marker left behind, the next start would remove
        // every plug-in.
        unlink(marker.c_str());
        WriteExLog(u"TPellamPlugin", u"LoadPlugins", &e);
        throw;
      }
    }
  }
  // Comes after the last plug-in was configured, so the marker covers PLX_Initialize and the
  // settings calls as well as the loading itself.
  unlink(marker.c_str());
  SetPluginList(std::move(list));
  // The list is empty here, so the new file names no plug-in; the old one is kept under a backup
  // name.
  if (removeAll) SavePluginSettings(true);
  StartupTimingLog(u"LoadPlugins - Finish");
}

void SavePluginSettings(bool Backup) {
  const std::u16string name = PluginSettingsFileName();
  if (Backup) {
    // An empty result means there is no backup to report, so no box is shown.
    std::u16string backup = RenameToBackupName(name);
    if (!backup.empty())
      WarningBox(FormatW(GetLngString(6900), {name, backup}));
  }
  TBigIniFile ini(name, IsStoreEncrypted());
  WriteAntiSpam(ini);
  auto list = PluginList();
  // Both sections are rebuilt from nothing. With three plug-ins cut to two, "Plugin #3" and its
  // data would otherwise stay in the file.
  ini.EraseSection("Plugins");
  ini.EraseSection("Plugin Data");
  ini.WriteInteger("Plugins", "Count", static_cast<std::int32_t>(list->size()));
  std::size_t n = 0;
  for (const auto &plugin : *list) {
    // The number is the place in the list, not a lasting identity: when the second plug-in goes,
    // the third becomes "Plugin #2". Its path and data move together, as both are written under
    // the new key.
    const std::string key = PluginKey(++n);
    try {
      // The counterpart of ExpandPathMacros in LoadPlugins.
      ini.WriteStringU("Plugins", key, CollapsePathMacros(plugin->DLLPath));
      if (plugin->ConfigNeeded()) ini.WriteString("Plugin Data", key, EncodePluginSettings(ReadCfgData(*plugin)));
    } catch (const std::exception &e) {
      WriteExLog(u"TPellamPlugin", u"2", &e);
      throw;
    }
  }
  ini.FlushFile();
}

namespace {

// One loaded plug-in as the preferences see it; it keeps the plug-in alive
// while the dialog shows it.
class TPrefPluginOf : public TPrefPlugin {
public:
  explicit TPrefPluginOf(std::shared_ptr<TPellamPlugin> P) : Plugin(std::move(P)) {}
  std::u16string Name() override { return Plugin->GetName(); }
  std::u16string Version() override { return Plugin->GetVersion(); }
  int Status() override { return Plugin->GetStatus(); }
  std::uint32_t Capa() override { return Plugin->Capa; }
  std::u16string DLLPath() override { return Plugin->DLLPath; }
  std::u16string Info() override { return Plugin->GetInfo(); }
  bool ConfigNeeded() override { return Plugin->ConfigNeeded(); }
  bool Setup() override { return Plugin->Setup(); }
  std::u16string StatusProblem() override {
    // Tested first because GetStatus gives -1 for a missing export, which could not be told from a
    // plug-in that answers -1.
    if (!Plugin->Exports("PLX_GetStatus")) return u"It exports no PLX_GetStatus, so it cannot say that it is ready";
    const std::int32_t status = Plugin->GetStatus();
    if (status == 0) return {};
    // The number has only digits and perhaps a minus sign, so widening it character by character
    // is enough.
    const std::string n = std::to_string(status);
    return u"PLX_GetStatus answered " + std::u16string(n.begin(), n.end());
  }
  std::u16string SetupProblem() override {
    // Setup returns false for a missing export and for a failure alike; this tells them apart.
    if (!Plugin->Exports("PLX_Setup")) return u"It asks for a set-up but exports no PLX_Setup";
    return u"PLX_Setup did not succeed";
  }

  const std::shared_ptr<TPellamPlugin> Plugin;
};

// Owns the views it hands out as plain pointers. A view stays valid while its plug-in is in the
// list, and goes at the next Plugins, Update or Forget after the plug-in has left.
class TPluginPrefHost : public TPrefPluginHost {
public:
  std::vector<TPrefPlugin *> Plugins() override {
    auto list = PluginList();
    // The views of the plug-ins that left the list go; the others stay the same objects.
    std::vector<std::unique_ptr<TPrefPluginOf>> views;
    for (const auto &plugin : *list) {
      // Views already moved into the new vector leave null behind, so the search tests for that
      // before looking inside.
      auto it = std::find_if(fViews.begin(), fViews.end(),
                             [&](const auto &v) { return v && v->Plugin == plugin; });
      views.push_back(it != fViews.end() ? std::move(*it) : std::make_unique<TPrefPluginOf>(plugin));
    }
    fViews = std::move(views);
    std::vector<TPrefPlugin *> result;
    for (const auto &v : fViews) result.push_back(v.get());
    return result;
  }
  // The library is loaded and initialised at once, but it stays out of the list until Update.
  // Until then the returned view is its only holder, so dropping the view unloads it. Only an
  // EPLXError becomes a message for LoadError; other exceptions reach the caller.
  std::unique_ptr<TPrefPlugin> Load(const std::u16string &Path) override {
    fLoadError.clear();
    try {
      return std::make_unique<TPrefPluginOf>(std::make_shared<TPellamPlugin>(Path));
    } catch (const EPLXError &e) {
      fLoadError = e.Message();
      return nullptr;
    }
  }
  std::u16string LoadError() override { return fLoadError; }
  void Update(const std::vector<TPrefPlugin *> &Deleted, std::vector<std::unique_ptr<TPrefPlugin>> Added) override {
    TPluginList next;
    for (const auto &plugin : *PluginList()) {
      // Compares the plug-ins behind the views, so any view of the same plug-in marks it as
      // deleted.
      bool gone = std::any_of(Deleted.begin(), Deleted.end(), [&](TPrefPlugin *d) {
        auto *view = dynamic_cast<TPrefPluginOf *>(d);
        return view && view->Plugin == plugin;
      });
      if (!gone) next.push_back(plugin);
    }
    for (auto &added : Added)
      if (auto *view = dynamic_cast<TPrefPluginOf *>(added.get())) next.push_back(view->Plugin);
    // Plug-ins that stay are the same objects in both lists, so they are neither finalised nor
    // loaded again.
    SetPluginList(std::move(next));
    // Called for its effect on the views: those of deleted plug-ins would keep the libraries
    // loaded. Pointers in Deleted to such views are dead after this.
    Plugins();
    // The dialog closed with OK: the file lists the plug-ins from now on.
    SavePluginSettings(false);
  }
  TAntiSpamSettings AntiSpam() override { return AntiSpamSettingsCopy(); }
  // Takes effect at once and rewrites the whole settings file, plug-in list included.
  void StoreConfig(const TAntiSpamSettings &Settings) override {
    SetAntiSpamSettings(Settings);
    SavePluginSettings(false);
  }
  void Forget() { fViews.clear(); }

private:
  std::u16string fLoadError;
  std::vector<std::unique_ptr<TPrefPluginOf>> fViews;
};

TPluginPrefHost &Host() {
  static TPluginPrefHost host;
  return host;
}

// Run at shutdown, so the views let go of their plug-ins there and not when static objects are
// destroyed.
void ForgetPrefViews() { Host().Forget(); }

}  // namespace

TPrefPluginHost &PluginPrefHost() { return Host(); }
