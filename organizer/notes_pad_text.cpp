/*
 * Provides the text logic of a notes pad: dated separator lines, tab captions and stepping, and
 * type-ahead search. Text lines and caption widths arrive through callbacks, so the functions keep
 * no state and need no window. TimeTagDate reads back what TimeTagLine writes and FocusDateLine
 * builds on it, so the separator's layout must change in both places together.
 */
#include "organizer/notes_pad_text.h"

#include <algorithm>

#include "foundation/files_paths.h"
#include "foundation/text_utils.h"
#include "organizer/file_times.h"

std::u16string TimeTagLine(TFileTime LocalNow, const std::string &Locale) {
  return u">======< " + FormatDateTimeFT(u"ddddd tt", LocalNow, Locale) + u" >====================(" +
         FormatDateTimeFT(u"yyyymmdd", LocalNow, Locale) + u")========";
}

std::optional<std::u16string> TimeTagDate(const std::u16string &Line) {
  if (!Line.starts_with(u">=") || Line.find(u"==<") == std::u16string::npos) return std::nullopt;
  const std::size_t at = Line.find(u"===(");
  if (at == std::u16string::npos) return std::nullopt;
  // Skips the four characters of "===(" and takes the eight of yyyymmdd. They are not checked to
  // be digits, and a cut-off line gives a shorter string.
  return Line.substr(at + 4, 8);
}

int FocusDateLine(const std::function<std::u16string(int)> &Line, int Count, const std::u16string &Date) {
  // Comparing as text orders dates correctly because yyyymmdd has a fixed width with the year
  // first. The first tag in line order that is on or after Date wins, even if a later one is
  // closer.
  for (int i = 0; i < Count; ++i)
    if (const auto tag = TimeTagDate(Line(i)); tag && *tag >= Date) return i;
  return -1;
}

std::u16string PadCaptionFromFileName(const std::u16string &FileName) { return ExtractFileNameNoExt(FileName); }

std::u16string FitTabCaption(const std::u16string &Caption, int Space,
                             const std::function<int(const std::u16string &)> &Width) {
  if (Width(Caption) <= Space) return Caption;
  std::u16string text = Caption;
  while (!text.empty() && Width(text + u"...") > Space) text.pop_back();
  // If not even the dots fit, the loop ends on an empty text and "..." is returned anyway.
  return text + u"...";
}

int NeighbourTab(int Active, int Count, int Step) {
  if (Count <= 0) return 0;
  // In C++ the remainder of a negative number is negative, hence the second step: from tab 0 of 5
  // with step -1, -1 becomes 4.
  return ((Active + Step) % Count + Count) % Count;
}

bool IsNoCodePageCharset(const std::string &Charset) { return UpperCaseAsciiA(Charset) == "US-ASCII"; }

std::optional<TPadSearchHit> TypeAheadSearch(const std::function<std::u16string(int)> &Line, int Count, int CaretLine,
                                             int CaretChar, const std::u16string &Text, int Direction) {
  if (Text.empty() || Count <= 0) return std::nullopt;
  const std::u16string wanted = UpperCaseW(Text);
  const int len = static_cast<int>(wanted.size());
  const int caretLine = std::clamp(CaretLine, 0, Count - 1);
  const int caretChar = std::max(CaretChar, 0);
  auto upper = [&](int I) { return UpperCaseW(Line(I)); };
  if (Direction < 0) {
    // Backwards: the caret's line before the caret, then each line from its end.
    int line = caretLine;
    for (int n = 0; n <= Count; ++n) {
      const std::u16string l = upper(line);
      std::size_t at = std::u16string::npos;
      if (n == 0) {
        // The limit applies to where a match starts, so it may run past the caret. At caret 0 the
        // search is skipped, as -1 would turn into a huge position and allow the whole line.
        if (caretChar > 0) at = l.rfind(wanted, static_cast<std::size_t>(caretChar - 1));
      } else {
        at = l.rfind(wanted);
      }
      if (at != std::u16string::npos && (n < Count || static_cast<int>(at) >= caretChar))
        return TPadSearchHit{line, static_cast<int>(at), len, true};
      line = line == 0 ? Count - 1 : line - 1;
    }
    return std::nullopt;
  }
  int line = caretLine;
  // A positive direction starts one past the caret, so repeating the search leaves the current
  // hit; zero may match at the caret itself.
  std::size_t from = static_cast<std::size_t>(caretChar + (Direction > 0 ? 1 : 0));
  do {
    const std::u16string l = upper(line);
    if (from <= l.size())
      if (const std::size_t at = l.find(wanted, from); at != std::u16string::npos)
        return TPadSearchHit{line, static_cast<int>(at), len, true};
    line = (line + 1) % Count;
    from = 0;
  } while (line != caretLine);
  // The loop never looked at the caret line before its starting point. A match found only here is
  // returned with false as the last field.
  if (const std::size_t at = upper(caretLine).find(wanted); at != std::u16string::npos)
    return TPadSearchHit{caretLine, static_cast<int>(at), len, false};
  return std::nullopt;
}
