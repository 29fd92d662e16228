// The cascade with 10,000 rules (20,000 selectors) against 20,000 elements:
// the time to turn the rules into selectors and to give every element its
// style object with the matching rules. Exits 1 when the rules do not match
// as they should.

#include <chrono>
#include <cstdio>

#include "bench/bench_corpus.h"
#include "render/style/cascade_test_support.h"

int main() {
  const std::string Html = render::test::ManyRulesDocument(10000, 3334);
  const auto T0 = std::chrono::steady_clock::now();
  render::test::Styled S(Html);
  const double Secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - T0).count();
  std::size_t Elements = 0;
  std::vector<const render::TCssTag *> Pending{S.Body.get()};
  while (!Pending.empty()) {
    const render::TCssTag *T = Pending.back();
    Pending.pop_back();
    Elements += T->VisType != render::voidtext;
    for (int i = 0; i < T->ChildCount(); ++i) Pending.push_back(T->Child(i));
  }
  if (S.D.Selectors.size() != 20000 || S.Value("EM", render::paCOLOR, 3333) != "RED")
    bench_corpus::Fail("css_cascade_bench", "the rules did not match");
  std::printf("css_cascade_bench: %zu selectors against %zu elements (text nodes left out): %.2f s\n",
              S.D.Selectors.size(), Elements, Secs);
  return 0;
}
