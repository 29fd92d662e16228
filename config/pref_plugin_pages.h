#pragma once
// The rules behind the Plug-Ins, Anti-Virus and Anti-spam pages without their
// windows. The libraries belong to the plug-in subsystem, which fills the
// small interfaces here; the pages keep working lists of what was added and
// what is to go, and hand them over on OK. Plug-ins are loaded only from
// files the user picks.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// The anti-spam settings of the plug-in configuration file.
struct TAntiSpamSettings {
  int ScoreType = 0;  // 0 average, 1 maximal, 2 minimal
  bool Delete = false;
  int DeleteScore = 90;
  bool Junk = false;
  int JunkScore = 50;
  bool MarkJunkRead = false, MarkJunkToJunk = false, GlobalJunkFolder = false;
  bool operator==(const TAntiSpamSettings &) const = default;
};

// The anti-virus default settings record.
struct TAntiVirusSettings {
  bool OpenAttach = false, SaveAttach = false, CheckOutgoing = false, CheckIncoming = false, SendNote = false;
  std::u16string Template;
  std::uint8_t Action = 0;
  bool operator==(const TAntiVirusSettings &) const = default;
};

// A loaded plug-in library.
class TPrefPlugin {
public:
  virtual ~TPrefPlugin() = default;
  virtual std::u16string Name() = 0;
  virtual std::u16string Version() = 0;
  virtual int Status() = 0;  // 0 working, else an error number
  virtual std::uint32_t Capa() = 0;  // capability bits; bit 0 anti-spam
  virtual std::u16string DLLPath() = 0;
  virtual std::u16string Info() = 0;
  virtual bool ConfigNeeded() = 0;
  // The plug-in's own set-up; true when it succeeded.
  virtual bool Setup() = 0;
  // Why the status keeps the plug-in out; empty when the status is 0.
  virtual std::u16string StatusProblem();
  // Why the set-up it needs did not succeed.
  virtual std::u16string SetupProblem() { return u"Its set-up did not succeed"; }
};
constexpr std::uint32_t kPlxcAntiSpam = 1u << 0;

// The global plug-in list of the plug-in subsystem.
class TPrefPluginHost {
public:
  virtual ~TPrefPluginHost() = default;
  virtual std::vector<TPrefPlugin *> Plugins() = 0;
  // Loads a library as a plug-in; nullptr when it is no plug-in at all.
  virtual std::unique_ptr<TPrefPlugin> Load(const std::u16string &Path) = 0;
  // Why the last Load answered nullptr (the loader's text).
  virtual std::u16string LoadError() { return {}; }
  // Takes the plug-ins that go out of the list (and frees them) and appends the new ones.
  virtual void Update(const std::vector<TPrefPlugin *> &Deleted, std::vector<std::unique_ptr<TPrefPlugin>> Added) = 0;
  virtual TAntiSpamSettings AntiSpam() { return {}; }
  // Takes the settings and writes the plug-in configuration file.
  virtual void StoreConfig(const TAntiSpamSettings &) {}
};

// "OK", or "Error (n)".
std::u16string PluginStatusText(int Status);
// The names of capability bits 0 to 7, joined by ", ".
std::u16string PluginScopeText(std::uint32_t Capa);

// How an information text is shown: not at all (the plug-in showed it
// itself), as HTML, or as plain text.
enum class TPluginInfoShow { None, Html, Plain };
TPluginInfoShow PluginInfoShow(const std::u16string &Info);

// What became of a file chosen with Add.
enum class TPluginAdd { Added, AddedAsRegular, Failed, SetupFailed, Declined };

class TPluginsEdit {
public:
  explicit TPluginsEdit(TPrefPluginHost &Host) : fHost(Host) {}
  // The plug-ins of both lists: the global ones not marked for removal, then those added here.
  std::vector<TPrefPlugin *> Listed() const;
  std::vector<TPrefPlugin *> AntiSpamListed() const;
  // Loads a file. On the anti-spam page a plug-in without the capability is
  // added only when AskRegular answers yes.
  TPluginAdd Add(const std::u16string &Path, bool AntiSpamPage, const std::function<bool()> &AskRegular);
  // A plug-in added here is freed at once; a global one is marked for removal.
  void Delete(TPrefPlugin *Plugin);
  bool IsAdded(const TPrefPlugin *Plugin) const;
  std::size_t DeletedCount() const { return fDeleted.size(); }
  // Hands the changes to the global list; without it (Cancel) the added plug-ins are freed.
  void Store();
  // Why the last Add answered Failed or SetupFailed.
  const std::u16string &Error() const { return fError; }

private:
  TPrefPluginHost &fHost;
  std::u16string fError;
  std::vector<std::unique_ptr<TPrefPlugin>> fAdded;
  std::vector<TPrefPlugin *> fDeleted;
};

// An anti-virus checker library.
class TPrefAVChecker {
public:
  virtual ~TPrefAVChecker() = default;
  virtual std::u16string Name() = 0;
  virtual std::u16string Version() = 0;
  virtual bool Status() = 0;
  virtual std::u16string DLLPath() = 0;
  virtual bool ConfigNeeded() = 0;
  virtual bool Setup() = 0;
  // Why the library could not be loaded (the loader's text); empty when it was.
  virtual std::u16string LoadError() { return {}; }
};

// The global checker list.
class TPrefAVHost {
public:
  virtual ~TPrefAVHost() = default;
  virtual std::vector<TPrefAVChecker *> Checkers() = 0;
  virtual std::unique_ptr<TPrefAVChecker> Initialize(const std::u16string &Path) = 0;
  // The list becomes Order (each under its upper-cased name, "." and version),
  // taking the added checkers; the deleted ones are freed.
  virtual void Replace(const std::vector<TPrefAVChecker *> &Order, std::vector<std::unique_ptr<TPrefAVChecker>> Added,
                       const std::vector<TPrefAVChecker *> &Deleted) = 0;
  virtual TAntiVirusSettings Settings() { return {}; }
  // Takes the settings and writes the anti-virus configuration file.
  virtual void StoreSettings(const TAntiVirusSettings &) {}
};

// The key a checker is listed under.
std::u16string AVCheckerKey(TPrefAVChecker &Checker);

class TAVCheckersEdit {
public:
  explicit TAVCheckersEdit(TPrefAVHost &Host);
  int Count() const { return static_cast<int>(fList.size()); }
  TPrefAVChecker *Checker(int Index) const { return fList[static_cast<std::size_t>(Index)]; }
  // False (and nothing added) when the library does not load or the set-up a
  // checker needs does not succeed; Error then says why.
  bool Add(const std::u16string &Path);
  const std::u16string &Error() const { return fError; }
  void Delete(int Index);
  // Exchanges the checker with its neighbour; nothing moves past either end.
  void Move(int Index, int By);
  void Store();

private:
  TPrefAVHost &fHost;
  std::vector<TPrefAVChecker *> fList, fDeleted;
  std::vector<std::unique_ptr<TPrefAVChecker>> fAdded;
  std::u16string fError;
};
