// A full disk during Compress. The folder lies on a small file system: a
// size-limited tmpfs mounted for the test where the process may mount one
// (as root), else a seam in front of the system's pwrite (the message base
// calls it by name, so the definition here wins at link time) that gives a
// file room to grow only up to a byte budget, as a disk of that size would.
// Writes over bytes a file already has need no room, as on a disk.

#include <dlfcn.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "msgbase/base_test_support.h"
#include "msgbase/unix_msg_base.h"
#include "model/message_record.h"

namespace {

// Bytes files may still grow by while the seam is on; negative: no limit.
std::atomic<long long> gRoomLeft{-1};

}  // namespace

extern "C" ssize_t pwrite(int Fd, const void *Buf, size_t Count, off_t Offset) {
  using TFn = ssize_t (*)(int, const void *, size_t, off_t);
  static const TFn real = reinterpret_cast<TFn>(dlsym(RTLD_NEXT, "pwrite"));
  const long long room = gRoomLeft.load();
  if (room >= 0) {
    struct stat st {};
    const off_t size = fstat(Fd, &st) == 0 ? st.st_size : 0;
    const long long grows = std::max<long long>(0, static_cast<long long>(Offset) + static_cast<long long>(Count) - size);
    if (grows > room) {
      errno = ENOSPC;
      return -1;
    }
    gRoomLeft -= grows;
  }
  return real(Fd, Buf, Count, Offset);
}

namespace {

// The small file system under the folder: Shrink leaves it too small for a
// second copy of the base, Grow gives it room again.
class TSmallDisk {
public:
  explicit TSmallDisk(const std::string &Dir) : fDir(Dir) {
    fMounted = geteuid() == 0 && mount("pellam-test", Dir.c_str(), "tmpfs", 0, "size=16m,mode=0700") == 0;
  }
  ~TSmallDisk() {
    gRoomLeft = -1;
    if (fMounted) umount2(fDir.c_str(), MNT_DETACH);
  }
  bool Mounted() const { return fMounted; }

  // Leaves Room bytes free for the files of the folder.
  void Shrink(long long UsedBytes, long long Room) {
    if (fMounted) {
      // tmpfs counts whole pages; its size is rounded up to them.
      const long long size = UsedBytes + Room;
      ASSERT_EQ(mount("pellam-test", fDir.c_str(), "tmpfs", MS_REMOUNT, ("size=" + std::to_string(size)).c_str()), 0)
          << std::strerror(errno);
    } else {
      gRoomLeft = Room;
    }
  }
  void Grow() {
    if (fMounted)
      ASSERT_EQ(mount("pellam-test", fDir.c_str(), "tmpfs", MS_REMOUNT, "size=16m"), 0) << std::strerror(errno);
    else
      gRoomLeft = -1;
  }

private:
  std::string fDir;
  bool fMounted = false;
};

// The bytes the files of a folder take on its file system.
long long UsedBytes(const std::string &Dir) {
  long long used = 0;
  for (const auto &e : std::filesystem::directory_iterator(Dir)) {
    struct stat st {};
    if (stat(e.path().c_str(), &st) == 0) used += static_cast<long long>(st.st_blocks) * 512;
  }
  return used;
}

// The folder of the base lies on the small disk; the exception log beside it.
class MsgBaseFullDiskTest : public MsgBaseFolderTest {
protected:
  void SetUp() override {
    MsgBaseFolderTest::SetUp();
    fDiskDir = fDir + "disk";
    std::filesystem::create_directory(fDiskDir);
    fDisk = std::make_unique<TSmallDisk>(fDiskDir);
    fBase = Utf8ToUtf16(fDiskDir + "/MESSAGES.EPB");
  }
  void TearDown() override {
    fDisk.reset();
    MsgBaseFolderTest::TearDown();
  }
  std::string fDiskDir;
  std::unique_ptr<TSmallDisk> fDisk;
};

TEST_F(MsgBaseFullDiskTest, ACompressThatRunsOutOfRoomLeavesTheBaseWithItsDeletions) {
  TSmallDisk &disk = *fDisk;
  constexpr int kMessages = 300, kDeleted = 30;
  std::vector<std::string> texts;
  for (int i = 0; i < kMessages; ++i) texts.push_back(MakeMessage(static_cast<std::uint32_t>(i), 3000));
  auto isDeleted = [](int i) { return i % (kMessages / kDeleted) == 0; };
  auto store = [](TUnixMsgBase &MB, const std::string &Text) {
    TMemoryStream s(Text);
    s.Seek(0, soBeginning);
    return MB.StoreMsgExMemo(&s, "", 0, 0, u"", nullptr, {}, 1700000000);
  };
  {
    TUnixMsgBase mb(fBase);
    ASSERT_TRUE(mb.BeginWrite());
    for (const std::string &t : texts) ASSERT_GE(store(mb, t), 0);
    ASSERT_TRUE(mb.Commit());
    mb.EndWrite();
  }
  // Deletions in a write session stay in memory until it ends or commits;
  // then the disk is left without room for the compressed copy.
  std::string failure;
  {
    TUnixMsgBase mb(fBase);
    ASSERT_TRUE(mb.BeginWrite());
    for (int i = 0; i < kMessages; ++i)
      if (isDeleted(i)) mb.SetMsgFlagsLocalBaseEx(i, mmflag::Deleted, 0);
    disk.Shrink(UsedBytes(fDiskDir), 64 * 1024);
    try {
      mb.Compress();
    } catch (const EMsgBaseError &e) {
      failure = Utf16ToUtf8(e.Message());
    }
    mb.EndWrite();
  }
  EXPECT_NE(failure.find("could not be compressed and is left as it was"), std::string::npos) << failure;
  EXPECT_NE(failure.find(std::strerror(ENOSPC)), std::string::npos) << failure;
  EXPECT_NE(ExLog().find("could not be compressed"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(Path(GetCompressNewFileName(fBase))));
  EXPECT_FALSE(std::filesystem::exists(Path(GetCompressMarkerFileName(fBase))));

  // Every message is there as stored, the deleted ones still deleted.
  auto check = [&](bool Compressed) {
    TUnixMsgBase mb(fBase);
    ASSERT_TRUE(mb.BeginRead());
    ASSERT_EQ(mb.Count(), Compressed ? kMessages - kDeleted : kMessages);
    int at = 0;
    for (int i = 0; i < kMessages; ++i) {
      if (Compressed && isDeleted(i)) continue;
      std::string payload;
      ASSERT_TRUE(mb.ReadMessage(at, payload)) << i;
      EXPECT_EQ(payload, texts[static_cast<std::size_t>(i)]) << i;
      EXPECT_EQ((mb.GetMsgFlags(at) & mmflag::Deleted) != 0, isDeleted(i)) << i;
      ++at;
    }
    mb.EndRead();
  };
  check(false);

  // With room again the same Compress completes.
  disk.Grow();
  {
    TUnixMsgBase mb(fBase);
    ASSERT_TRUE(mb.BeginWrite());
    ASSERT_NO_THROW(mb.Compress());
    mb.EndWrite();
  }
  check(true);
  std::printf("full disk made with %s\n", disk.Mounted() ? "a small tmpfs" : "the pwrite seam");
}

}  // namespace
