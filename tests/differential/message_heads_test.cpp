// What a reader sees of whole messages, as the Pellam parser gives it and as
// GMime 3 does (gmime_heads): the decoded subject (also raw UTF-8 ones), the
// From, To and Cc addresses (members of groups, never the group's name) and
// the file names of the leaf parts (also RFC 2231 ones of Content-Disposition),
// over the hand-made fixtures of testdata/messages and the shared MIME
// fixtures. Differences that come from deliberate choices are listed with
// their reason.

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
#include "msgformat/address_lists.h"
#include "msgformat/encoded_words.h"
#include "msgformat/message_parser.h"
#include "platform/utf.h"
#include "tests/support/peer_tool.h"
#include "tests/differential/reader_forms.h"

namespace {

using namespace differential;

namespace fs = std::filesystem;

enum Field { kSubject, kFrom, kTo, kCc, kFiles, kFields };
const char *const kFieldNames[kFields] = {"subject", "from", "to", "cc", "files"};

// GMime's line as canonical texts, one per field.
std::vector<std::string> CanonPeer(const std::string &Line) {
  std::vector<std::string> raw;
  std::istringstream in(Line);
  for (std::string f; std::getline(in, f, '\t');) raw.push_back(f);
  raw.resize(kFields);  // a message without leaves ends in an empty field
  std::vector<std::string> r(kFields);
  r[kSubject] = raw[0] == "-" ? "" : Squeeze(Unhex(raw[0]));
  for (int k = kFrom; k <= kCc; ++k) r[k] = CanonPeerAddresses(raw[k]);
  std::istringstream l(raw[kFiles]);
  for (std::string f; l >> f;) r[kFiles] += "[" + Unhex(f.substr(1)) + "]";
  return r;
}

std::string PellamAddresses(TRFCAddressList *L) { return CanonPellamAddresses(L, true); }

void PellamLeaves(TRFCMessagePart *P, std::string &Out, int Depth) {
  if (Depth > 100) return;
  if (P->IsMultipart() && !P->GetItem(part_item::Boundary).empty()) {
    for (int i = 0; i < P->ChildCount(); ++i) PellamLeaves(P->Child(i), Out, Depth + 1);
    return;
  }
  Out += "[" + Utf16ToUtf8(P->GetFileNameW(false, kNoCharsetIndex)) + "]";
}

std::vector<std::string> PellamView(TRFCMessage *M) {
  std::vector<std::string> r(kFields);
  r[kSubject] = Squeeze(Utf16ToUtf8(M->DeKludge(M->GetItem(1), false)));
  r[kFrom] = PellamAddresses(M->Addresses(TRFCMessage::alFrom));
  r[kTo] = PellamAddresses(M->Addresses(TRFCMessage::alTo));
  r[kCc] = PellamAddresses(M->Addresses(TRFCMessage::alCc));
  TRFCMessagePart *root = M->Structure();
  // A message of one part: the root holds a copy of itself as its only child.
  if ((!root->IsMultipart() || root->GetItem(part_item::Boundary).empty()) && root->ChildCount() == 1) root = root->Child(0);
  PellamLeaves(root, r[kFiles], 0);
  return r;
}

struct OnPurpose {
  const char *file;
  Field field;
  const char *reason;
};

const OnPurpose kOnPurpose[] = {
    {"deep-nesting.eml", kFiles, "nesting is bounded: deeper multiparts stay one leaf part"},
    {"empty-boundary.eml", kFiles, "a multipart without a boundary is one plain text leaf (GMime: no parts)"},
    {"no-boundary-param.eml", kFiles, "a multipart without a boundary is one plain text leaf (GMime: no parts)"},
    {"stack-overflow.txt", kTo, "words without '@' or '<' are an address of their own (GMime drops them)"},
    {"angle-addr-without-at.eml", kCc, "an angle-addr without '@' is no address (RFC 5322 3.4) (GMime: an address '<nobody>')"},
    {"encoded-word-colon.eml", kFrom, "an encoded word is one word, also when its text holds a ':' (GMime: a group)"},
    {"encoded-word-colon.eml", kTo, "an encoded word is one word, also when its text holds a ':' (GMime: a group)"},
    {"boundary-trailing-text.eml", kFiles, "text after a blank behind a boundary is ignored: the line is a delimiter (RFC 2046 5.1.1) (GMime: part of the preamble)"},
};

// A value cut for a failure message.
std::string Shown(const std::string &V) { return V.size() > 400 ? V.substr(0, 400) + "..." : V; }

const OnPurpose *FindRule(const std::string &File, Field F) {
  for (const auto &r : kOnPurpose)
    if (File == r.file && F == r.field) return &r;
  return nullptr;
}

TEST(MessageHeadsDifferential, AgainstGMime) {
  const std::string helper = PELLAM_GMIME_HEADS_HELPER;
  if (helper.empty() || access(helper.c_str(), X_OK) != 0) GTEST_SKIP() << "GMime 3 heads helper not built";

  const std::vector<fs::path> files =
      CorpusFiles({fs::path(PELLAM_MESSAGES_DIR), fs::path(PELLAM_TESTDATA_DIR) / "mime-messages", fs::path(PELLAM_SHARED_TESTDATA_DIR) / "mime-messages"}, "body.");
  ASSERT_GE(files.size(), 20u);

  int rc = 0;
  const std::vector<std::string> lines = PeerLines({helper}, files, &rc);
  ASSERT_EQ(rc, 0);
  ASSERT_EQ(lines.size(), files.size());

  std::map<std::string, int> explained;
  int same = 0, compared = 0;
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (lines[i] == "!") continue;
    TMemoryStream s(ReadFile(files[i]));
    std::unique_ptr<TRFCMessage> m = ParseRFCMessageFromStream(&s);
    std::vector<std::string> mine = PellamView(m.get()), theirs = CanonPeer(lines[i]);
    const std::string name = files[i].filename().string();
    for (int f = 0; f < kFields; ++f) {
      ++compared;
      if (mine[f] == theirs[f]) {
        ++same;
        continue;
      }
      if (const OnPurpose *r = FindRule(name, static_cast<Field>(f))) {
        ++explained[r->reason];
        continue;
      }
      ADD_FAILURE() << name << " " << kFieldNames[f] << "\n  pellam: [" << Shown(mine[f]) << "]\n  gmime:  ["
                    << Shown(theirs[f]) << "]";
    }
  }
  std::printf("%d of %d values agree over %zu messages\n", same, compared, files.size());
  for (const auto &[reason, n] : explained) std::printf("%d differences on purpose: %s\n", n, reason.c_str());
}

}  // namespace
