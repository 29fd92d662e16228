#pragma once
// Units of background or deferred work and the objects they report through.
// A TSmallTask is a typed value container whose values are the task's
// parameters and results; runners (worker threads or the main thread) call its
// start notification, its action and its finish notification. Progress and
// results flow to a TTaskUpdater, a container that collects the reported
// values and that window-side code derives from to show them. Updaters are
// shared by reference counting: every holder calls IncUse when it takes one
// and DecUse when it lets go; the last DecUse frees the updater.

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "foundation/data_container.h"
#include "foundation/streams.h"
#include "platform/object.h"

class TTaskUpdater;

// The states runners keep for the tasks they execute.
enum TSmallTaskState { stsWait, stsStarted, stsFinishing, stsFinished, stsError };

// A unit of work. Descendants put the work into MainAction; those that keep an
// updater override SetUpdater and GetUpdater.
class TSmallTask : public TDataContainer {
public:
  TSmallTask() = default;
  const char *ClassName() const override { return "TSmallTask"; }

  // The work itself; nothing in the base.
  virtual void MainAction();
  // Tells the updater TaskStarted, at most once per task whatever the threads.
  virtual void NotifyStart();
  // Tells the updater TaskFinished, at most once per task whatever the threads.
  virtual void NotifyFinish();
  // What a runner calls to do the work: MainAction.
  virtual void _Execute();
  // Whether the task must still run when the program exits; False.
  virtual bool ExecOnExit();
  // Asks a running task to stop; answers whether it will. The base does nothing, False.
  virtual bool Terminate();
  // Whether the task has finished its work; the base is always done, True.
  virtual bool Terminated();
  // The updater the task reports through; the base keeps none.
  virtual void SetUpdater(TTaskUpdater *AUpdater);
  virtual TTaskUpdater *GetUpdater();
  // Whether tasks of this class must run on the main thread. An answer for
  // the class, never for one object's state; False.
  virtual bool NeedsGUIThread() const;
  // Whether the runner frees the task after it ran; False.
  virtual bool NeedsToBeReleased();
  // Reports to the updater (when there is one) with the task itself as sender.
  virtual void UpdateInt(std::int32_t AIndex, std::int64_t V);
  virtual void UpdateStr(std::int32_t AIndex, const std::u16string &V);
  virtual void UpdatePtr(std::int32_t AIndex, void *V);
  // V is untyped data whose meaning the index gives.
  virtual void UpdateData(std::int32_t AIndex, void *V);

  // How often the start and finish notifications were called.
  std::int32_t StartCounter() const { return fStartCounter.load(); }
  std::int32_t FinishCounter() const { return fFinishCounter.load(); }

  // Kept for the runners (a time stamp of their choice); unused here.
  std::int64_t ExecTime = 0;

protected:
  std::atomic<std::int32_t> fStartCounter{0};
  std::atomic<std::int32_t> fFinishCounter{0};
};

// Receives a task's reports. The base stores integers, texts and pointers
// under the reported index in itself. An updater is created with use count 0
// and lives on the heap only: it is freed by the DecUse that ends its last
// use, or by Destroy while nobody holds it.
class TTaskUpdater : public TDataContainer {
public:
  TTaskUpdater() = default;
  const char *ClassName() const override { return "TTaskUpdater"; }

  // The task arguments are the reporting objects (a task or a carrier).
  // Stores AValue under AIndex with SetInt64.
  virtual void UpdateInt(TObject *ATask, std::int32_t AIndex, std::int64_t AValue);
  // Untyped data; nothing in the base.
  virtual void UpdateData(TObject *ATask, std::int32_t AIndex, void *V);
  // Stores AValue under AIndex with SetWStr.
  virtual void UpdateStr(TObject *ATask, std::int32_t AIndex, const std::u16string &AValue);
  // Stores AValue under AIndex with SetPtr.
  virtual void UpdatePtr(TObject *ATask, std::int32_t AIndex, void *AValue);
  // An error of the task; nothing in the base.
  virtual void PostError(TObject *ATask, std::int32_t ACode, const std::u16string &AError);
  virtual void TaskStarted(TObject *ATask);
  virtual void TaskFinished(TObject *ATask);
  // The task asks for a stream to write AData into; the updater may hand one
  // over in OutStream. The base gives none.
  virtual void TaskRequestStream(TObject *ATask, TObject *AData, std::unique_ptr<TStream> &OutStream);
  // The task hands back a written stream; the updater may take it by moving
  // it out of OutStream (what it leaves there the task frees). Nothing in the base.
  virtual void TaskGotStream(TObject *ATask, TObject *AData, std::unique_ptr<TStream> &OutStream);
  // The task wrote AData into the file AFileName; answers whether the updater took it. False.
  virtual bool TaskGotFile(TObject *ATask, TObject *AData, const std::u16string &AFileName);
  // Whether the user asked to stop. Every updater a task asks overrides it;
  // the base raises "TTaskUpdater.CheckStop is not implemented".
  virtual bool CheckStop();

  // Takes a use.
  void IncUse();
  // Ends a use; the last one frees the updater. Below 0 it raises
  // "TTaskUpdater.DecUse: negative reference counter, already destroyed!"
  // and leaves the count as it was.
  void DecUse();
  // Frees an updater that nobody holds; one in use raises "Trying to destroy
  // TTaskUpdater while it is in use" and stays alive.
  void Destroy();
  std::int32_t UseCount() const { return fUseCount.load(); }

protected:
  // Only Destroy and the last DecUse free an updater.
  ~TTaskUpdater() override = default;

  std::atomic<std::int32_t> fUseCount{0};
};

// Forwards every report to a target updater, on which it holds one use; the
// task reported to the target may be substituted (SubstituteTask).
class TTaskUpdateRepeater : public TTaskUpdater {
public:
  explicit TTaskUpdateRepeater(TTaskUpdater *AUpdater);
  const char *ClassName() const override { return "TTaskUpdateRepeater"; }

  TTaskUpdater *Updater() const { return fUpdater; }
  // Takes a use of the new target first, then drops the use of the old one.
  void SetUpdater(TTaskUpdater *AUpdater);
  // The object reported to the target in place of ATask: ATask itself.
  virtual TObject *SubstituteTask(TObject *ATask);

  void UpdateInt(TObject *ATask, std::int32_t AIndex, std::int64_t AValue) override;
  void UpdateStr(TObject *ATask, std::int32_t AIndex, const std::u16string &AValue) override;
  void UpdatePtr(TObject *ATask, std::int32_t AIndex, void *AValue) override;
  void PostError(TObject *ATask, std::int32_t ACode, const std::u16string &AError) override;
  void TaskStarted(TObject *ATask) override;
  void TaskFinished(TObject *ATask) override;
  void TaskRequestStream(TObject *ATask, TObject *AData, std::unique_ptr<TStream> &OutStream) override;
  void TaskGotStream(TObject *ATask, TObject *AData, std::unique_ptr<TStream> &OutStream) override;
  bool TaskGotFile(TObject *ATask, TObject *AData, const std::u16string &AFileName) override;
  // The target's answer; False without a target.
  bool CheckStop() override;

protected:
  // Drops the use of the target.
  ~TTaskUpdateRepeater() override;

  TTaskUpdater *fUpdater = nullptr;
};

// Lets a plain object report through an updater, as a task would; the carrier
// itself is the task the updater hears of. It holds one use of its updater.
class TUpdaterCarrier : public TObject {
public:
  TUpdaterCarrier() = default;
  TUpdaterCarrier(const TUpdaterCarrier &) = delete;
  TUpdaterCarrier &operator=(const TUpdaterCarrier &) = delete;
  // Lets go of the updater.
  ~TUpdaterCarrier() override;

  // Nothing for the same updater; otherwise drops the old one and takes the new one.
  virtual void SetUpdater(TTaskUpdater *Value);
  virtual TTaskUpdater *GetUpdater();
  // Reports to the updater when one is set.
  virtual void UpdateInt(std::int32_t AIndex, std::int64_t V);
  virtual void UpdateStr(std::int32_t AIndex, const std::u16string &V);
  virtual void UpdatePtr(std::int32_t AIndex, void *V);
  virtual void UpdateData(std::int32_t AIndex, void *V);

protected:
  TTaskUpdater *fUpdater = nullptr;
};
