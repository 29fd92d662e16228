#pragma once
// Shared pieces of the command model's tests: a fixture that gives each test
// its own exception log and a fresh property manager, and recording clients.

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "foundation/report_except.h"
#include "platform/utf.h"
#include "tests/support/temp_dir.h"
#include "uidef/model/ident_cache.h"
#include "uidef/model/property_manager.h"

class UidefTest : public ::testing::Test {
protected:
  void SetUp() override {
    SetExLogFolderForTest(Utf8ToUtf16(fTemp.Path()));
    InitializePropertyManager();
  }
  void TearDown() override {
    if (PropertyManager()) FinalizePropertyManager();
    SetExLogFolderForTest(u"");
  }
  TPropertyManager &M() { return *PropertyManager(); }
  // The identifier of Name, registered in the program's cache.
  static std::uint32_t Id(const std::u16string &Name) { return IdentCache().RegisterString(Name); }
  // The exception log written so far, as UTF-8.
  std::string ExLog() const {
    std::ifstream in(fTemp / "ex_log.txt", std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::u16string text;
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2)
      text += static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                    (static_cast<unsigned char>(bytes[i + 1]) << 8));
    return Utf16ToUtf8(text);
  }
  const TTempDir &Temp() const { return fTemp; }

private:
  TTempDir fTemp{"uidef"};
};

// Records every value change and state change it hears, as "<id>:<sid>" or "state <kind>".
class TRecordingClient : public IPropertyClient, public IPropertyStateClient {
public:
  void PropertyValueChanged(TProperty &Property, std::uint32_t) override {
    Values.push_back(Property.GetAsString());
    if (OnChange) OnChange(Property);
  }
  void PropertyStateChanged(TProperty &, int Kind) override { States.push_back(Kind); }
  std::vector<std::u16string> Values;  // the property's text at each notification
  std::vector<int> States;
  std::function<void(TProperty &)> OnChange;
};
