#pragma once
// The IMAP task banner: a small modal window that queues one command task on
// the account's online task, shows the task's status lines as they arrive and
// closes with OK (or Cancel after an error) when the task finishes. Its
// updater hears the task on the connection thread and posts to the window.

#include <QDialog>
#include <QPointer>

#include <cstdint>
#include <mutex>
#include <string>

#include "foundation/small_tasks.h"

class QLabel;
class TDataContainer;
class TProtocolCmdTask;
class TUser;
class TImapBanner;

// The kinds of update the banner handles.
constexpr std::int32_t kBannerError = 1, kBannerFinished = 2, kBannerStatus = 3;
// The task's status line and the string values the banner hands to its caller's Data.
constexpr std::int32_t kBannerStatusIndex = 1232;
constexpr std::int32_t kBannerDataIndexes[] = {1335, 1336, 1343};
// The error code of a refused subscription of a created folder: no failure.
constexpr std::int32_t kSubscribeRefusedCode = -1008;

// Passes every report on to the caller's updater (when there is one) and
// posts what the banner shows to it, while a banner listens.
class TImapBannerUpdater : public TTaskUpdateRepeater {
public:
  explicit TImapBannerUpdater(TTaskUpdater *Next = nullptr) : TTaskUpdateRepeater(Next) {}
  const char *ClassName() const override { return "TImapBannerUpdater"; }
  void PostError(TObject *ATask, std::int32_t ACode, const std::u16string &AError) override;
  void TaskFinished(TObject *ATask) override;
  void UpdateStr(TObject *ATask, std::int32_t AIndex, const std::u16string &AValue) override;
  // Posts the update to the listening banner (on its thread); nothing when none listens.
  void PostUpdate(std::int32_t Kind, const std::u16string *Text);
  void SetBanner(TImapBanner *B);

private:
  std::mutex fLock;
  QPointer<TImapBanner> fBanner;
};

class TImapBanner : public QDialog {
  Q_OBJECT
public:
  explicit TImapBanner(QWidget *Owner = nullptr);
  ~TImapBanner() override;

  // Runs ATask modally for AUser; true when the window closed with OK. Without
  // an online task the task is freed and the answer is false at once.
  bool SetTask(TUser *AUser, TProtocolCmdTask *ATask, TImapBannerUpdater *AUpdater);
  // One update, on the main thread; HasText tells whether a text came.
  void HandleUpdate(std::int32_t Kind, bool HasText, const std::u16string &Text);

  QLabel *lbCaption;
  std::u16string previousText;
  TDataContainer *Data = nullptr;  // the caller's, receives the task's results
  bool Error = false;
  std::u16string ErrorStr;
  TImapBannerUpdater *Updater() const { return fUpdater; }

protected:
  void done(int R) override;

private:
  void Detach();
  TImapBannerUpdater *fUpdater = nullptr;
};
