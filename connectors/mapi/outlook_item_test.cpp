#include "connectors/mapi/outlook_item.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "foundation/content_types.h"
#include "foundation/report_except.h"
#include "platform/utf.h"
#include "tests/support/peer_tool.h"
#include "tests/support/temp_dir.h"

namespace {

// The fake item: an address entry, recipients, attachments that save what
// they hold, and a mail item whose reads named in Fail throw.
struct TFakeEntry : IOutlookAddressEntry {
  std::u16string FType, FName, FAddress;
  bool TypeFails = false;
  std::u16string Type() override {
    if (TypeFails) throw std::runtime_error("Type");
    return FType;
  }
  std::u16string Name() override { return FName; }
  std::u16string Address() override { return FAddress; }
};
struct TFakeRecipient : IOutlookRecipient {
  TFakeEntry E;
  IOutlookAddressEntry *AddressEntry() override { return &E; }
};
struct TFakeRecipients : IOutlookRecipients {
  std::vector<std::unique_ptr<TFakeRecipient>> L;
  void Add(std::u16string Type, std::u16string Name, std::u16string Address, bool TypeFails = false) {
    L.push_back(std::make_unique<TFakeRecipient>());
    L.back()->E.FType = std::move(Type);
    L.back()->E.FName = std::move(Name);
    L.back()->E.FAddress = std::move(Address);
    L.back()->E.TypeFails = TypeFails;
  }
  int Count() override { return static_cast<int>(L.size()); }
  IOutlookRecipient *Item(int I) override { return L.at(static_cast<std::size_t>(I - 1)).get(); }
};
struct TFakeAttachment : IOutlookAttachment {
  std::u16string Name;
  std::string Data;
  std::vector<std::u16string> *Saved = nullptr;
  std::u16string FileName() override { return Name; }
  void SaveAsFile(const std::u16string &Path) override {
    if (Saved) Saved->push_back(Path);
    std::ofstream(Utf16ToUtf8(Path), std::ios::binary) << Data;
  }
};
struct TFakeAttachments : IOutlookAttachments {
  std::vector<std::unique_ptr<TFakeAttachment>> L;
  int Count() override { return static_cast<int>(L.size()); }
  IOutlookAttachment *Item(int I) override { return L.at(static_cast<std::size_t>(I - 1)).get(); }
};
struct TFakeItem : IOutlookMailItem {
  TFakeRecipients To, ReplyTo;
  TFakeAttachments Atts;
  std::u16string FSender, FOnBehalf, FSubject, FEntryID, FHtml, FBody;
  int FImportance = 1, FSensitivity = 0;
  bool FUnRead = true;
  std::set<std::string> Fail;
  void Check(const char *What) {
    if (Fail.count(What)) throw std::runtime_error(What);
  }
  IOutlookRecipients *Recipients() override { return Check("Recipients"), &To; }
  IOutlookRecipients *ReplyRecipients() override { return Check("ReplyRecipients"), &ReplyTo; }
  std::u16string SenderName() override { return Check("SenderName"), FSender; }
  std::u16string SentOnBehalfOfName() override { return Check("SentOnBehalfOfName"), FOnBehalf; }
  std::u16string Subject() override { return Check("Subject"), FSubject; }
  TDateTime LastModificationTime() override { return Check("LastModificationTime"), 46000.5; }
  int Importance() override { return Check("Importance"), FImportance; }
  int Sensitivity() override { return Check("Sensitivity"), FSensitivity; }
  TDateTime ReceivedTime() override { return Check("ReceivedTime"), 46000.25; }
  std::u16string EntryID() override { return Check("EntryID"), FEntryID; }
  bool UnRead() override { return Check("UnRead"), FUnRead; }
  std::u16string HTMLBody() override { return Check("HTMLBody"), FHtml; }
  std::u16string Body() override { return Check("Body"), FBody; }
  IOutlookAttachments *Attachments() override { return Check("Attachments"), &Atts; }
  void Attach(std::u16string Name, std::string Data, std::vector<std::u16string> *Saved = nullptr) {
    Atts.L.push_back(std::make_unique<TFakeAttachment>());
    Atts.L.back()->Name = std::move(Name);
    Atts.L.back()->Data = std::move(Data);
    Atts.L.back()->Saved = Saved;
  }
};

std::string HeaderLine(const std::string &Msg, const std::string &Name) {
  const std::string Head = Msg.substr(0, Msg.find("\r\n\r\n") + 2);
  const auto At = Head.find("\r\n" + Name + ": ");
  const auto Start = Head.rfind(Name + ": ", 0) == 0 ? 0 : At == std::string::npos ? std::string::npos : At + 2;
  if (Start == std::string::npos) return "<none>";
  return Head.substr(Start + Name.size() + 2, Head.find("\r\n", Start) - Start - Name.size() - 2);
}

class OutlookItemTest : public ::testing::Test {
protected:
  void SetUp() override {
    std::ofstream(Dir / "mime.types") << "application/pdf pdf\n";
    SetMimeTypesFile(Dir / "mime.types");
    // The failing reads are logged into the test's folder.
    SetExLogFolderForTest(Utf8ToUtf16(Dir.Path() + "/"));
  }
  void TearDown() override {
    SetExLogFolderForTest(u"");
    SetMimeTypesFile("/etc/mime.types");
  }
  TTempDir Dir{"outlook"};
};

TEST_F(OutlookItemTest, OnlySmtpRecipientsAreListedAndNamesWithSpecialsQuoted) {
  TFakeItem I;
  I.To.Add(u"SMTP", u"Ann, Lee", u"ann@example.org");
  I.To.Add(u"EX", u"Exchange Person", u"/o=Org/cn=person");
  I.To.Add(u"SMTP", u"Broken", u"broken@example.org", true);
  I.To.Add(u"SMTP", u"Bob [SMTP:bob@example.org]", u"bob@example.org");
  I.To.Add(u"SMTP", u"", u"carl@example.org");
  I.ReplyTo.Add(u"SMTP", u"Semi;colon \"Q\"", u"semi@example.org");
  I.FSender = u"Jane\r\nBcc: evil@example.org";
  I.FBody = u"text";
  std::string Out;
  TM2R_InternalAttributes A;
  ASSERT_TRUE(OutlookItemToRfc(I, Out, A));
  EXPECT_EQ(HeaderLine(Out, "To"), "\"Ann, Lee\" <ann@example.org>, Bob <bob@example.org>, carl@example.org");
  EXPECT_EQ(HeaderLine(Out, "Reply-To"), "\"Semi;colon \\\"Q\\\"\" <semi@example.org>");
  EXPECT_EQ(HeaderLine(Out, "From"), "Jane  Bcc: evil@example.org");
  EXPECT_EQ(HeaderLine(Out, "Bcc"), "<none>");
}

TEST_F(OutlookItemTest, ItemWithoutBodyOrAttachmentGivesNothing) {
  TFakeItem I;
  I.FSubject = u"empty";
  std::string Out;
  TM2R_InternalAttributes A;
  EXPECT_FALSE(OutlookItemToRfc(I, Out, A));
  EXPECT_TRUE(A.NoMajorParts);
  EXPECT_TRUE(Out.empty());
}

TEST_F(OutlookItemTest, FailingReadsLeaveTheirHeadersOut) {
  TFakeItem I;
  I.FSubject = u"s";
  I.FSender = u"Jane";
  I.FEntryID = u"0001";
  I.FBody = u"text";
  I.FUnRead = false;
  I.Fail = {"Subject", "Recipients"};
  I.To.Add(u"SMTP", u"", u"x@example.org");
  std::string Out;
  TM2R_InternalAttributes A;
  ASSERT_TRUE(OutlookItemToRfc(I, Out, A));
  EXPECT_EQ(HeaderLine(Out, "Subject"), "<none>");
  EXPECT_EQ(HeaderLine(Out, "To"), "<none>");
  EXPECT_EQ(HeaderLine(Out, "From"), "Jane");
  EXPECT_EQ(HeaderLine(Out, "Message-ID"), "<0001>");
  EXPECT_TRUE(A.Flags & m2rRead);
  EXPECT_EQ(A.ReceivedFileTime, static_cast<std::int64_t>(DateTimeToFileTime(46000.25)));
}

TEST_F(OutlookItemTest, AttachedOutlookItemIsBase64AndTheFilesAreRemoved) {
  TFakeItem I;
  std::vector<std::u16string> Saved;
  I.Attach(u"forwarded.msg", std::string("\xD0\xCF\x11\xE0", 4), &Saved);
  I.Attach(u"report.pdf", "%PDF-1", &Saved);
  std::string Out;
  TM2R_InternalAttributes A;
  ASSERT_TRUE(OutlookItemToRfc(I, Out, A));
  EXPECT_NE(Out.find("Content-Type: application/vnd.ms-outlook;\r\n name=\"forwarded.msg\"\r\n"
                     "Content-Disposition: attachment;\r\n filename=\"forwarded.msg\"\r\n"
                     "Content-Transfer-Encoding: Base64\r\n\r\n0M8R4A==\r\n"),
            std::string::npos)
      << Out;
  EXPECT_NE(Out.find("Content-Type: application/pdf;"), std::string::npos);
  ASSERT_EQ(Saved.size(), 2u);
  for (const auto &F : Saved) EXPECT_FALSE(std::ifstream(Utf16ToUtf8(F)).good()) << "left behind";
}

TEST_F(OutlookItemTest, ResultReadsWithPythonsEmailModule) {
  if (!peer_tool::HaveTool("python3")) GTEST_SKIP() << "python3 is not installed";
  TFakeItem I;
  I.To.Add(u"SMTP", u"Ann", u"ann@example.org");
  I.ReplyTo.Add(u"SMTP", u"", u"reply@example.org");
  I.FSender = u"Jane Roe";
  I.FOnBehalf = u"Assistant";
  I.FSubject = u"Grüße";
  I.FImportance = 2;
  I.FSensitivity = 2;
  I.FEntryID = u"00AB";
  I.FHtml = u"<p>hi</p>";
  I.FBody = u"hi";
  I.Attach(u"item.msg", "data");
  std::string Out;
  TM2R_InternalAttributes A;
  ASSERT_TRUE(OutlookItemToRfc(I, Out, A));
  const std::string File = Dir / "item.eml";
  std::ofstream(File, std::ios::binary) << Out;
  int Code = 0;
  const std::string Read = peer_tool::RunTool(
      {"python3", std::string(PELLAM_SOURCE_DIR) + "/tests/mapi_fake/email_read_back.py", File}, "", &Code);
  ASSERT_EQ(Code, 0) << Read;
  EXPECT_NE(Read.find("tree: multipart/mixed(multipart/alternative(text/html,text/plain),"
                      "application/vnd.ms-outlook)\n"),
            std::string::npos)
      << Read;
  EXPECT_NE(Read.find("subject: Grüße\n"), std::string::npos) << Read;
  EXPECT_NE(Read.find("headers: To,Reply-To,From,Sender,Subject,Date,Importance,Sensitivity,Message-ID,"
                      "Mime-Version,Content-Type\n"),
            std::string::npos)
      << Read;
  EXPECT_NE(Read.find("defects: 0\n"), std::string::npos) << Read;
}

}  // namespace
