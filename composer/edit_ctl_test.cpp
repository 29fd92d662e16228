/*
 * Exercises the Qt-free parts of the editor adapter: caret marks, charset fallback, plain-text
 * parts, the encoding failure and the base class behaviour. The charset tests use the real
 * converter tables and pass small lambdas as detection, which lets them count or steer the calls.
 * The base class test runs a minimal adapter against a fake host that records which properties
 * were switched and supplies fixed date, time and header texts.
 */
#include "composer/edit_ctl.h"

#include <gtest/gtest.h>

#include <map>

#include "msgformat/charset_converters.h"
#include "msgformat/charset_registry.h"
#include "platform/utf.h"

namespace {

TEST(EditCtlCaretMarks, LastMarkPlacesTheCaretAndNoMarkStays) {
  struct Case {
    std::u16string In, Out;
    bool Found;
    int Line, Column;
  } cases[] = {
      {u"plain", u"plain", false, 0, 0},
      {u"a\x01" u"b\r\ncd\x01" u"e", u"ab\r\ncde", true, 1, 2},
      {u"x\ny\rz\x01", u"x\ny\rz", true, 2, 1},
      {u"one\n\rtwo\r\n\x01", u"one\n\rtwo\r\n", true, 2, 0},
      {u"\x01\x01", u"", true, 0, 0},
  };
  for (const auto &c : cases) {
    std::u16string text = c.In;
    // Starting at -1 shows that both outputs are reset to 0 even when the text has no mark.
    int line = -1, column = -1;
    EXPECT_EQ(TakeCaretMarks(text, line, column), c.Found) << Utf16ToUtf8(c.In);
    EXPECT_EQ(text, c.Out);
    EXPECT_EQ(line, c.Line) << Utf16ToUtf8(c.In);
    EXPECT_EQ(column, c.Column) << Utf16ToUtf8(c.In);
  }
}

// The arguments after the text are the interface language and the user's primary language. Since
// detection runs first, a language number matters only for text that detection leaves undecided,
// which is why the German sample keeps its result despite 17.
TEST(EditCtlDetection, EastAsianFallbackByScriptAndLanguage) {
  // Hiragana: Japanese whatever the languages.
  EXPECT_EQ(AutoDetectCharset(u"\u3072\u3089\u304C\u306A", 0, 0), "iso-2022-jp");
  // Ideographs alone need a language to place them.
  EXPECT_EQ(AutoDetectCharset(u"\u65E5\u672C\u8A9E", 0, 0), "utf-8");
  // The same three ideographs that gave utf-8 above now count as Japanese. Either number is enough
  // alone: 17 as the user's language or 39 as the interface language.
  EXPECT_EQ(AutoDetectCharset(u"\u65E5\u672C\u8A9E", 0, 17), "iso-2022-jp");
  EXPECT_EQ(AutoDetectCharset(u"\u65E5\u672C\u8A9E", 39, 0), "iso-2022-jp");
  // Text the detection places keeps its choice.
  EXPECT_EQ(AutoDetectCharset(u"Gr\u00FC\u00DFe", 0, 17), "Windows-1250");
  // Kana beside Arabic: no single converter writes both.
  EXPECT_EQ(AutoDetectCharset(u"\u3072\u0639", 0, 0), "utf-8");
}

TEST(EditCtlContent, PlainPartCharsetAndBytes) {
  TAbstractXLAT *latin1 = GetXlatByName("iso-8859-1");
  // An unknown name would yield the default table, so this makes sure the real Latin-1 converter
  // is under test before its bytes are compared.
  ASSERT_NE(latin1, XlatTables().DefaultXlat());
  // Counts how often detection is consulted, since it should not run while the chosen table can do
  // the job.
  int detections = 0;
  auto detect = [&] {
    ++detections;
    return std::string("utf-8");
  };
  // Pure ASCII: no charset even with one chosen.
  auto ascii = MakePlainTextPart(u"To: a@b\r\n", u"Hello", latin1, detect);
  // The headers influence the decision but are not part of the body bytes.
  EXPECT_EQ(ascii->fDataStream.DataString(), "Hello");
  EXPECT_FALSE(ascii->IsTranslatedByCharset);
  EXPECT_EQ(ascii->GetAStr(ecpCharset), "");
  // Non-ASCII in the headers alone translates the body too.
  auto viaHeaders = MakePlainTextPart(u"Subject: \u00FC\r\n", u"Hi", latin1, detect);
  // "Hi" is ASCII, but the ü in the subject still marks the part as translated and gives it the
  // chosen charset.
  EXPECT_TRUE(viaHeaders->IsTranslatedByCharset);
  EXPECT_EQ(viaHeaders->GetAStr(ecpCharset), latin1->Charset);
  // 8-bit bytes in the chosen charset.
  auto gruesse = MakePlainTextPart(u"\r\n", u"Gr\u00FC\u00DFe", latin1, detect);
  // The literal is split because "\xDFe" would be read as a single, too large hex escape.
  EXPECT_EQ(gruesse->fDataStream.DataString(), "Gr\xFC\xDF" "e");
  EXPECT_TRUE(gruesse->IsTranslatedByCharset);
  EXPECT_EQ(gruesse->GetAStr(ecpCharset), latin1->Charset);
  // Three parts have been built with a chosen table and none needed detection. This has to stay
  // ahead of the automatic case below, which does call it.
  EXPECT_EQ(detections, 0);
  // Without a choice the detection's table converts.
  auto automatic = MakePlainTextPart(u"\r\n", u"\u0416", nullptr, detect);
  // U+0416 is 10000 010110 in binary, which UTF-8 stores as 110 10000 and 10 010110, the bytes D0
  // 96.
  EXPECT_EQ(automatic->fDataStream.DataString(), "\xD0\x96");
  EXPECT_EQ(automatic->GetAStr(ecpCharset), "utf-8");
}

// Latin-1 has no ideographs, so building the part must throw. The exception offers the
// recommendation twice: as a field that code can act on and inside the message for the user.
TEST(EditCtlContent, UnencodableTextNamesBothCharsets) {
  TAbstractXLAT *latin1 = GetXlatByName("iso-8859-1");
  try {
    MakePlainTextPart(u"\r\n", u"\u65E5\u672C\u8A9E", latin1, [] { return std::string("iso-2022-jp"); });
    // Reached only if nothing was thrown; without it a missing exception would let the test pass
    // unnoticed.
    FAIL() << "no exception";
  } catch (const ECannotEncodeEx &e) {
    EXPECT_EQ(e.RecommendedCharset, "iso-2022-jp");
    EXPECT_EQ(e.Message(), u"The message characters that cannot be encoded using currently selected \"" +
                               latin1->DisplayName() + u"\" character set. Please use \"iso-2022-jp\".");
  }
  // A detected table that cannot write the text either is named as the current one.
  try {
    // No table is chosen here, so the Latin-1 table found through detection is tried, fails on
    // both characters and is then named where "Auto" would stand if no table had been found.
    MakePlainTextPart(u"\r\n", u"\u65E5\u0416", nullptr, [] { return std::string("iso-8859-1"); });
    FAIL() << "no exception";
  } catch (const ECannotEncodeEx &e) {
    EXPECT_NE(e.Message().find(u"\"" + latin1->DisplayName() + u"\" character set"), std::u16string::npos);
  }
}

// Keeps the latest state per property name, so a test can look at the outcome of an activation
// without a window. Headers is public so that it can be changed between calls.
class TFakeHost : public TEditCtlHost {
public:
  std::u16string HeaderGridText() override { return Headers; }
  TAbstractXLAT *ChosenCharset() override { return nullptr; }
  void EnableProperty(std::u16string_view Name, bool On) override { Props[std::u16string(Name)] = On; }
  std::u16string NowText(bool Date) override { return Date ? u"DATE" : u"TIME"; }
  std::u16string Headers;
  std::map<std::u16string, bool> Props;
};

// Supports just two features, which leaves rows of the activation table on both sides: some
// properties on, the others off. Inserted collects everything passed to InsertTextW in order; the
// remaining overrides exist to make the class concrete.
class TFeatureCtl : public TEditCtl {
public:
  using TEditCtl::TEditCtl;
  bool SupportFeature(TSupportFeature F) override { return F == sfWrap || F == sfRedo; }
  void Deactivated() override {}
  void XLatChange(const std::string &) override {}
  void InsertPictureF(const std::u16string &) override {}
  void SetTextW(const std::u16string &, bool) override {}
  std::u16string GetTextW(bool) override { return Inserted; }
  void InsertTextW(const std::u16string &T) override { Inserted += T; }
  bool IsModified() override { return false; }
  void SetModified(bool) override {}
  bool SelectionVisible() override { return false; }
  bool GetTempModify() override { return false; }
  void SetTempModify(bool) override {}
  void Clear() override {}
  void SetAutoSpell(bool) override {}
  bool SpellCheckingValid() override { return true; }
  bool AutoSpellSupported() override { return true; }
  void CancelSpellChecking() override {}
  void InsertQT(const std::u16string &, bool, bool) override {}
  std::u16string GetCurrentWord(bool) override { return u""; }
  std::u16string DeleteCurrentWord(bool) override { return u""; }
  int GetParameter(int) override { return 0; }
  bool SetParameter(int, int) override { return false; }
  void ClearUndoInfo() override {}
  void GetContent(TEditContent &) override {}
  std::unique_ptr<TMemoryStream> GetBodyW(bool) override { return nullptr; }
  std::string GetCharset() override { return "utf-8"; }
  int GetCarretPos() override { return 0; }
  void SetCarretPos(int) override {}
  void Assign(TEditCtl &) override {}
  std::u16string Inserted;
};

TEST(EditCtlBase, ActivationFollowsFeaturesAndCommandsInsertDateAndTime) {
  // The adapter stores a plain pointer to the host, so the host is declared first and destroyed
  // last.
  TFakeHost host;
  TFeatureCtl ctl(&host);
  ctl.Activated();
  EXPECT_TRUE(host.Props[u"Redo"]);
  // WrapJustify is one of three properties that hang on sfWrap, so this also shows that a row
  // reaches past its first name.
  EXPECT_TRUE(host.Props[u"WrapJustify"]);
  EXPECT_FALSE(host.Props[u"Bold"]);
  EXPECT_FALSE(host.Props[u"InsertTable"]);
  // InsSmile depends on the host rather than on a feature; the fake keeps the default answer of no
  // emoticons.
  EXPECT_FALSE(host.Props[u"InsSmile"]);
  ctl.ProcessCommand(ecmInsertDate);
  ctl.ProcessCommand(ecmInsertTime);
  // The base does not handle ecmCalculate, so it must add nothing to the collected text.
  ctl.ProcessCommand(ecmCalculate);
  EXPECT_EQ(ctl.Inserted, u"DATETIME");
  // The header text is built once and ends in CR LF.
  host.Headers = u"To: a";
  EXPECT_EQ(ctl.HeadersText(), u"To: a\r\n");
  host.Headers = u"To: b";
  // The changed header is not picked up because the first call filled the cache and
  // ResetHeadersText was not called in between.
  EXPECT_EQ(ctl.HeadersText(), u"To: a\r\n");
  EXPECT_EQ(std::u16string(EditorKindTextName(3)), u"HTMLonly");
  // Kinds run from 0 to 3, so 3 is the last named one and 7 falls back to the generic name.
  EXPECT_EQ(std::u16string(EditorKindTextName(7)), u"Generic");
}

}  // namespace
