#include "platform/qt/screen_saver.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QMetaType>
#include <QVariant>

namespace {

// A screen saver that does not answer soon is taken as not running: a filter
// run must not wait on a hung desktop service.
constexpr int kAnswerWaitMs = 500;

// The object paths under which desktops publish the interface.
const char *const kPaths[] = {"/org/freedesktop/ScreenSaver", "/ScreenSaver"};

}  // namespace

bool DesktopScreenSaverActive() { return DesktopScreenSaverActive(QDBusConnection::sessionBus()); }

bool DesktopScreenSaverActive(const QDBusConnection &Bus) {
  if (!Bus.isConnected()) return false;
  for (const char *path : kPaths) {
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.ScreenSaver"),
                                                       QString::fromLatin1(path),
                                                       QStringLiteral("org.freedesktop.ScreenSaver"),
                                                       QStringLiteral("GetActive"));
    const QDBusMessage reply = Bus.call(call, QDBus::Block, kAnswerWaitMs);
    if (reply.type() != QDBusMessage::ReplyMessage) {
      // No such service at all: the other path has none either.
      if (reply.errorName() == QStringLiteral("org.freedesktop.DBus.Error.ServiceUnknown")) return false;
      continue;
    }
    const QList<QVariant> args = reply.arguments();
    if (args.size() == 1 && args.first().metaType().id() == QMetaType::Bool) return args.first().toBool();
    return false;
  }
  return false;
}
