#pragma once
// A small macro table for tests of the template language: the macros that
// the language's own cases name, answered from the processor's values.

#include "templates/quoting.h"
#include "templates/template_processor.h"

namespace template_test {

inline std::u16string ToName(TTemplateProcessor &P) { return P.GetAddrSplitPart(tvTo, 1, 0); }

// TONAME, TO=, SUBJECT(=), WRAPPED(width, text), IF:cond:then:else,
// INCLUDE (an HTML fragment), REPARSE (expands its expanded parameter again),
// SELF (includes itself) and NPARAMS (the number of parameters it was given).
inline const TMacroTable &LanguageCaseMacros() {
  static const TMacroTable table = [] {
    TMacroTable t;
    t.Add(u"TONAME", {[](TTemplateProcessor &P, const std::u16string &, TMacroParams &) { return ToName(P); }});
    t.Add(u"TO", {[](TTemplateProcessor &P, const std::u16string &, TMacroParams &Params) {
            if (Params.Count() > 0) {
              P.SetHeader(u"To", Params.Get(0), false);
              return std::u16string();
            }
            return P.GetWStr(tvTo);
          }});
    t.Add(u"SUBJECT", {[](TTemplateProcessor &P, const std::u16string &, TMacroParams &Params) {
            if (Params.Count() > 0) {
              P.SetSubject(Params.Get(0), false);
              return std::u16string();
            }
            return P.GetWStr(tvSubjectNoPrefix);
          }});
    t.Add(u"WRAPPED", {[](TTemplateProcessor &, const std::u16string &, TMacroParams &Params) {
            int width = 0;
            for (char16_t c : Params.Get(0))
              if (c >= u'0' && c <= u'9') width = width * 10 + (c - u'0');
            return WrapText(Params.Get(1), width, false);
          }});
    t.Add(u"IF", {[](TTemplateProcessor &, const std::u16string &, TMacroParams &Params) {
            return Params.Get(0).empty() ? Params.Get(2) : Params.Get(1);
          }});
    t.Add(u"INCLUDE", {[](TTemplateProcessor &, const std::u16string &, TMacroParams &) {
                         return std::u16string(u"<b>bold</b>");
                       },
                       true});
    t.Add(u"REPARSE", {[](TTemplateProcessor &P, const std::u16string &, TMacroParams &Params) {
            return P.Parse(Params.Get(0));
          }});
    t.Add(u"SELF", {[](TTemplateProcessor &P, const std::u16string &, TMacroParams &) {
            return P.Parse(u"x%SELF");
          }});
    t.Add(u"NPARAMS", {[](TTemplateProcessor &, const std::u16string &, TMacroParams &Params) {
            return std::u16string(1, static_cast<char16_t>(u'0' + Params.Count()));
          }});
    return t;
  }();
  return table;
}

}  // namespace template_test
