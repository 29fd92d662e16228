// Feeds arbitrary text to the template processor with a few macros that
// expand their parameters, re-expand them and include themselves. Parsing
// must end, leave the nesting depth at 0, and a template that includes
// itself must stop with the nesting error.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "templates/template_processor.h"

namespace {

// Runs template text from the input through a processor whose macros come from one table, built on
// the first call and shared by the self check and every input. Fixed recipients and a signature
// are set before the parse, so macros that read them have data. The nesting depth is checked only
// after the outermost parse has returned.
const TMacroTable &FuzzMacros() {
  static const TMacroTable table = [] {
    TMacroTable t;
    t.Add(u"TONAME", {[](TTemplateProcessor &P, const std::u16string &, TMacroParams &) {
            return P.GetAddrSplitPart(tvTo, 1, 0);
          }});
    t.Add(u"IF", {[](TTemplateProcessor &, const std::u16string &, TMacroParams &Params) {
            return Params.Get(0).empty() ? Params.Get(2) : Params.Get(1);
          }});
    // The parameter is expanded first and its result parsed again, so text can grow at each level;
    // a value over 4096 units is returned as it stands, which bounds that growth.
    t.Add(u"REPARSE", {[](TTemplateProcessor &P, const std::u16string &, TMacroParams &Params) {
            std::u16string v = Params.Get(0);
            return v.size() > 4096 ? v : P.Parse(v);
          }});
    // There is no end condition here: only the processor's own nesting limit stops the recursion.
    t.Add(u"SELF", {[](TTemplateProcessor &P, const std::u16string &, TMacroParams &) { return P.Parse(u"%SELF"); }});
    t.Add(u"TO", {[](TTemplateProcessor &P, const std::u16string &, TMacroParams &Params) {
            P.SetHeader(u"To", Params.Get(0), true);
            return std::u16string();
          }});
    t.Add(u"INCLUDE", {[](TTemplateProcessor &, const std::u16string &, TMacroParams &Params) {
                         return Params.GetEncoded(0);
                       },
                       true});
    return t;
  }();
  return table;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  // A static initialiser, so the check runs once per process, before the first input is parsed.
  static const bool selfCheck = [] {
    TTemplateProcessor p(ttOwn, &FuzzMacros());
    if (p.Parse(u"%SELF").find(TTemplateProcessor::kNestingError) == std::u16string::npos) std::abort();
    return true;
  }();
  (void)selfCheck;
  if (size > 16384) return 0;
  std::u16string text;
  text.reserve(size);
  // Each byte becomes one unit from 0 to 255, so no surrogates occur.
  for (std::size_t i = 0; i < size; ++i) text += static_cast<char16_t>(data[i]);
  TTemplateProcessor p(ttOwn, &FuzzMacros());
  p.SetWStr(tvTo, u"Ann <a@example.org>, Bob <b@example.org>");
  p.SetBool(tvAppendSignature, size % 2 == 1);
  p.SetWStr(tvSignature, u"sig");
  p.Parse(text);
  if (p.MacroStep() != 0) std::abort();
  p.GetAddrSplitPart(tvTo, static_cast<int>(size % 5), static_cast<int>(size % 7));
  return 0;
}
