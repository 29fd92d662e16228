// Message splitting against GMime 3: the message/partial pieces of a large
// message are put together again by GMime's own reconstruction.

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

#include "config/store_files.h"
#include "foundation/files_paths.h"
#include "foundation/streams.h"
#include "msgformat/message_splitting.h"
#include "platform/utf.h"
#include "tests/support/peer_tool.h"

namespace {

TEST(MessageSplitDifferential, GMimeRebuildsTheSourceByteForByte) {
  const std::string helper = PELLAM_GMIME_PARTIAL_HELPER;
  if (helper.empty() || access(helper.c_str(), X_OK) != 0) GTEST_SKIP() << "GMime 3 partial helper not built";
  // GMime reads the pieces, so they are written as a plain store writes them.
  SetStoreEncrypted(false);
  std::string Src = "From: Ann <a@example.com>\r\nTo: c@example.com\r\nSubject: Large\r\n"
                    "Message-ID: <whole@example.com>\r\nDate: Mon, 1 Jan 2024 10:00:00 +0000\r\n"
                    "MIME-Version: 1.0\r\nContent-Type: text/plain; charset=us-ascii\r\n\r\n";
  for (int i = 0; Src.size() < 99990; ++i) Src += "text line " + std::to_string(i) + " of the large message body\r\n";
  Src.resize(99998);
  Src += "\r\n";
  ASSERT_EQ(Src.size(), 100000u);
  TMemoryStream S(Src);
  auto L = SplitW(S, 40000);
  ASSERT_TRUE(L);
  ASSERT_EQ(L->Count(), 3);
  // Handed over out of order: GMime sorts the pieces by their numbers.
  std::string List;
  for (int i : {2, 0, 1}) List += Utf16ToUtf8(L->Strings(i)) + "\n";
  int rc = -1;
  const std::string Out = peer_tool::RunTool({helper}, List, &rc);
  for (int i = 0; i < L->Count(); ++i) DeleteTempFile(L->Strings(i));
  ASSERT_EQ(rc, 0);
  EXPECT_EQ(Out.size(), Src.size());
  EXPECT_TRUE(Out == Src) << Out.substr(0, 400);
}

}  // namespace
