#pragma once
// The tip of the day without its window: which tips file is read, the tips
// it gives, the tip shown and the one after it, and whether the window is
// due at start-up (at most once a day).

#include <functional>
#include <string>
#include <vector>

#include "foundation/date_time.h"
#include "platform/message_loop.h"

// ProgramDir + "PELLAM_" + the language code + ".TIP" when that file exists,
// else ProgramDir + "PELLAM.TIP". ProgramDir ends with "/".
std::u16string GetTipsFileName(const std::u16string &ProgramDir, const std::u16string &LanguageCode);
// The same for the running program and its current language.
std::u16string GetTipsFileName();

// The tips of a file, one a line (UTF-8, blank lines left out), "##NAME##"
// replaced by ProductName and the product-name adaptation applied. Without
// a file or without lines the single tip says where tips can be added,
// naming FileName.
std::vector<std::u16string> LoadTips(const std::u16string &FileName, const std::u16string &ProductName);

// "yyyymmdd" of a date.
std::string TipDateText(TDateTime Date);
// Whether the start-up request shows the window: the start-up flag is on
// and the tip was not shown today. Always (the menu command) is always due.
bool TipOfTheDayDue(bool Always, bool ShowAtStartup, const std::u16string &LastTipDate, TDateTime Now);

// The tip shown: starts at the stored next tip (0 when that is past the
// end) and moves with wrapping.
class TTipCursor {
public:
  TTipCursor(int StoredNext, int TipCount);
  int Current() const { return fCur; }
  // By Step (+1 next, -1 previous); nothing with fewer than two tips.
  void Move(int Step);
  // The next tip to store when the window closes.
  int NextToStore() const { return fCur + 1; }

private:
  int fCur, fCount;
};

// The message that asks the main window for the tip window.
constexpr std::uint32_t WM_TIP_OF_THE_DAY = 3059;

// Asks the main window for the tip window: always with Always (the menu
// command), else only when the start-up flag is on and no tip was shown on
// Now's day.
void RequestTipOfTheDay(bool Always, HWND MainWindow, TDateTime Now);
