#include "backup/outlook_source.h"

#include <chrono>
#include <exception>

#include "foundation/report_except.h"
#include "msgformat/mail_text_helpers.h"

void TCvtOutlookMsg::Run() {
  bool ok = false;
  try {
    ok = fFolder && fFolder->SaveToStream(fIndex, fState->Stream, fState->Attrs);
  } catch (const std::exception &E) {
    WriteExLog(u"MBoxCvt", u"8", &E);
    ok = false;
  }
  Finish(ok);
}

void TCvtOutlookMsg::Finish(bool Result) {
  std::lock_guard<std::mutex> g(fState->Lock);
  if (fState->Done) return;
  fState->Done = true;
  fState->Result = Result;
  fState->CV.notify_all();
}

std::unique_ptr<TImportFolder> TImportOLFolder::Clone() const {
  auto F = std::make_unique<TImportOLFolder>(nullptr, DisplayName);
  CopyChoiceTo(*F);
  F->OLFolder = OLFolder;
  F->Wnd = Wnd;
  return F;
}

bool TImportOLFolder::Convert(TImportDestination &Dest, const std::atomic<bool> &Stop,
                              const TImportProgressNotify &Notify, TImportCounts &Counts) {
  if (!OLFolder) return true;
  std::int32_t total = 0;
  try {
    total = OLFolder->MessageCount();
    if (Notify) Notify(total, 0);
    for (std::int32_t i = 0; i < total && !Stop.load(std::memory_order_relaxed); ++i) {
      if (Notify) Notify(total, i);
      auto state = std::make_shared<TCvtOutlookMsg::TState>();
      if (!PostMessage(Wnd, WM_IMPORTNOTIFY, incCvtOutlook, 0, std::make_unique<TCvtOutlookMsg>(OLFolder, i, state)))
        break;
      std::unique_lock<std::mutex> lock(state->Lock);
      // A stop does not wait for the window: the conversion is left to it.
      while (!state->Done && !Stop.load(std::memory_order_relaxed))
        state->CV.wait_for(lock, std::chrono::milliseconds(100));
      if (!state->Done || !state->Result) continue;  // nothing of a failed message is kept
      const std::string &text = state->Stream.DataString();
      CheckupFile(Dest, true, 0, 0, Counts);
      WriteMessageBytes(text.data(), text.size());
      const std::uint32_t flags =
          kImportStoreFlags | (state->Attrs.Read ? 0x2u : 0u) | (state->Attrs.Attach ? 0x10u : 0u);
      const TFileTime rcv = state->Attrs.ReceivedTime;
      CheckupFile(Dest, false, flags, rcv > 0 ? FileTimeToLocalDateTime(rcv) : NowLocal(), Counts);
    }
  } catch (const std::exception &E) {
    WriteExLog(u"MBoxCvt", u"9", &E);
  }
  CloseMessage();
  CommitStored(Dest, Counts);
  if (Notify) Notify(total, total);
  return true;
}
