#pragma once
// The expression evaluator: a single left-to-right scan turns a line such as
// 2*(3+4)/5 into tokens, each operator is inserted into a binary tree by its
// priority, and the tree is evaluated in floating point. Variables and
// functions are answered by hooks; without hooks they are 0. CalcExpression
// formats the value as text, or answers "Error in expression" (no tree, or
// the expression is too long or nested too deeply) or "Calculation error"
// (division or remainder by zero, a non-finite result, a failing hook).

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

enum TExpType { xpNone, xpFunction, xpValue, xpString, xpNumber };

enum TExpOperator {
  esNone, esPlus, esMinus, esMultiple, esDivide, esAnd, esOr, esXor, esNot, esAndAnd, esOrOr, esXorXor,
  esEqual, esNotEqual, esPlusEqual, esMinusEqual, esGreat, esLess, esShr, esShl, esNotGreat, esNotLess,
  esPlusPlus, esMinusMinus, esComma, esQuestion, esColon, esPower, esPercent, esMod, esModEqual,
  esSemiColon, esBoolNot, esEqualEqual, esOrEqual, esAndEqual, esEqualNot, esXorEqual
};

class TExpBuilder;
class TExpToken;
using TExpTokenList = std::vector<std::unique_ptr<TExpToken>>;

// A tree node: an operand or an operator with its two children.
class TExpToken {
public:
  virtual ~TExpToken() = default;
  virtual void PostCalc() {}
  virtual double NumValue() = 0;
  virtual std::u16string StrValue() = 0;
  // True when a child is a string.
  virtual bool IsString();
  double NumLeft(double Def);
  double NumRight(double Def);

  TExpBuilder *Owner = nullptr;
  TExpToken *Parent = nullptr;
  TExpType ExpType = xpNone;
  std::int32_t Priority = 2147483647;
  std::unique_ptr<TExpToken> Left, Right;
  std::u16string V;  // the token's source text
  int Pos = 0;       // 1-based, just after the token's first character
};

class TExpSign : public TExpToken {
public:
  double NumValue() override;
  std::u16string StrValue() override { return std::u16string(); }
  TExpOperator Operator = esNone;
};

class TExpValue : public TExpToken {
public:
  double NumValue() override { return RV; }
  std::u16string StrValue() override { return SV; }
  bool IsString() override { return ExpType != xpNumber; }
  std::u16string SV;
  double RV = 0;
};

class TExpVariable : public TExpToken {
public:
  double NumValue() override;
  std::u16string StrValue() override;
  bool IsString() override;
  TExpTokenList Index;  // the dotted parts
  int PostIncrement = 0;  // counted by a trailing "++" or "--", never applied
};

class TExpFunction : public TExpToken {
public:
  double NumValue() override;
  std::u16string StrValue() override;
  bool IsString() override { return false; }
  TExpTokenList Params;  // none, or the one parenthesised argument group
};

class TExpExpression : public TExpToken {
public:
  double NumValue() override { return Exp ? Exp->NumValue() : 0; }
  std::u16string StrValue() override { return Exp ? Exp->StrValue() : std::u16string(); }
  bool IsString() override { return Exp && Exp->IsString(); }
  std::unique_ptr<TExpToken> Exp;
};

// A variable or function request: the builder, the name, the index parts or
// parameters; N and S in and out (0 and empty beforehand).
using TExpFunctionRequest =
    std::function<void(TExpBuilder &Sender, const std::u16string &Name, const TExpTokenList &L, double &N,
                       std::u16string &S)>;
using TExpVariableIncrement =
    std::function<void(TExpBuilder &Sender, const std::u16string &Name, const TExpTokenList &L, int Increment)>;

// Thrown by Parse when the expression has more tokens or deeper groups than
// the evaluator accepts.
struct EExpTooComplex {};

class TExpBuilder {
public:
  virtual ~TExpBuilder() = default;
  virtual void Call(const std::u16string &AName, const TExpTokenList &AParams, double &N, std::u16string &S);
  virtual void GetVar(const std::u16string &AName, const TExpTokenList &AIndex, double &N, std::u16string &S);
  virtual void SetVar(const std::u16string &AName, const TExpTokenList &AIndex, double &N, std::u16string &S);
  virtual void IncVar(const std::u16string &AName, const TExpTokenList &AIndex, int AIncrement);
  // The token tree of the expression, or nullptr when it holds no token.
  // Raises EExpTooComplex past kMaxTokens tokens or kMaxGroupDepth nested groups.
  std::unique_ptr<TExpToken> Parse(const std::u16string &AExpression);

  TExpFunctionRequest OnGetVar, OnSetVar, OnCall;
  TExpVariableIncrement OnIncrement;

  // Bounds on expressions that come from other people: every token of the
  // whole expression counts, groups and dotted parts included.
  static constexpr int kMaxTokens = 4096;
  static constexpr int kMaxGroupDepth = 64;

private:
  int fTokens = 0;
  int fDepth = 0;
  friend class TExpScanner;
};

// Parses, evaluates and formats the expression; both hooks may be empty.
std::u16string CalcExpression(const std::u16string &AExpression, const TExpFunctionRequest &OnGetVar,
                              const TExpFunctionRequest &OnCall);
