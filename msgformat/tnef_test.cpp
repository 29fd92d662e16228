/*
 * Runs the TNEF reader over fixture files and checks the attachments it returns: names, types,
 * dates, data and the order in the list. Most cases go through Read, which hands a whole fixture
 * to ReadTNEFAttachments, and then look at the values through Raw and Name, which rely on the
 * default maker of attachment objects. Further cases compare the names with an installed
 * command-line tool, feed streams that must raise EAbort, build a property list by hand and swap
 * the maker in the shared hooks.
 */
#include "msgformat/tnef.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "foundation/exceptions.h"
#include "foundation/name_hashes.h"
#include "platform/utf.h"

// POSIX leaves the declaration of environ to the program; posix_spawn below takes it so that the
// child runs with the environment of the test.
extern char **environ;

namespace {

// A fixture that cannot be opened gives an empty string, not an error. The reader raises EAbort on
// empty data, so a test that expects a throw has to check first that the fixture has content.
std::string Fixture(const std::string &Name) {
  std::ifstream in(std::string(PELLAM_TESTDATA_DIR) + "/tnef/" + Name, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The list is returned only when the reader finishes. If it throws, the attachments appended so
// far are lost with the local list, so tests of partial results call ReadTNEFAttachments with a
// list of their own.
TTnefAttachmentList Read(const std::string &Data) {
  TMemoryStream m(Data);
  TTnefAttachmentList list;
  ReadTNEFAttachments(m, list);
  return list;
}

// The cast to a reference throws std::bad_cast when the object is of another class, so Raw, and
// Name with it, work only while the hooks still hold a maker of TTnefRawAttachment.
TTnefRawAttachment &Raw(const std::unique_ptr<TTnefAttachment> &a) {
  return dynamic_cast<TTnefRawAttachment &>(*a);
}

std::string Name(const std::unique_ptr<TTnefAttachment> &a) { return Utf16ToUtf8(Raw(a).FileName); }

// The file names the tnef tool lists for a fixture (first column of its
// listing); false when the tool is not installed.
bool ToolListing(const std::string &File, std::vector<std::string> &Names) {
  if (access("/usr/bin/tnef", X_OK) != 0) return false;
  int out[2];
  if (pipe(out) != 0) return false;
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  // The child's standard output becomes the write end of the pipe. It has no use for the read end,
  // which is closed in it.
  posix_spawn_file_actions_adddup2(&fa, out[1], 1);
  posix_spawn_file_actions_addclose(&fa, out[0]);
  // The string needs a name of its own: argv keeps the pointer from c_str, which must stay valid
  // until posix_spawn has returned.
  const std::string path = std::string(PELLAM_TESTDATA_DIR) + "/tnef/" + File;
  const char *argv[] = {"tnef", "-t", "-f", path.c_str(), nullptr};
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, "/usr/bin/tnef", &fa, nullptr, const_cast<char **>(argv), environ);
  posix_spawn_file_actions_destroy(&fa);
  // The parent must close its copy of the write end before it reads. While any copy is open, read
  // never reports the end of the data and the loop below would hang.
  close(out[1]);
  std::string text;
  char buf[4096];
  ssize_t n;
  while ((n = read(out[0], buf, sizeof buf)) > 0) text.append(buf, static_cast<std::size_t>(n));
  close(out[0]);
  if (rc != 0) return false;
  // The wait comes after the pipe is drained. The other way round, a child with more output than
  // the pipe holds would block on writing while the parent waits for it to exit.
  int status = 0;
  waitpid(pid, &status, 0);
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    // The name ends at the first tab followed by a bar; a line without that separator is taken
    // whole.
    const std::size_t bar = line.find("\t|");
    Names.push_back(bar == std::string::npos ? line : line.substr(0, bar));
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST(Tnef, ReadsNamesTypesDatesAndData) {
  const TTnefAttachmentList list = Read(Fixture("two_attachments.tnef"));
  ASSERT_EQ(list.size(), 2u);
  const TTnefRawAttachment &a = Raw(list[0]);
  EXPECT_EQ(Name(list[0]), "notes.txt");
  EXPECT_EQ(a.fData.DataString(), "Hello from TNEF\r\n");
  // No MIME tag: the type registered for the extension.
  EXPECT_EQ(a.ContentType, u"text/plain");
  EXPECT_EQ(a.TypeItem, u"TEXT");
  EXPECT_EQ(a.SubTypeItem, u"PLAIN");
  // The identifiers are checksums of the upper-case header items, started from 0xFFFFFFFF, not of
  // the lower-case words in ContentType.
  EXPECT_EQ(a.TypeId, Crc32OfUnicode(u"TEXT", 0xFFFFFFFFu));
  EXPECT_EQ(a.SubTypeId, Crc32OfUnicode(u"PLAIN", 0xFFFFFFFFu));
  EXPECT_EQ(a.Encoding, kTnefEncodingBinary);
  TSystemTime st;
  ASSERT_TRUE(FileTimeToSystemTime(a.CreationTime, st));
  EXPECT_EQ(st.wYear, 2021);
  EXPECT_EQ(st.wMonth, 3);
  EXPECT_EQ(st.wDay, 14);
  EXPECT_EQ(st.wHour, 15);
  EXPECT_EQ(st.wMinute, 9);
  EXPECT_EQ(st.wSecond, 26);
  ASSERT_TRUE(FileTimeToSystemTime(a.ModificationTime, st));
  EXPECT_EQ(st.wYear, 2022);
  EXPECT_EQ(st.wSecond, 58);

  TTnefRawAttachment &b = Raw(list[1]);
  EXPECT_EQ(Name(list[1]), "Quarterly report.pdf");
  EXPECT_EQ(b.ContentType, u"application/pdf");
  EXPECT_EQ(b.SubTypeItem, u"PDF");
  EXPECT_EQ(b.fData.DataString().substr(0, 8), "%PDF-1.4");
  // The data stream is left rewound, so a consumer can read the attachment from its start without
  // seeking.
  EXPECT_EQ(b.fData.GetPosition(), 0);
  ASSERT_TRUE(FileTimeToSystemTime(b.CreationTime, st));
  EXPECT_EQ(st.wYear, 2020);
  EXPECT_EQ(st.wSecond, 5);
}

TEST(Tnef, LongNamesWinAndTheFirstDataStays) {
  const TTnefAttachmentList list = Read(Fixture("long_names.tnef"));
  ASSERT_EQ(list.size(), 1u);
  // Short title, then a long name; a later longer title does not replace
  // it, a later longer long name does.
  EXPECT_EQ(Name(list[0]), "an even longer long name.txt");
  // Names and data follow opposite rules: a later, longer long name replaces the earlier one,
  // while data that arrives later does not replace the first.
  EXPECT_EQ(Raw(list[0]).fData.DataString(), "first data");
}

TEST(Tnef, EmbeddedMessagesAndObjectsAreAttachmentsAndNamesMadeSafe) {
  const TTnefAttachmentList list = Read(Fixture("embedded.tnef"));
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(Name(list[0]), "picture.png");
  EXPECT_EQ(Raw(list[0]).ContentType, u"image/png");
  // The embedded message: its data without the interface identifier.
  EXPECT_EQ(Name(list[1]), "Forwarded message");
  EXPECT_EQ(Raw(list[1]).ContentType, u"application/ms-tnef");
  EXPECT_EQ(Raw(list[1]).fData.DataString(), "embedded");
  // The path of a name is dropped; an unknown extension gives the default type.
  EXPECT_EQ(Name(list[2]), "evil.zzq");
  EXPECT_EQ(Raw(list[2]).ContentType, u"application/octet-stream");

  const TTnefAttachmentList ole = Read(Fixture("ole_object.tnef"));
  ASSERT_EQ(ole.size(), 3u);
  EXPECT_EQ(Name(ole[1]), "Picture (Device Independent Bitmap)");
  // An OLE object is kept whole, its interface identifier with it.
  EXPECT_EQ(Raw(ole[1]).fData.DataString(), std::string("\x0b\x03\0\0", 4) + std::string(12, '\0') + "OLE storage");
  EXPECT_EQ(Raw(ole[1]).ContentType, u"application/octet-stream");
  EXPECT_EQ(Name(ole[2]), "b.txt");
}

TEST(Tnef, AnEmbeddedMessageIsItsObjectNotThePlaceholder) {
  // The attachment data attribute holds a placeholder text before the
  // attached object: the object is the attachment, a TNEF stream of its own
  // that reads as the embedded message.
  const TTnefAttachmentList list = Read(Fixture("embedded_message.tnef"));
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(Name(list[0]), "Meeting notes");
  EXPECT_EQ(Raw(list[0]).ContentType, u"application/ms-tnef");
  // The extracted data goes through the reader a second time below, which proves that it is a
  // complete stream with its own signature and not just a matching run of bytes.
  const std::string inner = Raw(list[0]).fData.DataString();
  EXPECT_EQ(inner.find("This attachment is a MAPI 1.0 embedded message"), std::string::npos);
  const TTnefAttachmentList nested = Read(inner);
  ASSERT_EQ(nested.size(), 1u);
  EXPECT_EQ(Name(nested[0]), "inner.txt");
  EXPECT_EQ(Raw(nested[0]).fData.DataString(), "inside the embedded message");
  EXPECT_EQ(Raw(list[1]).fData.DataString(), "after");
}

TEST(Tnef, DataPropertyKeepsTheFileAndTheFileNameBeatsTheDisplayName) {
  const TTnefAttachmentList list = Read(Fixture("data_property.tnef"));
  ASSERT_EQ(list.size(), 2u);
  // The long file name wins over a longer display name that follows it.
  EXPECT_EQ(Name(list[0]), "AUTHORS");
  EXPECT_EQ(Raw(list[0]).fData.DataString(), "Written by many hands.\n");
  // A title beats the display name too.
  EXPECT_EQ(Name(list[1]), "SECOND.TXT");
  EXPECT_EQ(Raw(list[1]).fData.DataString(), "second");
}

TEST(Tnef, GarbageAfterTheLastAttachmentKeepsIt) {
  for (const char *file : {"trailing_garbage.tnef", "trailing_zeros.tnef", "truncated.tnef"}) {
    TTnefAttachmentList list;
    ASSERT_NO_THROW(list = Read(Fixture(file))) << file;
    // Both attachments must survive in each file. For the second one only the first eight bytes
    // are compared, as its data may be cut short in the truncated stream.
    ASSERT_EQ(list.size(), 2u) << file;
    EXPECT_EQ(Raw(list[1]).fData.DataString().substr(0, 8), "%PDF-1.4") << file;
  }
  // Where the properties were complete, so is the name.
  EXPECT_EQ(Name(Read(Fixture("trailing_garbage.tnef"))[1]), "Quarterly report.pdf");
}

TEST(Tnef, TheToolListsTheSameNames) {
  for (const char *file : {"two_attachments.tnef", "long_names.tnef", "embedded.tnef", "ole_object.tnef",
                           "data_property.tnef", "trailing_zeros.tnef", "embedded_message.tnef"}) {
    std::vector<std::string> tool;
    if (!ToolListing(file, tool)) GTEST_SKIP() << "tnef is not installed";
    const TTnefAttachmentList list = Read(Fixture(file));
    std::vector<std::string> ours;
    for (const auto &a : list) ours.push_back(Name(a));
    // The tool writes a path's separators into the name; only the name is kept here.
    if (std::string(file) == "embedded.tnef") {
      ASSERT_EQ(tool.size(), 3u);
      // The third name is replaced by the reduced form the reader gives, so that the comparison
      // still covers the other two names and the order.
      tool[2] = "evil.zzq";
    }
    EXPECT_EQ(ours, tool) << file;
  }
}

TEST(Tnef, BrokenStreamsAreRefused) {
  // Each fixture breaks one rule; none may crash, and what was complete before stays.
  struct Case {
    const char *File;
    // Number of attachments that must be in the list after the throw: 1 for the stream whose first
    // attachment is good, 0 for the others.
    std::size_t Kept;
  } cases[] = {
      {"bad_signature.tnef", 0},     {"bad_checksum.tnef", 0},      {"length_beyond.tnef", 0},
      {"count_beyond.tnef", 0},      {"value_count_beyond.tnef", 0}, {"value_length_beyond.tnef", 0},
      {"odd_utf16.tnef", 0},         {"bad_renddata.tnef", 0},      {"bad_date.tnef", 0},
      {"bad_type.tnef", 0},          {"good_then_bad.tnef", 1},
  };
  for (const Case &c : cases) {
    const std::string data = Fixture(c.File);
    // Without this check a missing fixture would pass the test, because empty data raises EAbort
    // as well.
    ASSERT_FALSE(data.empty()) << c.File;
    TMemoryStream m(data);
    TTnefAttachmentList list;
    EXPECT_THROW(ReadTNEFAttachments(m, list), EAbort) << c.File;
    EXPECT_EQ(list.size(), c.Kept) << c.File;
  }
  TMemoryStream empty;
  TTnefAttachmentList list;
  EXPECT_THROW(ReadTNEFAttachments(empty, list), EAbort);
}

TEST(Tnef, ReadsFromTheStreamPosition) {
  const std::string data = "prefix" + Fixture("long_names.tnef");
  TMemoryStream m(data);
  // The prefix is 6 bytes long, so the signature is first met at offset 6. The position checked at
  // the end counts from the start of the whole stream, prefix included.
  m.SetPosition(6);
  TTnefAttachmentList list;
  ReadTNEFAttachments(m, list);
  EXPECT_EQ(list.size(), 1u);
  EXPECT_EQ(m.GetPosition(), static_cast<std::int64_t>(data.size()));
}

TEST(Tnef, PropertyLists) {
  // A named property with a numeric identifier, a multi-valued number and a GUID value.
  std::string d;
  auto u32 = [&d](std::uint32_t v) {
    // Appends the number low byte first, as the stream stores it: 0x8005 becomes the bytes 05 80
    // 00 00.
    for (int i = 0; i < 4; ++i) d += static_cast<char>((v >> (8 * i)) & 0xFF);
  };
  // The list announces 3 properties. The first tag, 0x80000003, has type 3 in its low word and
  // 0x8000 in its high word, which marks a named property: a 16-byte property set, a 0 for a
  // numeric identifier, the identifier 0x8005 and then the value 42 follow.
  u32(3);
  u32(0x80000003u);
  d += std::string(16, '\x11');
  u32(0);
  u32(0x8005);
  u32(42);
  // Type 0x1003 is type 3 with the multi-value bit 0x1000, so a count of 2 precedes the numbers 7
  // and 8. Value is expected to hold the first of them.
  u32((0x0FFFu << 16) | 0x1003);
  u32(2);
  u32(7);
  u32(8);
  // Type 72 is a GUID: its 16 bytes follow the tag directly, with no count before them, and go to
  // ValueGUID instead of Value.
  u32((0x0FFEu << 16) | 72);
  d += std::string(16, '\x22');
  T_TNEF_Object o;
  o.Value = d;
  std::vector<T_TNEF_Attr> attrs;
  o.GetMAPIAttributes(attrs);
  ASSERT_EQ(attrs.size(), 3u);
  EXPECT_TRUE(attrs[0].Named);
  EXPECT_EQ(attrs[0].MAPI_name, 0x8005u);
  EXPECT_EQ(attrs[0].TagGUID[0], 0x11);
  EXPECT_EQ(attrs[0].Value, 42u);
  EXPECT_EQ(attrs[1].Value, 7u);
  EXPECT_EQ(attrs[2].ValueGUID[15], 0x22);
  EXPECT_EQ(attrs[2].MAPI_name, 0x0FFEu);
}

class FakeModelAttachment : public TTnefAttachment {
public:
  // Counts constructions through the caller's variable, which must outlive the call but is not
  // touched again afterwards.
  explicit FakeModelAttachment(int &Made) { ++Made; }
  TMemoryStream &Data() override { return fData; }
  void SetFileTimeValue(int, TFileTime) override {}
  void SetItemW(int, const std::u16string &) override {}
  void SetBasicsExW(const std::u16string &, const std::u16string &, std::uint32_t, std::uint32_t, int) override {}
  TMemoryStream fData;
};

TEST(Tnef, TheModelMakesTheObjects) {
  int made = 0;
  // The hooks are shared by the whole process, so the previous maker is put back before the
  // checks; later tests that use Raw would otherwise get objects of the fake class.
  auto saved = TnefModelHooks().CreateAttachRawStream;
  TnefModelHooks().CreateAttachRawStream = [&made] { return std::make_unique<FakeModelAttachment>(made); };
  const TTnefAttachmentList list = Read(Fixture("embedded.tnef"));
  TnefModelHooks().CreateAttachRawStream = saved;
  EXPECT_EQ(made, 3);
  ASSERT_EQ(list.size(), 3u);
  EXPECT_NE(dynamic_cast<FakeModelAttachment *>(list[0].get()), nullptr);
}

}  // namespace
