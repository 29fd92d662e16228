/*
 * Turns an expression string into a token tree and evaluates it to text. CalcExpression sets its
 * hooks on a TExpBuilder, whose Parse runs a TExpScanner over the text; parentheses and dotted
 * parts start further scanners on the same builder, so its token and depth counters cover the
 * whole expression. The tree is then evaluated by NumValue calls from the root down, and variables
 * and functions go back through Owner to the builder's hooks. The builder must therefore outlive
 * any evaluation of its tree. Errors travel as exceptions until CalcExpression turns them into one
 * of two fixed texts.
 */
#include "templates/expr_calc.h"

#include <cmath>
#include <limits>

#include "foundation/exceptions.h"
#include "foundation/report_except.h"
#include "foundation/text_format.h"

namespace {

bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }
bool IsLetter(char16_t c) { return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || c == u'_'; }
bool IsNameChar(char16_t c) { return IsLetter(c) || IsDigit(c); }
bool IsHexLetter(char16_t c) { return (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F'); }
bool IsOperatorChar(char16_t c) {
  // Each of these characters also has a one-character entry in kOperators. Keep the two in step:
  // ReadOperator answers esNone for a character the table lacks, and such a sign evaluates to 0.
  return std::u16string_view(u"!%&*+,-/:;<=>?\\^|~").find(c) != std::u16string_view::npos;
}

// A lower number binds tighter. "=" and "!=" rank behind "&&" while "==" ranks before it: 2==2&&1
// is (2==2)&&1 and gives 1, but 2=2&&1 is 2=(2&&1) and gives 0. "?" and ":" bind tighter than
// arithmetic, so a compound condition or branch needs its own parentheses.
int OperatorPriority(TExpOperator Op) {
  switch (Op) {
  case esNot: case esPlusPlus: case esMinusMinus: case esBoolNot: return 10;
  case esColon: return 15;
  case esQuestion: return 16;
  case esPower: return 17;
  case esMultiple: case esDivide: case esShr: case esShl: case esPercent: case esMod: return 20;
  case esPlus: case esMinus: case esAnd: case esOr: case esXor: return 30;
  case esGreat: case esLess: case esNotGreat: case esNotLess: case esEqualEqual: return 40;
  case esAndAnd: case esOrOr: case esXorXor: return 50;
  case esEqual: case esNotEqual: case esPlusEqual: case esMinusEqual: case esModEqual: case esOrEqual:
  case esAndEqual: case esEqualNot: case esXorEqual: return 80;
  case esComma: return 90;
  case esSemiColon: return 100;
  case esNone: return 0;
  }
  return 0;
}

struct TOperatorText {
  const char16_t *Text;
  TExpOperator Op;
};
// Two-character operators first, so that the longest match wins.
const TOperatorText kOperators[] = {
    {u"++", esPlusPlus}, {u"+=", esPlusEqual}, {u"--", esMinusMinus}, {u"-=", esMinusEqual},
    {u"**", esPower},    {u"\\=", esModEqual}, {u"&&", esAndAnd},     {u"&=", esAndEqual},
    {u"||", esOrOr},     {u"|=", esOrEqual},   {u"^^", esXorXor},     {u"^=", esXorEqual},
    {u"!=", esNotEqual}, {u"==", esEqualEqual}, {u"=>", esNotLess},   {u"<=", esNotGreat},
    {u"<>", esNotEqual}, {u"<<", esShl},       {u">=", esNotLess},    {u"><", esNotEqual},
    {u">>", esShr},      {u"+", esPlus},       {u"-", esMinus},       {u"*", esMultiple},
    {u"/", esDivide},    {u"%", esPercent},    {u"\\", esMod},        {u"&", esAnd},
    {u"|", esOr},        {u"^", esXor},        {u"~", esNot},         {u"!", esBoolNot},
    {u"=", esEqual},     {u"<", esLess},       {u">", esGreat},       {u",", esComma},
    {u";", esSemiColon}, {u"?", esQuestion},   {u":", esColon},
};

// The length of the longest prefix of S that reads as a decimal number
// (leading blanks, a sign, digits, "." with digits, an exponent) and its value.
std::size_t DecimalPrefix(const std::u16string &S, double &Value) {
  std::size_t i = 0, n = S.size();
  while (i < n && S[i] == u' ') ++i;
  // Only the ASCII characters recognised below are collected, so the casts to char lose nothing
  // and strtod sees exactly the accepted prefix.
  std::string digits;
  if (i < n && (S[i] == u'+' || S[i] == u'-')) digits += static_cast<char>(S[i++]);
  std::size_t mantissa = 0;
  while (i < n && IsDigit(S[i])) { digits += static_cast<char>(S[i++]); ++mantissa; }
  if (i < n && S[i] == u'.') {
    std::size_t j = i + 1;
    std::string frac;
    while (j < n && IsDigit(S[j])) frac += static_cast<char>(S[j++]);
    // A dot needs a digit on at least one side: "5." and ".5" are read whole, while a lone "."
    // leaves mantissa at 0 and gives length 0.
    if (!frac.empty() || mantissa > 0) {
      digits += '.';
      digits += frac;
      mantissa += frac.size();
      i = j;
    }
  }
  if (mantissa == 0) {
    Value = 0;
    return 0;
  }
  if (i < n && (S[i] == u'e' || S[i] == u'E')) {
    std::size_t j = i + 1;
    std::string ex = "e";
    if (j < n && (S[j] == u'+' || S[j] == u'-')) ex += static_cast<char>(S[j++]);
    // An "e" without digits after it is not part of the number: "2e" gives the value 2 and length
    // 1.
    if (j < n && IsDigit(S[j])) {
      while (j < n && IsDigit(S[j])) ex += static_cast<char>(S[j++]);
      digits += ex;
      i = j;
    }
  }
  Value = std::strtod(digits.c_str(), nullptr);
  return i;
}

std::int64_t Trunc(double V) {
  // Casting a double outside the int64 range is undefined behaviour, so it is refused first. The
  // test is written in the negative because every comparison with NaN is false, which makes NaN
  // throw as well.
  if (!(V > -9.2233720368547758e18 && V < 9.2233720368547758e18)) throw Exception("Invalid floating point operation");
  return static_cast<std::int64_t>(V);
}

double Checked(double V) {
  if (!std::isfinite(V)) throw Exception("Floating point overflow or invalid operation");
  return V;
}

}  // namespace

// The scanner and tree builder of one (sub-)expression.
class TExpScanner {
public:
  TExpScanner(TExpBuilder &B, const std::u16string &S) : fB(B), fS(S) {}

  std::unique_ptr<TExpToken> Run() {
    // The outermost expression is a level of its own, and each group or dotted part adds one while
    // it is being scanned. The matching decrement is skipped when an exception leaves Run; Parse
    // resets the counter for the next expression.
    if (++fB.fDepth > TExpBuilder::kMaxGroupDepth) throw EExpTooComplex();
    // An operand read before any operator waits in pending until an operator takes it as its left
    // child. From then on current is the operator inserted last, and it always lies on the right
    // edge of the tree.
    std::unique_ptr<TExpToken> root, pending;
    TExpSign *current = nullptr;
    while (fI < fS.size()) {
      char16_t c = fS[fI];
      std::unique_ptr<TExpToken> operand;
      if (c == u'$' || c == u'.' || IsDigit(c)) {
        operand = ReadNumber();
      } else if (c == u'"' || c == u'\'' || c == u'#') {
        operand = ReadString();
      } else if (c == u'(') {
        std::u16string inner;
        std::size_t start = fI;
        // An unmatched "(" has used up the text, so the scan ends with the tree built so far:
        // 4*(2+3 leaves "*" without a right child and gives 4.
        if (!ReadGroup(inner)) break;
        operand = MakeGroup(start, inner);
        if (!operand) continue;
      } else if (IsLetter(c)) {
        operand = ReadName();
        if (!operand) continue;
      } else if (IsOperatorChar(c)) {
        std::size_t start = fI;
        TExpOperator op = ReadOperator();
        // Only a variable that stands before the first operator takes "++" or "--" as a suffix.
        // Anywhere else the pair becomes an ordinary sign node, which evaluates to 0.
        if ((op == esPlusPlus || op == esMinusMinus) && !current && pending &&
            dynamic_cast<TExpVariable *>(pending.get())) {
          static_cast<TExpVariable *>(pending.get())->PostIncrement += op == esPlusPlus ? 1 : -1;
          continue;
        }
        auto sign = std::make_unique<TExpSign>();
        Count();
        sign->Owner = &fB;
        sign->Operator = op;
        sign->Priority = OperatorPriority(op);
        sign->V = fS.substr(start, fI - start);
        sign->Pos = static_cast<int>(start) + 1;
        // The raw pointer stays valid after sign is moved into the tree, since only the ownership
        // moves.
        TExpSign *o = sign.get();
        if (!current) {
          if (pending) {
            pending->Parent = o;
            o->Left = std::move(pending);
          }
          root = std::move(sign);
        } else if (current->Priority > o->Priority) {
          // The new operator binds tighter than current and takes over its right operand: in 1+2*3
          // the "*" takes 2 from "+" and becomes the right child of "+", giving 7. Right is still
          // empty before a prefix operator, as in 2*!0, which gives 2.
          if (current->Right) {
            current->Right->Parent = o;
            o->Left = std::move(current->Right);
          }
          o->Parent = current;
          current->Right = std::move(sign);
        } else {
          // Climbs past each ancestor that binds at least as tightly, then puts the new operator
          // in that place with the old subtree on its left. The "<=" makes equal priorities group
          // from the left: 2**3**2 is (2**3)**2, which is 64.
          TExpToken *t = current;
          while (t->Parent && t->Parent->Priority <= o->Priority) t = t->Parent;
          TExpToken *parent = t->Parent;
          // t is the right child of its parent because the climb started on the right edge. It has
          // to be moved out before the slot is refilled; storing sign first would destroy the
          // subtree.
          std::unique_ptr<TExpToken> taken = parent ? std::move(parent->Right) : std::move(root);
          taken->Parent = o;
          o->Left = std::move(taken);
          o->Parent = parent;
          if (parent)
            parent->Right = std::move(sign);
          else
            root = std::move(sign);
        }
        current = o;
        continue;
      } else {
        // Blanks, a stray ")" and other characters that start no token are skipped silently, so a
        // text such as "{}" yields no tree at all.
        ++fI;
        continue;
      }
      if (!operand) continue;
      operand->Owner = &fB;
      if (current) {
        operand->Parent = current;
        // A second operand without an operator between replaces the first: 1+2 3 gives 4, and 1 2
        // gives 2.
        current->Right = std::move(operand);
      } else {
        pending = std::move(operand);
      }
    }
    --fB.fDepth;
    if (root) return root;
    return pending;
  }

private:
  void Count() {
    // A chain such as 1+1+1 makes a tree as deep as its number of operators, so this bound also
    // limits the recursion of NumValue and of the destructors.
    if (++fB.fTokens > TExpBuilder::kMaxTokens) throw EExpTooComplex();
  }

  std::unique_ptr<TExpToken> ReadNumber() {
    std::size_t start = fI;
    bool hex = false, dot = false, exp = false;
    if (fS[fI] == u'$') {
      hex = true;
      ++fI;
    } else if (fS[fI] == u'0' && fI + 1 < fS.size() && (fS[fI + 1] == u'x' || fS[fI + 1] == u'X')) {
      hex = true;
      fI += 2;
    }
    while (fI < fS.size()) {
      char16_t c = fS[fI];
      if (IsDigit(c) || (hex && IsHexLetter(c))) {
        ++fI;
      } else if (!hex && c == u'.' && !dot && !exp) {
        dot = true;
        ++fI;
      } else if (!hex && (c == u'e' || c == u'E') && !exp) {
        std::size_t j = fI + 1;
        // The "e" belongs to the number only when digits follow, with or without a sign. In "2e+x"
        // the number ends after 2, and "e" is then read as a name.
        if (j < fS.size() && (fS[j] == u'+' || fS[j] == u'-') && j + 1 < fS.size() && IsDigit(fS[j + 1])) ++j;
        if (j < fS.size() && IsDigit(fS[j])) {
          exp = true;
          fI = j;
        } else {
          break;
        }
      } else {
        break;
      }
    }
    auto v = std::make_unique<TExpValue>();
    Count();
    v->V = fS.substr(start, fI - start);
    v->Pos = static_cast<int>(start) + 1;
    std::size_t used = DecimalPrefix(v->V, v->RV);
    // The token is a number only if DecimalPrefix reads it to its last character. Otherwise it
    // counts as a string, and RV keeps the value of the prefix that could be read, 0 when there is
    // none.
    v->ExpType = used == v->V.size() && used > 0 ? xpNumber : xpString;
    v->SV = v->V;
    return v;
  }

  // A quoted piece from fI (at the quote): its text; fI after it.
  std::u16string ReadQuoted() {
    char16_t q = fS[fI++];
    std::u16string text;
    while (fI < fS.size()) {
      if (fS[fI] == q) {
        // A doubled quote stands for one quote inside the text, so 'a''b' reads as a'b. A piece
        // that is never closed runs to the end of the expression.
        if (fI + 1 < fS.size() && fS[fI + 1] == q) {
          text += q;
          fI += 2;
          continue;
        }
        ++fI;
        return text;
      }
      text += fS[fI++];
    }
    return text;
  }

  std::unique_ptr<TExpToken> ReadString() {
    std::size_t start = fI;
    std::u16string text;
    // Adjoining pieces form a single string token: 'a'#66 gives aB. RV is left at 0, so a string
    // takes part in arithmetic as 0.
    while (fI < fS.size()) {
      char16_t c = fS[fI];
      if (c == u'"' || c == u'\'') {
        text += ReadQuoted();
      } else if (c == u'#') {
        ++fI;
        std::uint32_t code = 0;
        bool any = false;
        while (fI < fS.size() && IsDigit(fS[fI])) {
          // Further digits are read but no longer added once code reaches 0x110000, which keeps
          // the multiplication far from overflowing 32 bits.
          if (code < 0x110000) code = code * 10 + (fS[fI] - u'0');
          any = true;
          ++fI;
        }
        // "#" without digits, or with the code 0, gives a blank.
        text += any && code != 0 ? static_cast<char16_t>(code & 0xFFFF) : u' ';
      } else {
        break;
      }
    }
    auto v = std::make_unique<TExpValue>();
    Count();
    v->V = fS.substr(start, fI - start);
    v->Pos = static_cast<int>(start) + 1;
    v->SV = text;
    v->ExpType = xpString;
    return v;
  }

  // From "(" at fI to its matching ")": Inner is the text between; false
  // (and the rest consumed) when unmatched.
  bool ReadGroup(std::u16string &Inner) {
    std::size_t start = fI++;
    int depth = 1;
    while (fI < fS.size()) {
      char16_t c = fS[fI];
      // Quoted pieces are skipped whole, so a bracket inside quotes does not change the depth.
      if (c == u'"' || c == u'\'') {
        ReadQuoted();
        continue;
      }
      ++fI;
      if (c == u'(') {
        ++depth;
      } else if (c == u')' && --depth == 0) {
        // fI is already past the closing bracket, so 2 comes off for the pair: for "(1+2)" at 0,
        // fI is 5 and Inner has 3 characters.
        Inner = fS.substr(start + 1, fI - start - 2);
        return true;
      }
    }
    return false;
  }

  static bool IsBlankText(const std::u16string &S) { return S.find_first_not_of(u' ') == std::u16string::npos; }

  std::unique_ptr<TExpToken> MakeGroup(std::size_t Start, const std::u16string &Inner) {
    // Empty or blank brackets make no token. Run then goes on as if they were not there, and
    // ReadName leaves Params empty for f().
    if (IsBlankText(Inner)) return nullptr;
    auto g = std::make_unique<TExpExpression>();
    Count();
    g->V = fS.substr(Start, fI - Start);
    g->Pos = static_cast<int>(Start) + 1;
    g->ExpType = xpValue;
    // Exp stays null when the inner text holds no token; the group still counts as an operand and
    // evaluates to 0.
    g->Exp = SubParse(Inner);
    if (g->Exp) g->Exp->Parent = nullptr;
    return g;
  }

  std::unique_ptr<TExpToken> SubParse(const std::u16string &Text) {
    // The nested scanner holds Text by reference and finishes before this call returns. Its token
    // positions count from the start of Text, not of the whole expression.
    TExpScanner sub(fB, Text);
    return sub.Run();
  }

  std::unique_ptr<TExpToken> ReadName() {
    std::size_t start = fI;
    std::u16string name;
    while (fI < fS.size()) {
      if (IsNameChar(fS[fI])) {
        name += fS[fI++];
        continue;
      }
      std::size_t j = fI;
      while (j < fS.size() && fS[j] == u' ') ++j;
      // Blanks between name characters are dropped and the name goes on, so "unit price" becomes
      // unitprice. Trailing blanks are passed over too, which makes "f (x)" a call.
      if (j > fI && j < fS.size() && IsNameChar(fS[j])) {
        fI = j;
        continue;
      }
      fI = j;
      break;
    }
    if (fI < fS.size() && fS[fI] == u'(') {
      std::size_t gstart = fI;
      std::u16string inner;
      if (!ReadGroup(inner)) return nullptr;
      auto f = std::make_unique<TExpFunction>();
      Count();
      f->Owner = &fB;
      f->V = name;
      f->ExpType = xpFunction;
      f->Pos = static_cast<int>(start) + 1;
      // The whole bracketed text becomes one parameter, commas included: f(x, y) passes a single
      // group whose tree has the comma as its root. It is not evaluated before the hook is called.
      if (auto g = MakeGroup(gstart, inner)) {
        g->Owner = &fB;
        f->Params.push_back(std::move(g));
      }
      return f;
    }
    auto v = std::make_unique<TExpVariable>();
    Count();
    v->V = name;
    v->ExpType = xpValue;
    v->Pos = static_cast<int>(start) + 1;
    while (fI < fS.size() && fS[fI] == u'.') {
      std::size_t partStart = fI + 1;
      if (partStart >= fS.size()) break;
      char16_t c = fS[partStart];
      fI = partStart;
      if (c == u'"' || c == u'\'') {
        ReadQuoted();
      } else if (c == u'(') {
        std::u16string inner;
        if (!ReadGroup(inner)) break;
      } else if (c == u'$' || IsDigit(c)) {
        ++fI;
        while (fI < fS.size() && IsDigit(fS[fI])) ++fI;
      } else if (IsLetter(c)) {
        while (fI < fS.size() && (IsNameChar(fS[fI]) || fS[fI] == u' ')) ++fI;
        if (fI < fS.size() && fS[fI] == u'(') {
          std::u16string inner;
          ReadGroup(inner);
        }
      } else {
        fI = partStart - 1;
        break;
      }
      std::u16string part = fS.substr(partStart, fI - partStart);
      // V collects the text of the parts without the dots but with their quotes, while Index
      // receives each part as a parsed token of its own.
      v->V += part;
      if (auto t = SubParse(part)) {
        t->Owner = &fB;
        v->Index.push_back(std::move(t));
      }
    }
    return v;
  }

  TExpOperator ReadOperator() {
    for (const auto &o : kOperators) {
      std::u16string_view t(o.Text);
      // At the end of the text compare sees a shorter piece, which cannot equal a two-character
      // operator, so the one-character entry is found instead.
      if (fS.compare(fI, t.size(), t.data(), t.size()) == 0) {
        fI += t.size();
        return o.Op;
      }
    }
    // Moving on even without a match keeps Run from looping on the same character for ever.
    ++fI;
    return esNone;
  }

  TExpBuilder &fB;
  const std::u16string &fS;
  std::size_t fI = 0;
};

// ---- Tokens

bool TExpToken::IsString() { return (Left && Left->IsString()) || (Right && Right->IsString()); }
double TExpToken::NumLeft(double Def) { return Left ? Left->NumValue() : Def; }
double TExpToken::NumRight(double Def) { return Right ? Right->NumValue() : Def; }

// A missing operand is replaced by the default passed to NumLeft or NumRight: -3 is 0-3, and 4* is
// 4*1. Comparisons look at numeric values only, so two plain string operands compare equal as 0
// and 0.
double TExpSign::NumValue() {
  switch (Operator) {
  case esPlus: return Checked(NumLeft(0) + NumRight(0));
  case esMinus: return Checked(NumLeft(0) - NumRight(0));
  case esMultiple: return Checked(NumLeft(1) * NumRight(1));
  case esDivide: {
    double l = NumLeft(1), r = NumRight(1);
    if (r == 0) throw Exception("Floating point division by zero");
    return Checked(l / r);
  }
  case esPower: return Checked(std::pow(NumLeft(1), NumRight(1)));
  case esMod: {
    std::int64_t l = Trunc(NumLeft(0)), r = Trunc(NumRight(1));
    if (r == 0) throw Exception("Division by zero");
    if (r == -1) return 0;  // INT64_MIN % -1 would trap
    return static_cast<double>(l % r);
  }
  case esAnd: return static_cast<double>(Trunc(NumLeft(0)) & Trunc(NumRight(0)));
  case esOr: return static_cast<double>(Trunc(NumLeft(0)) | Trunc(NumRight(0)));
  case esXor: return static_cast<double>(Trunc(NumLeft(0)) ^ Trunc(NumRight(0)));
  case esNot: return static_cast<double>(~Trunc(NumRight(0)));
  case esShl: {
    auto l = static_cast<std::uint64_t>(Trunc(NumLeft(0)));
    // The mask keeps the count in 0 to 63, since shifting a 64-bit value by 64 or more is
    // undefined: 1<<64 gives 1. Shifting as unsigned keeps the sign bit out of the rules for
    // signed overflow.
    auto r = static_cast<std::uint64_t>(Trunc(NumRight(1))) & 63;
    return static_cast<double>(static_cast<std::int64_t>(l << r));
  }
  case esShr: {
    auto l = static_cast<std::uint64_t>(Trunc(NumLeft(0)));
    auto r = static_cast<std::uint64_t>(Trunc(NumRight(1))) & 63;
    // The shift is on the unsigned value, so zeros come in from the left: (-1)>>63 gives 1, not
    // -1.
    return static_cast<double>(static_cast<std::int64_t>(l >> r));
  }
  // The right side is evaluated only if the left is not 0, so 0&&1/0 gives 0 without an error and
  // hooks on the right are not called.
  case esAndAnd: return NumLeft(0) != 0 && NumRight(0) != 0 ? 1 : 0;
  case esOrOr: return NumLeft(0) != 0 || NumRight(0) != 0 ? 1 : 0;
  case esXorXor: {
    // Both sides are always needed here, unlike in the two cases above.
    bool l = NumLeft(0) != 0, r = NumRight(0) != 0;
    return l != r ? 1 : 0;
  }
  case esBoolNot: return NumRight(0) == 0 ? 1 : 0;
  case esEqual: case esEqualEqual: return NumLeft(0) == NumRight(0) ? 1 : 0;
  case esNotEqual: return NumLeft(0) != NumRight(0) ? 1 : 0;
  case esGreat: return NumLeft(0) > NumRight(0) ? 1 : 0;
  case esLess: return NumLeft(0) < NumRight(0) ? 1 : 0;
  case esNotGreat: return NumLeft(0) <= NumRight(0) ? 1 : 0;
  case esNotLess: return NumLeft(0) >= NumRight(0) ? 1 : 0;
  case esComma: case esSemiColon: {
    // The left side is evaluated even when its value is dropped, so its hooks run and its errors
    // still count. Without a right side its value is the result: 1; gives 1.
    double l = NumLeft(0);
    return Right ? Right->NumValue() : l;
  }
  case esQuestion: {
    double l = NumLeft(0);
    // ":" ranks just before "?", so it ends up as the right child of "?" with the two branches
    // below it. Only the chosen branch is evaluated: with x at 0, x?1e999:2 gives 2 and never
    // meets the overflow.
    auto *colon = dynamic_cast<TExpSign *>(Right.get());
    if (colon && colon->Operator == esColon) return l != 0 ? colon->NumLeft(0) : colon->NumRight(0);
    return l != 0 ? NumRight(0) : 0;
  }
  default: return 0;
  }
}

double TExpVariable::NumValue() {
  double n = 0;
  std::u16string s;
  // Nothing is cached: NumValue, StrValue and IsString each ask the hook again, so a hook with
  // side effects runs once per request.
  if (Owner) Owner->GetVar(V, Index, n, s);
  return n;
}

std::u16string TExpVariable::StrValue() {
  double n = 0;
  std::u16string s;
  if (Owner) Owner->GetVar(V, Index, n, s);
  return s;
}

bool TExpVariable::IsString() {
  std::u16string s = StrValue();
  if (s.empty()) return false;
  double v;
  // Text counts as numeric only when DecimalPrefix reads all of it: "12" does, "12 kg" does not.
  return DecimalPrefix(s, v) != s.size();
}

double TExpFunction::NumValue() {
  double n = 0;
  std::u16string s;
  if (Owner) Owner->Call(V, Params, n, s);
  return n;
}

std::u16string TExpFunction::StrValue() {
  double n = 0;
  std::u16string s;
  if (Owner) Owner->Call(V, Params, n, s);
  return s;
}

// ---- Builder

void TExpBuilder::Call(const std::u16string &AName, const TExpTokenList &AParams, double &N, std::u16string &S) {
  // Without a hook N and S keep the 0 and the empty text that the token set beforehand.
  if (OnCall) OnCall(*this, AName, AParams, N, S);
}
void TExpBuilder::GetVar(const std::u16string &AName, const TExpTokenList &AIndex, double &N, std::u16string &S) {
  if (OnGetVar) OnGetVar(*this, AName, AIndex, N, S);
}
void TExpBuilder::SetVar(const std::u16string &AName, const TExpTokenList &AIndex, double &N, std::u16string &S) {
  if (OnSetVar) OnSetVar(*this, AName, AIndex, N, S);
}
void TExpBuilder::IncVar(const std::u16string &AName, const TExpTokenList &AIndex, int AIncrement) {
  if (OnIncrement) OnIncrement(*this, AName, AIndex, AIncrement);
}

std::unique_ptr<TExpToken> TExpBuilder::Parse(const std::u16string &AExpression) {
  // Both counters start afresh for each expression, which lets one builder parse again even after
  // EExpTooComplex.
  fTokens = 0;
  fDepth = 0;
  TExpScanner scanner(*this, AExpression);
  return scanner.Run();
}

namespace {

// The value as text with the user's decimal separator: "0" for zero, two
// decimals for tiny values, else six decimals without the trailing zeros
// and separator.
std::u16string FormatResult(double V) {
  if (V == 0) return FormatW(u"%.0f", {V});
  if (std::fabs(V) <= 0.0000009) return FormatW(u"%f", {V});
  std::u16string s = FormatW(u"%.6f", {V});
  while (!s.empty() && s.back() == u'0') s.pop_back();
  // The separator stops the removal of zeros, so those of the integer part survive: 7 goes from
  // "7.000000" to "7." and then to "7". The separator is recognised as a character that cannot
  // belong to a number, whichever one the user has set.
  auto keep = [](char16_t c) { return c == u'+' || c == u'-' || IsDigit(c) || IsHexLetter(c); };
  while (s.size() > 1 && !keep(s.back())) s.pop_back();
  if (s.empty()) return u"0";
  return s;
}

}  // namespace

std::u16string CalcExpression(const std::u16string &AExpression, const TExpFunctionRequest &OnGetVar,
                              const TExpFunctionRequest &OnCall) {
  TExpBuilder builder;
  builder.OnGetVar = OnGetVar;
  builder.OnCall = OnCall;
  std::unique_ptr<TExpToken> root;
  // EExpTooComplex does not derive from std::exception and has its own handler, which answers
  // without writing to the log. Other exceptions, those of the hooks included, are logged first.
  try {
    root = builder.Parse(AExpression);
    if (!root) return u"Error in expression";
    // Operators check their own results, but a literal, variable or function does not; this outer
    // check catches an expression that is just 1e999.
    return FormatResult(Checked(root->NumValue()));
  } catch (const EExpTooComplex &) {
    return u"Error in expression";
  } catch (const std::exception &E) {
    WriteExLog(u"ExprCalc", u"1", &E);
    return u"Calculation error";
  } catch (...) {
    WriteExLog(u"ExprCalc", u"1", nullptr);
    return u"Calculation error";
  }
}
