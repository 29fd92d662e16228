#include "templates/quoting.h"

#include <unicode/utf16.h>

#include <algorithm>
#include <cstddef>

#include "config/workplace_settings.h"
#include "foundation/text_utils.h"
#include "templates/editor_word_classes.h"

namespace {

constexpr char16_t kNbsp = u'\u00A0';
constexpr std::u16string_view kCrLf = u"\r\n";

bool IsBlankNb(char16_t C) { return C == u' ' || C == kNbsp; }
bool IsBlankNbA(char C) { return C == ' ' || static_cast<unsigned char>(C) == 0xA0; }

// The lines of a text: CR LF, CR and LF end a line; a final break adds no
// empty line. The views point into Text.
template <class Ch> std::vector<std::basic_string_view<Ch>> SplitLines(std::basic_string_view<Ch> Text) {
  std::vector<std::basic_string_view<Ch>> lines;
  std::size_t start = 0;
  const std::size_t n = Text.size();
  for (std::size_t i = 0; i < n; ++i) {
    const Ch c = Text[i];
    if (c != Ch('\r') && c != Ch('\n')) continue;
    lines.push_back(Text.substr(start, i - start));
    if (c == Ch('\r') && i + 1 < n && Text[i + 1] == Ch('\n')) ++i;
    start = i + 1;
  }
  if (start < n) lines.push_back(Text.substr(start));
  return lines;
}

// How many leading characters are searched for a ">".
std::size_t NameLimit(std::size_t LineLength) {
  const int limit = WorkplaceSettings().QuoteNameLimit;
  return limit <= 0 ? 0 : std::min(LineLength, static_cast<std::size_t>(limit));
}

// The end of a prefix whose ">" run starts at Gt: the whole run and one blank.
template <class View, class IsBlank> std::size_t PrefixEndAt(View Line, std::size_t Gt, IsBlank Blank) {
  std::size_t i = Gt;
  while (i < Line.size() && Line[i] == '>') ++i;
  if (i < Line.size() && Blank(Line[i])) ++i;
  return i;
}

// The length of the quote prefix of a UTF-16 line, 0 for none.
std::size_t QuotePrefixLength(std::u16string_view Line) {
  const std::size_t m = NameLimit(Line.size());
  for (std::size_t i = 0; i < m; ++i) {
    const char16_t c = Line[i];
    if (c == u'<') return 0;
    if (c == u'>') return PrefixEndAt(Line, i, IsBlankNb);
    if (c != u' ' || i != 0) continue;
    // A blank-led line: one or two blanks, then only letters and digits up to the ">".
    std::size_t j = (m > 1 && Line[1] == u' ') ? 2 : 1;
    for (; j < m; ++j) {
      const char16_t d = Line[j];
      if (d == u'<') return 0;
      if (d == u'>') return PrefixEndAt(Line, j, IsBlankNb);
      const int cls = GetWordCharClass(d);
      if (cls != kWordClassLetter && cls != kWordClassDigit) return 0;
    }
    return 0;
  }
  return 0;
}

std::size_t QuotePrefixLengthA(std::string_view Line) {
  const std::size_t n = Line.size();
  const std::size_t m = NameLimit(n);
  if (n > 1 && IsBlankNbA(Line[0])) {
    std::size_t j = 1;
    for (; j < m; ++j) {
      const unsigned char c = static_cast<unsigned char>(Line[j]);
      if (c == '>') break;
      const bool word = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c >= 0x80;
      if (!word) return 0;
    }
    if (j >= m) return 0;
    // Within the limit: every ">" and every single blank followed by another ">".
    std::size_t i = j;
    while (i < m) {
      if (Line[i] == '>')
        ++i;
      else if (IsBlankNbA(Line[i]) && i + 1 < n && Line[i + 1] == '>')
        ++i;
      else
        break;
    }
    if (i < n && IsBlankNbA(Line[i])) ++i;
    return i;
  }
  for (std::size_t i = 0; i < m; ++i) {
    if (Line[i] == '<') return 0;
    if (Line[i] == '>') return PrefixEndAt(Line, i, IsBlankNbA);
  }
  return 0;
}

// The separator lines that end the quoted part of a text.
bool IsQuotedSignatureLine(std::u16string_view Line) {
  if (Line.size() < 3 || Line.size() > 5 || Line[0] != u'-') return false;
  return Line == u"-- " || Line == u"- -- " || Line == u"- --" || Line == u"--\u00A0";
}

bool IsAddressSpecial(char16_t C) {
  switch (C) {
    case u'"':
    case u'(':
    case u')':
    case u',':
    case u'.':
    case u':':
    case u';':
    case u'<':
    case u'>':
    case u'@':
    case u'[':
    case u'\\':
    case u']':
      return true;
    default:
      return false;
  }
}

// The separators of words for CapitalizeWords (the underscore among them).
bool IsCapitalizeSeparator(char16_t C) {
  return C <= 0x2F || (C >= 0x3A && C <= 0x40) || (C >= 0x5B && C <= 0x60) || (C >= 0x7B && C <= 0x7D) ||
         C == kNbsp;
}

}  // namespace

std::u16string GetQuotePrefix(std::u16string_view Line) {
  return std::u16string(Line.substr(0, QuotePrefixLength(Line)));
}

std::string GetQuotePrefixA(std::string_view Line) {
  return std::string(Line.substr(0, QuotePrefixLengthA(Line)));
}

int GetQuoteLevel(std::u16string_view Line, int &Depth, std::u16string &Prefix) {
  Prefix = GetQuotePrefix(Line);
  Depth = 0;
  std::ptrdiff_t i = static_cast<std::ptrdiff_t>(Prefix.size()) - 1;
  for (; i >= 0; --i) {
    const char16_t c = Prefix[static_cast<std::size_t>(i)];
    if (c == u'>')
      ++Depth;
    else if (!IsBlankNb(c))
      break;
  }
  return static_cast<int>(i + 1);
}

void WrapQuotedLine(std::u16string_view Line, int Width, std::vector<std::u16string> &Out) {
  const std::size_t n = Line.size();
  if (static_cast<std::ptrdiff_t>(n) <= Width) {
    Out.emplace_back(Line);
    return;
  }
  const std::size_t plen = QuotePrefixLength(Line);
  const std::u16string_view prefix = Line.substr(0, plen);
  const std::size_t room = static_cast<std::size_t>(std::max<std::ptrdiff_t>(
      static_cast<std::ptrdiff_t>(Width) - static_cast<std::ptrdiff_t>(plen), 10));
  auto emit = [&](std::size_t From, std::size_t To) {
    std::u16string piece;
    piece.reserve(plen + To - From);
    piece += prefix;
    piece += Line.substr(From, To - From);
    Out.push_back(std::move(piece));
  };
  // Each piece [start, break) ends before the last blank at or below the
  // search position; the first one's is position `room` of the whole line
  // (0-based room - 1), a later one's its start + room.
  std::size_t start = plen;
  std::size_t search = room - 1;
  for (;;) {
    if (search >= n) {
      emit(start, n);
      return;
    }
    std::size_t brk = search;
    while (brk > start && !IsBlankNb(Line[brk])) --brk;
    if (brk <= start) {
      // No blank within reach: the word stays whole.
      brk = start + 1;
      while (brk < n && !IsBlankNb(Line[brk])) ++brk;
    }
    emit(start, brk);
    std::size_t next = brk;
    while (next < n && IsBlankNb(Line[next])) ++next;
    if (next >= n) return;
    if (n - next <= room + 1) {
      emit(next, n);
      return;
    }
    start = next;
    search = start + room;
  }
}

void WrapQuotedLines(TStringList &Lines, int Width) {
  const int count = Lines.Count();
  bool anyLong = false;
  for (int i = 0; i < count && !anyLong; ++i)
    anyLong = static_cast<std::ptrdiff_t>(Lines.Strings(i).size()) > Width;
  if (!anyLong) return;
  // Rebuilt in one pass, so that many long lines cost no repeated shifting.
  std::vector<std::u16string> texts;
  std::vector<TObject *> objects;
  texts.reserve(static_cast<std::size_t>(count));
  std::vector<std::u16string> pieces;
  for (int i = 0; i < count; ++i) {
    std::u16string line = Lines.Strings(i);
    if (static_cast<std::ptrdiff_t>(line.size()) <= Width) {
      texts.push_back(std::move(line));
      objects.push_back(Lines.Objects(i));
      continue;
    }
    pieces.clear();
    WrapQuotedLine(line, Width, pieces);
    for (auto &p : pieces) {
      texts.push_back(std::move(p));
      objects.push_back(nullptr);
    }
  }
  Lines.Clear();
  Lines.SetCapacity(static_cast<int>(texts.size()));
  for (std::size_t i = 0; i < texts.size(); ++i) Lines.AddObject(texts[i], objects[i]);
}

std::u16string QuoteTextLines(std::u16string_view Text, std::u16string_view QuoteStart, bool QuoteEmptyLines,
                              bool KeepSignature) {
  const std::vector<std::u16string_view> lines = SplitLines(Text);
  std::size_t count = lines.size();
  if (!KeepSignature) {
    for (std::size_t i = count; i-- > 0;)
      if (IsQuotedSignatureLine(lines[i])) {
        count = i;
        break;
      }
  }
  const TWorkplaceSettings &settings = WorkplaceSettings();
  std::u16string qs(QuoteStart);
  qs += u"> ";
  const std::ptrdiff_t wrapWidth = std::max<std::ptrdiff_t>(
      static_cast<std::ptrdiff_t>(settings.QuoteWrapWidth) - static_cast<std::ptrdiff_t>(qs.size()), 10);
  std::u16string out;
  out.reserve(Text.size() + count * (qs.size() + 2));
  std::vector<std::u16string> pieces;
  for (std::size_t i = 0; i < count; ++i) {
    const std::u16string_view raw = lines[i];
    if (raw.empty()) {
      if (QuoteEmptyLines) {
        out += QuoteStart;
        out += u'>';
      }
      out += kCrLf;
      continue;
    }
    std::u16string line = raw.find(u'\t') != std::u16string_view::npos ? ExpandTabsW(raw, kQuoteTabWidth)
                                                                        : std::u16string(raw);
    if (QuotePrefixLength(line) > 0) {
      // One level deeper: another ">" before the first one.
      line.insert(line.find(u'>'), 1, u'>');
      out += line;
    } else if (settings.SmartWrapQuotes &&
               static_cast<std::ptrdiff_t>(line.size()) > static_cast<std::ptrdiff_t>(settings.QuoteWrapWidth)) {
      pieces.clear();
      WrapQuotedLine(line, static_cast<int>(wrapWidth), pieces);
      if (pieces.size() >= 2 && static_cast<std::ptrdiff_t>(pieces.back().size()) < wrapWidth / 2) {
        // A short last piece joins the one before.
        const std::u16string last = TrimW(pieces.back());
        pieces.pop_back();
        pieces.back() += u' ';
        pieces.back() += last;
      }
      for (std::size_t p = 0; p < pieces.size(); ++p) {
        if (p > 0) out += kCrLf;
        out += qs;
        out += pieces[p];
      }
    } else {
      out += qs;
      out += line;
    }
    out += kCrLf;
  }
  return out;
}

std::u16string templates::EscapeSpecialsW(std::u16string_view Text, bool QuotedString, bool Comment) {
  std::u16string out;
  out.reserve(Text.size());
  for (char16_t c : Text) {
    if (c < 0x80 && c != u'\t') {
      bool escape = c < 0x20 || c == 0x7F;
      if (QuotedString)
        escape = escape || c == u'"' || c == u'\\';
      else if (Comment)
        escape = escape || c == u'(' || c == u')' || c == u'\\';
      else
        escape = escape || IsAddressSpecial(c);
      if (escape) out += u'\\';
    }
    out += c;
  }
  return out;
}

std::u16string QuoteDisplayName(std::u16string_view Name) {
  if (std::none_of(Name.begin(), Name.end(), IsAddressSpecial)) return std::u16string(Name);
  return u"\"" + templates::EscapeSpecialsW(Name, true, false) + u"\"";
}

void DefaultAndTrim(std::u16string &S, std::u16string_view Default) {
  if (S.empty()) S = Default;
  S = TrimSpacesW(S);
}

std::u16string ComposeAddress(std::u16string_view Name, std::u16string_view Address, std::u16string_view DefaultName,
                              std::u16string_view DefaultAddress) {
  std::u16string name(Name), address(Address);
  DefaultAndTrim(name, DefaultName);
  DefaultAndTrim(address, DefaultAddress);
  if (name.empty()) return address;
  if (address.empty()) return name;
  return QuoteDisplayName(name) + u" <" + address + u">";
}

namespace {

// Each line's tabs expanded by Expand, the line breaks between the lines
// kept as they are (CR, LF or CR LF) and none added after the last line.
template <class S, class V, class F>
S ExpandTabsKeepingBreaks(V Text, F Expand) {
  S out;
  out.reserve(Text.size() + Text.size() / 4);
  std::size_t at = 0;
  while (at <= Text.size()) {
    std::size_t end = at;
    while (end < Text.size() && Text[end] != '\r' && Text[end] != '\n') ++end;
    out += Expand(Text.substr(at, end - at));
    if (end == Text.size()) break;
    std::size_t next = end + 1;
    if (Text[end] == '\r' && next < Text.size() && Text[next] == '\n') ++next;
    out += Text.substr(end, next - end);
    at = next;
  }
  return out;
}

}  // namespace

std::string ExpandTabsInTextA(std::string_view Text) {
  if (Text.find('\t') == std::string_view::npos) return std::string(Text);
  return ExpandTabsKeepingBreaks<std::string>(Text, [](std::string_view L) { return ExpandTabsA(L, kQuoteTabWidth); });
}

std::u16string ExpandTabsInText(std::u16string_view Text, int TabWidth) {
  if (Text.find(u'\t') == std::u16string_view::npos) return std::u16string(Text);
  if (TabWidth <= 0) TabWidth = kQuoteTabWidth;
  return ExpandTabsKeepingBreaks<std::u16string>(Text,
                                                 [TabWidth](std::u16string_view L) { return ExpandTabsW(L, TabWidth); });
}

bool JustifyLine(std::u16string &Line, int Width) {
  const std::ptrdiff_t n = static_cast<std::ptrdiff_t>(Line.size());
  if (n >= Width) return false;
  const std::size_t first = Line.find_first_not_of(u' ');
  if (first == std::u16string::npos) return false;
  const std::size_t last = Line.find_last_not_of(u' ');
  std::size_t gaps = 0;
  for (std::size_t i = first + 1; i < last; ++i)
    if (Line[i] == u' ' && Line[i - 1] != u' ') ++gaps;
  if (gaps == 0) return false;
  const std::size_t extra = static_cast<std::size_t>(Width - n);
  const std::size_t each = extra / gaps, more = extra % gaps;
  std::u16string out;
  out.reserve(static_cast<std::size_t>(Width));
  std::size_t gap = 0;
  for (std::size_t i = 0; i < Line.size(); ++i) {
    out += Line[i];
    // At the last blank of an inner gap, the gap's extra blanks.
    if (i > first && i < last && Line[i] == u' ' && Line[i + 1] != u' ') {
      out.append(each + (gap < more ? 1 : 0), u' ');
      ++gap;
    }
  }
  Line = std::move(out);
  return true;
}

bool NormalizeLineBreaks(std::u16string_view Text, std::u16string &Result) {
  const std::size_t n = Text.size();
  bool rewrite = false;
  for (std::size_t i = 0; i < n && !rewrite; ++i) {
    const char16_t c = Text[i];
    if (c == 0 || c == u'\n')
      rewrite = true;
    else if (c == u'\r') {
      if (i + 1 < n && Text[i + 1] == u'\n')
        ++i;
      else
        rewrite = true;
    }
  }
  if (!rewrite) return false;
  int tab = EditorWordServices().TabWidth();
  if (tab <= 0) tab = kQuoteTabWidth;
  std::u16string out;
  out.reserve(n + n / 8);
  std::size_t column = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const char16_t c = Text[i];
    if (c == u'\r' || c == u'\n') {
      const char16_t pair = c == u'\r' ? u'\n' : u'\r';
      if (i + 1 < n && Text[i + 1] == pair) ++i;
      out += kCrLf;
      column = 0;
    } else if (c == u'\t') {
      const std::size_t blanks = static_cast<std::size_t>(tab) - column % static_cast<std::size_t>(tab);
      out.append(blanks, u' ');
      column += blanks;
    } else {
      out += c == 0 ? u' ' : c;
      ++column;
    }
  }
  Result = std::move(out);
  return true;
}

std::u16string CapitalizeWords(std::u16string_view Text) {
  const std::u16string lower = LowerCaseW(Text);
  std::u16string out;
  out.reserve(lower.size());
  bool inWord = false;
  for (std::size_t i = 0; i < lower.size(); ++i) {
    const char16_t c = lower[i];
    if (IsCapitalizeSeparator(c)) {
      out += c;
      inWord = false;
    } else if (inWord) {
      out += c;
    } else {
      const std::size_t len = (U16_IS_LEAD(c) && i + 1 < lower.size() && U16_IS_TRAIL(lower[i + 1])) ? 2 : 1;
      out += UpperCaseW(std::u16string_view(lower).substr(i, len));
      i += len - 1;
      inWord = true;
    }
  }
  return out;
}

std::u16string WrapText(std::u16string_view Text, int Width, bool Justify) {
  std::u16string out;
  out.reserve(Text.size() + Text.size() / 16);
  bool first = true;
  auto add = [&](std::u16string_view Line) {
    if (!first) out += kCrLf;
    out += Line;
    first = false;
  };
  std::vector<std::u16string> pieces;
  for (std::u16string_view line : SplitLines(Text)) {
    if (static_cast<std::ptrdiff_t>(line.size()) <= Width) {
      add(line);
      continue;
    }
    pieces.clear();
    WrapQuotedLine(line, Width, pieces);
    for (auto &p : pieces) {
      if (Justify && static_cast<std::ptrdiff_t>(p.size()) < Width) JustifyLine(p, Width);
      add(p);
    }
  }
  return out;
}

void AppendSignature(std::u16string &Text, std::u16string_view Signature) {
  {
    const std::vector<std::u16string_view> lines = SplitLines(std::u16string_view(Text));
    std::size_t sep = lines.size();
    for (std::size_t i = lines.size(); i-- > 0;)
      if (IsSigSeparatorLine(lines[i])) {
        sep = i;
        break;
      }
    if (sep < lines.size()) {
      std::u16string kept;
      for (std::size_t i = 0; i < sep; ++i) {
        kept += lines[i];
        kept += kCrLf;
      }
      Text = std::move(kept);
    }
  }
  if (Signature.empty()) return;
  if (!Text.empty() && Text.back() != u'\r' && Text.back() != u'\n') Text += kCrLf;
  bool startsWithSeparator = false;
  if (Signature[0] == u'-') {
    const std::size_t brk = Signature.find_first_of(u"\r\n");
    if (IsSigSeparatorLine(Signature.substr(0, brk)))
      startsWithSeparator = true;
    else if (brk == std::u16string_view::npos && Signature.find_first_not_of(u"- ") == std::u16string_view::npos)
      startsWithSeparator = true;
  }
  if (!startsWithSeparator) Text += u"-- \r\n";
  Text += Signature;
}

std::u16string SignatureToHtml(std::u16string_view Signature) {
  // Of each pair of blanks, counted from the right, the left one is kept visible.
  std::u16string kept(Signature);
  for (std::size_t i = kept.size(); i-- > 1;)
    if (kept[i] == u' ' && kept[i - 1] == u' ') {
      kept[i - 1] = kNbsp;
      --i;
    }
  std::u16string escaped;
  escaped.reserve(kept.size() + kept.size() / 8);
  for (char16_t c : kept) {
    if (c == u'&')
      escaped += u"&amp;";
    else if (c == u'<')
      escaped += u"&lt;";
    else if (c == u'>')
      escaped += u"&gt;";
    else
      escaped += c;
  }
  std::vector<std::u16string_view> lines = SplitLines(std::u16string_view(escaped));
  if (!lines.empty() && !IsSigSeparatorLine(lines[0])) lines.insert(lines.begin(), u"--&nbsp;");
  std::u16string out = u"<ADDRESS>";
  for (std::size_t i = 0; i < lines.size(); ++i) {
    out += lines[i];
    if (i + 1 < lines.size()) out += u"<br>";
    out += kCrLf;
  }
  out += u"</ADDRESS>";
  return out;
}
