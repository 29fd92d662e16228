// Feeds arbitrary text to the expression evaluator, with and without hooks.
// It must answer a number or one of its two error texts, never crash or
// recurse without bound.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "templates/expr_calc.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  if (size > 65536) return 0;
  std::u16string text;
  text.reserve(size);
  for (std::size_t i = 0; i < size; ++i) text += static_cast<char16_t>(data[i]);
  TExpFunctionRequest hook = [](TExpBuilder &, const std::u16string &Name, const TExpTokenList &L, double &N,
                                std::u16string &S) {
    N = static_cast<double>(Name.size() + L.size());
    S = Name;
  };
  for (int withHooks = 0; withHooks < 2; ++withHooks) {
    std::u16string r = withHooks ? CalcExpression(text, hook, hook) : CalcExpression(text, nullptr, nullptr);
    if (r.empty()) std::abort();
    if (r != u"Error in expression" && r != u"Calculation error")
      for (char16_t c : r)
        if (!((c >= u'0' && c <= u'9') || c == u'-' || c == u'+' || c == u'.' || c == u'e')) std::abort();
  }
  return 0;
}
