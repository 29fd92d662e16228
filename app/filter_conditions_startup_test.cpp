// The "screen saver active" condition against a session bus of the test's
// own (a private dbus-daemon), on which the test publishes the desktop's
// screen-saver interface with a given answer, or publishes nothing.

#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QThread>
#include <QVariant>

#include <csignal>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "filters/engine/other_conditions.h"
#include "foundation/hook_tables.h"
#include "platform/qt/screen_saver.h"

namespace {

// The screen saver's object: GetActive answers Answer.
class TScreenSaverObject : public QDBusVirtualObject {
public:
  explicit TScreenSaverObject(QVariant A) : Answer(std::move(A)) {}
  QString introspect(const QString &) const override { return QString(); }
  bool handleMessage(const QDBusMessage &M, const QDBusConnection &C) override {
    if (M.member() != QStringLiteral("GetActive")) return false;
    C.send(M.createReply(Answer));
    return true;
  }
  QVariant Answer;
};

class ScreenSaverStateTest : public ::testing::Test {
protected:
  void SetUp() override {
    FILE *out = ::popen("dbus-daemon --session --fork --nosyslog --print-address=1 --print-pid=1 2>/dev/null", "r");
    if (!out) GTEST_SKIP() << "no dbus-daemon";
    char line[512];
    if (std::fgets(line, sizeof line, out)) fAddress = line;
    if (std::fgets(line, sizeof line, out)) fPid = std::atoi(line);
    ::pclose(out);
    while (!fAddress.empty() && (fAddress.back() == '\n' || fAddress.back() == '\r')) fAddress.pop_back();
    if (fAddress.empty() || fPid <= 0) GTEST_SKIP() << "dbus-daemon did not start";
  }
  void TearDown() override {
    QDBusConnection::disconnectFromBus(QStringLiteral("screen-saver-service"));
    QDBusConnection::disconnectFromBus(QStringLiteral("screen-saver-client"));
    if (fPid > 0) ::kill(fPid, SIGTERM);
  }
  QDBusConnection Bus(const char *Name) {
    return QDBusConnection::connectToBus(QString::fromStdString(fAddress), QString::fromLatin1(Name));
  }
  std::string fAddress;
  int fPid = 0;
};

TEST_F(ScreenSaverStateTest, TheDesktopsAnswerIsTheConditionsStateAndNoAnswerIsInactive) {
  QDBusConnection client = Bus("screen-saver-client");
  ASSERT_TRUE(client.isConnected());
  // Nobody publishes a screen saver yet.
  EXPECT_FALSE(DesktopScreenSaverActive(client));

  QDBusConnection service = Bus("screen-saver-service");
  ASSERT_TRUE(service.isConnected());
  ASSERT_TRUE(service.registerService(QStringLiteral("org.freedesktop.ScreenSaver")));
  struct TCase {
    QVariant Answer;
    bool Active;
  } cases[] = {
      {QVariant(true), true},
      {QVariant(false), false},
      {QVariant(QStringLiteral("true")), false},  // no Boolean: not taken as running
  };
  // The objects answer on a thread of their own (the call waits on this one)
  // and go once it has ended.
  std::vector<std::unique_ptr<TScreenSaverObject>> objects;
  QThread answering;
  answering.start();
  for (const TCase &c : cases) {
    objects.push_back(std::make_unique<TScreenSaverObject>(c.Answer));
    objects.back()->moveToThread(&answering);
    ASSERT_TRUE(service.registerVirtualObject(QStringLiteral("/org/freedesktop/ScreenSaver"), objects.back().get()));
    EXPECT_EQ(DesktopScreenSaverActive(client), c.Active) << c.Answer.toString().toStdString();
    service.unregisterObject(QStringLiteral("/org/freedesktop/ScreenSaver"));
  }
  answering.quit();
  answering.wait();
}

TEST(ScreenSaverWiring, TheProgramFillsTheConditionFromTheDesktop) {
  bool filled = false;
  for (const THookSlotState &s : RegisteredHookSlots())
    if (s.Name == "FilterConditionHooks.ScreenSaverActive") filled = !s.AtDefault;
  EXPECT_TRUE(filled);
}

}  // namespace
