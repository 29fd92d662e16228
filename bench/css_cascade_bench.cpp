// The cascade with 10,000 rules (20,000 selectors) against 20,000 elements:
// the time to turn the rules into selectors and to give every element its
// style object with the matching rules, beside libxml2, which parses the same
// document and finds the elements of every selector through XPath. The goal
// is a fifth of the 0.70 s the cascade took when it tested every rule of an
// element's type against each element (before its rules were indexed by
// their rightmost compound and by a key they ask of the ancestors). Exits 1
// when the rules do not match as they should or libxml2 is missing.

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#ifdef PELLAM_HAVE_LIBXML2
#include <libxml/HTMLparser.h>
#include <libxml/xpath.h>
#endif

#include "bench/bench_corpus.h"
#include "render/parse/list_pool.h"
#include "render/style/cascade_test_support.h"
#include "bench/bench_goals.h"

namespace {

const int kRules = bench::Size(10000, 500);
const int kBlocks = bench::Size(3334, 167);  // six elements each
constexpr double kGoalSeconds = 0.14;

double Seconds(std::chrono::steady_clock::time_point From) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - From).count();
}

// The (selector, element) pairs that match: every element's gathered rules.
std::size_t MatchedPairs(const render::TCssTag *Body, std::size_t &Elements) {
  std::size_t Pairs = 0;
  std::vector<const render::TCssTag *> Pending{Body};
  while (!Pending.empty()) {
    const render::TCssTag *T = Pending.back();
    Pending.pop_back();
    Elements += T->VisType != render::voidtext;
    Pairs += static_cast<std::size_t>(render::UniList().GetCount(T->Cascade));
    for (int i = 0; i < T->ChildCount(); ++i)
      if (T->Child(i)) Pending.push_back(T->Child(i));
  }
  return Pairs;
}

}  // namespace

int main() {
#ifndef PELLAM_HAVE_LIBXML2
  bench_corpus::Fail("css_cascade_bench", "built without libxml2 (scripts/install-deps.sh --test)");
#else
  const std::string Html = render::test::ManyRulesDocument(kRules, kBlocks);
  const std::string Plain = render::test::ManyRulesDocument(0, kBlocks);

  // Ours: the same document without its rules first, to tell the matching
  // from the parsing and the making of the style objects.
  auto T0 = std::chrono::steady_clock::now();
  { render::test::Styled Unstyled(Plain); }
  const double Base = Seconds(T0);
  T0 = std::chrono::steady_clock::now();
  render::test::Styled S(Html);
  const double Ours = Seconds(T0);
  std::size_t Elements = 0;
  const std::size_t Pairs = MatchedPairs(S.Body.get(), Elements);
  if (S.D.Selectors.size() != 2 * static_cast<std::size_t>(kRules) || S.Value("EM", render::paCOLOR, kBlocks - 1) != "RED" ||
      Pairs != 2 * static_cast<std::size_t>(kBlocks))
    bench_corpus::Fail("css_cascade_bench", "the rules did not match");

  // libxml2: the same document; each selector as an XPath expression over it.
  xmlInitParser();
  T0 = std::chrono::steady_clock::now();
  htmlDocPtr Doc = htmlReadMemory(Html.data(), static_cast<int>(Html.size()), nullptr, nullptr,
                                  HTML_PARSE_RECOVER | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_NONET);
  if (!Doc) bench_corpus::Fail("css_cascade_bench", "libxml2 parsed no document");
  const double XmlParse = Seconds(T0);
  xmlXPathContextPtr Ctx = xmlXPathNewContext(Doc);
  std::size_t XmlPairs = 0;
  T0 = std::chrono::steady_clock::now();
  for (int i = 0; i < kRules; ++i) {
    const std::string N = std::to_string(i);
    for (const std::string &X :
         {"//div[contains(concat(' ', normalize-space(@class), ' '), ' c" + N + " ')]//span//em",
          "//*[@id='p" + N + "']/b/following-sibling::*[1][self::i]"}) {
      xmlXPathObjectPtr R = xmlXPathEvalExpression(reinterpret_cast<const xmlChar *>(X.c_str()), Ctx);
      if (!R) bench_corpus::Fail("css_cascade_bench", "libxml2 refused " + X);
      if (R->nodesetval) XmlPairs += static_cast<std::size_t>(R->nodesetval->nodeNr);
      xmlXPathFreeObject(R);
    }
  }
  const double XmlMatch = Seconds(T0);
  xmlXPathFreeContext(Ctx);
  xmlFreeDoc(Doc);
  xmlCleanupParser();
  if (XmlPairs != Pairs) bench_corpus::Fail("css_cascade_bench", "libxml2 matched other elements");

  std::printf("css_cascade_bench: %zu selectors against %zu elements (text nodes left out), %zu matches\n",
              S.D.Selectors.size(), Elements, Pairs);
  std::printf("  pellam   %6.2f s  (%.2f s of it without the rules)\n", Ours, Base);
  std::printf("  libxml2  %6.2f s  (%.2f s parsing, %.2f s XPath)\n", XmlParse + XmlMatch, XmlParse, XmlMatch);
  bench::Goal(Ours <= kGoalSeconds, "within %.2f s, five times faster than testing every rule (%.2f s)", kGoalSeconds,
              Ours);
  return bench::ExitCode();
#endif
}
