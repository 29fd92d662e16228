/*
 * Remembers which files have a failed write behind them, so that a failure is told once and not at
 * each retry. The first failure enters the file and reports it; a successful write or a failure at
 * closing takes it out. What is left at the close is reported as lost. The lock guards the list
 * alone and is released before a report goes out.
 */
#include "config/file_write_failures.h"

#include <algorithm>
#include <mutex>

#include "foundation/exceptions.h"
#include "foundation/file_streams.h"
#include "foundation/report_except.h"

namespace {

std::mutex gLock;
struct TNotWritten {
  std::u16string FileName;
  int Error = 0;
};
std::vector<TNotWritten> gNotWritten;

int ErrnoOf(const std::exception &E) {
  if (const auto *D = dynamic_cast<const EDosStreamError *>(&E)) return static_cast<int>(D->F_ErrorCode);
  // 0 means that the exception carries no system error code.
  return 0;
}

auto FindFile(const std::u16string &FileName) {
  return std::find_if(gNotWritten.begin(), gNotWritten.end(),
                      [&](const TNotWritten &N) { return N.FileName == FileName; });
}

void Tell(const TDCSWriteFailure &F) {
  {
    const Exception L(DCSWriteFailureText(F));
    WriteExLog(u"Files", F.Closing ? u"Close" : u"Write", &L);
  }
  ReportDCSWriteFailure(F);
}

}  // namespace

void NoteFileNotWritten(const std::u16string &FileName, const std::exception &E, bool Closing) {
  NoteDCSWriteFailed();
  const TDCSWriteFailure F{FileName, ErrnoOf(E), 1, Closing};
  {
    std::lock_guard<std::mutex> G(gLock);
    auto It = FindFile(FileName);
    if (Closing) {
      // Removed so that NoteFilesLostAtClose does not tell the same loss again.
      if (It != gNotWritten.end()) gNotWritten.erase(It);
    } else if (It != gNotWritten.end()) {
      // Already told: the entry keeps its first error code.
      return;
    } else {
      gNotWritten.push_back({FileName, F.Error});
    }
  }
  Tell(F);
}

void NoteFileWritten(const std::u16string &FileName) {
  std::lock_guard<std::mutex> G(gLock);
  if (auto It = FindFile(FileName); It != gNotWritten.end()) gNotWritten.erase(It);
}

void NoteFilesLostAtClose() {
  std::vector<TNotWritten> Lost;
  {
    std::lock_guard<std::mutex> G(gLock);
    Lost.swap(gNotWritten);
  }
  for (const TNotWritten &N : Lost) Tell({N.FileName, N.Error, 1, true});
}

std::vector<std::u16string> FilesNotWritten() {
  std::lock_guard<std::mutex> G(gLock);
  std::vector<std::u16string> R;
  for (const TNotWritten &N : gNotWritten) R.push_back(N.FileName);
  return R;
}
