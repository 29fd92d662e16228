#include "plugins/simplemapi/client/mapi_stream.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

std::string Int32Bytes(std::int32_t V) {
  TMapiStream s;
  s.WriteInt32(V);
  return s.Bytes();
}

// The stream's cases: what each item reads back as.
TEST(MapiStream, ItemsReadBackAsTheFormatSays) {
  struct Case {
    const char *Name;
    std::string Bytes;
    // The texts read with ReadPChar until the stream ends ("<nil>" for nil),
    // and the Int32 read after them.
    std::vector<std::string> PChars;
    std::int32_t After;
  };
  const Case cases[] = {
      // A count past the remaining bytes reads nil; the count is consumed,
      // so the reading goes on at the bytes after it.
      {"count past the end", Int32Bytes(100) + Int32Bytes(7), {"<nil>"}, 7},
      {"empty field", Int32Bytes(0) + Int32Bytes(9), {"<nil>"}, 9},
      {"text", Int32Bytes(3) + "abc" + Int32Bytes(5), {"abc"}, 5},
      // Fewer than 4 bytes: nil without reading; the Int32 reads as 0.
      {"short", std::string("\x01\x02", 2), {"<nil>"}, 0},
  };
  for (const Case &c : cases) {
    TMapiStream s(c.Bytes);
    for (const std::string &want : c.PChars) {
      char *p = s.ReadPChar();
      EXPECT_EQ(p ? std::string(p) : std::string("<nil>"), want) << c.Name;
      std::free(p);
    }
    EXPECT_EQ(s.ReadInt32(), c.After) << c.Name;
  }
}

TEST(MapiStream, EntryIdentifierIsCutAtItsFirstZeroByte) {
  char eid[] = {'B', 'O', 'O', 'K', '\0', 'x', 'y'};
  MapiRecipDesc r{};
  r.ulRecipClass = MAPI_CC;
  r.lpszName = const_cast<char *>("Jane");
  r.lpszAddress = const_cast<char *>("jane@example.org");
  r.ulEIDSize = sizeof eid;
  r.lpEntryID = eid;
  TMapiStream s;
  s.WriteMapiRecip(&r, 1);
  std::uint32_t n = 0;
  MapiRecipDesc *back = s.ReadMapiRecip(n);
  ASSERT_EQ(n, 1u);
  EXPECT_EQ(back[0].ulRecipClass, MAPI_CC);
  EXPECT_STREQ(back[0].lpszName, "Jane");
  EXPECT_STREQ(back[0].lpszAddress, "jane@example.org");
  EXPECT_EQ(back[0].ulEIDSize, sizeof eid);
  EXPECT_STREQ(static_cast<char *>(back[0].lpEntryID), "BOOK");
  DisposeMapiRecip(back, n);
}

TEST(MapiStream, NilListsCarryOnlyTheirCount) {
  MapiRecipDesc r{};
  for (std::int64_t count : {0, -1, 3}) {
    TMapiStream s;
    s.WriteMapiRecip(count == 3 ? nullptr : &r, count);
    EXPECT_EQ(s.Bytes(), Int32Bytes(0)) << count;
  }
  TMapiStream f;
  f.WriteMapiFileDesc(nullptr, 2);
  EXPECT_EQ(f.Bytes(), Int32Bytes(0));
}

TEST(MapiStream, MessageRoundTripsWithoutOriginator) {
  MapiRecipDesc to{0, MAPI_TO, const_cast<char *>("Bob"), const_cast<char *>("bob@example.org"), 0, nullptr};
  MapiFileDesc file{0, 0, static_cast<std::uint32_t>(-1), const_cast<char *>("/some/file.txt"),
                    const_cast<char *>("file.txt"), nullptr};
  MapiMessage m{};
  m.lpszSubject = const_cast<char *>("Hello");
  m.lpszNoteText = const_cast<char *>("Body 100%");
  m.flFlags = MAPI_UNREAD;
  m.nRecipCount = 1;
  m.lpRecips = &to;
  m.nFileCount = 1;
  m.lpFiles = &file;
  TMapiStream s;
  s.WriteMapiMessage(m);
  MapiMessage *back = s.ReadMapiMessage();
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->lpOriginator, nullptr);
  EXPECT_STREQ(back->lpszSubject, "Hello");
  EXPECT_STREQ(back->lpszNoteText, "Body 100%");
  EXPECT_EQ(back->lpszMessageType, nullptr);
  EXPECT_EQ(back->flFlags, MAPI_UNREAD);
  ASSERT_EQ(back->nRecipCount, 1u);
  EXPECT_STREQ(back->lpRecips[0].lpszAddress, "bob@example.org");
  ASSERT_EQ(back->nFileCount, 1u);
  EXPECT_STREQ(back->lpFiles[0].lpszPathName, "/some/file.txt");
  EXPECT_EQ(back->lpFiles[0].nPosition, static_cast<std::uint32_t>(-1));
  EXPECT_EQ(back->lpFiles[0].lpFileType, nullptr);
  EXPECT_EQ(s.Remaining(), 0u);
  DisposeMapiMessage(back);
}

// The counts that the remaining bytes cannot hold are refused before any
// allocation (a count of 2^31 would otherwise ask for gigabytes).
TEST(MapiStream, CountsBeyondTheRequestAreRefused) {
  TMapiStream recips(Int32Bytes(INT32_MIN) + std::string(40, '\0'));
  std::uint32_t n = 5;
  EXPECT_THROW(recips.ReadMapiRecip(n), EMapiStream);
  EXPECT_EQ(n, 0u);
  TMapiStream files(Int32Bytes(3) + std::string(40, '\0'));
  EXPECT_THROW(files.ReadMapiFileDesc(n), EMapiStream);
  TMapiStream text(Int32Bytes(1000) + "abc");
  EXPECT_THROW(text.ReadStr(), EMapiStream);
  // A message claiming 2^31 recipients reads as nil, everything released.
  TMapiStream msg;
  msg.WriteInt32(0);
  for (int i = 0; i < 5; ++i) msg.WritePChar("x");
  msg.WriteInt32(0);
  msg.WriteInt32(0);
  msg.WriteInt32(INT32_MIN);
  EXPECT_EQ(msg.ReadMapiMessage(), nullptr);
}

TEST(MapiStream, SessionIdentifierFollowsTheCodeOfMostCommands) {
  for (std::int32_t cmd = 100; cmd <= 113; ++cmd) {
    const bool want = cmd >= 101 && cmd <= 111 && cmd != 104 && cmd != 109;
    EXPECT_EQ(MapiCommandHasSession(cmd), want) << cmd;
  }
  TMapiStream s = TMapiStream::CreateCmd(mapiLogOff);
  EXPECT_EQ(s.Cmd, mapiLogOff);
  EXPECT_EQ(s.Size(), 12u);
  EXPECT_EQ(s.ReadInt64(), 0);
  EXPECT_EQ(s.ReadInt32(), mapiLogOff);
}

}  // namespace
