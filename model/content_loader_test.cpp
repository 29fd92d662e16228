/*
 * Parses raw message text into a TMsgContent and checks the resulting parts, header fields,
 * charsets, use counts and stored flags. Many tests set hooks in MsgLoaderServices(), pass a
 * literal message to the fixture's Load and compare the parts by index, since their order is part
 * of the contract. The hooks are global state, so the fixture copies them before each test and
 * puts them back afterwards. The later tests also load through fake folder stores and a fake base,
 * which supply the message together with its offset, flags and ids.
 */
#include "model/content_loader.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>
#include <sstream>

#include "foundation/messages.h"
#include "foundation/streams.h"
#include "foundation/text_utils.h"
#include "model/folder.h"
#include "model/msg_actions.h"
#include "msgformat/charset_registry.h"
#include "msgformat/mail_services.h"
#include "model/model_services.h"
#include "model/model_test_support.h"
#include "msgformat/rfc_message.h"
#include "platform/utf.h"

namespace {

// Puts the loader's service hooks back after each test.
class ContentLoader : public ::testing::Test {
protected:
  // The whole hook struct is copied, so a test can replace any hook without naming it for the
  // restore.
  void SetUp() override { Saved = MsgLoaderServices(); }
  void TearDown() override { MsgLoaderServices() = Saved; }
  // The first value governs messages that have just an HTML body, the second those that offer both
  // plain text and HTML. The lambdas capture the numbers by value, as they run long after this
  // call has returned.
  void Modes(int HtmlOnly, int Alt) {
    MsgLoaderServices().HtmlViewMode = [HtmlOnly] { return HtmlOnly; };
    MsgLoaderServices().TextHtmlViewMode = [Alt] { return Alt; };
  }
  // The stream is a member so that it outlives the returned content. The next Load destroys it, so
  // the tests read a content's part data before they load another one.
  std::unique_ptr<TMsgContent> Load(const std::string &Src, TMsgLoadOptions O = 0, TMailFolder *F = nullptr) {
    Stream = std::make_unique<TMemoryStream>(Src);
    // The loader dies on return, so the content has to work without it.
    TMsgContentLoader L(O);
    L.Folder = F;
    return L.LoadFromStream(Stream.get());
  }
  // A missing part gives a marker text, so a comparison fails with a readable message instead of a
  // null dereference.
  std::string Data(TAttach *A) { return A ? A->RawSourceA() : std::string("<none>"); }
  TMsgLoaderServices Saved;
  std::unique_ptr<TMemoryStream> Stream;
};

// Plain text comes first in the source and HTML second. A result with HTML in front therefore
// shows that the view mode reordered the parts.
const char kAlternative[] =
    "From: a@example.com\r\nTo: b@example.com\r\nSubject: alt\r\nMIME-Version: 1.0\r\n"
    "Content-Type: multipart/alternative; boundary=\"XX\"\r\n\r\n"
    "--XX\r\nContent-Type: text/plain; charset=us-ascii\r\n\r\nplain body\r\n"
    "--XX\r\nContent-Type: text/html; charset=us-ascii\r\n\r\n<html><body>html body</body></html>\r\n"
    "--XX--\r\n";

// Mode 1 gives HTML then plain, 2 plain then HTML, 0 HTML alone and 3 plain alone. The options
// override the mode: mloForceHTML alone drops the plain part, but either force flag together with
// mloHTMLAsAttach gives plain text as the body and HTML as a second part that is not body text.
TEST_F(ContentLoader, AlternativesFollowTheViewMode) {
  struct Case {
    int Mode;
    TMsgLoadOptions Opt;
    std::vector<std::pair<std::string, bool>> Want;  // subtype and body flag in order
  } Cases[] = {
      {1, 0, {{"HTML", true}, {"PLAIN", true}}},
      {2, 0, {{"PLAIN", true}, {"HTML", true}}},
      {0, 0, {{"HTML", true}}},
      {3, 0, {{"PLAIN", true}}},
      {1, mloForceText | mloHTMLAsAttach, {{"PLAIN", true}, {"HTML", false}}},
      {1, mloForceHTML | mloHTMLAsAttach, {{"PLAIN", true}, {"HTML", false}}},
      {1, mloForceHTML, {{"HTML", true}}},
  };
  for (const auto &C : Cases) {
    // The HTML-only mode stays at 1 throughout, as this message has both forms and just the second
    // mode should matter.
    Modes(1, C.Mode);
    auto M = Load(kAlternative, C.Opt);
    ASSERT_TRUE(M);
    ASSERT_EQ(M->PartCount(), static_cast<int>(C.Want.size())) << C.Mode << " " << C.Opt;
    for (std::size_t i = 0; i < C.Want.size(); ++i) {
      TAttach *A = M->GetPart(static_cast<int>(i));
      EXPECT_EQ(A->GetAStr(part_item::SubType), C.Want[i].first) << C.Mode << " " << C.Opt << " " << i;
      EXPECT_EQ(A->GetBool(content_id::IsBodyText), C.Want[i].second) << C.Mode << " " << C.Opt << " " << i;
      EXPECT_TRUE(A->GetBool(content_id::IsAlternative));
      // Numbers follow the resulting order, not the source order: in mode 1 the HTML part gets
      // number 1 although it comes second in the message.
      EXPECT_EQ(A->GetInt(content_id::PartNumber), static_cast<int>(i + 1));
    }
  }
  // Mode 1 puts HTML at index 0 and plain text at index 1, which the index-based checks below rely
  // on.
  Modes(1, 1);
  auto M = Load(kAlternative);
  EXPECT_EQ(M->GetPart(0)->GetTabNameW(), u"HTML");
  EXPECT_EQ(M->GetPart(1)->GetWStr(attach_id::TabName), GetLngString(1882));
  EXPECT_NE(Data(M->GetPart(1)).find("plain body"), std::string::npos);
  EXPECT_EQ(M->GetAStr(1), "alt");
  EXPECT_EQ(M->GetAStr(attach_id::ContentType), "MULTIPART/ALTERNATIVE");
}

// None of the parts has a name, so each gets one from a mask in which a counter replaces the
// percent sign. Three parts give "_01" to "_03", while a lone part gets nothing in its place and
// becomes "Part.txt".
TEST_F(ContentLoader, UnnamedTextPartsAreNumbered) {
  std::string Src =
      "Subject: three\r\nContent-Type: multipart/mixed; boundary=B\r\n\r\n"
      "--B\r\nContent-Type: text/plain\r\n\r\none\r\n"
      "--B\r\nContent-Type: text/plain\r\nContent-Disposition: attachment\r\n\r\ntwo\r\n"
      "--B\r\nContent-Type: text/plain\r\nContent-Disposition: attachment\r\n\r\nthree\r\n"
      "--B--\r\n";
  auto M = Load(Src);
  ASSERT_TRUE(M);
  ASSERT_EQ(M->PartCount(), 3);
  // The mask is a language string, so exact names are compared just for one known text. The
  // percent sign is required whatever the text is, as the number goes there.
  std::u16string Mask = GetLngString(2073);
  ASSERT_NE(Mask.find(u'%'), std::u16string::npos);
  // With the shipped mask "Part%.txt".
  if (Mask == u"Part%.txt") {
    EXPECT_EQ(M->GetPart(0)->GetFileNameW(), u"Part_01.txt");
    EXPECT_EQ(M->GetPart(1)->GetFileNameW(), u"Part_02.txt");
    EXPECT_EQ(M->GetPart(2)->GetFileNameW(), u"Part_03.txt");
  }
  EXPECT_TRUE(M->GetPart(0)->GetBool(content_id::IsBodyText));
  // The second part is text/plain too, but its attachment disposition keeps it from being body
  // text.
  EXPECT_FALSE(M->GetPart(1)->GetBool(content_id::IsBodyText));

  // Without a Content-Type the whole body becomes one text part. It is the message itself, not an
  // attachment, so it must not be deletable.
  auto One = Load("Subject: one\r\n\r\nbody only\r\n");
  ASSERT_TRUE(One);
  ASSERT_EQ(One->PartCount(), 1);
  EXPECT_EQ(One->GetPart(0)->GetDword(attach_id::TypeHash), mime_hash::TEXT);
  EXPECT_TRUE(One->GetPart(0)->GetBool(content_id::IsBodyText));
  EXPECT_FALSE(One->GetPart(0)->GetBool(attach_id::Deletable));
  if (Mask == u"Part%.txt") { EXPECT_EQ(One->GetPart(0)->GetFileNameW(), u"Part.txt"); }
  // The final line break stays in the data here, because no boundary line follows that would claim
  // it.
  EXPECT_EQ(Data(One->GetPart(0)), "body only\r\n");
}

// A message/partial part is replaced by a notice. Without a folder it is plain text that names the
// piece and the total, here 2 of 3. When the folder counts as IMAP it is HTML with a link that
// carries what is needed to combine the pieces.
TEST_F(ContentLoader, PartialGivesATextOrAnHtmlNotice) {
  std::string Src =
      "Subject: p\r\nMessage-ID: <id1@x>\r\nContent-Type: multipart/mixed; boundary=B\r\n\r\n"
      "--B\r\nContent-Type: text/plain\r\n\r\nhello\r\n"
      "--B\r\nContent-Type: message/partial; id=\"abc@x\"; number=2; total=3\r\n\r\nxxx\r\n"
      "--B--\r\n";
  auto M = Load(Src);
  ASSERT_TRUE(M);
  ASSERT_EQ(M->PartCount(), 2);
  TAttach *N = M->GetPart(1);
  EXPECT_EQ(N->GetAStr(attach_id::ContentType), "TEXT/PLAIN");
  EXPECT_EQ(Data(N), "\r\nThis is part 2 of 3 of a multipart message");
  EXPECT_EQ(Data(N).find("combinemsg:"), std::string::npos);

  MsgLoaderServices().IsImapFolder = [](TMailFolder *) { return true; };
  // The 64-bit id is written in the link as two hex halves joined by a colon: 0xAB in the high
  // half and 0xCD in the low half become "AB:CD".
  MsgLoaderServices().FolderUniqueID = [](TMailFolder *) { return (std::uint64_t(0xAB) << 32) | 0xCD; };
  MsgLoaderServices().FolderFullName = [](TMailFolder *) { return std::u16string(u"Acc/INBOX"); };
  // The folder pointer is a dummy that is not null and points to no object. The three hooks set
  // above ignore their argument, and a hook that followed the pointer would crash.
  auto H = Load(Src, 0, reinterpret_cast<TMailFolder *>(0x1));
  ASSERT_TRUE(H);
  ASSERT_EQ(H->PartCount(), 2);
  TAttach *P = H->GetPart(1);
  std::string D = Data(P);
  EXPECT_EQ(D.rfind("<html><body><font size=+1><p>", 0), 0u) << D;
  // The ampersands of the link and the angle brackets of the Message-ID must appear as character
  // references, or the Message-ID would break the HTML attribute.
  EXPECT_NE(D.find("<a href=\"combinemsg:abc@x?parts=3&#x26;msgid=&#x3c;id1@x&#x3e;&#x26;folderid=AB:CD&#x26;folder=Acc/INBOX\">"),
            std::string::npos)
      << D;
  EXPECT_NE(D.find("Click here to combine the message manually</a></p></body></html>"), std::string::npos);
  // The notice keeps the type hash of the partial part although its data is now HTML, so the
  // viewer has to accept that type as well.
  EXPECT_EQ(P->GetDword(attach_id::TypeHash), HeaderNameHash("PARTIAL"));
  EXPECT_FALSE(P->GetBool(content_id::IsBodyText));
  EXPECT_TRUE(MsgHTMLViewerCanView(*P));
}

// With HTML-only mode 1 the message gets a second part with the HTML converted to plain text. Mode
// 0 leaves the HTML part alone.
TEST_F(ContentLoader, HtmlOnlyBodiesGetAConversionPerMode) {
  std::string Src = "Subject: h\r\nContent-Type: text/html\r\n\r\n<html><body><p>Hi there</p></body></html>\r\n";
  Modes(1, 1);
  auto M = Load(Src);
  ASSERT_TRUE(M);
  ASSERT_EQ(M->PartCount(), 2);
  EXPECT_EQ(M->GetPart(0)->GetAStr(part_item::SubType), "HTML");
  EXPECT_EQ(M->GetPart(1)->GetAStr(attach_id::ContentType), "TEXT/PLAIN");
  EXPECT_NE(Data(M->GetPart(1)).find("Hi there"), std::string::npos);
  // The converted text has a charset of its own, and the mark keeps a later change of the default
  // charset from touching it.
  EXPECT_TRUE(M->GetPart(1)->GetBool(content_id::CharsetFixed));
  Modes(0, 1);
  EXPECT_EQ(Load(Src)->PartCount(), 1);
  // Plain text that is HTML is retyped.
  Modes(0, 1);
  // There is no Content-Type here, and the tag is in capitals after two spaces, so detection has
  // to skip leading blanks and ignore case. Mode 0 keeps a converted part from raising the count.
  auto R = Load("Subject: r\r\n\r\n  <HTML><body>x</body></HTML>\r\n");
  ASSERT_EQ(R->PartCount(), 1);
  EXPECT_EQ(R->GetPart(0)->GetDword(attach_id::SubTypeHash), HeaderNameHash("HTML"));
}

TEST_F(ContentLoader, TnefPartsYieldTheirAttachments) {
  // The fixture is a binary file on disk. Where it is absent the test is skipped, not failed.
  std::ifstream In(std::string(PELLAM_TESTDATA_DIR) + "/tnef/two_attachments.tnef", std::ios::binary);
  if (!In) GTEST_SKIP() << "no TNEF fixture";
  std::stringstream SS;
  SS << In.rdbuf();
  std::string Tnef = SS.str();
  // base64 by hand through the stream coder would be longer; binary is enough here.
  std::string Src = "Subject: t\r\nContent-Type: multipart/mixed; boundary=B\r\n\r\n"
                    "--B\r\nContent-Type: text/plain\r\n\r\nsee attached\r\n"
                    "--B\r\nContent-Type: application/ms-tnef\r\nContent-Transfer-Encoding: binary\r\n\r\n" +
                    Tnef + "\r\n--B--\r\n";
  auto M = Load(Src);
  ASSERT_TRUE(M);
  std::vector<std::u16string> Names;
  // The names are gathered first, but indexing them is valid just because the count of 4 is
  // asserted before the first use.
  for (int i = 0; i < M->PartCount(); ++i) Names.push_back(M->GetPart(i)->GetFileNameW());
  ASSERT_EQ(M->PartCount(), 4);
  // The body goes first; each TNEF attachment was put in front in reading
  // order (so the last read comes first); the TNEF part stays.
  EXPECT_EQ(Names[1], u"Quarterly report.pdf");
  EXPECT_EQ(Names[2], u"notes.txt");
  EXPECT_EQ(Data(M->GetPart(2)), "Hello from TNEF\r\n");
  // The type of an extracted attachment is expected in lower case, unlike the upper-case types
  // checked elsewhere in these tests.
  EXPECT_EQ(M->GetPart(2)->GetAStr(attach_id::ContentType), "text/plain");
  EXPECT_EQ(M->GetPart(3)->GetDword(attach_id::SubTypeHash), HeaderNameHash("MS-TNEF"));
  // A broken TNEF stream adds nothing and loading goes on.
  std::string Bad = "Subject: t\r\nContent-Type: multipart/mixed; boundary=B\r\n\r\n"
                    "--B\r\nContent-Type: text/plain\r\n\r\nsee attached\r\n"
                    "--B\r\nContent-Type: application/ms-tnef\r\n\r\nnot tnef at all\r\n--B--\r\n";
  // Two parts remain: the body and the undecodable TNEF part itself.
  auto K = Load(Bad);
  ASSERT_TRUE(K);
  EXPECT_EQ(K->PartCount(), 2);
}

// Only a "cid:" reference or the exact Content-Location names a part: an
// address on the web that ends in a part's file name, or a bare content id,
// shows no attachment in its place.
TEST_F(ContentLoader, OnlyACidReferenceOrTheExactContentLocationNamesAPart) {
  std::string Src =
      "Content-Type: multipart/related; boundary=B\r\n\r\n"
      "--B\r\nContent-Type: text/html\r\n\r\n<html></html>\r\n"
      "--B\r\nContent-Type: image/png; name=red.png\r\nContent-ID: <Img1@x>\r\n\r\nPNG1\r\n"
      "--B\r\nContent-Type: image/png; name=blue.png\r\nContent-Location: http://host/blue.png\r\n\r\nPNG2\r\n"
      "--B--\r\n";
  // Mode 0 keeps the HTML part free of a converted companion, so the parts are just the three in
  // the source.
  Modes(0, 0);
  auto M = Load(Src);
  ASSERT_TRUE(M);
  // Case is ignored for the "cid:" prefix and the content id, but not for a Content-Location, so
  // the address in capitals finds nothing.
  const struct {
    std::u16string Ref;
    const char16_t *File;  // nullptr: no part
  } cases[] = {
      {u"cid:Img1@x", u"red.png"},
      {u"CID:img1@X", u"red.png"},
      {u"http://host/blue.png", u"blue.png"},
      {u"http://evil.example/red.png", nullptr},
      {u"red.png", nullptr},
      {u"Img1@x", nullptr},
      {u"HTTP://HOST/BLUE.PNG", nullptr},
      {u"http://other/blue.png", nullptr},
      {u"cid:", nullptr},
      {u"", nullptr},
  };
  // An empty id after "cid:" and an empty reference must not match parts that lack the header,
  // such as the HTML part, which has neither a Content-ID nor a Content-Location.
  for (const auto &c : cases) {
    TAttach *P = M->FindPart(c.Ref);
    if (!c.File) {
      EXPECT_EQ(P, nullptr) << Utf16ToUtf8(c.Ref);
      continue;
    }
    ASSERT_NE(P, nullptr) << Utf16ToUtf8(c.Ref);
    EXPECT_EQ(P->GetFileNameW(), c.File);
  }
}

TEST_F(ContentLoader, HeadersFindPartAndUseCount) {
  std::string Src =
      "Subject: s1\r\n continued\r\nX-Other: o\r\nContent-Type: multipart/related; boundary=B\r\n\r\n"
      "--B\r\nContent-Type: text/html\r\n\r\n<html><img src=cid:img1></html>\r\n"
      "--B\r\nContent-Type: image/png; name=pic.png\r\nContent-ID: <Img1@x>\r\n\r\nPNGDATA\r\n"
      "--B--\r\n";
  Modes(0, 0);
  auto M = Load(Src);
  ASSERT_TRUE(M);
  TMemoryStream Out;
  M->CopyHeaders(Out, choSubjectOnly);
  // A folded header is copied with its continuation line, line breaks included.
  EXPECT_EQ(Out.DataString(), "Subject: s1\r\n continued\r\n");
  TMemoryStream Out2;
  M->CopyHeaders(Out2, choNoContent | choAddEmptyLine);
  // choNoContent drops the Content-Type line, and choAddEmptyLine adds the blank line that ends a
  // header block.
  EXPECT_EQ(Out2.DataString(), "Subject: s1\r\n continued\r\nX-Other: o\r\n\r\n");
  TAttach *P = M->FindPart(u"cId:Img1@x");
  ASSERT_NE(P, nullptr);
  EXPECT_EQ(P->GetFileNameW(), u"pic.png");
  EXPECT_EQ(M->FindPart(u"cid:img1@x"), P);  // second, case-blind pass
  EXPECT_EQ(M->FindPart(u"cid:none"), nullptr);
  EXPECT_EQ(M->GetInt(content_id::UnparsedCount) >= 1, true);

  // A content starts with a use count of 0 and deletes itself when the count falls back to 0. The
  // unique_ptr has to let go first, or the object would be deleted twice. Here the count goes 1,
  // 2, 1, and the last DecUse frees the object, after which C and P are both dangling.
  TMsgContent *C = M.release();
  C->IncUse();
  C->IncUse();
  C->DecUse();
  EXPECT_EQ(C->UseCount(), 1);
  C->DecUse();  // frees it
  // A DecUse without a matching IncUse must throw. It must not delete, as this object lives on the
  // stack.
  TMsgContent Local;
  EXPECT_THROW(Local.DecUse(), Exception);
}

TEST_F(ContentLoader, NilAndHostileInputs) {
  TMsgContentLoader L;
  // A null stream and a file that can't be opened both give a null content, not an exception.
  EXPECT_EQ(L.LoadFromStream(nullptr), nullptr);
  EXPECT_EQ(L.LoadFromFileW(u"/nonexistent/dir/msg.eml"), nullptr);
  // Deep nesting stays bounded.
  std::string Src = "Subject: deep\r\n";
  // Each of the 200 levels opens a multipart with its own boundary around the next one. The test
  // pins no depth limit: the load has to return and give at least one part.
  const int N = 200;
  for (int i = 0; i < N; ++i)
    Src += "Content-Type: multipart/mixed; boundary=b" + std::to_string(i) + "\r\n\r\n--b" + std::to_string(i) + "\r\n";
  Src += "Content-Type: text/plain\r\n\r\nleaf\r\n";
  // The closing boundaries run from the innermost level outwards, so that the nesting is well
  // formed.
  for (int i = N - 1; i >= 0; --i) Src += "--b" + std::to_string(i) + "--\r\n";
  auto M = Load(Src);
  ASSERT_TRUE(M);
  EXPECT_GE(M->PartCount(), 1);
  // An outside message naming a local content file does not read it.
  std::string Priv = "Subject: x\r\nContent-Type: multipart/mixed; boundary=B\r\n\r\n"
                     "--B\r\nContent-Type: application/octet-stream; name=a.bin\r\n"
                     "X-Content-File: /etc/passwd\r\n\r\nDATA\r\n--B--\r\n";
  auto P = Load(Priv);
  ASSERT_TRUE(P);
  // No part may take its source file from the X-Content-File header of the message.
  for (int i = 0; i < P->PartCount(); ++i) EXPECT_EQ(P->GetPart(i)->GetAStr(attach_id::SourceFile), "");
}

}  // namespace

namespace {

// A stored message sits at an offset inside a larger base file, and its parts read their data from
// that file later. The message starts after 100 filler bytes, so a reader that forgot the offset
// would pick up bytes 100 places too early and the data checks would fail.
TEST_F(ContentLoader, FolderMessagesReadTheirPartsFromTheBaseFile) {
  const std::string Msg =
      "Subject: base\r\nContent-Type: multipart/mixed; boundary=B\r\n\r\n"
      "--B\r\nContent-Type: text/plain\r\n\r\nbody text\r\n"
      "--B\r\nContent-Type: application/octet-stream; name=data.bin\r\nContent-Transfer-Encoding: base64\r\n\r\n"
      "AAECAwQ=\r\n--B--\r\n";
  const std::string Pad(100, 'x');
  // The process id keeps test runs at the same time from sharing a file.
  std::string Path = (std::filesystem::temp_directory_path() / ("pellam-loader-" + std::to_string(::getpid()))).string();
  // The stream is a temporary, so the file is flushed and closed at the end of this statement,
  // before anything reads it.
  std::ofstream(Path, std::ios::binary) << Pad << Msg;
  auto store = std::make_unique<TFakeFolderStore>();
  store->Read = [&](TMailFolder *, std::int32_t Idx, TStoredMessageRead &R) {
    // Just index 3 exists. For index 4 the store returns false, and the loader must answer with
    // null.
    if (Idx != 3) return false;
    R.Stream = std::make_unique<TMemoryStream>(Msg);
    R.Offset = static_cast<std::int64_t>(Pad.size());
    R.BaseFileName = Utf8ToUtf16(Path);
    R.BaseUID = 77;
    R.Flags = 0x10000000u;
    R.TagText = u"tag1";
    R.Priority = 2;
    return true;
  };
  TMailFolder Folder;
  auto *F = &Folder;
  TMsgContentLoader L;
  EXPECT_EQ(L.LoadFromFolderByIndex(nullptr, 3), nullptr);
  EXPECT_EQ(L.LoadFromFolderByIndex(F, 4), nullptr);
  auto C = L.LoadFromFolderByIndex(F, 3);
  // The store goes away before the parts are read, so the data has to come from the base file
  // alone.
  store.reset();
  ASSERT_TRUE(C);
  EXPECT_FALSE(L.OnCreate);
  EXPECT_EQ(C->BaseIndex, 3);
  EXPECT_EQ(C->BaseUID, 77u);
  EXPECT_EQ(C->Folder, F);
  EXPECT_EQ(C->GetWStr(content_id::TagText), u"tag1");
  EXPECT_EQ(C->GetInt(content_id::Priority), 2);
  ASSERT_EQ(C->PartCount(), 2);
  TAttach *A = C->GetPart(1);
  EXPECT_STREQ(A->ClassName(), "TAttachEncodedPart");
  EXPECT_EQ(A->GetFileNameW(), u"data.bin");
  // The base64 text decodes to the bytes 0 to 4. The length is given because the data starts with
  // a zero byte, which would otherwise end the literal at once.
  EXPECT_EQ(A->RawSourceA(), std::string("\x00\x01\x02\x03\x04", 5));
  EXPECT_TRUE(A->GetBool(attach_id::Deletable));
  // The line break before a boundary belongs to the boundary, so the text ends without one.
  EXPECT_EQ(C->GetPart(0)->RawSourceA(), "body text");
  std::filesystem::remove(Path);
}

}  // namespace

namespace {

// The fields cover encoded words in two charsets, a repeated field and an encoded comma in a
// display name. X-Sender, References and Bcc are left out so that fallbacks and empty results can
// be checked.
const char kFields[] =
    "From: =?utf-8?q?J=C3=B6rg?= <j@example.com>\r\n"
    "To: a@example.com, \"B, b\" <b@example.com>\r\nCc: c@example.com\r\n"
    "Sender: s@example.com\r\nReply-To: r@example.com\r\n"
    "Subject: =?iso-8859-1?q?Gr=FC=DFe?=\r\nIn-Reply-To: <prev@x>\r\n"
    "Message-ID: <me@x>\r\nX-Mailer: M1\r\nX-Custom: one\r\nX-Custom: =?utf-8?q?tw=C3=B6?=\r\n"
    "X-List: =?utf-8?q?A=2C_B?= <ab@example.com>\r\n\r\nbody\r\n";

TEST_F(ContentLoader, NamedAndStandardFieldsDecodeAndFallBack) {
  // This makes X-List an address list. Its encoded name decodes to "A, B" and must come back in
  // quotes, or the comma would split one address into two.
  MsgLoaderServices().HeaderIsAddressList = [](const std::string &N) { return N == "X-List"; };
  auto M = Load(kFields);
  ASSERT_TRUE(M);
  struct Case {
    std::u16string Name, Want;
  } Cases[] = {
      {u"From", u"J\u00f6rg <j@example.com>"},
      {u" subject ", u"Gr\u00fc\u00dfe"},
      {u"TO", u"a@example.com, \"B, b\" <b@example.com>"},
      {u"Sender", u"s@example.com"},  // no X-Sender: Sender
      {u"References", u"<prev@x>"},    // no References: In-Reply-To
      {u"X-Mailer", u"M1"},
      {u"Mailer", u"M1"},
      {u"x-custom", u"one|tw\u00f6"},
      {u"X-List", u"\"A, B\" <ab@example.com>"},  // configured as an address list
      {u"X-Missing", u""},
  };
  for (const auto &C : Cases) EXPECT_EQ(M->GetFieldW(C.Name, u"|"), C.Want) << Utf16ToUtf8(C.Name);
  // Lookup by number has to apply the same decoding and fallbacks as lookup by name above.
  EXPECT_EQ(M->GetStdFieldW(1), u"Gr\u00fc\u00dfe");
  EXPECT_EQ(M->GetStdFieldW(57), u"<prev@x>");  // no References
  EXPECT_EQ(M->GetStdFieldW(79), u"s@example.com");
  std::vector<std::u16string> L;
  // The list call tells whether the field is present. For 17 it must say no, although the message
  // has a Sender field.
  EXPECT_TRUE(M->GetFieldListW(u"", 12, L, true));
  EXPECT_FALSE(M->GetFieldListW(u"", 17, L, true));  // X-Sender
  // The address list reads raw values under the short names.
  EXPECT_EQ(M->GetAddressList({u"reply", u"cc", u"mailer", u"bcc"}), u"r@example.com, c@example.com, M1");
}

TEST_F(ContentLoader, CharsetSelectionLinkAndCombinedParts) {
  auto M = Load("Subject: s\r\nMessage-ID: <id@x>\r\nFrom: f@x\r\nTo: t@x\r\nDate: Tue, 3 Mar 2020 04:05:06 +0000\r\n"
                "Content-Type: multipart/mixed; boundary=B\r\n\r\n"
                "--B\r\nContent-Type: text/plain\r\n\r\nfirst\r\n"
                "--B\r\nContent-Type: image/png; name=a.png\r\nContent-Disposition: attachment\r\n\r\nPNG\r\n"
                "--B\r\nContent-Type: text/plain\r\n\r\nsecond\r\n"
                "--B\r\nContent-Type: text/plain\r\n\r\nthird\r\n--B--\r\n");
  ASSERT_TRUE(M);
  // Index 0 is taken to mean that the charset is unknown, so the test stops here if the table is
  // missing.
  const std::uint32_t Koi = XlatTables().IndexByName("koi8-r");
  ASSERT_NE(Koi, 0u);
  // The image is marked as body text by hand, so that the fixed charset is what keeps
  // SetDefCharset from changing it.
  M->GetPart(1)->SetBool(content_id::CharsetFixed, true);
  M->GetPart(1)->SetBool(content_id::IsBodyText, true);
  M->SetDefCharset(Koi);
  EXPECT_EQ(M->GetDword(attach_id::XTableIndex), Koi);
  EXPECT_EQ(M->GetPart(0)->GetDword(attach_id::XTableIndex), Koi);
  EXPECT_NE(M->GetPart(1)->GetDword(attach_id::XTableIndex), Koi);  // fixed charset

  // The neutral table gives way to the folder's view charset.
  TMailFolder F;
  TMsgContent Empty;
  Empty.Folder = &F;
  MsgLoaderServices().FolderViewCharset = [](TMailFolder *) { return std::string("iso-8859-2"); };
  EXPECT_EQ(Empty.GetDefaultXTable(true), GetXlatByName("iso-8859-2"));

  // A selection with empty answers is enough, as just its use count matters here.
  struct TSel : TMsgTextSelection {
    std::string GetText() override { return {}; }
    std::u16string GetTextW() override { return {}; }
    std::string GetCharset() override { return {}; }
    TSelRange GetSelection() override { return {}; }
    std::string GetSelectedHtmlA() override { return {}; }
  };
  // The content holds one selection at a time; the test keeps A alive.
  auto *A = new TSel, *B = new TSel;
  // The test's own hold brings A to 1, and SetSelection(A) to 2. Setting B releases A, so both end
  // at 1: A held by the test, B by the content.
  A->IncUse();
  M->SetSelection(A);
  M->SetSelection(B);
  EXPECT_EQ(A->UseCount(), 1);
  EXPECT_EQ(B->UseCount(), 1);
  // This gives up the last hold on A, so A must not be used below.
  A->DecUse();

  TDataContainer Seen;
  MsgLoaderServices().CompileMsgIDURL = [&](TDataContainer &U) {
    // The hook keeps its own copy of the fields, since it is handed a container that belongs to
    // the caller.
    Seen.Assign(&U);
    return u"msgid:" + Utf8ToUtf16(U.GetAStr(30));
  };
  M->BaseUID = 9;
  M->BaseIndex = 4;
  // The Message-ID goes into the link without its angle brackets.
  EXPECT_EQ(M->MsgIDURL(false), u"msgid:id@x");
  // The base index is passed on just when MsgIDURL gets true, while the base UID is there in both
  // forms. Called again with true below, entry 44 holds the index 4.
  EXPECT_FALSE(Seen.HasIndex(44));
  EXPECT_EQ(Seen.GetDword(21), 9u);
  EXPECT_EQ(Seen.GetWStr(28), u"f@x");
  EXPECT_EQ(Seen.GetWStr(14), u"t@x");
  EXPECT_EQ(Seen.GetWStr(34).size(), 14u);
  M->MsgIDURL(true);
  EXPECT_EQ(Seen.GetInt(44), 4);

  // The three inline text parts of one group become one; the image stays.
  ASSERT_EQ(M->PartCount(), 4);
  // The source order is text, image, text, text. The image in between does not split the group:
  // the texts merge at the place of the first one and the image moves up behind them.
  M->CombineTextParts(mime_hash::PLAIN);
  ASSERT_EQ(M->PartCount(), 2);
  EXPECT_STREQ(M->GetPart(0)->ClassName(), "TAttachCombinedParts");
  std::u16string T = M->GetPart(0)->TextW();
  EXPECT_NE(T.find(u"first"), std::u16string::npos);
  EXPECT_NE(T.find(u"third"), std::u16string::npos);
  EXPECT_EQ(M->GetPart(1)->GetFileNameW(), u"a.png");
  // This drops the content's hold on B, the last one left.
  M->SetSelection(nullptr);
}

// A template processor that writes what it was given.
class TFakeTemplate : public IAccountTemplate {
public:
  // The log belongs to the test and must outlive the template, which just borrows it.
  explicit TFakeTemplate(std::vector<std::string> *L) : Log(L) {}
  void SetAccountData(TObject *, TObject *) override { Log->push_back("account"); }
  void AssignMsg(TObject *, bool IsAnswered) override { Log->push_back(IsAnswered ? "answered" : "message"); }
  void SetSubject(const std::u16string &) override {}
  std::u16string Parse(const std::u16string &T) override { return T.empty() ? T : T + u" \u00e9\u0416"; }
  std::vector<std::u16string> FilesToAttachW() override { return {}; }
  TObject *User() override { return nullptr; }
  void AddExtraHeader(const std::string &, const std::string &) override {}
  void CopyFrom(IAccountTemplate &, const std::vector<std::int32_t> &) override {}
  std::vector<std::string> *Log;
};

// The table of a text part without a charset, which the viewer and the body
// search both take: UTF-8 when the decoded bytes are valid UTF-8 with 8-bit
// ones, else the default table; a declared charset or the folder's view
// charset is kept.
TEST_F(ContentLoader, UndeclaredTextIsReadAsUtf8OnlyWhenItIsValidUtf8) {
  // An empty Table stands for the default table. The literals are split after each hex escape
  // because the following letters a, d and e are hex digits and would be read as part of it. The
  // bytes C3 A7 are one letter in UTF-8 but two characters in iso-8859-1 or iso-8859-2, so the
  // expected text shows which table was used.
  struct TCase {
    const char *Headers, *Body, *ViewCharset, *Text, *Table;
  } cases[] = {
      {"Content-Type: text/plain\r\n", "fa\xc3\xa7" "ade \xe2\x82\xac", "", "fa\xc3\xa7" "ade \xe2\x82\xac", "utf-8"},
      {"Content-Type: text/plain\r\nContent-Transfer-Encoding: quoted-printable\r\n", "fa=C3=A7ade", "",
       "fa\xc3\xa7" "ade", "utf-8"},
      {"Content-Type: text/html\r\n", "<html><body>fa\xc3\xa7" "ade</body></html>", "", "fa\xc3\xa7" "ade", "utf-8"},
      {"", "fa\xc3\xa7" "ade", "", "fa\xc3\xa7" "ade", "utf-8"},  // no MIME header at all
      {"Content-Type: text/plain\r\n", "fa\xe7" "ade \x80", "", "fa\xc3\xa7" "ade \xe2\x82\xac", ""},
      {"Content-Type: text/plain\r\n", "plain ascii", "", "plain ascii", ""},
      {"Content-Type: text/plain; charset=iso-8859-1\r\n", "fa\xc3\xa7" "ade", "", "fa\xc3\x83\xc2\xa7" "ade",
       "iso-8859-1"},
      {"Content-Type: text/plain\r\n", "fa\xc3\xa7" "ade", "iso-8859-2", "fa\xc4\x82\xc2\xa7" "ade", "iso-8859-2"},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(std::string(c.Headers) + c.Body);
    // The hook gets its own copy of the charset name by value, independent of the case table.
    const std::string view = c.ViewCharset;
    MsgLoaderServices().FolderViewCharset = [view](TMailFolder *) { return view; };
    TMailFolder F;
    auto M = Load(std::string("From: a@x\r\nSubject: s\r\nMIME-Version: 1.0\r\n") + c.Headers + "\r\n" + c.Body +
                      "\r\n",
                  0, &F);
    ASSERT_TRUE(M);
    ASSERT_GT(M->PartCount(), 0);
    TAttach *A = M->GetPart(0);
    // Tables are compared by pointer, so the part has to use the shared table object and not
    // merely one with the same charset name.
    TAbstractXLAT *want = *c.Table ? GetXlatByName(c.Table) : XlatTables().DefaultXlat();
    EXPECT_EQ(A->XTable(), want) << A->XTable()->Charset;
    // Trimming removes the line break that ends the body, which is not part of the expected text.
    EXPECT_EQ(Utf16ToUtf8(TrimW(M->TextW())), c.Text);
  }
}

TEST_F(ContentLoader, SavingAsTextGoesThroughTheTemplate) {
  // The fixture restores just the loader hooks, so the template hooks are saved here and put back
  // at the end.
  TTemplateServices SavedT = TemplateServices();
  std::vector<std::string> Log;
  TemplateServices().CreateAccountTemplate = [&] { return std::make_unique<TFakeTemplate>(&Log); };
  MsgLoaderServices().FolderSaveTemplate = [](TMailFolder *) { return std::u16string(u"folder"); };
  auto M = Load("Subject: s\r\n\r\nbody\r\n");
  ASSERT_TRUE(M);
  TMailFolder F;
  // A known charset encodes the parsed template. "*" and an unknown name both give little-endian
  // UTF-16 with a byte order mark: 2 bytes for the mark and 4 characters of 2 bytes make 10, and
  // the length is explicit because the text contains zero bytes. An empty template is replaced by
  // the folder's one, and without a folder nothing is written.
  struct Case {
    std::string Charset;
    std::u16string Template;
    TMailFolder *Folder;
    std::string Want;
  } Cases[] = {
      {"windows-1251", u"given", nullptr, GetXlatByName("windows-1251")->FromUnicode(u"given \u00e9\u0416")},
      {"*", u"t", nullptr, std::string("\xFF\xFEt\0 \0\xE9\0\x16\x04", 10)},
      {"no-such-charset", u"t", nullptr, std::string("\xFF\xFEt\0 \0\xE9\0\x16\x04", 10)},
      {"iso-8859-1", u"", &F, GetXlatByName("iso-8859-1")->FromUnicode(u"folder \u00e9\u0416")},
      {"iso-8859-1", u"", nullptr, ""},  // no template at all: nothing written
  };
  for (const auto &C : Cases) {
    TMemoryStream Out;
    SaveMsgContentAsTextEx(M.get(), &Out, nullptr, C.Charset, C.Template, C.Folder);
    EXPECT_EQ(Out.DataString(), C.Want) << C.Charset;
  }
  // The log grows over all cases, so just the first three entries, from the first case, are
  // compared. The account must be set first, then the answered message, then the message itself.
  EXPECT_EQ((std::vector<std::string>(Log.begin(), Log.begin() + 3)),
            (std::vector<std::string>{"account", "answered", "message"}));
  TMemoryStream Out;
  // A null content writes nothing, even though a template is given.
  SaveMsgContentAsText(nullptr, &Out, nullptr, u"x", nullptr);
  EXPECT_EQ(Out.GetSize(), 0);
  TemplateServices() = SavedT;
}

// An open base over one message, recording its read sessions.
class TFakeStoredBase : public TFakeFolderBase {
public:
  // The lambda and the address of Open go to the base class before this class's own members are
  // initialised, so the base constructor may store them but not use them. The lambda also holds
  // this, so the object must stay where it is. Each read gets a fresh stream over the stored text,
  // so reads don't share a position.
  TFakeStoredBase(TMailFolder *F, std::string M, std::uint32_t Flags)
      : TFakeFolderBase(
            F,
            [this](TMailFolder *, std::int32_t Idx, TStoredMessageRead &Out) {
              if (Idx != 0) return false;
              Out.Stream = std::make_unique<TMemoryStream>(fMsg);
              Out.Flags = fFlags;
              Out.ServerUID = 5;
              Out.BaseUID = 6;
              return true;
            },
            &Open),
        fMsg(std::move(M)),
        fFlags(Flags) {
    Name = u"/nonexistent/base";
  }
  // The base class counts read sessions through the pointer it was given; 0 means that none is
  // open.
  int Open = 0;

private:
  std::string fMsg;
  std::uint32_t fFlags;
};

// The folder owns this record, so the results can still be read once the action that wrote them is
// gone. The value -1 means that nothing was recorded.
struct TFlagRun {
  int Runs = 0, OpenDuring = -1;
  std::int32_t Value420 = -1, P1 = -1, P2 = -1;
};
class TFlagAction : public TMailMessageAction {
public:
  TFlagAction(TFlagRun *R, TFakeStoredBase **B) : TMailMessageAction(u"flag"), fR(R), fB(B) {}
  // The two parameters are kept to show which message the action was aimed at: the server UID 5
  // and the base UID 6.
  bool AddFolderIdx(TMailFolder *, std::int32_t, std::int32_t P1, std::int32_t P2) override {
    fR->P1 = P1;
    fR->P2 = P2;
    return true;
  }
  // The open count is taken while the action runs, because afterwards it could not show whether
  // the base was still open during the change.
  void MainAction() override {
    ++fR->Runs;
    fR->Value420 = GetInt(420);
    fR->OpenDuring = (*fB)->Open;
  }
  TFlagRun *fR;
  TFakeStoredBase **fB;
};
class TFlagFolder : public TMailFolder {
public:
  // Just the "flag" action exists here. For another key the caller gets null.
  std::unique_ptr<TMailMessageAction> GetMessageAction(const std::u16string &K) override {
    return K == u"flag" ? std::make_unique<TFlagAction>(&Run, &Base) : nullptr;
  }
  TFlagRun Run;
  TFakeStoredBase *Base = nullptr;
};

// After a load, the stored attachment bits are compared with the parts found, and a difference is
// corrected by running the folder's "flag" action. The action gets the one bit to set: an
// attachment with flags 0x2 gives 0x10, so the content ends with 0x12. For plain text with 0x12,
// 0x20 replaces 0x10 and gives 0x22. With the bit 0x10000 set, no correction is made.
TEST_F(ContentLoader, StoredFlagsFollowTheParts) {
  const std::string Plain = "Subject: p\r\n\r\ntext\r\n";
  const std::string Attached =
      "Subject: a\r\nContent-Type: multipart/mixed; boundary=B\r\n\r\n--B\r\nContent-Type: text/plain\r\n\r\nt\r\n"
      "--B\r\nContent-Type: application/zip; name=z.zip\r\n\r\nZIP\r\n--B--\r\n";
  struct Case {
    std::string Msg;
    std::uint32_t Flags;
    int Runs;
    std::int32_t Value420;
    std::uint32_t Want;
  } Cases[] = {
      {Plain, 0x2, 0, -1, 0x2},                          // agrees
      {Attached, 0x2, 1, 0x10, 0x12},                    // attachment bit missing: set
      {Plain, 0x12, 1, 0x20, 0x22},                      // attachment bit wrong: "none" (0x20) instead
      {Plain, 0x10012, 0, -1, 0x10012},                  // attachments kept apart: left alone
      {Attached, 0x10, 0, -1, 0x10},                     // same within the checked bits
  };
  for (const auto &C : Cases) {
    TFlagFolder F;
    TFakeStoredBase MB(&F, C.Msg, C.Flags);
    // The action reads the open count through this pointer, so it has to be set before the load.
    F.Base = &MB;
    TMsgContentLoader L;
    auto M = L.LoadFromMsgBaseByIndex(&MB, 0);
    ASSERT_TRUE(M);
    EXPECT_EQ(F.Run.Runs, C.Runs) << std::hex << C.Flags;
    EXPECT_EQ(F.Run.Value420, C.Value420) << std::hex << C.Flags;
    // The fake action stores nothing, so the new flags seen here were set on the content itself.
    EXPECT_EQ(M->BaseFlags, C.Want) << std::hex << C.Flags;
    EXPECT_EQ(MB.Open, 0) << "every read session is closed";
    if (C.Runs) {
      EXPECT_EQ(F.Run.OpenDuring, 0) << "the base is closed before the flag action";
      EXPECT_EQ(F.Run.P1, 5);
      EXPECT_EQ(F.Run.P2, 6);
    }
  }
}

TEST_F(ContentLoader, AMessageWithItsOwnFileIsReadFromThere) {
  std::string Path = (std::filesystem::temp_directory_path() / ("pellam-own-" + std::to_string(::getpid()))).string();
  std::ofstream(Path, std::ios::binary) << "Subject: own file\r\n\r\nbody\r\n";
  auto store = std::make_unique<TFakeFolderStore>();
  // A path is returned for index 2 alone, and an empty string means that the message has no file
  // of its own. No Read callback is set, so the text has to come from that file.
  store->OwnFile = [&](TMailFolder *, std::int32_t I) { return I == 2 ? Utf8ToUtf16(Path) : std::u16string(); };
  TMailFolder F;
  TMsgContentLoader L;
  auto C = L.LoadFromFolderByIndex(&F, 2);
  store.reset();
  ASSERT_TRUE(C);
  EXPECT_EQ(C->GetAStr(1), "own file");
  // The content remembers the file it was read from.
  EXPECT_EQ(C->SourceFileW, Utf8ToUtf16(Path));
  std::filesystem::remove(Path);
}

}  // namespace
