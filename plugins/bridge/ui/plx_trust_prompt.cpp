// The trust dialog of the plug-ins' root certificates: shown without a
// time-out; where there is no display to show it on, the question counts as
// cancelled.

#include <QGuiApplication>

#include "net/ui/tls_trust_form.h"
#include "plugins/bridge/plx_bridge.h"

namespace {

bool HasDisplay() {
  if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance())) return false;
  const QString platform = QGuiApplication::platformName();
  return platform != QStringLiteral("offscreen") && platform != QStringLiteral("minimal");
}

struct THooks {
  THooks() {
    PLXBridgeHooks().ConfirmTrustedRoot = [](TCertWrapper &Root) {
      return HasDisplay() && AskAddPluginRootToTrusted(&Root, -1);
    };
  }
} gHooks;

}  // namespace
