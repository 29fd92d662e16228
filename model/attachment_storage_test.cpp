/*
 * Checks the attachment classes from both ends: bytes go in through a memory stream, a window of a
 * file, a fetch hook or a disk file, and come out decoded, encoded or copied. Encode and Decode
 * cover the two directions for a part in memory, and MunpackBody lets an independent tool decode
 * the same body. Tests that need such a tool skip themselves when it is not installed. The service
 * hooks and the store encryption are shared by the whole process, so a test that changes them puts
 * the hooks and the switch back before it ends.
 */
#include "model/attachment_storage.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "config/store_files.h"
#include "foundation/file_streams.h"
#include "foundation/messages.h"
#include "foundation/text_format.h"
#include "tests/support/peer_tool.h"
#include "platform/utf.h"
#include "tests/support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

// mt19937 gives the same sequence for a seed on every platform, so a failing case can be repeated
// exactly.
std::string RandomBytes(std::size_t N, unsigned Seed) {
  std::mt19937 G(Seed);
  std::string S(N, '\0');
  for (auto &C : S) C = static_cast<char>(G() & 0xFF);
  return S;
}

// Text with long lines, trailing blanks, "From " lines and 8-bit bytes.
std::string AwkwardText() {
  std::string S = "From the start\r\nline with trailing blank \r\n= equals =3D\r\n";
  // The 200 x's exceed the 76 characters that quoted-printable allows in a line, so the encoder
  // has to insert soft breaks.
  S += std::string(200, 'x') + "\r\ncaf\xC3\xA9\r\n\tTab\r\n.\r\nend without break";
  return S;
}

std::string Encode(const std::string &Data, TDataEncoding E, const std::u16string &Name = u"data.bin") {
  TAttachRawStream A(new TMemoryStream(Data), true);
  A.SetFileNameW(Name);
  A.SetEncoding(E);
  TMemoryStream Out;
  EXPECT_TRUE(A.WriteEncoded(Out, true));
  return Out.DataString();
}

// OK receives the result of WriteToStream, because a failed decoding and an empty one can return
// the same empty string.
std::string Decode(const std::string &Encoded, TDataEncoding E, bool *OK = nullptr) {
  TAttachEncodedStream A(new TMemoryStream(Encoded), true);
  A.SetEncoding(E);
  TMemoryStream Out;
  bool R = A.WriteToStream(Out);
  if (OK) *OK = R;
  return Out.DataString();
}

class TempDir {
public:
  std::u16string W(const std::string &Name = "") const { return Utf8ToUtf16((Path / Name).string()); }
  void Write(const std::string &Name, const std::string &Data) const {
    // Folders are made first, since an ofstream creates a file but not the folders above it.
    fs::create_directories((Path / Name).parent_path());
    std::ofstream(Path / Name, std::ios::binary) << Data;
  }
  std::string Read(const std::string &Name) const {
    // A file that cannot be opened reads as an empty string, so a tool that wrote nothing shows up
    // as a mismatch with non-empty data.
    std::ifstream f(Path / Name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
  }
  TTempDir Temp{"attach"};
  // Must stay below Temp: members are initialized in the order of declaration, and this one reads
  // Temp.
  fs::path Path = Temp.Path();
};

// What munpack makes of a one-part MIME message with this body.
std::string MunpackBody(const std::string &Cte, const std::string &Body) {
  // Each call unpacks into a folder of its own, so the out.bin of an earlier call cannot be read
  // by mistake.
  TempDir D;
  std::string Msg = "MIME-Version: 1.0\r\nContent-Type: application/octet-stream; name=\"out.bin\"\r\n"
                    "Content-Transfer-Encoding: " +
                    Cte + "\r\nContent-Disposition: attachment; filename=\"out.bin\"\r\n\r\n" + Body;
  // munpack reads local files with LF line ends.
  std::string Lf;
  // Drops a CR only in front of an LF: "a\r\nb" becomes "a\nb", while a lone CR in the body stays.
  for (std::size_t i = 0; i < Msg.size(); ++i)
    if (!(Msg[i] == '\r' && i + 1 < Msg.size() && Msg[i + 1] == '\n')) Lf += Msg[i];
  D.Write("msg.eml", Lf);
  int Rc = 0;
  peer_tool::RunTool({"munpack", "-q", "-C", D.Path.string(), (D.Path / "msg.eml").string()}, "", &Rc);
  return D.Read("out.bin");
}

}  // namespace

TEST(AttachmentStorage, EncodedBodiesDecodeAsMunpackDecodesThem) {
  if (!peer_tool::HaveTool("munpack")) GTEST_SKIP() << "munpack (mpack) not installed";
  // One byte needs two padding characters, 57 bytes fill one line of 76 characters (57 / 3 * 4),
  // and 5000 bytes run over many lines.
  const std::string Datas[] = {RandomBytes(1, 1), RandomBytes(57, 2), RandomBytes(5000, 3), AwkwardText()};
  for (const auto &Data : Datas) {
    std::string B64 = Encode(Data, dteBase64);
    EXPECT_EQ(MunpackBody("base64", B64), Data);
    EXPECT_EQ(Decode(B64, dteBase64), Data);
  }
  // Quoted-printable as a text: munpack writes text parts with local line ends.
  std::string Text = AwkwardText();
  std::string QP = Encode(Text, dteQuoted);
  std::string Ours = Decode(QP, dteQuoted);
  // Only the first Text.size() bytes are compared, so a line end added after the open last line is
  // no difference.
  EXPECT_EQ(Ours.substr(0, Text.size()), Text);
  std::string Peer = MunpackBody("quoted-printable", QP);
  std::string PeerCrLf;
  for (char C : Peer) {
    // Puts a CR before an LF that lacks one and leaves existing CR LF pairs alone.
    if (C == '\n' && (PeerCrLf.empty() || PeerCrLf.back() != '\r')) PeerCrLf += '\r';
    PeerCrLf += C;
  }
  EXPECT_EQ(PeerCrLf.substr(0, Text.size()), Text);
}

TEST(AttachmentStorage, UuencodeRoundTripsWithSharutils) {
  if (!peer_tool::HaveTool("uudecode") || !peer_tool::HaveTool("uuencode")) GTEST_SKIP() << "sharutils not installed";
  // A full uuencode line holds 45 bytes, so 45 ends exactly on a line and 46 leaves one byte for a
  // second line.
  for (std::size_t N : {std::size_t(1), std::size_t(45), std::size_t(46), std::size_t(4000)}) {
    std::string Data = RandomBytes(N, static_cast<unsigned>(N));
    // A CR or LF in the name would split the "begin" line, so each of them has to become an
    // underscore.
    std::string Ours = Encode(Data, dteUUE, u"pic\r\nture.bin");
    EXPECT_EQ(Ours.compare(0, 24, "begin 644 pic__ture.bin\r"), 0) << Ours.substr(0, 30);
    // Starts at a failing value, so the check below passes only if an exit code of 0 was stored.
    int Rc = -1;
    EXPECT_EQ(peer_tool::RunTool({"uudecode", "-o", "/dev/stdout"}, Ours, &Rc), Data) << N;
    EXPECT_EQ(Rc, 0);
    // And what the peer writes, we read.
    std::string Theirs = peer_tool::RunTool({"uuencode", "remote.bin"}, Data);
    EXPECT_EQ(Decode(Theirs, dteUUE), Data) << N;
  }
}

TEST(AttachmentStorage, DamagedEncodingsGiveDefinedResults) {
  bool OK = false;
  // Junk between base64 characters is skipped; a stop ends its line.
  EXPECT_EQ(Decode("aGVs*!bG8=\r\nIHdvcmxk\r\n", dteBase64, &OK), "hello world");
  EXPECT_TRUE(OK);
  EXPECT_EQ(Decode("====\r\n", dteBase64, &OK), "");
  // Bad escapes in quoted-printable do not stop decoding.
  std::string Q = Decode("a=ZZb=4\r\nc=\r\nd", dteQuoted, &OK);
  EXPECT_TRUE(OK);
  EXPECT_NE(Q.find('a'), std::string::npos);
  // An "=" at the end of a line is a soft break: it vanishes with the line end and joins "c" to
  // "d".
  EXPECT_NE(Q.find("cd"), std::string::npos);
  // uuencode without "begin": nothing written, still a success.
  EXPECT_EQ(Decode("no block here\r\njust text\r\n", dteUUE, &OK), "");
  EXPECT_TRUE(OK);
  // Without "end" the lines that came are kept.
  EXPECT_EQ(Decode("begin 644 a\r\n#86)C\r\n", dteUUE, &OK), "abc");
  EXPECT_TRUE(OK);
  // A data line without "begin" starts the block.
  EXPECT_EQ(Decode("#86)C\r\n`\r\nend\r\n", dteUUE, &OK), "abc");
  // A line that declares more than it holds ends the block.
  EXPECT_EQ(Decode("begin 644 a\r\n#86)C\r\nM86)C\r\n#86)C\r\nend\r\n", dteUUE, &OK), "abc");
  // The "M" above declares 77 - 32 = 45 bytes, which take 60 characters, but four follow. The good
  // line after it is dropped as well, or the result would be "abcabc".
  EXPECT_TRUE(OK);
  // A huge line of junk stays bounded.
  std::string Huge = "begin 644 a\r\n" + std::string(3 << 20, 'M') + "\r\nend\r\n";
  // An "M" line declares 45 bytes, so three megabytes of them may yield no more than that.
  EXPECT_LE(Decode(Huge, dteUUE, &OK).size(), 45u);
  // BinHex and yEnc are not decoded.
  EXPECT_EQ(Decode("abc", dteBinHex, &OK), "");
  EXPECT_FALSE(OK);
  EXPECT_EQ(Decode("abc", dteYenc, &OK), "");
  EXPECT_FALSE(OK);
}

TEST(AttachmentStorage, EmptyDataAndParts) {
  bool OK = true;
  Decode("", dte7Bit, &OK);
  EXPECT_FALSE(OK);
  EXPECT_EQ(Decode("as is", dte7Bit, &OK), "as is");
  EXPECT_TRUE(OK);
  // An empty stream is data of length zero and writes with success, unlike the empty 7-bit body
  // above.
  TAttachRawStream Empty(new TMemoryStream(), true);
  TMemoryStream Out;
  EXPECT_TRUE(Empty.WriteToStream(Out));

  // No stream at all: a raw streamer says so with the part's name.
  TAttachRawStream None;
  None.SetFileNameW(u"gone.txt");
  try {
    None.WriteToStream(Out);
    FAIL() << "no exception";
  } catch (const EAttachContentsError &E) {
    EXPECT_NE(E.Message().find(u"gone.txt"), std::u16string::npos);
  }
  // GetMemStream lets the exception through instead of turning it into nullptr, which is its
  // answer when WriteToStream returns false.
  EXPECT_THROW(None.GetMemStream(), EAttachContentsError);
}

TEST(AttachmentStorage, FeedTextHasNoData) {
  TAttachRssEntireText R;
  EXPECT_EQ(R.GetTabNameW(), GetLngString(3592));
  EXPECT_EQ(R.GetAStr(part_item::MainType), "application/x-rss-item-link");
  TMemoryStream Out;
  EXPECT_FALSE(R.WriteToStream(Out));
  EXPECT_FALSE(R.WriteEncoded(Out, true));
  EXPECT_EQ(R.OpenStream(), nullptr);
  EXPECT_EQ(R.GetMemStream(), nullptr);
  // Copying a part without data does not fail: the copy is a raw attachment of zero bytes that
  // keeps the tab name.
  std::unique_ptr<TAttach> Copy = R.GetCopy();
  auto *Raw = dynamic_cast<TAttachRawStream *>(Copy.get());
  ASSERT_NE(Raw, nullptr);
  EXPECT_EQ(Raw->Size(), 0);
  EXPECT_EQ(Raw->GetTabNameW(), GetLngString(3592));
}

TEST(AttachmentStorage, SizeEstimates) {
  TAttachEncodedStream S(new TMemoryStream(std::string(7200, 'A')), true);
  // 100 bytes are taken off and three quarters of the rest count: (7200 - 100) * 3 / 4 = 5325.
  EXPECT_EQ(S.Size(), 5325);
  EXPECT_FALSE(S.SizeIsExact());
  EXPECT_EQ(S.GetSizeStrW(), u"~" + FormatW(GetLngString(2086), {5.0}));
  auto P = TAttachEncodedPart::CreateW(u"/nonexistent", 0, 3800, false);
  EXPECT_EQ(P->Size(), ((3800 - 100) * 3) / 4);
  // Stored lengths far beyond any file give a defined estimate.
  auto Huge = TAttachEncodedPart::CreateW(u"/nonexistent", 0, INT64_MAX, false);
  EXPECT_GT(Huge->Size(), 0);
  EXPECT_LT(Huge->Size(), INT64_MAX);
  auto Neg = TAttachEncodedPart::CreateW(u"/nonexistent", 0, -20, false);
  EXPECT_EQ(Neg->Size(), 0);

  TAttachEncodedRemote R(nullptr, 7, u"2");
  // Only the digits before the slash count, and base64 holds three bytes in four characters: 3000
  // / 4 * 3 = 2250.
  R.SetAStr(part_item::RemoteSize, "3000/x");
  R.SetEncoding(dteBase64);
  EXPECT_EQ(R.Size(), 2250);
}

TEST(AttachmentStorage, EncodedPartReadsItsWindowOfTheFile) {
  TempDir D;
  std::string Body = "aGVsbG8gd29ybGQ=\r\n";
  D.Write("base.dat", "HEADER BYTES\r\n" + Body + "TRAILER");
  // The window starts at 14, the length of "HEADER BYTES" with its CR LF, and ends before the
  // trailer.
  auto P = TAttachEncodedPart::CreateW(D.W("base.dat"), 14, static_cast<std::int64_t>(Body.size()), false);
  P->SetEncoding(dteBase64);
  EXPECT_EQ(P->RawSourceA(), "hello world");
  TMemoryStream Enc;
  EXPECT_TRUE(P->WriteEncoded(Enc, false));
  EXPECT_EQ(Enc.DataString(), Body);
  std::unique_ptr<TAttach> Copy = P->GetCopy();
  EXPECT_NE(dynamic_cast<TAttachEncodedPart *>(Copy.get()), nullptr);
  EXPECT_EQ(Copy->RawSourceA(), "hello world");

  // A window reaching past the end reads only what the file has.
  auto Long = TAttachEncodedPart::CreateW(D.W("base.dat"), 14, INT64_MAX / 2, false);
  Long->SetEncoding(dte7Bit);
  EXPECT_EQ(Long->RawSourceA(), Body + "TRAILER");
  // A missing file is the file stream's error.
  auto Missing = TAttachEncodedPart::CreateW(D.W("none.dat"), 0, 10, false);
  TMemoryStream Out;
  EXPECT_THROW(Missing->WriteToStream(Out), EStreamError);
}

TEST(AttachmentStorage, RemotePartsComeThroughTheFetchHook) {
  TAttachStorageServices Saved = AttachStorageServices();
  // This address serves as an identity only: the hook compares the pointer and does not follow it.
  auto *Folder = reinterpret_cast<TMailFolder *>(0x40);
  int Fetches = 0;
  AttachStorageServices().FetchRemotePart = [&](TMailFolder *F, std::uint32_t Uid, const std::u16string &Part) {
    ++Fetches;
    EXPECT_EQ(F, Folder);
    EXPECT_EQ(Uid, 42u);
    EXPECT_EQ(Part, u"1.2");
    return std::unique_ptr<TStream>(new TMemoryStream("aGk=\r\n"));
  };
  TAttachEncodedRemote R(Folder, 42, u"1.2");
  R.SetEncoding(dteBase64);
  R.SetFileNameW(u"hi.txt");
  EXPECT_EQ(R.RawSourceA(), "hi");
  std::unique_ptr<TAttach> Copy = R.GetCopy();
  EXPECT_NE(dynamic_cast<TAttachEncodedStream *>(Copy.get()), nullptr);
  EXPECT_EQ(Copy->GetFileNameW(), u"hi.txt");
  EXPECT_EQ(Copy->RawSourceA(), "hi");
  // RawSourceA fetched once and GetCopy once more. The copy holds the fetched text, so reading it
  // needed no third call.
  EXPECT_EQ(Fetches, 2);
  AttachStorageServices() = Saved;
  // Not fetched: no data.
  EXPECT_EQ(R.GetMemStream(), nullptr);
}

TEST(AttachmentStorage, DiskFilesAreFoundInUnlockedAccountFolders) {
  TempDir D;
  D.Write("acct1/att/photo.jpg", "JPEGDATA");
  TAttachStorageServices Saved = AttachStorageServices();
  auto *User = reinterpret_cast<TUser *>(0x50);
  AttachStorageServices().AttachDir = [&](TUser *) { return D.W("mine/att"); };
  // The hook below captures this by reference, so setting it later makes the account folder appear
  // without a new hook.
  bool Unlocked = false;
  AttachStorageServices().UnlockedAttachDirs = [&] {
    std::vector<std::u16string> R;
    if (Unlocked) R.push_back(D.W("acct1/att"));
    return R;
  };
  // Nothing exists at this path; only the name photo.jpg can lead to the stored file.
  auto A = TAttachDiskFile::CreateW(D.W("moved/away/photo.jpg"), u"", User);
  EXPECT_EQ(A->GetFileNameW(), u"photo.jpg");
  EXPECT_EQ(A->OpenStream(), nullptr);
  EXPECT_EQ(A->Size(), 0);
  Unlocked = true;
  EXPECT_EQ(A->RawSourceA(), "JPEGDATA");
  // Reading has replaced the stale path with the place where the file was found.
  EXPECT_EQ(A->GetWStr(attach_id::SourceFile), D.W("acct1/att/photo.jpg"));
  EXPECT_TRUE(A->SizeIsExact());
  EXPECT_EQ(A->Size(), 8);
  std::unique_ptr<TAttach> Copy = A->GetCopy();
  ASSERT_NE(dynamic_cast<TAttachDiskFile *>(Copy.get()), nullptr);
  EXPECT_EQ(static_cast<TAttachDiskFile *>(Copy.get())->fUser, User);

  // Named by the caller: the name part of that name.
  auto Named = TAttachDiskFile::CreateW(D.W("acct1/att/photo.jpg"), u"dir/Holiday.jpg", nullptr);
  EXPECT_EQ(Named->GetFileNameW(), u"Holiday.jpg");
  AttachStorageServices() = Saved;
}

TEST(AttachmentStorage, DeleteSourceFileOnlyInsideTheFolder) {
  TempDir D;
  D.Write("src/a.txt", "a");
  D.Write("other/b.txt", "b");
  auto A = TAttachDiskFile::CreateW(D.W("src/a.txt"), u"", nullptr);
  // Begins with the src folder as text but leads out of it, so a bare comparison of prefixes would
  // accept it wrongly.
  auto B = TAttachDiskFile::CreateW(D.W("src/../other/b.txt"), u"", nullptr);
  B->DeleteSourceFile(D.W("src"));
  EXPECT_TRUE(fs::exists(D.Path / "other/b.txt"));
  A->DeleteSourceFile(u"");
  EXPECT_TRUE(fs::exists(D.Path / "src/a.txt"));
  A->DeleteSourceFile(D.W("other"));
  EXPECT_TRUE(fs::exists(D.Path / "src/a.txt"));
  A->DeleteSourceFile(D.W("src"));
  EXPECT_FALSE(fs::exists(D.Path / "src/a.txt"));
  // The base attachment never deletes anything.
  TAttachRawStream R;
  R.DeleteSourceFile(D.W("other"));
  EXPECT_TRUE(fs::exists(D.Path / "other/b.txt"));
}

TEST(AttachmentStorage, CombinedPartsJoinTheirTexts) {
  std::vector<std::unique_ptr<TAttach>> Parts;
  auto First = std::make_unique<TAttachRawStream>(new TMemoryStream("caf\xE9"), true);
  First->SetAStr(part_item::Charset, "iso-8859-1");
  First->SetAStr(part_item::SubType, "plain");
  Parts.push_back(std::move(First));
  Parts.push_back(std::make_unique<TAttachRawStream>(new TMemoryStream("second"), true));
  TAttachCombinedParts C(std::move(Parts));
  EXPECT_EQ(C.GetAStr(part_item::SubType), "plain");
  EXPECT_EQ(C.TextW(), u"caf\u00E9\r\nsecond");
  // The source is UTF-8 whatever charset the parts used, so the accented letter takes two bytes: 5
  // + 2 + 6 = 13, the size expected next.
  EXPECT_EQ(C.RawSourceA(), "caf\xC3\xA9\r\nsecond");
  EXPECT_EQ(C.Size(), 13);
  EXPECT_FALSE(C.GetSizeStrW().empty());
  std::unique_ptr<TAttach> Copy = C.GetCopy();
  auto *CC = dynamic_cast<TAttachCombinedParts *>(Copy.get());
  ASSERT_NE(CC, nullptr);
  EXPECT_EQ(CC->Combined().size(), 2u);
  EXPECT_EQ(CC->RawSourceA(), "caf\xC3\xA9\r\nsecond");
}

TEST(AttachmentStorage, RawPartsWriteTheirEncodings) {
  EXPECT_EQ(Encode("hello world", dteBase64), "aGVsbG8gd29ybGQ=\r\n");
  EXPECT_EQ(Encode("as is", dteBinary), "as is\r\n");
  std::string U = Encode("abc", dteUUE, u"a.txt");
  // The line with the single backquote declares zero bytes and closes the data before "end".
  EXPECT_EQ(U, "begin 644 a.txt\r\n#86)C\r\n`\r\nend\r\n");
  TAttachRawStream NoData;
  TMemoryStream Out;
  EXPECT_FALSE(NoData.WriteEncoded(Out, true));
  EXPECT_TRUE(TAttachRawStream().CanChangeEncoding());
  EXPECT_FALSE(TAttachEncodedStream().CanChangeEncoding());
}

TEST(AttachmentStorage, EncodedPartOfAnEncryptedBaseReadsThroughTheStoreCipher) {
  TempDir D;
  const bool WasEncrypted = IsStoreEncrypted();
  SetStoreEncrypted(true);
  SetStoreKey("0123456789abcdef", 16, 2);
  const std::string Base = std::string(5000, 'h') + "aGVsbG8gd29ybGQ=\r\n" + std::string(3000, 't');
  {
    // The inner block destroys both streams, so the bytes are on disk before the file is read
    // back.
    std::unique_ptr<TStream> F = TDosStream::CreateW(D.W("MESSAGES.EPB"), foRead | foWrite | foNew);
    std::unique_ptr<TStream> C = WrapStoreStream(std::move(F));
    C->WriteString(Base);
  }
  // The file on disk is enciphered.
  EXPECT_EQ(D.Read("MESSAGES.EPB").find("aGVsbG8gd29ybGQ="), std::string::npos);
  // Position 5000 and length 18 (16 characters and CR LF) are counted in the plain text.
  auto P = TAttachEncodedPart::CreateW(D.W("MESSAGES.EPB"), 5000, 18, true);
  P->SetEncoding(dteBase64);
  EXPECT_EQ(P->RawSourceA(), "hello world");
  ClearStoreKey();
  SetStoreEncrypted(WasEncrypted);
}
