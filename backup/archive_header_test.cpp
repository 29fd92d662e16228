/*
 * Checks the archive header, the protected directory password and whole composed archives by
 * writing them to memory and reading them back. A fixture replaces message boxes and the password
 * prompt with recorders, so each test can tell which text a refusal showed and whether a password
 * was asked for. Damage is made by patching bytes at known offsets of a good header. The last test
 * hands a composed archive to a separate Python reader and then to the program's own listing, so
 * that writer and reader cannot agree on a shared mistake unnoticed.
 */
#include "backup/archive_header.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <vector>

#include "backup/archive_blocks.h"
#include "backup/archive_items.h"
#include "backup/archive_protection.h"
#include "backup/backup_thread.h"
#include "dialogs/password_prompts.h"
#include "foundation/message_boxes.h"
#include "foundation/messages.h"
#include "foundation/text_utils.h"
#include "platform/message_loop.h"
#include "platform/utf.h"
#include "tests/support/peer_tool.h"
#include "tests/support/temp_dir.h"

namespace {

// Every box shown, and the password the prompt answers (empty: cancelled).
class TRecordingBoxes : public TMessageBoxPresenter {
public:
  // Answers at once with 1, so a refusal under test never waits for a user.
  int Show(const TMessageBoxRequest &Request) override {
    Texts.push_back(Request.Text);
    return 1;
  }
  std::vector<std::u16string> Texts;
};

// The fixture installs process-wide presenters, and each test gets fresh recorders, an empty
// Answer and a zero count.
class ArchiveHeaderTest : public ::testing::Test {
protected:
  void SetUp() override {
    SetMainThread();
    Boxes = std::make_shared<TRecordingBoxes>();
    SetMessageBoxPresenter(Boxes);
    InstallPasswordPrompts();
    // Stands in for the dialog: 2 means cancelled and 1 accepted with the password put into
    // Transfer. It captures this fixture, so it must not outlive it.
    EnterPswDlgPresenter() = [this](const TEnterPasswordParams &, TPasswordBuf &Transfer) {
      ++Asked;
      if (Answer.empty()) return 2;
      StrToPasswordBuf(Answer, Transfer);
      return 1;
    };
  }
  // The prompt lambda refers to this object and is dropped here, before the fixture is destroyed.
  void TearDown() override {
    EnterPswDlgPresenter() = nullptr;
    RemovePasswordPrompts();
    SetMessageBoxPresenter(nullptr);
  }
  // The expectations in the tests name these values, so a change here has to be made there too.
  // Only two options are set, which lets a test check that the others stay absent.
  static std::string Write(const std::u16string &Password, TArchiveKind Kind = akBackup) {
    TArchiveHeaderInfo info;
    info.Options = BackupOptionSet(bkoMessage) | BackupOptionSet(bkoAddress);
    info.Accounts = {u"Work", u"H\u00f6me"};
    info.Books = {u"Friends"};
    info.Comment = u"before the move";
    info.TimeUtc = 1767225600;
    TMemoryStream out;
    WriteArchiveHeader(out, u"/x/a.plk", info, Password, Kind);
    return out.DataString();
  }
  std::unique_ptr<TStringContainer> Read(const std::string &Bytes, const std::u16string &Password,
                                         TArchiveKind Kind = akBackup) {
    TMemoryStream in(Bytes);
    return ReadArchiveHeader(in, u"/x/a.plk", Password, Kind);
  }
  std::shared_ptr<TRecordingBoxes> Boxes;
  std::u16string Answer;
  int Asked = 0;
};

std::string LE32(std::uint32_t V) {
  std::string s;
  for (int i = 0; i < 4; ++i) s += static_cast<char>((V >> (8 * i)) & 0xFF);
  return s;
}

TEST_F(ArchiveHeaderTest, AHeaderReadsBackWithTheFirstItemsOffset) {
  const std::string plain = Write(u"");
  auto h = Read(plain, u"");
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(h->GetItem(4), "1767225600");
  EXPECT_EQ(h->GetItem(13), "before the move");
  EXPECT_EQ(h->GetItem(22), "+");
  EXPECT_EQ(h->GetItem(23), "+");
  // An option that was not chosen has no item, and a missing item reads as empty text.
  EXPECT_EQ(h->GetItem(20), "");
  EXPECT_EQ(h->GetItem(5101), "H\xc3\xb6me");
  EXPECT_EQ(h->GetItem(1100), "Friends");
  EXPECT_EQ(h->GetItem(24), "/x/a.plk");
  EXPECT_EQ(h->GetItem(28), "+");
  // With no items after the header, the first item's offset is the size of the whole output.
  EXPECT_EQ(h->GetItem(26), std::to_string(plain.size()));
  EXPECT_TRUE(Boxes->Texts.empty());

  // A header of L = 100 bytes puts the first item at 112.
  TMemoryStream raw;
  {
    TStringContainer c;
    c.SetItem(13, std::string(40, 'c'));
    TMemoryStream saved, packed;
    c.SaveToStream(saved);
    // Level 0 keeps the packed size predictable: the 40 letters, the container's own bytes and two
    // 12-byte block headers stay below 100.
    PackBlockStream(saved, packed, 0);
    std::string p = packed.DataString();
    ASSERT_LT(p.size(), 100u);
    // Filler after the end header makes L exactly 100; the reader stops at the end header.
    p.resize(100, '\0');
    const std::string file = LE32(kBackupArchiveMagic) + LE32(0) + LE32(100) + p + "items";
    auto g = Read(file, u"");
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->GetItem(26), "112");
  }
}

TEST_F(ArchiveHeaderTest, TheMagicMustFitTheKindOfFileExpected) {
  const std::string backup = Write(u"");
  // Only the first four bytes differ from a current backup, so the magic alone decides this case.
  std::string older = backup;
  older.replace(0, 4, LE32(0x19600506));
  const struct {
    const char *Name;
    std::string File;
    TArchiveKind Expected;
    bool Ok;
  } cases[] = {
      {"backup as backup", backup, akBackup, true},
      {"earlier version's backup", older, akBackup, true},
      {"step-1 file as backup", Write(u"", akSyncStep1), akBackup, false},
      {"step-1 file as step 1", Write(u"", akSyncStep1), akSyncStep1, true},
      {"backup as step 2", backup, akSyncStep2, false},
  };
  for (const auto &c : cases) {
    Boxes->Texts.clear();
    auto h = Read(c.File, u"", c.Expected);
    EXPECT_EQ(h != nullptr, c.Ok) << c.Name;
    if (!c.Ok) {
      // Exactly one box per refusal: the reader must not go on to report the same file as damaged
      // too.
      ASSERT_EQ(Boxes->Texts.size(), 1u) << c.Name;
      EXPECT_EQ(Boxes->Texts[0], u"The file /x/a.plk is not a valid Pellam maintenance archive") << c.Name;
    }
  }
}

TEST_F(ArchiveHeaderTest, AProtectedHeaderNeedsItsPassword) {
  const std::string prot = Write(u"secret");
  EXPECT_EQ(prot.substr(4, 4), LE32(kProtectedArchiveMarker));
  // Searching the raw bytes shows that the header's text does not stand in the file in clear.
  EXPECT_EQ(prot.find("before the move"), std::string::npos) << "the comment is encrypted";
  auto h = Read(prot, u"secret");
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(h->GetItem(27), "secret");
  EXPECT_EQ(h->GetItem(13), "before the move");

  // With no password passed in, the reader has to ask, and the prompt now answers with the right
  // one.
  Answer = u"secret";
  h = Read(prot, u"");
  EXPECT_EQ(Asked, 1);
  ASSERT_NE(h, nullptr);

  std::string damaged = prot;
  // This byte lies in the last encrypted block but one. Under CBC the change garbles that block
  // and flips a single bit in the middle of the last one, so the padding count in the final byte
  // survives. Decryption therefore succeeds and the damage shows only in unpacking.
  damaged[damaged.size() - 12] = static_cast<char>(damaged[damaged.size() - 12] ^ 0x40);
  for (const std::string &file : {prot, damaged}) {
    Boxes->Texts.clear();
    // The intact file gets the wrong password and the damaged one the right password; both must
    // end in the same text, as the reader cannot tell the two apart.
    EXPECT_EQ(Read(file, file == prot ? u"wrong" : u"secret"), nullptr);
    ASSERT_EQ(Boxes->Texts.size(), 1u);
    EXPECT_EQ(Boxes->Texts[0], u"Password is incorrect or archive is damaged");
  }
  // An empty Answer makes the prompt report a cancel, which is the user's choice and so brings no
  // box.
  Answer.clear();
  Boxes->Texts.clear();
  EXPECT_EQ(Read(prot, u""), nullptr) << "a cancelled prompt opens nothing";
  EXPECT_TRUE(Boxes->Texts.empty());
}

TEST_F(ArchiveHeaderTest, ALengthPastTheFileOrADamagedPayloadIsRefused) {
  std::string file = Write(u"");
  std::string tooLong = file;
  // The length word becomes the size of the whole file, 12 more than the bytes that follow the
  // head. The reader answers an empty container here instead of null.
  tooLong.replace(8, 4, LE32(static_cast<std::uint32_t>(file.size())));
  auto h = Read(tooLong, u"");
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(h->GetItem(28), "") << "an empty header, not an archive to restore";
  std::string bad = file;
  // The 12-byte archive head plus 8 bytes of raw and packed length give index 20, the low byte of
  // the check.
  bad[20] = static_cast<char>(bad[20] ^ 0x01);  // inside the first block's check
  EXPECT_EQ(Read(bad, u""), nullptr);
  // One box in all: the overlong length before it showed none.
  ASSERT_EQ(Boxes->Texts.size(), 1u);
  EXPECT_EQ(Boxes->Texts[0], u"Error reading maintenance archive /x/a.plk");
}

TEST_F(ArchiveHeaderTest, TheDirectoryPasswordOfAProtectedArchiveIsNotInClearText) {
  const std::u16string book = u"ldap-p\u00e4ss";
  TStringContainer d;
  SetDirectoryPassword(d, book, u"archive pw");
  EXPECT_EQ(d.GetItem(55), "+");
  EXPECT_EQ(d.GetItem(39).find("ldap-p"), std::string::npos);
  EXPECT_EQ(GetDirectoryPassword(d, u"archive pw"), book);
  // A wrong password gives empty text, not garbled characters.
  EXPECT_EQ(GetDirectoryPassword(d, u"other"), u"");
  TStringContainer again;
  // The same inputs again must give another text, so equal passwords cannot be recognised across
  // descriptors.
  SetDirectoryPassword(again, book, u"archive pw");
  EXPECT_NE(again.GetItem(39), d.GetItem(39)) << "a salt of its own";

  TStringContainer plain;
  SetDirectoryPassword(plain, book, u"");
  EXPECT_EQ(plain.GetItem(39), "ldap-p\xc3\xa4ss");
  EXPECT_EQ(plain.GetItem(55), "");
  EXPECT_EQ(GetDirectoryPassword(plain, u"anything"), book) << "a plain 39 reads as before";
}

}  // namespace

namespace {

// Binary mode keeps the CR LF pairs of the content as they are on every platform.
std::string ReadAll(const std::string &Path) {
  std::ifstream in(Path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// An archive of a header and a PREFERENCES item holding one file item,
// whose data is the file's packed form (protected under Password when set).
std::string ComposeArchive(const std::u16string &Password, const std::string &Content) {
  TMemoryStream out;
  TArchiveHeaderInfo info;
  info.Options = BackupOptionSet(bkoPrefs);
  info.Comment = u"composed";
  info.TimeUtc = 1767225600;
  WriteArchiveHeader(out, u"a.plk", info, Password, akBackup);
  TMemoryStream src(Content), data;
  if (Password.empty()) {
    PackBlockStream(src, data, 6);
  } else {
    // No Finish call is needed, as the writer's destructor completes the padding at the end of
    // this scope, before the size of data is taken below.
    TBackupEncryptStreamWriter w(&data, false, Password);
    PackBlockStream(src, w, 6);
  }
  TStringContainer file;
  file.SetItem(5, "global.ini");
  file.SetItem(53, "global.ini");
  file.SetItem(6, std::to_string(Content.size()));
  // The inner items are gathered first because the head of the enclosing item has to state their
  // total length.
  TMemoryStream inner;
  EXPECT_TRUE(WriteItemHead(inner, file, data.GetSize()));
  inner.Write(data.Memory(), data.GetSize());
  TStringContainer marker;
  marker.SetItem(5, "gone.txt");
  // A marker carries no data, so its head takes the short form with length 0.
  marker.SetItem(30, "-");
  EXPECT_TRUE(WriteItemHead(inner, marker, 0));
  TStringContainer top;
  top.SetItem(1, "PREFERENCES");
  EXPECT_TRUE(WriteItemHead(out, top, inner.GetSize()));
  out.Write(inner.Memory(), inner.GetSize());
  return out.DataString();
}

TEST_F(ArchiveHeaderTest, AnIndependentReaderListsAndUnpacksWhatTheWritersMake) {
  TTempDir dir("reader");
  const std::string reader = std::string(PELLAM_SOURCE_DIR) + "/tests/support/archive_reader.py";
  // 24 bytes of text and 200,000 letters make 200,024 bytes, so the data spans two blocks, of
  // 102,400 and 97,624 bytes.
  const std::string content = "[Settings]\r\nName=Value\r\n" + std::string(200000, 'k');
  for (const std::u16string &pw : {std::u16string(), std::u16string(u"r\u00e9ader pw")}) {
    const std::string path = dir / "a.plk";
    std::ofstream(path, std::ios::binary) << ComposeArchive(pw, content);
    std::vector<std::string> pwArgs;
    if (!pw.empty()) pwArgs = {"--password", Utf16ToUtf8(pw)};
    std::vector<std::string> list = {"python3", reader, path};
    list.insert(list.end(), pwArgs.begin(), pwArgs.end());
    std::string out;
    ASSERT_TRUE(peer_tool::RunToolOk(list, out)) << out;
    EXPECT_NE(out.find("\"13\": \"composed\""), std::string::npos) << out;
    EXPECT_NE(out.find("\"1\": \"PREFERENCES\""), std::string::npos) << out;
    EXPECT_NE(out.find("\"5\": \"global.ini\""), std::string::npos) << out;
    EXPECT_NE(out.find("\"30\": \"-\""), std::string::npos) << out;
    EXPECT_NE(out.find(std::string("\"protected\": ") + (pw.empty() ? "false" : "true")), std::string::npos);
    std::vector<std::string> unpack = list;
    unpack.insert(unpack.end(), {"--unpack", "0/0", dir / "global.ini"});
    ASSERT_TRUE(peer_tool::RunToolOk(unpack, out)) << out;
    EXPECT_EQ(ReadAll(dir / "global.ini"), content);

    // The program's own listing finds the same item and its data.
    TMemoryStream archive(ComposeArchive(pw, content));
    auto h = ReadArchiveHeader(archive, u"a.plk", pw, akBackup);
    ASSERT_NE(h, nullptr);
    TBckProcessThread worker;
    // Item 26 is where the header ends; the listing starts at the stream's position and therefore
    // needs this seek.
    archive.Seek(std::stoll(h->GetItem(26)), soBeginning);
    auto top = worker.GetDataListW(archive, u"a.plk", archive.GetSize());
    ASSERT_NE(top, nullptr);
    ASSERT_EQ(top->size(), 1u);
    archive.Seek(std::stoll((*top)[0]->GetItem(26)), soBeginning);
    // The last argument is an end position, not a length: the start of the item's data plus its
    // length in item 29.
    auto files = worker.GetDataListW(archive, u"a.plk", archive.GetPosition() + std::stoll((*top)[0]->GetItem(29)));
    ASSERT_NE(files, nullptr);
    // The file item and the marker without data.
    ASSERT_EQ(files->size(), 2u);
    EXPECT_EQ((*files)[1]->GetItem(29), "0");
    EXPECT_FALSE(worker.CheckStop());
  }
}

}  // namespace
