#include "templates/plugin_macros.h"

#include <gtest/gtest.h>

#include "foundation/charsets.h"
#include "templates/builtin_macros.h"
#include "templates/editor_template.h"
#include "templates/rich_text_extender.h"

namespace {

std::string U8(const std::u16string &S) { return UnicodeToCodePage(S, CP_UTF8); }

// Keeps what is written to it.
class TRecordingProvider : public TPLXMacroStringAdaptor {
public:
  std::string GetStr(int Idx) override { return Idx == 0 ? Item0 : std::string(); }
  void SetStr(int Idx, const std::string &S) override {
    if (Idx == 0) Item0 = S;
    ++Writes;
  }
  int ItemCount() override { return 1; }
  std::string Item0;
  int Writes = 0;
};

// A plug-in with the macros GREET (writes its parameters, expands "%TONAME"
// through the processor and answers value 900) and NOTHING (answers -1).
class TFakePlugin : public ITemplateMacroPlugin {
public:
  bool HasMacroCapability() override { return Capable; }
  std::vector<std::string> MacroList() override { return {"GREET", "NOTHING"}; }
  int ExecMacro(const std::string &Name, templates::IPLXMacroDataProvider &Data, templates::IPLXMacroDataProvider &Params) override {
    ++Calls;
    if (Name != "GREET") return -1;
    CountBefore = Params.ItemCount();
    Params.SetDataByID(2, "third", 5);
    Params.SetDataByID(5, "ignored", 7);
    CountAfter = Params.ItemCount();
    Items = {Params.GetDataByID(0), Params.GetDataByID(1), Params.GetDataByID(2), Params.GetDataByID(5)};
    TRecordingProvider none, out;
    EmptyAnswer = Data.ExecuteMacro("%TONAME", 0, nullptr, &none);
    EmptyWrites = none.Writes;
    Data.ExecuteMacro("%TONAME and more", 7, nullptr, &out);
    const std::string greeting = "Hello " + out.Item0;
    Data.SetDataByID(900, greeting.data(), static_cast<int>(greeting.size()));
    return 900;
  }
  bool Capable = true;
  int Calls = 0, CountBefore = -1, CountAfter = -1, EmptyAnswer = -1, EmptyWrites = -1;
  std::vector<std::string> Items;
};

class PluginMacros : public ::testing::Test {
protected:
  void SetUp() override { TemplateMacroPlugins() = {&Other, &Plugin}; }
  void TearDown() override { TemplateMacroPlugins().clear(); }
  TFakePlugin Other, Plugin;
};

TEST_F(PluginMacros, APluginReadsAndWritesParametersAndExpandsTemplateText) {
  Other.Capable = false;  // lists the macro but offers no macros: passed over
  TTemplateProcessor p;
  p.SetWStr(tvTo, u"John Smith <js@example.org>");
  EXPECT_EQ(U8(p.Parse(u"[%greet(%UPPER(a),b)]")), "[Hello John Smith]");
  EXPECT_EQ(Other.Calls, 0);
  EXPECT_EQ(Plugin.Calls, 1);
  EXPECT_EQ(Plugin.CountBefore, 2);
  EXPECT_EQ(Plugin.CountAfter, 3);
  EXPECT_EQ(Plugin.Items, (std::vector<std::string>{"A", "b", "third", ""}));
  EXPECT_EQ(Plugin.EmptyAnswer, 0);
  EXPECT_EQ(Plugin.EmptyWrites, 0);
}

TEST_F(PluginMacros, WhoGetsNoPluginMacro) {
  const struct {
    const char16_t *Template;
    TTemplateTrust Trust;
    int Calls;
  } cases[] = {
      {u"[%NOTHING]", ttOwn, 1},        // no value number: empty
      {u"[%UNLISTED]", ttOwn, 0},       // nobody lists it
      {u"[%GREET(a)]", ttRestricted, 0},  // received templates run no plug-in
  };
  for (const auto &c : cases) {
    Other.Calls = Plugin.Calls = 0;
    TTemplateProcessor p(c.Trust);
    EXPECT_EQ(U8(p.Parse(c.Template)), "[]") << U8(c.Template);
    // The first plug-in in loading order that lists the macro runs it, alone.
    EXPECT_EQ(Other.Calls, c.Calls) << U8(c.Template);
    EXPECT_EQ(Plugin.Calls, 0) << U8(c.Template);
  }
}

TEST(RichTextExtension, HtmlEditorsGetPlaceholdersAndTheFragmentsInOrder) {
  const std::u16string html = u"<html><body><p>Hi <b>there</b></p></body></html>";
  struct Case {
    const char *Name;
    bool Extension, PreQuote;
    std::u16string Html;
    const char *Text;
    std::vector<std::string> Fragments;
  } cases[] = {
      {"quotation block", true, false, html, "\x02|\x02",
       {"<html><body><p>Hi <b>there</b></p></body></html>", "\x02<blockquote type=\"cite\"><p>Hi <b>there</b></p></blockquote>"}},
      {"prepared body", true, true, html, "\x02|\x02",
       {"<html><body><p>Hi <b>there</b></p></body></html>", "\x02<p>Hi <b>there</b></p>"}},
      {"no html original", true, false, u"", "plain\r\n|> > plain\r\n", {}},
      {"plain editor", false, false, html, "plain\r\n|> > plain\r\n", {}},
  };
  for (const auto &c : cases) {
    TTemplateProcessor p;
    p.SetWStr(tvOrigText, u"plain\r\n");
    p.SetWStr(tvOrigHtml, c.Html);
    p.SetWStr(tvQuotePrefix, u"> ");
    TTemplateRichTextExtenderHtmlRtf *ext = nullptr;
    if (c.Extension) {
      p.fRTExtender = std::make_unique<TTemplateRichTextExtenderHtmlRtf>(&p, c.PreQuote, "utf-8");
      ext = static_cast<TTemplateRichTextExtenderHtmlRtf *>(p.fRTExtender.get());
    }
    EXPECT_EQ(U8(p.Parse(u"%TEXT|%QUOTES")), c.Text) << c.Name;
    if (ext) { EXPECT_EQ(ext->fwsl, c.Fragments) << c.Name; }
  }
}

}  // namespace
