/*
 * Finds characters, words and quoted stretches in 8-bit strings with plain left-to-right loops
 * that keep no state between calls. The scanners over a view all take their end from LastOf, so a
 * last of 0 means the same in each; the others are given their bounds or derive them from the
 * string's size. Positions passed in and out are 1-based and become 0-based just before the string
 * is read.
 */
#include "render/parse/pars_str.h"

#include <algorithm>

namespace render {

namespace {
bool In(std::string_view Set, char C) { return Set.find(C) != std::string_view::npos; }
char At(const std::string &S, int P) { return S[static_cast<std::size_t>(P - 1)]; }
// A last beyond the end is cut to the length. An 11-character string with last 0 is scanned up to
// position 10; an empty one gives -1, so the loops do not run.
int LastOf(const TParsStr &V) {
  const int N = static_cast<int>(V.ps->size());
  return std::min(V.last == 0 ? N - 1 : V.last, N);
}
bool IsQuote(char C) { return C == '"' || C == '\''; }
}  // namespace

TParsStr MakeParsStr(const std::string &S, int First, int Last) { return TParsStr{&S, First, Last}; }

int FindCharOf(const TParsStr &V, std::string_view Set) {
  for (int P = std::max(1, V.ind); P <= LastOf(V); ++P)
    if (In(Set, At(*V.ps, P))) return P;
  return 0;
}

int SkipCharsOf(const TParsStr &V, std::string_view Set) {
  for (int P = std::max(1, V.ind); P <= LastOf(V); ++P)
    if (!In(Set, At(*V.ps, P))) return P;
  return 0;
}

std::string FirstWord(const TParsStr &V, int &Start, int &End) {
  Start = SkipCharsOf(V, kBlanks);
  if (!Start) {
    End = 0;
    return {};
  }
  End = Start;
  while (End + 1 <= LastOf(V) && !In(kBlanks, At(*V.ps, End + 1))) ++End;
  return V.ps->substr(static_cast<std::size_t>(Start - 1), static_cast<std::size_t>(End - Start + 1));
}

std::string WordBetween(const TParsStr &V, std::string_view Skip, std::string_view Stop) {
  const int S = SkipCharsOf(V, Skip);
  if (!S) return {};
  // E stops one past the word, on the Stop character or just after LastOf, hence the length E - S
  // without a + 1.
  int E = S;
  while (E <= LastOf(V) && !In(Stop, At(*V.ps, E))) ++E;
  return V.ps->substr(static_cast<std::size_t>(S - 1), static_cast<std::size_t>(E - S));
}

bool QuoteParity(const std::string &S, int From, int To) {
  int N = 0;
  for (int P = std::max(1, From); P <= std::min(To, static_cast<int>(S.size())); ++P) N += At(S, P) == '"';
  return N % 2 == 1;
}

int FindCharOutsideQuotes(const std::string &S, char Ch, int From, int To) {
  To = std::min(To, static_cast<int>(S.size()));
  for (int P = std::max(1, From); P <= To; ++P) {
    const char C = At(S, P);
    // Tested before the quote rule, so Ch is found even when it is itself a quote.
    if (C == Ch) return P;
    if (IsQuote(C) && P != From && (In(":=,", At(S, P - 1)) || In(kBlanks, At(S, P - 1)))) {
      int Q = P + 1;
      const int Limit = std::min(To, P + 512);
      while (Q <= Limit && At(S, Q) != C) ++Q;
      if (Q <= Limit) {
        // Resume after the closing quote. In a=">"> the quote at 3 closes at 5, so the ">" at 4 is
        // passed over and the one at 6 is found.
        P = Q;
        continue;
      }
      if (To - P < 512) return 0;
    }
  }
  return 0;
}

int FindQuoteEnd(const std::string &S, std::string_view Skip, char Quote, int To, int From) {
  To = std::min(To, static_cast<int>(S.size()));
  int P = std::max(1, From);
  while (P <= To && In(Skip, At(S, P))) ++P;
  for (; P <= To; ++P)
    if (At(S, P) == Quote) return P;
  return 0;
}

int FindOutsideQuotes(const std::string &S, std::string_view Skip, std::string_view Stop, int To, int From) {
  To = std::min(To, static_cast<int>(S.size()));
  int P = std::max(1, From);
  while (P <= To && In(Skip, At(S, P))) ++P;
  // Quotes are tested before Stop, so a quote listed in Stop never ends the search.
  for (; P <= To; ++P) {
    const char C = At(S, P);
    if (IsQuote(C)) {
      int Q = P + 1;
      while (Q <= To && At(S, Q) != C) ++Q;
      if (Q > To) return To;
      P = Q;
    } else if (In(Stop, C)) {
      return P;
    }
  }
  // To also comes back when the character at To is a Stop character, so the result alone does not
  // tell a match there from no match.
  return To;
}

int NextBlankOutsideQuotes(const TParsStr &V) { return FindOutsideQuotes(*V.ps, " ", kBlanks, LastOf(V), V.ind); }

// When nothing but characters of Set is left, Pos ends at the size plus one and the length is 0.
int AttrTokenLength(const std::string &S, std::string_view Set, int &Pos) {
  const int N = static_cast<int>(S.size());
  Pos = std::max(1, Pos);
  while (Pos <= N && In(Set, At(S, Pos))) ++Pos;
  int E = Pos;
  while (E <= N && !In(Set, At(S, E))) ++E;
  return E - Pos;
}

std::string NextToken(std::string &Text, std::string_view Set) {
  std::size_t B = 0;
  while (B < Text.size() && In(Set, Text[B])) ++B;
  std::size_t E = B;
  while (E < Text.size() && !In(Set, Text[E])) ++E;
  std::string Token = Text.substr(B, E - B);
  Text.erase(0, E);
  return Token;
}

std::string TailFrom(const std::string &S, int Pos) {
  if (Pos < 1) Pos = 1;
  return Pos > static_cast<int>(S.size()) ? std::string() : S.substr(static_cast<std::size_t>(Pos - 1));
}

namespace {
template <typename V>
int ScanChars(V S, int From, V Wanted, V Allowed, V Stop, bool ValueScan) {
  const int Last = static_cast<int>(S.size()) - 1;
  for (int P = std::max(1, From); P <= Last; ++P) {
    const auto C = S[static_cast<std::size_t>(P - 1)];
    // Wanted goes first, so a wanted character counts even when Allowed does not list it or Stop
    // does.
    if (Wanted.find(C) != V::npos) return P;
    if (!Stop.empty() && Stop.find(C) != V::npos) return Wanted.empty() ? P : 0;
    if (!Allowed.empty() && Allowed.find(C) == V::npos) return ValueScan && Wanted.empty() && Stop.empty() ? P : 0;
  }
  return 0;
}
}  // namespace

int ScanCharsA(std::string_view S, int From, std::string_view Wanted, std::string_view Allowed,
               std::string_view Stop, bool ValueScan) {
  return ScanChars(S, From, Wanted, Allowed, Stop, ValueScan);
}

int ScanCharsW(std::u16string_view S, int From, std::u16string_view Wanted, std::u16string_view Allowed,
               std::u16string_view Stop, bool ValueScan) {
  return ScanChars(S, From, Wanted, Allowed, Stop, ValueScan);
}

}  // namespace render
