// Round trip of the message writer: stored messages of testdata/writer (with
// attachment files kept outside them) are composed, and the result is read
// back by our parser, by GMime 3 (gmime_parts) and by Python's email package
// (python_parts.py). All three must see the same leaf parts with the same
// file names and decoded bytes, and those must be the stored text and files.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/file_streams.h"
#include "foundation/text_utils.h"
#include "msgformat/message_parser.h"
#include "msgformat/message_writer.h"
#include "tests/support/message_views.h"
#include "tests/support/peer_tool.h"
#include "platform/utf.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using message_views::Hex;
using message_views::OurLeaves;

std::string ReadAll(const fs::path &P) {
  std::ifstream f(P, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

struct TCase {
  const char *file;
  // The leaves expected, with @name@ standing for the hex of that file of
  // testdata/writer/files.
  std::vector<std::string> leaves;
};

TEST(MessageWriterRoundTrip, GMimeAndPythonReadWhatWeWrite) {
  const std::string helper = PELLAM_GMIME_PARTS_HELPER;
  if (helper.empty() || access(helper.c_str(), X_OK) != 0) GTEST_SKIP() << "GMime 3 parts helper not built";
  if (!peer_tool::HaveTool("python3")) GTEST_SKIP() << "python3 missing";
  const fs::path src = PELLAM_WRITER_TESTDATA_DIR;
  const fs::path files = src / "files";
  const TTempDir temp("writer-rt");
  const fs::path dir = temp.Path();

  const std::vector<TCase> cases = {
      {"single-with-file.eml",
       // The line end before a boundary line belongs to the boundary.
       {"text/plain||" + Hex("Hello Bob,\r\n\r\nthe picture is attached."),
        "application/octet-stream|R\xC3\xA9sum\xC3\xA9 foto.bin|@picture.bin@"}},
      {"multipart-with-files.eml",
       {"text/plain||" + Hex("See the files."), "application/octet-stream|picture.bin|@picture.bin@",
        "text/plain|notes.txt|@notes.txt@", "text/plain|latin.txt|@latin.txt@", "message/rfc822||"}},
      {"qp-body-file.eml", {"text/plain||@body.txt@"}},
  };
  std::string list;
  std::vector<std::string> ours, outputs;
  for (const TCase &c : cases) {
    std::string stored = ReadAll(src / c.file);
    ReplaceAllA("@DIR@", files.string(), stored);
    TMemoryStream in(stored);
    TRFCMessageParser parser(&in);
    parser.LocalOrigin = true;
    TStringList cc;
    TMemoryStream out;
    ASSERT_TRUE(ComposeMsg(parser, &out, &cc, nullptr, {})) << c.file;
    const std::string text = out.DataString();
    EXPECT_EQ(text.find("X-Pellam"), std::string::npos) << c.file;
    EXPECT_EQ(text.find("X-Content-File"), std::string::npos) << c.file;
    EXPECT_EQ(text.find("hidden@"), std::string::npos) << c.file;
    const fs::path o = dir / c.file;
    std::ofstream(o, std::ios::binary) << text;
    list += o.string() + "\n";
    outputs.push_back(text);

    std::string expected;
    for (std::string l : c.leaves) {
      std::size_t a = l.find('@');
      if (a != std::string::npos) {
        std::size_t b = l.find('@', a + 1);
        l = l.substr(0, a) + Hex(ReadAll(files / l.substr(a + 1, b - a - 1))) + l.substr(b + 1);
      }
      expected += (expected.empty() ? "" : ";") + l;
    }
    ours.push_back(OurLeaves(text));
    EXPECT_EQ(ours.back(), expected) << c.file << "\n" << text;
  }

  int rc = 0;
  std::vector<std::string> gm = peer_tool::SplitLines(peer_tool::RunTool({helper}, list, &rc));
  ASSERT_EQ(rc, 0);
  std::vector<std::string> py = peer_tool::SplitLines(
      peer_tool::RunTool({"python3", std::string(PELLAM_DIFFERENTIAL_DIR) + "/python_parts.py"}, list, &rc));
  ASSERT_EQ(rc, 0);
  ASSERT_EQ(gm.size(), cases.size());
  ASSERT_EQ(py.size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(gm[i], ours[i]) << "GMime, " << cases[i].file << "\n" << outputs[i];
    EXPECT_EQ(py[i], ours[i]) << "Python, " << cases[i].file << "\n" << outputs[i];
  }
}

}  // namespace
