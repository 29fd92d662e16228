#pragma once
// Test helpers of the customisation dialogs: the built-in definitions
// compiled and locked as at start, with the user's definition file in the
// test's own working folder, enciphered as the program writes it.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "config/store_files.h"
#include "config/workplace_settings.h"
#include "uidef/lang/def_apply.h"
#include "uidef/lang/def_compile.h"
#include "uidef/lang/ui_definitions.h"
#include "uidef/model/uidef_test_support.h"

class CustomizeTest : public UidefTest {
protected:
  void SetUp() override {
    UidefTest::SetUp();
    fSavedHooks = WorkplaceSectionHooks();
    const std::u16string work = Utf8ToUtf16(Temp().Path()) + u"/MAIL/";
    std::filesystem::create_directories(Utf16ToUtf8(work));
    WorkplaceSectionHooks().WorkingDirectory = [work] { return work; };
    SetStoreEncrypted(true);
    SetStoreKey("0123456789abcdef", 16, 2);
    DefUserContexts() = TDefUserContexts();
    InitParser();
    ASSERT_EQ(CompileBuiltInDefinitions(), kDefCompiled);
    M().LockDefaultObjects();
    ASSERT_TRUE(LoadUserConfig());
  }
  void TearDown() override {
    SetDefCipher(false);
    ClearStoreKey();
    WorkplaceSectionHooks() = fSavedHooks;
    DefUserContexts() = TDefUserContexts();
    UidefTest::TearDown();
    FinalizeParserScope();
  }
  // The user's layout collection of the main window.
  TLayoutCollection &MainCollection() { return *M().FindLayoutCollection(Id(u"MailerForm"), false); }
  // The names of a chain's elements ("<hr>" for a separator), children in brackets.
  static std::string Names(const TPropertyLayoutElement *E) {
    std::string r;
    for (; E; E = E->Next.get()) {
      if (!r.empty()) r += " ";
      r += E->ElementType == etFormatCmd ? "<hr>" : Utf16ToUtf8(GetCRC32Name(E->ItemId));
      if (E->Child) r += "(" + Names(E->Child.get()) + ")";
    }
    return r;
  }
  // Writes the user's file, reads it back as at the next start, and answers
  // the layout as the menus show it.
  std::string ReloadedNames(std::uint32_t LayoutId) {
    EXPECT_TRUE(WriteUserUIDefinitions());
    EXPECT_TRUE(LoadUserConfig()) << ExLog();
    TPropertyLayout *l = M().LocatePropertyLayout(LayoutId, false);
    return l ? Names(l->RootElement()) : "<none>";
  }

private:
  TWorkplaceSectionHooks fSavedHooks;
};
