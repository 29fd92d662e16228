#pragma once
// The remote-image download manager: answers image requests from the disk
// cache, or decides by the download rules whether an address may be
// fetched. Permitted addresses are downloaded by worker threads over the
// program's HTTP client (http and https only, bounded in size and time);
// denied ones are remembered as blocked for the asking window; addresses no
// rule covers wait for the user. When a download ends, every window that
// asked is told by its own message and asks again. Everything but the
// download threads runs on the main thread.

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "foundation/locks.h"
#include "foundation/streams.h"
#include "platform/message_loop.h"
#include "render/remote/file_storage.h"
#include "render/remote/img_rules.h"

enum TBackinfotype { bitAll, bitDoneAndError, bitLoading, bitOnlyFullLoad };
enum TDLState {
  dlsUnknown,
  dlsNotConnected,
  dlsConnected,
  dlsDownloading,
  dlsDone,
  dlsErrorConnect,
  dlsErrorDownloadSocket,
  dlsErrorDownloadSaveToFile
};

// What one download may take: beyond these it ends in an error state.
// At most Parallel downloads run at once; the others wait for a place.
struct TDLLimits {
  std::int64_t MaxBytes = 20 * 1024 * 1024;
  int SocketTimeoutSecs = 15;  // connecting, and each wait for data
  std::uint32_t TotalTimeoutMs = 60000;
  int Parallel = 6;
};

// The address a request names, completed and checked: "scheme://host[:port]/path"
// for http and https (user names and passwords dropped); a relative
// "/path" is taken against Base. Empty for anything else.
std::u16string ResolveImageUrl(const std::u16string &Url, const std::u16string &Base);

// One download on a thread of its own. It posts (Msg, this, 0) to Wnd when
// it ends; State and the data are read after that.
class TDDownLoadThread : public TObject {
public:
  TDDownLoadThread(std::u16string Url, HWND Wnd, std::uint32_t Msg, const TDLLimits &Limits);
  // Stops the download and waits for the thread.
  ~TDDownLoadThread() override;
  void Start();
  TDLState State() const { return fstate.load(); }
  // The downloaded bytes (after dlsDone).
  TMemoryStream &Data() { return *fstream; }

  const std::u16string ffileURL;

private:
  void Execute();

  HWND fbhndl;
  std::uint32_t fbmsg;
  TDLLimits fLimits;
  std::unique_ptr<TMemoryStream> fstream;
  std::atomic<TDLState> fstate{dlsNotConnected};
  std::atomic<bool> fStopping{false};
  std::thread fThread;
};

// A window's request for an entry.
struct TSendInfo {
  TFileInfoData *fid = nullptr;
  HWND bhndl = 0;
  std::uint32_t bmsg = 0;
  std::uintptr_t bid = 0;
  TBackinfotype bInfo = bitAll;
  std::u16string info;  // the request context
};
// A request the rules denied.
struct TBlockedInfo : TSendInfo {
  std::u16string fUrl;
  TStorageType fAst = stDonloadImg;
};

// A waiting address with the request contexts that wait for it.
struct TUnknownUrl {
  std::u16string Url;
  std::vector<std::u16string> Contexts;
};

class TDLManager : public TObject {
public:
  // ConMsgId is posted by the download threads to NotifyWnd, whose handler
  // gives it to NewFileDownloadInfo. CacheDir ends with "/".
  TDLManager(std::uint32_t ConMsgId, HWND NotifyWnd, TImgRulesMngr *Rules, std::u16string CacheDir,
             TRemoteClock Clock = {});
  // Stops the downloads and writes the index.
  ~TDLManager() override;

  // Loads the index and tidies the cache folder.
  void LoadFilesBD();
  // True with Out set when the cache serves the address now. Without a
  // window (Wnd 0) only the cache is read; with one the request is queued,
  // blocked or left waiting by the rules (Force: permitted).
  bool DownLoadUrl(const std::u16string &Url, const std::u16string &Context, const std::u16string &Base,
                   TStorageType Type, HWND Wnd, std::uint32_t Msg, std::uintptr_t Id, TBackinfotype BackInfo,
                   std::unique_ptr<TMemoryStream> &Out, bool Force);
  // A download thread ended (the message's WParam).
  void NewFileDownloadInfo(WPARAM Thread);

  int GetUnknownUrlsCount() const;
  std::vector<TUnknownUrl> GetUnknownUrls() const;
  // Whether a waiting request has exactly this context; its addresses are appended to Urls.
  bool HaveInfo(const std::u16string &Context, std::vector<std::u16string> *Urls = nullptr) const;
  // Starts waiting downloads ("-": all, and the blocked requests of Wnd by force).
  bool ForceDownloadUrl(const std::u16string &Url, HWND Wnd);
  void ForceDownloadAll(HWND Wnd) { ForceDownloadUrl(u"-", Wnd); }
  void ForceDownloadUrlFilterInfo(const std::u16string &Context);
  // Drops waiting requests and their entries ("-": all, and every blocked request).
  bool ForceDeleteUrl(const std::u16string &Url);
  void ForceDeleteAll() { ForceDeleteUrl(u"-"); }
  void ClearBlocked() { fBlockedList.clear(); }
  // Decides the waiting addresses again after the rules changed.
  void ReCheckWaitedUrls();

  std::u16string DownloadImgDir() { return fileStorage->Dir(); }
  TFileStorage &Storage() { return *fileStorage; }
  const std::vector<std::unique_ptr<TBlockedInfo>> &Blocked() const { return fBlockedList; }
  // The number of downloads running, and of those waiting for a place.
  int Downloading() const;
  int Pending() const;
  void SetRules(TImgRulesMngr *Rules) { fRules = Rules; }

  TDLLimits Limits;

private:
  struct TTask {
    TFileInfoData *fid;
    std::unique_ptr<TDDownLoadThread> thread;
    bool pending = false;  // permitted, waits for a free download place
    // Neither downloading nor about to: it waits for the user.
    bool Waiting() const { return !thread && !pending; }
  };
  void Queue(TFileInfoData *Fid, const TSendInfo &Request);
  // Starts the task's download, or lets it wait for a place.
  void Start(TTask &Task);
  void StartPending();
  void DropRequestsOf(TFileInfoData *Fid);

  std::uint32_t fconmsgid;
  HWND fNotifyWnd;
  bool destroing = false;
  TImgRulesMngr *fRules;
  std::vector<TTask> fFidList;
  std::vector<std::unique_ptr<TSendInfo>> fReSendStreamsList;
  std::vector<std::unique_ptr<TBlockedInfo>> fBlockedList;
  std::unique_ptr<TFileStorage> fileStorage;
};
