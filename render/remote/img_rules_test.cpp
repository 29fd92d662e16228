#include "render/remote/img_rules.h"

#include <gtest/gtest.h>

#include "foundation/ansi_strings.h"
#include "model/model_services.h"
#include "render/remote/remote_test_support.h"

namespace {

class ImgRulesTest : public RemoteTest {
protected:
  std::u16string File() const { return Dir + u"dwnloadrules.edt"; }
  // Writes the rules file through the store cipher.
  void WriteRules(std::initializer_list<const char *> Lines) {
    TAnsiStringList l;
    for (const char *s : Lines) l.Add(s);
    SaveAnsiStringsToStoreFile(File(), l);
  }
  TAnsiStringList ReadRules() {
    TAnsiStringList l;
    LoadAnsiStringsFromStoreFile(File(), l);
    return l;
  }
};

const std::u16string kCtx = MakeImgRequestContext(u"Inbox", u"news@shop.example", u"Offers");

TEST_F(ImgRulesTest, OneRuleComparesItsSourceByItsKind) {
  struct {
    const char *Name;
    TSourceType Source;
    TUrlCheckType Check;
    std::u16string Pattern, Url, Context;
    TUrlCheckResult Expected;
  } cases[] = {
      {"a bare host begins an http address", stUrl, uctBegin, u"img.example.com", u"http://IMG.example.com/a.png",
       kCtx, ucrPermit},
      {"but not an https one", stUrl, uctBegin, u"img.example.com", u"https://img.example.com/a.png", kCtx,
       ucrNotInRule},
      {"a folder rule gets no second try", stFolder, uctBegin, u"Inbox", u"http://x/", MakeImgRequestContext(
           u"http://Inbox", u"", u""), ucrNotInRule},
      {"a folder rule", stFolder, uctEqual, u"inbox", u"http://x/", kCtx, ucrPermit},
      {"an e-mail rule", stEmail, uctSubstr, u"@SHOP.", u"http://x/", kCtx, ucrPermit},
      {"an empty context misses folder rules", stFolder, uctEqual, u"Inbox", u"http://x/", u"", ucrNotInRule},
      {"an empty context misses e-mail rules", stEmail, uctEqual, u"news@shop.example", u"http://x/", u"",
       ucrNotInRule},
      {"a pattern longer than the value", stUrl, uctBegin, u"http://a.example/long", u"http://a.example/",
       kCtx, ucrNotInRule},
      {"a caseless expression", stUrl, uctRegulExp, u"^https?://[^/]*\\.EXAMPLE\\.com/", u"https://t.example.com/p",
       kCtx, ucrPermit},
      {"an expression over UTF-8", stEmail, uctRegulExp, u"^jörg@", u"http://x/",
       MakeImgRequestContext(u"", u"JÖRG@example.com", u""), ucrPermit},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Name);
    TImgDlRule r;
    r.fSourceType = c.Source;
    r.fUrlCheckType = c.Check;
    r.fWstr = c.Pattern;
    EXPECT_EQ(r.CheckUrl(c.Url, c.Context), c.Expected);
  }
  TImgDlRule deny;
  deny.fPermit = false;
  deny.fUrlCheckType = uctEqual;
  deny.fWstr = u"http://x/";
  EXPECT_EQ(deny.CheckUrl(u"http://X/", u""), ucrDeny);
  deny.fEnabled = false;
  EXPECT_EQ(deny.CheckUrl(u"http://X/", u""), ucrNotInRule);
  deny.fEnabledOnce = true;
  EXPECT_EQ(deny.CheckUrl(u"http://X/", u""), ucrDeny);
  deny.fDesabledOnce = true;
  EXPECT_EQ(deny.CheckUrl(u"http://X/", u""), ucrNotInRule);
}

TEST_F(ImgRulesTest, TheFirstDecidingRuleWinsAndDisabledRulesNeverDecide) {
  TImgRulesMngr m(File(), Clock());
  EXPECT_EQ(m.MainRule(), mrDenyUnknown) << "no file: the default";
  m.AddRuleN(stUrl, uctBegin, u"http://track.example/")->fEnabled = false;
  EXPECT_EQ(m.CheckUrl(u"http://track.example/p.gif", kCtx), ucrNotInRule);
  TImgDlRule *deny = m.AddRuleN(stUrl, uctSubstr, u"track.example");
  deny->fPermit = false;
  m.AddRuleN(stUrl, uctBegin, u"track.example");
  EXPECT_EQ(m.CheckUrl(u"http://track.example/p.gif", kCtx), ucrDeny) << "deny first, then permit";
  // A rule switched on for this run takes part only through its own test,
  // never through the walk: the walk asks for fEnabled.
  m.Rules()[0]->fEnabledOnce = true;
  m.Rules()[0]->fPermit = true;
  EXPECT_EQ(m.CheckUrl(u"http://track.example/p.gif", kCtx), ucrDeny);
  m.SwapIdr(m.Rules()[1].get(), m.Rules()[2].get());
  EXPECT_EQ(m.CheckUrl(u"http://track.example/p.gif", kCtx), ucrPermit) << "swapped: the permit comes first";
}

TEST_F(ImgRulesTest, TheSevenMainRules) {
  struct {
    TMainRule Rule;
    TUrlCheckResult Unknown, Denied, Permitted;
  } cases[] = {
      {mrAllDisable, ucrDeny, ucrDeny, ucrDeny},
      {mrAllEnable, ucrPermit, ucrPermit, ucrPermit},
      {mrDenyUnknown, ucrNotInRule, ucrDeny, ucrPermit},
      {mrDenyDenyed, ucrPermit, ucrDeny, ucrPermit},
      {mrLearnInteractive, ucrDeny, ucrDeny, ucrPermit},
      {mrPermiteOnce, ucrPermit, ucrPermit, ucrPermit},
      {mrPermiteTime, ucrPermit, ucrPermit, ucrPermit},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(Utf16ToUtf8(MainRuleName(c.Rule)));
    TImgRulesMngr m(File(), Clock());
    m.AddRuleN(stUrl, uctBegin, u"deny.example")->fPermit = false;
    m.AddRuleN(stUrl, uctBegin, u"permit.example");
    m.SetMainRule(c.Rule);
    m.SetRuleTimePermit(Now + 1);
    EXPECT_EQ(m.CheckUrl(u"http://other.example/", kCtx), c.Unknown);
    EXPECT_EQ(m.CheckUrl(u"http://deny.example/", kCtx), c.Denied);
    EXPECT_EQ(m.CheckUrl(u"http://permit.example/", kCtx), c.Permitted);
  }
}

TEST_F(ImgRulesTest, MainRulesOfTheFile) {
  WriteRules({"PermiteOnce"});
  {
    TImgRulesMngr m(File(), Clock());
    EXPECT_EQ(m.MainRule(), mrPermiteOnce);
    m.SaveRules();
  }
  EXPECT_EQ(ReadRules().Get(0), "DenyUnknown") << "the permission ends with the run";

  WriteRules({"PermiteTime;2026-06-14T12:00:00"});
  {
    TImgRulesMngr m(File(), Clock());
    EXPECT_EQ(m.MainRule(), mrPermiteTime);
    EXPECT_EQ(m.CheckUrl(u"http://a.example/", u""), ucrNotInRule) << "a time in the past: as DenyUnknown";
    EXPECT_EQ(m.MainRule(), mrDenyUnknown);
  }
  WriteRules({"PermiteTime;16.06.2026 12:00:00"});
  {
    TImgRulesMngr m(File(), Clock());
    EXPECT_EQ(m.CheckUrl(u"http://a.example/", u""), ucrPermit) << "an older file's local form";
    m.SaveRules();
  }
  EXPECT_EQ(ReadRules().Get(0), "PermiteTime;2026-06-16T12:00:00");
  for (const char *bad : {"PermiteTime;never", "Sometimes", ""}) {
    WriteRules({bad});
    TImgRulesMngr m(File(), Clock());
    EXPECT_EQ(m.MainRule(), mrDenyUnknown) << bad;
  }
}

TEST_F(ImgRulesTest, RuleLinesSurviveARoundTripAndBadOnesAreDropped) {
  WriteRules({"AllEnable",
              "t;f;f;f;a;b;Begin;2026-01-02T03:04:05;0;acc;U;",  // a ";" of the old form cuts the line apart
              "t;t;t;t;x;Nothing;0;0;;E;",                       // no such check type
              "f;f;f;t;@shop.example;Substr;01/02/2026 3:04:05 PM;bad;;E;",
              "t;f;f;t;inbox;Equal;0;0;;Q;"});
  {
    TImgRulesMngr m(File(), Clock());
    EXPECT_EQ(m.MainRule(), mrAllEnable);
    ASSERT_EQ(m.Rules().size(), 2u) << "the lines without a known check type are dropped";
    EXPECT_EQ(m.Rules()[0]->fSourceType, stEmail);
    EXPECT_FALSE(m.Rules()[0]->fEnabled);
    EXPECT_EQ(RemoteTimeToText(m.Rules()[0]->fCreateDate), u"2026-01-02T15:04:05");
    EXPECT_EQ(m.Rules()[0]->fLastUsedDate, 0);
    EXPECT_EQ(m.Rules()[1]->fSourceType, stUrl) << "an unknown source letter";
    m.Rules()[1]->fDesabledOnce = true;
    EXPECT_EQ(m.Rules()[1]->GetRule(false).substr(0, 6), u"t;t;f;");
    EXPECT_EQ(m.Rules()[1]->GetRule(true).substr(0, 6), u"t;f;f;") << "once-flags are never stored";
    m.AddRuleN(stUrl, uctRegulExp, u"^http://a\\.example/(x;y)");
  }
  TImgRulesMngr m(File(), Clock());
  ASSERT_EQ(m.Rules().size(), 3u);
  EXPECT_EQ(m.Rules()[2]->fWstr, u"^http://a\\.example/(x;y)") << "a \";\" in a pattern survives";
  EXPECT_EQ(m.Rules()[2]->fUrlCheckType, uctRegulExp);
  EXPECT_EQ(m.CheckUrl(u"http://a.example/x;y", u""), ucrPermit);
  EXPECT_EQ(ReadRules().Get(3).find("(x;y)"), std::string::npos) << "written with U+0002";
  // The file passes the store cipher.
  EXPECT_EQ(ReadRaw(File()).find("example"), std::string::npos);
}

TEST_F(ImgRulesTest, AnExpressionThatDoesNotCompileIsLoggedOnceAndNeverMatches) {
  TImgRulesMngr m(File(), Clock());
  m.AddRuleN(stUrl, uctRegulExp, u"(")->fPermit = false;
  m.AddRuleN(stUrl, uctBegin, u"a.example");
  for (int i = 0; i < 3; ++i) EXPECT_EQ(m.CheckUrl(u"http://a.example/(", u""), ucrPermit);
  const std::string log = ExLog();
  const std::size_t first = log.find("Regexp \"(\" is wrong");
  EXPECT_NE(first, std::string::npos) << log;
  EXPECT_EQ(log.find("Regexp \"(\" is wrong", first + 1), std::string::npos) << "once";
  m.Rules()[0]->fWstr = u"^http://a";
  EXPECT_EQ(m.CheckUrl(u"http://a.example/(", u""), ucrDeny) << "a mended pattern compiles anew";
}

TEST_F(ImgRulesTest, SettingTheMainRuleAsksTheMainWindowForItsButton) {
  std::vector<std::pair<std::uint32_t, std::uintptr_t>> posted;
  auto saved = MainWindowServices().PostToMainWindow;
  MainWindowServices().PostToMainWindow = [&](std::uint32_t Msg, std::uintptr_t W, std::uintptr_t) {
    posted.emplace_back(Msg, W);
  };
  {
    TImgRulesMngr m(File(), Clock());
    m.SetMainRuleAndSave(mrAllDisable);
  }
  MainWindowServices().PostToMainWindow = saved;
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_EQ(posted[0].first, 3154u);
  EXPECT_EQ(posted[0].second, 1u);
  EXPECT_EQ(TImgRulesMngr(File(), Clock()).MainRule(), mrAllDisable);
}

}  // namespace
