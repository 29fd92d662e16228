/*
 * Builds the controls of eleven preference pages and connects them to the settings. Each page
 * function looks up its page widget by object name, adds controls in a column, links those that
 * depend on each other, and passes Install a load and a store lambda. Load copies settings into
 * controls, and store copies them back on OK and tells the running program, through Services(N),
 * about changes it must show at once. Working values that have no control of their own sit in
 * shared_ptr objects held by the lambdas, because these run long after the page function has
 * returned. InstallGeneralPrefPages is the entry point and calls each page function once.
 */
#include "config/ui/pref_general_pages.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QDateTimeEdit>
#include <QFontDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QSlider>
#include <QSpinBox>
#include <QTimeEdit>
#include <QVBoxLayout>

#include "config/config_db.h"
#include "config/config_db_items.h"
#include "config/editor_sections.h"
#include "config/pref_general_pages.h"
#include "config/settings_services.h"
#include "config/ui/pref_colour_box.h"
#include "config/ui/pref_dialog.h"
#include "config/ui/pref_page_kit.h"
#include "config/window_layout.h"
#include "config/workplace_settings.h"
#include "foundation/files_paths.h"
#include "foundation/messages.h"

namespace {

using namespace pref_kit;

// ---- General ----

void GeneralPage(TGlobalPrefDlg &D, const TPrefNeighbours &N) {
  QWidget *page = D.Page(QStringLiteral("tsGeneral"));
  // Page answers nullptr when the dialog has no page of that name. Returning here means no handler
  // is installed either, so the settings of such a page are neither read nor written. The other
  // page functions start with the same check.
  if (!page) return;
  QVBoxLayout *c = PageColumn(page);
  auto *cbMiniTray = Check(c, "cbMiniTray", "Minimise to the System Tray");
  auto *cbAlwaysInTray = Check(c, "cbAlwaysInTray", "Always show icon in the System Tray");
  auto *cbNotShowOnTaskBar =
      Check(c, "cbNotShowOnTaskBar", "Do not put Pellam to the task bar (change effective after restart)");
  auto *cbAnimation = Check(c, "cbAnimation", "Icon animation when unread messages are detected");
  auto *cbFlatTabs = Check(c, "cbFlatTabs", "Flat tabs");
  auto *cbConnCentre = Combo(c, "cbConnCentre", {"Automatically", "Always", "Hide"}, "Connection Centre:");
  auto *cbBirthCheck = Check(c, "cbBirthCheck", "Inform about birthdays using address book data");
  auto *cbDisplayMenuNav = Check(c, "cbDisplayMenuNav", "Display MenuNavigator button");
  auto *cbCloseViewOnReply =
      Check(c, "cbCloseViewOnReply", "Close the separate viewer parent window when replying/forwarding");
  auto *cbXMailer = Check(c, "cbXMailer", "Use X-Mailer header in messages (for administrative purposes)");
  auto *cbMinimizeOnClose = Check(c, "cbMinimizeOnClose", "Minimise on pressing 'Close' button");

  // Three of the check boxes influence each other, so their common state is kept in this object
  // and the boxes only display it. The lambdas below share one instance through the pointer; a
  // captured copy would give each of them its own diverging state.
  auto state = std::make_shared<TTrayTaskBarState>();
  auto show = [=] {
    // setChecked emits toggled when the value changes, which would call back into the state
    // setters while the state is being displayed. The blockers stop that until show returns.
    const QSignalBlocker b1(cbMiniTray), b2(cbNotShowOnTaskBar), b3(cbAlwaysInTray);
    cbMiniTray->setChecked(state->MiniTray);
    cbMiniTray->setEnabled(state->MiniTrayEnabled);
    cbAlwaysInTray->setChecked(state->AlwaysInTray);
    cbNotShowOnTaskBar->setChecked(state->NotShowOnTaskBar);
    cbNotShowOnTaskBar->setEnabled(state->NotShowOnTaskBarEnabled);
  };
  // The setter may change the other flags too, so the whole group is drawn again from the state.
  // Using page as the context object ends the connection when the page is destroyed.
  QObject::connect(cbAlwaysInTray, &QCheckBox::toggled, page, [=](bool v) {
    state->SetAlwaysInTray(v);
    show();
  });
  QObject::connect(cbNotShowOnTaskBar, &QCheckBox::toggled, page, [=](bool v) {
    state->SetNotShowOnTaskBar(v);
    show();
  });
  QObject::connect(cbMiniTray, &QCheckBox::toggled, page, [=](bool v) { state->SetMiniTray(v); });

  // Remembers the flat tabs value as it was loaded, so that the store step can tell whether the
  // user changed it.
  auto flat = std::make_shared<bool>(false);
  // From here on the lambdas capture by value. N is a reference, so capturing it copies the whole
  // neighbours object; the objects its pointers lead to are not copied and must live as long as
  // the dialog.
  Install(
      D, "tsGeneral", TPrefLoadTime::Activation,
      [=] {
        const TWorkplaceSettings &W = WorkplaceSettings();
        // TaskBarShow is a single stored number, which the state splits into what the boxes show.
        // The store step gets it back from state->TaskBarShow() and not from a check box.
        state->Load(W.MiniTray, W.AlwaysInTray, W.TaskBarShow);
        show();
        cbAnimation->setChecked(W.IconAni);
        cbFlatTabs->setChecked(W.FlatTabs);
        *flat = W.FlatTabs;
        // The order of the combo items is not the stored numbering, so the value goes through a
        // mapping on the way in and through ConnCentreModeOfItem on the way out. Adding or moving
        // an item means changing both.
        cbConnCentre->setCurrentIndex(ConnCentreItemOfStored(W.MonitorShow));
        cbBirthCheck->setChecked(W.BirthdayCheck);
        cbDisplayMenuNav->setChecked(W.MenuNavigator);
        cbCloseViewOnReply->setChecked(W.CloseViewOnReply);
        cbXMailer->setChecked(W.UseXMailerNew);
        cbMinimizeOnClose->setChecked(W.MinimizeOnClose);
      },
      [=] {
        TWorkplaceSettings &W = WorkplaceSettings();
        W.MiniTray = state->MiniTray;
        W.AlwaysInTray = state->AlwaysInTray;
        W.IconAni = cbAnimation->isChecked();
        W.BirthdayCheck = cbBirthCheck->isChecked();
        W.MenuNavigator = cbDisplayMenuNav->isChecked();
        W.CloseViewOnReply = cbCloseViewOnReply->isChecked();
        W.UseXMailerNew = cbXMailer->isChecked();
        W.MinimizeOnClose = cbMinimizeOnClose->isChecked();
        // Themes are applied again only if the box differs from the loaded value. The setting is
        // assigned first, so that code reading WorkplaceSettings during the call finds the new
        // value.
        if (cbFlatTabs->isChecked() != *flat) {
          W.FlatTabs = cbFlatTabs->isChecked();
          Services(N).ReapplyTabThemes();
        }
        W.TaskBarShow = state->TaskBarShow();
        const int mode = ConnCentreModeOfItem(cbConnCentre->currentIndex());
        W.MonitorShow = mode;
        Services(N).SetConnectionCentreMode(mode);
        // Comes last, when the tray, task bar and connection centre values are all in place.
        Services(N).TrayStateChanged();
      });
}

// ---- System ----

void FontSample(QLineEdit *Sample, const std::u16string &Name, int Size) {
  // Shows the font as name and size, so a font called Sans at 10 points reads "Sans, 10". The
  // field is read-only because the text is never parsed back; the real values are in the font
  // object of the page.
  Sample->setText(Q(Name) + QStringLiteral(", ") + QString::number(Size));
  Sample->setReadOnly(true);
}

// Combines settings from two places: most values come from the workplace settings, while the
// automatic backup lives in the misc options of the configuration database. Without a database the
// backup controls show the defaults of TAutoBackupPage, and only the backup part is left out on
// OK.
void SystemPage(TGlobalPrefDlg &D, const TPrefNeighbours &N) {
  QWidget *page = D.Page(QStringLiteral("tsAdvanced"));
  if (!page) return;
  QVBoxLayout *c = PageColumn(page);
  c->addWidget(new QLabel(QStringLiteral("Beep on:")));
  auto *cbBeepOnError = Check(c, "cbBeepOnError", "Errors");
  auto *cbBeepOnWarning = Check(c, "cbBeepOnWarning", "Warnings");
  const std::initializer_list<const char *> xItems = {"Default",
                                                      "Go to the previous viewed message",
                                                      "Go to the next viewed message",
                                                      "Go backwards to an unread message",
                                                      "Go to the next unread message",
                                                      "Reply",
                                                      "Forward",
                                                      "Create a new message",
                                                      "Toggle flag",
                                                      "Delete"};
  auto *cbX_Button1 = Combo(c, "cbX_Button1", xItems, "Mouse button 4:");
  auto *cbX_Button2 = Combo(c, "cbX_Button2", xItems, "Mouse button 5:");
  auto *scbAutoBackUp = Check(c, "scbAutoBackUp", "Backup every");
  auto *lbBckDays = new QLabel(QStringLiteral("days"));
  lbBckDays->setObjectName(QStringLiteral("lbBckDays"));
  auto *eBackUpIntervalM = Spin(c, "eBackUpIntervalM", 1, 365);
  c->addWidget(lbBckDays);
  auto *lbBckStart = new QLabel(QStringLiteral("&Start at"));
  lbBckStart->setObjectName(QStringLiteral("lbBckStart"));
  c->addWidget(lbBckStart);
  auto *dtBckTime = Add(c, "dtBckTime", new QDateTimeEdit);
  lbBckStart->setBuddy(dtBckTime);
  auto *sBTAutoBackUp = Button(c, "sBTAutoBackUp", "Advanced...");
  auto *eFolderFont = Edit(c, "eFolderFont", "Folder tree font:");
  auto *bFolderFont = Button(c, "bFolderFont", "Change...");
  auto *cbWarnSentExit = Check(c, "cbWarnSentExit", "&Warn about unsent mail in Outbox folders on exit");
  auto *eWDir = Edit(c, "eWDir", "Working directory:");
  eWDir->setReadOnly(true);

  // The start label, day label, interval, time and Advanced button follow the backup check box.
  // The slot takes no argument, which Qt allows for a signal that carries one, so the same lambda
  // can also be called directly after loading.
  auto enable = [=] {
    const bool on = scbAutoBackUp->isChecked();
    for (QWidget *w : std::initializer_list<QWidget *>{lbBckStart, lbBckDays, eBackUpIntervalM, dtBckTime, sBTAutoBackUp})
      w->setEnabled(on);
  };
  QObject::connect(scbAutoBackUp, &QCheckBox::toggled, page, enable);

  auto backup = std::make_shared<TAutoBackupPage>();
  struct TFont {
    std::u16string Name;
    int Size = 0, Charset = 0, Color = 0, Style = 0;
  };
  // Holds the font between the dialog button, the sample field and OK. Choosing a font changes
  // only this copy, so Cancel leaves the workplace settings as they were.
  auto font = std::make_shared<TFont>();
  QObject::connect(sBTAutoBackUp, &QPushButton::clicked, page, [=] {
    if (TConfigDB *db = Db(N)) {
      // MiscOptions can still be null after it has been asked for, so the pointer is tested before
      // it is dereferenced. The same pair of steps is used when the page loads.
      db->EnsureMiscOptions();
      if (db->MiscOptions()) backup->Advanced(*db->MiscOptions(), Services(N));
    }
  });
  QObject::connect(bFolderFont, &QPushButton::clicked, page, [=] {
    bool ok = false;
    QFont initial(Q(font->Name), font->Size);
    const QFont chosen = QFontDialog::getFont(&ok, initial, page);
    // A cancelled font dialog still returns a font, so ok is the only sign that the user chose
    // one.
    if (!ok) return;
    font->Name = U(chosen.family());
    // QFont answers -1 from pointSize when its size was set in pixels. In that case the former
    // size stays: with 9 stored, a result of -1 keeps 9 instead of writing a negative size.
    font->Size = chosen.pointSize() > 0 ? chosen.pointSize() : font->Size;
    FontSample(eFolderFont, font->Name, font->Size);
  });

  Install(
      D, "tsAdvanced", TPrefLoadTime::Activation,
      [=] {
        const TWorkplaceSettings &W = WorkplaceSettings();
        cbBeepOnError->setChecked(W.LogBeepOnError);
        cbBeepOnWarning->setChecked(W.LogBeepOnWarning);
        cbX_Button1->setCurrentIndex(XButtonItemOfStored(W.XButton1Function));
        cbX_Button2->setCurrentIndex(XButtonItemOfStored(W.XButton2Function));
        cbWarnSentExit->setChecked(W.WarnUnsentOnExit);
        *font = {W.FontFolders, W.FontFoldersSize, W.FontFoldersCharset, W.FontFoldersColor, W.FontFoldersStyle};
        FontSample(eFolderFont, font->Name, font->Size);
        eWDir->setText(Q(ShownWorkingDirectory(SettingsWorkingDir(), GetPathMacroValues())));
        if (TConfigDB *db = Db(N)) {
          db->EnsureMiscOptions();
          if (db->MiscOptions()) backup->Load(*db->MiscOptions());
        }
        scbAutoBackUp->setChecked(backup->AutoBackUp);
        eBackUpIntervalM->setValue(backup->Interval);
        // The stored start is a UTC file time. It becomes Unix seconds and then milliseconds for
        // Qt, so 1000000 seconds is passed as 1000000000. The edit shows it in local time, and the
        // store step goes back through toSecsSinceEpoch, which again counts from the UTC epoch.
        dtBckTime->setDateTime(QDateTime::fromMSecsSinceEpoch(FileTimeToUnixTime(backup->StartUtc) * 1000));
        // toggled is emitted only on a change. If the box already had the loaded value, nothing
        // would have updated the dependent controls, hence the direct call.
        enable();
      },
      [=] {
        // The semicolon form tests both the database and its misc options before anything is
        // dereferenced. The controls are copied into the backup object first, because Store works
        // from that object and not from the widgets.
        if (TConfigDB *db = Db(N); db && db->MiscOptions()) {
          backup->AutoBackUp = scbAutoBackUp->isChecked();
          backup->Interval = eBackUpIntervalM->value();
          backup->StartUtc = UnixTimeToFileTime(dtBckTime->dateTime().toSecsSinceEpoch());
          backup->Store(*db, *db->MiscOptions(), Services(N));
        }
        TWorkplaceSettings &W = WorkplaceSettings();
        W.LogBeepOnError = cbBeepOnError->isChecked();
        W.LogBeepOnWarning = cbBeepOnWarning->isChecked();
        W.XButton1Function = XButtonStoredOfItem(cbX_Button1->currentIndex());
        W.XButton2Function = XButtonStoredOfItem(cbX_Button2->currentIndex());
        W.WarnUnsentOnExit = cbWarnSentExit->isChecked();
        W.FontFolders = font->Name;
        W.FontFoldersSize = font->Size;
      });
}

// ---- Address History ----

void AddressHistoryPage(TGlobalPrefDlg &D, const TPrefNeighbours &N) {
  // Lists the accounts whose addresses can be tracked, one checkable row for each, next to the
  // limits and scan options. It loads on first show only, so ticks the user has made stay when the
  // page is left and opened again in the same dialog.
  QWidget *page = D.Page(QStringLiteral("tsAddrHistory"));
  if (!page) return;
  QVBoxLayout *c = PageColumn(page);
  auto *lTrackUsers = Add(c, "lTrackUsers", new QListWidget);
  auto *bAHSelectAll = Button(c, "bAHSelectAll", "Select all");
  auto *bAHUnselectAll = Button(c, "bAHUnselectAll", "Deselect all");
  auto *cbTrackOut = Check(c, "cbTrackOut", "Outgoing &mail");
  auto *cbTrackIn = Check(c, "cbTrackIn", "&Incoming mail");
  auto *cbLimitAddrHistory = Check(c, "cbLimitAddrHistory", "&Limit history by");
  auto *eLimitAddrHistory = Spin(c, "eLimitAddrHistory", 0, 100000);
  auto *cbLimitAHunits = Combo(c, "cbLimitAHunits", {"days", "weeks", "months", "entries"});
  auto *cbPurgeAddrHistoryOnExit = Check(c, "cbPurgeAddrHistoryOnExit", "&Purge exceeding entries from history on exit");
  auto *eAddrScanFolders = Edit(c, "eAddrScanFolders", "Folders to scan:");
  eAddrScanFolders->setReadOnly(true);
  auto *bBrowseAddrScan = Button(c, "bBrowseAddrScan", "Change");
  auto *cbAddrScanFolders = Check(c, "cbAddrScanFolders", "Scan the folders automatically once an entry focused");
  auto *cbAddrScanSubfolders = Check(c, "cbAddrScanSubfolders", "Include subfolders");
  auto *bScanAddrHistory = Button(c, "bScanAddrHistory", "Scan folders for more addresses");
  auto *bDontTrack = Button(c, "bDontTrack", "Do-Not-Track List");

  // The amount, its unit and the purge option mean something only while the history is limited, so
  // all three follow that check box.
  auto enable = [=] {
    const bool on = cbLimitAddrHistory->isChecked();
    eLimitAddrHistory->setEnabled(on);
    cbLimitAHunits->setEnabled(on);
    cbPurgeAddrHistoryOnExit->setEnabled(on);
  };
  QObject::connect(cbLimitAddrHistory, &QCheckBox::toggled, page, enable);
  // Changes just the ticks in the list. The accounts themselves are updated and stored on OK.
  auto tickAll = [=](bool On) {
    for (int i = 0; i < lTrackUsers->count(); ++i) lTrackUsers->item(i)->setCheckState(On ? Qt::Checked : Qt::Unchecked);
  };
  QObject::connect(bAHSelectAll, &QPushButton::clicked, page, [=] { tickAll(true); });
  QObject::connect(bAHUnselectAll, &QPushButton::clicked, page, [=] { tickAll(false); });
  // Row i of the list stands for element i of this vector. The two are filled together on load and
  // read together on store, so nothing may sort or filter the list without doing the same here.
  auto accounts = std::make_shared<std::vector<TPrefTrackedAccount>>();
  auto folders = std::make_shared<std::u16string>();
  auto showFolders = [=] {
    // The stored folder list is not fit for display: an empty one is replaced by a message text,
    // and any other is turned into names by the service. The raw value stays in folders and is
    // what OK saves.
    eAddrScanFolders->setText(folders->empty() ? Q(GetLngString(2823)) : Q(Services(N).FolderListNames(*folders)));
  };
  QObject::connect(bBrowseAddrScan, &QPushButton::clicked, page, [=] {
    // An empty result leaves the current folder list as it is. A chosen one is kept in the working
    // copy and reaches the settings only on OK.
    if (auto chosen = Services(N).SelectScanFolders(*folders)) {
      *folders = *chosen;
      showFolders();
    }
  });
  QObject::connect(bScanAddrHistory, &QPushButton::clicked, page, [=] { Services(N).RunAddressScanWizard(); });
  QObject::connect(bDontTrack, &QPushButton::clicked, page, [=] { Services(N).EditDoNotTrackList(); });

  Install(
      D, "tsAddrHistory", TPrefLoadTime::FirstShow,
      [=] {
        const TWorkplaceSettings &W = WorkplaceSettings();
        *accounts = Services(N).TrackableAccounts();
        lTrackUsers->clear();
        for (const TPrefTrackedAccount &a : *accounts) {
          // Passing the list as parent appends the item and gives the list ownership, so clear()
          // also deletes it. The leading space is for display only, and the name is never read
          // back from the row.
          auto *item = new QListWidgetItem(QStringLiteral(" ") + Q(a.Name), lTrackUsers);
          item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
          item->setCheckState(a.Tracked ? Qt::Checked : Qt::Unchecked);
        }
        cbTrackOut->setChecked(W.AddressHistoryTrackOut);
        cbTrackIn->setChecked(W.AddressHistoryTrackIn);
        cbLimitAddrHistory->setChecked(W.LimitTrackAddressHistory);
        eLimitAddrHistory->setValue(W.AddressHistoryLimit);
        cbLimitAHunits->setCurrentIndex(W.AddressHistoryLimitUnits);
        cbPurgeAddrHistoryOnExit->setChecked(W.AddressHistoryPurgeOnExit);
        cbAddrScanFolders->setChecked(W.AddressHistoryAutoScan);
        cbAddrScanSubfolders->setChecked(W.AddressScanSubFolders);
        *folders = W.AddressScanFolders;
        showFolders();
        enable();
      },
      [=] {
        TWorkplaceSettings &W = WorkplaceSettings();
        // With no trackable accounts the service is not called at all. Otherwise the loop is
        // bounded by both the row count and the vector size, so a mismatch cannot index past
        // either.
        if (!accounts->empty()) {
          for (int i = 0; i < lTrackUsers->count() && i < static_cast<int>(accounts->size()); ++i)
            (*accounts)[static_cast<std::size_t>(i)].Tracked = lTrackUsers->item(i)->checkState() == Qt::Checked;
          Services(N).StoreTrackedAccounts(*accounts);
        }
        // Has to be worked out before the assignments below, since afterwards the settings and the
        // boxes are equal and no change could be seen.
        const bool changed =
            W.AddressHistoryTrackOut != cbTrackOut->isChecked() || W.AddressHistoryTrackIn != cbTrackIn->isChecked();
        W.AddressHistoryTrackOut = cbTrackOut->isChecked();
        W.AddressHistoryTrackIn = cbTrackIn->isChecked();
        W.LimitTrackAddressHistory = cbLimitAddrHistory->isChecked();
        W.AddressHistoryLimit = eLimitAddrHistory->value();
        W.AddressHistoryLimitUnits = cbLimitAHunits->currentIndex();
        W.AddressHistoryPurgeOnExit = cbPurgeAddrHistoryOnExit->isChecked();
        W.AddressHistoryAutoScan = cbAddrScanFolders->isChecked();
        W.AddressScanSubFolders = cbAddrScanSubfolders->isChecked();
        W.AddressScanFolders = *folders;
        // Reports whether tracking is still on in either direction. Switching off outgoing while
        // incoming stays on counts as a change and passes true; switching off the last one passes
        // false.
        if (changed) Services(N).AddressHistoryTrackingChanged(W.AddressHistoryTrackOut || W.AddressHistoryTrackIn);
      });
}

// ---- Message List ----

void MessageListPage(TGlobalPrefDlg &D, const TPrefNeighbours &N) {
  // Collects the options of the message list. On OK it compares some values with the stored ones
  // and gathers the differences as bits, so that open message list frames are updated once, and
  // only for what has changed.
  QWidget *page = D.Page(QStringLiteral("tsMsgList"));
  if (!page) return;
  QVBoxLayout *c = PageColumn(page);
  auto *cbNextUnread = Combo(c, "cbNextUnread",
                             {"Confirm moving to another folder", "Beep and move to another folder",
                              "Move to the other folder silently", "Beep and stay in the current folder",
                              "Just stay in the current folder"},
                             "When there are no more unread messages:");
  auto *cbUseSpeaker = Check(c, "cbUseSpeaker", "Use PC Speaker");
  auto *cbUnreadAcross = Check(c, "cbUnreadAcross", "Allow search for unread messages across accounts");
  auto *cbAutoColumnLevel = Check(c, "cbAutoColumnLevel", "Limit expansion of the first column to");
  auto *eMaxExpandLimit = Spin(c, "eMaxExpandLimit", 1, 32678);
  auto *lMaxExpandLevel = new QLabel(QStringLiteral("levels"));
  lMaxExpandLevel->setObjectName(QStringLiteral("lMaxExpandLevel"));
  c->addWidget(lMaxExpandLevel);
  auto *cbSpaceUR = Check(c, "cbSpaceUR", "Go to the next unread message with the SmartSpace reading ");
  auto *cbSpaceMarkOnMove = Check(c, "cbSpaceMarkOnMove", "Mark the current message as read when navigating away from it");
  auto *cbMessagesAsGroups = Check(c, "cbMessagesAsGroups", "Show Subject/From/To groups as messages, starting with");
  auto *group = new QButtonGroup(page);
  auto *rbOldestMsgGroup = Radio(c, group, "rbOldestMsgGroup", "The oldest message in the group");
  auto *rbNewestMsgGroup = Radio(c, group, "rbNewestMsgGroup", "The newest message in the group");
  c->addWidget(new QLabel(QStringLiteral("Message list font:")));
  auto *eMLFont = Add(c, "eMLFont", new QLineEdit);
  eMLFont->setReadOnly(true);
  eMLFont->setText(QApplication::font().family());
  c->addWidget(new QLabel(QStringLiteral("Row contrast: None ... Maximum")));
  auto *tbRowContrast = Add(c, "tbRowContrast", new QSlider(Qt::Horizontal));
  // The slider limits what it is given to 0 to 50. A stored contrast of 60 would therefore show as
  // 50, and OK would see that as a change and write 50.
  tbRowContrast->setRange(0, 50);
  auto *cbMsgListCompactSize =
      Check(c, "cbMsgListCompactSize", "Display compact message sizes (using Kbytes and Mbytes)");
  auto *cbAutoSummary = Check(c, "cbAutoSummary", "Switch to summary view when narrower than");
  auto *eAutoSummary = Spin(c, "eAutoSummary", 0, 10000);
  auto *cbAutoSummaryUnits = Combo(c, "cbAutoSummaryUnits", {"pixels", "% of window", "% of screen"});

  // One function sets the enabled state of every dependent control, whichever box triggered it.
  // That makes it safe to call at any time, including once after loading, when unchanged boxes
  // have sent no signal.
  auto enable = [=] {
    cbUseSpeaker->setEnabled(UseSpeakerEnabled(cbNextUnread->currentIndex()));
    eMaxExpandLimit->setEnabled(cbAutoColumnLevel->isChecked());
    lMaxExpandLevel->setEnabled(cbAutoColumnLevel->isChecked());
    cbSpaceMarkOnMove->setEnabled(cbSpaceUR->isChecked());
    rbOldestMsgGroup->setEnabled(cbMessagesAsGroups->isChecked());
    rbNewestMsgGroup->setEnabled(cbMessagesAsGroups->isChecked());
    eAutoSummary->setEnabled(cbAutoSummary->isChecked());
    cbAutoSummaryUnits->setEnabled(cbAutoSummary->isChecked());
  };
  for (QCheckBox *b : {cbAutoColumnLevel, cbSpaceUR, cbMessagesAsGroups, cbAutoSummary})
    QObject::connect(b, &QCheckBox::toggled, page, enable);
  QObject::connect(cbNextUnread, &QComboBox::currentIndexChanged, page, enable);

  // Holds the switch width together with its unit. The stored settings keep a width for each of
  // the three units, so the object must know which one is being edited.
  auto summary = std::make_shared<TAutoSummarySwitch>();
  auto showSummary = [=] {
    // Changing the maximum can cut the old value down and emit valueChanged, which would overwrite
    // summary->Width before it is shown. Setting the combo would likewise start another unit
    // change. Both signals are blocked for that reason.
    const QSignalBlocker b(eAutoSummary), u(cbAutoSummaryUnits);
    // The maximum depends on the unit and must be set before the value. If the old limit were 100
    // and the new width 640, setting the value first would leave 100 in the box.
    eAutoSummary->setMaximum(TAutoSummarySwitch::MaxWidth(summary->Unit));
    eAutoSummary->setValue(summary->Width);
    cbAutoSummaryUnits->setCurrentIndex(summary->Unit);
  };
  QObject::connect(eAutoSummary, &QSpinBox::valueChanged, page, [=](int v) { summary->Width = v; });
  // The object switches the unit first and then supplies the width to show for it, so the number
  // in the spin box may change along with the unit.
  QObject::connect(cbAutoSummaryUnits, &QComboBox::currentIndexChanged, page, [=](int unit) {
    summary->ChangeUnit(unit);
    showSummary();
  });

  Install(
      D, "tsMsgList", TPrefLoadTime::Activation,
      [=] {
        const TWorkplaceSettings &W = WorkplaceSettings();
        cbNextUnread->setCurrentIndex(W.UnreadMoveMode);
        // The box stands for the value 1 alone. Any other stored BeepMode shows as unticked and
        // becomes 0 on OK.
        cbUseSpeaker->setChecked(W.BeepMode == 1);
        cbUnreadAcross->setChecked(W.SearchUnreadAnywhere);
        // A single stored number holds both the tick and the level count. It is split here and
        // joined again by StoredOfAutoColumnLimit on OK.
        const TAutoColumnLimit limit = AutoColumnLimitOfStored(W.AutoColumnLimit);
        cbAutoColumnLevel->setChecked(limit.Checked);
        eMaxExpandLimit->setValue(limit.Levels);
        cbSpaceUR->setChecked(W.SmartSpaceMoveUnread);
        cbSpaceMarkOnMove->setChecked(W.SmartSpaceMarkRead);
        cbMessagesAsGroups->setChecked(W.MsgsAsGroups);
        (W.OldestStartsThread ? rbOldestMsgGroup : rbNewestMsgGroup)->setChecked(true);
        tbRowContrast->setValue(W.MsgRowContrast);
        cbMsgListCompactSize->setChecked(W.OptimizeSizeDisplay);
        // The last three arguments are the widths remembered for the separate units, in the order
        // Vp, Vw, Vs. The store step reads Remembered[0] to [2] in that same order.
        summary->Load(W.AutoSummary, W.AutoSummaryUnits, W.AutoSummaryVp, W.AutoSummaryVw, W.AutoSummaryVs);
        cbAutoSummary->setChecked(summary->Checked);
        showSummary();
        enable();
      },
      [=] {
        TWorkplaceSettings &W = WorkplaceSettings();
        // Collects what has to be refreshed. Each comparison stands before the assignment of its
        // setting, because after the assignment the old value is gone and the bit would never be
        // set.
        std::uint32_t bits = 0;
        W.UnreadMoveMode = cbNextUnread->currentIndex();
        W.BeepMode = cbUseSpeaker->isChecked() ? 1 : 0;
        W.SearchUnreadAnywhere = cbUnreadAcross->isChecked();
        const int limit = StoredOfAutoColumnLimit({cbAutoColumnLevel->isChecked(), eMaxExpandLimit->value()});
        if (limit != W.AutoColumnLimit) bits |= kMLUpdateColumnLimit;
        W.AutoColumnLimit = limit;
        W.SmartSpaceMoveUnread = cbSpaceUR->isChecked();
        W.SmartSpaceMarkRead = cbSpaceMarkOnMove->isChecked();
        W.MsgsAsGroups = cbMessagesAsGroups->isChecked();
        W.OldestStartsThread = rbOldestMsgGroup->isChecked();
        if (tbRowContrast->value() != W.MsgRowContrast) bits |= kMLUpdateRowContrast;
        W.MsgRowContrast = tbRowContrast->value();
        W.OptimizeSizeDisplay = cbMsgListCompactSize->isChecked();
        summary->Checked = cbAutoSummary->isChecked();
        summary->Width = eAutoSummary->value();
        // Either the joined width value or the unit alone is enough to need an update, since the
        // same number means something else in pixels than in percent.
        if (summary->StoredValue() != W.AutoSummary || summary->Unit != W.AutoSummaryUnits) bits |= kMLUpdateSummary;
        W.AutoSummary = summary->StoredValue();
        W.AutoSummaryUnits = summary->Unit;
        // Puts the width now shown into the remembered values before these are copied out. Without
        // it, the width just edited for the current unit would be missing from the three settings
        // below.
        summary->RememberCurrent();
        W.AutoSummaryVp = summary->Remembered[0];
        W.AutoSummaryVw = summary->Remembered[1];
        W.AutoSummaryVs = summary->Remembered[2];
        // One call carries all the bits, so two changes such as row contrast and column limit cost
        // a single update. With no bits set the frames are left alone.
        if (bits) Services(N).UpdateMessageListFrames(bits);
      });
}

// ---- Date/Time Format ----

void DateTimePage(TGlobalPrefDlg &D, const TPrefNeighbours &N) {
  // Every control feeds one function that gathers the whole page into a TDateTimeFormatValues. The
  // preview and the store step both use it, so what the user sees in the samples is formatted from
  // the same values that OK saves.
  QWidget *page = D.Page(QStringLiteral("tsMsgDateTime"));
  if (!page) return;
  QVBoxLayout *c = PageColumn(page);
  auto *cbDontShowTime = Check(c, "cbDontShowTime", "Do not show message time");
  // Language, date kind and time kind each have their own button group. Radio buttons on one page
  // would otherwise form one exclusive set, and choosing a time format would clear the chosen date
  // format.
  auto *lang = new QButtonGroup(page);
  auto *cbWindowsRegionalSettings = Radio(c, lang, "cbWindowsRegionalSettings", "System regional settings");
  auto *cbPellamLanguage = Radio(c, lang, "cbPellamLanguage", "Pellam interface");
  auto *kind = new QButtonGroup(page);
  auto *cbLongDate = Radio(c, kind, "cbLongDate", "Long");
  auto *cbShortDate = Radio(c, kind, "cbShortDate", "Short");
  auto *cbCustomDate = Radio(c, kind, "cbCustomDate", "Custom");
  auto *eCustomDateFormat = Edit(c, "eCustomDateFormat");
  auto *bDateFormatHelp = Button(c, "bDateFormatHelp", "Help");
  auto *cbOnlyTimeForTodaysMsg = Check(c, "cbOnlyTimeForTodaysMsg", "Show only time (without date) for today's messages");
  auto *cbMLWeekFmtCustom = Check(c, "cbMLWeekFmtCustom", "Use custom format for current week's messages");
  auto *eCustomWeekFormat = Edit(c, "eCustomWeekFormat");
  auto *bWeekFormatHelp = Button(c, "bWeekFormatHelp", "Help");
  auto *eDateTimeSeparator = Edit(c, "eDateTimeSeparator", "String that separates date from time");
  auto *time = new QButtonGroup(page);
  auto *cbUseDefaultTimeFormat = Radio(c, time, "cbUseDefaultTimeFormat", "Use default time format");
  auto *cbForce24HourFormat = Check(c, "cbForce24HourFormat", "Force 24-hour format");
  auto *cbUseCustomTimeFormat = Radio(c, time, "cbUseCustomTimeFormat", "Use custom time format");
  auto *eCustomTimeFormat = Edit(c, "eCustomTimeFormat");
  auto *bHelpMsgTimeFormat = Button(c, "bHelpMsgTimeFormat", "Help");
  c->addWidget(new QLabel(QStringLiteral("Preview:")));
  auto label = [&](const char *Name) { return Add(c, Name, new QLabel); };
  auto *lPreviewTodaysTime = label("lPreviewTodaysTime");
  auto *lPreviewYesterday = label("lPreviewYesterday");
  auto *lPreviewDefaultTime = label("lPreviewDefaultTime");

  auto values = [=] {
    TDateTimeFormatValues v;
    v.DontShowTime = cbDontShowTime->isChecked();
    v.LanguageKind = cbWindowsRegionalSettings->isChecked() ? 1 : 0;
    // The three radio buttons become 0 for long, 1 for short and 2 for custom. Custom is the
    // remaining case, so it needs no test of its own.
    v.LongDateFormatKind = cbLongDate->isChecked() ? 0 : cbShortDate->isChecked() ? 1 : 2;
    v.DateFormat = U(eCustomDateFormat->text());
    v.OnlyTimeForTodaysMsg = cbOnlyTimeForTodaysMsg->isChecked();
    v.UseCustomWeekMsg = cbMLWeekFmtCustom->isChecked();
    v.CustomWeekMessageFormat = U(eCustomWeekFormat->text());
    v.DateTimeSeparator = U(eDateTimeSeparator->text());
    v.TimeFormatKind = cbUseCustomTimeFormat->isChecked() ? 1 : 0;
    v.Force24HourTime = cbForce24HourFormat->isChecked();
    v.CustomTimeFormat = U(eCustomTimeFormat->text());
    return v;
  };
  // Set while the load step fills the controls. Each setter may emit a signal, and refreshing
  // after each one would format samples from a mixture of old and new values.
  auto loading = std::make_shared<bool>(false);
  auto refresh = [=] {
    if (*loading) return;
    eCustomDateFormat->setEnabled(cbCustomDate->isChecked());
    eCustomWeekFormat->setEnabled(cbMLWeekFmtCustom->isChecked());
    cbForce24HourFormat->setEnabled(cbUseDefaultTimeFormat->isChecked());
    eCustomTimeFormat->setEnabled(cbUseCustomTimeFormat->isChecked());
    // N.Now lets the caller supply the time, for instance to get a fixed preview. Without one the
    // local clock is used, read anew at each refresh.
    const TDateTime now = N.Now ? N.Now() : NowLocal();
    const TDateTimeSamples s = FormatDateTimeSamples(values(), now);
    lPreviewTodaysTime->setText(Q(s.Today));
    lPreviewYesterday->setText(Q(s.Week));
    lPreviewDefaultTime->setText(Q(s.Default));
  };
  for (QAbstractButton *b : std::initializer_list<QAbstractButton *>{
           cbDontShowTime, cbWindowsRegionalSettings, cbPellamLanguage, cbLongDate, cbShortDate, cbCustomDate,
           cbOnlyTimeForTodaysMsg, cbMLWeekFmtCustom, cbUseDefaultTimeFormat, cbForce24HourFormat,
           cbUseCustomTimeFormat})
    QObject::connect(b, &QAbstractButton::toggled, page, refresh);
  for (QLineEdit *e : {eCustomDateFormat, eCustomWeekFormat, eDateTimeSeparator, eCustomTimeFormat})
    QObject::connect(e, &QLineEdit::textChanged, page, refresh);
  QObject::connect(bDateFormatHelp, &QPushButton::clicked, page, [=] { Services(N).ShowFormatHelp(false); });
  QObject::connect(bWeekFormatHelp, &QPushButton::clicked, page, [=] { Services(N).ShowFormatHelp(false); });
  QObject::connect(bHelpMsgTimeFormat, &QPushButton::clicked, page, [=] { Services(N).ShowFormatHelp(true); });

  Install(
      D, "tsMsgDateTime", TPrefLoadTime::Activation,
      [=] {
        // The values are read before the flag is raised and the controls are touched. After the
        // flag drops, one refresh sets the enabled states and the three samples together.
        const TDateTimeFormatValues v = LoadDateTimeFormatValues();
        *loading = true;
        cbDontShowTime->setChecked(v.DontShowTime);
        (v.LanguageKind ? cbWindowsRegionalSettings : cbPellamLanguage)->setChecked(true);
        (v.LongDateFormatKind == 0 ? cbLongDate : v.LongDateFormatKind == 1 ? cbShortDate : cbCustomDate)
            ->setChecked(true);
        eCustomDateFormat->setText(Q(v.DateFormat));
        cbOnlyTimeForTodaysMsg->setChecked(v.OnlyTimeForTodaysMsg);
        cbMLWeekFmtCustom->setChecked(v.UseCustomWeekMsg);
        eCustomWeekFormat->setText(Q(v.CustomWeekMessageFormat));
        eDateTimeSeparator->setText(Q(v.DateTimeSeparator));
        (v.TimeFormatKind ? cbUseCustomTimeFormat : cbUseDefaultTimeFormat)->setChecked(true);
        // This box is loaded whichever time format is chosen. It is merely disabled with a custom
        // format, and values() still reads it, so its setting survives a switch of format.
        cbForce24HourFormat->setChecked(v.Force24HourTime);
        eCustomTimeFormat->setText(Q(v.CustomTimeFormat));
        *loading = false;
        refresh();
      },
      [=] { StoreDateTimeFormatValues(values()); });
}

// ---- Mail Ticker ----

void TickerPage(TGlobalPrefDlg &D, const TPrefNeighbours &N) {
  // Edits the ticker settings and, if a ticker exists, the running ticker itself. The font, folder
  // and age buttons work on the ticker straight away through the services, whereas colour, opacity
  // and option boxes wait for Apply or OK.
  QWidget *page = D.Page(QStringLiteral("tsRollwire"));
  if (!page) return;
  QVBoxLayout *c = PageColumn(page);
  auto *cbRollwire = Combo(c, "cbRollwire", {"Automatically", "Always", "Hide"}, "Show the ticker:");
  auto *cbMTOperMode = Combo(c, "cbMTOperMode", {"Open new message viewer", "Focus to message"}, "On a click:");
  c->addWidget(new QLabel(QStringLiteral("&Colour:")));
  auto *eTickerColour = Add(c, "cbTickerColour", new TColourBox);
  auto *eMTickerFont = Edit(c, "eMTickerFont", "Font:");
  eMTickerFont->setReadOnly(true);
  auto *bMTFontChange = Add(c, "bMTFontChange", new QPushButton(QStringLiteral("Change...")));
  auto *bMTFolders = Add(c, "bMTFolders", new QPushButton(QStringLiteral("Folders...")));
  auto *bMTMsgAge = Add(c, "bMTMsgAge", new QPushButton(QStringLiteral("Age Limits...")));
  // The ticker's font as the font dialog sees it; the style bits are kept.
  auto showTickerFont = [=] {
    TPrefPageServices &s = Services(N);
    // The size is appended only when it is above zero; otherwise the name stands alone, as "Sans"
    // instead of "Sans, 0".
    eMTickerFont->setText(Q(s.TickerFontName()) + (s.TickerFontSize() > 0 ? QStringLiteral(", %1").arg(s.TickerFontSize())
                                                                             : QString()));
  };
  QObject::connect(bMTFontChange, &QPushButton::clicked, page, [=] {
    TPrefPageServices &s = Services(N);
    // Without a ticker there is nothing to give a font to, so the click ends before a dialog
    // opens. The other buttons that act on the ticker make the same test.
    if (!s.TickerExists()) return;
    QFont initial(Q(s.TickerFontName()));
    if (s.TickerFontSize() > 0) initial.setPointSize(s.TickerFontSize());
    bool ok = false;
    const QFont chosen = QFontDialog::getFont(&ok, initial, page);
    if (!ok) return;
    // A size that is not positive, as QFont gives for a font sized in pixels, is replaced by the
    // present one. The text field is then filled from the service again, so it shows what the
    // ticker reports and not what was picked.
    s.SetTickerFont(U(chosen.family()), chosen.pointSize() > 0 ? chosen.pointSize() : s.TickerFontSize(),
                    s.TickerFontStyle());
    showTickerFont();
  });
  QObject::connect(bMTFolders, &QPushButton::clicked, page, [=] {
    if (Services(N).TickerExists()) Services(N).EditTickerFolders();
  });
  QObject::connect(bMTMsgAge, &QPushButton::clicked, page, [=] {
    if (Services(N).TickerExists()) Services(N).EditTickerAgeLimits();
  });
  c->addWidget(new QLabel(QStringLiteral("Opacity:")));
  auto *tbMTOpacity = Add(c, "tbMTOpacity", new QSlider(Qt::Horizontal));
  // The slider keeps values within 48 and 256, so a stored opacity of 20 would show as 48, and 48
  // is what OK would then write.
  tbMTOpacity->setRange(48, 256);
  tbMTOpacity->setPageStep(32);
  tbMTOpacity->setSingleStep(8);
  // boxes[i] belongs to entry i of TickerOptionBoxes(). The load step and options() both rely on
  // that pairing, so exactly one button must be added for each entry, in the table's order.
  std::vector<QAbstractButton *> boxes;
  auto *speed = new QButtonGroup(page);
  for (const TTickerOptionBox &b : TickerOptionBoxes()) {
    static const std::pair<const char *, const char *> captions[] = {
        {"cbMTThin", "Thin View"},       {"cbMTAlwaysTop", "Always on top"}, {"cbMTAutoZoom", "Auto-zoom"},
        {"rbMTScrollFast", "Faster"},    {"rbMTScrollNormal", "Normal"},     {"rbMTScrollSlower", "Slower"},
        {"cbMTMsgNormal", "Normal"},     {"cbMTMsgHigh", "High"},            {"cbMTMsgLow", "Low"}};
    // The control name serves as the caption until the table offers a better one, so a new option
    // without an entry still gets a readable button.
    const char *caption = b.Control;
    for (const auto &[n, t] : captions)
      if (std::string_view(n) == b.Control) caption = t;
    // The first letter of the control name decides its kind: rbMTScrollFast becomes a radio button
    // in the speed group, cbMTThin an independent check box. The group lets only one speed be
    // chosen at a time.
    if (b.Control[0] == 'r') boxes.push_back(Radio(c, speed, b.Control, caption));
    else boxes.push_back(Check(c, b.Control, caption));
  }
  auto *bMTApply = Add(c, "bMTApply", new QPushButton(QStringLiteral("Apply")));
  auto options = [=] {
    // Joins the bits of all ticked buttons into one number. If two ticked entries had the bits 1
    // and 4, the result would be 5.
    int o = 0;
    const auto &rules = TickerOptionBoxes();
    for (std::size_t i = 0; i < rules.size(); ++i)
      if (boxes[i]->isChecked()) o |= rules[i].Bit;
    return o;
  };
  auto colour = [=](int) { return static_cast<int>(eTickerColour->Colour()); };
  QObject::connect(bMTApply, &QPushButton::clicked, page, [=] {
    if (!Services(N).TickerExists()) return;
    // Hands the values on the page to the ticker without writing them to the settings here. The
    // last argument says whether it is to be visible, which is true for every item but the third,
    // "Hide".
    Services(N).ApplyTicker(colour(ViewSections().Ticker.Color), tbMTOpacity->value(), options(),
                            cbRollwire->currentIndex() != 2);
  });
  Install(
      D, "tsRollwire", TPrefLoadTime::Activation,
      [=] {
        const TTickerSettings &T = ViewSections().Ticker;
        cbRollwire->setCurrentIndex(TickerShowItemOfStored(T.ShowMode));
        // Only a stored 1 selects the second item; every other value shows as the first, so the
        // combo always has a valid choice.
        cbMTOperMode->setCurrentIndex(T.PerformAction == 1 ? 1 : 0);
        eTickerColour->SetColour(static_cast<std::uint32_t>(T.Color));
        showTickerFont();
        tbMTOpacity->setValue(T.Opacity);
        const auto &rules = TickerOptionBoxes();
        // The stored number passes through TickOptionsOrDefault before it is split, so the boxes
        // show the options that function answers and not necessarily the raw setting.
        const int o = TickOptionsOrDefault(T.Options);
        for (std::size_t i = 0; i < rules.size(); ++i) boxes[i]->setChecked((o & rules[i].Bit) != 0);
      },
      [=] {
        TTickerSettings &T = ViewSections().Ticker;
        T.ShowMode = TickerStoredOfShowItem(cbRollwire->currentIndex());
        T.PerformAction = cbMTOperMode->currentIndex();
        T.Color = colour(T.Color);
        T.Opacity = tbMTOpacity->value();
        T.Options = options();
        // Sent after all fields of the section are assigned, so a listener that reads the section
        // finds the new values together.
        Services(N).TickerSettingsChanged(T.ShowMode);
      });
}

// ---- Attachment Security ----

void AttachmentPage(TGlobalPrefDlg &D) {
  // Edits the three lists of file masks and the double extension alert. It needs no neighbours,
  // since it reads and writes only the workplace settings and informs nobody.
  QWidget *page = D.Page(QStringLiteral("tbAttachmentWarnings"));
  if (!page) return;
  QVBoxLayout *c = PageColumn(page);
  auto *cbDoubleExt =
      Check(c, "cbDoubleExt", "Display additional alert when a file has double extension  (e.g. .TXT.EXE)");
  auto *eDeniedMasks = Edit(c, "eDeniedMasks", "&Deny opening of these files:");
  auto *bResetDenied = Button(c, "bResetDenied", "Reset");
  auto *eAllowedMasks = Edit(c, "eAllowedMasks", "&Allow opening of these files without any alert:");
  auto *bResetAllowed = Button(c, "bResetAllowed", "Reset");
  auto *eWarnedMasks = Edit(c, "eWarnedMasks", "&Warn before opening these files:");
  auto *bResetWarned = Button(c, "bResetWarned", "Reset");
  // The reset buttons replace the text of their field and nothing else. The default masks reach
  // the settings on OK, and Cancel drops them.
  QObject::connect(bResetDenied, &QPushButton::clicked, page,
                   [=] { eDeniedMasks->setText(QString::fromStdU16String(kDefaultProtectDisableOpen)); });
  QObject::connect(bResetAllowed, &QPushButton::clicked, page,
                   [=] { eAllowedMasks->setText(QString::fromStdU16String(kDefaultProtectAllowOpen)); });
  QObject::connect(bResetWarned, &QPushButton::clicked, page, [=] { eWarnedMasks->setText(QStringLiteral("*.*")); });
  Install(
      D, "tbAttachmentWarnings", TPrefLoadTime::Activation,
      [=] {
        const TWorkplaceSettings &W = WorkplaceSettings();
        cbDoubleExt->setChecked(W.ProtectDoubleExt);
        eDeniedMasks->setText(Q(W.ProtectDisableOpen));
        eAllowedMasks->setText(Q(W.ProtectAllowOpen));
        eWarnedMasks->setText(Q(W.ProtectWarnOpen));
      },
      [=] {
        TWorkplaceSettings &W = WorkplaceSettings();
        W.ProtectDoubleExt = cbDoubleExt->isChecked();
        W.ProtectDisableOpen = U(eDeniedMasks->text());
        W.ProtectAllowOpen = U(eAllowedMasks->text());
        W.ProtectWarnOpen = U(eWarnedMasks->text());
      });
}

// ---- Other options ----

void OtherOptionsPage(TGlobalPrefDlg &D, const TPrefNeighbours &N) {
  // Works on the DownloadImgSettings section instead of the workplace settings. The copy and move
  // option is simply stored, while the three quick reply options are treated as one group that
  // needs the message frames updated.
  QWidget *page = D.Page(QStringLiteral("tsExpertOptions"));
  if (!page) return;
  QVBoxLayout *c = PageColumn(page);
  auto *cbRememberCopyMoveFolders = Check(c, "cbRememberCopyMoveFolders",
                                          "&Remember the last destination of copy/move operations for each folder");
  c->addWidget(new QLabel(QStringLiteral("Show the quick reply in:")));
  auto *cbQRMainWindow = Check(c, "cbQRMainWindow", "&Main Window");
  auto *cbQRMsgView = Check(c, "cbQRMsgView", "&Separate Message Viewer");
  auto *cbQRFinder = Check(c, "cbQRFinder", "Message &Finder");
  Install(
      D, "tsExpertOptions", TPrefLoadTime::Activation,
      [=] {
        const TDownloadImgSettings &S = DownloadImgSettings();
        cbRememberCopyMoveFolders->setChecked(S.RememberCopyMoveFolder);
        cbQRMainWindow->setChecked(S.ShowQuickReply);
        cbQRMsgView->setChecked(S.ShowQuickReplyMsgView);
        cbQRFinder->setChecked(S.ShowQuickReplyFinder);
      },
      [=] {
        TDownloadImgSettings &S = DownloadImgSettings();
        S.RememberCopyMoveFolder = cbRememberCopyMoveFolders->isChecked();
        // If one of the three boxes differs, all three are written and a single update is sent.
        // The values are in place before the call, so frames that read them see the new choice.
        if (S.ShowQuickReply != cbQRMainWindow->isChecked() || S.ShowQuickReplyMsgView != cbQRMsgView->isChecked() ||
            S.ShowQuickReplyFinder != cbQRFinder->isChecked()) {
          S.ShowQuickReply = cbQRMainWindow->isChecked();
          S.ShowQuickReplyMsgView = cbQRMsgView->isChecked();
          S.ShowQuickReplyFinder = cbQRFinder->isChecked();
          Services(N).UpdateMessageListFrames(kMLUpdateQuickReply);
        }
      });
}

// ---- Confirmations ----

void ConfirmationsPage(TGlobalPrefDlg &D, const TPrefNeighbours &N) {
  // Shows each confirmation of the configuration database as a checkable row. The lines vector
  // runs parallel to the rows, and storing writes the ticks into it before passing it on as a
  // whole.
  QWidget *page = D.Page(QStringLiteral("tsConfirmations"));
  if (!page) return;
  QVBoxLayout *c = PageColumn(page);
  auto *clbConfirmations = Add(c, "clbConfirmations", new QListWidget);
  auto lines = std::make_shared<std::vector<TPrefConfirmationLine>>();
  // Looks the storage up again for each load and store instead of keeping a pointer. The answer is
  // nullptr when there is no database, and both callers must test for that.
  auto storage = [=]() -> TConfirmationStorage * {
    TConfigDB *db = Db(N);
    if (!db) return nullptr;
    db->EnsureConfirmations();
    return db->Confirmations();
  };
  Install(
      D, "tsConfirmations", TPrefLoadTime::Activation,
      [=] {
        // List and vector are emptied before the storage is tested. Without a storage the page is
        // then really empty, and no rows of an earlier load remain.
        clbConfirmations->clear();
        lines->clear();
        TConfirmationStorage *s = storage();
        if (!s) return;
        *lines = LoadConfirmationLines(*s);
        for (const TPrefConfirmationLine &l : *lines) {
          auto *item = new QListWidgetItem(Q(l.Name), clbConfirmations);
          item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
          item->setCheckState(l.On ? Qt::Checked : Qt::Unchecked);
        }
      },
      [=] {
        TConfirmationStorage *s = storage();
        if (!s) return;
        // Both limits are checked so that the row and the line are present for each index. Names
        // are not compared; position alone links them.
        for (int i = 0; i < clbConfirmations->count() && i < static_cast<int>(lines->size()); ++i)
          (*lines)[static_cast<std::size_t>(i)].On = clbConfirmations->item(i)->checkState() == Qt::Checked;
        StoreConfirmationLines(*s, *lines);
      });
}

// ---- SmartPellam ----

void SmartPellamPage(TGlobalPrefDlg &D, const TPrefNeighbours &N) {
  // Holds the work days, the start of the week, the clearing of old events and the options of the
  // notes pad. The notes pad is reached through the services and may be absent, in which case its
  // two boxes are disabled and nothing is sent to it on OK.
  QWidget *page = D.Page(QStringLiteral("tsSmartPellam"));
  if (!page) return;
  QVBoxLayout *c = PageColumn(page);
  static const char *const kDays[7] = {"Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday", "Sunday"};
  c->addWidget(new QLabel(QStringLiteral("Work days:")));
  std::array<QCheckBox *, 7> days{};
  // Names the boxes cb_day1 for Monday to cb_day7 for Sunday, one more than the array index. The
  // temporary string lives until the whole statement ends, so the pointer from c_str is valid
  // during the call.
  for (int d = 0; d < 7; ++d) days[static_cast<std::size_t>(d)] = Check(c, ("cb_day" + std::to_string(d + 1)).c_str(), kDays[d]);
  auto *cbWeekStartDay = Combo(c, "cbWeekStartDay",
                               {"<Use system's regional settings>", "Monday", "Tuesday", "Wednesday", "Thursday",
                                "Friday", "Saturday", "Sunday"},
                               "First day of the week:");
  auto *cbClearOldEvents = Check(c, "cbClearOldEvents", "&Automatically remove completed events after");
  auto *eMaxEventDays = Spin(c, "eMaxEventDays", 1, 1000000);
  auto *lMaxEventDays = new QLabel(QStringLiteral("days since completion"));
  lMaxEventDays->setObjectName(QStringLiteral("lMaxEventDays"));
  c->addWidget(lMaxEventDays);
  auto enable = [=] {
    eMaxEventDays->setEnabled(cbClearOldEvents->isChecked());
    lMaxEventDays->setEnabled(cbClearOldEvents->isChecked());
  };
  QObject::connect(cbClearOldEvents, &QCheckBox::toggled, page, enable);
  auto *cbShowInTaskBar = Check(c, "cbShowInTaskBar", "Show in &Taskbar");
  auto *cbAlwaysOnTop = Check(c, "cbAlwaysOnTop", "Always &on top");
  // The notes pad's options as read when the page was loaded; none without a notes pad.
  auto notesPad = std::make_shared<std::optional<TNotesPadOptions>>();
  Install(
      D, "tsSmartPellam", TPrefLoadTime::Activation,
      [=] {
        const TWorkplaceSettings &W = WorkplaceSettings();
        bool on[7];
        // The seven days are stored as one number. It is spread over an array with Monday at index
        // 0, and WorkDaysByte joins the same array again on OK, so the order of the boxes must not
        // change.
        WorkDaysOfByte(W.WeekWorkDays, on);
        for (int d = 0; d < 7; ++d) days[static_cast<std::size_t>(d)]->setChecked(on[d]);
        // The stored number is used directly as the item index: 0 is the system's setting, 1 is
        // Monday and 7 is Sunday. A value outside 0 to 7, such as 9, shows as item 0, and OK then
        // stores that 0.
        cbWeekStartDay->setCurrentIndex(W.FirstDayOfWeek >= 0 && W.FirstDayOfWeek <= 7 ? W.FirstDayOfWeek : 0);
        cbClearOldEvents->setChecked(W.PurgeCompletedEvents);
        eMaxEventDays->setValue(W.PurgeCompletedEventsAfter);
        enable();
        TNotesPadOptions o;
        // The options are remembered only when the read succeeds. An empty optional marks the
        // missing notes pad for the store step, and resetting it removes what an earlier load may
        // have left.
        if (Services(N).ReadNotesPadOptions(o)) *notesPad = o;
        else notesPad->reset();
        cbShowInTaskBar->setChecked(o.ShowInTaskBar);
        cbAlwaysOnTop->setChecked(o.AlwaysOnTop);
        cbShowInTaskBar->setEnabled(notesPad->has_value());
        cbAlwaysOnTop->setEnabled(notesPad->has_value());
      },
      [=] {
        TWorkplaceSettings &W = WorkplaceSettings();
        bool on[7];
        for (int d = 0; d < 7; ++d) on[d] = days[static_cast<std::size_t>(d)]->isChecked();
        const int byte = WorkDaysByte(on);
        if (byte != W.WeekWorkDays) W.WeekWorkDays = byte;
        W.FirstDayOfWeek = cbWeekStartDay->currentIndex();
        // Called on every OK, changed or not, and after the setting is written so that both carry
        // the same day.
        WorkplaceSectionHooks().ApplyFirstDayOfWeek(W.FirstDayOfWeek);
        W.PurgeCompletedEvents = cbClearOldEvents->isChecked();
        W.PurgeCompletedEventsAfter = eMaxEventDays->value();
        // The outer test asks whether a notes pad was there on load, and the inner one compares
        // the loaded options with the boxes. The service is called only if both agree that there
        // is something to apply.
        if (*notesPad) {
          const TNotesPadOptions now{cbShowInTaskBar->isChecked(), cbAlwaysOnTop->isChecked()};
          if (NotesPadOptionsToApply(**notesPad, now)) Services(N).ApplyNotesPadOptions(now);
        }
      });
}

// ---- Inbox Analyzer ----

void InboxAnalyzerPage(TGlobalPrefDlg &D, const TPrefNeighbours &N) {
  // Edits the settings of the inbox analyser. Its numbers are typed into plain text fields, so no
  // control keeps them in range and the store step has to do it. The ignore list is converted in
  // both directions between the stored line ends and those of the edit control.
  QWidget *page = D.Page(QStringLiteral("tsInboxAnalyzer"));
  if (!page) return;
  QVBoxLayout *c = PageColumn(page);
  auto *e_AnalyzeRootFolder = Edit(c, "e_AnalyzeRootFolder", "Group new folders in the root folder:");
  auto *e_AnalyzeArchiveFolder = Edit(c, "e_AnalyzeArchiveFolder", "Archive folder:");
  auto *e_AnalyzeSpamFolder = Edit(c, "e_AnalyzeSpamFolder", "Spam folder:");
  auto *e_Analyz_GropuMsgCount = Edit(c, "e_Analyz_GropuMsgCount", "Number of messages to form a group");
  auto *cb_AnalyzAutoRefilter = Check(c, "cb_AnalyzAutoRefilter", "Re-filter mail");
  auto *cb_AnalyzAutoEnterToInbox = Check(c, "cb_AnalyzAutoEnterToInbox", "Focus Inbox");
  auto *cb_AnalyzSheduler = Check(c, "cb_AnalyzSheduler", "Every");
  auto *e_AnalyzShedulerDays = Edit(c, "e_AnalyzShedulerDays", "days");
  auto *cb_AnalyzeShedulerNewMsgs = Check(c, "cb_AnalyzeShedulerNewMsgs", "Number of new messages is more than");
  auto *e_AnalyzeShedulersMsgCount = Edit(c, "e_AnalyzeShedulersMsgCount");
  auto *dt_AnalyzeShedulerTimeToRun = Add(c, "dt_AnalyzeShedulerTimeToRun", new QTimeEdit);
  auto *cb_AnalyzeShedulerRunIfTimeExist =
      Check(c, "cb_AnalyzeShedulerRunIfTimeExist", "Run later if that time is missed");
  c->addWidget(new QLabel(QStringLiteral(" Ignore list: ")));
  auto *m_AnalyzIgnoreList = Add(c, "m_AnalyzIgnoreList", new QPlainTextEdit);
  auto *bAnalyserSelectUsers = Button(c, "bAnalyserSelectUsers", "Accounts...");
  // A working copy of the account selection, which has no control of its own. The button replaces
  // it only when a selection comes back, and OK writes it to the settings.
  auto accounts = std::make_shared<std::u16string>();
  QObject::connect(bAnalyserSelectUsers, &QPushButton::clicked, page, [=] {
    if (auto chosen = Services(N).SelectAccounts(*accounts)) *accounts = *chosen;
  });
  // Numbers are read as text, kept within the controls' limits.
  auto number = [](QLineEdit *E, int Previous, int Min, int Max) {
    // The setting's present value is passed as the one to fall back on. The limits are applied
    // afterwards to whichever number results, so a stored value outside them is corrected too.
    const int v = NumberOrPrevious(U(E->text()), Previous);
    return v < Min ? Min : v > Max ? Max : v;
  };
  Install(
      D, "tsInboxAnalyzer", TPrefLoadTime::Activation,
      [=] {
        const TAnalyzeSettings &A = AnalyzeSettings();
        e_AnalyzeRootFolder->setText(Q(A.AnalyzeRootFolder));
        e_AnalyzeArchiveFolder->setText(Q(A.AnalyzeArchiveFolder));
        e_AnalyzeSpamFolder->setText(Q(A.AnalyzeSpamFolder));
        e_Analyz_GropuMsgCount->setText(QString::number(A.AnalyzeGropuMsgCount));
        cb_AnalyzAutoRefilter->setChecked(A.AnalyzeAutoRefilter);
        cb_AnalyzAutoEnterToInbox->setChecked(A.AnalyzeAutoEnterToInbox);
        cb_AnalyzSheduler->setChecked(A.AnalyzeSheduler);
        e_AnalyzShedulerDays->setText(QString::number(A.AnalyzeShedulerDays));
        cb_AnalyzeShedulerNewMsgs->setChecked(A.AnalyzeShedulerNewMsgs);
        e_AnalyzeShedulersMsgCount->setText(QString::number(A.AnalyzeShedulersMsgCount));
        // The remainders bring too large numbers back into the range of a clock: hour 25 becomes 1
        // and minute 61 becomes 1. QTime would be invalid for such values otherwise.
        dt_AnalyzeShedulerTimeToRun->setTime(QTime(A.AnalyzeShedulerTimeToRunH % 24, A.AnalyzeShedulerTimeToRunM % 60));
        cb_AnalyzeShedulerRunIfTimeExist->setChecked(A.AnalyzeShedulerRunIfTimeExist);
        // The edit control works with single line feeds, so the stored pairs of carriage return
        // and line feed are reduced for display. The store step restores them.
        m_AnalyzIgnoreList->setPlainText(Q(IgnoreListForDisplay(A.AnalyzeIgnoreList)).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
        *accounts = A.AnalyzeAccounts;
      },
      [=] {
        TAnalyzeSettings &A = AnalyzeSettings();
        A.AnalyzeRootFolder = U(e_AnalyzeRootFolder->text());
        A.AnalyzeArchiveFolder = U(e_AnalyzeArchiveFolder->text());
        A.AnalyzeSpamFolder = U(e_AnalyzeSpamFolder->text());
        // Group size is kept between 10 and 100: a 7 is stored as 10 and a 250 as 100. The days
        // below use 1 to 30, and the count of new messages 10 to 1000.
        A.AnalyzeGropuMsgCount = number(e_Analyz_GropuMsgCount, A.AnalyzeGropuMsgCount, 10, 100);
        A.AnalyzeAutoRefilter = cb_AnalyzAutoRefilter->isChecked();
        A.AnalyzeAutoEnterToInbox = cb_AnalyzAutoEnterToInbox->isChecked();
        A.AnalyzeSheduler = cb_AnalyzSheduler->isChecked();
        A.AnalyzeShedulerDays = number(e_AnalyzShedulerDays, A.AnalyzeShedulerDays, 1, 30);
        A.AnalyzeShedulerNewMsgs = cb_AnalyzeShedulerNewMsgs->isChecked();
        A.AnalyzeShedulersMsgCount = number(e_AnalyzeShedulersMsgCount, A.AnalyzeShedulersMsgCount, 10, 1000);
        A.AnalyzeShedulerTimeToRunH = dt_AnalyzeShedulerTimeToRun->time().hour();
        A.AnalyzeShedulerTimeToRunM = dt_AnalyzeShedulerTimeToRun->time().minute();
        A.AnalyzeShedulerRunIfTimeExist = cb_AnalyzeShedulerRunIfTimeExist->isChecked();
        // The list is saved in lower case with CRLF line ends, so two lines "Foo" and "Bar" are
        // stored as "foo\r\nbar". toPlainText yields bare line feeds, so the replacement does not
        // double an existing carriage return.
        QString list = m_AnalyzIgnoreList->toPlainText().toLower();
        list.replace(QStringLiteral("\n"), QStringLiteral("\r\n"));
        A.AnalyzeIgnoreList = U(list);
        A.AnalyzeAccounts = *accounts;
      });
}

}  // namespace

// Adds the controls and handlers of all the pages above to one dialog. It must run before the
// dialog is shown, because handlers have to be in place by then. The page functions share no
// state, so their order here does not matter, and calling this twice on one dialog would add every
// control a second time.
void InstallGeneralPrefPages(TGlobalPrefDlg &Dialog, const TPrefNeighbours &Neighbours) {
  GeneralPage(Dialog, Neighbours);
  SystemPage(Dialog, Neighbours);
  AddressHistoryPage(Dialog, Neighbours);
  MessageListPage(Dialog, Neighbours);
  DateTimePage(Dialog, Neighbours);
  TickerPage(Dialog, Neighbours);
  AttachmentPage(Dialog);
  OtherOptionsPage(Dialog, Neighbours);
  ConfirmationsPage(Dialog, Neighbours);
  SmartPellamPage(Dialog, Neighbours);
  InboxAnalyzerPage(Dialog, Neighbours);
}
