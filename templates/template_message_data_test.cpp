#include <gtest/gtest.h>

#include <filesystem>

#include "foundation/charsets.h"
#include "model/content_loader.h"
#include "templates/quoting.h"
#include "templates/template_processor.h"
#include "tests/support/fixtures.h"
#include "tests/support/peer_tool.h"

namespace {

std::string U8(const std::u16string &S) { return UnicodeToCodePage(S, CP_UTF8); }
std::u16string W(const std::string &S) { return CodePageToUnicode(S, CP_UTF8); }

// Every run of white space one blank, trimmed.
std::string Squeeze(const std::string &S) {
  std::string r;
  bool blank = false;
  for (unsigned char c : S) {
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
      blank = !r.empty();
      continue;
    }
    if (blank) r += ' ';
    blank = false;
    r += static_cast<char>(c);
  }
  return r;
}

// The header lines of a message file as python's e-mail parser reads them:
// one "name<TAB>value" line each, values with their folding, as latin-1.
const char kPythonHeaders[] =
    "import sys, email, email.policy\n"
    "m = email.message_from_binary_file(open(sys.argv[1], 'rb'), policy=email.policy.compat32)\n"
    "for k, v in m.items():\n"
    "    v = str(v).replace('\\r', ' ').replace('\\n', ' ').replace('\\t', ' ')\n"
    "    sys.stdout.buffer.write((k + '\\t' + v + '\\n').encode('latin-1', 'replace'))\n";

std::vector<std::pair<std::string, std::string>> PythonHeaders(const std::string &File) {
  std::vector<std::pair<std::string, std::string>> r;
  std::string out = peer_tool::RunTool({"python3", "-c", kPythonHeaders, File}, "");
  std::size_t i = 0;
  while (i < out.size()) {
    std::size_t e = out.find('\n', i);
    std::string line = out.substr(i, e - i);
    i = e == std::string::npos ? out.size() : e + 1;
    std::size_t tab = line.find('\t');
    if (tab != std::string::npos) r.emplace_back(line.substr(0, tab), Squeeze(line.substr(tab + 1)));
  }
  return r;
}

std::string Latin1(const std::u16string &S) {
  std::string r;
  for (char16_t c : S) r += c < 256 ? static_cast<char>(c) : '?';
  return r;
}

TEST(TemplateAssignMsg, OriginalValuesMatchTheParsedMessage) {
  const std::string dir = std::string(PELLAM_SHARED_TESTDATA_DIR) + "/mime-messages";
  PELLAM_NEED_FIXTURE_DIR(dir);
  const bool havePython = peer_tool::HaveTool("python3");
  if (!havePython && fixtures::InCI()) FAIL() << "python3 missing";
  int files = 0;
  for (const auto &entry : std::filesystem::directory_iterator(dir)) {
    const std::string path = entry.path().string();
    if (entry.path().filename().string().rfind("LICENSE", 0) == 0) continue;
    SCOPED_TRACE(path);
    TMsgContentLoader loader;
    std::unique_ptr<TMsgContent> msg = loader.LoadFromFileW(W(path));
    if (!msg) continue;
    ++files;
    TTemplateProcessor p;
    p.AssignMsg(msg.get(), true);
    EXPECT_TRUE(p.HasOriginal);
    struct TField {
      std::int32_t Value;
      const char16_t *Name;
    };
    const TField fields[] = {
        {tvOrigTo, u"To"},           {tvOrigFrom, u"From"},           {tvOrigReplyTo, u"Reply-To"},
        {tvOrigCC, u"CC"},           {tvOrigBCC, u"BCC"},             {tvOrigComments, u"Comments"},
        {tvOrigMessageID, u"Message-ID"}, {tvOrigReturnPath, u"Return-Path"},
        {tvOrigOrganization, u"Organization"},
    };
    for (const auto &f : fields) EXPECT_EQ(U8(p.GetWStr(f.Value)), U8(msg->GetFieldW(f.Name, u", "))) << U8(f.Name);
    std::u16string subject = msg->GetFieldW(u"Subject", u" ");
    EXPECT_EQ(p.GetWStr(tvOrigSubject).find(u'\n'), std::u16string::npos);
    if (subject.find_first_of(u"\r\n") == std::u16string::npos) {
      EXPECT_EQ(U8(p.GetWStr(tvOrigSubject)), U8(subject));
    }
    std::u16string body = msg->TextW();
    EXPECT_EQ(U8(p.GetWStr(tvOrigText)), U8(ExpandTabsInText(body, kQuoteTabWidth)));
    EXPECT_EQ(p.GetWStr(tvOrigText).find(u'\t'), std::u16string::npos);
    if (havePython) {
      auto expected = PythonHeaders(path);
      ASSERT_EQ(p.GetInt(tvOrigHeaderCount), static_cast<int>(expected.size()));
      for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(Latin1(p.GetWStr(tvOrigHeaderName + static_cast<int>(i))), expected[i].first);
        EXPECT_EQ(Squeeze(Latin1(p.GetWStr(tvOrigHeaderValue + static_cast<int>(i)))), expected[i].second)
            << expected[i].first;
      }
    }
    std::string charset = p.GetAStr(tvOrigCharset);
    for (char c : charset) EXPECT_FALSE(c >= 'A' && c <= 'Z') << charset;
  }
  EXPECT_GT(files, 0);
}

TEST(TemplateAssignMsg, MessageBeingBuiltKeepsItsOtherHeaders) {
  const std::string raw =
      "From: Ann <ann@example.org>\r\nTo: bob@example.org\r\nSubject: Re: Hello\r\n"
      "X-Custom: one\r\n two\r\nMIME-Version: 1.0\r\nContent-Type: text/plain\r\n\r\nBody\tline\r\n";
  auto stream = std::make_unique<TMemoryStream>();
  stream->Write(raw.data(), static_cast<std::int64_t>(raw.size()));
  stream->SetPosition(0);
  TMsgContentLoader loader;
  std::unique_ptr<TMsgContent> msg = loader.LoadFromStream(stream.get());
  ASSERT_TRUE(msg);
  TTemplateProcessor p;
  p.AssignMsg(msg.get(), false);
  EXPECT_FALSE(p.HasOriginal);
  EXPECT_EQ(U8(p.GetWStr(tvTo)), "bob@example.org");
  EXPECT_EQ(U8(p.GetWStr(tvSubject)), "Re: Hello");
  EXPECT_EQ(U8(p.GetWStr(tvSubjectNoPrefix)), "Hello");
  EXPECT_EQ(p.FindType(tvOrigText), -1);
  std::int32_t slot = p.FindHeader(u"x-custom", false);
  ASSERT_GE(slot, tvHeaderName);
  EXPECT_EQ(Squeeze(U8(p.GetWStr(slot + (tvHeaderValue - tvHeaderName)))), "one two");
  EXPECT_EQ(p.FindHeader(u"To", false), tvTo);
}

}  // namespace
