/*
 * Takes the settings and the checker list through the settings file and back, using a real file in
 * a temporary working directory. Some tests write the file by hand and load it; others save from
 * memory, clear the memory and load again, so that what they compare can come from the file alone.
 * Message boxes are recorded instead of shown.
 */
#include "plugins/antivirus/av_settings.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "config/ini_files.h"
#include "config/store_files.h"
#include "foundation/files_paths.h"
#include "foundation/message_boxes.h"
#include "foundation/params.h"
#include "platform/utf.h"
#include "tests/support/recording_boxes.h"

namespace {

// Each test has a working directory of its own holding the settings file.
class AVSettingsFile : public ::testing::Test {
protected:
  void SetUp() override {
    Dir = MakeTempDir();
    ASSERT_FALSE(Dir.empty());
    // Decides where AVSettingsFileName points, so it has to come before anything that reads or
    // writes the file.
    DecideWorkDir({u"--workdir=" + Dir});
    SetStoreEncrypted(false);
    SetCommandLineParams({});
    Boxes = std::make_shared<TRecordingBoxes>();
    SetMessageBoxPresenter(Boxes);
    AVSettings() = {};
    // Assigning {} leaves the template empty, since the default text is filled in just when
    // AVSettings is first called.
    AVSettings().NotifyTemplate = DefaultAVNotifyTemplate();
  }
  void TearDown() override {
    SetAVCheckers({});
    SetMessageBoxPresenter(nullptr);
    SetCommandLineParams({});
  }
  // Writes the lines as given, past SaveAVSettings, so a test can have empty lines and unknown
  // classes in the file.
  void Write(const std::vector<std::pair<std::string, std::string>> &General, const std::vector<std::string> &Lines) {
    TBigIniFile ini(AVSettingsFileName(), IsStoreEncrypted());
    for (const auto &[k, v] : General) ini.WriteString("General", k, v);
    ini.WriteInteger("Checkers", "Count", static_cast<int>(Lines.size()));
    for (std::size_t i = 0; i < Lines.size(); ++i) ini.WriteString("Checkers", "Checker #" + std::to_string(i + 1), Lines[i]);
    ini.FlushFile();
  }
  std::string Stored(const char *Section, const std::string &Key) {
    TBigIniFile ini(AVSettingsFileName(), IsStoreEncrypted());
    // The default tells a missing key from one with an empty value.
    return ini.ReadStringA(Section, Key, "<none>");
  }
  std::u16string Dir;
  std::shared_ptr<TRecordingBoxes> Boxes;
};

TEST_F(AVSettingsFile, ClassNamesMatchInAnyCaseAndUnknownOnesAreSkipped) {
  // Count is 4 but two checkers are made. The last line has no dot and still gets the same label
  // as the first, because the label always adds one.
  Write({}, {"tsampleavchecker.", "TNoSuchChecker.x", "", "TSampleAVChecker"});
  LoadAVSettings();
  auto list = AVCheckers();
  ASSERT_EQ(list->size(), 2u);
  for (const auto &e : *list) {
    EXPECT_EQ(e.Name, u"TSAMPLEAVCHECKER.");
    EXPECT_EQ(e.Checker->GetName(), u"Sample Virus Checker (testing only)");
  }
}

TEST_F(AVSettingsFile, TemplateWithEqualsAndLineBreaksAndAnUnknownActionSurviveSaveAndLoad) {
  // The "=" could be taken for the separator of key and value, and a raw line break would end the
  // entry. Quotes and the backslash test the escaping itself.
  AVSettings().NotifyTemplate = u"a=b\r\n\"c\" 'd' \\e\r\n";
  AVSettings().AVAction = 7;
  AVSettings().CheckMail = true;
  SaveAVSettings(false);
  EXPECT_EQ(Stored("General", "Action"), "7");
  AVSettings() = {};
  LoadAVSettings();
  EXPECT_EQ(AVSettings().NotifyTemplate, u"a=b\r\n\"c\" 'd' \\e\r\n");
  EXPECT_EQ(AVSettings().AVAction, 7);
  EXPECT_TRUE(AVSettings().CheckMail);
  // A save without backup must not bother the user.
  EXPECT_TRUE(Boxes->Texts.empty());
}

TEST_F(AVSettingsFile, RemoveAllPluginsKeepsTheSettingsAndWritesNoCheckerAfterTheBackup) {
  Write({{"CheckOutgoing", "1"}, {"Action", "3"}}, {"TSampleAVChecker."});
  SetCommandLineParams({u"/REMOVE_ALL_PLUGINS"});
  LoadAVSettings();
  // The line in the file names a valid checker, so the list is empty because of the parameter and
  // not because of the file.
  EXPECT_TRUE(AVCheckers()->empty());
  const std::u16string bak = SetFileExtension(AVSettingsFileName(), u".bak");
  EXPECT_EQ(access(Utf16ToUtf8(bak).c_str(), F_OK), 0);
  ASSERT_EQ(Boxes->Texts.size(), 1u);
  EXPECT_NE(Boxes->Texts[0].find(u"has been saved to " + bak), std::u16string::npos);
  EXPECT_EQ(Stored("Checkers", "Count"), "0");
  EXPECT_EQ(Stored("General", "CheckOutgoing"), "1");
  EXPECT_EQ(Stored("General", "Action"), "3");
}

TEST_F(AVSettingsFile, CheckersAreSavedInOrderWithTheWorkingDirectoryAsMacroAndMadeAgainOnLoad) {
  // The library is copied below the working directory, as just a path in there can be shortened to
  // the macro.
  const std::u16string lib = AppendPathW(Dir, u"libwd_av.so");
  std::filesystem::copy_file(std::string(PELLAM_TEST_PLUGIN_DIR) + "/pav_stream.so", Utf16ToUtf8(lib));
  TAVCheckerList list;
  auto sample = std::make_shared<TSampleAVChecker>();
  auto library = std::make_shared<TAVDLLPlugin>();
  library->Initialize(lib);
  list.push_back({AVCheckerLabel(*sample), sample});
  list.push_back({AVCheckerLabel(*library), library});
  SetAVCheckers(std::move(list));
  SaveAVSettings(false);
  EXPECT_EQ(Stored("Checkers", "Count"), "2");
  EXPECT_EQ(Stored("Checkers", "Checker #1"), "TSampleAVChecker.");
  EXPECT_EQ(Stored("Checkers", "Checker #2"), Utf16ToUtf8(u"TAVDLLPlugin." + CollapsePathMacros(lib)));
  EXPECT_NE(Stored("Checkers", "Checker #2").find("%WDIR%"), std::string::npos);
  // Drops the old checkers, so the ones examined below were made from the file.
  SetAVCheckers({});
  LoadAVSettings();
  auto loaded = AVCheckers();
  ASSERT_EQ(loaded->size(), 2u);
  // The macro is expanded before the checker is initialised, so the label carries the full path.
  EXPECT_EQ((*loaded)[1].Name, u"TAVDLLPLUGIN." + lib);
  EXPECT_EQ((*loaded)[1].Checker->GetName(), u"Test EICAR library");
}

}  // namespace
