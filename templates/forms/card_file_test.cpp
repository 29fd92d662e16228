/*
 * Checks how a form is written as a MIME container and read back, without S/MIME. FillForm builds
 * a form with many kinds of values, which is compared after a round trip and also read by Python's
 * email package as an independent judge. Container builds hand-written input for the reading rules
 * that the writer itself would not exercise. Other tests cover defaults, list pairs, character
 * sets, and the cases where saving or loading must refuse.
 */
#include "templates/forms/card_file.h"

#include <gtest/gtest.h>

#include "config/config_db_items.h"
#include "foundation/exceptions.h"
#include "foundation/message_boxes.h"
#include "foundation/messages.h"
#include "foundation/name_hashes.h"
#include "platform/utf.h"
#include "tests/support/peer_tool.h"
#include "templates/forms/named_lists.h"

namespace {

using namespace card_id;
using namespace peer_tool;
namespace pid = card_param_id;

// Records the text and answers at once, so a test can check what the user was told without a
// dialog waiting for input.
class TBoxes : public TMessageBoxPresenter {
public:
  int Show(const TMessageBoxRequest &R) override {
    Texts.push_back(R.Text);
    return 1;
  }
  std::vector<std::u16string> Texts;
};

std::string Save(TCardFile &F) {
  TMemoryStream ms;
  F.SaveToStream(ms);
  return ms.DataString();
}

// Puts a CR before each LF. The input must use bare LF, since an existing CR LF would become CR CR
// LF.
std::string Crlf(const std::string &S) {
  std::string out;
  for (char c : S) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

// A form that uses every kind of value and parameter.
void FillForm(TCardFile &F) {
  F.SetWStr(Name, u"Order f\u00fcr Kaffee");
  F.SetWStr(Issuer, u"Ann Issuer <ann@example.org>");
  // The quotes, the equals sign and the backslash would show any damage done by escaping or
  // transfer encoding.
  F.SetAStr(Html, "<html><body><input name=\"Qty\"> = \"a\\b\"</body></html>\r\n");
  F.SetAStr(Template, "%Qty cups of %Kind\r\n");
  F.SetBool(SMIME, true);
  F.SetBool(Sign, true);
  F.SetBool(MimeOutput, true);
  F.SetBool(UseTemplate, true);
  F.SetBool(ReadOnly, true);
  F.SetBool(ConfirmNotify, true);
  F.SetWStr(VarScope, u"coffee");
  // Names and scopes alternate, each ended by a no-break space, so this is one pair: name "Kinds",
  // scope "coffee".
  F.SetWStr(Lists, u"Kinds\u00a0coffee\u00a0");
  F.SetAStr(ListsData, "S2luZHM=");
  F.SetWStr(Readers, u"bob@example.org, carol@example.org");
  F.SetWStr(OutputType, u"XML");
  F.SetDword(OutputTypeHash, Crc32OfAnsiCI("XML"));
  F.SetWStr(AttachForm, u"never");
  F.SetDword(AttachFormHash, Crc32OfAnsiCI("never"));
  // The count and the values belong together: recipient i is stored under Recipient0 + i, here
  // 10000 and 10001.
  F.SetInt(RecipientCount, 2);
  F.SetWStr(Recipient0, u"orders@example.org");
  F.SetWStr(Recipient0 + 1, u"backup@example.org");

  TCardFileParam *qty = F.AddParam(u"Qty");
  // Only the hash is set, not the Format text. The Python test still expects format=numeric in the
  // output, so the writer has to find the word from the hash.
  qty->SetDword(pid::FormatHash, Crc32OfAnsiCI("numeric"));
  qty->SetBool(pid::HasMin, true);
  qty->SetWStr(pid::Min, u"1");
  qty->SetBool(pid::HasMax, true);
  qty->SetWStr(pid::Max, u"12.5");
  qty->SetBool(pid::Mandatory, true);
  // Default travels as the body of the parameter's part, unlike DefaultValue further down, which
  // is written as the default= attribute of its header.
  qty->SetAStr(pid::Default, "%DefaultQty");
  qty->SetBool(pid::CCalcK, true);
  // An attribute value with quotes and a backslash must be escaped inside its quoted string, or
  // the header would end early or lose characters.
  qty->SetWStr(pid::SCalcK, u"2*\"x\\y\"");
  qty->SetBool(pid::CDecimal, true);
  qty->SetWStr(pid::SDecimal, u"2");

  TCardFileParam *kind = F.AddParam(u"kind");
  kind->SetDword(pid::FormatHash, Crc32OfAnsiCI("text"));
  kind->SetInt(pid::External, 1);
  kind->SetWStr(pid::ExValName, u"LastKind");
  kind->SetWStr(pid::DefaultValue, u"Mokka \u00e9");
  kind->SetBool(pid::InternData, true);
  kind->SetBool(pid::CspScope, true);
  kind->SetBool(pid::CLoadFrom, true);
  kind->SetBool(pid::CSavePartO, true);
  kind->SetWStr(pid::SpScope, u"own");
  kind->SetWStr(pid::LoadFrom, u"from");
  kind->SetWStr(pid::SavePartO, u"to");

  TCardFileParam *file = F.AddParam(u"Attachment");
  file->SetDword(pid::FormatHash, Crc32OfAnsiCI("filename"));
}

// Compares the loaded form with the original getter by getter, so flags that FillForm never sets,
// such as PGP and Encrypt, must also come back false.
TEST(CardFile, EveryValueAndParameterKindRoundTrips) {
  TCardFile f;
  FillForm(f);
  f.SetBool(FormSigned, false);
  const std::string text = Save(f);
  TCardFile g;
  ASSERT_TRUE(g.LoadFromString(text));
  // Loading keeps the exact bytes it was given as the contents, not a form written anew.
  EXPECT_EQ(g.GetAStr(Contents), text);

  for (std::int32_t id : {Name, Issuer, VarScope, Lists, Readers, OutputType, AttachForm, Recipient0, Recipient0 + 1})
    EXPECT_EQ(g.GetWStr(id), f.GetWStr(id)) << id;
  for (std::int32_t id : {Html, Template, ListsData}) EXPECT_EQ(g.GetAStr(id), f.GetAStr(id)) << id;
  for (std::int32_t id : {SMIME, PGP, Sign, Encrypt, MimeOutput, EditRecipients, UseTemplate, DontCreateMessage,
                          ReadOnly, ConfirmNotify})
    EXPECT_EQ(g.GetBool(id), f.GetBool(id)) << id;
  EXPECT_EQ(g.GetDword(OutputTypeHash), Crc32OfAnsiCI("XML"));
  EXPECT_EQ(g.GetDword(AttachFormHash), Crc32OfAnsiCI("never"));
  EXPECT_EQ(g.GetInt(RecipientCount), 2);

  ASSERT_EQ(g.ParamCount(), 3);
  // The parameters were added as Qty, kind, Attachment. A plain comparison of character codes
  // would put "Qty" before "kind", because capitals sort before small letters.
  EXPECT_EQ(g.Param(0)->GetWStr(pid::Name), u"Attachment");  // case-insensitive order
  EXPECT_EQ(g.Param(1)->GetWStr(pid::Name), u"kind");
  EXPECT_EQ(g.Param(2)->GetWStr(pid::Name), u"Qty");
  // The lookup ignores case, and the answer comes from the parameter's format: filename is a file
  // to attach, numeric is not.
  EXPECT_TRUE(g.IsAttachField(u"ATTACHMENT"));
  EXPECT_FALSE(g.IsAttachField(u"Qty"));
  EXPECT_EQ(g.GetParamType(u"none"), 0xFFFFFFFFu);

  for (const char16_t *n : {u"Qty", u"kind", u"Attachment"}) {
    SCOPED_TRACE(Utf16ToUtf8(n));
    TCardFileParam *a = f.FindParam(n), *b = g.FindParam(n);
    ASSERT_NE(b, nullptr);
    for (std::int32_t id : {pid::Min, pid::Max, pid::ExValName, pid::DefaultValue, pid::SpScope, pid::LoadFrom,
                            pid::SavePartO, pid::SCalcK, pid::SDecimal})
      EXPECT_EQ(b->GetWStr(id), a->GetWStr(id)) << id;
    for (std::int32_t id : {pid::HasMin, pid::HasMax, pid::Mandatory, pid::InternData, pid::CspScope, pid::CLoadFrom,
                            pid::CSavePartO, pid::CCalcK, pid::CDecimal})
      EXPECT_EQ(b->GetBool(id), a->GetBool(id)) << id;
    EXPECT_EQ(b->GetInt(pid::External), a->GetInt(pid::External));
    EXPECT_EQ(b->GetDword(pid::FormatHash), a->GetDword(pid::FormatHash));
    EXPECT_EQ(b->GetAStr(pid::Default), a->GetAStr(pid::Default));
  }
}

TEST(CardFile, EmptyFormIsHeaderOptionsAndClosingBoundary) {
  TCardFile f;
  const std::string text = Save(f);
  // The 10 skips the characters of boundary=" so that b is the first character of the value; L is
  // then the delimiter line with its two leading hyphens.
  const std::size_t b = text.find("boundary=\"") + 10;
  const std::string L = "--" + text.substr(b, text.find('"', b) - b);
  // L counts the two hyphens too, so its 27 characters mean a boundary of 25.
  EXPECT_EQ(L.size(), 10u + 17u);
  EXPECT_EQ(text.find("To:"), std::string::npos);
  // The first delimiter opens a part and the last one, with two more hyphens, closes the
  // container. If the next delimiter after the first is already the closing one, there is exactly
  // one part.
  const std::size_t first = text.find(L + "\r\n"), last = text.rfind(L + "--\r\n");
  ASSERT_NE(first, std::string::npos);
  EXPECT_EQ(text.find(L, first + 1), last) << "one part only: " << text;
  // Nothing may follow the closing delimiter: the 4 stands for its two trailing hyphens and the CR
  // LF.
  EXPECT_EQ(text.size(), last + L.size() + 4);
  EXPECT_NE(text.find("Output-Type: RFC1866\r\n"), std::string::npos);
  EXPECT_NE(text.find("Attach-Form: default-no\r\n"), std::string::npos);
}

// The options part comes first and is always present, even with no options. MoreParts is pasted in
// as it stands, so each part in it must begin with its own --BB line and end with a line feed, or
// the next delimiter would not start a line.
std::string Container(const std::string &Options, const std::string &MoreParts) {
  return Crlf("From: a@x\nContent-type: multipart/x-cardfile; boundary=\"BB\"\n\n--BB\n"
              "Content-type: application/x-cardfile-options\n\n" +
              Options + "\n" + MoreParts + "--BB--\n");
}

TEST(CardFile, ReadingFollowsTheContainerRules) {
  struct Case {
    const char *what;
    std::string options, parts;
    std::function<void(TCardFile &)> check;
  };
  const Case cases[] = {
      {"option Booleans: ON, yes and 1 are true", "Sign: ON\nEncrypt: yes\nSMIME: 1\nPGP: true\nTemplate: 2", "",
       [](TCardFile &f) {
         // ON shows that case does not matter. The words are a fixed set: neither "true" nor the
         // number 2 counts as true. The option Template sets the UseTemplate flag, while the
         // template's text comes from a part of its own.
         EXPECT_TRUE(f.GetBool(Sign));
         EXPECT_TRUE(f.GetBool(Encrypt));
         EXPECT_TRUE(f.GetBool(SMIME));
         EXPECT_FALSE(f.GetBool(PGP));
         EXPECT_FALSE(f.GetBool(UseTemplate));
       }},
      {"keys without case, unknown keys and lines without colon ignored",
       "nAmE:  The form  \nNoSuchKey: x\njust text\nallowed-recipient:\nAllowed-Recipient: a@x", "",
       [](TCardFile &f) {
         // The spaces around the name are trimmed. The empty recipient line is not counted, so the
         // address after it becomes number 0 and the count is 1.
         EXPECT_EQ(f.GetWStr(Name), u"The form");
         EXPECT_EQ(f.GetInt(RecipientCount), 1);
         EXPECT_EQ(f.GetWStr(Recipient0), u"a@x");
       }},
      {"a parameter flag is set only by yes",
       "", "--BB\nContent-type: application/x-cardfile-parameter; name=\"p\"; mandatory=YES; interndata=true;\n"
           " cloadfrom=yes; external=1\n\n",
       [](TCardFile &f) {
         TCardFileParam *p = f.FindParam(u"p");
         ASSERT_NE(p, nullptr);
         // YES passes whatever its case, but "true" does not, which is stricter than for options.
         // cloadfrom stands on a folded header line, so continuation lines must be joined before
         // the attributes are read. external=1 gives 0 for the same reason as interndata.
         EXPECT_TRUE(p->GetBool(pid::Mandatory));
         EXPECT_FALSE(p->GetBool(pid::InternData));
         EXPECT_TRUE(p->GetBool(pid::CLoadFrom));
         EXPECT_EQ(p->GetInt(pid::External), 0);
       }},
      {"a minimum with a decimal comma is kept but not set",
       "", "--BB\nContent-type: application/x-cardfile-parameter; name=\"n\"; format=numeric; min=\"1,5\"; max=\"2.5\"\n\n",
       [](TCardFile &f) {
         TCardFileParam *p = f.FindParam(u"n");
         ASSERT_NE(p, nullptr);
         // The text "1,5" is kept for whoever edits the form, but it is no number with a decimal
         // point, so HasMin stays false and the limit does not apply. "2.5" is one, so HasMax is
         // set.
         EXPECT_EQ(p->GetWStr(pid::Min), u"1,5");
         EXPECT_FALSE(p->GetBool(pid::HasMin));
         EXPECT_TRUE(p->GetBool(pid::HasMax));
       }},
      {"names differing in case are one parameter; a part without a name is ignored",
       "", "--BB\nContent-type: application/x-cardfile-parameter; name=\"Field\"; default=\"one\"\n\nfirst\n"
           "--BB\nContent-type: application/x-cardfile-parameter; name=\"FIELD\"\n\nsecond\n"
           "--BB\nContent-type: application/x-cardfile-parameter; default=\"orphan\"\n\nx\n",
       [](TCardFile &f) {
         // The second part finds the parameter made by the first and its body replaces the
         // default: "first" gives way to "second". The nameless part adds nothing, which keeps the
         // count at 1.
         ASSERT_EQ(f.ParamCount(), 1);
         EXPECT_EQ(f.Param(0)->GetAStr(pid::Default), "second");
       }},
      {"the form part with or without x-, other parts ignored",
       "", "--BB\nContent-type: application/cardfile-form; format=html\n\n<p>form</p>\n"
           "--BB\nContent-type: text/plain\n\nnot a form\n"
           "--BB\nContent-type: application/CARDFILE-TEMPLATE\n\ntpl\n",
       [](TCardFile &f) {
         // The line break before a delimiter belongs to the delimiter in MIME, so neither text
         // ends with CR LF. The template's type is matched although it is written in capitals.
         EXPECT_EQ(f.GetAStr(Html), "<p>form</p>");
         EXPECT_EQ(f.GetAStr(Template), "tpl");
       }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    TCardFile f;
    ASSERT_TRUE(f.LoadFromString(Container(c.options, c.parts)));
    c.check(f);
  }
}

// The two names of the HTML output type are not symmetrical: the form keeps "HTML" and its hash as
// read, but writes RFC1866 when saved. The same form also shows what a stored-form record
// receives.
TEST(CardFile, HtmlOutputTypeIsReadAsHtmlAndWrittenAsRfc1866) {
  TCardFile f;
  ASSERT_TRUE(f.LoadFromString(Container("Output-Type: HTML\nName: N\nIssuer: Ann <ann@x>\nDontCreateMessage: yes", "")));
  EXPECT_EQ(f.GetWStr(OutputType), u"HTML");
  EXPECT_EQ(f.GetDword(OutputTypeHash), Crc32OfAnsiCI("HTML"));
  TCardFileLink link;
  f.SetInfoToCartFileLink(link);
  EXPECT_EQ(link.GetWStr(1), u"N");
  EXPECT_EQ(link.GetWStr(2), u"Ann <ann@x>");
  EXPECT_EQ(link.GetInt(6), 2);
  EXPECT_TRUE(link.GetBool(7));
  EXPECT_FALSE(link.GetBool(4));
  EXPECT_FALSE(link.GetBool(5));
  // The record gets the kept bytes of the container, so the form can be loaded again from the
  // record alone.
  EXPECT_EQ(link.GetAStr(9), f.GetAStr(Contents));
  const std::string again = Save(f);
  EXPECT_NE(again.find("Output-Type: RFC1866\r\n"), std::string::npos);
  // The From header carries the bare address; the display name "Ann" appears only in the issuer
  // value.
  EXPECT_NE(again.find("From: ann@x\r\n"), std::string::npos);
}

// A name and a scope count only when a separator ends each of them. In the first list "c" has none
// after it and is dropped, leaving the pair a and b; in the second the final separator completes
// "d", which gives two pairs.
TEST(CardFile, ListsPairsDropAWordWithoutSeparator) {
  TCardFile f;
  f.SetWStr(Lists, u"a\u00a0b\u00a0c");
  EXPECT_EQ(f.GetListsName(), (std::vector<std::u16string>{u"a"}));
  EXPECT_EQ(f.GetListsScope(), (std::vector<std::u16string>{u"b"}));
  f.SetWStr(Lists, u"a\u00a0b\u00a0c\u00a0d\u00a0");
  EXPECT_EQ(f.GetListsT(3), (std::vector<std::u16string>{u"a ; b", u"c ; d"}));
}

// Each row asks for a protection that cannot be given. Encrypting without readers brings message
// 2754, even for PGP, so the readers are checked before the PGP refusal 4961. The last row, S/MIME
// signing alone, aborts with no box at all.
TEST(CardFile, ProtectionThatCannotBeAppliedWritesNothing) {
  auto boxes = std::make_shared<TBoxes>();
  SetMessageBoxPresenter(boxes);
  struct Case {
    bool smime, pgp, sign, encrypt, readers;
    int message;  // 0: none
  } cases[] = {
      {true, false, false, true, false, 2754},
      {false, true, true, true, false, 2754},
      {false, true, true, false, false, 4961},
      {false, true, false, true, true, 4961},
      {true, false, true, false, false, 0},
  };
  for (const Case &c : cases) {
    boxes->Texts.clear();
    TCardFile f;
    f.SetBool(FormSMIME, c.smime);
    f.SetBool(FormPGP, c.pgp);
    f.SetBool(FormSigned, c.sign);
    f.SetBool(FormEncrypted, c.encrypt);
    if (c.readers) f.SetWStr(Readers, u"r@x");
    TMemoryStream ms;
    EXPECT_THROW(f.SaveToStream(ms), EAbort);
    // The stream must still be empty, so a caller never finds an unprotected or half-written form
    // in it.
    EXPECT_EQ(ms.GetSize(), 0);
    if (c.message) {
      ASSERT_EQ(boxes->Texts.size(), 1u);
      EXPECT_EQ(boxes->Texts[0], GetLngString(c.message));
    } else {
      EXPECT_TRUE(boxes->Texts.empty());
    }
  }
  SetMessageBoxPresenter(nullptr);
}

TEST(CardFile, MalformedOrOversizedInputIsRefused) {
  TCardFile f;
  EXPECT_FALSE(f.LoadFromFileW(u"/nonexistent/form.sbf"));
  std::string many;
  // The loop includes its bound, so it makes 2001 parts, one above the limit. The names must
  // differ, because equal names would merge into one parameter and never reach it.
  for (int i = 0; i <= TCardFile::kMaxParams; ++i)
    many += "--BB\nContent-type: application/x-cardfile-parameter; name=\"p" + std::to_string(i) + "\"\n\n";
  EXPECT_THROW(f.LoadFromString(Container("", many)), Exception);
  // One byte over the 4 MiB allowed for this value, yet far below the 16 MiB allowed for a
  // container, so it is not the container limit that is reached.
  EXPECT_THROW(f.LoadFromString(Container("ListsData: " + std::string(TCardFile::kMaxListsData + 1, 'A'), "")),
               Exception);
}

// Python's email package reads the written container as the same parts
// with the same parameters.
TEST(CardFile, PythonEmailReadsTheSamePartsAndParameters) {
  if (!HaveTool("python3")) {
    if (std::getenv("CI")) FAIL() << "python3 is missing";
    GTEST_SKIP() << "python3 is missing";
  }
  TCardFile f;
  FillForm(f);
  const std::string text = Save(f);
  // The first entry of get_params is the content type itself, so it is cut off. Printing the body
  // with repr keeps each part on one line, with its line ends visible as escapes.
  const std::string script = R"(
import sys, email, email.policy
m = email.message_from_string(sys.stdin.buffer.read().decode('utf-8'), policy=email.policy.compat32)
print(m.get_content_type())
for p in m.get_payload():
    params = [k + '=' + v for k, v in p.get_params()[1:]]
    body = p.get_payload(decode=True).decode('utf-8')
    print(p.get_content_type(), '|'.join(params), repr(body))
)";
  int code = -1;
  const std::string out = RunTool({"python3", "-c", script}, text, &code);
  ASSERT_EQ(code, 0) << out;
  const std::vector<std::string> lines = SplitLines(out);
  // One line for the container and six for its parts: options, form, three parameters and
  // template, in this order.
  ASSERT_EQ(lines.size(), 7u) << out;
  EXPECT_EQ(lines[0], "multipart/x-cardfile");
  // Only the beginning is compared. The two spaces are the gap left by an empty attribute list, as
  // this part has no attributes.
  EXPECT_EQ(lines[1].rfind("application/x-cardfile-options  'SMIME: Yes\\r\\n", 0), 0u) << lines[1];
  EXPECT_NE(lines[1].find("Name: Order f\xc3\xbcr Kaffee\\r\\n"), std::string::npos) << lines[1];
  EXPECT_EQ(lines[2], "application/x-cardfile-form format=html "
                      "'<html><body><input name=\"Qty\"> = \"a\\\\b\"</body></html>\\r\\n'");
  EXPECT_EQ(lines[3], "application/x-cardfile-parameter name=Attachment|format=filename ''");
  EXPECT_EQ(lines[4], "application/x-cardfile-parameter name=kind|format=text|external=yes|exvalname=LastKind|"
                      "default=Mokka \xc3\xa9|interndata=yes|cspscope=yes|cloadfrom=yes|csaveparto=yes|"
                      "spscope=own|loadfrom=from|saveparto=to ''");
  // Python has already undone the quoting, so the expression must appear exactly as FillForm set
  // it. The default is in the body at the end and not among the attributes.
  EXPECT_EQ(lines[5], "application/x-cardfile-parameter name=Qty|format=numeric|min=1|max=12.5|mandatory=yes|"
                      "ccalck=yes|cdecimal=yes|scalck=2*\"x\\y\"|sdecimal=2 '%DefaultQty'");
  EXPECT_EQ(lines[6], "application/x-cardfile-template  '%Qty cups of %Kind\\r\\n'");
}

// A character set the tables know names every part (the page only when it
// does not name its own) and the texts go into it from the Windows code
// page; an unknown one names nothing and converts nothing.
TEST(CardFile, KnownCharsetNamesThePartsAndConvertsTheTexts) {
  if (!HaveTool("python3")) {
    if (std::getenv("CI")) FAIL() << "python3 is missing";
    GTEST_SKIP() << "python3 is missing";
  }
  // Reads bytes, not text, and prints the bodies in hex, because the converted bodies are not
  // valid UTF-8. A part that names no character set shows None.
  const std::string script = R"(
import sys, email, email.policy
m = email.message_from_bytes(sys.stdin.buffer.read(), policy=email.policy.compat32)
for p in m.get_payload():
    print(p.get_content_type(), p.get_param('charset'), p.get_payload(decode=True).hex())
)";
  struct Case {
    const char *charset, *html;
    // The expected lines leave out the options part and follow the order of writing: type,
    // character set, body in hex. In the first row the byte ef becomes d0. In the second the page
    // names its own set, so its ef stays while the parameter and the template are converted.
    std::vector<std::string> want;
  } cases[] = {
      // "privet" in windows-1251 becomes its KOI8-R bytes.
      {"koi8-r", "<p>\xef\xf0\xe8\xe2\xe5\xf2</p>",
       {"application/x-cardfile-form koi8-r 3c703ed0d2c9d7c5d43c2f703e",
        "application/x-cardfile-parameter koi8-r d0d2c9d7c5d4",
        "application/x-cardfile-template koi8-r d0d2c9d7c5d4"}},
      {"koi8-r", "<META http-equiv=x charset=windows-1251>\xef",
       {"application/x-cardfile-form None 3c4d45544120687474702d65717569763d7820636861727365743d77696e646f77732d313235313eef",
        "application/x-cardfile-parameter koi8-r d0d2c9d7c5d4",
        "application/x-cardfile-template koi8-r d0d2c9d7c5d4"}},
      {"x-no-such-set", "<p>\xef</p>",
       {"application/x-cardfile-form None 3c703eef3c2f703e", "application/x-cardfile-parameter None eff0e8e2e5f2",
        "application/x-cardfile-template None eff0e8e2e5f2"}},
  };
  for (const Case &c : cases) {
    TCardFile f;
    f.SetWStr(Name, u"cs");
    f.SetAStr(Charset, c.charset);
    f.SetAStr(Html, c.html);
    f.AddParam(u"p")->SetAStr(pid::Default, "\xef\xf0\xe8\xe2\xe5\xf2");
    f.SetAStr(Template, "\xef\xf0\xe8\xe2\xe5\xf2");
    int code = -1;
    const std::vector<std::string> lines = SplitLines(RunTool({"python3", "-c", script}, Save(f), &code));
    ASSERT_EQ(code, 0);
    ASSERT_EQ(lines.size(), 4u) << c.charset;
    // The options line is checked only up to the character set, since its body holds values that
    // this test does not list.
    EXPECT_EQ(lines[0].rfind(std::string("application/x-cardfile-options ") +
                                 (std::string(c.charset) == "koi8-r" ? "koi8-r" : "None"),
                             0),
              0u)
        << lines[0];
    for (std::size_t i = 0; i < c.want.size(); ++i) EXPECT_EQ(lines[i + 1], c.want[i]) << c.charset << " " << c.html;
  }
}

}  // namespace
