// The editor's print set-up of a message not stored yet changes the global
// print settings and writes them to the print settings file; Cancel changes
// nothing and writes nothing.

#include "app/editor_print_setup.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <filesystem>
#include <vector>

#include "config/store_files.h"
#include "model/folder_settings.h"
#include "organizer/ui/smart_pellam.h"
#include "platform/utf.h"
#include "viewer/print/print_settings.h"

namespace {

struct EditorPrintSetupTest : ::testing::Test {
  void SetUp() override {
    ASSERT_TRUE(Dir.isValid());
    // A plain store: the settings file can be read back here without a store key.
    SetStoreEncrypted(false);
    FreeGlobalPrintControl();
    Old = PrintSetupDialogRunner();
  }
  void TearDown() override {
    PrintSetupDialogRunner() = Old;
    FreeGlobalPrintControl();
    SetStoreEncrypted(true);
  }
  std::u16string File() const { return Dir.filePath(QString::fromStdU16String(u"PRINT" + GetIniExt())).toStdU16String(); }
  QTemporaryDir Dir;
  TPrintSetupDialogRunner Old;
};

TEST_F(EditorPrintSetupTest, AnUnsavedMessageChangesTheGlobalSettingsAndTheirFile) {
  viewer::SetPrintDefaults(GlobalPrintControl());
  const double before = viewer::MLeft(GlobalPrintControl());
  const double chosen = before + 1.25;
  struct TCase {
    bool Ok;
    double Left;
    bool Written;
  } cases[] = {{false, before, false}, {true, chosen, true}};
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Ok);
    PrintSetupDialogRunner() = [&](QWidget *, TMsgPrintControl &, TMsgPrintControl &Chosen, bool) {
      viewer::SetMLeft(Chosen, chosen);
      return c.Ok;
    };
    EditorPrintSetup(nullptr, nullptr, File());
    EXPECT_DOUBLE_EQ(viewer::MLeft(GlobalPrintControl()), c.Left);
    ASSERT_EQ(std::filesystem::exists(Utf16ToUtf8(File())), c.Written);
    if (c.Written) {
      TMsgPrintControl read;
      ASSERT_TRUE(viewer::LoadFromIniFile(read, File()));
      EXPECT_NEAR(viewer::MLeft(read), chosen, 1e-6);
    }
  }
}

// The message editor's set-up offers the print template; the notes pad's,
// whose plain text takes none, does not.
TEST_F(EditorPrintSetupTest, OnlyTheNotesPadLeavesOutTheTemplatePage) {
  viewer::SetPrintDefaults(GlobalPrintControl());
  std::vector<bool> withTemplate;
  PrintSetupDialogRunner() = [&](QWidget *, TMsgPrintControl &, TMsgPrintControl &, bool WithTemplate) {
    withTemplate.push_back(WithTemplate);
    return false;
  };
  EditorPrintSetup(nullptr, nullptr, File());
  ASSERT_TRUE(SmartPadPrintSetup());
  SmartPadPrintSetup()(nullptr);
  EXPECT_EQ(withTemplate, (std::vector<bool>{true, false}));
}

}  // namespace
