#pragma once
// The new-account wizard's server search: TCP connections to the usual host
// names and ports of a mail domain, each on a thread of its own, whose
// successes offer their servers in the wizard's fields.

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "dialogs/ews_probes.h"
#include "platform/message_loop.h"
#include "platform/object.h"

// The protocol codes of probes and their results.
enum TProbeProtocol : int { ppImap = 0, ppPop = 1, ppEws = 2, ppSmtp = 4 };

struct TServerProbe {
  std::u16string Server;
  int Port = 0;
  int Protocol = ppPop;
  int Priority = 0;
};

// The POP3, IMAP and SMTP probes of Domain (leading and trailing dots left
// out): "mail." (priority 0), "smtp." and "pop." and "imap." (100), "pop3."
// and "imap4." (50) and the domain itself (200), each protocol on its usual
// ports (POP3 110 and 995, IMAP 143 and 993, SMTP 25, 587 and 465), the
// later ports of a protocol at the priority plus one.
std::vector<TServerProbe> ServerProbesFor(const std::u16string &Domain);

// What one probe found; Code 0 when it connected. An EWS probe always
// reports Code 0, Port its port code and, when it failed, an empty Server.
class TTestServerResult : public TObject {
public:
  std::u16string Server;
  // EWS: the user's display name and the discovery report, when known.
  std::u16string DisplayName, AdditionalInfo;
  // EWS: why the probe failed, when known.
  std::u16string Error;
  int Port = 0;
  int Priority = 0;
  int Protocol = 0;
  int Code = 0;
};

// Probes running on threads; Report gets each result on the main thread.
// Freeing the search ends the connections still trying and waits for their
// threads; their results are then dropped.
class TServerSearch {
public:
  using TReport = std::function<void(const TTestServerResult &Result)>;
  // Main thread.
  TServerSearch(TReport Report, int TimeoutSecs = 15);
  ~TServerSearch();
  TServerSearch(const TServerSearch &) = delete;
  TServerSearch &operator=(const TServerSearch &) = delete;

  void Start(const TServerProbe &Probe);
  // An EWS probe, through the facade EwsFacadeFactory makes; the password
  // goes to a plain http:// endpoint only with AllowClearTextLogon.
  void StartEws(const TEwsProbe &Probe, const std::u16string &Password, int CertCheckFlags,
                bool AllowClearTextLogon = false);
  // The probes started so far.
  int Started() const { return fStarted; }
  // The probes whose results have not come yet, and the EWS ones among them.
  int Pending() const { return fPending; }
  int EwsPending() const { return fEwsPending; }

private:
  struct TRun;
  TReport fReport;
  int fTimeoutSecs;
  HWND fTarget = 0;
  std::mutex fLock;
  std::vector<std::unique_ptr<TRun>> fRuns;
  std::atomic<bool> fClosing{false};
  int fStarted = 0;
  int fPending = 0;
  int fEwsPending = 0;
  TRun *AddRun(bool Ews);
};
