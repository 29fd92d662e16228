/*
 * Runs the attachment writers against a real folder on disk and checks both the files left behind
 * and the exceptions raised. The fixture makes a fresh temporary folder for a test and removes it
 * afterwards, so a test starts with no files. Raw builds an in-memory attachment with a chosen
 * name, SaveAttachment writes it through the writer under test, and ReadAll fetches the bytes back
 * for comparison.
 */
#include "model/batch_attach_writer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

#include "model/attachment_storage.h"
#include "platform/process.h"
#include "platform/utf.h"

namespace fs = std::filesystem;

namespace {

std::string ReadAll(const fs::path &P) {
  std::ifstream In(P, std::ios::binary);
  std::stringstream S;
  S << In.rdbuf();
  return S.str();
}

std::unique_ptr<TAttachRawStream> Raw(const std::string &Data, const std::u16string &Name) {
  auto A = std::make_unique<TAttachRawStream>(new TMemoryStream(Data), true);
  A->SetFileNameW(Name);
  return A;
}

class BatchWriters : public ::testing::Test {
protected:
  void SetUp() override {
    // mkdtemp replaces the trailing X characters in place, so the template must be a writable
    // string and holds the real path afterwards.
    std::string Tmpl = GetSystemTempDir() + "/pellam-batch-XXXXXX";
    ASSERT_NE(mkdtemp(Tmpl.data()), nullptr);
    Dir = Tmpl;
  }
  void TearDown() override {
    // The error_code overload reports a failed removal through Ec instead of throwing from the
    // teardown.
    std::error_code Ec;
    fs::remove_all(Dir, Ec);
  }
  std::u16string Dir16() const { return Utf8ToUtf16(Dir.string()); }
  fs::path Dir;
};

}  // namespace

TEST_F(BatchWriters, TheIncrementWriterNumbersClashingNames) {
  TBatchIncrementWriter W(Dir16());
  W.SaveAttachment(*Raw("one", u"a.txt"));
  W.SaveAttachment(*Raw("two", u"a.txt"));
  W.SaveAttachment(*Raw("three", u"a.txt"));
  EXPECT_EQ(ReadAll(Dir / "a.txt"), "one");
  EXPECT_EQ(ReadAll(Dir / "a(1).txt"), "two");
  EXPECT_EQ(ReadAll(Dir / "a(2).txt"), "three");
  // OpenStream takes the full path and rewrites it: a.txt, a(1).txt and a(2).txt are taken, so
  // Name comes back with (3).
  std::u16string Name = Dir16() + u"/a.txt";
  auto S = W.OpenStream(Name);
  EXPECT_EQ(Name, Dir16() + u"/a(3).txt");
}

TEST_F(BatchWriters, TheIncrementWriterGivesUpAfterItsLimit) {
  TBatchIncrementWriter W(Dir16());
  std::ofstream(Dir / "b.dat") << "x";
  // Together with b.dat this occupies the numbers 1 to 10000, leaving the writer no free name.
  for (int n = 1; n <= TBatchIncrementWriter::kMaxNumberedNames; ++n)
    std::ofstream(Dir / ("b(" + std::to_string(n) + ").dat")) << "x";
  EXPECT_THROW(W.SaveAttachment(*Raw("late", u"b.dat")), EAttachAlreadyExists);
}

TEST_F(BatchWriters, TheNoOverwriteWriterKeepsTheFirstFile) {
  TBatchWriterNoOver W(Dir16());
  W.SaveAttachment(*Raw("first", u"a.txt"));
  // The derived class is caught first, because a handler for EAttachAlreadyExists would accept it
  // too and hide the difference.
  try {
    W.SaveAttachment(*Raw("second", u"a.txt"));
    FAIL() << "no exception";
  } catch (const EAttachCannotCreateFile &) {
    FAIL() << "the wrong class";
  } catch (const EAttachAlreadyExists &E) {
    EXPECT_NE(E.Message().find(u"a.txt"), std::u16string::npos);
  }
  EXPECT_EQ(ReadAll(Dir / "a.txt"), "first");
}

TEST_F(BatchWriters, TheOverwriterLeavesNoTailOfALongerFile) {
  std::ofstream(Dir / "a.txt") << "a much longer old content";
  TBatchOverWriter W(Dir16());
  W.SaveAttachment(*Raw("new", u"a.txt"));
  EXPECT_EQ(ReadAll(Dir / "a.txt"), "new");
}

TEST_F(BatchWriters, NamesBecomeOneSafeNameAndLinksAreNotFollowed) {
  // Separators and reserved or control characters become one underscore apiece, so the nine after
  // q give nine underscores. Dots stay, except in a name that is just "..".
  const std::vector<std::pair<std::u16string, std::string>> Cases = {
      {u"x/y:z.txt", "x_y_z.txt"},
      {u"../../escape.txt", ".._.._escape.txt"},
      {u"..", "__"},
      {u"q\"*<>?|\\\x7f\x01.bin", "q_________.bin"},
  };
  TBatchWriterNoOver W(Dir16());
  for (const auto &[Name, Expected] : Cases) {
    SCOPED_TRACE(Expected);
    W.SaveAttachment(*Raw("d", Name));
    EXPECT_EQ(ReadAll(Dir / Expected), "d");
  }
  EXPECT_FALSE(fs::exists(Dir.parent_path() / "escape.txt"));

  // A link planted in the folder is refused by every writer.
  const fs::path Target = Dir / "target.txt";
  std::ofstream(Target) << "keep";
  fs::create_symlink(Target, Dir / "link.txt");
  TBatchOverWriter O(Dir16());
  EXPECT_THROW(O.SaveAttachment(*Raw("payload", u"link.txt")), EAttachCannotCreateFile);
  EXPECT_THROW(W.SaveAttachment(*Raw("payload", u"link.txt")), EAttachAlreadyExists);
  TBatchIncrementWriter I(Dir16());
  I.SaveAttachment(*Raw("payload", u"link.txt"));
  EXPECT_EQ(ReadAll(Target), "keep");
  EXPECT_EQ(ReadAll(Dir / "link(1).txt"), "payload");
  // So is a pipe, which would hold the overwriter forever.
  ASSERT_EQ(mkfifo((Dir / "pipe.txt").c_str(), 0600), 0);
  // Opening a pipe for writing blocks until a reader appears, so this must fail at once.
  EXPECT_THROW(O.SaveAttachment(*Raw("payload", u"pipe.txt")), EAttachCannotCreateFile);
}

TEST_F(BatchWriters, APartWithoutANameCannotBeCreated) {
  TBatchIncrementWriter W(Dir16());
  EXPECT_THROW(W.SaveAttachment(*Raw("d", u"")), EAttachCannotCreateFile);
  EXPECT_TRUE(fs::is_empty(Dir));
}
