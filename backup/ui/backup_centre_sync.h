#pragma once
// The maintenance centre's side of a synchronisation: the pages the
// exchange asks for and the one-second timer that ticks it. Only the
// centre's own files include this.

#include "backup/sync_exchange.h"
#include "backup/ui/backup_centre.h"

class TBackupCentre::TCentreSyncWindow : public TSyncWindow {
public:
  explicit TCentreSyncWindow(TBackupCentre &C) : fC(C) {}
  void ShowSyncStart() override;
  void ShowWaiting(const std::u16string &Text) override;
  void ShowAccounts() override;
  std::vector<TUser *> CheckedAccounts() override;
  void CheckAccounts(const std::vector<TUser *> &Accounts) override;
  bool ShowFolders() override;
  std::u16string FolderListText() override;
  bool IncludeSubfolders() override;
  void ApplyPartnerFolders(const std::u16string &Folders, bool SubFolders) override;
  std::unique_ptr<TFolderIDList> FolderSelection() override;
  void RunWorker(std::unique_ptr<TBckProcessThread> Worker, const std::u16string &Title,
                 const std::u16string &Target) override;
  void Finished(std::int64_t StopCode) override;

private:
  TBackupCentre &fC;
};

// The ticks of the centre's tmSync.
class TBackupCentre::TTimerTicks : public TSyncTickSource {
public:
  explicit TTimerTicks(QTimer *Timer) : fTimer(Timer) {}
  void Start(std::function<void()> OnTick) override;
  void Stop() override;
  // What the timer's timeout runs while the ticks are on.
  void Fire() {
    if (fOnTick) fOnTick();
  }

private:
  QTimer *fTimer;
  std::function<void()> fOnTick;
};
