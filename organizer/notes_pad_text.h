#pragma once
// What the notes pad window decides without a window: its time tag lines and
// the search for a date among them, the captions of its pad tabs and the
// step between tabs, the captions of the page tabs, the type-ahead search over the pad's lines and the
// charset that counts as no code page.

#include <functional>
#include <optional>
#include <string>

#include "foundation/date_time.h"

// ">======< " + the local time in the locale's short date and long time +
// " >====================(" + its date as yyyymmdd + ")========". Locale
// empty: the user's.
std::u16string TimeTagLine(TFileTime LocalNow, const std::string &Locale = "");
// The date of a time tag line (its 8 characters after "===("), or nothing
// for a line that is none.
std::optional<std::u16string> TimeTagDate(const std::u16string &Line);
// The first of Count lines that is a time tag of Date (yyyymmdd) or of a
// later day; -1 when every tag is earlier.
int FocusDateLine(const std::function<std::u16string(int)> &Line, int Count, const std::u16string &Date);

// A further pad's tab caption: its file name without folder and last extension.
std::u16string PadCaptionFromFileName(const std::u16string &FileName);
// A page tab's caption within Space pixels as Width measures texts: a longer
// caption loses characters from its end until it fits with "..." behind it.
std::u16string FitTabCaption(const std::u16string &Caption, int Space,
                             const std::function<int(const std::u16string &)> &Width);
// The tab Step (+1 or -1) away from Active among Count tabs, wrapping around.
int NeighbourTab(int Active, int Count, int Step);

// "US-ASCII" (any case) stands for no code page.
bool IsNoCodePageCharset(const std::string &Charset);

// A hit of the type-ahead search. Select: the text is selected; false for a
// hit on the caret's own line before the caret, which only moves the caret.
struct TPadSearchHit {
  int Line = 0, Char = 0, Length = 0;
  bool Select = true;
};
// Searches Text without regard to case among Count lines from the caret:
// Direction 0 from the caret itself (a growing text extends the hit), +1
// from one column further, both forwards and wrapping to the top until the
// caret's line comes round again, then that line from its start; -1
// backwards from before the caret, wrapping to the end.
std::optional<TPadSearchHit> TypeAheadSearch(const std::function<std::u16string(int)> &Line, int Count, int CaretLine,
                                             int CaretChar, const std::u16string &Text, int Direction);
