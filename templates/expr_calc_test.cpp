/*
 * Checks the evaluator mostly through CalcExpression, comparing its result text with the expected
 * one, and looks at the tree from TExpBuilder::Parse where the text cannot show a detail. A table
 * covers expressions without hooks; the other tests pass lambdas as hooks, change the separators
 * or go past the size limits. The expected texts also pin down how incomplete input is read, so a
 * change to the scanner or the priorities shows up here.
 */
#include "templates/expr_calc.h"

#include <gtest/gtest.h>

#include "foundation/text_format.h"

namespace {

struct TCalcCase {
  const char16_t *Expression;
  const char16_t *Expected;
};

// Cuts each UTF-16 unit to one char, which is enough for the ASCII texts used here and lets gtest
// print them.
std::string Narrow(const std::u16string &S) { return std::string(S.begin(), S.end()); }

// Unset variables count as 0, which the rows with x, a and b rely on. In 2*-3 the minus ranks
// behind "*", so it is read as (2*1)-3 and gives -1; the bracketed 2*(-3) gives -6.
TEST(CalcExpression, EvaluatesWithoutHooks) {
  const TCalcCase cases[] = {
      {u"", u"Error in expression"},
      {u"{}", u"Error in expression"},
      {u"1+2*3", u"7"},
      {u"(1+2)*3", u"9"},
      {u"2**3**2", u"64"},
      {u"-2**2", u"-4"},
      {u"-3*2", u"-6"},
      {u"7\\2", u"1"},
      {u"-7\\2", u"-1"},
      {u"7/2", u"3.5"},
      {u"1/3", u"0.333333"},
      {u"1/0", u"Calculation error"},
      {u"5\\0", u"Calculation error"},
      {u"10**400", u"Calculation error"},
      {u"1e300*1e300", u"Calculation error"},
      {u"1e30\\7", u"Calculation error"},
      {u"1e999", u"Calculation error"},
      {u"x?1e999:2", u"2"},
      {u"1<<4", u"16"},
      {u"~0", u"-1"},
      {u"5&3", u"1"},
      {u"5|2", u"7"},
      {u"5^1", u"4"},
      {u"3>2", u"1"},
      {u"3==3", u"1"},
      {u"3=3", u"1"},
      {u"3<>3", u"0"},
      {u"3!=3", u"0"},
      {u"3>=4", u"0"},
      {u"3=>3", u"1"},
      {u"!0", u"1"},
      {u"1&&0", u"0"},
      {u"0||2", u"1"},
      {u"1?10:20", u"10"},
      {u"0?10:20", u"20"},
      {u"0?10", u"0"},
      {u"1,2", u"2"},
      {u"1;", u"1"},
      {u"1 2", u"2"},
      {u"50%", u"0"},
      {u"x+=1", u"0"},
      {u"2*-3", u"-1"},
      {u"2--3", u"0"},
      {u"2*(-3)", u"-6"},
      {u"2-(-3)", u"5"},
      {u"$FF", u"0"},
      {u"0x1F", u"0"},
      {u"$FF+1", u"1"},
      {u"0.0000005", u"0.00"},
      {u"0.000001", u"0.000001"},
      {u"2.50", u"2.5"},
      {u"1e20", u"100000000000000000000"},
      {u"1.5e+2", u"150"},
      {u"'a''b'", u"0"},
      {u"a + b", u"0"},
      {u"((1+2)", u"Error in expression"},
      {u"(2+3", u"Error in expression"},
      {u"4*(2+3", u"4"},
  };
  // The expression is added to the failure message, since all rows share this one line.
  for (const auto &c : cases)
    EXPECT_EQ(Narrow(CalcExpression(c.Expression, nullptr, nullptr)), Narrow(c.Expected)) << Narrow(c.Expression);
}

TEST(CalcExpression, AsksTheHooksForVariablesAndFunctions) {
  std::vector<std::u16string> calls;
  std::vector<std::u16string> params;
  TExpFunctionRequest getVar = [](TExpBuilder &, const std::u16string &Name, const TExpTokenList &, double &N,
                                  std::u16string &) {
    // A name that matches neither leaves N at the 0 it came with.
    if (Name == u"a") N = 1;
    if (Name == u"b") N = 2;
  };
  TExpFunctionRequest call = [&](TExpBuilder &, const std::u16string &Name, const TExpTokenList &L, double &N,
                                 std::u16string &) {
    calls.push_back(Name);
    for (const auto &p : L) params.push_back(p->V);
    N = 42;
  };
  EXPECT_EQ(Narrow(CalcExpression(u"a + b", getVar, call)), "3");
  EXPECT_EQ(Narrow(CalcExpression(u"f(x, y)", getVar, call)), "42");
  // ASSERT stops the test here if the hook was not called, so calls[0] below is never read from an
  // empty vector.
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(Narrow(calls[0]), "f");
  ASSERT_EQ(params.size(), 1u);
  // The whole argument list arrives as one parameter, whose V keeps the brackets and the blank.
  EXPECT_EQ(Narrow(params[0]), "(x, y)");
  params.clear();
  EXPECT_EQ(Narrow(CalcExpression(u"f()", getVar, call)), "42");
  EXPECT_TRUE(params.empty());
}

// The results are collected first and the separators put back before the checks, because the other
// tests expect the dot.
TEST(CalcExpression, UsesTheDecimalSeparatorOfTheFormats) {
  SetFormatSeparators(u'.', u',');
  std::string half = Narrow(CalcExpression(u"2.50", nullptr, nullptr));
  std::string whole = Narrow(CalcExpression(u"7/1", nullptr, nullptr));
  std::string tiny = Narrow(CalcExpression(u"0.0000005", nullptr, nullptr));
  SetFormatSeparators(u',', u'.');
  EXPECT_EQ(half, "2,5");
  EXPECT_EQ(whole, "7");
  EXPECT_EQ(tiny, "0,00");
}

TEST(CalcExpression, FailingHookGivesCalculationError) {
  TExpFunctionRequest getVar = [](TExpBuilder &, const std::u16string &, const TExpTokenList &, double &,
                                  std::u16string &) { throw std::runtime_error("field missing"); };
  EXPECT_EQ(Narrow(CalcExpression(u"a+1", getVar, nullptr)), "Calculation error");
}

TEST(ExpBuilder, DottedVariableKeepsItsParts) {
  TExpBuilder b;
  // Without an operator the variable itself is the root, so the cast applies to it directly.
  auto root = b.Parse(u"form.'name'.3");
  auto *v = dynamic_cast<TExpVariable *>(root.get());
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(Narrow(v->V), "form'name'3");
  EXPECT_EQ(v->Index.size(), 2u);
}

TEST(ExpBuilder, PostIncrementIsCountedNotApplied) {
  TExpBuilder b;
  auto root = b.Parse(u"x++");
  // The cast also proves that "++" did not become a sign node, which would have been the root
  // instead.
  auto *v = dynamic_cast<TExpVariable *>(root.get());
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(v->PostIncrement, 1);
}

TEST(CalcExpression, BoundsDeepAndLongExpressions) {
  // The depth limit stops the scan long before the innermost bracket, so the recursion never gets
  // near 10000 levels.
  std::u16string deep(10000, u'(');
  deep += u"1";
  deep += std::u16string(10000, u')');
  EXPECT_EQ(Narrow(CalcExpression(deep, nullptr, nullptr)), "Error in expression");
  std::u16string longSum = u"1";
  // Each "+1" adds two tokens, so the limit of 4096 is passed after about two thousand rounds'
  // worth of text.
  for (int i = 0; i < 100000; ++i) longSum += u"+1";
  EXPECT_EQ(Narrow(CalcExpression(longSum, nullptr, nullptr)), "Error in expression");
  std::u16string shortSum = u"1";
  // 201 tokens in all, well within the limit, so the sum is evaluated: 1 plus 100 ones.
  for (int i = 0; i < 100; ++i) shortSum += u"+1";
  EXPECT_EQ(Narrow(CalcExpression(shortSum, nullptr, nullptr)), "101");
}

}  // namespace
