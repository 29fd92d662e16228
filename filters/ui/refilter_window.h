#pragma once
// "Re-filter Messages": applies an account's filter sets again to stored
// messages: a folder's messages, chosen messages, or (for an automatic run)
// a list of folders. The start page chooses the sets and options and keeps
// them as named profiles; the run page shows progress, counts and the log
// while a worker thread collects the messages ("scan.filter") and runs
// "filter.manual" on them.

#include <QDialog>
#include <QTimer>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "foundation/enum_set.h"
#include "foundation/small_tasks.h"
#include "model/account_filters.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QStackedWidget;
class TMailFolder;
class TMailMessage;
class TMsgHunterProfile;
class TPlainLogView;

enum TFolderRefilterOption : int {
  froIncoming, froOutgoing, froRead, froReplied, froCustomFilters, froSubfolders, froHideProgress, froSmallProgress,
  froAutoClose
};
using TFolderRefilterOptions = TEnumSet<TFolderRefilterOption, std::uint16_t>;

// Folder kinds of the default profiles.
enum TRefilterFolderKind : int { rfkOther = 0, rfkJunk = 1, rfkSent = 2, rfkNone = 3 };

// The progress of a run as the actions report it, read by the window's timer.
class TMHunterUpdater : public TTaskUpdater {
public:
  void UpdateInt(TObject *ATask, std::int32_t AIndex, std::int64_t AValue) override;
  void UpdateStr(TObject *ATask, std::int32_t AIndex, const std::u16string &AValue) override;
  bool CheckStop() override { return StopFlag.load() != 0; }

  std::mutex CS;
  std::atomic<int> StopFlag{0};
  std::int64_t MsgTriggered = 0, MsgProcessed = 0, MsgTotal = 0;
  int ThreadFinished = 0;
  std::u16string LogText;
  bool Changed = false;
};

class TMsgHunter : public QDialog {
  Q_OBJECT
public:
  explicit TMsgHunter(QWidget *Parent = nullptr);
  ~TMsgHunter() override;

  // Prepares the window for a folder (nullptr: several) and optionally
  // chosen messages (each gets a use of the window's own).
  void SetData(TMailFolder *AFolder, const std::vector<TMailMessage *> &AMsgs);
  // An automatic run over folders: the options pick the sets, and the
  // filters of CustomFilters run first on every message; it starts at once.
  void SetAutoData(TFolderRefilterOptions AOptions, const std::vector<TMailFolder *> &AFolders,
                   std::vector<TFilterRef> CustomFilters = {});
  // Starts the run (the OK button on the start page).
  void Start();
  // The Cancel button.
  void CancelClick();
  void SaveProfile();
  void DeleteProfile();
  // Applies the profile shown at the index of the profile list.
  void ChooseProfile(int Index);

  bool Running() const { return fThread.joinable() && !fFinished; }
  bool Finished() const { return fFinished; }
  TRefilterFolderKind FolderKind() const { return fKind; }
  TMHunterUpdater *Updater() const { return fUpdater; }

  QComboBox *ProfileBox() const { return cbProfile; }
  QCheckBox *IncomingBox() const { return cbIncoming; }
  QCheckBox *OutgoingBox() const { return cbOutgoing; }
  QCheckBox *ReadBox() const { return cbRead; }
  QCheckBox *RepliedBox() const { return cbReplied; }
  QCheckBox *ManualOnlyBox() const { return cbManualOnly; }
  QCheckBox *LogBox() const { return cbLog; }
  QCheckBox *SelectedOnlyBox() const { return cbSelectedOnly; }
  QPushButton *OkButton() const { return bOK; }
  QPushButton *CancelButton() const { return bCancel; }
  QPushButton *SaveButton() const { return bSave; }
  QPushButton *DeleteButton() const { return bDelete; }
  QLabel *ProcessedLabel() const { return lProcessed; }
  QLabel *FilteredLabel() const { return lFiltered; }
  TPlainLogView *Log() const { return eLog; }
  // Asked before a profile is deleted (an OK box by default).
  std::function<bool(const std::u16string &Name)> ConfirmDelete;

  // The text of the temporary and stored default profiles in the list.
  static const char16_t *DefaultProfileName() { return u"< default >"; }

protected:
  void closeEvent(QCloseEvent *Event) override;
  void reject() override;

private:
  void FillProfiles();
  void UpdateProfileButtons();
  void ApplyProfile(TMsgHunterProfile *P);
  void WriteProfile(TMsgHunterProfile *P);
  void Display();
  void RunFinished();
  void Work();

  QStackedWidget *fPages;
  QComboBox *cbProfile;
  QPushButton *bSave, *bDelete;
  QCheckBox *cbAutoStart;
  QCheckBox *cbIncoming, *cbOutgoing, *cbRead, *cbReplied, *cbManualOnly, *cbLog, *cbSelectedOnly;
  QProgressBar *pbProgress;
  QLabel *lProgress, *lProcessed, *lFiltered, *lComplete;
  TPlainLogView *eLog;
  QPushButton *bOK, *bCancel, *bHelp;
  QTimer fDisplayTimer;
  TMailFolder *fFolder = nullptr;
  TRefilterFolderKind fKind = rfkNone;
  std::vector<TMailMessage *> fMsgs;
  std::vector<TMailFolder *> fFolders;
  // The profiles of the list; the temporary default is owned here.
  std::vector<TMsgHunterProfile *> fProfiles;
  std::unique_ptr<TMsgHunterProfile> fTempDefault;
  TMHunterUpdater *fUpdater = nullptr;
  std::thread fThread;
  bool fFinished = false;
  bool fAutoClose = false;
  bool fAutoRun = false;
  std::vector<TFilterRef> fCustomFilters;
  // What the worker applies, copied from the boxes when the run starts.
  struct TTemplate {
    bool Incoming = false, Outgoing = false, Read = false, Replied = false, ManualOnly = false, Log = false;
  } fTemplate;
};
