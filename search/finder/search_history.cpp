/*
 * Writes a search as one line of escaped pieces and reads such a line back into search text,
 * folders, options and a menu caption. FinderHistoryLine and the TSearchHistoryItem constructor
 * must agree on the order of the pieces. The constructor takes the text and the folders and keeps
 * the remainder escaped; Options parses that remainder on each call, telling the pieces apart by
 * their first character. FinderHistoryMenu builds an item per line just for its caption.
 */
#include "search/finder/search_history.h"

#include <string>

#include "search/finder/finder_search_text.h"
#include "uidef/model/named_ui_texts.h"

namespace {

// Indexed by TFinderOption, so the order must follow the enum. The names are part of stored lines:
// after a rename, the box in an older line would no longer be recognised and would stay unchecked.
const char16_t *const kOptionNames[fopCount] = {u"cbReplied", u"cbUnread",  u"cbParked", u"cbAttach", u"cbBefore",
                                                u"cbAfter",   u"cbLarger",  u"cbSmaller", u"cbIsColor", u"cbFlagged",
                                                u"cbCase",    u"cbWords",   u"cbEncrypted", u"cbMsgDate"};

// Control characters at the ends go too, as everything up to the blank is cut.
std::u16string Trim(std::u16string_view S) {
  std::size_t b = 0, e = S.size();
  while (b < e && S[b] <= u' ') ++b;
  while (e > b && S[e - 1] <= u' ') --e;
  return std::u16string(S.substr(b, e - b));
}

bool IsFullFolderName(std::u16string_view P) { return P.starts_with(u"\\\\"); }

void AddNumberPiece(std::u16string &L, char16_t Kind, std::int64_t V) {
  L += Kind;
  for (char c : std::to_string(V)) L += static_cast<char16_t>(c);
  L += u'|';
}

// The number that follows a piece's kind character; 0 when it is none.
std::int64_t PieceNumber(std::u16string_view P) {
  if (P.empty()) return 0;
  bool neg = P.front() == u'-';
  if (neg) P.remove_prefix(1);
  // Eighteen digits always fit into 64 bits, so the loop below cannot overflow; a longer number
  // counts as 0.
  if (P.empty() || P.size() > 18) return 0;
  std::int64_t v = 0;
  for (char16_t c : P) {
    if (c < u'0' || c > u'9') return 0;
    v = v * 10 + (c - u'0');
  }
  return neg ? -v : v;
}

}  // namespace

const char16_t *FinderOptionName(int Option) {
  return Option >= 0 && Option < fopCount ? kOptionNames[Option] : nullptr;
}

int FinderOptionByName(std::u16string_view Name) {
  for (int i = 0; i < fopCount; ++i)
    if (Name == kOptionNames[i]) return i;
  return -1;
}

std::u16string EscapeHistoryPiece(std::u16string_view S) {
  std::u16string r;
  r.reserve(S.size());
  for (char16_t c : S) {
    if (c < 32) {
      r += u'\\';
      // A carriage return (13) becomes "\n" (110) and a line feed (10) becomes "\k" (107), so a
      // line end is written as "\n\k".
      r += static_cast<char16_t>(c + 97);
    } else if (c == u'\\' || c == u'|') {
      r += u'\\';
      r += c;
    } else {
      r += c;
    }
  }
  return r;
}

// The character after a "\" is taken before it could be seen as a separator, so "\|" does not end
// the piece. A line without a closing "|" gives its remainder, and a lone "\" at the very end
// stands for itself. Pos advances whenever it is inside the line, which lets the callers loop
// until the end.
std::u16string ReadHistoryPiece(std::u16string_view Line, std::size_t &Pos) {
  std::u16string r;
  while (Pos < Line.size()) {
    const char16_t c = Line[Pos++];
    if (c == u'|') break;
    if (c == u'\\' && Pos < Line.size()) {
      const char16_t n = Line[Pos++];
      // "\" and a letter from "a" to "~" but "|" stand for a control character.
      if ((n >= 98 && n <= 123) || (n >= 125 && n <= 128)) r += static_cast<char16_t>(n - 97);
      else r += n;
      continue;
    }
    r += c;
  }
  return r;
}

std::u16string FinderHistoryLine(std::u16string_view SearchText, const std::vector<std::u16string> &Folders,
                                 const TFinderHistoryOptions &O) {
  std::u16string line = EscapeHistoryPiece(SearchText) + u"|";
  std::u16string folders;
  for (const std::u16string &f : Folders) {
    if (!folders.empty()) folders += u"\r\n";
    folders += f;
  }
  line += EscapeHistoryPiece(folders) + u"|";
  // This piece does not start with two backslashes, so it ends the constructor's search for
  // further folders; Options passes over it.
  line += u"0|";
  for (int i = 0; i < fopCount; ++i) {
    if (i == fopMsgDate && !O.Checked[i]) continue;
    line += O.Checked[i] ? u'+' : u' ';
    line += kOptionNames[i];
    line += u'|';
  }
  // A value is written only when its box is checked; otherwise it reads back as 0.
  if (O.Checked[fopBefore]) AddNumberPiece(line, u'[', O.BeforeUnix);
  if (O.Checked[fopAfter]) AddNumberPiece(line, u']', O.AfterUnix);
  if (O.Checked[fopLarger]) AddNumberPiece(line, u'>', O.LargerKB);
  if (O.Checked[fopSmaller]) AddNumberPiece(line, u'<', O.SmallerKB);
  if (O.Checked[fopIsColor]) AddNumberPiece(line, u'%', O.ColourId);
  return line;
}

TSearchHistoryItem::TSearchHistoryItem(std::u16string_view Line) : Text(Line) {
  std::size_t pos = 0;
  TextStrs = ReadHistoryPiece(Line, pos);
  const std::vector<std::u16string> lines = FinderTextLines(TextStrs);
  if (!lines.empty() && (lines[0] == u"&" || lines[0] == u"|")) {
    const std::u16string joiner = u" " + GetNamedUIString(lines[0] == u"&" ? u"FinderAND" : u"FinderOR") + u" ";
    std::u16string c;
    for (std::size_t i = 1; i < lines.size(); ++i) {
      // A condition line has two characters, a colon and the text, as in "30:invoice"; lines of
      // another shape add nothing to the caption.
      if (lines[i].size() < 3 || lines[i][2] != u':') continue;
      const std::u16string t = Trim(std::u16string_view(lines[i]).substr(3));
      if (!t.empty()) c += joiner + u"\"" + t + u"\"";
    }
    // Each term was added with the joiner in front, so the first joiner is cut off. If no
    // condition had a text, Caption stays empty and gets the general wording below.
    if (!c.empty()) Caption = GetNamedUIString(u"FinderSHMsgText") + c.substr(joiner.size());
  } else if (!TextStrs.empty()) {
    // The search text as one line, not the escaped line around it.
    std::u16string shown;
    for (char16_t ch : TextStrs) {
      // A line end of two characters shows as one blank, since the line feed is dropped.
      if (ch == u'\r') shown += u' ';
      else if (ch != u'\n') shown += ch;
    }
    shown = shown.substr(0, 40);
    std::u16string f = GetNamedUIString(u"FinderCmplFilter");
    const std::size_t at = f.find(u"%s");
    Caption = at == std::u16string::npos ? f + u" " + shown : f.replace(at, 2, shown);
  }
  if (Caption.empty()) Caption = GetNamedUIString(u"FinderSHMsgAttrs");

  for (std::u16string &f : FinderTextLines(ReadHistoryPiece(Line, pos)))
    if (!f.empty()) Folders.push_back(std::move(f));
  // Older lines: a piece of its own per further folder.
  while (pos < Line.size()) {
    // The piece is read with a trial position. pos follows only when it was a folder, so the first
    // other piece stays in Opts.
    std::size_t next = pos;
    std::u16string p = ReadHistoryPiece(Line, next);
    if (!IsFullFolderName(p)) break;
    Folders.push_back(std::move(p));
    pos = next;
  }
  Opts = Line.substr(pos);
}

TFinderHistoryOptions TSearchHistoryItem::Options() const {
  TFinderHistoryOptions o;
  std::size_t pos = 0;
  while (pos < Opts.size()) {
    const std::u16string p = ReadHistoryPiece(Opts, pos);
    // An empty piece has no kind character, and substr(1) would throw on it.
    if (p.empty()) continue;
    const std::u16string_view rest = std::u16string_view(p).substr(1);
    switch (p[0]) {
      case u' ':
      case u'+':
        if (const int i = FinderOptionByName(rest); i >= 0) o.Checked[i] = p[0] == u'+';
        break;
      case u'%': o.ColourId = static_cast<std::uint32_t>(PieceNumber(rest)); break;
      case u'<': o.SmallerKB = static_cast<std::int32_t>(PieceNumber(rest)); break;
      case u'>': o.LargerKB = static_cast<std::int32_t>(PieceNumber(rest)); break;
      case u'[': o.BeforeUnix = PieceNumber(rest); break;
      case u']': o.AfterUnix = PieceNumber(rest); break;
      default: break;
    }
  }
  return o;
}

std::vector<TSearchHistoryMenuItem> FinderHistoryMenu(const std::vector<std::u16string> &Lines) {
  std::vector<TSearchHistoryMenuItem> menu;
  for (std::size_t i = 0; i < Lines.size() && menu.size() < kFinderHistoryMenuItems; ++i) {
    const TSearchHistoryItem item(Lines[i]);
    if (item.Caption.empty()) continue;
    // The tenth item gets the digit 0, as 10 % 10 is 0.
    const int n = static_cast<int>(menu.size() + 1) % 10;
    // Index is the place in Lines, which runs ahead of the menu position once a line has been
    // skipped.
    menu.push_back({u"&" + std::u16string(1, static_cast<char16_t>(u'0' + n)) + u" " + item.Caption,
                    static_cast<int>(i)});
  }
  return menu;
}
