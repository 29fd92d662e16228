/*
 * Feeds e-mail messages through TMsgContentLoader into TTemplateProcessor::AssignMsg and checks
 * the numbered values that the processor holds afterwards. The corpus test compares them with the
 * loaded message itself and, where python3 can be run, with the headers that python's parser finds
 * in the same files. The other tests build short messages in memory and cover the flag that tells
 * an original message from one being built, the HTML part as text source and the text that a quote
 * must leave out.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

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
      // A run of blanks is only remembered here and written before the next other character, so
      // leading and trailing runs leave nothing: " a \t b " gives "a b".
      blank = !r.empty();
      continue;
    }
    if (blank) r += ' ';
    blank = false;
    r += static_cast<char>(c);
  }
  return r;
}

// The header lines of message files as python's e-mail parser reads them:
// a "\x01" line with the file's name, then one "name<TAB>value" line for
// each header line, values with their folding, as latin-1.
const char kPythonHeaders[] =
    "import sys, email, email.policy\n"
    "for f in sys.argv[1:]:\n"
    "    sys.stdout.buffer.write(('\\x01' + f + '\\n').encode('utf-8'))\n"
    "    m = email.message_from_binary_file(open(f, 'rb'), policy=email.policy.compat32)\n"
    "    for k, v in m.items():\n"
    "        v = str(v).replace('\\r', ' ').replace('\\n', ' ').replace('\\t', ' ')\n"
    "        sys.stdout.buffer.write((k + '\\t' + v + '\\n').encode('latin-1', 'replace'))\n";

using THeaderList = std::vector<std::pair<std::string, std::string>>;

// One python process reads all the files. The paths it gets as arguments come back in the "\x01"
// lines and become the keys of the result, so a caller looks a message up by the same string it
// passed in.
std::map<std::string, THeaderList> PythonHeaders(const std::vector<std::string> &Files) {
  std::map<std::string, THeaderList> r;
  std::vector<std::string> args = {"python3", "-c", kPythonHeaders};
  args.insert(args.end(), Files.begin(), Files.end());
  std::string out = peer_tool::RunTool(args, "");
  // Points at a list inside r. Later insertions do not move the values of a std::map, so it stays
  // valid; lines met before the first file name are dropped because it is still null.
  THeaderList *current = nullptr;
  std::size_t i = 0;
  while (i < out.size()) {
    std::size_t e = out.find('\n', i);
    std::string line = out.substr(i, e - i);
    i = e == std::string::npos ? out.size() : e + 1;
    if (!line.empty() && line[0] == '\x01') {
      current = &r[line.substr(1)];
      continue;
    }
    std::size_t tab = line.find('\t');
    if (current && tab != std::string::npos) current->emplace_back(line.substr(0, tab), Squeeze(line.substr(tab + 1)));
  }
  return r;
}

std::string Latin1(const std::u16string &S) {
  std::string r;
  for (char16_t c : S) r += c < 256 ? static_cast<char>(c) : '?';
  return r;
}

TEST(TemplateAssignMsg, OriginalValuesMatchTheParsedMessage) {
  const bool havePython = peer_tool::HaveTool("python3");
  // Without python3 the comparison with python's header list is skipped, except in CI, where the
  // test fails so that the loss of that check cannot go unnoticed.
  if (!havePython && fixtures::InCI()) FAIL() << "python3 missing";
  std::vector<std::string> paths;
  for (const auto &f : PELLAM_MIME_CORPUS()) paths.push_back(f.string());
  ASSERT_FALSE(paths.empty()) << "no messages in testdata/mime-messages";
  std::map<std::string, THeaderList> python;
  if (havePython) python = PythonHeaders(paths);
  int files = 0;
  for (const std::string &path : paths) {
    SCOPED_TRACE(path);
    TMsgContentLoader loader;
    std::unique_ptr<TMsgContent> msg = loader.LoadFromFileW(W(path));
    // A file that yields no message is passed over; the count tested at the end keeps the test
    // from succeeding when that happens to all of them.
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
    // A subject field that holds CR or LF is only checked for the absence of LF above; the exact
    // comparison is left to subjects on a single line.
    if (subject.find_first_of(u"\r\n") == std::u16string::npos) {
      EXPECT_EQ(U8(p.GetWStr(tvOrigSubject)), U8(subject));
    }
    std::u16string body = msg->TextW();
    EXPECT_EQ(U8(p.GetWStr(tvOrigText)), U8(ExpandTabsInText(body, kQuoteTabWidth)));
    EXPECT_EQ(p.GetWStr(tvOrigText).find(u'\t'), std::u16string::npos);
    if (havePython) {
      // The path must be present before python[path] is used, as operator[] would add an empty
      // list for it. The equal counts then keep the loop's index valid for both sides.
      ASSERT_TRUE(python.count(path));
      const THeaderList &expected = python[path];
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
  // With false the message counts as the one being written: its fields land in the values without
  // Orig in their names, and tvOrigText gets no entry, so FindType answers -1 for it below.
  p.AssignMsg(msg.get(), false);
  EXPECT_FALSE(p.HasOriginal);
  EXPECT_EQ(U8(p.GetWStr(tvTo)), "bob@example.org");
  EXPECT_EQ(U8(p.GetWStr(tvSubject)), "Re: Hello");
  EXPECT_EQ(U8(p.GetWStr(tvSubjectNoPrefix)), "Hello");
  EXPECT_EQ(p.FindType(tvOrigText), -1);
  // The name is found whatever its case. For a header outside the fixed list FindHeader answers
  // the slot of the name, and the distance between the two runs leads from there to the value.
  std::int32_t slot = p.FindHeader(u"x-custom", false);
  ASSERT_GE(slot, tvHeaderName);
  EXPECT_EQ(Squeeze(U8(p.GetWStr(slot + (tvHeaderValue - tvHeaderName)))), "one two");
  EXPECT_EQ(p.FindHeader(u"To", false), tvTo);
}

TEST(TemplateAssignMsg, HtmlPartIsTheTextSourceWhenAsked) {
  const std::string raw =
      "From: ann@example.org\r\nSubject: html\r\nMIME-Version: 1.0\r\n"
      "Content-Type: text/html; charset=utf-8\r\n\r\n<html><body><p>Hello <b>world</b></p></body></html>\r\n";
  auto stream = std::make_unique<TMemoryStream>();
  stream->Write(raw.data(), static_cast<std::int64_t>(raw.size()));
  stream->SetPosition(0);
  TMsgContentLoader loader;
  std::unique_ptr<TMsgContent> msg = loader.LoadFromStream(stream.get());
  ASSERT_TRUE(msg);
  TTemplateProcessor p;
  p.SetBool(tvUseHtmlPart, true);
  p.SetBool(tvCanShowHtml, true);
  p.AssignMsg(msg.get(), true);
  EXPECT_NE(p.GetWStr(tvOrigText).find(u"Hello"), std::u16string::npos) << U8(p.GetWStr(tvOrigText));
  EXPECT_NE(p.GetAStr(tvOrigHtml).find("<b>world</b>"), std::string::npos) << p.GetAStr(tvOrigHtml);
}

// A reply quotes what the sender showed: not a hidden pre-header nor a
// paragraph kept invisible.
TEST(TemplateAssignMsg, AReplyQuotesNoneOfTheHiddenText) {
  // Hides text in four ways: by a class rule in the style element, by an inline display:none, by a
  // hidden span inside a visible paragraph and by hiding a whole paragraph. Each hidden piece
  // holds one of the words searched for below.
  const std::string raw =
      "From: ann@example.org\r\nSubject: html\r\nMIME-Version: 1.0\r\n"
      "Content-Type: text/html; charset=utf-8\r\n\r\n"
      "<html><head><style>.preheader{display:none!important}</style></head><body>"
      "<span class=\"preheader\">Open for a surprise</span>"
      "<div style=\"display:none;max-height:0;overflow:hidden\">Second teaser</div>"
      "<p>Hello <span style=\"visibility:hidden\">tracking</span>world</p>"
      "<p style=\"visibility:hidden\">invisible paragraph</p><p>Regards</p></body></html>\r\n";
  auto stream = std::make_unique<TMemoryStream>();
  stream->Write(raw.data(), static_cast<std::int64_t>(raw.size()));
  stream->SetPosition(0);
  TMsgContentLoader loader;
  std::unique_ptr<TMsgContent> msg = loader.LoadFromStream(stream.get());
  ASSERT_TRUE(msg);
  for (const bool UseHtml : {false, true}) {
    SCOPED_TRACE(UseHtml);
    TTemplateProcessor p;
    p.SetBool(tvUseHtmlPart, UseHtml);
    p.SetBool(tvCanShowHtml, UseHtml);
    p.AssignMsg(msg.get(), true);
    const std::string quoted = Squeeze(U8(p.Parse(u"%QUOTES")));
    // rfind with position 0 is a starts-with test; what follows "Regards" is left open here, while
    // the loop below searches the whole quote.
    EXPECT_EQ(quoted.rfind("> Hello world > Regards", 0), 0u) << quoted;
    for (const char *hidden : {"surprise", "teaser", "tracking", "invisible"})
      EXPECT_EQ(quoted.find(hidden), std::string::npos) << hidden << " in " << quoted;
  }
}

}  // namespace
