/*
 * Picks and reads the tips file, falls back to five built-in tips, and decides when the tip window
 * is asked for. The tips are a plain vector, and TTipCursor holds only an index and a count for
 * it. RequestTipOfTheDay feeds the stored settings to TipOfTheDayDue and posts a message; it does
 * not record the date as shown.
 */
#include "widgets/tips.h"

#include <sys/stat.h>

#include <fstream>

#include "config/workplace_settings.h"
#include "foundation/messages.h"
#include "platform/process.h"
#include "platform/utf.h"

namespace {

bool IsFile(const std::u16string &Path) {
  struct stat st {};
  return ::stat(Utf16ToUtf8(Path).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

void ReplaceAll(std::u16string &S, std::u16string_view What, std::u16string_view With) {
  // The search goes on behind the inserted text, so a With that contains What is not replaced
  // again.
  for (std::size_t p = S.find(What); p != std::u16string::npos; p = S.find(What, p + With.size()))
    S.replace(p, What.size(), With);
}

// The built-in tips of the message table, shown when no tips file is found.
constexpr int kFirstBuiltInTip = 5739, kLastBuiltInTip = 5743;

}  // namespace

std::u16string GetTipsFileName(const std::u16string &ProgramDir, const std::u16string &LanguageCode) {
  const std::u16string own = ProgramDir + u"PELLAM_" + LanguageCode + u".TIP";
  if (IsFile(own)) return own;
  return ProgramDir + u"PELLAM.TIP";
}

std::u16string GetTipsFileName() {
  return GetTipsFileName(Utf8ToUtf16(GetProgramDir()), GetLanguageCode(CurrentLanguage()));
}

std::vector<std::u16string> LoadTips(const std::u16string &FileName, const std::u16string &ProductName) {
  std::vector<std::u16string> tips;
  // A file that cannot be opened leaves the stream failed, the loop is skipped and the built-in
  // tips take over.
  std::ifstream in(Utf16ToUtf8(FileName), std::ios::binary);
  std::string line;
  while (in && std::getline(in, line)) {
    // Binary mode can leave the "\r" of a "\r\n" ending on the line.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.find_first_not_of(" \t") == std::string::npos) continue;
    tips.push_back(Utf8ToUtf16(line));
  }
  // Without a tips file beside the program (a build's own folder has none)
  // the built-in tips are shown: they never send the user to edit a file in
  // the program's folder.
  if (tips.empty())
    for (int n = kFirstBuiltInTip; n <= kLastBuiltInTip; ++n) tips.push_back(GetLngString(n));
  // Runs over file tips and built-in tips alike.
  for (std::u16string &t : tips) {
    ReplaceAll(t, u"##NAME##", ProductName);
    AdaptProductText(t);
  }
  return tips;
}

std::string TipDateText(TDateTime Date) {
  const TSystemTime st = DateTimeToSysTime(Date);
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04u%02u%02u", unsigned(st.wYear), unsigned(st.wMonth), unsigned(st.wDay));
  return buf;
}

bool TipOfTheDayDue(bool Always, bool ShowAtStartup, const std::u16string &LastTipDate, TDateTime Now) {
  if (Always) return true;
  // Only equality counts: an empty or any other stored date makes the tip due.
  return ShowAtStartup && Utf16ToUtf8(LastTipDate) != TipDateText(Now);
}

TTipCursor::TTipCursor(int StoredNext, int TipCount)
    : fCur(StoredNext >= 0 && StoredNext < TipCount ? StoredNext : 0), fCount(TipCount) {}

void TTipCursor::Move(int Step) {
  // Also keeps a count of 0 away from the modulo below.
  if (fCount < 2) return;
  // Adding fCount brings a negative remainder back into range: from 0 with Step -1 and five tips,
  // -1 + 5 gives 4.
  fCur = ((fCur + Step) % fCount + fCount) % fCount;
}

void RequestTipOfTheDay(bool Always, HWND MainWindow, TDateTime Now) {
  const TWorkplaceSettings &ws = WorkplaceSettings();
  if (TipOfTheDayDue(Always, ws.ShowTips, ws.TipShown, Now)) PostMessage(MainWindow, WM_TIP_OF_THE_DAY, 0, 0);
}
