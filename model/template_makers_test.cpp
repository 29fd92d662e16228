#include "model/template_makers.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>

#include "platform/utf.h"

namespace {

TEST(TemplateMakerTexts, ReplySubjects) {
  struct Case {
    std::u16string Subject;
    bool Count;
    std::u16string Want;
  } Cases[] = {
      {u"Hello", true, u"Re: Hello"},
      {u"Re: Hello", true, u"Re[2]: Hello"},
      {u"Re[2]: Hello", true, u"Re[3]: Hello"},
      {u"Re[2]: Hello", false, u"Re: Hello"},
      {u"Re: Re:  Hello ", true, u"Re[3]: Hello"},
      {u"RE[3]: Re: Hello", true, u"Re[5]: Hello"},
      {u"Re:", true, u"Re[2]: "},
      {u"", true, u"Re: "},
      {u"Reply here", true, u"Re: Reply here"},
  };
  for (const auto &C : Cases)
    EXPECT_EQ(ReplySubjectText(C.Subject, C.Count), C.Want) << Utf16ToUtf8(C.Subject) << " " << C.Count;
}

TEST(TemplateMakerTexts, ForwardSubjects) {
  struct Case {
    std::u16string Subject, Want;
  } Cases[] = {
      {u"Hello", u"Fwd: Hello"},
      {u"Fwd: fwd:Hello", u"Fwd: Hello"},
      {u"  FWD:  FwD: Hello ", u"Fwd: Hello"},
      {u"Fw: Hello", u"Fwd: Fw: Hello"},
      {u"Fwd:", u"Fwd: "},
      {u"Re: Fwd: x", u"Fwd: Re: Fwd: x"},
  };
  for (const auto &C : Cases) EXPECT_EQ(ForwardSubjectText(C.Subject), C.Want) << Utf16ToUtf8(C.Subject);
}

TEST(TemplateMakerTexts, ReplyAllLeavesOutOwnAddressesAndRepeats) {
  TReplyAllRecipients R = ReplyAllRecipients(
      {u"Me <ME@example.com>", u"me-reply@example.com"}, u"Ann <ann@example.com>", u"ann@EXAMPLE.com",
      u"me@example.com, Bob <bob@example.com>, \"Cee, Jr.\" <cee@example.com>, BOB@example.com",
      u"dee@example.com; ann@example.com; Me-Reply@example.com", u"bob@example.com, eve@example.com");
  EXPECT_EQ(R.To, u"Ann <ann@example.com>, Bob <bob@example.com>, \"Cee, Jr.\" <cee@example.com>");
  EXPECT_EQ(R.CC, u"dee@example.com");
  EXPECT_EQ(R.BCC, u"eve@example.com");

  // The program's pseudo-addresses never come over from the original.
  R = ReplyAllRecipients({}, u"a@example.com", u"", u"Friends <list>, addresses.txt <FILE>, b@example.com",
                         u"Team <List>", u"");
  EXPECT_EQ(R.To, u"a@example.com, b@example.com");
  EXPECT_EQ(R.CC, u"");
}

TEST(TemplateMakerTexts, PlainReplyRecipient) {
  struct Case {
    std::u16string Reply;
    bool WithName;
    std::u16string From, ReturnPath, Sender, Want;
  } Cases[] = {
      {u"r@example.com", true, u"Ann Smith <ann@example.com>", u"", u"", u"Ann Smith <r@example.com>"},
      {u"<r@example.com>", true, u"\"Smith, Ann\" <ann@example.com>", u"", u"", u"\"Smith, Ann\" <r@example.com>"},
      {u"r@example.com", false, u"Ann <ann@example.com>", u"", u"", u"r@example.com"},
      {u"Rob <r@example.com>", true, u"Ann <ann@example.com>", u"", u"", u"Rob <r@example.com>"},
      {u"r@example.com, s@example.com", true, u"Ann <ann@example.com>", u"", u"", u"r@example.com, s@example.com"},
      {u"r@example.com", true, u"ann@example.com", u"", u"", u"r@example.com"},
      {u"  ", true, u"Ann <ann@example.com>", u"rp@example.com", u"", u"Ann <ann@example.com>"},
      {u"", true, u" ", u"rp@example.com", u"s@example.com", u"rp@example.com"},
      {u"", true, u"", u"", u"s@example.com", u"s@example.com"},
      {u"Group <list>", true, u"Ann <ann@example.com>", u"", u"", u"Ann <ann@example.com>"},
  };
  for (const auto &C : Cases)
    EXPECT_EQ(ReplyRecipientText(C.Reply, C.WithName, C.From, C.ReturnPath, C.Sender), C.Want)
        << Utf16ToUtf8(C.Reply) << " / " << Utf16ToUtf8(C.From);
}

TEST(TemplateMakerTexts, ReferencesAndHtmlTest) {
  EXPECT_EQ(ReplyReferences(u"<a@x> <b@x>", u"<z@x>", u"<c@x>"), u"<a@x> <b@x><c@x>");
  EXPECT_EQ(ReplyReferences(u"", u" <z@x> ", u"<c@x>"), u"<z@x><c@x>");
  EXPECT_EQ(ReplyReferences(u"", u"", u""), u"");
  EXPECT_TRUE(IsHtmlText(u"<html><body>x"));
  EXPECT_TRUE(IsHtmlText(u"<!doctype html public \"-//W3C//DTD HTML 4.0//EN\">"));
  EXPECT_FALSE(IsHtmlText(u" <HTML>"));
  EXPECT_FALSE(IsHtmlText(u"<!DOCTYPE html>"));
}

TEST(TemplateMakerTexts, EmbeddedImageContentIds) {
  const std::regex Form("[0-9A-F]{8}\\.[0-9A-F]{16}@[0-9A-F]{8}\\.cid");
  std::u16string A = MakeEmbeddedImageCID(), B = MakeEmbeddedImageCID();
  EXPECT_TRUE(std::regex_match(Utf16ToUtf8(A), Form)) << Utf16ToUtf8(A);
  EXPECT_NE(A, B);
  // Both outer numbers are complements of numbers below 0x7FFFFFFF: their top bit is set.
  EXPECT_GE(A[0], u'8');
  EXPECT_GE(A[A.find(u'@') + 1], u'8');
}

class TemplateImageFiles : public ::testing::Test {
protected:
  void SetUp() override {
    Base = std::filesystem::temp_directory_path() / ("tplimg-" + std::to_string(::getpid()));
    std::filesystem::create_directories(Base / "tpl" / "img");
    std::filesystem::create_directories(Base / "other");
    std::ofstream(Base / "tpl" / "img" / "logo.png") << "png";
    std::ofstream(Base / "other" / "secret.txt") << "secret";
    std::filesystem::create_symlink(Base / "other" / "secret.txt", Base / "tpl" / "link.png");
  }
  void TearDown() override { std::filesystem::remove_all(Base); }
  std::u16string P(const std::string &Rel) { return Utf8ToUtf16((Base / Rel).string()); }
  std::filesystem::path Base;
};

TEST_F(TemplateImageFiles, OnlyRegularFilesUnderTheRootsAfterResolving) {
  std::vector<std::u16string> Roots = {P("tpl")};
  std::u16string Logo = P("tpl/img/logo.png");
  EXPECT_EQ(ResolveTemplateImageFile(Logo, Roots), Logo);
  EXPECT_EQ(ResolveTemplateImageFile(P("tpl\\img\\logo.png"), Roots), Logo);
  EXPECT_EQ(ResolveTemplateImageFile(P("tpl/img/../img/logo.png"), Roots), Logo);
  EXPECT_EQ(ResolveTemplateImageFile(P("tpl/../other/secret.txt"), Roots), u"");
  EXPECT_EQ(ResolveTemplateImageFile(P("tpl/link.png"), Roots), u"");  // a link out of the folder
  EXPECT_EQ(ResolveTemplateImageFile(P("tpl/img"), Roots), u"");       // a folder
  EXPECT_EQ(ResolveTemplateImageFile(P("tpl/img/none.png"), Roots), u"");
  EXPECT_EQ(ResolveTemplateImageFile(Logo, {}), u"");
  EXPECT_EQ(ResolveTemplateImageFile(Logo, {P("tp")}), u"");  // a name prefix is not a folder
  // Relative references are read against the working directory.
  auto Saved = std::filesystem::current_path();
  std::filesystem::current_path(Base / "tpl");
  EXPECT_EQ(ResolveTemplateImageFile(u"img/logo.png", Roots), Logo);
  std::filesystem::current_path(Saved);
}

}  // namespace
