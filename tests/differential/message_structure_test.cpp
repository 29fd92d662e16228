// The part structure of whole messages as the Pellam parser reads them and as
// GMime 3 (gmime_structure) does, over a generated corpus (Python's email
// package, testdata/messages/generate_corpus.py), the hand-made fixtures of
// testdata/messages and the shared MIME fixtures. Differences that come from
// deliberate choices of our parser are listed with their reason.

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

#include "foundation/file_streams.h"
#include "foundation/text_utils.h"
#include "msgformat/message_parser.h"
#include "tests/support/fixtures.h"
#include "tests/support/peer_tool.h"
#include "tests/differential/reader_forms.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace differential;

namespace fs = std::filesystem;

// Declared ahead because the two functions call each other: a part can hold a message, which has
// parts again.
std::string PartTree(TRFCMessagePart *P);
// Gives the structure as one line of text that can be compared with the helper's, for example
// "multipart/mixed(text/plain,message/rfc822[text/plain])": children in parentheses, an embedded
// message in brackets.
std::string MessageTree(TRFCMessage *M) {
  TRFCMessagePart *r = M->Structure();
  // A message of one part: the root holds a copy of itself as its only child.
  if ((!r->IsMultipart() || r->GetItem(part_item::Boundary).empty()) && r->ChildCount() == 1) return PartTree(r->Child(0));
  return PartTree(r);
}
std::string PartTree(TRFCMessagePart *P) {
  std::string t = P->GetItem(part_item::MainType), s = P->GetItem(part_item::SubType);
  // Each half has its own default, so a part without any type reads as "text/plain". Lower case
  // makes "TEXT/Plain" the same as "text/plain".
  std::string r = LowerCaseAsciiA(t.empty() ? "text" : t) + "/" + LowerCaseAsciiA(s.empty() ? "plain" : s);
  if (P->ChildCount() > 0) {
    r += "(";
    for (int i = 0; i < P->ChildCount(); ++i) r += (i ? "," : "") + PartTree(P->Child(i));
    r += ")";
  } else if (P->Embedded()) {
    // Going through MessageTree and not straight to PartTree applies the unwrapping of a one-part
    // root to embedded messages too.
    r += "[" + MessageTree(P->Embedded()) + "]";
  }
  return r;
}

// Matched by file name alone and looked up only after the trees differ, so a rule excuses whatever
// difference its file shows. The reason is also the key of the final count: the two boundary files
// with the same text are counted together.
const FileRule kOnPurpose[] = {
    {"deep-nesting.eml", "nesting is bounded: deeper multiparts stay one leaf part"},
    {"missing-subtype.txt", "a media type without '/' leaves the part text/plain (GMime: application/octet-stream)"},
    {"encoded-message.eml", "a message sent base64 or quoted-printable encoded is decoded and opened (GMime leaves it shut)"},
    {"empty-boundary.eml", "a multipart without a boundary is plain text (GMime: a multipart with no parts)"},
    {"no-boundary-param.eml", "a multipart without a boundary is plain text (GMime: a multipart with no parts)"},
    {"boundary-trailing-text.eml", "text after a blank behind a boundary is ignored: the line is a delimiter (RFC 2046 5.1.1) (GMime: part of the preamble)"},
    {"no-header.eml", "a message without header fields is all body (GMime: no message)"},
};

TEST(MessageStructureDifferential, AgainstGMime) {
  const std::string helper = PELLAM_GMIME_STRUCTURE_HELPER;
  if (helper.empty() || access(helper.c_str(), X_OK) != 0) GTEST_SKIP() << "GMime 3 structure helper not built";
  if (!peer_tool::HaveTool("python3")) GTEST_SKIP() << "python3 missing";

  const TTempDir temp("corpus");
  const fs::path dir = temp.Path();
  ASSERT_EQ(GenerateCorpus(dir, 300), 0);

  // The order of the folders matters: when a name occurs twice, the file from the earlier folder
  // is used.
  const std::vector<fs::path> files =
      CorpusFiles({dir, fs::path(PELLAM_MESSAGES_DIR), fs::path(PELLAM_TESTDATA_DIR) / "mime-messages", fs::path(PELLAM_SHARED_TESTDATA_DIR) / "mime-messages"});
  // CorpusFiles passes over missing folders silently, so this bound is what notices a corpus that
  // was not generated in full.
  ASSERT_GE(files.size(), 300u);

  int rc = 0;
  const std::vector<std::string> lines = PeerLines({helper}, files, &rc);
  ASSERT_EQ(rc, 0);
  // Answers are matched to files by position, so one line too few or too many would set every
  // later comparison against the wrong file.
  ASSERT_EQ(lines.size(), files.size());

  std::map<std::string, int> explained;
  int same = 0;
  for (std::size_t i = 0; i < files.size(); ++i) {
    TMemoryStream s(ReadFile(files[i]));
    std::unique_ptr<TRFCMessage> m = ParseRFCMessageFromStream(&s);
    std::string mine = MessageTree(m.get());
    if (mine == lines[i]) {
      ++same;
      continue;
    }
    // A listed difference is counted and printed at the end but does not fail the test; a
    // difference in a file without a rule does.
    if (const FileRule *r = FindFileRule(kOnPurpose, files[i].filename().string())) {
      ++explained[r->reason];
      continue;
    }
    ADD_FAILURE() << files[i] << "\n  pellam: " << mine << "\n  gmime:  " << lines[i];
  }
  std::printf("%d of %zu messages have the same structure\n", same, files.size());
  for (const auto &[reason, n] : explained) std::printf("%d differences on purpose: %s\n", n, reason.c_str());
}

}  // namespace
