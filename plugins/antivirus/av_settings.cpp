/*
 * Holds the process-wide anti-virus settings and checker list and carries both to and from an ini
 * file. Loading reads the general values over those in memory, makes checkers from the numbered
 * lines and then swaps in the new list as a whole; saving writes the general values and numbers
 * the current checkers afresh from 1. The list is handed out as a shared pointer to constant data,
 * so a reader's copy stays valid after a swap. Worker threads get duplicates of the checkers.
 */
#include "plugins/antivirus/av_settings.h"

#include <mutex>

#include "config/ini_files.h"
#include "config/store_files.h"
#include "config/workplace_settings.h"
#include "foundation/files_paths.h"
#include "foundation/message_boxes.h"
#include "foundation/messages.h"
#include "foundation/params.h"
#include "foundation/report_except.h"
#include "foundation/startup_mgr.h"
#include "foundation/text_format.h"
#include "foundation/text_utils.h"
#include "msgformat/mime_coders.h"
#include "platform/utf.h"

namespace {

// Guards the pointer gList, not the checkers behind it. An installed list is not changed any more,
// so a reader needs the lock just while it copies the pointer.
std::mutex gListMutex;
// Starts as an empty list and is not null outside the lock, so callers may dereference what
// AVCheckers returns without a test.
std::shared_ptr<const TAVCheckerList> gList = std::make_shared<TAVCheckerList>();

const char *const kGeneral = "General";
const char *const kCheckers = "Checkers";

// Numbers start at 1. "Checker #2" and "Checker Data #2" belong to the same checker.
std::string CheckerKey(std::size_t N) { return "Checker #" + std::to_string(N); }
std::string CheckerDataKey(std::size_t N) { return "Checker Data #" + std::to_string(N); }

void ReadGeneral(TBigIniFile &Ini, TAVSettings &S) {
  // The present value serves as the default, here and below, so a key missing from the file leaves
  // the setting as it was.
  S.CheckOpenAttach = Ini.ReadBool(kGeneral, "CheckOpenAttach", S.CheckOpenAttach);
  S.CheckSaveAttach = Ini.ReadBool(kGeneral, "CheckSaveAttach", S.CheckSaveAttach);
  S.CheckOutgoing = Ini.ReadBool(kGeneral, "CheckOutgoing", S.CheckOutgoing);
  S.CheckMail = Ini.ReadBool(kGeneral, "CheckMail", S.CheckMail);
  S.SendNotify = Ini.ReadBool(kGeneral, "SendNotify", S.SendNotify);
  // The template has line breaks and an ini value is a single line, so it is stored escaped. The
  // default is escaped as well because the result is unescaped either way.
  S.NotifyTemplate =
      UnescapeSpecialW(Ini.ReadUTF8String(kGeneral, "NotifyTemplate", EscapeSpecialW(S.NotifyTemplate)));
  S.AVAction = static_cast<std::uint8_t>(Ini.ReadInteger(kGeneral, "Action", S.AVAction));
}

void WriteGeneral(TBigIniFile &Ini, const TAVSettings &S) {
  Ini.WriteBool(kGeneral, "CheckOpenAttach", S.CheckOpenAttach);
  Ini.WriteBool(kGeneral, "CheckSaveAttach", S.CheckSaveAttach);
  Ini.WriteBool(kGeneral, "CheckOutgoing", S.CheckOutgoing);
  Ini.WriteBool(kGeneral, "CheckMail", S.CheckMail);
  Ini.WriteBool(kGeneral, "SendNotify", S.SendNotify);
  Ini.WriteStringU(kGeneral, "NotifyTemplate", EscapeSpecialW(S.NotifyTemplate));
  Ini.WriteInteger(kGeneral, "Action", S.AVAction);
}

void InitializeAntiVirus() { SetAVCheckers({}); }
// Lets go of the checkers in the shutdown step instead of leaving them to the destruction of
// static objects.
void FinalizeAntiVirus() { SetAVCheckers({}); }

TStartupRegistration gSteps[] = {
    {InitializeAntiVirus, slmStartImmediately, 0, u"InitializeAntiVirus"},
    {FinalizeAntiVirus, slmShutdown, 2147483647, u"FinalizeAntiVirus"},
};

}  // namespace

// The first lines choose the addressee. If the From address equals the return path, the sender's
// name and address are used; if they differ, the return path is used. An empty return path would
// leave no addressee, so the third line then goes back to the From address.
std::u16string DefaultAVNotifyTemplate() {
  return u"%TO=\"\"%-\r\n"
         u"%IF:\"%OFROMADDR\"=\"%ORETURNPATH\":\"%TO='%OFROMNAME <%OFROMADDR>'\":\"%TO='%ORETURNPATH'\"%-\r\n"
         u"%IF:\"%ORETURNPATH\"=\"\":\"%TO='%OFROMNAME <%OFROMADDR>'\"%-\r\n"
         u"Attention!\r\n"
         u"\r\n"
         u"It seems you have got a virus on your machine!\r\n"
         u"Please make sure you have the latest update of your virus scanner\r\n"
         u"and check all your files right away!\r\n"
         u"\r\n"
         u"The headers of infected mail follow:\r\n"
         u"---------------------------------------------\r\n"
         u"%HEADERS\r\n"
         u"---------------------------------------------\r\n"
         u"\r\n"
         u"-- \r\n"
         u"Take care,\r\n"
         u"Automatic mail servant of %FROMNAME.\r\n";
}

TAVSettings &AVSettings() {
  // Made on the first call, so the order in which other units initialise does not matter. The
  // template is set here because a plain TAVSettings has an empty one; assigning {} to the
  // settings later therefore clears it.
  static TAVSettings settings = [] {
    TAVSettings s;
    s.NotifyTemplate = DefaultAVNotifyTemplate();
    return s;
  }();
  return settings;
}

std::shared_ptr<const TAVCheckerList> AVCheckers() {
  std::lock_guard<std::mutex> g(gListMutex);
  return gList;
}

void SetAVCheckers(TAVCheckerList List) {
  auto next = std::make_shared<const TAVCheckerList>(std::move(List));
  // Declared outside the locked block so that the old list is released after the mutex is free.
  // Checkers that die with it run their destructors then; one that called AVCheckers under the
  // lock would block itself.
  std::shared_ptr<const TAVCheckerList> old;
  {
    std::lock_guard<std::mutex> g(gListMutex);
    old = std::move(gList);
    gList = std::move(next);
  }
}

std::unique_ptr<TAVChecker> CreateAVChecker(const std::u16string &ClassName) {
  const std::u16string upper = UpperCaseW(ClassName);
  if (upper == u"TSAMPLEAVCHECKER") return std::make_unique<TSampleAVChecker>();
  if (upper == u"TAVDLLPLUGIN") return std::make_unique<TAVDLLPlugin>();
  return nullptr;
}

std::u16string AVCheckerClassName(TAVChecker &Checker) {
  // Whatever is not the sample checker is saved as TAVDLLPlugin. A further class needs a branch
  // here and one in CreateAVChecker, or it would come back from the file as a library plug-in.
  return dynamic_cast<TSampleAVChecker *>(&Checker) ? u"TSampleAVChecker" : u"TAVDLLPlugin";
}

std::u16string AVCheckerLabel(TAVChecker &C) { return UpperCaseW(AVCheckerClassName(C)) + u"." + C.GetParam(); }

std::u16string AVSettingsFileName() {
  const auto &dir = WorkplaceSectionHooks().WorkingDirectory;
  return AppendPathW(dir ? dir() : GetDefaultMailDir(), GetAVConfigIniFileName());
}

void LoadAVSettings() {
  StartupTimingLog(u"LoadAVSettings - Start");
  const bool removeAll = FindParamStartingWith(u"/REMOVE_ALL_PLUGINS") > 0;
  // Lives outside the try block so that the handler can still install the checkers made before a
  // failure.
  TAVCheckerList list;
  try {
    TBigIniFile ini(AVSettingsFileName(), IsStoreEncrypted());
    ReadGeneral(ini, AVSettings());
    // A count of 0 skips the checkers while the general settings have already been read, so the
    // save at the end writes those back unchanged.
    const std::int32_t count = removeAll ? 0 : ini.ReadInteger(kCheckers, "Count", 0);
    for (std::int32_t n = 1; n <= count; ++n) {
      const std::u16string line =
          TrimW(Utf8ToUtf16(ini.ReadStringA(kCheckers, CheckerKey(static_cast<std::size_t>(n)), "")));
      if (line.empty()) continue;
      // The first dot separates class and parameter, so the parameter may hold dots itself:
      // "TAVDLLPlugin./lib/x.so" gives "TAVDLLPlugin" and "/lib/x.so". Without a dot the whole
      // line is the class name and the parameter is empty.
      const std::size_t dot = line.find(u'.');
      const std::u16string className = line.substr(0, dot);
      std::unique_ptr<TAVChecker> checker = CreateAVChecker(className);
      if (!checker) continue;
      const std::u16string param = dot == std::u16string::npos ? u"" : ExpandPathMacros(line.substr(dot + 1));
      // Logs the file name without its directory. With no "/" rfind gives npos, and npos + 1 wraps
      // to 0, so the whole parameter is logged.
      StartupTimingLog(u"Initializing plugin " + param.substr(param.rfind(u'/') + 1));
      checker->Initialize(param);
      StartupTimingLog(u"Plugin initialization complete");
      const std::string data = TrimA(ini.ReadStringA(kCheckers, CheckerDataKey(static_cast<std::size_t>(n)), ""));
      if (!data.empty()) {
        const std::string block = Base64Coder().DecodeStr(data);
        if (!block.empty()) {
          // The bytes are kept in the checker before it is given a pointer to them, so the buffer
          // outlives this loop. SaveAVSettings writes the same bytes back.
          checker->CfgData.assign(block.begin(), block.end());
          checker->SetCfgData(checker->CfgData.data(), static_cast<std::int32_t>(checker->CfgData.size()));
        }
      }
      // Taken after Initialize, which sets the parameter, and before the checker is moved into the
      // list.
      std::u16string label = AVCheckerLabel(*checker);
      list.push_back({std::move(label), std::shared_ptr<TAVChecker>(std::move(checker))});
    }
  } catch (const std::exception &e) {
    SetAVCheckers(std::move(list));
    WriteExLog(u"AntiVirus", u"LoadAVSettings", &e);
    throw;
  }
  SetAVCheckers(std::move(list));
  // Comes after the list was installed, because SaveAVSettings takes the checkers from AVCheckers.
  if (removeAll) SaveAVSettings(true);
  StartupTimingLog(u"LoadAVSettings - Finish");
}

void SaveAVSettings(bool Backup) {
  const std::u16string name = AVSettingsFileName();
  if (Backup) {
    // An empty name means that no backup was made, and then the user is told nothing.
    const std::u16string backup = RenameToBackupName(name);
    if (!backup.empty()) WarningBox(FormatW(GetLngString(6810), {name, backup}));
  }
  TBigIniFile ini(name, IsStoreEncrypted());
  WriteGeneral(ini, AVSettings());
  // Without this, keys of a longer earlier list would stay. A left-over "Checker Data #2" could be
  // loaded into a checker without data that now has number 2, since data is written just for
  // checkers that have some.
  ini.EraseSection(kCheckers);
  auto list = AVCheckers();
  ini.WriteInteger(kCheckers, "Count", static_cast<std::int32_t>(list->size()));
  std::size_t n = 0;
  for (const auto &entry : *list) {
    ++n;
    TAVChecker &c = *entry.Checker;
    // The counterpart of ExpandPathMacros in LoadAVSettings: a library below the working directory
    // is still found when that directory has moved.
    ini.WriteString(kCheckers, CheckerKey(n), Utf16ToUtf8(AVCheckerClassName(c) + u"." + CollapsePathMacros(c.GetParam())));
    if (!c.CfgData.empty())
      ini.WriteString(kCheckers, CheckerDataKey(n),
                      Base64Coder().EncodeStr(std::string_view(reinterpret_cast<const char *>(c.CfgData.data()),
                                                               c.CfgData.size())));
  }
  ini.FlushFile();
}

void AVAttachThread(std::vector<std::unique_ptr<TAVChecker>> &List) {
  // Appends in configuration order, which is the order the thread then asks them in; entries
  // already in List stay.
  for (const auto &entry : *AVCheckers()) List.push_back(entry.Checker->Duplicate());
}

void AVDetachThread(std::vector<std::unique_ptr<TAVChecker>> &List) { List.clear(); }
