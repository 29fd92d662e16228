#include "connectors/mapi/mapi_to_rfc.h"

#include <gtest/gtest.h>

#include <functional>

#include "connectors/mapi/mapi_test_support.h"
#include "foundation/streams.h"
#include "foundation/text_utils.h"
#include "msgformat/message_parser.h"
#include "msgformat/mime_coders.h"
#include "tests/support/peer_tool.h"

using namespace mapi_test;

namespace {

std::string Tree(TRFCMessagePart *P);
std::string TreeOfMessage(TRFCMessage *M) {
  TRFCMessagePart *r = M->Structure();
  if ((!r->IsMultipart() || r->GetItem(part_item::Boundary).empty()) && r->ChildCount() == 1) return Tree(r->Child(0));
  return Tree(r);
}
std::string Tree(TRFCMessagePart *P) {
  const std::string t = P->GetItem(part_item::MainType), s = P->GetItem(part_item::SubType);
  std::string r = LowerCaseAsciiA(t.empty() ? "text" : t) + "/" + LowerCaseAsciiA(s.empty() ? "plain" : s);
  if (P->ChildCount()) {
    r += "(";
    for (int i = 0; i < P->ChildCount(); ++i) r += (i ? "," : "") + Tree(P->Child(i));
    r += ")";
  } else if (P->Embedded()) {
    r += "[" + TreeOfMessage(P->Embedded()) + "]";
  }
  return r;
}

int Count(const std::string &S, const std::string &What) {
  int n = 0;
  for (auto at = S.find(What); at != std::string::npos; at = S.find(What, at + 1)) ++n;
  return n;
}

// The header block of a message (up to its first empty line).
std::string Head(const std::string &Msg) { return Msg.substr(0, Msg.find("\r\n\r\n") + 2); }

class MapiToRfcTest : public MapiTaskTest {
protected:
  void SetUp() override {
    MapiTaskTest::SetUp();
    ASSERT_TRUE(Binding.LoadMapi());
  }
  void TearDown() override {
    Binding.UnloadMapi();
    MapiTaskTest::TearDown();
  }
  // Converts message Id of the script; Ok tells the result.
  std::string Convert(const std::string &ScriptText, std::uint32_t Options, TM2R_InternalAttributes &Attr,
                      bool &Ok) {
    Script(ScriptText);
    mapi::IMessage *M = Fake.OpenMessage("m");
    mapi::IAddrBook *AB = Fake.OpenAddressBook();
    std::string Out;
    Ok = M && MapiMessageToRfc(M, Out, Binding, Options, AB, Attr);
    if (M) M->Release();
    AB->Release();
    return Out;
  }
  // Python's reading of the message: tree, subject, headers; empty without python3.
  std::map<std::string, std::string> PythonReading(const std::string &Msg) {
    std::map<std::string, std::string> R;
    if (!peer_tool::HaveTool("python3")) return R;
    const std::string File = Dir / "message.eml";
    std::ofstream(File, std::ios::binary) << Msg;
    int Code = 0;
    const std::string Out = peer_tool::RunTool(
        {"python3", std::string(PELLAM_SOURCE_DIR) + "/tests/mapi_fake/email_read_back.py", File}, "", &Code);
    EXPECT_EQ(Code, 0) << Out;
    std::istringstream In(Out);
    std::string Line;
    while (std::getline(In, Line)) {
      const auto Colon = Line.find(": ");
      R[Line.substr(0, Colon)] = Colon == std::string::npos ? std::string() : Line.substr(Colon + 2);
    }
    return R;
  }

  TMapiInterface Binding{Utf8ToUtf16(FakeLibrary())};
};

using TPy = std::map<std::string, std::string>;

struct TCase {
  const char *Name;
  std::string Script;
  std::uint32_t Options;
  std::string Tree;  // as both readers see it; empty: not compared
  std::function<void(const std::string &Out, const TM2R_InternalAttributes &A, TRFCMessage &Parsed,
                     std::map<std::string, std::string> &Py)>
      Check;
};

const std::string kStored = "Subject: stored\r\nFrom: a@b.example\r\n\r\nstored body\r\n";

}  // namespace

TEST_F(MapiToRfcTest, FakeMessagesConvertAndReadBack) {
  const TCase cases[] = {
      {"stored Internet form",
       "message m\nstream 66590102 Subject: stored\\r\\nFrom: a@b.example\\r\\n\\r\\nstored body\\r\\n\n"
       "prop 0E070003 1\nprop 0E060040 1000\nprop 00100040 2000\nprop 0037001F other\nend\n",
       kM2RTryInternetForm, "text/plain",
       [](const std::string &Out, const TM2R_InternalAttributes &A, TRFCMessage &M, TPy &) {
         EXPECT_EQ(Out, kStored);
         EXPECT_TRUE(A.Flags & m2rRead);
         EXPECT_EQ(A.ReceivedFileTime, 2000);
         EXPECT_EQ(M.SubjectW(), u"stored");
       }},
      {"editor format 1",
       "message m\nprop 0037001F Plain\nstream 1000001F Hello there\nstream 10130102 <p>Hello</p>\n"
       "prop 59090003 1\nprop 0E070003 0\nend\n",
       0, "text/plain",
       [](const std::string &Out, const TM2R_InternalAttributes &A, TRFCMessage &, TPy &) {
         EXPECT_EQ(Count(Out, "Content-Type: text/plain"), 1);
         EXPECT_EQ(Count(Out, "text/html"), 0);
         EXPECT_FALSE(A.Flags & m2rRead);
         EXPECT_FALSE(A.Flags & m2rAttach);
       }},
      {"RTF message",
       "message m\nprop 0037001F Rich\nstream 1000001F text\nstream 10130102 <b>text</b>\n"
       "stream 10090102 {\\\\rtf1 text}\nprop 59090003 3\nprop 3FDE0003 65001\nend\n",
       0, "multipart/alternative(text/plain,text/html,text/rtf)",
       [](const std::string &Out, const TM2R_InternalAttributes &A, TRFCMessage &, TPy &) {
         EXPECT_TRUE(A.Flags & m2rAttach);
         EXPECT_NE(Out.find("Content-Type: text/plain; charset=utf-8\r\n"), std::string::npos);
         EXPECT_NE(Out.find(Base64Coder().EncodeStr("{\\rtf1 text}")), std::string::npos);
       }},
      {"two attachments",
       "message m\nstream 1000001F body\nprop 59090003 1\n"
       "attach\nprop 37050003 1\nprop 3707001F a.zz9\nstream 37010102 AAAA\n"
       "attach\nprop 37050003 1\nprop 3707001F b.txt\nprop 370E001F text/plain\nstream 37010102 BBBB\nend\n",
       0, "multipart/mixed(text/plain,multipart/mixed(application/octet-stream,text/plain))",
       [](const std::string &Out, const TM2R_InternalAttributes &A, TRFCMessage &, TPy &) {
         EXPECT_TRUE(A.Flags & m2rAttach);
         EXPECT_NE(Out.find("Content-Disposition: attachment;\r\n filename=\"b.txt\"\r\n"), std::string::npos);
       }},
      {"one attachment",
       "message m\nstream 1000001F body\nprop 59090003 1\n"
       "attach\nprop 37050003 1\nprop 3704001E doc.pdf\nprop 370E001F application/pdf\nprop 3712001E <cid@x>\nstream 37010102 %PDF\nend\n",
       0, "multipart/mixed(text/plain,application/pdf)",
       [](const std::string &Out, const TM2R_InternalAttributes &, TRFCMessage &, TPy &) {
         EXPECT_NE(Out.find("Content-ID: <cid@x>\r\n"), std::string::npos);
       }},
      {"recipients",
       "resolve /o=Org/cn=jane jane@example.org\n"
       "message m\nprop 0037001F R\nstream 1000001F b\n"
       "recip\nprop 0C150003 1\nprop 3002001E EX\nprop 3001001F Jane Doe\nprop 3003001E /o=Org/cn=jane\n"
       "recip\nprop 0C150003 2\nprop 3002001E SMTP\nprop 3001001F Bob\nprop 39FE001F bob@example.org\n"
       "prop 3003001E /o=Org/cn=bob\nend\n",
       0, "text/plain",
       [this](const std::string &Out, const TM2R_InternalAttributes &, TRFCMessage &, TPy &) {
         EXPECT_NE(Out.find("\r\nTo: Jane Doe <jane@example.org>\r\n"), std::string::npos) << Head(Out);
         EXPECT_NE(Out.find("\r\nCC: Bob <bob@example.org>\r\n"), std::string::npos) << Head(Out);
         const std::string Calls = Fake.Calls();
         EXPECT_NE(Calls.find("ResolveName /o=Org/cn=jane\n"), std::string::npos) << Calls;
         EXPECT_EQ(Calls.find("ResolveName /o=Org/cn=bob"), std::string::npos) << Calls;
       }},
      {"ASCII subject",
       "message m\nprop 0037001F Plain words, as they are\nstream 1000001F b\nend\n", 0, "text/plain",
       [](const std::string &Out, const TM2R_InternalAttributes &, TRFCMessage &, TPy &Py) {
         EXPECT_EQ(Out.rfind("Subject: Plain words, as they are\r\n", 0), 0u) << Head(Out);
         if (!Py.empty()) {
           EXPECT_EQ(Py["subject"], "Plain words, as they are");
         }
       }},
      {"other subject",
       "message m\nprop 0037001F Gr\xC3\xBC\xC3\x9F" "e aus K\xC3\xB6ln\nprop 3FDE0003 28592\nstream 1000001F b\nend\n",
       0, "text/plain",
       [](const std::string &Out, const TM2R_InternalAttributes &, TRFCMessage &M, TPy &Py) {
         const std::string Line = Out.substr(0, Out.find("\r\n"));
         EXPECT_EQ(Line.rfind("Subject: =?iso-8859-2?B?", 0), 0u) << Line;
         EXPECT_EQ(Count(Line, "?="), 1) << Line;
         EXPECT_EQ(M.SubjectW(), u"Gr\u00fc\u00dfe aus K\u00f6ln");
         if (!Py.empty()) {
           EXPECT_EQ(Py["subject"], "Gr\xC3\xBC\xC3\x9F" "e aus K\xC3\xB6ln");
         }
       }},
      {"no subject, sender or recipients",
       "message m\nstream 1000001F only a body\nend\n", 0, "text/plain",
       [](const std::string &Out, const TM2R_InternalAttributes &, TRFCMessage &, TPy &Py) {
         EXPECT_NE(Head(Out).find("Mime-Version: 1.0\r\n"), std::string::npos);
         EXPECT_EQ(Head(Out).find("Subject:"), std::string::npos);
         EXPECT_EQ(Head(Out).find("From:"), std::string::npos);
         EXPECT_EQ(Head(Out).find("To:"), std::string::npos);
         if (!Py.empty()) {
           EXPECT_EQ(Py["headers"], "X-Priority,Mime-Version,Content-Type,Content-Transfer-Encoding");
         }
       }},
      {"subject that tries to add a header",
       "message m\nprop 0037001F Hi\\r\\nBcc: x@evil.example\nprop 0C1F001F a@b.example\nprop 0C1E001F SMTP\n"
       "prop 0C1A001F Ann\\r\\nX-Evil: 1\nstream 1000001F b\nend\n",
       0, "text/plain",
       [](const std::string &Out, const TM2R_InternalAttributes &, TRFCMessage &, TPy &Py) {
         const std::string H = Head(Out);
         EXPECT_EQ(Count(H, "Subject:"), 1) << H;
         EXPECT_EQ(Count(H, "\nBcc:") + Count(H, "\nBCC:"), 0) << H;
         EXPECT_EQ(Count(H, "\nX-Evil:"), 0) << H;
         if (!Py.empty()) {
           EXPECT_EQ(Py["headers"].find("Bcc"), std::string::npos) << Py["headers"];
           EXPECT_EQ(Py["headers"].find("X-Evil"), std::string::npos) << Py["headers"];
         }
       }},
      {"correlation key with a zero byte inside",
       "message m\nprop 007F0102 <a\\0b@x.example>\nprop 1035001E <real@x.example>\nstream 1000001F b\nend\n", 0,
       "text/plain",
       [](const std::string &Out, const TM2R_InternalAttributes &, TRFCMessage &, TPy &) {
         EXPECT_NE(Head(Out).find("Message-ID: <real@x.example>\r\n"), std::string::npos) << Head(Out);
         EXPECT_EQ(Count(Out, std::string("\0", 1)), 0);
       }},
      {"correlation key with a trailing zero byte",
       "message m\nprop 007F0102 <key@x.example>\\0\nprop 1035001E <real@x.example>\nstream 1000001F b\nend\n", 0,
       "text/plain",
       [](const std::string &Out, const TM2R_InternalAttributes &, TRFCMessage &, TPy &) {
         EXPECT_NE(Head(Out).find("Message-ID: <key@x.example>\r\n"), std::string::npos) << Head(Out);
       }},
      {"attachment name with a quote and a line break",
       "message m\nstream 1000001F b\nprop 59090003 1\n"
       "attach\nprop 37050003 1\nprop 3707001F a\"b\\\\c\\r\\nX-Evil: 1.txt\nprop 370E001F text/plain\nstream 37010102 data\nend\n",
       0, "multipart/mixed(text/plain,text/plain)",
       [](const std::string &Out, const TM2R_InternalAttributes &, TRFCMessage &, TPy &) {
         EXPECT_NE(Out.find("filename=\"a\\\"b\\\\c  X-Evil: 1.txt\"\r\n"), std::string::npos) << Out;
         EXPECT_EQ(Count(Out, "\nX-Evil:"), 0);
       }},
      {"embedded message and OLE storage",
       "message inner\nprop 0037001F Inner\nstream 1000001F inner body\nend\n"
       "message m\nstream 1000001F b\nprop 59090003 1\n"
       "attach\nprop 37050003 5\nprop 3001001F Forwarded\nembed inner\n"
       "attach\nprop 37050003 6\nprop 370E001F application/msword\nstorage Object.doc\nelement Contents ole-bytes\nend\n",
       0, "multipart/mixed(text/plain,multipart/mixed(message/rfc822[text/plain],application/msword))",
       [](const std::string &Out, const TM2R_InternalAttributes &, TRFCMessage &, TPy &) {
         EXPECT_NE(Out.find("Content-Transfer-Encoding: 8bit\r\n"), std::string::npos);
         EXPECT_NE(Out.find("name=\"Object.doc\""), std::string::npos);
       }},
      {"a looping chain of embedded messages",
       "message m\nprop 0037001F Loop\nstream 1000001F b\nprop 59090003 1\n"
       "attach\nprop 37050003 5\nembed m\nend\n",
       0, "",
       [](const std::string &Out, const TM2R_InternalAttributes &, TRFCMessage &, TPy &) {
         EXPECT_EQ(Count(Out, "Content-Type: message/rfc822"), kM2RMaxEmbeddingDepth);
       }},
  };
  for (const TCase &C : cases) {
    SCOPED_TRACE(C.Name);
    TM2R_InternalAttributes A;
    bool Ok = false;
    const std::string Out = Convert(C.Script, C.Options, A, Ok);
    ASSERT_TRUE(Ok);
    TMemoryStream S(Out);
    std::unique_ptr<TRFCMessage> M = ParseRFCMessageFromStream(&S, false);
    std::map<std::string, std::string> Py = PythonReading(Out);
    if (!C.Tree.empty()) {
      EXPECT_EQ(TreeOfMessage(M.get()), C.Tree) << Out;
      if (!Py.empty()) {
        EXPECT_EQ(Py["tree"], C.Tree) << Out;
        EXPECT_EQ(Py["defects"], "0") << Out;
      }
    }
    C.Check(Out, A, *M, Py);
    EXPECT_EQ(Fake.LiveBuffers(), 0u);
  }
}

TEST_F(MapiToRfcTest, AContactItemIsLeftOutWithOption2) {
  const std::string Contact = "message m\nprop 001A001F IPM.Contact\nprop 0037001F Jane\nstream 1000001F b\nend\n";
  TM2R_InternalAttributes A;
  bool Ok = true;
  EXPECT_TRUE(Convert(Contact, kM2RSkipContacts, A, Ok).empty());
  EXPECT_FALSE(Ok);
  EXPECT_TRUE(A.NotEmail);
  TM2R_InternalAttributes B;
  EXPECT_FALSE(Convert(Contact, 0, B, Ok).empty());
  EXPECT_TRUE(Ok);
  EXPECT_FALSE(B.NotEmail);
}

TEST(MapiToRfc, MessageClassesByOption) {
  const struct {
    const char *Class;
    std::uint32_t Options;
    bool Converted;
  } cases[] = {
      {"", kM2RSkipContacts | kM2RSkipOtherItems, true},
      {"IPM.Note", kM2RSkipContacts | kM2RSkipOtherItems, true},
      {"ipm.contact", kM2RSkipContacts, false},
      {"IPM.Contact.Special", kM2RSkipContacts, false},
      {"IPM.ContactList", kM2RSkipContacts, true},
      {"IPM.Appointment", kM2RSkipContacts, true},
      {"IPM.Appointment", kM2RSkipOtherItems, false},
      {"IPM.TaskRequest.Accept", kM2RSkipOtherItems, false},
      {"IPM.StickyNote", kM2RSkipOtherItems, false},
  };
  for (const auto &C : cases) EXPECT_EQ(IsConvertibleMessageClass(C.Class, C.Options), C.Converted) << C.Class;
}

TEST(MapiToRfc, FormatAddressDropsTheAddressFromTheName) {
  const struct {
    std::u16string Name;
    std::string Address, Out;
  } cases[] = {
      {u"Jane Doe", "jane@x.example", "Jane Doe <jane@x.example>"},
      {u"Jane Doe (jane@x.example)", "jane@x.example", "Jane Doe <jane@x.example>"},
      {u"Jane <jane@x.example>", "jane@x.example", "Jane <jane@x.example>"},
      {u"jane@x.example", "jane@x.example", "jane@x.example"},
      {u"", "jane@x.example", "jane@x.example"},
      {u"Doe, Jane", "jane@x.example", "\"Doe, Jane\" <jane@x.example>"},
      {u"'Jane'", "jane@x.example", "Jane <jane@x.example>"},
  };
  for (const auto &C : cases) EXPECT_EQ(FormatAddress(C.Name, C.Address), C.Out) << Utf16ToUtf8(C.Name);
}
