/*
 * Drives the preferences dialog through its controls: they are found by object name, changed, and
 * in most tests OK is clicked, after which settings, database and the records in fServices are
 * compared with the expected values. The settings are reached through shared accessors such as
 * WorkplaceSettings(), which the tests also write to directly, so starting values have to be in
 * place before the dialog is built. fNeighbours is what the dialog gets from the rest of the
 * program, for instance its clock, and fServices collects what the dialog hands on. Several tests
 * call ReadBack() between OK and the comparison.
 */
#include "config/ui/pref_general_pages.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>
#include <QTabWidget>
#include <QTimeEdit>
#include <QTreeWidget>

#include <functional>

#include "config/config_db.h"
#include "config/config_db_items.h"
#include "config/confirmations.h"
#include "config/pref_general_pages.h"
#include "config/ui/pref_dialog.h"
#include "config/window_layout.h"
#include "config/workplace_settings.h"
#include "config/ui/pref_pages_test_support.h"
#include "foundation/files_paths.h"
#include "foundation/language_display.h"
#include "foundation/message_boxes.h"
#include "foundation/ui/dialog_utils.h"

namespace {

using PrefGeneralPagesTest = PrefPagesTest;

// All cases run in one dialog and are closed by a single OK, so the table is also a test of the
// controls together. Each row's setter runs first, in table order, and no Stored check runs before
// the last setter has run. A row may therefore expect a value that a later row brings in:
// cbAutoColumnLevel expects a limit of 5, which only the eMaxExpandLimit row after it sets, and
// cbAutoSummary expects the 250 of the eAutoSummary row.
TEST_F(PrefGeneralPagesTest, EveryControlReachesTheFilesOnOk) {
  using D = TGlobalPrefDlg;
  // The helpers return closures that look the control up when they are called, because the table
  // is built before any dialog exists. They copy the name pointer, which stays valid since the
  // names are string literals.
  auto check = [](const char *N, bool V) { return [=](D &d) { Find<QCheckBox>(d, N)->setChecked(V); }; };
  auto combo = [](const char *N, int V) { return [=](D &d) { Find<QComboBox>(d, N)->setCurrentIndex(V); }; };
  auto spin = [](const char *N, int V) { return [=](D &d) { Find<QSpinBox>(d, N)->setValue(V); }; };
  // The text is decoded as UTF-8, so a row may hold non-ASCII text in a plain string literal.
  auto edit = [](const char *N, const char *V) {
    return [=](D &d) { Find<QLineEdit>(d, N)->setText(QString::fromUtf8(V)); };
  };
  // No value is taken, because a radio button is chosen by checking it; its neighbours in an
  // exclusive group are cleared by Qt.
  auto radio = [](const char *N) { return [=](D &d) { Find<QRadioButton>(d, N)->setChecked(true); }; };
  // These are references and not copies. The Stored lambdas capture them by reference and so see
  // the settings as they are after ReadBack(), not as they were when the table was written.
  const TWorkplaceSettings &W = WorkplaceSettings();
  const TDownloadImgSettings &S = DownloadImgSettings();
  const TAnalyzeSettings &A = AnalyzeSettings();
  // What names the row in a failure message and may say more than the control's name, so Find gets
  // its name from the setter and not from here. Several rows pin a conversion between control and
  // setting. The button combos are shifted by one: index 0 stores -1 and index 9 stores 8.
  // cbRollwire index 2 stores show mode 0, and cbNotShowOnTaskBar is stored inverted in
  // TaskBarShow. The word "ten" in e_AnalyzShedulerDays must end up as 10.
  struct TCase {
    const char *Page;
    const char *What;
    // The order of the setters matters where controls depend on each other: cbAlwaysInTray is
    // checked before cbNotShowOnTaskBar, which is disabled and unchecked while the tray option is
    // off.
    std::function<void(D &)> Set;
    // Bit settings are compared by value. WeekWorkDays starts as 0x3E, bits 1 to 5, and checking
    // cb_day6 adds bit 6, which gives 0x3E | 0x40 = 0x7E. For the scroll speed the whole field is
    // masked with 0xE0 and must equal 0x80, so a bit left over from another speed fails the row,
    // while the rows for 0x100 and 0x08 look at one bit alone.
    std::function<bool()> Stored;
  } cases[] = {
      // General
      {"tsGeneral", "cbAnimation", check("cbAnimation", false), [&] { return !W.IconAni; }},
      {"tsGeneral", "cbFlatTabs", check("cbFlatTabs", true), [&] { return W.FlatTabs; }},
      {"tsGeneral", "cbConnCentre", combo("cbConnCentre", 1), [&] { return W.MonitorShow == 1; }},
      {"tsGeneral", "cbBirthCheck", check("cbBirthCheck", false), [&] { return !W.BirthdayCheck; }},
      {"tsGeneral", "cbDisplayMenuNav", check("cbDisplayMenuNav", true), [&] { return W.MenuNavigator; }},
      {"tsGeneral", "cbCloseViewOnReply", check("cbCloseViewOnReply", true), [&] { return W.CloseViewOnReply; }},
      {"tsGeneral", "cbXMailer", check("cbXMailer", true), [&] { return W.UseXMailerNew; }},
      {"tsGeneral", "cbMinimizeOnClose", check("cbMinimizeOnClose", true), [&] { return W.MinimizeOnClose; }},
      {"tsGeneral", "cbAlwaysInTray", check("cbAlwaysInTray", true), [&] { return W.AlwaysInTray; }},
      {"tsGeneral", "cbNotShowOnTaskBar", check("cbNotShowOnTaskBar", true),
       [&] { return !W.TaskBarShow && W.MiniTray; }},
      // System
      {"tsAdvanced", "cbBeepOnError", check("cbBeepOnError", false), [&] { return !W.LogBeepOnError; }},
      {"tsAdvanced", "cbBeepOnWarning", check("cbBeepOnWarning", false), [&] { return !W.LogBeepOnWarning; }},
      {"tsAdvanced", "cbX_Button1 Default", combo("cbX_Button1", 0), [&] { return W.XButton1Function == -1; }},
      {"tsAdvanced", "cbX_Button2 Delete", combo("cbX_Button2", 9), [&] { return W.XButton2Function == 8; }},
      {"tsAdvanced", "cbWarnSentExit", check("cbWarnSentExit", true), [&] { return W.WarnUnsentOnExit; }},
      // Address History
      {"tsAddrHistory", "cbTrackOut", check("cbTrackOut", false), [&] { return !W.AddressHistoryTrackOut; }},
      {"tsAddrHistory", "cbTrackIn", check("cbTrackIn", false), [&] { return !W.AddressHistoryTrackIn; }},
      {"tsAddrHistory", "cbLimitAddrHistory", check("cbLimitAddrHistory", true),
       [&] { return W.LimitTrackAddressHistory; }},
      {"tsAddrHistory", "eLimitAddrHistory", spin("eLimitAddrHistory", 777), [&] { return W.AddressHistoryLimit == 777; }},
      {"tsAddrHistory", "cbLimitAHunits", combo("cbLimitAHunits", 3), [&] { return W.AddressHistoryLimitUnits == 3; }},
      {"tsAddrHistory", "cbPurgeAddrHistoryOnExit", check("cbPurgeAddrHistoryOnExit", true),
       [&] { return W.AddressHistoryPurgeOnExit; }},
      {"tsAddrHistory", "cbAddrScanFolders", check("cbAddrScanFolders", false),
       [&] { return !W.AddressHistoryAutoScan; }},
      {"tsAddrHistory", "cbAddrScanSubfolders", check("cbAddrScanSubfolders", true),
       [&] { return W.AddressScanSubFolders; }},
      // Message List
      {"tsMsgList", "cbNextUnread", combo("cbNextUnread", 3), [&] { return W.UnreadMoveMode == 3; }},
      {"tsMsgList", "cbUseSpeaker", check("cbUseSpeaker", true), [&] { return W.BeepMode == 1; }},
      {"tsMsgList", "cbUnreadAcross", check("cbUnreadAcross", true), [&] { return W.SearchUnreadAnywhere; }},
      {"tsMsgList", "cbAutoColumnLevel", check("cbAutoColumnLevel", true), [&] { return W.AutoColumnLimit == 5; }},
      {"tsMsgList", "eMaxExpandLimit", spin("eMaxExpandLimit", 5), [&] { return W.AutoColumnLimit == 5; }},
      {"tsMsgList", "cbSpaceUR", check("cbSpaceUR", true), [&] { return W.SmartSpaceMoveUnread; }},
      {"tsMsgList", "cbSpaceMarkOnMove", check("cbSpaceMarkOnMove", true), [&] { return W.SmartSpaceMarkRead; }},
      {"tsMsgList", "cbMessagesAsGroups", check("cbMessagesAsGroups", true), [&] { return W.MsgsAsGroups; }},
      {"tsMsgList", "rbOldestMsgGroup", radio("rbOldestMsgGroup"), [&] { return W.OldestStartsThread; }},
      {"tsMsgList", "tbRowContrast", [](D &d) { Find<QSlider>(d, "tbRowContrast")->setValue(33); },
       [&] { return W.MsgRowContrast == 33; }},
      {"tsMsgList", "cbMsgListCompactSize", check("cbMsgListCompactSize", true),
       [&] { return W.OptimizeSizeDisplay; }},
      {"tsMsgList", "cbAutoSummary", check("cbAutoSummary", true), [&] { return W.AutoSummary == 250; }},
      {"tsMsgList", "eAutoSummary", spin("eAutoSummary", 250), [&] { return W.AutoSummaryVp == 250; }},
      // Date/Time Format
      {"tsMsgDateTime", "cbDontShowTime", check("cbDontShowTime", true), [&] { return W.DTDontShowTime; }},
      {"tsMsgDateTime", "cbWindowsRegionalSettings", radio("cbWindowsRegionalSettings"),
       [&] { return W.DTLanguageKind == 1; }},
      {"tsMsgDateTime", "cbShortDate", radio("cbShortDate"), [&] { return W.DTLongDateFormatKind == 1; }},
      {"tsMsgDateTime", "eCustomDateFormat", edit("eCustomDateFormat", "yyyy-MM-dd"),
       [&] { return W.DTDateFormat == u"yyyy-MM-dd"; }},
      {"tsMsgDateTime", "cbOnlyTimeForTodaysMsg", check("cbOnlyTimeForTodaysMsg", false),
       [&] { return !W.DTOnlyTimeForTodaysMsg; }},
      {"tsMsgDateTime", "cbMLWeekFmtCustom", check("cbMLWeekFmtCustom", true), [&] { return W.DTUseCustomWeekMsg; }},
      {"tsMsgDateTime", "eCustomWeekFormat", edit("eCustomWeekFormat", "dddd"),
       [&] { return W.DTCustomWeekMessageFormat == u"dddd"; }},
      {"tsMsgDateTime", "eDateTimeSeparator", edit("eDateTimeSeparator", "@"),
       [&] { return W.DTDateTimeSeparator == u"@"; }},
      {"tsMsgDateTime", "cbUseCustomTimeFormat", radio("cbUseCustomTimeFormat"),
       [&] { return W.DTTimeFormatKind == 1; }},
      {"tsMsgDateTime", "cbForce24HourFormat", check("cbForce24HourFormat", false),
       [&] { return !W.DTForce24HourTime; }},
      {"tsMsgDateTime", "eCustomTimeFormat", edit("eCustomTimeFormat", "hh:mm ap"),
       [&] { return W.DTCustomTimeFormat == u"hh:mm ap"; }},
      // Mail Ticker
      {"tsRollwire", "cbRollwire Hide", combo("cbRollwire", 2), [&] { return ViewSections().Ticker.ShowMode == 0; }},
      {"tsRollwire", "cbMTOperMode", combo("cbMTOperMode", 1),
       [&] { return ViewSections().Ticker.PerformAction == 1; }},
      {"tsRollwire", "tbMTOpacity", [](D &d) { Find<QSlider>(d, "tbMTOpacity")->setValue(128); },
       [&] { return ViewSections().Ticker.Opacity == 128; }},
      {"tsRollwire", "cbMTThin", check("cbMTThin", true), [&] { return (ViewSections().Ticker.Options & 0x100) != 0; }},
      {"tsRollwire", "rbMTScrollSlower", radio("rbMTScrollSlower"),
       [&] { return (ViewSections().Ticker.Options & 0xE0) == 0x80; }},
      {"tsRollwire", "cbMTMsgHigh", check("cbMTMsgHigh", true),
       [&] { return (ViewSections().Ticker.Options & 0x08) != 0; }},
      // Attachment Security
      {"tbAttachmentWarnings", "cbDoubleExt", check("cbDoubleExt", false), [&] { return !W.ProtectDoubleExt; }},
      {"tbAttachmentWarnings", "eDeniedMasks", edit("eDeniedMasks", "*.EXE,*.SH"),
       [&] { return W.ProtectDisableOpen == u"*.EXE,*.SH"; }},
      {"tbAttachmentWarnings", "eAllowedMasks", edit("eAllowedMasks", "*.TXT"),
       [&] { return W.ProtectAllowOpen == u"*.TXT"; }},
      {"tbAttachmentWarnings", "eWarnedMasks", edit("eWarnedMasks", "*.DOC"),
       [&] { return W.ProtectWarnOpen == u"*.DOC"; }},
      // Other options
      {"tsExpertOptions", "cbRememberCopyMoveFolders", check("cbRememberCopyMoveFolders", false),
       [&] { return !S.RememberCopyMoveFolder; }},
      {"tsExpertOptions", "cbQRMainWindow", check("cbQRMainWindow", false), [&] { return !S.ShowQuickReply; }},
      {"tsExpertOptions", "cbQRMsgView", check("cbQRMsgView", false), [&] { return !S.ShowQuickReplyMsgView; }},
      {"tsExpertOptions", "cbQRFinder", check("cbQRFinder", true), [&] { return S.ShowQuickReplyFinder; }},
      // SmartPellam
      {"tsSmartPellam", "cb_day6", check("cb_day6", true), [&] { return W.WeekWorkDays == (0x3E | 0x40); }},
      {"tsSmartPellam", "cbWeekStartDay", combo("cbWeekStartDay", 7), [&] { return W.FirstDayOfWeek == 7; }},
      {"tsSmartPellam", "cbClearOldEvents", check("cbClearOldEvents", true), [&] { return W.PurgeCompletedEvents; }},
      {"tsSmartPellam", "eMaxEventDays", spin("eMaxEventDays", 45), [&] { return W.PurgeCompletedEventsAfter == 45; }},
      // Inbox Analyzer
      {"tsInboxAnalyzer", "e_AnalyzeRootFolder", edit("e_AnalyzeRootFolder", "\\Sorted"),
       [&] { return A.AnalyzeRootFolder == u"\\Sorted"; }},
      {"tsInboxAnalyzer", "e_AnalyzeArchiveFolder", edit("e_AnalyzeArchiveFolder", "\\Sorted\\Old"),
       [&] { return A.AnalyzeArchiveFolder == u"\\Sorted\\Old"; }},
      {"tsInboxAnalyzer", "e_AnalyzeSpamFolder", edit("e_AnalyzeSpamFolder", "\\Junk"),
       [&] { return A.AnalyzeSpamFolder == u"\\Junk"; }},
      {"tsInboxAnalyzer", "e_Analyz_GropuMsgCount", edit("e_Analyz_GropuMsgCount", "40"),
       [&] { return A.AnalyzeGropuMsgCount == 40; }},
      {"tsInboxAnalyzer", "e_AnalyzShedulerDays not a number", edit("e_AnalyzShedulerDays", "ten"),
       [&] { return A.AnalyzeShedulerDays == 10; }},
      {"tsInboxAnalyzer", "e_AnalyzeShedulersMsgCount", edit("e_AnalyzeShedulersMsgCount", "600"),
       [&] { return A.AnalyzeShedulersMsgCount == 600; }},
      {"tsInboxAnalyzer", "cb_AnalyzAutoRefilter", check("cb_AnalyzAutoRefilter", false),
       [&] { return !A.AnalyzeAutoRefilter; }},
      {"tsInboxAnalyzer", "cb_AnalyzAutoEnterToInbox", check("cb_AnalyzAutoEnterToInbox", false),
       [&] { return !A.AnalyzeAutoEnterToInbox; }},
      {"tsInboxAnalyzer", "cb_AnalyzSheduler", check("cb_AnalyzSheduler", false), [&] { return !A.AnalyzeSheduler; }},
      {"tsInboxAnalyzer", "cb_AnalyzeShedulerNewMsgs", check("cb_AnalyzeShedulerNewMsgs", true),
       [&] { return A.AnalyzeShedulerNewMsgs; }},
      {"tsInboxAnalyzer", "dt_AnalyzeShedulerTimeToRun",
       [](D &d) { Find<QTimeEdit>(d, "dt_AnalyzeShedulerTimeToRun")->setTime(QTime(9, 45)); },
       [&] { return A.AnalyzeShedulerTimeToRunH == 9 && A.AnalyzeShedulerTimeToRunM == 45; }},
      {"tsInboxAnalyzer", "cb_AnalyzeShedulerRunIfTimeExist", check("cb_AnalyzeShedulerRunIfTimeExist", false),
       [&] { return !A.AnalyzeShedulerRunIfTimeExist; }},
      {"tsInboxAnalyzer", "m_AnalyzIgnoreList lower-cased",
       [](D &d) { Find<QPlainTextEdit>(d, "m_AnalyzIgnoreList")->setPlainText(QStringLiteral("News@Example.ORG")); },
       [&] { return A.AnalyzeIgnoreList == u"news@example.org"; }},
      {"tsInboxAnalyzer", "bAnalyserSelectUsers", [](D &d) { Find<QPushButton>(d, "bAnalyserSelectUsers")->click(); },
       [&] { return A.AnalyzeAccounts == u"Work;Home"; }},
  };

  // The present settings are written out before the dialog opens, so that the file and the dialog
  // begin with the same values and a difference found later comes from the dialog.
  StoreWorkplaceSettingsEx(kMainSettingsStoreFlags, Ini());
  {
    // The dialog lives in a block of its own and is gone before the results are read, so nothing
    // below can depend on its controls.
    TGlobalPrefDlg d(nullptr, 0, {}, fNeighbours);
    d.show();
    for (const TCase &c : cases) {
      // The page is shown before its control is touched. A page that loads its values at its first
      // show would otherwise put the stored value over the new one.
      ShowPage(d, c.Page);
      c.Set(d);
    }
    // The accounts of the Address History list.
    auto *users = Find<QListWidget>(d, "lTrackUsers");
    // An assertion that ends the test, because item(0) and item(1) are dereferenced below. The
    // entries are shown with a leading space, which is part of the expected text.
    ASSERT_EQ(users->count(), 2);
    EXPECT_EQ(users->item(0)->text(), QStringLiteral(" Work"));
    // The two accounts get opposite states, so that a mix-up of their order or one state written
    // to both is noticed in StoredAccounts.
    users->item(0)->setCheckState(Qt::Checked);
    users->item(1)->setCheckState(Qt::Unchecked);
    // A confirmation switched off.
    ShowPage(d, "tsConfirmations");
    auto *confirmations = Find<QListWidget>(d, "clbConfirmations");
    ASSERT_GT(confirmations->count(), 0);
    // Only the first entry is changed; the second serves later as the proof that its neighbours
    // keep their state.
    confirmations->item(0)->setCheckState(Qt::Unchecked);
    // The automatic backup.
    ShowPage(d, "tsAdvanced");
    // The click has to come before scbAutoBackUp is unchecked. Unchecking disables this button,
    // and click() on a disabled button does nothing, so the edited backup comment would never
    // reach the database.
    Find<QPushButton>(d, "sBTAutoBackUp")->click();
    Find<QSpinBox>(d, "eBackUpIntervalM")->setValue(12);
    Find<QCheckBox>(d, "scbAutoBackUp")->setChecked(false);
    EXPECT_FALSE(Find<QPushButton>(d, "sBTAutoBackUp")->isEnabled());
    d.bOK->click();
    // If OK was refused, nothing below would mean anything, so the test stops here.
    ASSERT_EQ(d.result(), QDialog::Accepted);
  }

  ReadBack();
  // EXPECT and not ASSERT, so that one run reports every row that failed, each with its page and
  // name.
  for (const TCase &c : cases) EXPECT_TRUE(c.Stored()) << c.Page << " " << c.What;

  // CONFIG.CDB as a new start reads it.
  std::unique_ptr<TConfigDB> disk = CreateConfigDB(fCdb);
  EXPECT_FALSE(disk->MiscOptions()->AutoBackUp());
  // The interval is stored although the automatic backup itself is switched off: 12 must survive
  // for the day it is switched on again.
  EXPECT_EQ(disk->MiscOptions()->BackUpInterval(), 12);
  EXPECT_EQ(disk->MiscOptions()->BackupComment(), u"edited in the dialog");
  // This database was just created from the file, so its confirmations are set up and registered
  // here before they are turned into lines.
  disk->EnsureConfirmations();
  RegisterAllConfirmations(disk->Confirmations());
  const std::vector<TPrefConfirmationLine> lines = LoadConfirmationLines(*disk->Confirmations());
  ASSERT_GT(lines.size(), 1u);
  EXPECT_FALSE(lines[0].On);
  EXPECT_TRUE(lines[1].On);

  // The accounts and what OK handed on.
  ASSERT_EQ(fServices.StoredAccounts.size(), 2u);
  // Work was checked and Home unchecked, and the accounts arrive in the order of the list.
  EXPECT_TRUE(fServices.StoredAccounts[0].Tracked);
  EXPECT_FALSE(fServices.StoredAccounts[1].Tracked);
  // Comparing whole vectors and exact counts catches a repeated call as well as a wrong value: two
  // equal entries in Tracking would fail just like a single true.
  EXPECT_EQ(fServices.Tracking, std::vector<bool>{false});
  EXPECT_EQ(fServices.CCModes, std::vector<int>{1});
  EXPECT_EQ(fServices.TrayChanges, 1);
  EXPECT_EQ(fServices.Themes, 1);
  EXPECT_EQ(fServices.Schedules, 1);
  // The bits are compared for equality, so a needless update of the frame fails the test too. The
  // four expected here follow from the rows for the row contrast, the column limit, the quick
  // reply boxes and the summary.
  EXPECT_EQ(fServices.FrameBits, kMLUpdateRowContrast | kMLUpdateColumnLimit | kMLUpdateQuickReply | kMLUpdateSummary);
}

// Three boxes depend on each other here. The tray option permits hiding the task-bar button, and
// hiding it forces the mini tray option on. Taking away the first must undo the other two, or the
// program could be left with neither a tray icon nor a task-bar button.
TEST_F(PrefGeneralPagesTest, UncheckingTheTrayIconStoresTheTaskBarShown) {
  WorkplaceSettings().AlwaysInTray = true;
  WorkplaceSettings().TaskBarShow = false;
  // Stored as off on purpose, so that the checked box seen below can only come from the task-bar
  // option and not from the setting.
  WorkplaceSettings().MiniTray = false;
  StoreWorkplaceSettingsEx(kMainSettingsStoreFlags, Ini());
  TGlobalPrefDlg d(nullptr, 0, {}, fNeighbours);
  d.show();
  auto *tray = Find<QCheckBox>(d, "cbAlwaysInTray");
  auto *taskBar = Find<QCheckBox>(d, "cbNotShowOnTaskBar");
  auto *mini = Find<QCheckBox>(d, "cbMiniTray");
  // The box says "not shown", the setting says "shown", so a stored false appears as a checked
  // box.
  EXPECT_TRUE(taskBar->isChecked());
  EXPECT_TRUE(mini->isChecked());
  EXPECT_FALSE(mini->isEnabled());
  // One click sets off the whole chain: the task-bar box is unchecked and disabled, and the mini
  // tray box is released and goes back to the remembered false.
  tray->setChecked(false);
  EXPECT_FALSE(taskBar->isChecked());
  EXPECT_FALSE(taskBar->isEnabled());
  EXPECT_FALSE(mini->isChecked());  // the state before the task-bar option
  EXPECT_TRUE(mini->isEnabled());
  d.bOK->click();
  ReadBack();
  EXPECT_TRUE(WorkplaceSettings().TaskBarShow);
  EXPECT_FALSE(WorkplaceSettings().AlwaysInTray);
}

// Covers the way from the settings to the controls, and then back with one change made. Values
// whose stored form differs from what the control shows have to survive the round trip, including
// those the user never touches.
TEST_F(PrefGeneralPagesTest, StoredValuesLoadIntoTheirControls) {
  // A negative limit means switched off with the number kept: -3 gives an unchecked box and a
  // disabled spin box showing 3, and OK must write -3 again, neither 0 nor 3.
  WorkplaceSettings().AutoColumnLimit = -3;
  WorkplaceSettings().AutoSummary = 500;
  // Unit 0 shows the 500, while AutoSummaryVw keeps a separate width of 35 for unit 1.
  // AutoSummaryVp is left alone here and has to receive the 500 by way of the dialog.
  WorkplaceSettings().AutoSummaryUnits = 0;
  WorkplaceSettings().AutoSummaryVw = 35;
  WorkplaceSettings().XButton1Function = 3;
  WorkplaceSettings().MonitorShow = 5;
  WorkplaceSettings().WeekWorkDays = 0x3E;
  TGlobalPrefDlg d(nullptr, 0, {}, fNeighbours);
  d.show();
  EXPECT_FALSE(Find<QCheckBox>(d, "cbAutoColumnLevel")->isChecked());
  EXPECT_EQ(Find<QSpinBox>(d, "eMaxExpandLimit")->value(), 3);
  EXPECT_FALSE(Find<QSpinBox>(d, "eMaxExpandLimit")->isEnabled());
  // The list has one entry in front of function 0, so function 3 is found at index 4.
  EXPECT_EQ(Find<QComboBox>(d, "cbX_Button1")->currentIndex(), 4);
  // A stored 5 has to select index 2.
  EXPECT_EQ(Find<QComboBox>(d, "cbConnCentre")->currentIndex(), 2);
  // 0x3E is binary 111110, that is bits 1 to 5. Day n belongs to bit n, so the boxes 1 to 5 are
  // checked and 6 and 7 are not.
  for (int day = 1; day <= 7; ++day)
    EXPECT_EQ(Find<QCheckBox>(d, ("cb_day" + std::to_string(day)).c_str())->isChecked(), day <= 5) << day;

  // The summary unit: "% of window" caps at 100 and shows that unit's width.
  auto *width = Find<QSpinBox>(d, "eAutoSummary");
  EXPECT_EQ(width->value(), 500);
  // Changing the unit has to put the 500 aside before the maximum falls to 100. Otherwise the spin
  // box would cut it to 100 and the width of the first unit would be lost.
  Find<QComboBox>(d, "cbAutoSummaryUnits")->setCurrentIndex(1);
  EXPECT_EQ(width->maximum(), 100);
  EXPECT_EQ(width->value(), 35);
  d.bOK->click();
  ReadBack();
  EXPECT_EQ(WorkplaceSettings().AutoColumnLimit, -3);
  // AutoSummary holds the width of the unit in force, now 35, while the two other fields keep one
  // width for each unit: 500 and 35.
  EXPECT_EQ(WorkplaceSettings().AutoSummary, 35);
  EXPECT_EQ(WorkplaceSettings().AutoSummaryUnits, 1);
  EXPECT_EQ(WorkplaceSettings().AutoSummaryVp, 500);
  EXPECT_EQ(WorkplaceSettings().AutoSummaryVw, 35);
  EXPECT_EQ(WorkplaceSettings().WeekWorkDays, 0x3E);
}

// The sample of the week format needs a day that differs from today, and this test pins which one
// is taken when today is a Monday. The clock is replaced, so the result does not depend on the day
// the test runs.
TEST_F(PrefGeneralPagesTest, OnAMondayTheWeekSampleIsTwoDaysAhead) {
  TDateTime monday = 0;
  ASSERT_TRUE(TryEncodeDate(2026, 12, 14, monday));
  // A TDateTime counts in days, so 10.0 / 24 adds ten hours: Monday at 10:00.
  monday += 10.0 / 24;
  // The clock has to be replaced before the dialog is built with fNeighbours. The lambda holds its
  // own copy of the moment.
  fNeighbours.Now = [monday] { return monday; };
  TGlobalPrefDlg d(nullptr, 0, {}, fNeighbours);
  d.show();
  Find<QCheckBox>(d, "cbMLWeekFmtCustom")->setChecked(true);
  Find<QLineEdit>(d, "eCustomWeekFormat")->setText(QStringLiteral("dddd"));
  // The two edits made above are still pending in the dialog and not in the settings, as OK was
  // not clicked. The loaded values therefore get the same two changes by hand before the expected
  // samples are formatted.
  const TDateTimeFormatValues v = LoadDateTimeFormatValues();
  TDateTimeFormatValues shown = v;
  shown.UseCustomWeekMsg = true;
  shown.CustomWeekMessageFormat = u"dddd";
  const TDateTimeSamples expected = FormatDateTimeSamples(shown, monday);
  EXPECT_EQ(Find<QLabel>(d, "lPreviewYesterday")->text().toStdU16String(), expected.Week);
  // The comparison above uses FormatDateTimeSamples for the expected text and would pass even if
  // that function chose another day. The day's name settles it: Monday plus two days is Wednesday.
  EXPECT_NE(Find<QLabel>(d, "lPreviewYesterday")->text().indexOf(QStringLiteral("Wednesday")), -1);
  EXPECT_EQ(Find<QLabel>(d, "lPreviewDefaultTime")->text().toStdU16String(), expected.Default);
}

// The six cases show when OK hands the options over: after a change of either box, and also
// without a change when ShowInTaskBar is on, as in the last case. Unchanged options with
// ShowInTaskBar off are not handed over, even if AlwaysOnTop is on.
TEST_F(PrefGeneralPagesTest, NotesPadOptionsReachTheNotesPadWhenTheRuleSaysSo) {
  const struct {
    TNotesPadOptions Loaded, Now;
    bool Applied;
  } cases[] = {
      {{false, false}, {false, false}, false}, {{false, false}, {false, true}, true},
      {{false, true}, {false, true}, false},   {{true, false}, {false, false}, true},
      {{false, false}, {true, false}, true},   {{true, true}, {true, true}, true},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(::testing::Message() << c.Loaded.ShowInTaskBar << c.Loaded.AlwaysOnTop << " -> "
                                      << c.Now.ShowInTaskBar << c.Now.AlwaysOnTop);
    // The options have to be set before the dialog is built and its page shown, and the record is
    // emptied so that a round does not see the calls of the one before.
    fServices.NotesPad = c.Loaded;
    fServices.NotesPadApplied.clear();
    TGlobalPrefDlg d(nullptr, 0, {}, fNeighbours);
    d.show();
    ShowPage(d, "tsSmartPellam");
    auto *taskBar = Find<QCheckBox>(d, "cbShowInTaskBar");
    auto *onTop = Find<QCheckBox>(d, "cbAlwaysOnTop");
    EXPECT_EQ(taskBar->isChecked(), c.Loaded.ShowInTaskBar);
    EXPECT_EQ(onTop->isChecked(), c.Loaded.AlwaysOnTop);
    taskBar->setChecked(c.Now.ShowInTaskBar);
    onTop->setChecked(c.Now.AlwaysOnTop);
    d.bOK->click();
    // The expected vector holds either one entry with the new options or none, so handing them
    // over twice fails as well.
    EXPECT_EQ(fServices.NotesPadApplied,
              c.Applied ? std::vector<TNotesPadOptions>{c.Now} : std::vector<TNotesPadOptions>{});
  }
  // Without a notes pad the boxes are off and OK hands nothing over.
  fServices.NotesPad.reset();
  fServices.NotesPadApplied.clear();
  TGlobalPrefDlg d(nullptr, 0, {}, fNeighbours);
  d.show();
  ShowPage(d, "tsSmartPellam");
  EXPECT_FALSE(Find<QCheckBox>(d, "cbShowInTaskBar")->isEnabled());
  EXPECT_FALSE(Find<QCheckBox>(d, "cbAlwaysOnTop")->isEnabled());
  d.bOK->click();
  EXPECT_TRUE(fServices.NotesPadApplied.empty());
}

// The dialog works on its own copy of the backup options, which is filled once. A second fill
// would throw away what the user had entered but not yet confirmed with OK.
TEST_F(PrefGeneralPagesTest, BackupContainerIsFilledOnTheFirstAdvancedClickOnly) {
  fDb->MiscOptions()->SetBackupComment(u"from the store");
  fDb->MiscOptions()->SaveChanges();
  TGlobalPrefDlg d(nullptr, 0, {}, fNeighbours);
  d.show();
  ShowPage(d, "tsAdvanced");
  auto *advanced = Find<QPushButton>(d, "sBTAutoBackUp");
  advanced->click();
  // A change in the store between the two clicks makes a second fill visible: the container would
  // then show this text the second time.
  fDb->MiscOptions()->SetBackupComment(u"changed behind the dialog");
  advanced->click();
  // The first click sees the stored comment, and the second sees the text that was entered during
  // the first.
  EXPECT_EQ(fServices.BackupSeen,
            (std::vector<std::u16string>{u"from the store", u"edited in the dialog"}));
}

TEST_F(PrefGeneralPagesTest, SystemPageShowsTheRealWorkingDirectory) {
  TGlobalPrefDlg d(nullptr, 0, {}, fNeighbours);
  d.show();
  ShowPage(d, "tsAdvanced");
  auto *edit = Find<QLineEdit>(d, "eWDir");
  ASSERT_NE(edit, nullptr);
  EXPECT_TRUE(edit->isReadOnly());
  // The field may show the path with macros in it, so its text is expanded before the comparison
  // instead of being compared as it stands.
  EXPECT_EQ(ExpandPathMacros(edit->text().toStdU16String()), WorkDir());
}

// Covers a colour outside the named ones, the font text, the two buttons that need a living
// ticker, and the storing of a named colour.
TEST_F(PrefGeneralPagesTest, TickerColourBoxFontAndItsOwnDialogs) {
  ViewSections().Ticker.Color = 0x654545;
  TGlobalPrefDlg d(nullptr, 0, {}, fNeighbours);
  d.show();
  ShowPage(d, "tsRollwire");
  auto *colour = Find<QComboBox>(d, "cbTickerColour");
  EXPECT_EQ(colour->currentText(), QStringLiteral("#654545"));  // not a named colour: added
  EXPECT_EQ(Find<QLineEdit>(d, "eMTickerFont")->text(), QStringLiteral("Sans, 10"));
  // Without a ticker the buttons open nothing.
  Find<QPushButton>(d, "bMTFolders")->click();
  Find<QPushButton>(d, "bMTMsgAge")->click();
  EXPECT_TRUE(fServices.TickerDialogs.empty());
  // The ticker appears while the dialog is already open, and the same buttons must work at once.
  // The check therefore has to be made at each click and not when the page is built.
  fServices.TickerAlive = true;
  Find<QPushButton>(d, "bMTFolders")->click();
  Find<QPushButton>(d, "bMTMsgAge")->click();
  EXPECT_EQ(fServices.TickerDialogs, (std::vector<std::string>{"folders", "age"}));
  // The entry is found by its text, since the added colour makes a fixed index unreliable.
  colour->setCurrentIndex(colour->findText(QStringLiteral("Navy")));
  d.bOK->click();
  // Navy is red 0, green 0, blue 0x80. The stored number has blue in its highest byte, hence
  // 0x800000 and not 0x000080.
  EXPECT_EQ(ViewSections().Ticker.Color, 0x800000);
}

}  // namespace
