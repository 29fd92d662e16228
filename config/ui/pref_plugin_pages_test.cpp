/*
 * Drives the plug-in, anti-spam and anti-virus pages through real dialogs, with in-memory hosts in
 * place of the program's own lists. A dialog test sets its host in fNeighbours before it builds
 * TGlobalPrefDlg, opens a page by name, works the controls it finds by object name, and ends with
 * OK or Cancel. What the host then holds shows which edits left the dialog. fServices supplies the
 * chosen files and records information texts, while fBoxes answers and records message boxes. The
 * last test checks the information view alone, without a dialog.
 */
#include "config/ui/pref_plugin_pages.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QComboBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTreeWidget>

#include <algorithm>

#include "config/pref_plugin_pages.h"
#include "config/ui/pref_pages_test_support.h"
#include "foundation/messages.h"

namespace {

// A plug-in with fixed answers. The default capability is 1u << 1, that is 2, which the plug-in
// list shows as "Macros"; bit 0 is the one the anti-spam page looks for.
class TInfoPlugin : public TPrefPlugin {
public:
  TInfoPlugin(std::u16string N, std::u16string I, std::uint32_t C = 1u << 1)
      : fName(std::move(N)), fInfo(std::move(I)), fCapa(C) {}
  std::u16string Name() override { return fName; }
  std::u16string Version() override { return u"3"; }
  int Status() override { return 0; }
  std::uint32_t Capa() override { return fCapa; }
  std::u16string DLLPath() override { return fName + u".plx"; }
  std::u16string Info() override { return fInfo; }
  bool ConfigNeeded() override { return false; }
  bool Setup() override { return true; }

private:
  std::u16string fName, fInfo;
  std::uint32_t fCapa;
};

// Owns its plug-ins and hands out raw pointers to them, which stay valid until Update erases the
// plug-in or the host goes. The host must therefore outlive the dialog, so the tests declare it
// first.
class TInfoHost : public TPrefPluginHost {
public:
  std::vector<TPrefPlugin *> Plugins() override {
    std::vector<TPrefPlugin *> out;
    for (auto &p : Global) out.push_back(p.get());
    return out;
  }
  // The path's beginning decides the result, as rfind with position 0 matches at the start only.
  // "broken.so" gives null, "spam-filter" a plug-in with capability 1, and "macros" one with
  // capability 2; "more-macros" also gets 2.
  std::unique_ptr<TPrefPlugin> Load(const std::u16string &Path) override {
    if (Path.rfind(u"broken", 0) == 0) return nullptr;
    return std::make_unique<TInfoPlugin>(Path, u"<html>Loaded</html>", Path.rfind(u"spam", 0) == 0 ? 1u : 2u);
  }
  std::u16string LoadError() override { return u"the loader's reason"; }
  // Deletes by pointer identity, not by name, so two plug-ins of the same name stay distinct.
  // Erasing the owner destroys the plug-in; a pointer that is not in Global matches nothing.
  void Update(const std::vector<TPrefPlugin *> &Deleted, std::vector<std::unique_ptr<TPrefPlugin>> Added) override {
    for (TPrefPlugin *d : Deleted)
      Global.erase(std::remove_if(Global.begin(), Global.end(), [&](const auto &p) { return p.get() == d; }),
                   Global.end());
    for (auto &a : Added) Global.push_back(std::move(a));
  }
  TAntiSpamSettings AntiSpam() override { return Settings; }
  // Keeps the result apart from Settings, so that a test can still build its expected value from
  // what was loaded. The counter shows how often the dialog stored.
  void StoreConfig(const TAntiSpamSettings &S) override {
    Stored = S;
    ++Stores;
  }
  std::vector<std::unique_ptr<TPrefPlugin>> Global;
  TAntiSpamSettings Settings, Stored;
  int Stores = 0;
};

class TListChecker : public TPrefAVChecker {
public:
  explicit TListChecker(std::u16string N) : fName(std::move(N)) {}
  std::u16string Name() override { return fName; }
  std::u16string Version() override { return u"1"; }
  bool Status() override { return true; }
  std::u16string DLLPath() override { return fName + u".pav"; }
  bool ConfigNeeded() override { return false; }
  bool Setup() override { return true; }

private:
  std::u16string fName;
};

// Owned keeps the two checkers alive for the host's whole life, while List holds only their order.
// Replace can thus reorder or shorten List without destroying a checker.
class TListAVHost : public TPrefAVHost {
public:
  TListAVHost() {
    for (const char16_t *n : {u"first", u"second"}) Owned.push_back(std::make_unique<TListChecker>(n));
    for (auto &c : Owned) List.push_back(c.get());
  }
  std::vector<TPrefAVChecker *> Checkers() override { return List; }
  std::unique_ptr<TPrefAVChecker> Initialize(const std::u16string &Path) override {
    return std::make_unique<TListChecker>(Path);
  }
  // Records the new order and the number of calls; the two unnamed arguments are ignored.
  void Replace(const std::vector<TPrefAVChecker *> &Order, std::vector<std::unique_ptr<TPrefAVChecker>>,
               const std::vector<TPrefAVChecker *> &) override {
    List = Order;
    ++Replaced;
  }
  TAntiVirusSettings Settings() override { return Record; }
  void StoreSettings(const TAntiVirusSettings &S) override { Record = S; }
  std::vector<std::unique_ptr<TPrefAVChecker>> Owned;
  std::vector<TPrefAVChecker *> List;
  TAntiVirusSettings Record;
  int Replaced = 0;
};

using PrefPluginPagesTest = PrefPagesTest;

TEST_F(PrefPluginPagesTest, InformationShowsAWindowUnlessThePluginShowsItself) {
  TInfoHost host;
  // The marker stands between blanks and is still recognised, so the page must not compare the raw
  // text as a whole.
  host.Global.push_back(std::make_unique<TInfoPlugin>(u"Self", u"  <SELFDISPLAY> "));
  host.Global.push_back(std::make_unique<TInfoPlugin>(u"Page", u"<HTML><b>About</b></HTML>"));
  host.Global.push_back(std::make_unique<TInfoPlugin>(u"Words", u"Just words"));
  fNeighbours.Plugins = &host;
  TGlobalPrefDlg d(nullptr, 0, {}, fNeighbours);
  d.show();
  ShowPage(d, "tsPlugins");
  auto *list = Find<QTreeWidget>(d, "lvPlugIns");
  ASSERT_EQ(list->topLevelItemCount(), 3);
  EXPECT_EQ(list->topLevelItem(0)->text(2), QStringLiteral("OK"));
  EXPECT_EQ(list->topLevelItem(0)->text(3), QStringLiteral("Macros"));
  auto *info = Find<QPushButton>(d, "bInfoPlugin");
  // No row is current yet, and the button needs one.
  EXPECT_FALSE(info->isEnabled());
  for (int i = 0; i < 3; ++i) {
    list->setCurrentItem(list->topLevelItem(i));
    info->click();
  }
  // Three clicks leave two entries because the first plug-in shows itself. "Page" is therefore
  // entry 0 and "Words" entry 1; the flag beside each text tells whether it is HTML.
  ASSERT_EQ(fServices.InfoShown.size(), 2u);
  EXPECT_EQ(fServices.InfoShown[0], (std::pair<std::u16string, bool>{u"<HTML><b>About</b></HTML>", true}));
  EXPECT_EQ(fServices.InfoShown[1], (std::pair<std::u16string, bool>{u"Just words", false}));
}

TEST_F(PrefPluginPagesTest, PluginAddedAndDeletedInTheDialogNeverReachesTheList) {
  TInfoHost host;
  fNeighbours.Plugins = &host;
  fServices.PluginFiles = {u"fresh"};
  // Yes lets the deletion go through should the page ask about it.
  fBoxes->Answer = IDYES;
  TGlobalPrefDlg d(nullptr, 0, {}, fNeighbours);
  d.show();
  ShowPage(d, "tsPlugins");
  Find<QPushButton>(d, "bAddPlugin")->click();
  auto *list = Find<QTreeWidget>(d, "lvPlugIns");
  ASSERT_EQ(list->topLevelItemCount(), 1);
  list->setCurrentItem(list->topLevelItem(0));
  Find<QPushButton>(d, "bDeletePlugin")->click();
  EXPECT_EQ(list->topLevelItemCount(), 0);
  // OK rather than Cancel matters here: Cancel would leave the host empty anyway and prove nothing
  // about the deletion.
  d.bOK->click();
  EXPECT_TRUE(host.Global.empty());
}

TEST_F(PrefPluginPagesTest, AFileThatDoesNotLoadIsRefusedWithTheLoadersReason) {
  TInfoHost host;
  fNeighbours.Plugins = &host;
  fServices.PluginFiles = {u"broken.so"};
  for (const char *page : {"tsPlugins", "tsAntispam"}) {
    SCOPED_TRACE(page);
    // The box recorder serves both rounds, so the first round's message must go before the count
    // below can be 1.
    fBoxes->Texts.clear();
    TGlobalPrefDlg d(nullptr, 0, {}, fNeighbours);
    d.show();
    ShowPage(d, page);
    Find<QPushButton>(d, std::string(page) == "tsPlugins" ? "bAddPlugin" : "bAddSpam")->click();
    ASSERT_EQ(fBoxes->Texts.size(), 1u);
    EXPECT_EQ(fBoxes->Texts[0], GetLngString(1918) + u":\nthe loader's reason");
    // Both rounds look at the full plug-in list, which can be read whichever page is open.
    EXPECT_EQ(Find<QTreeWidget>(d, "lvPlugIns")->topLevelItemCount(), 0);
    d.bCancel->click();
  }
}

TEST_F(PrefPluginPagesTest, TheAntiSpamPageSaysThatOnlyPOP3MailIsScored) {
  TInfoHost host;
  fNeighbours.Plugins = &host;
  TGlobalPrefDlg d(nullptr, 0, {}, fNeighbours);
  d.show();
  ShowPage(d, "tsAntispam");
  const QString text = Find<QLabel>(d, "lScoredMail")->text();
  EXPECT_TRUE(text.contains(QStringLiteral("POP3 accounts only"))) << text.toStdString();
  EXPECT_TRUE(text.contains(QStringLiteral("IMAP accounts is not scored"))) << text.toStdString();
}

TEST_F(PrefPluginPagesTest, ARegularPluginAddedOnTheAntiSpamPageJoinsThePluginListOnly) {
  TInfoHost host;
  fNeighbours.Plugins = &host;
  // Both files come from one choice. Load gives the first capability 1, which the page takes
  // without a question, and the second capability 2, which it asks about.
  fServices.PluginFiles = {u"spam-filter", u"macros"};
  fBoxes->Answer = IDYES;
  TGlobalPrefDlg d(nullptr, 0, {}, fNeighbours);
  d.show();
  ShowPage(d, "tsAntispam");
  Find<QPushButton>(d, "bAddSpam")->click();
  ASSERT_EQ(fBoxes->Texts.size(), 1u);  // asked for the plug-in without the capability only
  EXPECT_EQ(fBoxes->Texts[0], GetLngString(1917));
  auto *spam = Find<QTreeWidget>(d, "lSpam");
  ASSERT_EQ(spam->topLevelItemCount(), 1);
  EXPECT_EQ(spam->topLevelItem(0)->text(0), QStringLiteral("spam-filter"));
  auto *all = Find<QTreeWidget>(d, "lvPlugIns");
  ASSERT_EQ(all->topLevelItemCount(), 2);
  EXPECT_EQ(all->topLevelItem(1)->text(0), QStringLiteral("macros"));
  // Answered No: the plug-in is not added at all.
  fBoxes->Answer = IDNO;
  // This name does not begin with "spam", so the plug-in lacks the capability and the question
  // comes up again.
  fServices.PluginFiles = {u"more-macros"};
  Find<QPushButton>(d, "bAddSpam")->click();
  EXPECT_EQ(all->topLevelItemCount(), 2);
  d.bOK->click();
  // The host receives the two accepted plug-ins at OK; the refused one is not among them.
  EXPECT_EQ(host.Global.size(), 2u);
}

TEST_F(PrefPluginPagesTest, AntiSpamSettingsAreLoadedAndHandedBackOnOk) {
  TInfoHost host;
  host.Settings.ScoreType = 1;
  host.Settings.Junk = true;
  host.Settings.JunkScore = 70;
  fNeighbours.Plugins = &host;
  TGlobalPrefDlg d(nullptr, 0, {}, fNeighbours);
  d.show();
  ShowPage(d, "tsAntispam");
  EXPECT_TRUE(Find<QRadioButton>(d, "rgSpamScoreType1")->isChecked());
  // The score field follows its check box: disabled while deletion is off, enabled as soon as
  // cbDeleteJunk is checked below.
  EXPECT_FALSE(Find<QSpinBox>(d, "eDelJunk")->isEnabled());
  EXPECT_EQ(Find<QSpinBox>(d, "eMoveJunk")->value(), 70);
  Find<QCheckBox>(d, "cbDeleteJunk")->setChecked(true);
  EXPECT_TRUE(Find<QSpinBox>(d, "eDelJunk")->isEnabled());
  Find<QSpinBox>(d, "eDelJunk")->setValue(95);
  Find<QRadioButton>(d, "rgSpamScoreType2")->setChecked(true);
  Find<QCheckBox>(d, "cbGlobalJunk")->setChecked(true);
  d.bOK->click();
  EXPECT_EQ(host.Stores, 1);
  // Starts from the loaded record, so the comparison also proves that untouched values, such as
  // Junk and its score of 70, come back unchanged.
  TAntiSpamSettings expected = host.Settings;
  expected.ScoreType = 2;
  expected.Delete = true;
  expected.DeleteScore = 95;
  expected.GlobalJunkFolder = true;
  EXPECT_TRUE(host.Stored == expected);
}

TEST_F(PrefPluginPagesTest, CancelAfterDeletingACheckerLeavesItInstalled) {
  TListAVHost host;
  fNeighbours.AntiVirus = &host;
  fBoxes->Answer = IDYES;
  {
    // The inner block destroys this dialog before a second one is built on the same host.
    TGlobalPrefDlg d(nullptr, 0, {}, fNeighbours);
    d.show();
    ShowPage(d, "tsAntivirus");
    auto *list = Find<QTreeWidget>(d, "lAVItems");
    ASSERT_EQ(list->topLevelItemCount(), 2);
    list->setCurrentItem(list->topLevelItem(0));
    EXPECT_FALSE(Find<QPushButton>(d, "bMoveAVUp")->isEnabled());
    // Qt ignores click() on a disabled button, so the order must stay as it was.
    Find<QPushButton>(d, "bMoveAVUp")->click();
    EXPECT_EQ(list->topLevelItem(0)->text(0), QStringLiteral("first"));
    Find<QPushButton>(d, "bDeleteAV")->click();
    EXPECT_EQ(list->topLevelItemCount(), 1);
    d.bCancel->click();
  }
  // The row vanished from the dialog's list only. Cancel makes no call to Replace, so the host
  // still has both checkers.
  EXPECT_EQ(host.Replaced, 0);
  EXPECT_EQ(host.List.size(), 2u);
  // With OK the notification choice reaches the record.
  TGlobalPrefDlg d(nullptr, 0, {}, fNeighbours);
  d.show();
  ShowPage(d, "tsAntivirus");
  EXPECT_FALSE(Find<QPushButton>(d, "bAVTemplate")->isEnabled());
  Find<QCheckBox>(d, "cbSendNote")->setChecked(true);
  EXPECT_TRUE(Find<QPushButton>(d, "bAVTemplate")->isEnabled());
  Find<QComboBox>(d, "cbAction")->setCurrentIndex(4);
  d.bOK->click();
  // This dialog did not change the list, yet OK hands it over once.
  EXPECT_EQ(host.Replaced, 1);
  EXPECT_TRUE(host.Record.SendNote);
  // The record takes the combo box's index as it is, here 4.
  EXPECT_EQ(host.Record.Action, 4);
}

// Calls loadResource directly, since an invalid QVariant is how it reports that nothing was
// loaded. Web and file addresses are both tried. QTextBrowser follows links by default, so
// openLinks must have been switched off by the view.
TEST(PrefPluginInfoView, LoadsNothingFromOutside) {
  TPluginInfoView view;
  view.setHtml(QStringLiteral("<img src=\"http://127.0.0.1:9/x.png\"><a href=\"file:///etc/passwd\">x</a>"));
  EXPECT_FALSE(view.loadResource(QTextDocument::ImageResource, QUrl(QStringLiteral("http://127.0.0.1:9/x.png")))
                   .isValid());
  EXPECT_FALSE(view.loadResource(QTextDocument::StyleSheetResource, QUrl(QStringLiteral("file:///etc/passwd")))
                   .isValid());
  EXPECT_FALSE(view.openLinks());
  EXPECT_FALSE(view.openExternalLinks());
}

}  // namespace
