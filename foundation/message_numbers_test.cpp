// Every message number that the program's sources hand to the message table
// has a text in the built-in table. The scan reads each source file of the
// checkout (tests left out) and takes the first argument of every call of
// GetLngString, GetLngStringDef and of each wrapper of them written as
// "Name(int N ...) { ... GetLngString(N) ... }": a number, a constant of the
// file ("kMsgX = 123"), or the numbers either side of a "?:".

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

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
