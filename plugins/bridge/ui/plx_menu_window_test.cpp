// A plug-in's toolbar in a window: the bridge plug-in of tests/plugins,
// loaded for real, adds a toolbar with one command to the window's layout
// collection through the core bridge; the controller builds the window and
// triggering the command's button reaches the plug-in's event 10.

#include <dlfcn.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <QMainWindow>
#include <QToolBar>

#include "foundation/ui/qt_test_main.h"
#include "plugins/bridge/plx_bridge.h"
#include "plugins/bridge/plx_crypto.h"
#include "plugins/pellam_plugin.h"
#include "plugins/plx_events.h"
#include "uidef/ui/controller_test_support.h"
#include "uidef/ui/gui_controller.h"

namespace {

// The test CA of the S/MIME fixtures, as DER.
std::string ReadCertFixture() {
  BIO *bio = BIO_new_file(PELLAM_SOURCE_DIR "/testdata/smime/ca.pem", "r");
  if (!bio) return {};
  X509 *c = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
  BIO_free(bio);
  if (!c) return {};
  unsigned char *out = nullptr;
  const int n = i2d_X509(c, &out);
  std::string der(reinterpret_cast<char *>(out), n > 0 ? static_cast<std::size_t>(n) : 0);
  OPENSSL_free(out);
  X509_free(c);
  return der;
}

const char *const kDefinitions =
    "property collection MainForm {\n"
    "  property Open caption \"&Open\" trigger\n"
    "}\n"
    "property layout Menu type crc32(\"menubar\") {\n"
    "  use MainForm\n"
    "  container item File menu caption \"&File\" { item Open }\n"
    "}\n"
    "layout collection MainForm { crc32(\"menubar\") [Menu] }\n";

class PLXMenuWindow : public ControllerTest {
protected:
  void SetUp() override {
    ControllerTest::SetUp();
    Define(kDefinitions, u"MainForm");
    fLib = dlopen(PELLAM_TEST_PLUGIN_DIR "/plx_bridge.so", RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(fLib, nullptr) << dlerror();
    InitializePluginBridgeObject();
    ASSERT_NE(PLXCoreBridgeIntf(), nullptr);
    Fn<std::int32_t (*)(IPLXCoreBridge *)>("PLX_SetCoreBridge")(PLXCoreBridgeIntf());
    fController = std::make_unique<TGuiController>(M(), [] { return std::uint64_t(0); });
  }
  void TearDown() override {
    fController.reset();
    if (fLib) Fn<void (*)()>("test_bridge_release")();
    FinalizePluginBridge();
    PLXFreeNotificationLists();
    ControllerTest::TearDown();
    if (fLib) dlclose(fLib);
  }
  template <class F>
  F Fn(const char *Name) {
    void *p = dlsym(fLib, Name);
    EXPECT_NE(p, nullptr) << Name;
    return reinterpret_cast<F>(p);
  }
  std::int32_t Heard(int Which) { return Fn<std::int32_t (*)(int)>("test_bridge_heard")(Which); }

  void *fLib = nullptr;
  QMainWindow fWindow;
  std::unique_ptr<TGuiController> fController;
};

TEST_F(PLXMenuWindow, PluginToolbarCommandRunsThePluginsEvent) {
  ASSERT_EQ(Fn<PLXRESULT (*)(std::uint32_t)>("test_bridge_add_toolbar")(Id(u"MainForm")), PLX_S_OK);
  fController->ApplyLayoutCollection(fWindow, *fCol, Id(u"MainForm"));
  QAction *run = nullptr;
  for (QToolBar *bar : fController->Toolbars(fWindow))
    for (QAction *a : bar->actions())
      if (a->text().remove(u'&') == QStringLiteral("Run the plug-in")) run = a;
  ASSERT_NE(run, nullptr);
  EXPECT_EQ(Heard(0), 0);
  run->trigger();
  EXPECT_EQ(Heard(0), 1);
  EXPECT_EQ(Heard(1), 1);  // ID 2 is the command's own object
  EXPECT_EQ(static_cast<std::uint32_t>(Heard(2)), Id(u"PluginRun"));
  EXPECT_EQ(Heard(3), 0);
}

TEST_F(PLXMenuWindow, TrustQuestionWithoutADisplayCountsAsCancelled) {
  // A certificate nobody knows: the question would be asked, and without a
  // display it is not confirmed.
  const std::string der = ReadCertFixture();
  ASSERT_FALSE(der.empty());
  EXPECT_EQ(AddTrustedCertificate(der.data(), static_cast<std::int32_t>(der.size())), PLX_E_FAIL);
}

}  // namespace
