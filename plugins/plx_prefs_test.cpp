/*
 * Reads the preferences object through its method table while changing the program's global
 * anti-spam settings directly. The fixture resets those settings before and after each test, so no
 * test sees another's values, and it holds the single reference that CreatePLXPrefs gives.
 */
#include "plugins/plx_prefs.h"

#include <gtest/gtest.h>

#include "foundation/messages.h"
#include "plugins/pellam_plugin.h"

namespace {

class PLXPrefs : public ::testing::Test {
protected:
  void SetUp() override {
    AntiSpamSettings() = {};
    ASSERT_EQ(CreatePLXPrefs(&P), PLX_S_OK);
  }
  void TearDown() override {
    P->lpVtbl->Release(P);
    AntiSpamSettings() = {};
  }
  IPLXDataProvider *P = nullptr;
};

TEST_F(PLXPrefs, AnswersTheCurrentSettingsByIdentifierAndGetter) {
  // A reference to the live settings and not a copy, so the assignments here and further down are
  // what the object reads.
  auto &s = AntiSpamSettings();
  s.ScoreType = 2;
  s.Delete = true;
  s.DeleteScore = 85;
  s.JunkScore = 55;
  s.MarkJunkToJunk = true;
  const struct {
    std::int32_t Id;
    bool Boolean;
    std::int32_t Want;
  } cases[] = {
      {1001, false, 2}, {1002, true, -1}, {1003, true, 0},  {1004, false, 85}, {1005, false, 55},
      {1006, true, 0},  {1007, true, -1}, {1008, true, 0},  {1009, false, GetUILangPrimaryId()},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Id);
    // A value no case expects, so a getter that reported success without writing would be caught.
    std::int32_t v = 12345;
    const PLXRESULT got = c.Boolean ? P->lpVtbl->GetBoolean(P, c.Id, &v) : P->lpVtbl->GetInteger(P, c.Id, &v);
    EXPECT_EQ(got, PLX_S_OK);
    EXPECT_EQ(v, c.Want);
    // Through the other getter the identifier is unknown.
    const PLXRESULT other = c.Boolean ? P->lpVtbl->GetInteger(P, c.Id, &v) : P->lpVtbl->GetBoolean(P, c.Id, &v);
    EXPECT_EQ(other, PLX_E_INVALIDARG);
  }
  s.Delete = false;
  std::int32_t v = 0;
  EXPECT_EQ(P->lpVtbl->GetBoolean(P, 1002, &v), PLX_S_OK);
  EXPECT_EQ(v, 0) << "each read answers the current setting";
  // 1000 and 1010 lie just outside the identifiers 1001 to 1009.
  EXPECT_EQ(P->lpVtbl->GetInteger(P, 1000, &v), PLX_E_INVALIDARG);
  EXPECT_EQ(P->lpVtbl->GetInteger(P, 1010, &v), PLX_E_INVALIDARG);
}

TEST_F(PLXPrefs, TheLanguageIsThePrimaryIdentifierOfTheInterfaceLanguage) {
  // English, the built-in language the tests run with.
  std::int32_t v = 0;
  EXPECT_EQ(P->lpVtbl->GetInteger(P, 1009, &v), PLX_S_OK);
  // The primary identifier is the low ten bits of a locale identifier: 0x0409 for US English gives
  // 9.
  EXPECT_EQ(v, 9);
}

TEST_F(PLXPrefs, EverythingElseIsNotImplementedAndGetInterfaceClearsItsOutput) {
  // Starts non-null so that the clearing can be seen; it is never called through.
  IPLXUnknown *out = reinterpret_cast<IPLXUnknown *>(P);
  EXPECT_EQ(P->lpVtbl->GetInterface(P, 1002, &out), PLX_E_NOTIMPL);
  EXPECT_EQ(out, nullptr);
  std::uint32_t len = 7;
  EXPECT_EQ(P->lpVtbl->GetString(P, 1002, nullptr, 0, &len), PLX_E_NOTIMPL);
  EXPECT_EQ(P->lpVtbl->SetInteger(P, 1001, 1), PLX_E_NOTIMPL);
  EXPECT_EQ(P->lpVtbl->SetBoolean(P, 1002, 1), PLX_E_NOTIMPL);
  EXPECT_FALSE(AntiSpamSettings().Delete) << "the object is read-only";
  void *asked = nullptr;
  const PLXGUID iid = PLX_IID_ISTRINGPROVIDER;
  ASSERT_EQ(P->lpVtbl->QueryInterface(P, &iid, &asked), PLX_S_OK);
  EXPECT_EQ(asked, P);
  // Returns the reference QueryInterface added; the fixture releases the original one.
  P->lpVtbl->Release(P);
}

}  // namespace
