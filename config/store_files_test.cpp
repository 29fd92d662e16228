// Data-file names and the store-file helpers, in an encrypted and a plain store.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "config/store_files.h"
#include "crypto/cipher_stream.h"
#include "foundation/file_streams.h"
#include "foundation/files_paths.h"
#include "platform/utf.h"

namespace {

// A fresh folder, an encrypted store with a key, and everything restored afterwards.
class StoreFiles : public ::testing::Test {
protected:
  void SetUp() override {
    // The store key and the store mode are process-wide state, so a test that changes either one
    // affects later tests until TearDown puts it back.
    fDir = MakeTempDir();
    ASSERT_FALSE(fDir.empty());
    SetStoreEncrypted(true);
    // Sixteen key bytes and algorithm 2, AES. A test that needs the other algorithm, or an unknown
    // one, calls SetStoreKey again over this.
    SetStoreKey("0123456789abcdef", 16, 2);
  }
  void TearDown() override {
    ClearStoreKey();
    SetStoreEncrypted(true);
    std::filesystem::remove_all(Utf16ToUtf8(fDir));
  }
  std::u16string File(const char16_t *Name) { return AppendPathW(fDir, Name); }
  std::string RawBytes(const std::u16string &Path) {
    // Goes round WrapStoreStream to get the bytes as they lie on disk, so in an encrypted store
    // this is ciphertext. A file that cannot be opened gives an empty string, not a failure.
    std::ifstream in(Utf16ToUtf8(Path), std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  std::u16string fDir;
};

}  // namespace

TEST_F(StoreFiles, SaveAndLoadThroughTheCipherWithBothAlgorithms) {
  for (int algorithm : {1, 2}) {
    SCOPED_TRACE(algorithm);
    SetStoreKey("0123456789abcdef", 16, algorithm);
    // An enciphered file is 16 bytes longer than its data under algorithm 2 (the next test checks
    // 16 + 5), so 4080 data bytes make a file of 4096. The sizes beside it fall just short of that
    // boundary and just past it; 0 and 1 cover data smaller than a cipher block.
    for (std::size_t size : {0u, 1u, 4079u, 4080u, 4081u, 1u << 20}) {
      std::string data(size, '\0');
      // With i * 7 alone the bytes would repeat every 256, and a block put back in the wrong place
      // could go unnoticed. The second term shifts the pattern: i = 44 gives 308, byte 52, while i
      // = 300 gives 2101, byte 53.
      for (std::size_t i = 0; i < size; ++i) data[i] = static_cast<char>(i * 7 + i / 300);
      TMemoryStream ms(data);
      SaveStreamToStoreFile(File(u"data.bin"), ms);
      const std::string raw = RawBytes(File(u"data.bin"));
      // Shorter data is left out because the search would prove nothing: an empty string is found
      // at position 0 in any file, and a single byte may turn up in ciphertext by chance.
      if (size >= 16) { EXPECT_EQ(raw.find(data.substr(0, 16)), std::string::npos); }
      TMemoryStream back;
      ASSERT_TRUE(LoadStoreFileToStream(File(u"data.bin"), back));
      EXPECT_EQ(back.GetPosition(), 0);
      EXPECT_EQ(back.DataString(), data) << size;
      std::string text;
      LoadStoreFileToAnsiString(File(u"data.bin"), text);
      EXPECT_EQ(text, data);
    }
  }
}

// The new data is far shorter than the old, so any tail of the 10000 bytes left behind would show
// in the loaded text and in the raw size.
TEST_F(StoreFiles, SavingOverALongerFileLeavesOnlyTheNewData) {
  for (bool encrypted : {true, false}) {
    SCOPED_TRACE(encrypted);
    SetStoreEncrypted(encrypted);
    TMemoryStream big(std::string(10000, 'L'));
    SaveStreamToStoreFile(File(u"over.dat"), big);
    TMemoryStream small(std::string("short"));
    SaveStreamToStoreFile(File(u"over.dat"), small);
    TMemoryStream back;
    ASSERT_TRUE(LoadStoreFileToStream(File(u"over.dat"), back));
    EXPECT_EQ(back.DataString(), "short");
    // Checks the size on disk in both modes: 21 bytes enciphered, 5 plain.
    EXPECT_EQ(RawBytes(File(u"over.dat")).size(), encrypted ? 16u + 5 : 5u);
  }
}

// A save of what the file already holds leaves the file itself in place (the
// same inode: a rewrite renames a new file over it); any change, even one
// byte of the same length, and a damaged file of the right size are written.
TEST_F(StoreFiles, ASaveThatChangesNothingLeavesTheFileAndAChangeReachesIt) {
  // A file that cannot be examined gives 0, which the check after the first save rejects, so two
  // failed lookups cannot pass for an unchanged file.
  const auto inode = [&](const std::u16string &Path) {
    struct stat st {};
    return ::stat(Utf16ToUtf8(Path).c_str(), &st) == 0 ? st.st_ino : 0;
  };
  struct TCase {
    bool Encrypted;
    std::string First, Second;
    // Whether the second save has to put a new file in place of the first.
    bool Rewritten;
  };
  const std::string page(5000, 'p');
  // The last case keeps the length at 5000 and changes only the final byte: 4999 times p, then q.
  // Comparing sizes, or just the start of the file, would take it for unchanged. The empty case
  // shows that a file holding no data also counts as already saved.
  const TCase cases[] = {
      {true, "same text", "same text", false},   {false, "same text", "same text", false},
      {true, "", "", false},                     {true, page, page, false},
      {true, "same size", "same sizE", true},    {false, "same size", "same sizE", true},
      {true, "short", "longer text", true},      {true, page, page.substr(1) + "q", true},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(std::to_string(c.Encrypted) + " " + c.First.substr(0, 20) + " -> " + c.Second.substr(0, 20));
    SetStoreEncrypted(c.Encrypted);
    const std::u16string file = File(u"same.dat");
    // Each case starts without a file, so what an earlier case left there plays no part in the
    // first save.
    std::filesystem::remove(Utf16ToUtf8(file));
    TMemoryStream first(c.First);
    SaveStreamToStoreFile(file, first);
    const auto before = inode(file);
    ASSERT_NE(before, 0u);
    TMemoryStream second(c.Second);
    SaveStreamToStoreFile(file, second);
    // The replacement is written while the old file still exists, so the two cannot share an inode
    // number, and a differing number reliably means a rewrite.
    EXPECT_EQ(inode(file) != before, c.Rewritten);
    TMemoryStream back;
    ASSERT_TRUE(LoadStoreFileToStream(file, back));
    EXPECT_EQ(back.DataString(), c.Second);
  }
  // A file of the right size that does not decipher to the data is rewritten.
  SetStoreEncrypted(true);
  TMemoryStream data(std::string("the data"));
  SaveStreamToStoreFile(File(u"damaged.dat"), data);
  const std::size_t size = RawBytes(File(u"damaged.dat")).size();
  // Written past the store layer and at the same length, so only deciphering the contents can
  // reveal the damage. The temporary stream closes at the end of this statement, which puts the
  // bytes in the file before the next save compares them.
  std::ofstream(Utf16ToUtf8(File(u"damaged.dat")), std::ios::binary | std::ios::trunc) << std::string(size, 'x');
  // The same stream object is saved a second time without being rewound; the whole of it is
  // expected in the file again.
  SaveStreamToStoreFile(File(u"damaged.dat"), data);
  TMemoryStream back;
  ASSERT_TRUE(LoadStoreFileToStream(File(u"damaged.dat"), back));
  EXPECT_EQ(back.DataString(), "the data");
}

TEST_F(StoreFiles, SaveFailuresRaiseAndLeaveTheOldFile) {
  TMemoryStream ms(std::string("data"));
  EXPECT_THROW(SaveStreamToStoreFile(File(u"no/such/folder/x.dat"), ms), EStreamError);
  SaveStreamToStoreFile(File(u"keep.dat"), ms);
  ClearStoreKey();
  TMemoryStream other(std::string("other"));
  // The missing key has to stop the save before the old file is replaced; the load below proves
  // that it did.
  EXPECT_THROW(SaveStreamToStoreFile(File(u"keep.dat"), other), E_OTFE_Not_Initialized);
  // Has to be the same key and algorithm as in SetUp, or the file written under those could not be
  // deciphered.
  SetStoreKey("0123456789abcdef", 16, 2);
  TMemoryStream back;
  ASSERT_TRUE(LoadStoreFileToStream(File(u"keep.dat"), back));
  EXPECT_EQ(back.DataString(), "data");
}

TEST_F(StoreFiles, WithoutAKeyOpeningRaisesNotInitialized) {
  TMemoryStream ms(std::string("abc"));
  SaveStreamToStoreFile(File(u"k.dat"), ms);
  ClearStoreKey();
  EXPECT_EQ(WrapStoreStream(nullptr), nullptr);  // nil passes without the key
  std::unique_ptr<TStream> raw = std::make_unique<TMemoryStream>();
  // std::move here is just a cast, and the parameter is an rvalue reference, so ownership passes
  // only if the function takes it. With a by-value parameter the stream would be gone after the
  // exception and raw would be null.
  EXPECT_THROW(WrapStoreStream(std::move(raw)), E_OTFE_Not_Initialized);
  EXPECT_NE(raw, nullptr);  // the stream stays the caller's
  TMemoryStream back;
  // The existing file raises for want of a key, while the missing one on the next line gives false
  // with no key loaded either. The file is therefore opened first and the key needed afterwards;
  // callers can probe for a file without one.
  EXPECT_THROW(LoadStoreFileToStream(File(u"k.dat"), back), E_OTFE_Not_Initialized);
  EXPECT_FALSE(LoadStoreFileToStream(File(u"missing.dat"), back));
  std::string text;
  EXPECT_THROW(LoadStoreFileToAnsiString(File(u"k.dat"), text), E_OTFE_Not_Initialized);
  // Written out by hand because the message has to be looked at, and caught as the base class to
  // show that code handling silent exceptions will receive this one.
  try {
    WrapStoreStream(std::make_unique<TMemoryStream>());
    FAIL();
  } catch (const ESilentException &e) {
    EXPECT_TRUE(e.Message().empty());
  }
}

TEST_F(StoreFiles, WrapFollowsTheStoreMode) {
  // SetStoreKey takes the unknown algorithm without complaint; the error comes when a stream is
  // wrapped.
  SetStoreKey("0123456789abcdef", 16, 7);
  EXPECT_THROW(WrapStoreStream(std::make_unique<TMemoryStream>()), Exception);
  SetStoreKey("0123456789abcdef", 16, 1);
  auto wrapped = WrapStoreStream(std::make_unique<TMemoryStream>());
  EXPECT_NE(dynamic_cast<TCipherStream *>(wrapped.get()), nullptr);
  SetStoreEncrypted(false);
  // The bare pointer is kept for the comparison alone. The stream belongs to the unique_ptr made
  // on the next line and is freed through same.
  auto *plain = new TMemoryStream;
  auto same = WrapStoreStream(std::unique_ptr<TStream>(plain));
  EXPECT_EQ(same.get(), plain);
  // The two answers must be opposites; the store is plain at this point, so per-account passwords
  // are expected to be available.
  EXPECT_FALSE(UsePerAccountPasswords() == IsStoreEncrypted());
}

TEST_F(StoreFiles, StringListsRoundTripInEachEncoding) {
  TStringList list;
  list.Add(u"plain line");
  // Both special characters have to exist in the ANSI code page for encoding 0 to bring them back;
  // in ASCII, further down, each becomes a question mark.
  list.Add(u"caf\u00e9 \u20ac");
  for (int encoding : {0, 1, 2}) {
    SCOPED_TRACE(encoding);
    SaveStringsToStoreFile(File(u"list.txt"), list, encoding);
    TStringList back;
    ASSERT_TRUE(LoadStringsFromStoreFile(File(u"list.txt"), back));
    ASSERT_EQ(back.Count(), 2);
    EXPECT_EQ(back.Strings(0), u"plain line");
    EXPECT_EQ(back.Strings(1), u"caf\u00e9 \u20ac");
  }
  SaveStringsToStoreFile(File(u"list.txt"), list, 9);  // ASCII
  std::string text;
  LoadStoreFileToAnsiString(File(u"list.txt"), text);
  // The expected text is 20 bytes long: 10 + 2 for the first line and 6 + 2 for the second. Taking
  // up to 21 makes a file with anything after it fail as well.
  EXPECT_EQ(text.substr(0, 21), "plain line\r\ncaf? ?\r\n");

  TAnsiStringList raw;
  // The first two bytes look like a UTF-16 byte-order mark. A list of byte strings has to keep
  // them as data and not strip or convert them.
  raw.Add("\xFE\xFF raw bytes");
  raw.Add("second");
  SaveAnsiStringsToStoreFile(File(u"raw.txt"), raw);
  TAnsiStringList rawBack;
  ASSERT_TRUE(LoadAnsiStringsFromStoreFile(File(u"raw.txt"), rawBack));
  EXPECT_EQ(rawBack.Text(), raw.Text());
  EXPECT_FALSE(LoadAnsiStringsFromStoreFile(File(u"none.txt"), rawBack));
}

namespace {

// The bytes a list's file held when its text form was made whole and then
// enciphered in one piece: what every list file written before looks like.
std::string WholeTextFileBytes(const TAnsiStrings &List) {
  const std::string text = List.Text();
  if (!IsStoreEncrypted()) return text;
  // The wrapping stream owns mem from the next line on, so mem may be read only while s is alive.
  auto *mem = new TMemoryStream;
  std::unique_ptr<TStream> s = WrapStoreStream(std::unique_ptr<TStream>(mem));
  s->WriteBuffer(text.data(), static_cast<std::int64_t>(text.size()));
  // Must come before mem is read, so that everything written through the cipher stream has reached
  // it.
  dynamic_cast<TCipherStream &>(*s).Flush();
  return mem->DataString();
}

// A file's bytes as the store reads them: deciphered in an encrypted store.
std::string StoreText(const std::string &Raw) {
  std::unique_ptr<TStream> s = WrapStoreStream(std::make_unique<TMemoryStream>(Raw));
  std::string text(static_cast<std::size_t>(s->GetSize()), '\0');
  s->ReadBuffer(text.data(), static_cast<std::int64_t>(text.size()));
  return text;
}

// A file like the whole text form's: the same bytes in a plain store; in an
// encrypted one (each write enciphers anew) the same size and text.
void ExpectWholeTextFile(const std::string &Raw, const TAnsiStrings &List) {
  const std::string whole = WholeTextFileBytes(List);
  if (!IsStoreEncrypted()) {
    EXPECT_EQ(Raw, whole);
    return;
  }
  // The ciphertexts themselves cannot be compared, so size and deciphered text stand in for them.
  // Deciphering whole too checks the reference this test builds for itself.
  EXPECT_EQ(Raw.size(), whole.size());
  EXPECT_EQ(StoreText(Raw), List.Text());
  EXPECT_EQ(StoreText(whole), List.Text());
}

}  // namespace

TEST_F(StoreFiles, AListFileHoldsTheBytesOfItsWholeTextFormAndAnUnchangedListIsNotWrittenAgain) {
  const auto inode = [&](const std::u16string &Path) {
    struct stat st {};
    return ::stat(Utf16ToUtf8(Path).c_str(), &st) == 0 ? st.st_ino : 0;
  };
  // Read-list lines ("%14d UID") across several of the pieces a list is
  // written in, some cut out again; an empty line among them.
  const auto readList = [](int Count, int DropEvery) {
    std::vector<std::string> l;
    for (int i = 0; i < Count; ++i) {
      if (DropEvery > 0 && i % DropEvery == 1) continue;
      // The number has ten digits, so four spaces pad it to 14. For i = 75 the line is the padded
      // 1700000075, a space, five times u and then 75. The changing length makes line ends fall at
      // varying offsets within the pieces.
      std::string n = std::to_string(1700000000 + i);
      l.push_back(std::string(14 - n.size(), ' ') + n + " " + std::string(static_cast<std::size_t>(i % 70), 'u') +
                  std::to_string(i));
    }
    return l;
  };
  struct TCase {
    const char *Name;
    std::vector<std::string> Lines;
    int Deletes;  // lines taken out of the list after it was filled
  };
  const TCase cases[] = {{"empty", {}, 0},
                         {"one", readList(1, 0), 0},
                         {"many", readList(9000, 0), 0},
                         {"after deletes", readList(9000, 0), 3000},
                         {"empty line", {"first", "", "last"}, 0}};
  // Here 0 stands for a plain store, not for an algorithm, and is not passed to SetStoreKey.
  for (const int algorithm : {0, 1, 2}) {
    SetStoreEncrypted(algorithm != 0);
    if (algorithm != 0) SetStoreKey("0123456789abcdef", 16, algorithm);
    for (const TCase &c : cases) {
      SCOPED_TRACE(std::string(c.Name) + " with algorithm " + std::to_string(algorithm));
      TAnsiStringList list;
      for (const std::string &l : c.Lines) list.Add(l);
      // Every third line from the start, as lines leave the read list.
      for (int i = 0; i < c.Deletes; ++i) list.Delete(i * 2);
      const std::u16string file = File(u"list.dat");
      std::filesystem::remove(Utf16ToUtf8(file));
      SaveAnsiStringsToStoreFile(file, list);
      ExpectWholeTextFile(RawBytes(file), list);
      TAnsiStringList back;
      ASSERT_TRUE(LoadAnsiStringsFromStoreFile(file, back));
      EXPECT_EQ(back.Text(), list.Text());
      EXPECT_EQ(back.Count(), static_cast<int>(c.Lines.size()) - c.Deletes);
      // The same list again leaves the file; one line changed at the same
      // size reaches it.
      const auto before = inode(file);
      SaveAnsiStringsToStoreFile(file, list);
      EXPECT_EQ(inode(file), before);
      // An empty list has no last line to change.
      if (list.Count() == 0) continue;
      std::string last = list.Get(list.Count() - 1);
      last.push_back('x');
      // One character is added at the end and one dropped at the front, so "last" becomes "astx"
      // and the size of the file stays the same. The change can be found only by comparing
      // contents.
      list.Put(list.Count() - 1, last.substr(1));
      SaveAnsiStringsToStoreFile(file, list);
      EXPECT_NE(inode(file), before);
      ExpectWholeTextFile(RawBytes(file), list);
      ASSERT_TRUE(LoadAnsiStringsFromStoreFile(file, back));
      EXPECT_EQ(back.Text(), list.Text());
    }
  }
}

TEST(StoreFileNames, HexNames) {
  const std::uint8_t bytes[6] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB};
  EXPECT_EQ(BytesToHexFileName(bytes), "01234567.9AB");
  // Covers bytes below 16, which must keep their leading zero. The digits are FF00FF000FF0, and
  // the ninth, a 0, gives way to the dot.
  const std::uint8_t ff[6] = {0xFF, 0, 0xFF, 0, 0x0F, 0xF0};
  EXPECT_EQ(BytesToHexFileName(ff), "FF00FF00.FF0");

  // These tests do not use the fixture, so they set the mode themselves. No store key is loaded
  // here either; the name is enciphered under a fixed key of its own.
  SetStoreEncrypted(true);
  const std::string inbox = NameToHexFileName("Inbox");
  EXPECT_EQ(inbox.size(), 12u);
  EXPECT_EQ(inbox[8], '.');
  EXPECT_EQ(NameToHexFileName("Inbox"), inbox);
  // The explicit length is needed because a string built from the literal alone would end at the
  // first zero byte.
  EXPECT_EQ(NameToHexFileName(std::string("Inbox\0\0\0", 8)), inbox);  // padded with zeros anyway
  EXPECT_NE(NameToHexFileName("Outbox"), inbox);
  // The names agree in their first 19 characters and differ in the twentieth, which lies in the
  // third 8-byte block of RC2. The short result must therefore depend on the end of a long name
  // too.
  EXPECT_NE(NameToHexFileName("a longer folder name"), NameToHexFileName("a longer folder nam"));
  EXPECT_EQ(NameToHexFileName(""), "");
  SetStoreEncrypted(false);
  EXPECT_EQ(NameToHexFileName("Inbox"), "Inbox");
  SetStoreEncrypted(true);
}

TEST(StoreFileNames, TableGivesTheNameOfTheStoreMode) {
  SetStoreEncrypted(true);
  EXPECT_TRUE(IsStoreEncrypted());
  EXPECT_EQ(GetConfigDBFileName(), u"CONFIG.EDB");
  // The two forms of this name differ in letter case as well as in extension, so one cannot be
  // derived from the other by swapping the extension.
  EXPECT_EQ(GetAccountCfnFileName(), u"/ACCOUNT.EFN");
  // The full name and the bare extension are separate table entries. They have to agree in both
  // modes for code that builds a name from the extension, hence the same check again below for the
  // plain store.
  EXPECT_EQ(GetMessagesFileName(), u"MESSAGES" + GetMsgBaseExt());
  EXPECT_EQ(GetPGPIniFileName(), u"PGP" + GetIniExt());
  SetStoreEncrypted(false);
  EXPECT_EQ(GetConfigDBFileName(), u"CONFIG.CDB");
  EXPECT_EQ(GetAccountCfnFileName(), u"/Account.CFN");
  EXPECT_EQ(GetAccountLtmFileName(), u"/ACCOUNT.LTM");
  EXPECT_EQ(GetMessagesFileName(), u"MESSAGES" + GetMsgBaseExt());
  SetStoreEncrypted(true);
}

TEST_F(StoreFiles, AListSaveThatFailsRaisesAndLeavesTheOldFileAndNoOtherFile) {
  // A list larger than the pieces it is written in, so a failure may come
  // after some of the new file was written.
  TAnsiStringList old, changed;
  for (int i = 0; i < 6000; ++i) old.Add("old line " + std::to_string(i) + std::string(40, 'o'));
  for (int i = 0; i < 7000; ++i) changed.Add("new line " + std::to_string(i) + std::string(40, 'n'));
  struct TCase {
    const char *Name;
    bool Encrypted;
    bool WithoutKey;
    int Fault;  // errno of an injected write fault, 0 for none
  };
  const TCase cases[] = {{"disk full, plain", false, false, ENOSPC},
                         {"disk full, enciphered", true, false, ENOSPC},
                         {"i/o error, enciphered", true, false, EIO},
                         {"no key", true, true, 0}};
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    SetStoreEncrypted(c.Encrypted);
    SetStoreKey("0123456789abcdef", 16, 2);
    const std::u16string file = File(u"kept.lst");
    std::filesystem::remove(Utf16ToUtf8(file));
    SaveAnsiStringsToStoreFile(file, old);
    const std::string before = RawBytes(file);
    if (c.WithoutKey) ClearStoreKey();
    if (c.Fault)
      SetFileFaultHook([&](TFileFault Kind, const std::u16string &P) {
        // Only writes reported under the list's own path fail; 0 lets everything else through.
        return Kind == TFileFault::Write && P == file ? c.Fault : 0;
      });
    try {
      SaveAnsiStringsToStoreFile(file, changed);
      ADD_FAILURE() << "the save did not raise";
    } catch (const EDosStreamError &E) {
      // In the case without a key Fault is 0, and in the fault cases WithoutKey is false, so an
      // exception of the wrong kind fails the check in its handler.
      EXPECT_EQ(E.F_ErrorCode, static_cast<std::uint32_t>(c.Fault));
    } catch (const E_OTFE_Not_Initialized &) {
      EXPECT_TRUE(c.WithoutKey);
    }
    // The hook holds references to c and file, so it has to be removed before this round of the
    // loop ends, and before the saves and loads below.
    SetFileFaultHook(nullptr);
    SetStoreKey("0123456789abcdef", 16, 2);
    // Compares raw bytes, not text: enciphering the old list anew would give different bytes, so
    // equality shows that the file was not touched.
    EXPECT_EQ(RawBytes(file), before);
    int files = 0;
    // The folder is fresh for this test, which saves under a single name, so exactly one regular
    // file may be there.
    for (const auto &e : std::filesystem::directory_iterator(Utf16ToUtf8(fDir))) files += e.is_regular_file();
    EXPECT_EQ(files, 1) << "a temporary file was left behind";
    TAnsiStringList back;
    ASSERT_TRUE(LoadAnsiStringsFromStoreFile(file, back));
    EXPECT_EQ(back.Text(), old.Text());
    // Once the disk takes it, the change reaches the file.
    SaveAnsiStringsToStoreFile(file, changed);
    ASSERT_TRUE(LoadAnsiStringsFromStoreFile(file, back));
    EXPECT_EQ(back.Text(), changed.Text());
  }
}
