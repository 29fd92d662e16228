#pragma once
// The search history of the search window: each search started is kept as
// one line of the account's input history "MessageFinderSearches": the
// search text, the searched folders, then the options. The menu of previous
// searches lists the newest ten of them.
//
// A line is a row of pieces, each ended by "|"; in a piece "\" and "|" are
// escaped with "\" and the control characters as "\" and a letter. The
// folders are one piece holding their full names one per line; older lines
// gave each folder a piece of its own, which a piece starting with the two
// backslashes of a full name still tells apart from the options.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

inline constexpr char16_t kFinderHistoryKey[] = u"MessageFinderSearches";
inline constexpr int kFinderHistoryMenuItems = 10;

// The option boxes, in the order a line lists them. The last, the choice of
// the message's own date for the before and after tests, is listed only when
// checked, so that a line without it reads as before.
enum TFinderOption : int {
  fopReplied, fopUnread, fopParked, fopAttach, fopBefore, fopAfter, fopLarger, fopSmaller, fopIsColor,
  fopFlagged, fopCase, fopWords, fopEncrypted, fopMsgDate, fopCount
};
// The box's name as a line writes it ("cbReplied" ...); -1 for no name known.
const char16_t *FinderOptionName(int Option);
int FinderOptionByName(std::u16string_view Name);

// The options of a search as a line keeps them.
struct TFinderHistoryOptions {
  bool Checked[fopCount] = {};
  std::int64_t BeforeUnix = 0, AfterUnix = 0;  // the dates' Unix times (UTC seconds)
  std::int32_t LargerKB = 0, SmallerKB = 0;
  std::uint32_t ColourId = 0;
  bool operator==(const TFinderHistoryOptions &) const = default;
};

std::u16string EscapeHistoryPiece(std::u16string_view S);
// The piece that starts at Pos (up to the next unescaped "|", which is
// skipped), unescaped; Pos moves past it.
std::u16string ReadHistoryPiece(std::u16string_view Line, std::size_t &Pos);

// A history line of a search text, the full names of its folders and its options.
std::u16string FinderHistoryLine(std::u16string_view SearchText, const std::vector<std::u16string> &Folders,
                                 const TFinderHistoryOptions &Options);

// One line of the history read back.
struct TSearchHistoryItem {
  explicit TSearchHistoryItem(std::u16string_view Line);
  std::u16string Text;                // the line as stored
  std::u16string Caption;             // its menu text
  std::u16string TextStrs;            // the search text
  std::vector<std::u16string> Folders;  // the full names of the folders
  std::u16string Opts;                // the rest of the line, still escaped
  // The options the rest of the line sets; the boxes it does not name stay unchecked.
  TFinderHistoryOptions Options() const;
};

// The menu of previous searches from the history's lines, newest first:
// "&1 caption" to "&9", then "&0"; lines without a caption are left out.
struct TSearchHistoryMenuItem {
  std::u16string Text;
  int Index;  // in the list of lines given
};
std::vector<TSearchHistoryMenuItem> FinderHistoryMenu(const std::vector<std::u16string> &Lines);
