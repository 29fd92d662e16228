// The program's OpenPGP wiring: host 0 is the own engine, a message
// encrypted through it decrypts through it, and the engine's validation log
// and implementation chooser are the program's windows.
#include <gtest/gtest.h>

#include <QApplication>

#include "config/workplace_settings.h"
#include "security/openpgp/engine/pgp_test_support.h"
#include "security/openpgp/own_engine_adapter.h"
#include "security/openpgp/pgp_host.h"
#include "security/ui/pgp_log_form.h"

using namespace pgp_test;

namespace {

TEST(PgpStartup, HostZeroIsTheOwnEngine) {
  ASSERT_NE(PgpOwnEngine(), nullptr);
  ASSERT_NE(PgpHostAt(0), nullptr);
  EXPECT_TRUE(PgpHostAt(0)->CheckAvail());
}

// The fixture replaces the engine's dialogs with fakes; the wiring's own
// log is called directly so that the window is the program's.
class PgpStartupEngine : public TEngineFixture {
protected:
  void SetUp() override {
    Saved = PgpHost();
    TEngineFixture::SetUp();
    PgpModeSource() = [] { return 0; };
    WriteRings(PublicRingEntry(Key(0), "Me <me@example.org>"), SecretRingEntry(Key(0), "Me <me@example.org>", "pw"));
  }
  void TearDown() override {
    PgpModeSource() = [] { return WorkplaceSettings().PGPMode; };
    TEngineFixture::TearDown();
    PgpHost() = Saved;
  }
  TPgpEngineHost Saved;
};

TEST_F(PgpStartupEngine, MessageEncryptedThroughHostZeroDecryptsThroughIt) {
  PassPhrases = {"pw"};
  TMemoryStream In("to myself\r\n"), Cipher, Plain;
  const TPgpAddressList rcpts = {"me@example.org"};
  ASSERT_TRUE(PgpEncodeStream(&In, &Cipher, nullptr, &rcpts, nullptr, true, false, false, nullptr));
  Cipher.SetPosition(0);
  ASSERT_TRUE(PgpDecodeStream(&Cipher, &Plain, nullptr, 0, nullptr));
  EXPECT_EQ(Plain.DataString().rfind("to myself\r\n", 0), 0u);
}

TEST_F(PgpStartupEngine, TwoChecksGoToOneLogWindowThatComesBackAtItsPlace) {
  PgpHost().LogAdd = Saved.LogAdd;
  PgpHost().CloseValidationLog = Saved.CloseValidationLog;
  PgpWindowSettings() = TPgpWindowSettings();
  PgpHost().LogAdd(3, "Me <me@example.org>", "Valid", "");
  PgpHost().LogAdd(4, "Unknown", "Invalid", "Bad Signature");
  TPGPlogForm *log = PgpLogWindow();
  ASSERT_NE(log, nullptr);
  EXPECT_EQ(log->List->topLevelItemCount(), 2);
  EXPECT_EQ(log->List->topLevelItem(1)->text(3), "Bad Signature");
  log->SetStayOnTop(true);
  log->move(40, 50);
  log->resize(600, 180);
  PgpHost().CloseValidationLog();
  QApplication::processEvents();
  EXPECT_EQ(PgpLogWindow(), nullptr);
  EXPECT_TRUE(PgpWindowSettings().LogStayOnTop);
  PgpHost().LogAdd(3, "Me <me@example.org>", "Valid", "");
  log = PgpLogWindow();
  ASSERT_NE(log, nullptr);
  EXPECT_EQ(log->List->topLevelItemCount(), 1);
  EXPECT_TRUE(log->StayOnTop());
  EXPECT_TRUE(log->miStayOnTop->isChecked());
  EXPECT_EQ(log->size(), QSize(600, 180));
  EXPECT_EQ(log->pos(), QPoint(40, 50));
  PgpHost().CloseValidationLog();
  QApplication::processEvents();
  PgpWindowSettings() = TPgpWindowSettings();
}

}  // namespace
