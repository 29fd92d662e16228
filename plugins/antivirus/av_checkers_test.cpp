/*
 * Tests the library checker against small test libraries loaded from a build folder, and the
 * sample checker against strings. The libraries export counters and pointers of their own, which
 * Probe reads to see what the checker really did: whether data was copied, and how often the
 * library was started and stopped. The fixture gives each library test a fresh folder whose work
 * subfolder becomes the working directory for bare names.
 */
#include "plugins/antivirus/av_checkers.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "foundation/files_paths.h"
#include "platform/utf.h"

namespace {

const std::string kLibDir = PELLAM_TEST_PLUGIN_DIR;
// The standard EICAR text that scanners agree to report as a test virus; the doubled backslash is
// one character in the data.
const std::string kEicar = "X5O!P%@AP[4\\PZX54(P^)7CC)7}$EICAR-STANDARD-ANTIVIRUS-TEST-FILE!$H+H*";

std::u16string Lib(const char *Name) { return Utf8ToUtf16(kLibDir + "/" + Name); }

// A stream that is not a memory stream, so that a memory checker must copy.
class TPlainStream : public TStream {
public:
  explicit TPlainStream(std::string Data) : fMem(std::move(Data)) {}
  std::int64_t Read(void *Buffer, std::int64_t Count) override { return fMem.Read(Buffer, Count); }
  std::int64_t Write(const void *Buffer, std::int64_t Count) override { return fMem.Write(Buffer, Count); }
  std::int64_t Seek(std::int64_t Offset, TSeekOrigin Origin) override { return fMem.Seek(Offset, Origin); }
  std::int64_t GetSize() override { return fMem.GetSize(); }
  // The address of the inner block, to compare with the one the library was given.
  const char *Data() { return fMem.Memory(); }

private:
  TMemoryStream fMem;
};

// A counter or pointer the loaded test library exports.
template <typename R>
R Probe(const std::u16string &Path, const char *Name) {
  // RTLD_NOLOAD finds only a library that is already mapped, so probing never loads one; if it is
  // not mapped the answer is zero or null. The dlclose below gives back the reference taken here.
  void *h = dlopen(Utf16ToUtf8(Path).c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (!h) return R{};
  auto f = reinterpret_cast<R (*)()>(dlsym(h, Name));
  R r = f ? f() : R{};
  dlclose(h);
  return r;
}

class AVCheckers : public ::testing::Test {
protected:
  void SetUp() override {
    char tmpl[] = "/tmp/pellam-avtest-XXXXXX";
    // The assertion ends the set-up before a failed mkdtemp could leave fDir pointing to a folder
    // that does not exist.
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    fDir = tmpl;
    std::filesystem::create_directories(fDir + "/work");
    DecideWorkDir({u"--workdir=" + Utf8ToUtf16(fDir + "/work/")});
  }
  void TearDown() override { std::filesystem::remove_all(fDir); }
  std::string fDir;
};

TEST_F(AVCheckers, MemoryLibraryGetsAMemoryStreamWithoutACopyAndOtherStreamsCopied) {
  TAVDLLPlugin c;
  c.Initialize(Lib("pav_memory.so"));
  ASSERT_EQ(c.DLLPath(), Lib("pav_memory.so"));
  EXPECT_FALSE(c.StreamChecking());
  EXPECT_TRUE(c.MemoryChecking());

  TMemoryStream mem("header\r\n\r\n" + kEicar);
  std::u16string report;
  EXPECT_EQ(c.CheckStream(mem, report, u"eicar.com"), kAVInfected);
  EXPECT_EQ(report, u"Eicar-Test-Signature");
  // The same address proves that the memory stream was passed on without a copy.
  EXPECT_EQ(Probe<const void *>(Lib("pav_memory.so"), "test_av_last_memory"), mem.Memory());

  TPlainStream plain("clean text");
  report.clear();
  EXPECT_EQ(c.CheckStream(plain, report, u""), kAVClean);
  // The library saw another address, so it was given a copy of the plain stream.
  EXPECT_NE(Probe<const void *>(Lib("pav_memory.so"), "test_av_last_memory"), plain.Data());
}

TEST_F(AVCheckers, MemoryCheckingAnsweringNoFallsBackToAFileThatIsDeletedAfterwards) {
  TAVDLLPlugin c;
  c.Initialize(Lib("pav_memory_off.so"));
  EXPECT_FALSE(c.MemoryChecking());
  EXPECT_TRUE(c.FileChecking());
  // A temporary folder of the test's own: other tests use the machine's at the same time.
  const char *old = std::getenv("TMPDIR");
  // Copied at once, because the pointer from getenv may no longer hold after setenv.
  const std::string saved = old ? old : "";
  std::filesystem::create_directories(fDir + "/tmp");
  ::setenv("TMPDIR", (fDir + "/tmp").c_str(), 1);
  const std::string temp = Utf16ToUtf8(GetTempDir());
  // The number of entries before the check; the same number afterwards means that the temporary
  // file is gone.
  const auto before = std::distance(std::filesystem::directory_iterator(temp), {});
  TMemoryStream mem(kEicar);
  std::u16string report;
  EXPECT_EQ(c.CheckStream(mem, report, u""), kAVInfected);
  EXPECT_EQ(report, u"Eicar-Test-Signature");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(temp), {}), before);
  // The environment belongs to the whole process, so later tests must find it as it was, unset
  // included.
  if (old)
    ::setenv("TMPDIR", saved.c_str(), 1);
  else
    ::unsetenv("TMPDIR");
}

TEST_F(AVCheckers, BareNameIsFoundInTheWorkingDirectoryAndNeverInTheCurrentOne) {
  // The copy gets a name of its own, so that only the search in the working directory can find it.
  std::filesystem::copy_file(kLibDir + "/pav_stream.so", fDir + "/work/libwd_av.so");
  TAVDLLPlugin c;
  c.Initialize(u"libwd_av.so");
  EXPECT_EQ(c.DLLPath(), Utf8ToUtf16(fDir + "/work/libwd_av.so"));
  EXPECT_TRUE(c.StreamChecking());

  std::filesystem::create_directories(fDir + "/cwd");
  std::filesystem::copy_file(kLibDir + "/pav_stream.so", fDir + "/cwd/libcwd_av.so");
  const auto saved = std::filesystem::current_path();
  std::filesystem::current_path(fDir + "/cwd");
  TAVDLLPlugin d;
  d.Initialize(u"libcwd_av.so");
  // Put back before the expectations, so that the rest of the test no longer depends on the folder
  // that TearDown removes.
  std::filesystem::current_path(saved);
  EXPECT_EQ(d.DLLPath(), u"");
  EXPECT_FALSE(d.StreamChecking());
  TMemoryStream mem(kEicar);
  std::u16string report;
  // Without a library no capability is offered, so CheckStream never calls one; calling
  // CheckMemory directly meets the missing export and answers kAVError.
  EXPECT_EQ(d.CheckStream(mem, report, u""), kAVNotChecked);
  EXPECT_EQ(d.CheckMemory(mem.Memory(), 1, report), kAVError);
}

TEST_F(AVCheckers, LibraryNamesOutsideTheBufferRangeKeepTheDefault) {
  const struct {
    const char *File;
    std::u16string Name;
  } cases[] = {
      {"pav_stream.so", u"Test EICAR library"},
      {"pav_name_zero.so", u"Generic DLL plug-in"},
      {"pav_name_big.so", u"Generic DLL plug-in"},
  };
  for (const auto &k : cases) {
    TAVDLLPlugin c;
    c.Initialize(Lib(k.File));
    EXPECT_EQ(c.GetName(), k.Name) << k.File;
    // The version comes through for all three files, which shows that the library was loaded and
    // that only the name was refused.
    EXPECT_EQ(c.GetVersion(), u"2.5") << k.File;
  }
  TAVDLLPlugin none;
  none.Initialize(u"/nonexistent/pav.so");
  EXPECT_EQ(none.GetVersion(), u"(unknown)");
}

TEST_F(AVCheckers, StreamLibraryReportsThroughTheUtf16Buffer) {
  TAVDLLPlugin c;
  c.Initialize(Lib("pav_stream.so"));
  TMemoryStream mem(std::string(5000, 'x') + kEicar);
  // CheckStream has to rewind by itself: the stream is handed over at position 100, with the test
  // text behind 5000 other bytes.
  mem.SetPosition(100);
  std::u16string report;
  EXPECT_EQ(c.CheckStream(mem, report, u"a.com"), kAVInfected);
  EXPECT_EQ(report, u"Eicar-Test-Signature");
}

TEST_F(AVCheckers, DuplicateSharesTheLibraryAndItsUnInitializeFreesNothing) {
  const std::u16string path = Lib("pav_stream.so");
  // The test's own reference keeps the library's counters alive throughout.
  void *keep = dlopen(Utf16ToUtf8(path).c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(keep, nullptr);
  auto c = std::make_unique<TAVDLLPlugin>();
  c->Initialize(path);
  // The counters belong to the mapped library and may already have been raised, so the test
  // compares with these first values instead of with fixed numbers.
  const int inits = Probe<int>(path, "test_av_inits");
  const int uninits = Probe<int>(path, "test_av_uninits");
  {
    std::unique_ptr<TAVChecker> dup = c->Duplicate();
    EXPECT_EQ(Probe<int>(path, "test_av_inits"), inits);
    // On a duplicate this returns before the library is called or closed, so the check that
    // follows still works.
    dup->UnInitialize();
    EXPECT_EQ(Probe<int>(path, "test_av_uninits"), uninits);
    TMemoryStream mem(kEicar);
    std::u16string report;
    EXPECT_EQ(dup->CheckStream(mem, report, u""), kAVInfected);
  }
  // Destroying the duplicate has not stopped the library either.
  EXPECT_EQ(Probe<int>(path, "test_av_uninits"), uninits);
  TMemoryStream mem(kEicar);
  std::u16string report;
  EXPECT_EQ(c->CheckStream(mem, report, u""), kAVInfected);
  // A duplicate outliving its source still checks: the library stays mapped.
  std::unique_ptr<TAVChecker> late = c->Duplicate();
  // The source stops the library and drops its reference, and the test then drops its own. From
  // here only the duplicate's fRefHold keeps the code mapped.
  c.reset();
  dlclose(keep);
  keep = nullptr;
  TMemoryStream again(kEicar);
  EXPECT_EQ(late->CheckStream(again, report, u""), kAVInfected);
  // Succeeds only if the library is still mapped, which proves that the duplicate held it.
  keep = dlopen(Utf16ToUtf8(path).c_str(), RTLD_NOW | RTLD_NOLOAD);
  ASSERT_NE(keep, nullptr);
  // One more stop than at the start, the source's own; the counter would have begun anew had the
  // library been unmapped in between.
  EXPECT_EQ(Probe<int>(path, "test_av_uninits"), uninits + 1);
  late.reset();
  dlclose(keep);
}

TEST(SampleAVChecker, FindsTheWordsAcrossWindowBordersAndPastZeroBytes) {
  // The first case splits the word 5 to 6 between two reads, the second leaves a single letter at
  // the end of the second window, and the third puts a whole window of zero bytes before the word.
  const struct {
    std::string Data;
    int Check;
  } cases[] = {
      {std::string(16384 - 5, 'x') + "abracadabra", kAVInfectedCurable},
      {std::string(16384 * 2 - 1, 'x') + "abracadabra" + std::string(10, 'y'), kAVInfectedCurable},
      {std::string(16384, '\0') + "abracracadabra", kAVInfectedCurable},
      {"abraquakazyabra", kAVInfected},
      {"abracadabr", kAVClean},
      {"", kAVClean},
      {"abra\0cadabra", kAVClean},
  };
  TSampleAVChecker c;
  for (const auto &k : cases) {
    TMemoryStream s(k.Data);
    std::u16string report;
    // Prints the length on failure, as the data itself can be thousands of characters long.
    EXPECT_EQ(c.CheckStream(s, report, u""), k.Check) << k.Data.size();
  }
}

TEST(SampleAVChecker, CureReplacesTheWordOrRefusesTheIncurable) {
  TSampleAVChecker c;
  // The first case shows that every occurrence is replaced and the length kept. In the last one
  // the incurable word wins although a curable one is there too, and nothing is written.
  const struct {
    std::string In;
    int Result;
    std::string Out;
  } cases[] = {
      {"a abracadabra b abracadabra", kAVInfectedCurable, "a ########### b ###########"},
      {"clean", kAVClean, ""},
      {"abracadabra abraquakazyabra", kAVMustRemove, ""},
  };
  for (const auto &k : cases) {
    TMemoryStream in(k.In), out;
    std::u16string report = u"old";
    EXPECT_EQ(c.CureStream(in, out, report, u""), k.Result) << k.In;
    EXPECT_EQ(out.DataString(), k.Out) << k.In;
  }
}

}  // namespace
