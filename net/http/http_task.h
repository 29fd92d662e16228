#pragma once
// One HTTP request run as a Connection Centre task, so that it is listed
// with state, progress, speed and time like a mail task and can be stopped
// there. The request's thread announces its changes to a hidden window of
// the task, so every state change of the task happens on the main thread.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/streams.h"
#include "model/mail_tasks.h"
#include "net/http/http_client.h"

class THttpConnectionCentreTaskParams : public TObject {
public:
  std::string URL;
  TStream *Stream = nullptr;  // the destination of the body; the caller's
  std::vector<std::string> Lines;
  std::string Method;
  std::string Content;
};

class THttpConnectionCentreTask : public TMailConnectionCentreTask {
public:
  // Splits the URL into scheme (default "http"), host, port and path ("/" when none).
  THttpConnectionCentreTask(TUser *AUser, std::unique_ptr<THttpConnectionCentreTaskParams> AParams);
  // Releases the hidden window and frees the thread (waiting for it).
  ~THttpConnectionCentreTask() override;
  const char *ClassName() const override { return "THttpConnectionCentreTask"; }

  void Execute() override;
  bool Disconnect(TMailTaskDisconnectKind AKind) override;
  bool Changed() override;
  std::u16string GetParamW(std::int32_t Idx) override;
  bool HasFolders() override { return false; }
  bool GetProgress(std::int64_t &aTotalSize, std::int64_t &aCurSize, std::int64_t &aTotalXfer,
                   std::int64_t &aCurXfer) override;
  void GetStatusW(std::u16string &aServerW, std::u16string &aStatusW, std::u16string &aMsgW, std::u16string &aXFerW,
                  std::u16string &aTimeW) override;

  // Reads the thread's state and sets the task's by it (the hidden window's WM_USER).
  void UpdateFromThread();
  // The address shown: scheme "://" host (decoded), ":" port when the URL had one, path.
  std::u16string Address() const;
  // The port of the request: the URL's when it is a number from 1 to 65535, else 0 (the scheme's default).
  std::int32_t RequestPort() const;
  // The task state for a state of the thread.
  static TMailConnectionCentreTaskState TaskStateOf(THttpRequestorState S);

  std::unique_ptr<THTTPThread> Thread;
  std::string Scheme, Port, Host, Path;
  std::unique_ptr<THttpConnectionCentreTaskParams> Params;
  HWND WindowHandle = 0;

private:
  std::int64_t ElapsedSeconds();
};

// The factory the callers use.
std::unique_ptr<THttpConnectionCentreTask> CreateHttpMailTask(TUser *AUser,
                                                              std::unique_ptr<THttpConnectionCentreTaskParams> AParams);
