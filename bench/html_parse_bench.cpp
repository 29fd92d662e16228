// The engine's HTML parser over 100 MB of HTML mail, fed in 8 KB chunks,
// beside gumbo and libxml2's HTML parser on the same bytes in the same run.
// The mail is made at run time from the HTML parts of the test messages,
// each copy varied (words, attribute values and the order of the parts), and
// never written to disk. Prints MB/s for each parser; exits 1 when there is
// no HTML to parse or a peer is missing.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#ifdef PELLAM_HAVE_HTML_PEERS
#include <gumbo.h>
#include <libxml/HTMLparser.h>
#endif

#include "bench/bench_corpus.h"
#include "render/parse/html_tree.h"
#include "render/parse/html_tree_test_support.h"
#include "bench/bench_goals.h"

namespace {

const std::size_t kCorpusBytes = bench::Size<std::size_t>(100u * 1024 * 1024, 2u * 1024 * 1024);
constexpr std::size_t kChunk = 8192;

std::vector<std::string> SourceParts() {
  std::vector<std::filesystem::path> Files;
  for (const char *Dir : {"/testdata/mime-messages", "/testdata/messages"}) {
    std::error_code Ec;
    for (const auto &E : std::filesystem::directory_iterator(std::string(PELLAM_SOURCE_DIR) + Dir, Ec)) {
      const std::string Ext = E.path().extension().string();
      if (Ext == ".eml" || Ext == ".txt") Files.push_back(E.path());
    }
  }
  std::sort(Files.begin(), Files.end());
  return render::test::HtmlPartsOf(Files);
}

// One mail body: a few of the parts, their words and attribute values varied.
std::string Vary(const std::vector<std::string> &Parts, std::mt19937 &Rng) {
  static const char *const Words[16] = {"invoice", "meeting", "Grüße", "tomorrow", "attached", "report",
                                        "quarterly", "schedule", "regards", "please", "review", "draft",
                                        "update", "project", "budget", "thanks"};
  std::string Out = "<html><head><title>" + std::string(Words[Rng() % 16]) + "</title></head><body>\r\n";
  const int Count = 1 + static_cast<int>(Rng() % 4);
  for (int k = 0; k < Count; ++k) {
    const std::string &P = Parts[Rng() % Parts.size()];
    std::string V;
    V.reserve(P.size() + 64);
    for (std::size_t i = 0; i < P.size(); ++i) {
      V += P[i];
      // After a blank in text or a "=" in a tag, now and then a word of our own.
      if ((P[i] == ' ' || P[i] == '=') && Rng() % 23 == 0) V += Words[Rng() % 16];
    }
    Out += V;
    Out += "<p style=\"margin: " + std::to_string(Rng() % 20) + "px\">" + Words[Rng() % 16] + "</p>\r\n";
  }
  return Out + "</body></html>\r\n";
}

double Seconds(std::chrono::steady_clock::time_point From) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - From).count();
}

}  // namespace

int main() {
#ifndef PELLAM_HAVE_HTML_PEERS
  bench_corpus::Fail("html_parse_bench", "built without gumbo or libxml2 (scripts/install-deps.sh --test)");
#else
  const std::vector<std::string> Parts = SourceParts();
  if (Parts.empty()) bench_corpus::Fail("html_parse_bench", "no HTML parts in testdata/");
  std::mt19937 Rng(92);
  std::vector<std::string> Mail;
  std::size_t Total = 0;
  while (Total < kCorpusBytes) {
    Mail.push_back(Vary(Parts, Rng));
    Total += Mail.back().size();
  }
  const double MB = static_cast<double>(Total) / (1024.0 * 1024.0);
  std::printf("html_parse_bench: %zu messages, %.1f MB of HTML from %zu parts, %zu-byte chunks\n", Mail.size(), MB,
              Parts.size(), kChunk);

  // Ours: one parser reused for every message, as the viewer does.
  std::size_t Nodes = 0;
  auto T0 = std::chrono::steady_clock::now();
  {
    render::TDTDparsing P;
    for (const std::string &M : Mail) {
      P.Clear();
      for (std::size_t At = 0; At < M.size(); At += kChunk)
        P.AddDate(M.data() + At, static_cast<int>(std::min(kChunk, M.size() - At)));
      P.EndLoadCloseTags();
      Nodes += static_cast<std::size_t>(P.ReportCount());
      P.ClearReports();
    }
  }
  const double Ours = Seconds(T0);

  // gumbo has no push interface: each message is parsed whole.
  std::size_t GumboNodes = 0;
  T0 = std::chrono::steady_clock::now();
  for (const std::string &M : Mail) {
    GumboOutput *Out = gumbo_parse_with_options(&kGumboDefaultOptions, M.data(), M.size());
    if (!Out) bench_corpus::Fail("html_parse_bench", "gumbo gave no tree");
    GumboNodes += Out->root->v.element.children.length;
    gumbo_destroy_output(&kGumboDefaultOptions, Out);
  }
  const double Gumbo = Seconds(T0);

  // libxml2's HTML push parser, in the same chunks.
  xmlInitParser();
  std::size_t XmlDocs = 0;
  T0 = std::chrono::steady_clock::now();
  for (const std::string &M : Mail) {
    htmlParserCtxtPtr Ctx = htmlCreatePushParserCtxt(nullptr, nullptr, nullptr, 0, nullptr, XML_CHAR_ENCODING_NONE);
    if (!Ctx) bench_corpus::Fail("html_parse_bench", "libxml2 gave no parser");
    htmlCtxtUseOptions(Ctx, HTML_PARSE_RECOVER | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_NONET);
    for (std::size_t At = 0; At < M.size(); At += kChunk)
      htmlParseChunk(Ctx, M.data() + At, static_cast<int>(std::min(kChunk, M.size() - At)), 0);
    htmlParseChunk(Ctx, nullptr, 0, 1);
    if (Ctx->myDoc) {
      ++XmlDocs;
      xmlFreeDoc(Ctx->myDoc);
    }
    htmlFreeParserCtxt(Ctx);
  }
  const double Xml = Seconds(T0);
  xmlCleanupParser();
  if (XmlDocs == 0) bench_corpus::Fail("html_parse_bench", "libxml2 parsed no document");

  std::printf("  pellam   %8.1f MB/s  (%.2f s, %zu reports)\n", MB / Ours, Ours, Nodes);
  std::printf("  gumbo    %8.1f MB/s  (%.2f s)\n", MB / Gumbo, Gumbo);
  std::printf("  libxml2  %8.1f MB/s  (%.2f s)\n", MB / Xml, Xml);
  const double Best = std::max(MB / Gumbo, MB / Xml);
  bench::Goal(MB / Ours >= Best, "at least %.1f MB/s, the faster peer's speed (%.1f MB/s)", Best, MB / Ours);
  (void)GumboNodes;
  return bench::ExitCode();
#endif
}
