// Every message number that the program's sources hand to the message table
// has a text in the built-in table. The scan reads each source file of the
// checkout (tests left out) and takes the first argument of every call of
// GetLngString, GetLngStringDef and of each wrapper of them written as
// "Name(int N ...) { ... GetLngString(N) ... }": a number, a constant of the
// file ("kMsgX = 123"), the numbers either side of a "?:", or the numbers of
// a table the argument reads from (an array of numbers, or a field of the
// rows of an array of structures).

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "foundation/log_events.h"
#include "foundation/messages.h"
#include "platform/utf.h"

namespace {

namespace fs = std::filesystem;

bool IsIdentChar(char C) { return std::isalnum(static_cast<unsigned char>(C)) != 0 || C == '_'; }

struct TSource {
  std::string Path;
  std::string Text;
};

std::vector<TSource> ProgramSources(const fs::path &Root) {
  std::vector<TSource> out;
  for (auto it = fs::recursive_directory_iterator(Root); it != fs::recursive_directory_iterator(); ++it) {
    const std::string name = it->path().filename().string();
    if (it->is_directory()) {
      if (name.starts_with(".") || name.starts_with("build") || name == "testdata") it.disable_recursion_pending();
      continue;
    }
    const std::string ext = it->path().extension().string();
    if ((ext != ".cpp" && ext != ".h") || name.ends_with("_test.cpp")) continue;
    std::ifstream f(it->path(), std::ios::binary);
    out.push_back({fs::relative(it->path(), Root).string(), std::string(std::istreambuf_iterator<char>(f), {})});
  }
  return out;
}

std::string IdentBefore(const std::string &T, std::size_t End) {
  std::size_t b = End;
  while (b > 0 && IsIdentChar(T[b - 1])) --b;
  return T.substr(b, End - b);
}

std::string IdentAt(const std::string &T, std::size_t &I) {
  while (I < T.size() && T[I] == ' ') ++I;
  const std::size_t b = I;
  while (I < T.size() && IsIdentChar(T[I])) ++I;
  return T.substr(b, I - b);
}

// The text of the first argument of a call whose "(" ends just before I.
std::string FirstArgument(const std::string &T, std::size_t I) {
  int depth = 0;
  std::size_t j = I;
  for (; j < T.size(); ++j) {
    const char c = T[j];
    if (c == '(' || c == '[' || c == '{') ++depth;
    else if ((c == ')' || c == ']' || c == '}') && depth-- == 0) break;
    else if (c == ',' && depth == 0) break;
  }
  return T.substr(I, j - I);
}

std::string Trim(const std::string &S) {
  std::size_t b = S.find_first_not_of(" \t\r\n"), e = S.find_last_not_of(" \t\r\n");
  return b == std::string::npos ? std::string() : S.substr(b, e - b + 1);
}

// The names of the functions that take a message number first: the table's
// own and their one-body wrappers.
std::set<std::string> MessageFunctions(const std::vector<TSource> &Sources) {
  std::set<std::string> names = {"GetLngString", "GetLngStringDef"};
  for (const TSource &s : Sources) {
    const std::string &t = s.Text;
    for (std::size_t at = t.find("(int "); at != std::string::npos; at = t.find("(int ", at + 1)) {
      const std::string name = IdentBefore(t, at);
      std::size_t i = at + 5;
      const std::string param = IdentAt(t, i);
      if (name.empty() || param.empty() || i >= t.size() || (t[i] != ')' && t[i] != ',')) continue;
      const std::size_t open = t.find('{', i), close = t.find('}', i);
      if (open == std::string::npos || close == std::string::npos || close < open || close - open > 400) continue;
      const std::string body = t.substr(open, close - open);
      for (const char *callee : {"GetLngString(", "GetLngStringDef("}) {
        const std::size_t c = body.find(callee);
        if (c == std::string::npos) continue;
        const std::string arg = Trim(FirstArgument(body, c + std::char_traits<char>::length(callee)));
        if (arg == param) names.insert(name);
      }
    }
  }
  return names;
}

// The value of a constant "Name = 123" of the file, or -1.
int ConstantOf(const std::string &T, const std::string &Name) {
  for (std::size_t at = T.find(Name); at != std::string::npos; at = T.find(Name, at + 1)) {
    if ((at > 0 && IsIdentChar(T[at - 1])) || (at + Name.size() < T.size() && IsIdentChar(T[at + Name.size()])))
      continue;
    std::size_t i = at + Name.size();
    while (i < T.size() && T[i] == ' ') ++i;
    if (i + 1 >= T.size() || T[i] != '=' || T[i + 1] == '=') continue;
    const std::string rest = Trim(T.substr(i + 1, 12));
    std::size_t n = 0;
    while (n < rest.size() && std::isdigit(static_cast<unsigned char>(rest[n]))) ++n;
    if (n > 0 && n < rest.size() && (rest[n] == ';' || rest[n] == ',')) return std::stoi(rest.substr(0, n));
  }
  return -1;
}

// The text between the brace at Open and its closing brace (both left out).
std::string BracedAt(const std::string &T, std::size_t Open) {
  int depth = 0;
  for (std::size_t j = Open; j < T.size(); ++j) {
    if (T[j] == '{') ++depth;
    else if (T[j] == '}' && --depth == 0) return T.substr(Open + 1, j - Open - 1);
  }
  return {};
}

// The parts of S between its top-level commas.
std::vector<std::string> TopLevelParts(const std::string &S) {
  std::vector<std::string> parts(1);
  int depth = 0;
  bool quoted = false;
  for (std::size_t i = 0; i < S.size(); ++i) {
    const char c = S[i];
    if (c == '"' && (i == 0 || S[i - 1] != '\\')) quoted = !quoted;
    if (!quoted && (c == '(' || c == '[' || c == '{')) ++depth;
    if (!quoted && (c == ')' || c == ']' || c == '}')) --depth;
    if (!quoted && c == ',' && depth == 0) {
      parts.emplace_back();
      continue;
    }
    parts.back() += c;
  }
  return parts;
}

bool IsNumber(const std::string &S) {
  return !S.empty() && std::all_of(S.begin(), S.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; });
}

// The initializers of the arrays called Name in the file ("Name[...] = {...}"
// or "Name[] {...}"), without their outer braces.
std::vector<std::string> ArrayInitializers(const std::string &T, const std::string &Name) {
  std::vector<std::string> out;
  for (std::size_t at = T.find(Name); at != std::string::npos; at = T.find(Name, at + 1)) {
    if ((at > 0 && IsIdentChar(T[at - 1])) || (at + Name.size() < T.size() && IsIdentChar(T[at + Name.size()])))
      continue;
    std::size_t i = at + Name.size();
    if (i >= T.size() || T[i] != '[') continue;
    const std::size_t close = T.find(']', i);
    if (close == std::string::npos) continue;
    i = close + 1;
    while (i < T.size() && (T[i] == ' ' || T[i] == '\n')) ++i;
    if (i < T.size() && T[i] == '=') ++i;
    while (i < T.size() && (T[i] == ' ' || T[i] == '\n')) ++i;
    if (i < T.size() && T[i] == '{') out.push_back(BracedAt(T, i));
  }
  return out;
}

// S without its // comments.
std::string WithoutComments(const std::string &S) {
  std::string out;
  for (std::size_t i = 0; i < S.size(); ++i) {
    if (S[i] == '/' && i + 1 < S.size() && S[i + 1] == '/') {
      while (i < S.size() && S[i] != '\n') ++i;
      if (i < S.size()) out += '\n';
      continue;
    }
    out += S[i];
  }
  return out;
}

// The place of Field among the data members of the structure body Body, or -1.
int FieldPlace(const std::string &Body, const std::string &Field) {
  std::vector<std::string> decls(1);
  int depth = 0;
  for (char c : WithoutComments(Body)) {
    if (c == '{' || c == '(') ++depth;
    if (c == '}' || c == ')') --depth;
    if (c == ';' && depth == 0) decls.emplace_back();
    else decls.back() += c;
  }
  int place = -1, members = 0;
  for (const std::string &decl : decls) {
    std::string m = Trim(decl);
    if (m.empty() || m.find('(') != std::string::npos || m.back() == ':' || m.starts_with("static ") ||
        m.starts_with("using ") || m.find(':') == m.size() - 1)
      continue;
    if (const std::size_t eq = m.find_first_of("={"); eq != std::string::npos) m = Trim(m.substr(0, eq));
    for (const std::string &one : TopLevelParts(m)) {
      const std::string d = Trim(one);
      if (IdentBefore(d, d.size()) == Field) place = members;
      ++members;
    }
  }
  return place;
}

// The numbers in place Place (or designated ".Field = N") of the rows of the array initializers.
void RowNumbers(const std::vector<std::string> &Inits, int Place, const std::string &Field, std::vector<int> &Out) {
  for (const std::string &init : Inits) {
    for (std::string r : TopLevelParts(WithoutComments(init))) {
      r = Trim(r);
      if (r.size() < 2 || r.front() != '{') continue;
      const std::vector<std::string> cells = TopLevelParts(r.substr(1, r.size() - 2));
      std::string cell = Place < static_cast<int>(cells.size()) ? Trim(cells[static_cast<std::size_t>(Place)]) : "";
      for (const std::string &c : cells)
        if (Trim(c).starts_with("." + Field)) cell = Trim(Trim(c).substr(Trim(c).find('=') + 1));
      // 0 stands for "no message" in a table.
      if (IsNumber(cell) && std::stoi(cell) != 0) Out.push_back(std::stoi(cell));
    }
  }
}

// The numbers of a table the argument reads from: "Table[i]" takes every
// number of the array Table of the file; "Row.Field" (or "Row->Field") the
// Field of each row of every array of the file's structures that have that
// field (declared in the file or its header), as a literal or a designated
// ".Field = N".
std::vector<int> TableNumbersOf(const std::string &Arg, const std::string &T, const std::string &Header = "") {
  std::vector<int> out;
  const std::string arg = Trim(Arg);
  if (const std::size_t b = arg.find('['); b != std::string::npos && arg.back() == ']') {
    const std::string name = Trim(arg.substr(0, b));
    if (name.empty() || !std::all_of(name.begin(), name.end(), IsIdentChar)) return out;
    for (const std::string &init : ArrayInitializers(T, name))
      for (const std::string &part : TopLevelParts(WithoutComments(init)))
        if (IsNumber(Trim(part)) && std::stoi(Trim(part)) != 0) out.push_back(std::stoi(Trim(part)));
    return out;
  }
  const std::size_t dot = arg.find_last_of(".>");
  if (dot == std::string::npos || dot == 0) return out;
  const std::string field = arg.substr(dot + 1);
  const std::string row = Trim(arg.substr(0, arg[dot] == '>' ? dot - 1 : dot));
  if (field.empty() || row.empty() || !std::all_of(field.begin(), field.end(), IsIdentChar) ||
      !std::all_of(row.begin(), row.end(), IsIdentChar))
    return out;
  for (const std::string *text : {&T, &Header}) {
    const std::string &D = *text;
    for (const char *kw : {"struct ", "class "}) {
      for (std::size_t at = D.find(kw); at != std::string::npos; at = D.find(kw, at + 1)) {
        if (at > 0 && IsIdentChar(D[at - 1])) continue;
        std::size_t i = at + std::char_traits<char>::length(kw);
        const std::string type = IdentAt(D, i);
        while (i < D.size() && D[i] == ' ') ++i;
        if (i >= D.size() || D[i] != '{') continue;
        const std::string body = BracedAt(D, i);
        const int place = FieldPlace(body, field);
        if (place < 0) continue;
        {
          // An array declared with the structure ("struct {...} Rows[] = ...").
          std::size_t k = i + body.size() + 2;
          const std::string array = IdentAt(D, k);
          if (!array.empty() && k < D.size() && D[k] == '[') RowNumbers(ArrayInitializers(D, array), place, field, out);
        }
        if (type.empty()) continue;
        for (const std::string *where : {&T, &Header}) {
          const std::string &W = *where;
          for (std::size_t u = W.find(type); u != std::string::npos; u = W.find(type, u + 1)) {
            if ((u > 0 && IsIdentChar(W[u - 1])) || (u + type.size() < W.size() && IsIdentChar(W[u + type.size()])))
              continue;
            std::size_t k = u + type.size();
            const std::string array = IdentAt(W, k);
            if (!array.empty() && k < W.size() && W[k] == '[')
              RowNumbers(ArrayInitializers(W, array), place, field, out);
          }
        }
      }
    }
  }
  return out;
}

std::vector<int> NumbersOf(const std::string &Arg, const std::string &FileText) {
  std::vector<std::string> parts = {Arg};
  if (const std::size_t q = Arg.find('?'); q != std::string::npos) {
    const std::size_t colon = Arg.find(':', q);
    parts = {Arg.substr(q + 1, colon - q - 1), colon == std::string::npos ? std::string() : Arg.substr(colon + 1)};
  }
  std::vector<int> out;
  for (std::string p : parts) {
    p = Trim(p);
    if (p.empty()) continue;
    if (std::all_of(p.begin(), p.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; })) {
      out.push_back(std::stoi(p));
    } else if (std::all_of(p.begin(), p.end(), IsIdentChar)) {
      if (const int v = ConstantOf(FileText, p); v >= 0) out.push_back(v);
    }
  }
  return out;
}

// The text of the header beside a source file ("x.cpp": "x.h"), empty when none.
std::string HeaderOf(const std::vector<TSource> &Sources, const std::string &Path) {
  if (!Path.ends_with(".cpp")) return {};
  const std::string h = Path.substr(0, Path.size() - 4) + ".h";
  for (const TSource &s : Sources)
    if (s.Path == h) return s.Text;
  return {};
}

struct TUse {
  int Number;
  std::string Where;
};

std::vector<TUse> MessageUses(const std::vector<TSource> &Sources) {
  const std::set<std::string> callees = MessageFunctions(Sources);
  std::vector<TUse> uses;
  for (const TSource &s : Sources) {
    const std::string &t = s.Text;
    for (std::size_t at = t.find('('); at != std::string::npos; at = t.find('(', at + 1)) {
      const std::string name = IdentBefore(t, at);
      if (name.empty() || !callees.count(name)) continue;
      const std::size_t start = at - name.size();
      if (start > 0 && (t[start - 1] == '.' || t[start - 1] == '>' || t[start - 1] == ':')) continue;  // another class's
      const std::string arg = FirstArgument(t, at + 1);
      if (Trim(arg).starts_with("int ")) continue;  // a declaration
      const int line = 1 + static_cast<int>(std::count(t.begin(), t.begin() + static_cast<std::ptrdiff_t>(at), '\n'));
      for (int n : NumbersOf(arg, t)) uses.push_back({n, s.Path + ":" + std::to_string(line)});
      for (int n : TableNumbersOf(arg, t, HeaderOf(Sources, s.Path)))
        uses.push_back({n, s.Path + ":" + std::to_string(line) + " (table)"});
    }
  }
  return uses;
}

TEST(MessageNumbers, EveryNumberTheSourcesUseHasATextInTheTable) {
  const std::vector<TSource> sources = ProgramSources(fs::path(PELLAM_SOURCE_DIR));
  const std::vector<TUse> uses = MessageUses(sources);
  std::set<int> seen;
  std::string missing;
  for (const TUse &u : uses) {
    seen.insert(u.Number);
    const bool inRange = (u.Number >= 1 && u.Number <= kLngStringCount) ||
                         (u.Number >= kOwnMessageFirst && u.Number <= kOwnMessageLast);
    if (!inRange || GetLngString(u.Number).starts_with(u"[message "))
      missing += "  message " + std::to_string(u.Number) + " at " + u.Where + "\n";
  }
  EXPECT_TRUE(missing.empty()) << "messages without a text:\n" << missing;
  // The scan reaches each way of naming a number: a direct call, a wrapper
  // (the filter actions' Msg), a constant of the file and both sides of "?:".
  for (int n : {159, 3030, 2441, 1387, 1388}) EXPECT_TRUE(seen.count(n)) << "the scan did not find message " << n;
}

// Every event of the log has a template: the table that maps events to
// message numbers has a text for each (event 0's is empty by design).
TEST(MessageNumbers, EveryLogEventHasATemplateText) {
  std::string missing;
  for (int id = 0; id < kEventIDCount; ++id) {
    const int n = EventMessageID(id);
    const std::u16string text = GetLngString(n);
    if (id == 0 ? !text.empty() : text.empty() || text.starts_with(u"[message "))
      missing += "  event " + std::to_string(id) + ": message " + std::to_string(n) + "\n";
  }
  EXPECT_TRUE(missing.empty()) << "events without a template text:\n" << missing;
  EXPECT_EQ(EventMessageID(kEventIDCount), -1);
  EXPECT_EQ(EventTemplate(kEventIDCount), u"???");
}

// The scan over tables: arrays of numbers and fields of structure rows, in
// the file or in its header; 0 stands for none.
TEST(MessageNumbers, TheScanTakesTheNumbersOfTables) {
  const std::vector<TSource> sources = {
      {"t.cpp", "constexpr int kIDs[3] = {\n    21, 0,\n    // a comment\n    22};\n"
                "struct TRow {\n  int A, B;  // two\n  const char *Name;\n  int Msg;\n};\n"
                "constexpr TRow kRows[] = {{1, 2, \"x, y\", 31}, {3, 4, \"z\", 0}, {.Msg = 32}};\n"
                "void F(int i) { GetLngString(kIDs[i]); for (auto &r : kRows) GetLngString(r.Msg);\n"
                "  struct { int Hint; } local[] = {{41}, {42}};\n  for (auto &l : local) GetLngString(l.Hint);\n"
                "  for (const TItem *p : items) GetLngString(p->Message); }\n"},
      {"t.h", "struct TItem {\n  int Message;\n};\ninline constexpr TItem kItems[] = {{51}};\n"},
  };
  std::vector<int> numbers;
  for (const TUse &u : MessageUses(sources)) numbers.push_back(u.Number);
  EXPECT_EQ(numbers, (std::vector<int>{21, 22, 31, 32, 41, 42, 51}));
}

// The scan itself over small sources: what it takes and what it leaves.
TEST(MessageNumbers, TheScanTakesLiteralsConstantsBranchesAndWrappers) {
  const std::vector<TSource> sources = {
      {"a.cpp", "std::u16string Msg(int N) { return GetLngString(N); }\n"
                "constexpr int kMsgGone = 77;\n"
                "void F(bool b) { Msg(11); GetLngString(b ? 12 : kMsgGone); GetLngStringDef(13, u\"x\");\n"
                "  GetLngString(Table[i]); other.Msg(99); GetLngString(N + 1); }\n"},
      {"b.cpp", "QString Lng(int n, const char16_t *D) { return Q(GetLngStringDef(n, D)); }\n"
                "void G() { Lng(14, u\"y\"); }\n"},
  };
  std::vector<int> numbers;
  for (const TUse &u : MessageUses(sources)) numbers.push_back(u.Number);
  EXPECT_EQ(numbers, (std::vector<int>{11, 12, 77, 13, 14}));
}

}  // namespace
