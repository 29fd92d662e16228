#include "backup/mailbox_import.h"

#include <filesystem>
#include <fstream>
#include <functional>
#include <unistd.h>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "backup/import_test_support.h"
#include "backup/netscape_sources.h"
#include "foundation/streams.h"
#include "platform/utf.h"

namespace fs = std::filesystem;

namespace {

const fs::path kImportData = fs::path(PELLAM_TESTDATA_DIR) / "import";
const fs::path kLocalFolders = kImportData / "thunderbird/Profiles/abc.default/Mail/Local Folders";

// The messages of a ".expected" file (Python's mailbox reading of the mbox
// beside it) as the store receives them: every line ends in CR LF.
std::vector<std::string> Expected(const fs::path &P) {
  std::vector<std::string> out;
  for (const std::string &lf : ExpectedMessages(P)) {
    std::string crlf;
    for (char c : lf) {
      if (c == '\n') crlf += '\r';
      crlf += c;
    }
    if (crlf.size() < 2 || crlf.compare(crlf.size() - 2, 2, "\r\n") != 0) crlf += "\r\n";
    out.push_back(std::move(crlf));
  }
  return out;
}

TImportCounts ConvertFile(const fs::path &P, TCollectingDestination &D, const std::atomic<bool> &Stop, bool *Ok = nullptr) {
  TImportUnixFolder F(nullptr, u"box");
  F.FileNameW = Utf8ToUtf16(P.string());
  TImportCounts C;
  const bool ok = F.Convert(D, Stop, {}, C);
  if (Ok) *Ok = ok;
  return C;
}

class TTempDir {
public:
  TTempDir() {
    Path = fs::temp_directory_path() / ("pellam-import-" + std::to_string(::getpid()) + "-" + std::to_string(Seq++));
    fs::create_directories(Path);
  }
  ~TTempDir() {
    std::error_code ec;
    fs::remove_all(Path, ec);
  }
  fs::path Path;
  static inline int Seq = 0;
};

}  // namespace

TEST(MailboxImportTest, EveryMessageOfAProfileMailboxIsStoredAsPythonReadsItInOrder) {
  for (const char *box : {"Inbox", "Inbox.sbd/Lists", "Archive.sbd/2025"}) {
    TCollectingDestination D;
    std::atomic<bool> stop{false};
    const TImportCounts C = ConvertFile(kLocalFolders / box, D, stop);
    const std::vector<std::string> want = Expected(kLocalFolders / (std::string(box) + ".expected"));
    ASSERT_EQ(D.Messages.size(), want.size()) << box;
    for (std::size_t i = 0; i < want.size(); ++i) ASSERT_EQ(D.Messages[i], want[i]) << box << " message " << i;
    EXPECT_EQ(C.Stored, static_cast<std::int32_t>(want.size()));
    EXPECT_EQ(C.Failed + C.TooLarge, 0);
    for (std::uint32_t f : D.FlagsSeen) EXPECT_EQ(f, kImportStoreFlags);
  }
}

TEST(MailboxImportTest, SeparatorsAndLineEndsOfHandMadeMailboxes) {
  const struct {
    const char *File;
    std::vector<std::string> Messages;
  } cases[] = {
      // Lines before the first separator are dropped.
      {"preamble.mbox", {"Subject: one\r\n\r\nbody\r\n"}},
      // Two separators in a row, or with only the empty line between them,
      // store nothing; a last line without its line end gets one.
      {"separators.mbox", {"Subject: two\r\n\r\nbody\r\n", "Subject: four\r\n\r\nlast\r\n"}},
      // CR LF lines; a body line "From here" is no separator, ">From" stays quoted.
      {"crlf.mbox",
       {"Subject: crlf\r\n\r\nFrom here on, body.\r\n>From quoted\r\n", "Subject: second\r\n\r\n\r\n\r\nx\r\n"}},
      {"empty.mbox", {}},
  };
  for (const auto &c : cases) {
    TCollectingDestination D;
    std::atomic<bool> stop{false};
    bool ok = false;
    const TImportCounts C = ConvertFile(kImportData / "edge" / c.File, D, stop, &ok);
    EXPECT_TRUE(ok) << c.File;
    EXPECT_EQ(D.Messages, c.Messages) << c.File;
    EXPECT_EQ(C.Stored, static_cast<std::int32_t>(c.Messages.size())) << c.File;
  }
  // The separator's date becomes the message's receive time.
  TCollectingDestination D;
  std::atomic<bool> stop{false};
  ConvertFile(kImportData / "edge/separators.mbox", D, stop);
  ASSERT_EQ(D.Dates.size(), 2u);
  EXPECT_LT(D.Dates[0], D.Dates[1]);
  EXPECT_NEAR(D.Dates[0], 46023.0 + 1.0 / 1440, 1e-6);  // 2026-01-01 00:01
}

TEST(MailboxImportTest, RefusedStoresAreCountedAndTheRestStored) {
  TCollectingDestination D;
  D.Refuse = {0, 5};
  std::atomic<bool> stop{false};
  const TImportCounts C = ConvertFile(kLocalFolders / "Inbox.sbd/Lists", D, stop);
  EXPECT_EQ(C.Failed, 2);
  EXPECT_EQ(C.Stored, 10);
  const std::vector<std::string> want = Expected(kLocalFolders / "Inbox.sbd/Lists.expected");
  ASSERT_EQ(D.Messages.size(), 10u);
  EXPECT_EQ(D.Messages[0], want[1]);
  EXPECT_EQ(D.Messages[4], want[6]);
}

TEST(MailboxImportTest, AStopEndsAfterTheMessageBeingReadAndLeavesOnlyWholeMessages) {
  TCollectingDestination D;
  std::atomic<bool> stop{false};
  D.AfterStore = [&](int n) {
    if (n == 2) stop = true;
  };
  const TImportCounts C = ConvertFile(kLocalFolders / "Inbox", D, stop);
  const std::vector<std::string> want = Expected(kLocalFolders / "Inbox.expected");
  // The stop came while the fourth message was being read: it is stored whole, no later one.
  ASSERT_EQ(D.Messages.size(), 4u);
  for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(D.Messages[i], want[i]) << i;
  EXPECT_EQ(C.Stored, 4);
}

TEST(MailboxImportTest, AMessageLargerThanTheBaseTakesIsSkippedAndCounted) {
  TTempDir T;
  const fs::path box = T.Path / "big.mbox";
  {
    std::ofstream out(box, std::ios::binary);
    out << "From a@example.test Thu Jan  1 00:00:00 2026\nSubject: small\n\nbody\n\n";
    const std::string line(1023, 'x');
    // Longer than a message held in memory: it goes through the temporary file.
    out << "From m@example.test Thu Jan  1 00:00:30 2026\nSubject: long\n\n";
    for (int i = 0; i < 3 * 1024; ++i) out << line << '\n';
    out << "\nFrom b@example.test Thu Jan  1 00:01:00 2026\nSubject: huge\n\n";
    for (int i = 0; i < 300 * 1024; ++i) out << line << '\n';  // 300 MB
    out << "\nFrom c@example.test Thu Jan  1 00:02:00 2026\nSubject: after\n\nbody\n";
  }
  TCollectingDestination D;
  std::atomic<bool> stop{false};
  const TImportCounts C = ConvertFile(box, D, stop);
  EXPECT_EQ(C.TooLarge, 1);
  std::string longMessage = "Subject: long\r\n\r\n";
  for (int i = 0; i < 3 * 1024; ++i) longMessage += std::string(1023, 'x') + "\r\n";
  EXPECT_EQ(D.Messages, (std::vector<std::string>{"Subject: small\r\n\r\nbody\r\n", longMessage,
                                                  "Subject: after\r\n\r\nbody\r\n"}));
}

TEST(MailboxImportTest, AMissingSourceFileIsNoMailbox) {
  TCollectingDestination D;
  std::atomic<bool> stop{false};
  bool ok = true;
  ConvertFile(kImportData / "edge/none.mbox", D, stop, &ok);
  EXPECT_FALSE(ok);
}

TEST(MailboxImportTest, ProgressFitsTheBarsRange) {
  const struct {
    std::int64_t Size;
    int Shift;
  } cases[] = {{0, 0}, {32760, 0}, {32761, 1}, {65520, 1}, {65522, 2}, {std::int64_t{1} << 40, 26}};
  for (const auto &c : cases) {
    EXPECT_EQ(ImportProgressShift(c.Size), c.Shift) << c.Size;
    EXPECT_LE(c.Size >> c.Shift, 32760);
  }
}

// ---- The sources

namespace {

struct TNode {
  std::string Name;
  bool CanConvert;
  std::vector<TNode> Items;
  bool operator==(const TNode &) const = default;
};

TNode Shape(const TImportFolder &F) {
  TNode N{Utf16ToUtf8(F.DisplayName), F.CanConvert, {}};
  for (const auto &c : F.Items) N.Items.push_back(Shape(*c));
  return N;
}

}  // namespace

TEST(NetscapeSourcesTest, AProfilesIniWithARelativePathIsListedByItsLastElement) {
  const std::u16string base = Utf8ToUtf16((kImportData / "thunderbird").string());
  const std::vector<TMozillaProfile> P = ReadThunderbirdProfiles(base);
  ASSERT_EQ(P.size(), 1u);
  EXPECT_EQ(P[0].DisplayName, u"abc.default");
  EXPECT_EQ(fs::path(Utf16ToUtf8(P[0].Dir)), kImportData / "thunderbird/Profiles/abc.default");
}

TEST(NetscapeSourcesTest, AProfileGivesItsAccountsMailboxesAndSubFolders) {
  const std::u16string base = Utf8ToUtf16((kImportData / "thunderbird").string());
  bool asked = false;
  const TImportFolderList L = FindThunderbirdMailboxes({u"/nonexistent-base", base}, [&] {
    asked = true;
    return std::u16string();
  });
  EXPECT_FALSE(asked);
  ASSERT_EQ(L.size(), 1u);
  // "Archive" is too short to be a mailbox: a container for its sub-folder.
  const TNode want{"abc.default",
                   false,
                   {{"Local Folders",
                     false,
                     {{"Archive", false, {{"2025", true, {}}}}, {"Inbox", true, {{"Lists", true, {}}}}}}}};
  EXPECT_EQ(Shape(*L[0]), want);
}

TEST(NetscapeSourcesTest, WithoutProfilesTheChosenFolderIsReadAsAMailFolder) {
  const TImportFolderList L = FindThunderbirdMailboxes({u"/nonexistent-base"}, [] {
    return Utf8ToUtf16(kLocalFolders.string());
  });
  ASSERT_EQ(L.size(), 2u);
  EXPECT_EQ(L[0]->DisplayName, u"Archive");
  EXPECT_EQ(L[1]->DisplayName, u"Inbox");
  EXPECT_TRUE(FindThunderbirdMailboxes({u"/nonexistent-base"}, [] { return std::u16string(); }).empty());
}

TEST(NetscapeSourcesTest, SubFolderRecursionFollowsNoLinksAndEndsDeepDown) {
  TTempDir T;
  const std::string mbox = "From a@example.test Thu Jan  1 00:00:00 2026\nSubject: s\n\nbody\n";
  fs::path dir = T.Path;
  for (int level = 0; level < 70; ++level) {
    std::ofstream(dir / "m.msf") << "x";
    std::ofstream(dir / "m") << mbox;
    dir /= "m.sbd";
    fs::create_directory(dir);
  }
  // A link back up would make the tree endless.
  std::ofstream(T.Path / "loop.msf") << "x";
  fs::create_directory_symlink(T.Path, T.Path / "loop.sbd");
  const TImportFolderList L = ReadNetscapeDir(Utf8ToUtf16(T.Path.string()), u".msf");
  ASSERT_EQ(L.size(), 1u);  // "loop" has neither a file nor a sub-folder
  int depth = 0;
  for (const TImportFolder *F = L[0].get(); F; F = F->Items.empty() ? nullptr : F->Items[0].get()) ++depth;
  EXPECT_EQ(depth, 65);
}

TEST(NetscapeSourcesTest, ARegistryDatNamingTwoExistingProfileFoldersListsBoth) {
  TTempDir T;
  fs::create_directories(T.Path / "one");
  fs::create_directories(T.Path / "two");
  std::string dat("\x76\x01\x00\x00\x00\x00\x00\x00", 8);
  for (const char *sub : {"one", "missing", "two"}) {
    dat += std::string("\0directory\0", 11) + (T.Path / sub).string() + std::string("\0\0name\0x\0", 9);
  }
  dat += std::string("\0dummy\0", 7) + std::string(16, '\0');
  std::ofstream(T.Path / "registry.dat", std::ios::binary) << dat;
  const std::vector<std::u16string> dirs = ScanMozillaRegistryDat(Utf8ToUtf16((T.Path / "registry.dat").string()));
  ASSERT_EQ(dirs.size(), 2u);
  EXPECT_EQ(fs::path(Utf16ToUtf8(dirs[0])), T.Path / "one");
  EXPECT_EQ(fs::path(Utf16ToUtf8(dirs[1])), T.Path / "two");
}
