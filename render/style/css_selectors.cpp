/*
 * Turns the text of one CSS rule into selectors that can be matched and the declarations they
 * share. Parsing runs left to right and links every compound to the one on its left through
 * Parent, so LastPartSel ends on the rightmost. A selector before a comma becomes a link, the last
 * one is the main object itself, and the block's declarations land in the main's fstag. A
 * successful parse puts the links in the driver's Selectors; the caller must then push the main,
 * which keeps the list in source order. After a failed parse nothing is registered and the caller
 * still owns the main.
 */
#include "render/style/css_selectors.h"

#include <algorithm>

#include "foundation/text_utils.h"
#include "render/parse/list_pool.h"
#include "render/style/css_values.h"

namespace render {

namespace {

bool IsSeparator(char C) { return C == ' ' || C == '\n' || C == '\r' || C == '\t'; }
bool IsLetter(char C) { return (C >= 'a' && C <= 'z') || (C >= 'A' && C <= 'Z'); }

// Ends a type, class or identifier name.
bool EndsName(char C) { return IsSeparator(C) || std::string_view("+>[:#.,/}{").find(C) != std::string_view::npos; }

// A selector of more compounds than this is dropped: matching recurses once per compound.
constexpr int kMaxCompounds = 64;

std::string Unquoted(std::string_view V) {
  while (!V.empty() && IsSeparator(V.front())) V.remove_prefix(1);
  while (!V.empty() && IsSeparator(V.back())) V.remove_suffix(1);
  // Blanks go before the quotes do, so blanks inside quotes survive: [id=' q '] keeps " q " as its
  // value. One pair is removed, and only when both ends carry the same quote.
  if (V.size() >= 2 && (V.front() == '"' || V.front() == '\'') && V.back() == V.front()) V = V.substr(1, V.size() - 2);
  return std::string(V);
}

// The position after a quoted stretch starting at P (the end of T when unclosed).
std::size_t SkipQuoted(std::string_view T, std::size_t P) {
  const std::size_t E = T.find(T[P], P + 1);
  return E == std::string_view::npos ? T.size() : E + 1;
}

// The text with each comment replaced by one blank (an unclosed one runs to the end).
std::string WithoutComments(std::string_view T) {
  std::string Out;
  Out.reserve(T.size());
  for (std::size_t P = 0; P < T.size();) {
    if (T[P] == '"' || T[P] == '\'') {
      const std::size_t E = SkipQuoted(T, P);
      Out.append(T.substr(P, E - P));
      P = E;
    } else if (T[P] == '/' && P + 1 < T.size() && T[P + 1] == '*') {
      const std::size_t C = T.find("*/", P + 2);
      P = C == std::string_view::npos ? T.size() : C + 2;
      Out += ' ';
    } else {
      Out += T[P++];
    }
  }
  return Out;
}

}  // namespace

TStyleDriver::~TStyleDriver() {
  Destroing = true;
  // Links and mains are both deleted from this list, so nothing else may delete a selector once it
  // has been pushed.
  for (TCSSSelectorA *S : Selectors) delete S;
}

// Unlinks the chain in a loop, each step detaching Parent before its part is freed. Left to the
// members' own destructors, deletion would recurse once per compound.
TCSSSelectorA::~TCSSSelectorA() {
  std::unique_ptr<TCSSPartSelector> P = std::move(LastPartSel);
  while (P) P = std::move(P->Parent);
}

void TCSSPartSelector::AddAttrib(std::string_view Name, TCompAttrType Type, std::string_view Value) {
  TCond C{std::string(Name), Type, Unquoted(Value), UpperCaseAsciiA(Name), {}};
  // Filled in afterwards because it is derived from the value already stripped of blanks and
  // quotes.
  C.ValueUpper = UpperCaseAsciiA(C.Value);
  fConds.push_back(std::move(C));
}

void TCSSPartSelector::ParsingCondAttr(std::string_view Text) {
  // The first operator character decides the kind: "title" asks for presence, "title=x" for
  // equality, "title~=ell" becomes CATin with "ell", and "lang|=en" becomes CATlang with "en". A
  // "~" or "|" without "=" behind it falls back to presence of the name before it.
  const std::size_t Op = Text.find_first_of("=~|");
  if (Op == std::string_view::npos) {
    AddAttrib(Unquoted(Text), CAThave, {});
    return;
  }
  const std::string Name = Unquoted(Text.substr(0, Op));
  if (Text[Op] == '=') {
    AddAttrib(Name, CATequal, Text.substr(Op + 1));
  } else if (Op + 1 < Text.size() && Text[Op + 1] == '=') {
    AddAttrib(Name, Text[Op] == '~' ? CATin : CATlang, Text.substr(Op + 2));
  } else {
    AddAttrib(Name, CAThave, {});
  }
}

namespace {

// The length of a declaration's value without a trailing "!important".
std::size_t ValueWithoutImportant(std::string_view V) {
  const std::size_t Bang = V.rfind('!');
  if (Bang == std::string_view::npos) return V.size();
  std::string_view Rest = V.substr(Bang + 1);
  while (!Rest.empty() && (Rest.front() == ' ' || Rest.front() == '\t' || Rest.front() == '\r' || Rest.front() == '\n'))
    Rest.remove_prefix(1);
  while (!Rest.empty() && (Rest.back() == ' ' || Rest.back() == '\t' || Rest.back() == '\r' || Rest.back() == '\n'))
    Rest.remove_suffix(1);
  static constexpr std::string_view kImportant = "important";
  if (Rest.size() != kImportant.size()) return V.size();
  // Setting bit 0x20 folds ASCII capitals to small letters, so "! IMPORTANT" is recognised as
  // well.
  for (std::size_t i = 0; i < Rest.size(); ++i)
    if ((Rest[i] | 0x20) != kImportant[i]) return V.size();
  return Bang;
}

}  // namespace

TCSSSelectorMain::TCSSSelectorMain(TStyleDriver *ADriver)
    : TCSSSelectorA(ADriver), fstag(std::make_unique<TCssTag>(ADriver, nullptr, nullptr)) {}

TCSSSelectorMain::~TCSSSelectorMain() {
  if (LinkSelects > 0) UniList().DeleteList(LinkSelects);
}

// From and To are 1-based positions in Source, which is why the scan starts at From - 1. An empty
// block gives To < From and adds nothing.
void TCSSSelectorMain::parsingAttr(TCssTag &Target, std::string *Source, int From, int To, int Weight) {
  if (!Source || To < From) return;
  const std::string_view All(*Source);
  const std::size_t Last = std::min(All.size(), static_cast<std::size_t>(To));  // just past the block
  for (std::size_t P = static_cast<std::size_t>(From - 1); P < Last;) {
    // The declaration ends at the first ";" outside quotes and comments; a
    // comment counts as white space wherever it stands.
    std::size_t E = P;
    bool Commented = false;
    while (E < Last && All[E] != ';') {
      if (All[E] == '"' || All[E] == '\'') {
        // The search is cut at Last, so an unclosed quote ends with the block and cannot run into
        // the text behind it.
        E = std::min(Last, SkipQuoted(All.substr(0, Last), E));
      } else if (All[E] == '/' && E + 1 < Last && All[E + 1] == '*') {
        const std::size_t C = All.find("*/", E + 2);
        E = C == std::string_view::npos || C + 2 > Last ? Last : C + 2;
        Commented = true;
      } else {
        ++E;
      }
    }
    const std::string_view Decl = All.substr(P, E - P);
    const std::string Clean = Commented ? WithoutComments(Decl) : std::string();
    const std::string_view D = Commented ? std::string_view(Clean) : Decl;
    // The first colon divides name from value, so later colons, as in a URL, stay in the value. A
    // stretch without a colon or with an unknown property is skipped and the scan goes on.
    const std::size_t Colon = D.find(':');
    if (Colon != std::string_view::npos) {
      const TCssParam Param = CssPropertyByName(D.substr(0, Colon));
      if (Param != panill) {
        // "!important" marks the declaration, it is no part of the value.
        const std::size_t ValueLen = ValueWithoutImportant(D.substr(Colon + 1));
        // For "color:red !important" the text after the colon has 14 characters and ValueLen is 4,
        // so the mark was found.
        const bool Important = ValueLen < D.size() - Colon - 1;
        // Only a holder without a DtdTag, such as a rule's fstag, raises the driver's flag; an
        // element's own declaration leaves it alone.
        if (Important && Target.MyDriver && !Target.DtdTag) Target.MyDriver->ImportantRules = true;
        // Removing comments shifts the offsets, so a cleaned value is passed as text, while an
        // untouched one is given as a 1-based position and length in Source.
        const int V = Commented ? Target.strh->CreateText(D.substr(Colon + 1, ValueLen))
                                : Target.strh->CreateText(Source, static_cast<int>(P + Colon + 2),
                                                          static_cast<int>(ValueLen));
        // A refused declaration must give its text part back, or the part would stay in the holder
        // unused.
        if (!Target.CheckAndAddParam(Param, V, Important ? Weight + kImportantWeight : Weight))
          Target.strh->DelPart(V);
      }
    }
    P = E + 1;
  }
}

bool TCSSSelectorMain::parsing(const TStringHolder &Store, int RulePart, bool User) {
  std::string *Source;
  int Base, Len;
  Store.GetPart(RulePart, Source, Base, Len);
  const std::string_view T = Store.view(RulePart);
  const std::size_t N = T.size();
  int A = 0, B = 0, C = 0, Compounds = 0;
  TRelType Pending = RTdescendant;
  std::unique_ptr<TCSSPartSelector> Current;
  std::vector<TCSSSelectorLink *> Links;
  const auto Fail = [&Links] {
    for (TCSSSelectorLink *L : Links) delete L;
    return false;
  };
  // No compound is open: a class, identifier, pseudo-class or attribute
  // condition starts one for any element, behind the pending combinator.
  bool Between = true;
  // Makes sure a compound is open for a condition to attach to. In "p .note" the blank set
  // Between, so ".note" opens a "* " compound below p; in "p.note" it joins p. The implied "*"
  // adds no weight. Returns false past kMaxCompounds.
  const auto Universal = [&] {
    if (!Current || Between) {
      auto Part = std::make_unique<TCSSPartSelector>(this);
      Part->Tag = "* ";
      Part->RelType = Pending;
      Part->Parent = std::move(Current);
      Current = std::move(Part);
      Pending = RTdescendant;
      Between = false;
      ++Compounds;
    }
    return Compounds <= kMaxCompounds;
  };
  std::size_t P = 0;
  while (true) {
    const std::size_t Blanks = P;
    while (P < N && IsSeparator(T[P])) ++P;
    // Pending stays as it is, so in "a > b" the blank after ">" does not turn the child relation
    // back into a descendant one.
    if (P > Blanks) Between = true;
    if (P >= N) break;
    const char Ch = T[P];
    if (IsLetter(Ch) || Ch == '*') {
      std::size_t E = P;
      while (E < N && !EndsName(T[E])) ++E;
      auto Part = std::make_unique<TCSSPartSelector>(this);
      Part->Tag = std::string(T.substr(P, E - P)) + " ";
      Part->TagId = Part->Tag == "* " ? htidAll : TagIdByName(T.substr(P, E - P));
      Part->RelType = Pending;
      Part->Parent = std::move(Current);
      Current = std::move(Part);
      Pending = RTdescendant;
      Between = false;
      // A written "*" counts like a type name, so "*{}" weighs 10.
      ++C;
      if (++Compounds > kMaxCompounds) return Fail();
      P = E;
    } else if (Ch == '#' || Ch == '.') {
      std::size_t E = P + 1;
      while (E < N && !EndsName(T[E])) E = (T[E] == '"' || T[E] == '\'') ? SkipQuoted(T, E) : E + 1;
      // A class or identifier that runs to the end of the text, with no block after it, drops the
      // whole rule, links included.
      if (E >= N) return Fail();
      if (!Universal()) return Fail();
      if (Ch == '#') {
        Current->AddAttrib("ID", CATequal, T.substr(P + 1, E - P - 1));
        ++A;
      } else {
        Current->AddAttrib("CLASS", CATIn_Space, T.substr(P + 1, E - P - 1));
        ++B;
      }
      P = E;
    } else if (Ch == ':') {
      ++B;
      std::size_t E = P + 1;
      while (E < N && !EndsName(T[E]) && T[E] != '(') ++E;
      const std::string Name(T.substr(P + 1, E - P - 1));
      if (!Universal()) return Fail();
      if (UpperCaseAsciiA(Name) == "LANG") {
        const std::size_t Open = E < N && T[E] == '(' ? E + 1 : E;
        std::size_t Close = T.find(')', Open);
        if (Close == std::string_view::npos) Close = N;
        Current->AddAttrib("PSC_LANG", CATequal, T.substr(Open, Close - Open));
        E = std::min(N, Close + 1);
      } else {
        Current->AddAttrib(Name, CAThave, {});
      }
      P = E;
    } else if (Ch == '[') {
      ++B;
      std::size_t E = P + 1;
      while (E < N && T[E] != ']') E = (T[E] == '"' || T[E] == '\'') ? SkipQuoted(T, E) : E + 1;
      if (!Universal()) return Fail();
      Current->ParsingCondAttr(T.substr(P + 1, std::min(E, N) - P - 1));
      P = std::min(N, E + 1);
    } else if (Ch == '+' || Ch == '>') {
      Pending = Ch == '+' ? RTafter : RTchaild;
      Between = true;
      ++P;
    } else if (Ch == ',') {
      const int W = A * 1000 + B * 100 + C * 10;
      // An empty selector before a comma is passed over, whereas an empty last one fails the rule
      // below.
      if (W > 0 && Current) {
        auto *L = new TCSSSelectorLink(driver, this);
        L->LastPartSel = std::move(Current);
        L->Weight = User ? 9 : W;
        L->UserRule = User;
        Links.push_back(L);
      }
      Current.reset();
      A = B = C = Compounds = 0;
      Pending = RTdescendant;
      Between = true;
      ++P;
    } else if (Ch == '/' && P + 1 < N && T[P + 1] == '*') {
      const std::size_t E = T.find("*/", P + 2);
      P = E == std::string_view::npos ? N : E + 2;
    } else if (Ch == '{') {
      std::size_t E = P + 1;
      while (E < N && T[E] != '}') E = (T[E] == '"' || T[E] == '\'') ? SkipQuoted(T, E) : E + 1;
      E = std::min(E, N);
      // The positions leave out both braces, and an unclosed block reaches to the end of the text.
      // The weight passed is 0, plus kImportantWeight for marked declarations; the selector's own
      // weight is kept in Weight.
      parsingAttr(*fstag, Source, Base + static_cast<int>(P) + 1, Base + static_cast<int>(E) - 1, 0);
      break;
    } else {
      ++P;
    }
  }
  if (!Current) return Fail();
  LastPartSel = std::move(Current);
  // "#a.b.c p" gives A=1, B=2, C=1, hence 1210. User rules get 9 whatever they contain, below the
  // 10 of a single type name.
  Weight = User ? 9 : A * 1000 + B * 100 + C * 10;
  UserRule = User;
  if (!Links.empty() && LinkSelects <= 0) LinkSelects = UniList().NewList();
  // Registered only now that the rule cannot fail any more, since Fail deletes the links and would
  // leave dangling pointers in Selectors.
  for (TCSSSelectorLink *L : Links) {
    UniList().Add(LinkSelects, L);
    driver->Selectors.push_back(L);
  }
  return true;
}

}  // namespace render
