/*
 * Loads real shared libraries through the plug-in wrapper, the plug-in list and the preferences
 * host, then checks the list, the settings file and the recorded message boxes. The usual path is
 * to write a settings file, run LoadPlugins, inspect PluginList and read the file back through
 * Stored. The list, the command-line parameters, the box presenter and the anti-spam settings are
 * shared by the whole process, so the fixture resets them around its tests.
 */
#include <dlfcn.h>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

#include "config/ini_files.h"
#include "config/pref_plugin_pages.h"
#include "config/store_files.h"
#include "foundation/files_paths.h"
#include "foundation/message_boxes.h"
#include "foundation/neighbour_services.h"
#include "foundation/params.h"
#include "plugins/pellam_plugin.h"
#include "platform/utf.h"
#include "tests/support/recording_boxes.h"

namespace {

std::u16string TestPlugin(const char *kind) {
  return Utf8ToUtf16(std::string(PELLAM_TEST_PLUGIN_DIR) + "/plx_" + kind + ".so");
}

// A counter the test plug-in keeps of how the program called it.
int PluginCounter(const std::u16string &path, const char *name) {
  // RTLD_NOLOAD gives a handle only if the library is already resident, so the counter read is
  // that of the copy the program uses. -100 means it is not loaded, -101 that it lacks the export.
  void *h = dlopen(Utf16ToUtf8(path).c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (!h) return -100;
  auto fn = reinterpret_cast<int (*)()>(dlsym(h, name));
  int value = fn ? fn() : -101;
  // Gives back the reference dlopen took; without this the library would stay resident after the
  // list lets it go.
  dlclose(h);
  return value;
}

std::string ReadAll(const std::u16string &name) {
  // A file that cannot be opened reads as an empty string.
  std::ifstream in(Utf16ToUtf8(name), std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

bool Exists(const std::u16string &name) { return access(Utf16ToUtf8(name).c_str(), F_OK) == 0; }

// Each test has a working directory of its own holding the settings file.
class Plugins : public ::testing::Test {
protected:
  void SetUp() override {
    Dir = MakeTempDir();
    ASSERT_FALSE(Dir.empty());
    // Has to come before a test writes settings, so that the file lands in this test's own
    // directory.
    DecideWorkDir({u"--workdir=" + Dir});
    // The plain store: the cipher of the encrypted one is tested with the store.
    SetStoreEncrypted(false);
    SetCommandLineParams({});
    Boxes = std::make_shared<TRecordingBoxes>();
    SetMessageBoxPresenter(Boxes);
    AntiSpamSettings() = {};
  }
  void TearDown() override {
    SetPluginList({});
    SetMessageBoxPresenter(nullptr);
    SetCommandLineParams({});
  }
  // Writes a settings file that names these libraries, with these settings values.
  void WriteSettings(const std::vector<std::u16string> &paths, const std::vector<std::string> &data = {},
                     int count = -1) {
    TBigIniFile ini(PluginSettingsFileName(), IsStoreEncrypted());
    // A negative count stands for the number of paths. A test passes its own number to make Count
    // disagree with the keys.
    ini.WriteInteger("Plugins", "Count", count < 0 ? static_cast<int>(paths.size()) : count);
    for (std::size_t i = 0; i < paths.size(); ++i) {
      // An empty path leaves a gap while the numbering goes on: {a, "", c} writes Plugin #1 and
      // Plugin #3.
      if (paths[i].empty()) continue;
      ini.WriteStringU("Plugins", "Plugin #" + std::to_string(i + 1), paths[i]);
      // The value is written as given, so callers pass it already in its encoded form. Paths
      // beyond the end of data get no value.
      if (i < data.size()) ini.WriteString("Plugin Data", "Plugin #" + std::to_string(i + 1), data[i]);
    }
    // The code under test and Stored open the file anew, so the values must have reached it by
    // now.
    ini.FlushFile();
  }
  std::string Stored(const char *section, const std::string &key) {
    TBigIniFile ini(PluginSettingsFileName(), IsStoreEncrypted());
    return ini.ReadStringA(section, key, "<none>");
  }

  std::u16string Dir;
  std::shared_ptr<TRecordingBoxes> Boxes;
};

TEST_F(Plugins, ExportsDecideNameCapabilitiesAndAnswers) {
  // A library without the exports gets the generic name, no capabilities and status -1. Incomplete
  // or blank macro exports give no macro capability either, yet blank_macro still answers
  // ExecMacro with 3, so that call does not depend on Capa.
  struct Case {
    const char *kind;
    TPellamPluginCapabilities capa;
    std::u16string name;
    std::vector<std::u16string> macros;
    std::int32_t status;
    std::int32_t exec;  // ExecMacro(" x ") of the library
    bool config;
  } cases[] = {
      {"generic", 0, u"Generic plug-in", {}, -1, -3, false},
      {"full", PLXC_ANTISPAM | PLXC_FEEDSPAM | PLXC_COMBRIDGE | PLXC_MACRO, u"Test plug-in", {u"MIXED", u"SECOND"}, 0, 3,
       true},
      {"half_macro", 0, u"Generic plug-in", {}, -1, -3, false},
      {"blank_macro", 0, u"Generic plug-in", {}, -1, 3, false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.kind);
    TPellamPlugin plugin(TestPlugin(c.kind));
    EXPECT_EQ(plugin.Capa, c.capa);
    EXPECT_EQ(plugin.GetName(), c.name);
    EXPECT_EQ(plugin.MacroList, c.macros);
    EXPECT_EQ(plugin.GetStatus(), c.status);
    EXPECT_EQ(plugin.ExecMacro(u" x ", nullptr, nullptr), c.exec);
    EXPECT_EQ(plugin.ConfigNeeded(), c.config);
  }
}

TEST_F(Plugins, TextExportsAreAskedForTheLengthFirst) {
  const auto path = TestPlugin("full");
  TPellamPlugin plugin(path);
  // The counter belongs to the library and may have moved already, so the test compares the
  // growth: one call for the length and one for the text make 2.
  const int before = PluginCounter(path, "test_name_calls");
  EXPECT_EQ(plugin.GetName(), u"Test plug-in");
  EXPECT_EQ(PluginCounter(path, "test_name_calls"), before + 2);
  EXPECT_EQ(plugin.GetVersion(), u"1.2");
  // Without a text of its own the information is composed.
  const std::u16string info = plugin.GetInfo();
  EXPECT_NE(info.find(u"Name:      Test plug-in"), std::u16string::npos);
  EXPECT_NE(info.find(u"Learning engine: Yes"), std::u16string::npos);
  EXPECT_NE(info.find(u"\r\n   MIXED\r\n   SECOND"), std::u16string::npos);
}

TEST_F(Plugins, OnlyAbsolutePathsOfLibrariesLoad) {
  EXPECT_THROW(TPellamPlugin(u"plx_full.so"), EPLXCantFindPluginModule);
  EXPECT_THROW(TPellamPlugin(u""), EPLXCantFindPluginModule);
  EXPECT_THROW(TPellamPlugin(Utf8ToUtf16(PELLAM_TESTDATA_DIR "/plugins/not_a_library.so")), EPLXCantFindPluginModule);
}

// Plain text is stored as it is. A single leading colon marks Base64, which carries bytes such as
// NUL, so a text's own leading colon is doubled to keep the two forms apart.
TEST_F(Plugins, SettingsEncodingKeepsTheBytes) {
  struct Case {
    std::string bytes, stored;
  } cases[] = {
      {"abc def", "abc def"},
      {":abc", "::abc"},
      {std::string("a\0b\x7F", 4), ":" + std::string("YQBifw==")},
      {"", ""},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.stored);
    EXPECT_EQ(EncodePluginSettings(c.bytes), c.stored);
    EXPECT_EQ(DecodePluginSettings(c.stored), c.bytes);
  }
}

TEST_F(Plugins, LoadingHandsSettingsBackAndSavingWritesThem) {
  const auto full = TestPlugin("full");
  // The length is given because the literal holds a NUL, at which the string would otherwise end.
  const std::string binary = std::string("x\0y\x7F", 4);
  WriteSettings({full}, {":" + std::string("eAB5fw==")});
  LoadPlugins();
  ASSERT_EQ(PluginList()->size(), 1u);
  std::string back(8, '\0');
  // The buffer has room for 8 bytes, but the answer is the 4 that the settings hold.
  EXPECT_EQ(PluginList()->front()->GetCfgData(back.data(), 8), 4);
  EXPECT_EQ(back.substr(0, 4), binary);
  const std::string colon = ":abc";
  // This changes the value inside the library; the file follows with SavePluginSettings, which
  // doubles the leading colon.
  PluginList()->front()->SetCfgData(colon.data(), 4);
  SavePluginSettings(false);
  EXPECT_EQ(Stored("Plugin Data", "Plugin #1"), "::abc");
  EXPECT_EQ(Stored("Plugins", "Count"), "1");
}

TEST_F(Plugins, ResaveWritesTheSettingsBackAtOnce) {
  WriteSettings({TestPlugin("resave")}, {"hello"});
  LoadPlugins();
  ASSERT_EQ(PluginList()->size(), 1u);
  // No save is called here, so the changed value was written during LoadPlugins. The literal is
  // split because \x01e would be read as one longer hex escape.
  EXPECT_EQ(DecodePluginSettings(Stored("Plugin Data", "Plugin #1")), "\x01" "ello");
}

TEST_F(Plugins, MissingKeysAndFilesThatAreNoLibraryAreSkipped) {
  const std::u16string junk = Utf8ToUtf16(PELLAM_TESTDATA_DIR "/plugins/not_a_library.so");
  // Key 2 is missing, key 3 names no library, and Count says 5.
  WriteSettings({TestPlugin("generic"), u"", junk, TestPlugin("full")}, {}, 5);
  LoadPlugins();
  ASSERT_EQ(PluginList()->size(), 2u);
  EXPECT_EQ((*PluginList())[0]->DLLPath, TestPlugin("generic"));
  EXPECT_EQ((*PluginList())[1]->DLLPath, TestPlugin("full"));
  EXPECT_TRUE(Boxes->Texts.empty());
  // Saving writes the list as it stands: two libraries are left of four keys and a Count of 5, so
  // Count becomes 2 and the junk path disappears.
  SavePluginSettings(false);
  const std::string text = ReadAll(PluginSettingsFileName());
  EXPECT_EQ(text.find("not_a_library"), std::string::npos) << text;
  EXPECT_EQ(Stored("Plugins", "Count"), "2");
  // The library without exports keeps no settings value.
  EXPECT_EQ(Stored("Plugin Data", "Plugin #1"), "<none>");
}

TEST_F(Plugins, RemoveAllLoadsNothingAndKeepsABackup) {
  WriteSettings({TestPlugin("full")});
  const std::u16string name = PluginSettingsFileName();
  // Cuts the four characters of the extension, dot included, to build the backup names beside the
  // settings file.
  const std::u16string bak = name.substr(0, name.size() - 4) + u".bak";
  const std::u16string bk1 = name.substr(0, name.size() - 4) + u".bk1";
  { std::ofstream(Utf16ToUtf8(bak)) << "older"; }
  SetCommandLineParams({u"/REMOVE_ALL_PLUGINS"});
  LoadPlugins();
  EXPECT_TRUE(PluginList()->empty());
  EXPECT_EQ(Stored("Plugins", "Count"), "0");
  // The .bak name was taken, so the backup went to .bk1 and the older file kept its text.
  EXPECT_TRUE(Exists(bk1));
  EXPECT_EQ(ReadAll(bak), "older");
  ASSERT_EQ(Boxes->Texts.size(), 1u);
  EXPECT_NE(Boxes->Texts[0].find(u"has been saved to " + bk1), std::u16string::npos);
}

// A plug-in that ends the process while it loads: the next start loads none,
// says so, and keeps the old file as a backup.
TEST_F(Plugins, CrashWhileLoadingMakesTheNextStartRunWithout) {
  WriteSettings({TestPlugin("generic"), TestPlugin("crash")});
  // The crash ends the child alone. Both processes use the same working directory, so what the
  // child leaves on disk is there for the parent, while nothing in its memory is.
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    LoadPlugins();
    // Reached only if loading survives. _exit keeps the child from running the rest of the tests
    // and the exit handlers; its status 0 then fails the check below.
    _exit(0);
  }
  int status = 0;
  waitpid(child, &status, 0);
  // Ended by the signal, or by the sanitizer's report of it.
  ASSERT_FALSE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  // The generic library stands before the crashing one, yet it is not loaded either: the whole
  // list is dropped, not just the culprit.
  LoadPlugins();
  EXPECT_TRUE(PluginList()->empty());
  EXPECT_EQ(Stored("Plugins", "Count"), "0");
  ASSERT_FALSE(Boxes->Texts.empty());
  EXPECT_NE(Boxes->Texts[0].find(u"Previous attempt to load plugins was unsuccessful"), std::u16string::npos);
  // The start after that one loads again what the user adds.
  WriteSettings({TestPlugin("generic")});
  LoadPlugins();
  EXPECT_EQ(PluginList()->size(), 1u);
}

TEST_F(Plugins, BridgeIsHandedOncePerPluginInListOrder) {
  const auto full = TestPlugin("full");
  WriteSettings({TestPlugin("generic"), full});
  LoadPlugins();
  auto loaded = PluginServices().LoadedPlugins();
  ASSERT_EQ(loaded.size(), 2u);
  // Read after LoadPlugins, since the counter can be reached only while the library is resident.
  const int before = PluginCounter(full, "test_bridge_calls");
  for (auto &p : loaded) p.SetBridge();
  // SetBridge is called on both entries, but the counter of the full library grows by one alone.
  EXPECT_EQ(PluginCounter(full, "test_bridge_calls"), before + 1);
}

}  // namespace

namespace {

// The preferences add a plug-in and remove another; on OK the list and the
// file hold the change, and the next start loads what was added.
// A file the preferences cannot add says why: the loader's text, the missing
// status entry point, the set-up it asks for and does not export.
TEST_F(Plugins, APluginThePreferencesRefuseNamesWhy) {
  SetPluginList({});
  const struct {
    std::u16string Path;
    TPluginAdd Result;
    const char16_t *Why;
  } cases[] = {
      {Utf8ToUtf16(PELLAM_TESTDATA_DIR "/plugins/not_a_library.so"), TPluginAdd::Failed, u"not_a_library.so"},
      {TestPlugin("missing_kind"), TPluginAdd::Failed, u"plx_missing_kind.so"},
      {u"relative/plx_generic.so", TPluginAdd::Failed, u"not absolute"},
      {TestPlugin("generic"), TPluginAdd::Failed, u"exports no PLX_GetStatus"},
      {TestPlugin("hello"), TPluginAdd::Failed, u"exports no PLX_GetStatus"},
      {TestPlugin("full"), TPluginAdd::SetupFailed, u"exports no PLX_Setup"},
  };
  // One edit object serves all cases, so Error must describe the latest attempt and not an earlier
  // one.
  TPluginsEdit edit(PluginPrefHost());
  for (const auto &c : cases) {
    SCOPED_TRACE(Utf16ToUtf8(c.Path));
    EXPECT_EQ(edit.Add(c.Path, false, nullptr), c.Result);
    // Looks for a fragment, because the rest of a loader's message is the system's own wording.
    EXPECT_NE(edit.Error().find(c.Why), std::u16string::npos) << Utf16ToUtf8(edit.Error());
  }
  EXPECT_TRUE(edit.Listed().empty());
}

TEST_F(Plugins, PreferencesChangeTheListAndTheFile) {
  WriteSettings({TestPlugin("generic")});
  LoadPlugins();
  TPrefPluginHost &host = PluginPrefHost();
  EXPECT_EQ(host.Load(Utf8ToUtf16(PELLAM_TESTDATA_DIR "/plugins/not_a_library.so")), nullptr);
  auto added = host.Load(TestPlugin("full"));
  ASSERT_NE(added, nullptr);
  EXPECT_EQ(added->Name(), u"Test plug-in");
  EXPECT_EQ(added->Capa() & kPlxcAntiSpam, kPlxcAntiSpam);
  std::vector<std::unique_ptr<TPrefPlugin>> adds;
  adds.push_back(std::move(added));
  // Loading through the host does not list the plug-in yet: the list still has one entry until
  // Update runs.
  auto before = host.Plugins();
  ASSERT_EQ(before.size(), 1u);
  // The first argument names the plug-ins to remove. One listed, one removed and one added leave
  // one, the full library.
  host.Update(before, std::move(adds));
  auto after = host.Plugins();
  ASSERT_EQ(after.size(), 1u);
  EXPECT_EQ(after[0]->DLLPath(), TestPlugin("full"));
  EXPECT_EQ(Stored("Plugins", "Count"), "1");
  // Empties the list in memory, so what LoadPlugins brings back can come only from the file Update
  // wrote.
  SetPluginList({});
  LoadPlugins();
  ASSERT_EQ(PluginList()->size(), 1u);
  EXPECT_EQ(PluginList()->front()->GetName(), u"Test plug-in");
}

}  // namespace
