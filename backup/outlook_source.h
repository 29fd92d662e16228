#pragma once
// Mail folders of an installed Outlook, read through a binding of its
// object model and messaging library. This system has neither: the wizard's
// source says so, and the conversion below is written against the binding's
// interface so that one can be filled in. Outlook's objects are used on the
// thread that made them, so each message is converted on the window's
// thread (WM_IMPORTNOTIFY code incCvtOutlook) while the worker waits.

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "backup/import_thread.h"
#include "foundation/streams.h"

// What a conversion tells of the message besides its text.
struct TM2R_InternalAttributes {
  bool Read = false;      // m2rRead
  bool Attach = false;    // m2rAttach
  TFileTime ReceivedTime = 0;
};

// One Outlook folder's messages: SaveToStream runs on the window's thread
// only; MessageCount answers the messages listed when the import started.
class TOutlookFolderSource {
public:
  virtual ~TOutlookFolderSource() = default;
  virtual std::int32_t MessageCount() = 0;
  // Writes message Index (0-based) to S as RFC 822 text and fills Attrs;
  // false when it converts in no way (S may then hold part of it).
  virtual bool SaveToStream(std::int32_t Index, TStream &S, TM2R_InternalAttributes &Attrs) = 0;
};

inline constexpr WPARAM incCvtOutlook = 1122;  // object: TCvtOutlookMsg

// One conversion carried to the window's thread; the worker waits until it ran.
class TCvtOutlookMsg : public TObject {
public:
  struct TState {
    std::mutex Lock;
    std::condition_variable CV;
    bool Done = false, Result = false;
    TMemoryStream Stream;
    TM2R_InternalAttributes Attrs;
  };
  TCvtOutlookMsg(std::shared_ptr<TOutlookFolderSource> F, std::int32_t I, std::shared_ptr<TState> S)
      : fFolder(std::move(F)), fIndex(I), fState(std::move(S)) {}
  // A conversion that never ran (the window went) releases the worker as failed.
  ~TCvtOutlookMsg() override { Finish(false); }
  // Runs the conversion (on the window's thread) and wakes the worker.
  void Run();

private:
  void Finish(bool Result);
  std::shared_ptr<TOutlookFolderSource> fFolder;
  std::int32_t fIndex;
  std::shared_ptr<TState> fState;
};

// The import folder of one Outlook folder.
class TImportOLFolder : public TImportFolder {
public:
  using TImportFolder::TImportFolder;
  std::unique_ptr<TImportFolder> Clone() const override;
  // Each message converted on Wnd's thread in order; a failed conversion
  // stores nothing of its message. The store flags add 0x2 for a read and
  // 0x10 for a message with attachments.
  bool Convert(TImportDestination &Dest, const std::atomic<bool> &Stop, const TImportProgressNotify &Notify,
               TImportCounts &Counts) override;

  std::shared_ptr<TOutlookFolderSource> OLFolder;  // none: nothing to read
  HWND Wnd = 0;                                    // the window that converts
};
