/*
 * Turns bytes pulled one by one from an IDefCharSource into token codes, with an identifier's
 * handle, a number or a string left in the caller's TDefTokenValue. Next drives the work: it
 * consumes through Get, looks further through Peek, and loops past blanks, comments and unreadable
 * bytes until it has a token or the end. Bytes looked at early wait in FAhead, which Get empties
 * before it asks the source again. The line counter belongs to the source and is raised through
 * the reference it hands out.
 */
#include "uidef/lang/def_scanner.h"

#include <array>

namespace {

// The order must follow TDefToken, as a code is tkNot plus the index: "not" at 0 is 260, ".." at 2
// is 262 and "include" at 82 is 342.
constexpr std::array<std::string_view, 83> kKeywords = {
    "not", "is", "..", "range", "when", "enable", "disable", "mask", "reject", "crc32", "str", "lng", "query",
    "dynamic", "checked", "unchecked", "rgb", "always", "change", "never", "restart", "need", "multiple", "from",
    "color", "font", "string", "integer", "boolean", "<br>", "<nobr>", "<tab>", "<hr>", "help", "image", "hint",
    "menu", "none", "default", "trigger", "popup", "hidden", "shortcut", ")", "(", "tag", ",", ":", "with", ".",
    "control", "capture", "system", "combo", "container", "item", "use", "type", "to", "linked", "caption", "last",
    "first", "in", "move", "delete", "into", "insert", "group", "rule", "update", "set", "value", "select",
    "context", "user", "layout", "}", "{", "collection", "property", "Vedare", "include"};

int KeywordCode(std::string_view Text) {
  for (std::size_t i = 0; i < kKeywords.size(); ++i)
    if (kKeywords[i] == Text) return tkNot + static_cast<int>(i);
  return 0;
}

bool IsLetter(int c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
bool IsDigit(int c) { return c >= '0' && c <= '9'; }

}  // namespace

std::string_view DefTokenText(int Code) {
  if (Code < tkNot || Code > tkInclude) return {};
  return kKeywords[static_cast<std::size_t>(Code - tkNot)];
}

// A handle is the table's size after the push, so the first is 1 and 0 stands for no identifier.
std::intptr_t TDefIdentTable::Intern(const std::string &Text) {
  auto it = FByText.find(Text);
  if (it != FByText.end()) return it->second;
  FTexts.push_back(Text);
  const std::intptr_t handle = static_cast<std::intptr_t>(FTexts.size());
  FByText.emplace(Text, handle);
  return handle;
}

const std::string &TDefIdentTable::Text(std::intptr_t Handle) const {
  static const std::string empty;
  return Handle >= 1 && static_cast<std::size_t>(Handle) <= FTexts.size() ? FTexts[static_cast<std::size_t>(Handle - 1)]
                                                                            : empty;
}

TDefScanner::TDefScanner(IDefCharSource &Source, TDefIdentTable &Idents, std::function<void(const std::string &)> Report)
    : FSource(Source), FIdents(Idents), FReport(std::move(Report)) {}

int TDefScanner::Get() {
  if (!FAhead.empty()) {
    const int c = FAhead.back();
    FAhead.pop_back();
    return c;
  }
  if (FEnded) return 0;
  return FSource.NextChar();
}

// New bytes go in at the front, since the next one to consume sits at the back. With a and then b
// ahead, FAhead is {b, a} and Peek(1) reads index 2 - 1 - 1 = 0, the b.
int TDefScanner::Peek(std::size_t Ahead) {
  while (FAhead.size() <= Ahead) {
    const int c = FEnded ? 0 : FSource.NextChar();
    FAhead.insert(FAhead.begin(), c);
  }
  return FAhead[FAhead.size() - 1 - Ahead];
}

void TDefScanner::Unget(int C) { FAhead.push_back(C); }

bool TDefScanner::ReadString(std::string &Out) {
  for (;;) {
    const int c = Get();
    // Nothing is read ahead past the closing quote, so a source opened right after this token is
    // read before the rest of the line.
    if (c == '"') return true;
    if (c == 0) {
      FReport("end of file inside string");
      FEnded = true;
      return false;
    }
    if (c == '\\') {
      const int lit = Get();
      if (lit == 0) {
        FReport("end of file inside string");
        FEnded = true;
        return false;
      }
      Out += static_cast<char>(lit);
      const int after = Peek();
      // An escaped quote at the end of a line also closes the literal: "C:\" before a line break
      // gives C:" with the quote kept.
      if (after == '\r' || after == '\n' || after == 0) return true;
      continue;
    }
    if (c == '\n') {
      FReport("end of line inside string");
      continue;
    }
    Out += static_cast<char>(c);
  }
}

void TDefScanner::SkipBlockComment() {
  int level = 1;
  for (;;) {
    const int c = Get();
    if (c == 0) {
      FReport("unexpected eof in comment");
      FEnded = true;
      return;
    }
    if (c == '\n') {
      ++FSource.Line();
    } else if (c == '*') {
      if (Peek() == '/') {
        Get();
        if (--level == 0) return;
      }
    } else if (c == '(') {
      const int n = Get();
      if (n == '*') {
        ++level;
        Get();  // the character after "(*" is skipped unread
      } else if (n == 0) {
        Unget(0);
      } else if (n == '\n') {
        ++FSource.Line();
      }
    }
  }
}

int TDefScanner::Next(TDefTokenValue &Value) {
  for (;;) {
    const int c = Get();
    // Taken before any lookahead: a Peek past the end of an included text puts the including
    // text's line back.
    Value.Line = FSource.Line();
    if (c == 0) return tkEnd;
    if (c == ' ' || c == '\t' || c == '\r') continue;
    if (c == '\n') {
      ++FSource.Line();
      continue;
    }
    // A byte order mark is skipped anywhere, as an included text may bring one into the middle of
    // the input.
    if (c == 0xEF && Peek() == 0xBB && Peek(1) == 0xBF) {
      Get();
      Get();
      continue;
    }
    if (IsLetter(c)) {
      std::string text(1, static_cast<char>(c));
      while (IsLetter(Peek()) || IsDigit(Peek())) text += static_cast<char>(Get());
      if (const int kw = KeywordCode(text)) return kw;
      Value.Ident = FIdents.Intern(text);
      return tkIdent;
    }
    if (IsDigit(c) || (c == '-' && IsDigit(Peek()))) {
      const bool negative = c == '-';
      std::int64_t v = negative ? 0 : c - '0';
      bool overflow = false;
      while (IsDigit(Peek())) {
        v = v * 10 + (Get() - '0');
        // Holding v at 2^31 keeps long digit runs from overflowing 64 bits. The value itself is
        // not flagged, because -2147483648 fits; 2147483648 and 99999999999 both become 0.
        if (v > 2147483648LL) overflow = true, v = 2147483648LL;
      }
      if (negative) v = -v;
      Value.Number = overflow || v > 2147483647LL || v < -2147483648LL ? 0 : static_cast<std::int32_t>(v);
      return tkNumber;
    }
    if (c == '"') {
      Value.Str.clear();
      // The result can be ignored: an unended literal still gives a string token, and FEnded makes
      // the next call return tkEnd.
      ReadString(Value.Str);
      return tkString;
    }
    if (c == '[') {
      std::size_t n = 0;
      while (IsLetter(Peek(n)) || IsDigit(Peek(n))) ++n;
      if (n > 0 && Peek(n) == ']') {
        std::string text;
        for (std::size_t i = 0; i < n; ++i) text += static_cast<char>(Get());
        Get();
        Value.Ident = FIdents.Intern(text);
        return tkIdent;
      }
    } else if (c == '/') {
      if (Peek() == '*') {
        Get();
        SkipBlockComment();
        continue;
      }
      if (Peek() == '/') {
        int x = Get();
        while (x != '\n' && x != 0) x = Get();
        if (x == '\n')
          ++FSource.Line();
        else
          Unget(0);
        continue;
      }
    } else if (c == '<') {
      for (int code : {tkNobr, tkTab, tkBr, tkHr}) {
        const std::string_view kw = DefTokenText(code);
        std::size_t i = 1;
        while (i < kw.size() && Peek(i - 1) == static_cast<unsigned char>(kw[i])) ++i;
        if (i == kw.size()) {
          for (std::size_t k = 1; k < kw.size(); ++k) Get();
          return code;
        }
      }
    } else if (c == '.') {
      if (Peek() == '.') {
        Get();
        return tkDotDot;
      }
      return tkDot;
    } else if (c == ')' || c == '(' || c == ',' || c == ':' || c == '}' || c == '{') {
      return KeywordCode(std::string(1, static_cast<char>(c)));
    }
    FReport("illegal token");
  }
}
