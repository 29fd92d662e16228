#pragma once
// A fixture for the settings sections and files: a temporary working
// directory, the encrypted store with a test key, every value of the sections
// at its default, and the hooks put back afterwards.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "config/editor_sections.h"
#include "config/password_cache.h"
#include "config/config_db.h"
#include "config/security_settings.h"
#include "config/settings_services.h"
#include "config/store_files.h"
#include "config/window_layout.h"
#include "config/workplace_settings.h"
#include "foundation/files_paths.h"
#include "platform/utf.h"

class SettingsSectionsTest : public ::testing::Test {
protected:
  void SetUp() override {
    fDir = MakeTempDir();
    ASSERT_FALSE(fDir.empty());
    if (fDir.back() != u'/') fDir += u'/';
    SetStoreEncrypted(true);
    SetStoreKey("0123456789abcdef", 16, 2);
    fSavedHooks = WorkplaceSectionHooks();
    fSavedServices = SettingsSectionServices();
    const std::u16string work = fDir + u"MAIL/";
    std::filesystem::create_directories(Utf16ToUtf8(work));
    WorkplaceSectionHooks().WorkingDirectory = [work] { return work; };
    // The configuration database too: the program's default one lies in the
    // build folder, where other test processes read and write it meanwhile.
    SetConfigDBFileNameForTest(work + u"CONFIG.EDB");
    ResetAll();
  }
  void TearDown() override {
    ResetAll();
    SetConfigDBFileNameForTest(u"");
    WorkplaceSectionHooks() = fSavedHooks;
    SettingsSectionServices() = fSavedServices;
    ClearStoreKey();
    std::error_code ec;
    std::filesystem::permissions(Utf16ToUtf8(WorkDir()), std::filesystem::perms::owner_all, ec);
    std::filesystem::remove_all(Utf16ToUtf8(fDir));
  }
  static void ResetAll() {
    ResetWorkplaceSettings();
    ResetSecuritySettings();
    ResetEditorSections();
    ResetWindowLayout();
    ClearPasswordCache();
  }
  std::u16string WorkDir() const { return fDir + u"MAIL/"; }
  // The plain global.ini of the test.
  std::u16string Ini() const { return fDir + u"global.ini"; }
  void PutIni(const std::string &Data) const {
    std::ofstream out(Utf16ToUtf8(Ini()), std::ios::binary);
    out << Data;
  }
  static std::string Raw(const std::u16string &Path) {
    std::ifstream in(Utf16ToUtf8(Path), std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  // Writes an encrypted INI file of the working directory.
  static void PutEncryptedIni(const std::u16string &File, const std::string &Text) {
    TMemoryStream ms(Text);
    SaveStreamToStoreFile(File, ms);
  }
  // The deciphered text of an encrypted file.
  static std::string ReadEncrypted(const std::u16string &File) {
    TMemoryStream ms;
    if (!LoadStoreFileToStream(File, ms)) return std::string();
    return ms.DataString();
  }

  std::u16string fDir;
  TWorkplaceSectionHooks fSavedHooks;
  TSettingsSectionServices fSavedServices;
};
