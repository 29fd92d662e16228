#pragma once
// Test helpers of the controller's folder: definitions compiled from a text
// in the test's own folder, and a per-window collection with every command
// enabled and shown.

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>

#include "uidef/lang/def_compile.h"
#include "uidef/model/uidef_test_support.h"

class ControllerTest : public UidefTest {
protected:
  void SetUp() override {
    UidefTest::SetUp();
    InitParser();
    SetDefSource(0, Utf8ToUtf16(Temp().Path()));
    SetDefCipher(false);
  }
  void TearDown() override {
    if (fCol) M().ReleasePropertyCollection(fCol);
    UidefTest::TearDown();
    FinalizeParserScope();
  }
  // Compiles Text and makes fCol, the window copy of collection Name.
  void Define(const std::string &Text, const std::u16string &Name) {
    std::ofstream(Temp() / "root.def", std::ios::binary) << Text;
    ASSERT_EQ(CompileDefFile(u"root.def", 0), kDefCompiled);
    fCol = M().DuplicatePropertyCollection(Id(Name));
    ASSERT_NE(fCol, nullptr);
    for (int i = 0; i < fCol->GetPropertyCount(); ++i) {
      fCol->GetProperty(i)->Enable(true);
      fCol->GetProperty(i)->Show(true);
    }
  }
  std::shared_ptr<TPropertyCollection> fCol;
};
