/*
 * Checks the path from the workplace settings through TNetworkCfg and back, using the real dialog
 * and its buttons. A typical test prepares the global settings, creates the dialog, which reads
 * them at once, changes controls, and clicks OK or Cancel before it looks at the settings again.
 * The order matters: settings changed after the dialog is made are not seen by it. Tests of
 * enabled states call show first, since the states are completed on the first show.
 */
#include "net/ui/network_settings_dialog.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTimer>

#include "config/workplace_settings.h"
#include "net/socket/dial_up.h"
#include "net/tls/tls_verify.h"

namespace {

// The settings are one global object, so each test starts from reset values and leaves the former
// ones behind for whatever runs next.
class NetworkSettingsDialogTest : public ::testing::Test {
protected:
  // fSaved is filled in the initializer list, before the body resets the settings; copied after
  // the reset, it would hold only the reset values.
  NetworkSettingsDialogTest() : fSaved(WorkplaceSettings()) { ResetWorkplaceSettings(); }
  ~NetworkSettingsDialogTest() override { WorkplaceSettings() = fSaved; }
  TWorkplaceSettings fSaved;
};

TEST_F(NetworkSettingsDialogTest, StoredSocksVersionAndAuthenticationPickTheProtocolShown) {
  struct TCase {
    int Version;
    bool Auth;
    const char *Shown;
  };
  // The last three rows hold the edge cases: authentication is ignored for version 4, and the
  // unknown version 7 is shown as SOCKS5.
  const TCase cases[] = {{5, false, "SOCKS5"}, {5, true, "SOCKS5 + Authentication"}, {4, true, "SOCKS4"},
                         {4, false, "SOCKS4"}, {7, false, "SOCKS5"}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Shown);
    // With SOCKS off the user name and password would be disabled for every protocol, and the
    // checks on them below would prove nothing.
    WorkplaceSettings().SOCKSProxyEnabled = true;
    WorkplaceSettings().SOCKSProxyVersion = c.Version;
    WorkplaceSettings().SOCKSProxyAuthentication = c.Auth;
    TNetworkCfg d;
    d.show();
    EXPECT_EQ(d.SocksProtocolBox()->currentText().toStdString(), c.Shown);
    // The user name and password are editable only with authentication.
    EXPECT_EQ(d.SocksUserEdit()->isEnabled(), std::string(c.Shown) == "SOCKS5 + Authentication");
    EXPECT_EQ(d.SocksPasswordEdit()->isEnabled(), d.SocksUserEdit()->isEnabled());
  }
}

TEST_F(NetworkSettingsDialogTest, ChosenProtocolStoresVersionAndAuthentication) {
  struct TCase {
    const char *Chosen;
    int Version;
    bool Auth;
  };
  const TCase cases[] = {{"SOCKS4", 4, false}, {"SOCKS5", 5, false}, {"SOCKS5 + Authentication", 5, true}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Chosen);
    // Starting from version 5 with authentication means the first two cases have to change the
    // stored pair, while the third has to keep it.
    WorkplaceSettings().SOCKSProxyVersion = 5;
    WorkplaceSettings().SOCKSProxyAuthentication = true;
    TNetworkCfg d;
    d.show();
    d.SocksProtocolBox()->setCurrentText(QString::fromUtf8(c.Chosen));
    // click runs accept and Store before it returns, so the settings can be checked on the next
    // line.
    d.OKButton()->click();
    EXPECT_EQ(WorkplaceSettings().SOCKSProxyVersion, c.Version);
    EXPECT_EQ(WorkplaceSettings().SOCKSProxyAuthentication, c.Auth);
  }
}

TEST_F(NetworkSettingsDialogTest, SocksHostIsShownInUnicodeAndStoredInPunycode) {
  WorkplaceSettings().SOCKSProxyHost = u"proxy.xn--bcher-kva.example";
  {
    // No show is needed here, as the host text is already filled in by the constructor.
    TNetworkCfg d;
    EXPECT_EQ(d.SocksHostEdit()->text(), QString::fromUtf8("proxy.b\u00fccher.example"));
    d.SocksHostEdit()->setText(QString::fromUtf8("socks.ma\u00f1ana.example"));
    d.OKButton()->click();
  }
  // Only the label with a letter outside ASCII is encoded: mañana becomes xn--maana-pta, while
  // socks and example stay as they are.
  EXPECT_EQ(WorkplaceSettings().SOCKSProxyHost, u"socks.xn--maana-pta.example");
}

// The trusted servers page lists the pinned server certificates; the ones
// removed there are asked about again once the dialog is closed with OK,
// and Cancel keeps them.
TEST_F(NetworkSettingsDialogTest, TrustedServersAreListedAndRemovedOnOK) {
  // The pinned certificates are kept apart from the workplace settings, so the fixture does not
  // restore them. The test empties the store here and again at its end.
  ForgetServerCertificates();
  RememberServerCertificate(u"imap.example.org", 993, "AA:BB", true);
  RememberServerCertificate(u"smtp.example.org", 465, "CC:DD", true);
  RememberServerCertificate(u"pop.example.org", 995, "EE:FF", false);  // OK only: not listed
  // Cancel has to come first. It leaves both certificates pinned, so the second pass again finds
  // two rows; after OK only one would be left.
  for (const bool ok : {false, true}) {
    TNetworkCfg d;
    d.show();
    ASSERT_EQ(d.TrustedServersList()->count(), 2);
    EXPECT_EQ(d.TrustedServersList()->item(0)->text(), QStringLiteral("imap.example.org:993    AA:BB"));
    d.TrustedServersList()->item(0)->setSelected(true);
    d.RemoveTrustedButton()->click();
    ASSERT_EQ(d.TrustedServersList()->count(), 1);
    EXPECT_TRUE(ServerCertificateAccepted(u"imap.example.org", 993, "AA:BB"));  // until OK
    (ok ? d.OKButton() : d.CancelButton())->click();
    // Cancel keeps the certificate accepted and OK drops it, hence the negated flag.
    EXPECT_EQ(ServerCertificateAccepted(u"imap.example.org", 993, "AA:BB"), !ok);
    EXPECT_TRUE(ServerCertificateAccepted(u"smtp.example.org", 465, "CC:DD"));
  }
  ForgetServerCertificates();
}

TEST_F(NetworkSettingsDialogTest, CancelChangesNothing) {
  auto &ws = WorkplaceSettings();
  ws.SOCKSProxyEnabled = false;
  ws.SOCKSProxyHost = u"old.example";
  ws.SOCKSProxyPassword = u"old";
  ws.MaxTasks = 7;
  ws.HttpProxyPort = 3128;
  // before is a copy, while ws refers to the live settings, so the comparisons at the end would
  // notice a write by the dialog.
  const TWorkplaceSettings before = ws;
  TNetworkCfg d;
  d.show();
  d.UseSocksBox()->setChecked(true);
  d.SocksHostEdit()->setText(QStringLiteral("new.example"));
  d.SocksPasswordEdit()->setText(QStringLiteral("new"));
  d.SocksProtocolBox()->setCurrentText(QStringLiteral("SOCKS4"));
  d.MaxTasksEdit()->setValue(99);
  d.HttpPortEdit()->setValue(8081);
  // Inverts the reset value, so the box really changes whichever state it starts in.
  d.LimitTasksBox()->setChecked(!before.LimitTasks);
  d.CancelButton()->click();
  EXPECT_EQ(ws.SOCKSProxyEnabled, before.SOCKSProxyEnabled);
  EXPECT_EQ(ws.SOCKSProxyHost, before.SOCKSProxyHost);
  EXPECT_EQ(ws.SOCKSProxyPassword, before.SOCKSProxyPassword);
  EXPECT_EQ(ws.SOCKSProxyVersion, before.SOCKSProxyVersion);
  EXPECT_EQ(ws.MaxTasks, before.MaxTasks);
  EXPECT_EQ(ws.HttpProxyPort, before.HttpProxyPort);
  EXPECT_EQ(ws.LimitTasks, before.LimitTasks);
}

TEST_F(NetworkSettingsDialogTest, WithoutDialUpTheNetworkModeIsShownAndStoredAndDialControlsAreOff) {
  auto &ws = WorkplaceSettings();
  // Asks for dial-up although the TRAS below yields no phone-book entries. Load then switches to
  // the network button, which is why OK stores 0 in place of 1.
  ws.InetConnectMode = 1;
  ws.MaxTasks = 12;
  TRAS ras;
  TNetworkCfg d(nullptr, &ras);
  d.show();
  EXPECT_TRUE(d.NetworkRadio()->isChecked());
  EXPECT_FALSE(d.DialUpRadio()->isEnabled());
  EXPECT_FALSE(d.DialEntries()->isEnabled());
  for (QWidget *w : std::initializer_list<QWidget *>{d.AutoHangupBox(), d.UseExistingBox(), d.NoAutoDialBox(),
                                                     d.RedialDelayEdit(), d.DialRetriesEdit(), d.MoreButton()})
    EXPECT_FALSE(w->isEnabled());
  EXPECT_EQ(d.Pages()->currentIndex(), 0);
  EXPECT_EQ(d.MaxTasksEdit()->value(), 12);
  d.OKButton()->click();
  EXPECT_EQ(ws.InetConnectMode, 0);
  EXPECT_EQ(ws.MaxTasks, 12);
}

TEST_F(NetworkSettingsDialogTest, ControlsAreEnabledByTheBoxesTheyDependOn) {
  struct TCase {
    const char *Name;
    bool Socks, Http, HttpAuth, Limit;
    const char *Protocol;
  };
  // Protocol is set even where SOCKS is off, to show that the authentication choice alone does not
  // enable the logon fields. The last row does the same for the HTTP authentication box.
  const TCase cases[] = {
      {"everything off", false, false, false, false, "SOCKS5 + Authentication"},
      {"SOCKS with logon", true, false, false, true, "SOCKS5 + Authentication"},
      {"SOCKS4", true, true, false, false, "SOCKS4"},
      {"HTTP with logon", false, true, true, true, "SOCKS5"},
      {"HTTP logon box without HTTP", false, false, true, false, "SOCKS5"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Name);
    TNetworkCfg d;
    d.show();
    // Setting values from code also works on disabled controls, so the protocol and the
    // authentication box can be set while their proxy is off.
    d.UseSocksBox()->setChecked(c.Socks);
    d.SocksProtocolBox()->setCurrentText(QString::fromUtf8(c.Protocol));
    d.UseHttpBox()->setChecked(c.Http);
    d.HttpAuthBox()->setChecked(c.HttpAuth);
    d.LimitTasksBox()->setChecked(c.Limit);
    // Repeats the rule of SetSocksAuthEnabled from the inputs of the case, so the expectation does
    // not depend on the dialog's own state.
    const bool socksAuth = c.Socks && std::string(c.Protocol) == "SOCKS5 + Authentication";
    EXPECT_EQ(d.SocksHostEdit()->isEnabled(), c.Socks);
    EXPECT_EQ(d.SocksPortEdit()->isEnabled(), c.Socks);
    EXPECT_EQ(d.SocksProtocolBox()->isEnabled(), c.Socks);
    EXPECT_EQ(d.SocksUserEdit()->isEnabled(), socksAuth);
    EXPECT_EQ(d.SocksPasswordEdit()->isEnabled(), socksAuth);
    EXPECT_EQ(d.HttpHostEdit()->isEnabled(), c.Http);
    EXPECT_EQ(d.HttpPortEdit()->isEnabled(), c.Http);
    EXPECT_EQ(d.HttpAuthBox()->isEnabled(), c.Http);
    EXPECT_EQ(d.HttpUserEdit()->isEnabled(), c.Http && c.HttpAuth);
    EXPECT_EQ(d.HttpPasswordEdit()->isEnabled(), c.Http && c.HttpAuth);
    EXPECT_EQ(d.MaxTasksEdit()->isEnabled(), c.Limit);
  }
}

TEST_F(NetworkSettingsDialogTest, OKStoresEveryProxyAndTaskValue) {
  TNetworkCfg d;
  d.show();
  d.UseSocksBox()->setChecked(true);
  d.SocksPortEdit()->setValue(1081);
  d.SocksUserEdit()->setText(QStringLiteral("sam"));
  d.SocksPasswordEdit()->setText(QStringLiteral("pa ss"));
  d.UseHttpBox()->setChecked(true);
  d.HttpHostEdit()->setText(QStringLiteral("web.example"));
  d.HttpPortEdit()->setValue(3128);
  d.HttpAuthBox()->setChecked(true);
  d.HttpUserEdit()->setText(QStringLiteral("hu"));
  d.HttpPasswordEdit()->setText(QStringLiteral("hp"));
  d.LimitTasksBox()->setChecked(false);
  // The limit is off, so this box is disabled, yet its value must still be stored: 25 is expected
  // together with LimitTasks false.
  d.MaxTasksEdit()->setValue(25);
  d.OKButton()->click();
  const auto &ws = WorkplaceSettings();
  EXPECT_TRUE(ws.SOCKSProxyEnabled);
  EXPECT_EQ(ws.SOCKSProxyPort, 1081);
  EXPECT_EQ(ws.SOCKSProxyUsername, u"sam");
  EXPECT_EQ(ws.SOCKSProxyPassword, u"pa ss");
  EXPECT_TRUE(ws.HttpProxyEnabled);
  EXPECT_EQ(ws.HttpProxyHost, u"web.example");
  EXPECT_EQ(ws.HttpProxyPort, 3128);
  EXPECT_TRUE(ws.HttpProxyAuthentication);
  EXPECT_EQ(ws.HttpProxyUsername, u"hu");
  EXPECT_EQ(ws.HttpProxyPassword, u"hp");
  EXPECT_FALSE(ws.LimitTasks);
  EXPECT_EQ(ws.MaxTasks, 25);
}

}  // namespace
