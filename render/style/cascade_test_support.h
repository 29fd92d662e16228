#pragma once
// Helpers of the cascade's tests and benchmark: a parsed document with its
// selectors and the style objects of its body, and a document of many rules
// and elements.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/text_utils.h"
#include "render/parse/html_tree_test_support.h"
#include "render/parse/list_pool.h"
#include "render/style/cascade.h"
#include "render/style/css_selectors.h"

namespace render::test {

// A parsed document with its selectors and the style objects of its body.
// Every element that is not inline gets a layout object, as the builder
// makes them.
struct Styled {
  explicit Styled(std::string_view Html, std::string User = "", const TInstalledFonts *Fonts = nullptr) {
    P.UserAddStyle = std::move(User);
    D.Fonts = Fonts;
    ParseInChunks(P, Html, {});
    for (int i = 0; i < P.objSTYLE->ChildCount(); ++i) {
      TDTDtag *Rule = P.objSTYLE->Child(i);
      auto *M = new TCSSSelectorMain(&D);
      if (M->parsing(P.StrH, Rule->tagN, Rule->ParamCount() > 0))
        D.Selectors.push_back(M);
      else
        delete M;
    }
    std::vector<TDTDtag *> Pending{P.objBODY};
    while (!Pending.empty()) {
      TDTDtag *N = Pending.back();
      Pending.pop_back();
      auto *T = new TCssTag(&D, nullptr, N);
      if (N == P.objBODY) Body.reset(T);
      if (T->VisType != voidinline && T->VisType != voidtext) T->formatObj = T;
      for (int i = N->ChildCount() - 1; i >= 0; --i) Pending.push_back(N->Child(i));
    }
  }
  // The style object of the Nth element named Name (upper case), in document order.
  TCssTag *Of(std::string_view Name, int Nth = 0) {
    std::vector<TDTDtag *> Pending{P.objBODY};
    while (!Pending.empty()) {
      TDTDtag *N = Pending.back();
      Pending.pop_back();
      if (UpperCaseAsciiA(N->TagName()) == Name && Nth-- == 0) return static_cast<TCssTag *>(N->relationCSS);
      for (int i = N->ChildCount() - 1; i >= 0; --i) Pending.push_back(N->Child(i));
    }
    return nullptr;
  }
  std::string Value(std::string_view Name, TCssParam Param, int Nth = 0) {
    TCssTag *T = Of(Name, Nth);
    if (!T) return "<no element>";
    if (T->GetParamFromCSS(Param).Code == kInheritFromLayout) return "<from layout>";
    std::string V = T->GetStrParamFromCSS(Param);
    return UpperCaseAsciiA(V);
  }
  TDTDparsing P;
  TStyleDriver D;
  std::unique_ptr<TCssTag> Body;
};

// Whether every element gathered exactly the selectors that match it when
// tested one by one (nothing lost to the pre-filters); the first element and
// selector that differ go to Why.
inline bool GatheredAsMatched(Styled &S, std::string &Why) {
  std::vector<TCssTag *> Pending{S.Body.get()};
  while (!Pending.empty()) {
    TCssTag *T = Pending.back();
    Pending.pop_back();
    for (int i = 0; i < T->ChildCount(); ++i)
      if (T->Child(i)) Pending.push_back(T->Child(i));
    if (!T->DtdTag) continue;
    for (std::size_t At = 0; At < S.D.Selectors.size(); ++At) {
      TCSSSelectorA *Sel = S.D.Selectors[At];
      T->fBudget = 50;
      const bool Matches = Sel->LastPartSel && T->Matches(Sel->LastPartSel.get());
      if (Matches != (UniList().IndexOf(T->Cascade, Sel) >= 0)) {
        Why = "element " + T->DtdTag->TagName() + ", selector " + std::to_string(At) +
              (Matches ? " not gathered" : " gathered");
        return false;
      }
    }
  }
  return true;
}

// Rules selectors of "div.cN span em" and "#pN > b + i", and Elements such
// blocks, each class and id used once.
inline std::string ManyRulesDocument(int Rules, int Elements) {
  std::string Html = "<style>";
  for (int i = 0; i < Rules; ++i)
    Html += "div.c" + std::to_string(i) + " span em, #p" + std::to_string(i) + " > b + i {color:red} ";
  Html += "</style>";
  for (int i = 0; i < Elements; ++i)
    Html += "<div class=c" + std::to_string(i) + "><p id=p" + std::to_string(i) +
            "><b>x</b><i>y</i><span><em>z</em></span></p></div>";
  return Html;
}

}  // namespace render::test
