#pragma once
// A recording main window for the tests of the command line and the command
// pipe: it keeps what every posted message carried.

#include <string>
#include <vector>

#include "foundation/cmdline_tasks.h"
#include "foundation/data_container.h"
#include "foundation/neighbour_services.h"
#include "foundation/posted_objects.h"
#include "platform/message_loop.h"

struct TRecordedMessage {
  std::uint32_t Msg = 0;
  WPARAM W = 0;
  LPARAM L = 0;
  std::u16string Text;                  // of a TSentStringW
  std::vector<std::u16string> Accounts;  // of a TCmdLineAccountList
  std::vector<std::u16string> Unknown;   // its names that named no account
  std::vector<bool> Refilter;           // 202 to 206 of a TRefilterRequest
  std::u16string OpCmd;                 // of a TExecOPMsg
};

class TRecordingMainWindow {
public:
  TRecordingMainWindow() {
    SetMainThread();
    Wnd = AllocateMessageTarget([this](TWindowMessage &m) {
      TRecordedMessage r{m.Msg, m.WParam, m.LParam, {}, {}, {}, {}, {}};
      if (auto *s = dynamic_cast<TSentStringW *>(m.Object.get())) r.Text = s->SW;
      if (auto *a = dynamic_cast<TCmdLineAccountList *>(m.Object.get())) {
        for (const auto &acc : a->Accounts) r.Accounts.push_back(acc.Name);
        r.Unknown = a->Unknown;
      }
      if (auto *f = dynamic_cast<TRefilterRequest *>(m.Object.get()))
        for (int i = 202; i <= 206; ++i) r.Refilter.push_back(f->Params->GetBool(i));
      if (auto *o = dynamic_cast<TExecOPMsg *>(m.Object.get())) r.OpCmd = o->Cmd;
      Messages.push_back(r);
      return 0;
    });
    HWND wnd = Wnd;
    MainWindowHooks().MessageTarget = [wnd] { return wnd; };
  }
  ~TRecordingMainWindow() {
    MainWindowHooks().MessageTarget = [] { return HWND(0); };
    DeallocateMessageTarget(Wnd);
  }
  // Delivers messages until Count have arrived or TimeoutMs passed.
  bool WaitFor(std::size_t Count, std::uint32_t TimeoutMs = 3000) {
    return DispatchingWait([this, Count] {
      ProcessMessages();
      return Messages.size() >= Count;
    }, TimeoutMs);
  }
  // Runs the queue dry, then delivers what it posted.
  void Settle(std::uint32_t TimeoutMs = 3000) {
    DispatchingWait([] {
      ProcessMessages();
      return WaitCmdLineQueueIdle(0);
    }, TimeoutMs);
    ProcessMessages();
  }

  HWND Wnd = 0;
  std::vector<TRecordedMessage> Messages;
};
