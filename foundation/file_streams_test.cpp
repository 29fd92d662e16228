/*
 * Runs the streams against real files in a temporary folder and against /dev/full, the Linux
 * device that opens normally but fails writes with ENOSPC. Comparing the stream's own size and
 * position with the size on disk shows when bytes leave the memory window. Window sizes are kept
 * small, so that a few bytes are enough to cross each limit.
 */
#include "foundation/file_streams.h"

#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/utf.h"
#include "tests/support/temp_dir.h"

namespace {

class FileStreamTest : public ::testing::Test {
protected:
  void SetUp() override { fDir = fTemp.Path(); }

  std::u16string Path(const std::string &name) { return Utf8ToUtf16(fDir + "/" + name); }
  void Put(const std::string &name, const std::string &data) {
    // The temporary ofstream replaces old contents and closes at the end of the statement, so the
    // data is in the file when Put returns.
    std::ofstream(fDir + "/" + name, std::ios::binary) << data;
  }
  std::string Get(const std::string &name) {
    std::ifstream in(fDir + "/" + name, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  // Asks the system by name, so bytes still held in a stream's window are not counted; a missing
  // file gives -1.
  std::int64_t DiskSize(const std::string &name) {
    struct stat st {};
    return stat((fDir + "/" + name).c_str(), &st) == 0 ? st.st_size : -1;
  }
  TTempDir fTemp{"streams"};
  std::string fDir;
};

TEST_F(FileStreamTest, FailedOpenReportsMessage262WithNameAndSystemText) {
  std::u16string name = Path("missing.txt");
  try {
    TDosStream s(name, foRead);
    FAIL() << "no exception";
  } catch (const EDosStreamError &e) {
    EXPECT_EQ(e.Message(), u"Cannot open file \"" + name + u"\" No such file or directory");
    EXPECT_EQ(e.F_Status, -1);
    EXPECT_EQ(e.F_ErrorCode, static_cast<std::uint32_t>(ENOENT));
    EXPECT_EQ(e.F_FNameW, name);
  }

  TDosStream quiet(name, foRead, emAfterCreation);
  EXPECT_EQ(quiet.Status(), -1);
  char b[4];
  // Status is already -1, so Read returns before touching a descriptor and reports nothing.
  EXPECT_EQ(quiet.Read(b, 4), 0);
  // Seek does not look at Status: without a handle it reports only the system text.
  try {
    quiet.Seek(0, soBeginning);
    FAIL();
  } catch (const EDosStreamError &e) {
    EXPECT_EQ(e.F_Msg, u"Bad file descriptor");
    EXPECT_EQ(e.F_Status, -4);
    EXPECT_EQ(e.Message(), u"Bad file descriptor " + name);
  }
}

TEST_F(FileStreamTest, Dispositions) {
  Put("exists", "12345");
  struct TCase {
    const char *Name;
    TFileOpenFlags Mode;
    bool Exists;
    bool Opens;
    std::int64_t Size;  // after opening
  } cases[] = {
      {"open existing", foRead, true, true, 5},
      {"open missing", foRead, false, false, 0},
      {"always, missing", foRead | foWrite | foAlways, false, true, 0},
      {"always, existing", foWrite | foAlways, true, true, 5},
      {"new fails on existing", foWrite | foNew | foFailExist, true, false, 0},
      {"new overwrites", foWrite | foNew, true, true, 0},
      {"truncate existing", foWrite | foTruncate, true, true, 0},
      {"truncate missing", foWrite | foTruncate, false, false, 0},
      {"truncate with always, missing", foWrite | foTruncate | foAlways, false, false, 0},
      {"truncate with new", foWrite | foTruncate | foNew, true, false, 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Name);
    std::string name = c.Exists ? "exists" : "absent";
    // Earlier cases truncate "exists" and create "absent", so both are put back before each open.
    if (c.Exists) Put("exists", "12345");
    unlink((fDir + "/absent").c_str());
    // With emAfterCreation a refused open shows in Status instead of throwing, which lets one loop
    // check both outcomes.
    TDosStream s(Path(name), c.Mode, emAfterCreation);
    EXPECT_EQ(s.Status() == 0, c.Opens);
    if (c.Opens) {
      EXPECT_EQ(s.GetSize(), c.Size);
    }
  }
  Put("exists", "12345");
  TDosStream append(Path("exists"), foWrite | foAppend);
  EXPECT_EQ(append.GetPosition(), 5);
  append.WriteLn(std::u16string(u"\u00e9"));
  // The accented letter becomes the two UTF-8 bytes C3 A9. The plain stream holds nothing back, so
  // the file can be read while the stream is still open.
  EXPECT_EQ(Get("exists"), "12345\xC3\xA9\r\n");
}

TEST_F(FileStreamTest, WriteToDevFullFailsAndStaysFailed) {
  {
    // The open succeeds; the device refuses only the write.
    TDosStream full(u"/dev/full", foWrite);
    try {
      full.WriteStr("data");
      FAIL() << "no exception";
    } catch (const EDosStreamError &e) {
      EXPECT_EQ(e.Message(), u"Stream write error \"/dev/full\" No space left on device");
      EXPECT_EQ(e.F_Status, -3);
    }
    EXPECT_EQ(full.Status(), -3);
  }
  std::vector<std::u16string> reports;
  TDosStream full(u"/dev/full", foWrite);
  full.SetOnError([&](TDosStream &, const std::u16string &m) { reports.push_back(m); });
  EXPECT_EQ(full.Write("x", 1), 0);
  EXPECT_EQ(reports.size(), 1u);
  full.Seek(0, soBeginning);  // a sound seek does not hide the lost write
  EXPECT_EQ(full.Status(), -3);
  EXPECT_EQ(full.Write("x", 1), 0);
  // The second write returned early because of the sticky status, so the handler was not called
  // again.
  EXPECT_EQ(reports.size(), 1u);
  EXPECT_THROW(TDosStream(u"/dev/full", foWrite).WriteBuffer("x", 1), EStreamError);
}

TEST_F(FileStreamTest, BufferedWindowThatCannotBeWrittenIsReported) {
  // Declared outside the block because the handler refers to it and the stream's destructor
  // flushes once more.
  std::vector<std::u16string> reports;
  {
    TBufStream full(u"/dev/full", foWrite, emAlways, 64);
    full.SetOnError([&](TDosStream &, const std::u16string &m) { reports.push_back(m); });
    EXPECT_EQ(full.Write("abc", 3), 3);  // held in the window
    EXPECT_TRUE(reports.empty());
    full.Flush();
    EXPECT_EQ(full.Status(), -3);
    // One report, not two: WriteWindow sees that Write has already set the status.
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0], u"Stream write error \"/dev/full\" No space left on device");
    EXPECT_EQ(full.Write("d", 1), 0);
  }
  // Without a handler the failure raises from Flush; the destructor never throws.
  TBufStream raising(u"/dev/full", foWrite, emAlways, 64);
  raising.Write("abc", 3);
  EXPECT_THROW(raising.Flush(), EDosStreamError);
  EXPECT_EQ(raising.Status(), -3);
  // Held by pointer so that destruction happens inside EXPECT_NO_THROW. The flush fails there, and
  // the destructor logs the error instead of passing it on.
  auto later = std::make_unique<TBufStream>(u"/dev/full", foWrite, emAlways, 64);
  later->Write("abc", 3);
  EXPECT_NO_THROW(later.reset());
}

TEST_F(FileStreamTest, FailedReadCallsOnErrorOnceAndSeekClearsIt) {
  Put("w", "hello");
  TDosStream s(Path("w"), foWrite);  // write only: reads fail
  EXPECT_FALSE(s.ReadAllowed());
  int calls = 0;
  std::u16string msg;
  s.SetOnError([&](TDosStream &, const std::u16string &m) {
    ++calls;
    msg = m;
  });
  char b[4];
  EXPECT_EQ(s.Read(b, 4), 0);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(msg, u"Stream read error \"" + Path("w") + u"\" Bad file descriptor");
  // The failed status makes this read return at once, so the handler's count stays at 1.
  EXPECT_EQ(s.Read(b, 4), 0);
  EXPECT_EQ(calls, 1);
  s.Seek(0, soBeginning);
  EXPECT_EQ(s.Status(), 0);
  EXPECT_EQ(s.Write("J", 1), 1);
}

TEST_F(FileStreamTest, BufferedWritesBypassTheWindowAboveTwoThirds) {
  // Window 30: (2 x 30) div 3 = 20.
  {
    TBufStream s(Path("a"), foRead | foWrite | foAlways, emAlways, 30);
    s.Write(std::string(15, 'x').data(), 15);  // in the window
    EXPECT_EQ(DiskSize("a"), 0);
    s.Write(std::string(20, 'y').data(), 20);  // flushes, then 20 go to the window
    // 15 + 20 exceeds 30, so the first 15 bytes are flushed. 20 is not above the limit of 20, so
    // the new bytes wait in the window, and the size is 15 + 20 = 35.
    EXPECT_EQ(DiskSize("a"), 15);
    EXPECT_EQ(s.GetSize(), 35);
  }
  EXPECT_EQ(Get("a"), std::string(15, 'x') + std::string(20, 'y'));
  {
    TBufStream s(Path("b"), foRead | foWrite | foAlways, emAlways, 30);
    s.Write(std::string(15, 'x').data(), 15);
    s.Write(std::string(21, 'y').data(), 21);  // one more: straight to the file
    // 21 is above the limit, so 15 flushed and 21 direct bytes make 36 on disk.
    EXPECT_EQ(DiskSize("b"), 36);
    EXPECT_EQ(s.GetPosition(), 36);
  }
  EXPECT_EQ(Get("b"), std::string(15, 'x') + std::string(21, 'y'));
}

TEST_F(FileStreamTest, WindowTakesTheBytesAfterNewDataAlong) {
  Put("f", std::string(100, 'a'));
  {
    TBufStream s(Path("f"), foRead | foWrite, emAlways, 30);
    s.Write(std::string(25, 'b').data(), 25);
    s.Write(std::string(10, 'c').data(), 10);  // flush 25; window = 10 new + 20 read behind them
  }
  // The window written back at the end covers offsets 25 to 54. Its last 20 bytes must be the old
  // "a"s, or the file would be damaged behind the new data.
  EXPECT_EQ(Get("f"), std::string(25, 'b') + std::string(10, 'c') + std::string(65, 'a'));
}

TEST_F(FileStreamTest, ReadMissReadsDirectlyAndRefillsTheWindow) {
  std::string data;
  // Each byte is its offset modulo 10, so the text read shows where it came from.
  for (int i = 0; i < 100; ++i) data.push_back(static_cast<char>('0' + i % 10));
  Put("r", data);
  TBufStream s(Path("r"), foRead, emAlways, 16);
  char b[32] = {0};
  EXPECT_EQ(s.Read(b, 4), 4);
  EXPECT_EQ(std::string(b, 4), "0123");
  // The window now holds bytes 4 ... 19: a change on disk there is not seen.
  int fd = open((fDir + "/r").c_str(), O_WRONLY);
  // Changes offsets 6 to 9 behind the stream's back, inside the range it holds in memory.
  ASSERT_EQ(pwrite(fd, "ZZZZ", 4, 6), 4);
  close(fd);
  EXPECT_EQ(s.Read(b, 8), 8);
  EXPECT_EQ(std::string(b, 8), "45678901");
  EXPECT_EQ(s.GetPosition(), 12);
  // A read past the window reads from the file.
  EXPECT_EQ(s.Read(b, 20), 20);
  // From position 12 the window holds 8 more bytes, too few for 20, so the whole request is read
  // from the file.
  EXPECT_EQ(std::string(b, 20), data.substr(12, 20));
  // At the end of the file: what is there, then nothing.
  s.Seek(-3, soEnd);
  EXPECT_EQ(s.Read(b, 10), 3);
  EXPECT_EQ(s.Read(b, 10), 0);
  s.Seek(500, soBeginning);  // beyond the end: the refill stays empty
  EXPECT_EQ(s.Read(b, 10), 0);
}

TEST_F(FileStreamTest, SeekingBackIntoTheFirstWindowWritesItAtOnce) {
  TBufStream s(Path("z"), foRead | foWrite | foAlways, emAlways, 64);
  s.Write("0123456789", 10);
  EXPECT_EQ(DiskSize("z"), 0);
  s.Seek(2, soBeginning);
  // The window starts at offset 0 and the target 2 lies before position 10, the case in which a
  // changed window is written at once.
  EXPECT_EQ(DiskSize("z"), 10);
  char b[3];
  EXPECT_EQ(s.Read(b, 3), 3);  // the window stays
  EXPECT_EQ(std::string(b, 3), "234");
}

TEST_F(FileStreamTest, SizeCountsUnwrittenBytes) {
  Put("s", std::string(100, 'a'));
  TBufStream s(Path("s"), foRead | foWrite, emAlways, 64);
  s.Seek(0, soEnd);
  s.Write("0123456789", 10);
  EXPECT_EQ(DiskSize("s"), 100);
  EXPECT_EQ(s.GetSize(), 110);  // the position, past the file
  s.Seek(105, soBeginning);     // back inside the unwritten window
  // The window starts at 100, not 0, so moving back to 105 writes nothing and the 10 waiting bytes
  // must still be counted.
  EXPECT_EQ(s.GetSize(), 110);
  EXPECT_EQ(s.Seek(0, soEnd), 110);
}

TEST_F(FileStreamTest, SetSizeTruncateAndUnbuffered) {
  Put("t", std::string(50, 'a'));
  TBufStream s(Path("t"), foRead | foWrite, emAlways, 16);
  s.Seek(10, soBeginning);
  s.Write("bb", 2);
  s.SetSize(20);
  EXPECT_EQ(DiskSize("t"), 20);
  // Position 12 comes from the seek to 10 plus two bytes written, and it survives the cut to 20.
  EXPECT_EQ(s.GetPosition(), 12);
  s.SetBuffered(false);
  s.Write("cc", 2);
  // Turning the buffer off keeps position 12, so "cc" follows "bb" directly, and 10 + 4 + 6 bytes
  // make up the 20.
  EXPECT_EQ(Get("t"), std::string(10, 'a') + "bbcc" + std::string(6, 'a'));
  s.SetBuffered(true);
  s.Truncate();
  // Buffering starts again at the descriptor's offset, 12 + 2 = 14, and that is where the file is
  // cut.
  EXPECT_EQ(DiskSize("t"), 14);
}

TEST_F(FileStreamTest, WholeFileHelpersAndTempStreams) {
  Put("m", std::string(1000, 'x'));
  TMemoryStream mem(std::string("short"));
  EXPECT_TRUE(SaveMemStreamToFile(Path("m"), mem));
  // The old file had 1000 bytes; exactly "short" remains only if the old tail was cut off.
  EXPECT_EQ(Get("m"), "short");
  TMemoryStream back;
  EXPECT_TRUE(LoadFileToMemStream(Path("m"), back));
  EXPECT_EQ(back.DataString(), "short");
  EXPECT_EQ(back.GetPosition(), 0);
  EXPECT_FALSE(LoadFileToMemStream(Path("none"), back));
  EXPECT_EQ(GetDosStreamStatus(back), 0);

  setenv("TMPDIR", fDir.c_str(), 1);
  // The names are copied out because the files are checked after both streams are gone.
  std::string kept, gone;
  {
    TTempDosStream keep(false);
    TTempBufStream drop(4096, true);
    keep.WriteStr("k");
    drop.WriteStr("d");
    kept = Utf16ToUtf8(keep.FileName());
    gone = Utf16ToUtf8(drop.FileName());
    EXPECT_EQ(kept.rfind(fDir, 0), 0u);
  }
  unsetenv("TMPDIR");
  struct stat st {};
  EXPECT_EQ(stat(kept.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_NE(stat(gone.c_str(), &st), 0);
}

TEST(DosStreamError, MessageNamesTheFileOnce) {
  EDosStreamError with(u"Cannot open file \"/a/b\"", -1, u"/a/b", 2);
  EXPECT_EQ(with.Message(), u"Cannot open file \"/a/b\"");
  EDosStreamError without(u"Disk trouble ", -3, u"/a/b", 5);
  // Two blanks remain: one ends the message and one is added before the name. Trimming affects
  // only the ends of the joined text.
  EXPECT_EQ(without.Message(), u"Disk trouble  /a/b");
  EXPECT_STREQ(without.ClassName(), "EDosStreamError");
}

}  // namespace
