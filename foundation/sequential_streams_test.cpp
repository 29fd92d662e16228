/*
 * Exercises the stream bridges in both directions against two fakes held in memory. TProbeStream
 * sits under the adapter to show which calls reach the stream and how its exceptions come out as
 * status codes. TFakeIStream sits under the bridges and exposes its bytes, position and last seek
 * origin. The last case chains adapter and bridge, so bytes pass through both translations.
 */
#include "foundation/sequential_streams.h"

#include <gtest/gtest.h>

namespace {

// A stream that counts its calls and raises on demand.
class TProbeStream : public TMemoryStream {
public:
  bool fail = false;
  int calls = 0;
  std::int64_t Read(void *Buffer, std::int64_t Count) override {
    // Counted before the throw, so a failing call still shows as having reached the stream.
    ++calls;
    if (fail) throw EReadError("boom");
    return TMemoryStream::Read(Buffer, Count);
  }
  std::int64_t Write(const void *Buffer, std::int64_t Count) override {
    ++calls;
    if (fail) throw EWriteError("boom");
    return TMemoryStream::Write(Buffer, Count);
  }
};

// An IStream over a string, reporting what it was asked.
class TFakeIStream : public IStream {
public:
  std::string data;
  std::uint64_t pos = 0;
  std::uint32_t lastOrigin = 99;
  TStreamStatus Read(void *pv, std::uint32_t cb, std::uint32_t *pcbRead) override {
    // Limits the read to what is left: with 10 bytes, position 7 and cb 10, n is 3. The position
    // must not lie beyond the data, or the unsigned subtraction would wrap.
    std::uint32_t n = static_cast<std::uint32_t>(std::min<std::uint64_t>(cb, data.size() - pos));
    data.copy(static_cast<char *>(pv), n, pos);
    pos += n;
    if (pcbRead) *pcbRead = n;
    return S_OK;
  }
  TStreamStatus Write(const void *pv, std::uint32_t cb, std::uint32_t *pcbWritten) override {
    // Overwrites in place and grows the string only past its end, because replace cuts the
    // replaced range to the characters available.
    data.replace(pos, cb, static_cast<const char *>(pv), cb);
    pos += cb;
    if (pcbWritten) *pcbWritten = cb;
    return S_OK;
  }
  TStreamStatus Seek(std::int64_t Move, std::uint32_t Origin, std::uint64_t *NewPosition) override {
    lastOrigin = Origin;
    std::int64_t base = Origin == 0 ? 0 : Origin == 1 ? static_cast<std::int64_t>(pos) : static_cast<std::int64_t>(data.size());
    pos = static_cast<std::uint64_t>(base + Move);
    if (NewPosition) *NewPosition = pos;
    return S_OK;
  }
};

}  // namespace

TEST(SequentialStreamAdapter, PassesThroughAndMapsFailures) {
  // The raw pointer stays valid for the whole test; the adapter owns the probe and deletes it on
  // leaving the scope.
  auto *probe = new TProbeStream;
  TSequentialStreamAdapter adapter(probe, soOwned);
  std::uint32_t n = 0;
  EXPECT_EQ(adapter.Write("hello", 5, &n), S_OK);
  EXPECT_EQ(n, 5u);
  // Rewinds to the start so that the read finds the five bytes just written.
  probe->SetPosition(0);
  char buf[8] = {};
  EXPECT_EQ(adapter.Read(buf, 8, &n), S_OK);
  EXPECT_EQ(n, 5u);
  EXPECT_EQ(std::string(buf, 5), "hello");
  // The count pointer is optional; at the end of the data the answer is still S_OK.
  EXPECT_EQ(adapter.Read(buf, 8, nullptr), S_OK);

  int before = probe->calls;
  EXPECT_EQ(adapter.Read(nullptr, 8, &n), STG_E_INVALIDPOINTER);
  EXPECT_EQ(adapter.Write(nullptr, 8, &n), STG_E_INVALIDPOINTER);
  EXPECT_EQ(probe->calls, before);  // the stream was not touched

  probe->fail = true;
  EXPECT_EQ(adapter.Read(buf, 8, &n), S_FALSE);
  EXPECT_EQ(adapter.Write(buf, 8, &n), STG_E_CANTSAVE);
}

TEST(OleStream, BridgesBothInterfaces) {
  auto fake = std::make_shared<TFakeIStream>();
  fake->data = "0123456789";
  TOleStream stream(fake);
  // Ten bytes with an offset of -3 from the end give position 7, leaving "789" to read.
  EXPECT_EQ(stream.Seek(-3, soEnd), 7);
  EXPECT_EQ(fake->lastOrigin, 2u);
  EXPECT_EQ(stream.ReadString(10), "789");
  EXPECT_EQ(stream.Seek(2, soBeginning), 2);
  EXPECT_EQ(stream.Write("ab", 2), 2);
  EXPECT_EQ(fake->data, "01ab456789");

  TOleSequentialStream seq(fake);
  // The bridge does not pass the seek on. The fake stays at 4, where the two-byte write at 2 left
  // it, so the next read gives "456" and not "567".
  EXPECT_EQ(seq.Seek(5, soBeginning), 0);
  EXPECT_EQ(seq.ReadString(3), "456");

  TOleStream none(nullptr);
  char c;
  EXPECT_EQ(none.Read(&c, 1), 0);
  EXPECT_EQ(none.Write(&c, 1), 0);
  EXPECT_EQ(none.Seek(4, soBeginning), 0);

  // The adapter and the bridge meet: our stream through the interface and back.
  auto adapter = std::make_shared<TSequentialStreamAdapter>(new TMemoryStream(std::string("round")), soOwned);
  TOleSequentialStream back(adapter);
  EXPECT_EQ(back.ReadString(16), "round");
}
