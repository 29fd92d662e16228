#include "config/file_write_failures.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <mutex>

#include "foundation/exceptions.h"
#include "foundation/file_streams.h"
#include "foundation/message_boxes.h"
#include "foundation/report_except.h"
#include "platform/utf.h"

namespace {

std::mutex gLock;
struct TNotWritten {
  std::u16string FileName;
  int Error = 0;
};
std::vector<TNotWritten> gNotWritten;
TDCSWriteFailureReport gReport;
std::atomic<bool> gFailed{false};
std::atomic<bool> gBoxes{false};

int ErrnoOf(const std::exception &E) {
  if (const auto *D = dynamic_cast<const EDosStreamError *>(&E)) return static_cast<int>(D->F_ErrorCode);
  return 0;
}

auto FindFile(const std::u16string &FileName) {
  return std::find_if(gNotWritten.begin(), gNotWritten.end(),
                      [&](const TNotWritten &N) { return N.FileName == FileName; });
}

void Tell(const TDCSWriteFailure &F, const TDCSWriteFailureReport &Report) {
  const std::u16string Text = DCSWriteFailureText(F);
  {
    const Exception L(Text);
    WriteExLog(u"Files", F.Closing ? u"Close" : u"Write", &L);
  }
  if (Report) {
    Report(F);
    return;
  }
  const std::string Line = Utf16ToUtf8(Text) + "\n";
  std::fputs(Line.c_str(), stderr);
  std::fflush(stderr);
  if (gBoxes.load()) ErrorBox(Text);
}

}  // namespace

void NoteFileNotWritten(const std::u16string &FileName, const std::exception &E, bool Closing) {
  gFailed = true;
  const TDCSWriteFailure F{FileName, ErrnoOf(E), 1, Closing};
  TDCSWriteFailureReport Report;
  {
    std::lock_guard<std::mutex> G(gLock);
    auto It = FindFile(FileName);
    if (Closing) {
      if (It != gNotWritten.end()) gNotWritten.erase(It);
    } else if (It != gNotWritten.end()) {
      return;
    } else {
      gNotWritten.push_back({FileName, F.Error});
    }
    Report = gReport;
  }
  Tell(F, Report);
}

void NoteFileWritten(const std::u16string &FileName) {
  std::lock_guard<std::mutex> G(gLock);
  if (auto It = FindFile(FileName); It != gNotWritten.end()) gNotWritten.erase(It);
}

void NoteFilesLostAtClose() {
  std::vector<TNotWritten> Lost;
  TDCSWriteFailureReport Report;
  {
    std::lock_guard<std::mutex> G(gLock);
    Lost.swap(gNotWritten);
    Report = gReport;
  }
  for (const TNotWritten &N : Lost) Tell({N.FileName, N.Error, 1, true}, Report);
}

std::vector<std::u16string> FilesNotWritten() {
  std::lock_guard<std::mutex> G(gLock);
  std::vector<std::u16string> R;
  for (const TNotWritten &N : gNotWritten) R.push_back(N.FileName);
  return R;
}

bool FileWriteFailed() { return gFailed.load(); }

void SetFileWriteFailureReport(TDCSWriteFailureReport Report) {
  std::lock_guard<std::mutex> G(gLock);
  gReport = std::move(Report);
}

void ShowFileWriteFailureBoxes(bool Show) { gBoxes = Show; }
