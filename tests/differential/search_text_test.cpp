// The decoded text parts that the search text loader collects, against
// Python's email package (python_texts.py), over a generated corpus
// (testdata/messages/generate_corpus.py), the hand-made fixtures of
// testdata/messages and the shared MIME fixtures. Texts are compared with
// line ends as LF and trailing blanks dropped. Differences that come from
// deliberate choices of the streaming parser are listed with their reason.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/streams.h"
#include "msgformat/rfc_message.h"
#include "msgformat/search_loaders.h"
#include "platform/utf.h"
#include "tests/differential/reader_forms.h"
#include "tests/support/peer_tool.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace differential;

namespace fs = std::filesystem;

// Brings both sides to one form before they are compared: CRLF and a lone CR each become one LF,
// then line ends, blanks and tabs are cut from the end of the whole text only. "a \r\nb\t\r\n"
// becomes "a \nb"; the blank before the inner line end stays, so a difference there still counts.
std::string Normal(std::string T) {
  std::string r;
  for (std::size_t i = 0; i < T.size(); ++i) {
    if (T[i] == '\r') {
      r += '\n';
      // Steps over the LF of a CRLF pair, which would otherwise be copied as a second line end.
      if (i + 1 < T.size() && T[i + 1] == '\n') ++i;
    } else {
      r += T[i];
    }
  }
  while (!r.empty() && (r.back() == '\n' || r.back() == ' ' || r.back() == '\t')) r.pop_back();
  return r;
}

// The text parts of the loader's tree in depth-first order.
void Texts(TXRFCPart &P, std::vector<std::string> &Out) {
  // A multipart in which no subparts were found is still a container: the loop runs zero times and
  // it adds no text of its own.
  if (P.PartCount() > 0 || P.IsMultiPart) {
    for (int i = 0; i < P.PartCount(); ++i) Texts(*P.SubPart(i), Out);
    return;
  }
  // A part whose header never ended (no empty line) has no content.
  if (P.Content) Out.push_back(P.Content->UTF8Text());
}

// Keyed by bare file name, without the directory. The test looks here only after a comparison has
// failed, so a listed file whose texts agree counts as the same. Entries with the same reason text
// share one count in the summary.
const FileRule kOnPurpose[] = {
    {"deep-nesting.eml", "nesting is bounded: deeper multiparts stay one leaf part"},
    {"digest-defaults.eml", "parts without a Content-Type are text, also in a digest (Python: message/rfc822)"},
    {"multipart-digest.txt", "parts without a Content-Type are text, also in a digest (Python: message/rfc822)"},
    {"stack-overflow.txt", "nesting is bounded: deeper multiparts stay one leaf part"},
    {"gen0047.eml", "base64 with bytes outside its alphabet: the coder drops the rest of that line (Python skips the bytes)"},
    {"qp-literal-equals.eml", "quoted-printable '=' before a non-digit is dropped, as the line decoder defines it (Python keeps it)"},
    {"feedback-report.txt", "a byte-order mark before the first header leaves the header read (Python: all of it is body)"},
    {"boundary-trailing-text.eml", "text after a blank behind a boundary is ignored: the line is a delimiter (RFC 2046 5.1.1) (Python: part of the preamble)"},
    {"issue358.txt", "a header line without a colon does not end the header (Python: the body starts there)"},
};

TEST(SearchTextDifferential, AgainstPythonEmail) {
  if (!peer_tool::HaveTool("python3")) GTEST_SKIP() << "python3 missing";
  const TTempDir temp("texts");
  const fs::path dir = temp.Path();
  ASSERT_EQ(GenerateCorpus(dir, 300), 0);

  const std::vector<fs::path> files =
      CorpusFiles({dir, fs::path(PELLAM_MESSAGES_DIR), fs::path(PELLAM_TESTDATA_DIR) / "mime-messages", fs::path(PELLAM_SHARED_TESTDATA_DIR) / "mime-messages"});
  ASSERT_GE(files.size(), 300u);

  int rc = 0;
  const std::vector<std::string> lines =
      PeerLines({"python3", std::string(PELLAM_DIFFERENTIAL_DIR) + "/python_texts.py"}, files, &rc);
  ASSERT_EQ(rc, 0);
  // Results are paired with files by index alone, so the script must print exactly one line for
  // each file, in the order given.
  ASSERT_EQ(lines.size(), files.size());

  std::map<std::string, int> explained;
  int same = 0, parts = 0;
  for (std::size_t i = 0; i < files.size(); ++i) {
    TMemoryStream s(ReadFile(files[i]));
    auto loader = TXRFCParser::CreateFromStream<TXRFCSearchTextLoader>(&s);
    std::vector<std::string> mine;
    Texts(*loader->Root(), mine);
    std::vector<std::string> theirs;
    // The line holds one hex field per text part, separated by ';'. An empty line means no text
    // parts and matches only a loader that found none.
    if (!lines[i].empty()) {
      std::istringstream l(lines[i]);
      for (std::string t; std::getline(l, t, ';');) theirs.push_back(t);
    }
    // The counts are compared first, which also keeps theirs[k] in range below.
    bool equal = mine.size() == theirs.size();
    // Stops at the first differing part. A "?" from the script matches whatever the loader has at
    // that position, but the part still has to exist.
    for (std::size_t k = 0; equal && k < mine.size(); ++k)
      equal = theirs[k] == "?" || Normal(mine[k]) == Normal(Unhex(theirs[k]));
    if (equal) {
      ++same;
      parts += static_cast<int>(mine.size());
      continue;
    }
    if (const FileRule *r = FindFileRule(kOnPurpose, files[i].filename().string())) {
      ++explained[r->reason];
      continue;
    }
    std::string m, t;
    // Shows at most 200 bytes of each normalised text, so parts that differ only further on look
    // alike in this output.
    for (const auto &x : mine) m += "[" + Normal(x).substr(0, 200) + "] ";
    for (const auto &x : theirs) t += "[" + (x == "?" ? x : Normal(Unhex(x)).substr(0, 200)) + "] ";
    ADD_FAILURE() << files[i] << "\n  pellam: " << m << "\n  python: " << t;
  }
  std::printf("%d of %zu messages (%d text parts) give the same texts\n", same, files.size(), parts);
  for (const auto &[reason, n] : explained) std::printf("%d differences on purpose: %s\n", n, reason.c_str());
}

}  // namespace
