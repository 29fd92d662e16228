#include "backup/ea_informer.h"

#include "backup/extract_files_thread.h"

void TEAInformer::Finish(TReply &R, const TEAAnswer &A) {
  if (R.Done) return;
  R.Done = true;
  R.Answer = A;
  fAnswered.notify_all();
}

void TEAInformer::Post(std::int32_t Cmd, std::int32_t DataId, std::int64_t Param) {
  std::lock_guard<std::mutex> guard(fLock);
  fCommands.push_back({{Cmd, DataId, Param, nullptr}, nullptr});
  fChanged = true;
}

TEAAnswer TEAInformer::Send(std::int32_t Cmd, std::int32_t DataId, std::shared_ptr<TEAExecutor> Object) {
  auto Reply = std::make_shared<TReply>();
  std::unique_lock<std::mutex> lock(fLock);
  if (fClosed) return TEAAnswer{};
  fCommands.push_back({{Cmd, DataId, 0, std::move(Object)}, Reply});
  fChanged = true;
  fAnswered.wait(lock, [&] { return Reply->Done; });
  return Reply->Answer;
}

void TEAInformer::SetStatusInt(std::int32_t Id, std::int64_t Value) {
  std::lock_guard<std::mutex> guard(fLock);
  fInts[Id] = Value;
  for (std::size_t i = fLastExec; i < fCommands.size(); ++i) {
    TInformCommand &C = fCommands[i].C;
    if (C.Cmd == kInformIntChanged && C.DataId == Id) {
      C.Param = Value;
      fChanged = true;
      return;
    }
  }
  fCommands.push_back({{kInformIntChanged, Id, Value, nullptr}, nullptr});
  fChanged = true;
}

void TEAInformer::SetStatusStr(std::int32_t Id, const std::u16string &Text) {
  std::lock_guard<std::mutex> guard(fLock);
  fStrs[Id] = Text;
  fChanged = true;
  for (std::size_t i = fLastExec; i < fCommands.size(); ++i)
    if (fCommands[i].C.Cmd == kInformStrChanged && fCommands[i].C.DataId == Id) return;
  fCommands.push_back({{kInformStrChanged, Id, 0, nullptr}, nullptr});
}

std::int64_t TEAInformer::StatusInt(std::int32_t Id) const {
  std::lock_guard<std::mutex> guard(fLock);
  auto it = fInts.find(Id);
  return it == fInts.end() ? 0 : it->second;
}

std::u16string TEAInformer::StatusStr(std::int32_t Id) const {
  std::lock_guard<std::mutex> guard(fLock);
  auto it = fStrs.find(Id);
  return it == fStrs.end() ? std::u16string() : it->second;
}

std::size_t TEAInformer::Pending() const {
  std::lock_guard<std::mutex> guard(fLock);
  return fCommands.size();
}

void TEAInformer::CheckCommands() {
  if (fInCheck || !fChanged.exchange(false)) return;
  fInCheck = true;
  std::size_t n;
  {
    std::lock_guard<std::mutex> guard(fLock);
    n = fCommands.size();
    fLastExec = n;
  }
  for (std::size_t i = 0; i < n; ++i) {
    TEntry E;
    std::u16string Text;
    {
      std::lock_guard<std::mutex> guard(fLock);
      E = fCommands[i];
      if (E.C.Cmd == kInformStrChanged) Text = fStrs[E.C.DataId];
    }
    try {
      if (E.C.Cmd == kInformStrChanged) {
        if (OnStrChange) OnStrChange(E.C.DataId, Text);
      } else if (E.C.Cmd == kInformIntChanged) {
        if (OnIntChange) OnIntChange(E.C.DataId, E.C.Param);
      } else if (OnProcessCommand) {
        OnProcessCommand(E.C);
      }
    } catch (...) {
      // A handler's failure leaves the question with the answer it has.
    }
    if (E.Reply) {
      std::lock_guard<std::mutex> guard(fLock);
      TEAAnswer A;
      if (E.C.Object) {
        A.Result = E.C.Object->DialogResult;
        A.FName = E.C.Object->FName;
      }
      Finish(*E.Reply, A);
    }
  }
  {
    std::lock_guard<std::mutex> guard(fLock);
    fCommands.erase(fCommands.begin(), fCommands.begin() + static_cast<std::ptrdiff_t>(n));
    fLastExec = 0;
  }
  fInCheck = false;
}

void TEAInformer::Close() {
  std::lock_guard<std::mutex> guard(fLock);
  fClosed = true;
  for (TEntry &E : fCommands)
    if (E.Reply) Finish(*E.Reply, TEAAnswer{});
}
