/*
 * Checks the way from message text to record and the packed text form the record keeps its lists
 * in. Messages are parsed from literal text and assigned to a record, whose numbered items are
 * then compared. Packed texts are taken there and back, damaged on purpose, and exchanged with
 * Python's zlib. Address lists are built from each of their sources in turn: a stored header, the
 * items of a remote message, and a list saved in the record.
 */
#include <gtest/gtest.h>

#include "foundation/streams.h"
#include "model/message_record.h"
#include "model/model_test_support.h"
#include "model/parsed_messages.h"
#include "msgformat/message_parser.h"
#include "msgformat/mime_coders.h"
#include "msgformat/rfc_message.h"

namespace {

using ParsedMessagesTest = ModelTest;

TMailMessagePtr RecordOf(const std::string &Text) {
  TMemoryStream s(Text);
  // The stream and the parsed message end with this function, so the tests see only what the
  // record took over.
  std::unique_ptr<TRFCMessage> M = ParseRFCMessageFromStream(&s);
  TMailMessagePtr R(new TMailMessage());
  R->Assign(M.get());
  return R;
}

TEST_F(ParsedMessagesTest, RecordFromParsedHeaders) {
  // The odd spots are deliberate: a name with a comma in quotes, a name given only as a comment in
  // parentheses, an empty "<>" among the references, and a reference on a continuation line.
  TMailMessagePtr R = RecordOf(
      "From: =?UTF-8?Q?J=C3=BCrgen_M=C3=BCller?= <juergen@xn--mller-kva.example>\r\n"
      "To: \"Doe, Jane\" <jane@example.org>, Bob <bob@example.org>\r\n"
      "Cc: carol@example.org (Carol C)\r\n"
      "Subject: =?ISO-8859-1?Q?Gr=FC=DFe_aus_Berlin?=\r\n"
      "Message-ID: <abc@example>\r\n"
      "In-Reply-To: <parent@example>\r\n"
      "References: <root@example> <>\r\n"
      "  <parent@example>\r\n"
      "X-Priority: 1 (Highest)\r\n"
      "Disposition-Notification-To: juergen@example\r\n"
      "X-RSS-Feed-URL: https://feed.example/rss\r\n"
      "Date: Tue, 14 Nov 2023 22:13:20 +0000\r\n"
      "\r\n"
      "body\r\n");
  EXPECT_EQ(R->SubjW(), u"Gr\u00fc\u00dfe aus Berlin");
  EXPECT_EQ(R->FromName(), u"J\u00fcrgen M\u00fcller");
  EXPECT_EQ(R->FromAddrW(), u"juergen@m\u00fcller.example");
  // The switch to "; " holds for the rest of the To list; the Cc list starts again with ", ".
  EXPECT_EQ(R->GetItem(15), "Doe, Jane; Bob, Carol C");
  // Addresses are joined with ", " throughout; the change to "; " concerns the names alone.
  EXPECT_EQ(R->GetItem(14), "jane@example.org, bob@example.org, carol@example.org");
  EXPECT_EQ(R->GetLen(11), 0);  // no Reply-To
  EXPECT_EQ(R->GetLen(12), 0);
  // The record counts from the middle: 3 - 1 = 2 for the highest priority.
  EXPECT_EQ(R->Priority, 2);
  EXPECT_EQ(R->ID(), "<abc@example>");
  EXPECT_EQ(R->Ref(), "<parent@example>");
  std::vector<std::string> refs;
  ASSERT_TRUE(UnpackMemoText(R->RefList(), &refs));
  // The empty "<>" is passed over, and the folded line still yields its identifier because the
  // whole value is searched.
  EXPECT_EQ(refs, (std::vector<std::string>{"<root@example>", "<parent@example>"}));
  EXPECT_TRUE(R->NeedReadingConfirm());
  EXPECT_EQ(R->GetItem(50), "juergen@example");
  EXPECT_TRUE(R->IsRSSItem());
  EXPECT_FALSE(R->IsPartial());
  // 1700000000 is 14 Nov 2023 22:13:20 UTC, the moment in the Date header.
  EXPECT_NEAR(R->_DateUTC, UnixToDateTime(1700000000), 1.0);
}

TEST_F(ParsedMessagesTest, PriorityPartialAndAttachments) {
  TMailMessagePtr low = RecordOf("Subject: x\r\nX-Priority: 5\r\n\r\n");
  // 3 - 5 = -2; a message without the header counts as 3 and so gives 0 below.
  EXPECT_EQ(low->Priority, -2);
  TMailMessagePtr none = RecordOf("Subject: x\r\n\r\n");
  EXPECT_EQ(none->Priority, 0);
  // No references make an empty list, which packs to an empty text.
  EXPECT_EQ(none->GetLen(32), 0);

  TMailMessagePtr part = RecordOf(
      "Subject: piece\r\nContent-Type: message/partial; id=\"big@example\"; number=2; total=3\r\n\r\ndata\r\n");
  EXPECT_TRUE(part->IsPartial());
  EXPECT_EQ(part->GetItem(24), "big@example");
  EXPECT_EQ(part->GetItem(25), "2");
  EXPECT_EQ(part->GetItem(26), "3");

  // The multipart root names no charset, so the search goes on to the text part and stops at
  // koi8-r.
  TMailMessagePtr att = RecordOf(
      "Subject: files\r\nMIME-Version: 1.0\r\n"
      "Content-Type: multipart/mixed; boundary=\"b\"\r\n\r\n"
      "--b\r\nContent-Type: text/plain; charset=koi8-r\r\n\r\ntext\r\n"
      "--b\r\nContent-Type: application/pdf; name=\"report.pdf\"\r\n"
      "Content-Disposition: attachment; filename=\"report.pdf\"\r\n\r\nAAAA\r\n"
      "--b--\r\n");
  att->SetAttach(true);
  // Here each name is followed by CR, while item 21 puts ";" only between names.
  EXPECT_EQ(att->GetItem(1), "report.pdf\r");
  EXPECT_EQ(att->GetItem(21), "report.pdf");
  // Tested first because 0 also stands for an unknown name: the comparison below would hold with 0
  // on both sides.
  EXPECT_NE(att->XCode(), 0u);
  EXPECT_EQ(att->XCode(), XlatIndexByName("KOI8-R"));
}

// A list keeps every new record for as long as it shows it: a filled record
// gives back the room it was made with, small message or one of thousands
// of recipients, and its texts and a later store's server UID still fit.
TEST_F(ParsedMessagesTest, AFilledRecordKeepsLittleMoreThanItsTexts) {
  std::string many = "To: ";
  // An address without a name serves as its own name, so the record holds this list twice, about
  // 56,000 bytes each time.
  for (int i = 0; i < 3000; ++i) many += (i ? ", r" : "r") + std::to_string(i) + "@example.org";
  struct TCase {
    const char *Name;
    std::string Header;
  };
  for (const TCase &c : {TCase{"small", "Subject: hi\r\nFrom: a@example.org\r\n"},
                         TCase{"many recipients", "Subject: all\r\n" + many + "\r\n"}}) {
    TMailMessagePtr R = RecordOf(c.Header + "\r\nbody\r\n");
    // The record's texts, not its message's size (a field of the same name).
    const TStringContainer &Texts = *R;
    // 256 is the room a filled record keeps for texts its store adds later.
    EXPECT_LE(Texts.Size(), Texts.MaxPos() + 256) << c.Name;
    const std::int32_t Block = Texts.Size();
    R->SetServerStrUID("000012345678");
    // An unchanged block size shows that the new text went into the spare room and the block did
    // not grow.
    EXPECT_EQ(Texts.Size(), Block) << c.Name << ": a server UID fits the room left";
    EXPECT_EQ(R->GetItem(20), "000012345678") << c.Name;
    EXPECT_EQ(R->GetItem(13), c.Name == std::string("small") ? "hi" : "all") << c.Name;
  }
}

TEST_F(ParsedMessagesTest, PackedTextsInBothForms) {
  // The text is 12 bytes with its CR LF, so the zlib data would have to be under 9 bytes to be
  // worth it; the plain form with a leading blank is used.
  std::vector<std::string> note = {"short note"};
  const std::string plain = PackStringList(note);
  EXPECT_EQ(plain, " short note\r\n");
  EXPECT_TRUE(note.empty());
  std::vector<std::string> back;
  ASSERT_TRUE(UnpackMemoText(plain, &back));
  EXPECT_EQ(back, std::vector<std::string>{"short note"});

  std::vector<std::string> many(300, "a line that repeats itself");
  // Packing empties its argument, so the comparison needs a copy.
  const std::vector<std::string> original = many;
  const std::string packed = PackStringList(many);
  // 8400 bytes of repeated text shrink far below the 6300 that the compressed form must stay
  // under.
  ASSERT_EQ(packed[0], '$');
  const std::size_t second = packed.find('$', 1);
  ASSERT_NE(second, std::string::npos);
  EXPECT_EQ(packed.substr(1, second - 1), "20D0");  // 300 lines of 28 bytes, upper-case hexadecimal
  back.clear();
  ASSERT_TRUE(UnpackMemoText(packed, &back));
  EXPECT_EQ(back, original);

  std::vector<std::string> empty;
  EXPECT_EQ(PackStringList(empty), "");
  EXPECT_FALSE(UnpackMemoText(packed, nullptr));
}

TEST_F(ParsedMessagesTest, DamagedPackedTextsLeaveTheListUnchanged) {
  std::vector<std::string> many(300, "a line that repeats itself");
  const std::string good = PackStringList(many);
  const std::size_t second = good.find('$', 1);
  const std::string data = good.substr(second + 1);
  const std::vector<std::string> keep = {"unchanged"};
  // The real text has 8400 bytes (20D0). The cases that declare 222C, which is 8748, leave room
  // enough for it, so they fail on their data and not on the length. $FFFFFFFF has a permitted
  // eight digits but exceeds the 16 MiB limit, while nine digits are refused by their number
  // alone. $10 gives 16 bytes of room, too few for the inflation to finish.
  const std::string cases[] = {
      "$222C",                       // no second "$"
      "$$" + data,                   // no length
      "$FFFFFFFF$" + data,           // impossible length, refused before inflating
      "$123456789$" + data,          // too many digits
      "$1G$" + data,                 // not hexadecimal
      "$0$" + data,                  // zero length
      "$10$" + data,                 // shorter than the data inflates to
      "$222C$",                      // nothing to decode
      "$222C$" + Base64Coder().EncodeStr("not zlib data at all"),
      "$222C$" + data.substr(0, data.size() / 2),  // truncated
  };
  for (const std::string &c : cases) {
    // A fresh list for each case, so that one failure cannot spoil the next comparison.
    std::vector<std::string> L = keep;
    EXPECT_FALSE(UnpackMemoText(c, &L)) << c.substr(0, 20);
    EXPECT_EQ(L, keep) << c.substr(0, 20);
  }
}

TEST_F(ParsedMessagesTest, AddressListFromTheBaseHeader) {
  // Covers a value that begins on its continuation lines, a header given twice in different case,
  // one that has no slot, and a To line after the blank line, which belongs to the body.
  std::vector<std::string> header = {"Return-Path: <bounce@example>",
                                     "From: Ann <ann@example>",
                                     "To:",
                                     "  bob@example,",
                                     "\tcarol@example",
                                     "Subject: not an address",
                                     "Cc: dave@example",
                                     "cc: erin@example",
                                     "List-Post: <mailto:list@example>",
                                     "",
                                     "To: body@example"};
  std::string stored;
  for (const std::string &line : header) stored += line + "\r\n";
  TFakeFolderStore store;
  // Each call gets a new stream, because the list is not kept: every GetAddressList below reads
  // the header again until a list is stored.
  store.Read = [&](TMailFolder *, std::int32_t, TStoredMessageRead &Out) {
    Out.Stream = std::make_unique<TMemoryStream>(stored);
    return true;
  };
  TMailFolder folder;
  TMailMessagePtr R(new TMailMessage());
  std::vector<std::string> L;
  R->GetAddressList(L, false);
  EXPECT_TRUE(L.empty());  // no folder, no base
  R->Folder = &folder;
  R->GetAddressList(L, false);
  // The list reaches only to the highest slot used: Cc is slot 4, hence 5 entries, with an empty
  // one at 2 for the absent Reply-To.
  ASSERT_EQ(L.size(), 5u);
  EXPECT_EQ(L[0], "<bounce@example>");
  EXPECT_EQ(L[1], "Ann <ann@example>");
  EXPECT_EQ(L[2], "");
  EXPECT_EQ(L[3], "bob@example, carol@example");
  EXPECT_EQ(L[4], "dave@example, erin@example");
  R->GetAddressList(L, true);
  // With mailing-list headers wanted, List-Post fills slot 9 and the list grows to 10.
  ASSERT_EQ(L.size(), 10u);
  EXPECT_EQ(L[9], "<mailto:list@example>");
  EXPECT_EQ(R->GetAddresses(3), "bob@example, carol@example");
  // A slot past the end answers with an empty text.
  EXPECT_EQ(R->GetAddresses(12), "");
  TStringContainer dc;
  R->GetAddressListDC(dc);
  EXPECT_EQ(dc.GetItem(1), "Ann <ann@example>");

  // A stored list is used as it stands.
  R->SetAddressList({"", "Stored <s@example>"});
  // The stored list wins over the header and over the request for mailing-list slots; its empty
  // first entry survives packing as an empty line.
  R->GetAddressList(L, true);
  EXPECT_EQ(L, (std::vector<std::string>{"", "Stored <s@example>"}));
}

TEST_F(ParsedMessagesTest, AddressListOfARemoteMessageFromItems) {
  TMailFolder folder;
  TMailMessagePtr R(new TMailMessage());
  R->Folder = &folder;
  R->SetRemote(true);
  // The comma within quotes does not split, so this is two names against three addresses; they are
  // paired by position.
  R->SetItem(6, "\"Doe, Jane\", Bob");
  R->SetItem(5, "jane@example, bob@example, extra@example");
  R->SetItem(15, "Only Name");
  std::vector<std::string> L;
  R->GetAddressList(L, false);
  // Items 6 and 5 give slot 1, items 15 and 14 give slot 3; slot 2 stays empty between them.
  ASSERT_EQ(L.size(), 4u);
  // The quotes are gone from the result, and the address left without a partner stands alone.
  EXPECT_EQ(L[1], "Doe, Jane<jane@example>, Bob<bob@example>, extra@example");
  EXPECT_EQ(L[2], "");
  EXPECT_EQ(L[3], "Only Name");
}

}  // namespace

#include "tests/support/peer_tool.h"

namespace {

// The packed form against Python's zlib and base64: what we pack Python
// reads, and what Python packs we read.
TEST(PackedTextPeerTest, PythonZlibReadsAndWritesThePackedForm) {
  if (!peer_tool::HaveTool("python3")) GTEST_SKIP() << "python3 missing";
  std::vector<std::string> lines;
  // Only seven different lines occur, so the 2400 bytes compress well and the "$" form is certain
  // to be chosen.
  for (int i = 0; i < 120; ++i) lines.push_back("<ref" + std::to_string(i % 7) + "@example.org>");
  const std::vector<std::string> original = lines;
  const std::string packed = PackStringList(lines);
  ASSERT_EQ(packed[0], '$');
  // The text begins with "$", so the first piece of the split is empty; the length and the base64
  // data follow. A wrong length trips the assert and shows in the exit code.
  const std::string reader =
      "import sys,zlib,base64\n"
      "s=sys.stdin.buffer.read().decode('ascii')\n"
      "_,n,b=s.split('$',2)\n"
      "t=zlib.decompress(base64.b64decode(b))\n"
      "assert len(t)==int(n,16)\n"
      "sys.stdout.buffer.write(t)\n";
  int rc = -1;
  const std::string text = peer_tool::RunTool({"python3", "-c", reader}, packed, &rc);
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(text, JoinTextLines(original));

  // Level 9 differs from the default level used for packing here; the reader must not depend on
  // it.
  const std::string writer =
      "import sys,zlib,base64\n"
      "t=sys.stdin.buffer.read()\n"
      "sys.stdout.write('$%X$'%len(t)+base64.b64encode(zlib.compress(t,9)).decode())\n";
  const std::string fromPython = peer_tool::RunTool({"python3", "-c", writer}, JoinTextLines(original), &rc);
  EXPECT_EQ(rc, 0);
  std::vector<std::string> back;
  ASSERT_TRUE(UnpackMemoText(fromPython, &back));
  EXPECT_EQ(back, original);
}

}  // namespace
