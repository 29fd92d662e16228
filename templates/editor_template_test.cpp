#include "templates/editor_template.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>

#include "foundation/charsets.h"
#include "foundation/data_container.h"
#include "foundation/streams.h"
#include "model/content_loader.h"
#include "tests/support/temp_dir.h"

namespace {

std::string U8(const std::u16string &S) { return UnicodeToCodePage(S, CP_UTF8); }
std::u16string W(const std::string &S) { return CodePageToUnicode(S, CP_UTF8); }

// A message editor as a template sees it: fields, files, switches and the
// writes the template makes, recorded for the tests.
class TFakeEditor : public ITemplateEditor {
public:
  TUser *Account() override { return nullptr; }
  TMailFolder *Folder() override { return nullptr; }
  TMsgContent *OriginalMessage() override { return Original; }
  bool AnswersSelection() override { return WithSelection; }
  std::optional<TEditorSelection> Selection() override { return Sel; }
  int Options() override { return EditorOptions; }
  std::vector<std::pair<std::u16string, std::u16string>> HeaderFields() override { return Fields; }
  void SetHeaderField(const std::u16string &Name, const std::u16string &Value) override {
    Written[U8(Name)] = U8(Value);
    for (auto &f : Fields)
      if (f.first == Name) {
        f.second = Value;
        return;
      }
    Fields.emplace_back(Name, Value);
  }
  std::vector<std::u16string> AttachedFiles() override { return Files; }
  bool AttachFiles(const std::vector<std::u16string> &F) override {
    Files.insert(Files.end(), F.begin(), F.end());
    return true;
  }
  void RefreshAttachments() override { ++Refreshed; }
  void AttachVCard() override { Files.push_back(u"jane.vcf"); }
  void SetQuoteStart(const std::u16string &P) override { QuoteStart = P; }
  TDataContainer &CookieStore() override { return Cookies; }
  std::set<std::u16string> &ModifiedHeaders() override { return Modified; }
  int TextCodePage() override { return 0; }
  void SetSwitch(TEditorSwitch S, bool On) override { Switches[S] = On; }
  void SetPriority(int P) override { Priority = P; }
  void SetPgpFormat(TEditorPgpFormat F) override { PgpFormat = F; }
  void SetSpellLanguages(const std::u16string &L) override { Languages = U8(L); }
  void SetSendDelay(const std::u16string &D) override { Delay = U8(D); }
  void SetCharset(const std::u16string &C) override { Charset = U8(C); }
  void SetAccount(TUser *) override {}

  TMsgContent *Original = nullptr;
  bool WithSelection = false;
  std::optional<TEditorSelection> Sel;
  int EditorOptions = 0;
  std::vector<std::pair<std::u16string, std::u16string>> Fields;
  std::map<std::string, std::string> Written;
  std::vector<std::u16string> Files;
  int Refreshed = 0;
  std::u16string QuoteStart;
  TDataContainer Cookies;
  std::set<std::u16string> Modified;
  std::map<TEditorSwitch, bool> Switches;
  int Priority = 99;
  int PgpFormat = -1;
  std::string Languages, Delay, Charset;
};

std::u16string Apply(TFakeEditor &E, const std::u16string &Template, bool Quick = false) {
  TEditorTemplate t;
  return t.Execute(Template, &E, Quick);
}

std::unique_ptr<TMsgContent> Load(const std::string &Raw) {
  auto stream = std::make_unique<TMemoryStream>();
  stream->Write(Raw.data(), static_cast<std::int64_t>(Raw.size()));
  stream->SetPosition(0);
  TMsgContentLoader loader;
  return loader.LoadFromStream(stream.get());
}

TEST(EditorTemplate, LockedHeadersTheUserChangedStay) {
  struct TCase {
    const char16_t *Template;
    bool UserTypedTo;
    const char *To;  // the To the editor ends with
  };
  const TCase cases[] = {
      {u"%LOCKHEADERS(To)%TO('')%TO('tpl@example.org')", true, "user@example.org"},
      {u"%LOCKHEADERS('to')%TO('')%TO('tpl@example.org')", true, "user@example.org"},
      {u"%TO('')%TO('tpl@example.org')", true, "tpl@example.org"},
      // The lock keeps only what the user changed.
      {u"%LOCKHEADERS(To)%TO('')%TO('tpl@example.org')", false, "tpl@example.org"},
      {u"%LOCKHEADERS(CC)%TO('')%TO('tpl@example.org')", true, "tpl@example.org"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(U8(c.Template));
    TFakeEditor e;
    e.Fields = {{u"To", u"user@example.org"}, {u"Subject", u"Hi"}};
    if (c.UserTypedTo) e.Modified.insert(u"TO");
    Apply(e, c.Template);
    EXPECT_EQ(U8(e.Fields[0].second), c.To);
  }
}

TEST(EditorTemplate, HeadersTheTemplateSetCountAsModifiedForTheNextTemplate) {
  TFakeEditor e;
  e.Fields = {{u"To", u""}};
  Apply(e, u"%TO('first@example.org')");
  EXPECT_EQ(U8(e.Fields[0].second), "first@example.org");
  Apply(e, u"%LOCKHEADERS(TO)%TO('')%TO('second@example.org')");
  EXPECT_EQ(U8(e.Fields[0].second), "first@example.org");
}

TEST(EditorTemplate, OnlyChangedFieldsAreWrittenBack) {
  struct TCase {
    const char16_t *Template;
    std::map<std::string, std::string> Written;
  };
  const TCase cases[] = {
      {u"text only", {}},
      {u"%SUBJECT('New')", {{"Subject", "New"}}},
      {u"%SUBJECT('Hi')%CC('c@example.org')", {{"CC", "c@example.org"}}},
      {u"%SETHEADER('X-Extra','two')", {{"X-Extra", "two"}}},
      {u"%SETHEADER('X-Extra','one')", {}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(U8(c.Template));
    TFakeEditor e;
    e.Fields = {{u"To", u"user@example.org"}, {u"Subject", u"Hi"}, {u"CC", u""}, {u"X-Extra", u"one"}};
    Apply(e, c.Template);
    EXPECT_EQ(e.Written, c.Written);
  }
}

TEST(EditorTemplate, CookiesRepeatWhenTheTemplateIsAppliedAgain) {
  TTempDir dir("editor-cookies");
  const std::string file = (std::filesystem::path(dir.Path()) / "cookies.txt").string();
  {
    std::ofstream out(file);
    for (int i = 0; i < 200; ++i) out << "line " << i << "\n";
  }
  const std::u16string tpl = u"%COOKIE('" + W(file) + u"')|%COOKIE('" + W(file) + u"')|%COOKIE('" + W(file) + u"')";
  TFakeEditor e;
  const std::u16string first = Apply(e, tpl);
  EXPECT_EQ(first.find(u"line "), 0u) << U8(first);
  EXPECT_EQ(Apply(e, tpl), first);
  // A quick template draws its own cookies and leaves the store alone.
  Apply(e, u"%COOKIE('" + W(file) + u"')", true);
  EXPECT_EQ(Apply(e, tpl), first);
  // Another editor window draws anew (two same draws of three in 200^3 is not a concern).
  TFakeEditor other;
  EXPECT_NE(Apply(other, tpl), first);
}

TEST(EditorTemplate, SelectionAndWholeTextOfTheOriginal) {
  std::unique_ptr<TMsgContent> msg =
      Load("From: Ann <ann@example.org>\r\nTo: me@example.org\r\nSubject: Plans\r\n"
           "MIME-Version: 1.0\r\nContent-Type: text/plain\r\n\r\nfirst line\r\nsecond line\r\n");
  ASSERT_TRUE(msg);
  struct TCase {
    bool WithSelection;
    bool HasSelection;
    int Options;
    const char16_t *Template;
    const char *Expected;
  };
  const TCase cases[] = {
      {true, true, 0, u"%QUOTES", "> second\r\n"},
      {true, true, 0, u"%FULLTEXT", "first line\r\nsecond line\r\n"},
      {true, false, 0, u"[%TEXT]", "[]"},
      {false, false, 0, u"%TEXT", "first line\r\nsecond line\r\n"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(U8(c.Template));
    TFakeEditor e;
    e.Original = msg.get();
    e.WithSelection = c.WithSelection;
    if (c.HasSelection) e.Sel = TEditorSelection{u"second", 11, 17, "second"};
    e.EditorOptions = c.Options;
    TEditorTemplate t;
    const std::u16string r = t.Execute(c.Template, &e, false);
    EXPECT_EQ(U8(r), c.Expected);
  }
}

TEST(EditorTemplate, SelectionHtmlHasReferencesForNonAscii) {
  std::unique_ptr<TMsgContent> msg = Load("Subject: x\r\nContent-Type: text/plain\r\n\r\nbody\r\n");
  ASSERT_TRUE(msg);
  TFakeEditor e;
  e.Original = msg.get();
  e.WithSelection = true;
  e.Sel = TEditorSelection{u"caf\u00e9", 0, 4, "<b>caf\xc3\xa9 \xf0\x9f\x98\x80</b>"};
  TEditorTemplate t;
  t.Execute(u"", &e, false);
  EXPECT_EQ(U8(t.GetWStr(274)), "<b>caf&#233; &#128512;</b>");
  EXPECT_EQ(t.GetInt(273), 4);
}

TEST(EditorTemplate, CursorAndEditorOptions) {
  struct TCase {
    const char16_t *Template;
    const char *Result;
    int Place;
    const char *Field;
  };
  const TCase cases[] = {
      {u"a%CURSOR b", "a\x01 b", 0, ""},
      {u"%CURSOR(' body ')", "", 1, ""},
      {u"%CURSOR(Text)", "", 1, ""},
      {u"%CURSOR(Subject)", "", 100, "Subject"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(U8(c.Template));
    TFakeEditor e;
    TEditorTemplate t;
    EXPECT_EQ(U8(t.Execute(c.Template, &e, false)), c.Result);
    EXPECT_EQ(t.GetInt(tvCursorPlace), c.Place);
    EXPECT_EQ(U8(t.GetWStr(tvCursorField)), c.Field);
  }

  TFakeEditor e;
  Apply(e, u"%RCR%NORRQ%USEPGP%NOUSESMIME%SIGNCOMPLETE%NOENCRYPTCOMPLETE%SPLIT%PRIORITY(high)%PGPMIME"
         u"%LANGUAGE('de,en')%POSTPONE('10')%CHARSET('iso-8859-1')");
  const std::map<TEditorSwitch, bool> switches = {
      {esReadConfirm, true}, {esRcptConfirm, false},    {esUsePGP, true}, {esUseSMIME, false},
      {esSignComplete, true}, {esEncryptComplete, false}, {esSplit, true}};
  EXPECT_EQ(e.Switches, switches);
  EXPECT_EQ(e.Priority, 10);
  EXPECT_EQ(e.PgpFormat, epfPgpMime);
  EXPECT_EQ(e.Languages, "de,en");
  EXPECT_EQ(e.Delay, "10");
  EXPECT_EQ(e.Charset, "iso-8859-1");
}

TEST(EditorTemplate, FilesAndVCardReachTheEditorOnce) {
  TTempDir dir("editor-files");
  const std::string file = (std::filesystem::path(dir.Path()) / "a.txt").string();
  std::ofstream(file) << "x";
  TFakeEditor e;
  e.Files = {u" old.pdf "};
  TEditorTemplate t;
  t.Execute(u"%ATTACHVCARD%ATTACHVCARD%ATTACH('" + W(file) + u"')", &e, false);
  ASSERT_EQ(e.Files.size(), 3u);
  EXPECT_EQ(U8(e.Files[1]), "jane.vcf");
  EXPECT_EQ(U8(e.Files[2]), file);
  EXPECT_EQ(e.Refreshed, 1);
  ASSERT_EQ(t.AttachmentsW.size(), 3u);  // the attached file is listed too
  EXPECT_EQ(U8(t.AttachmentsW[0].Name), "old.pdf");
  EXPECT_EQ(U8(t.AttachmentsW[1].Name), "jane.vcf");
}

TEST(EditorTemplate, ReceivedTemplatesAttachNothing) {
  TFakeEditor e;
  TEditorTemplate t(ttRestricted);
  t.Execute(u"%ATTACHVCARD", &e, false);
  EXPECT_TRUE(e.Files.empty());
  EXPECT_FALSE(t.GetBool(tvAttachVCard));
}

}  // namespace
