/*
 * Runs form submissions against a scripted view and replaced services, so that no window opens and
 * nothing is sent. A test builds a form in memory, gives the fake view its control values, starts
 * a submission and then looks at the answers, the sent values, the errors or the stored message
 * bytes. The services, the message box presenter and the clipboard are shared by the whole
 * process, so the fixture or the test that replaces one puts it back afterwards. Output messages
 * are read back with Python or openssl rather than with the program's own code. The encoding tests
 * need no fixture and call the submission context and the text helpers directly.
 */
#include "templates/forms/form_submission.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <map>

#include "config/config_db_items.h"
#include "config/config_items_test_support.h"
#include "config/user_variables.h"
#include "foundation/cmdline_test_target.h"
#include "foundation/files_paths.h"
#include "foundation/locks.h"
#include "foundation/message_boxes.h"
#include "foundation/name_hashes.h"
#include "model/account.h"
#include "model/folder.h"
#include "model/message_maker.h"
#include "model/model_test_support.h"
#include "platform/utf.h"
#include "templates/builtin_macros.h"
#include "templates/forms/card_file_commands.h"
#include "templates/forms/named_lists.h"
#include "tests/support/peer_tool.h"

namespace {

using namespace card_id;
namespace pid = card_param_id;

// The HTML view of a form: controls by name with their kinds, and what the
// submission sent to it.
class TFakeView : public IFormView {
public:
  void LoadFromBuffer(const std::string &Html) override { Loaded = Html; }
  void GetValues(std::vector<std::u16string> &Names, std::vector<std::u16string> &Values,
                 std::vector<std::u16string> &Kinds) override {
    for (const auto &[name, vk] : Controls) {
      Names.push_back(name);
      Values.push_back(vk.first);
      Kinds.push_back(vk.second);
    }
  }
  // Writes into Controls as well as Sent, so a calculated result is among the values of the next
  // GetValues, as with a real view. A name that is not there yet becomes a control with an empty
  // kind.
  void SetValue(const std::u16string &Name, const std::u16string &Value) override {
    Sent.emplace_back(Name, Value);
    Controls[Name].first = Value;
  }
  void SetFocusControl(const std::u16string &Name, std::int32_t Colour) override {
    Focus = Name;
    FocusColour = Colour;
  }
  // Sets up a control from the test's side. Sent stays untouched, so Sent holds only what the
  // submission wrote.
  void Set(const std::u16string &Name, const std::u16string &Value, const std::u16string &Kind = u"FormatInpEdit") {
    Controls[Name] = {Value, Kind};
  }

  // Being a std::map, it hands out the controls sorted by code unit and not in the form's order:
  // "A_MAND" comes before "b_num".
  std::map<std::u16string, std::pair<std::u16string, std::u16string>> Controls;
  std::vector<std::pair<std::u16string, std::u16string>> Sent;
  std::string Loaded;
  std::u16string Focus;
  std::int32_t FocusColour = 0;
};

// Answers every message box with 1 at once and keeps its text, so a reported error can be compared
// and no test waits for a click.
class TBoxes : public TMessageBoxPresenter {
public:
  int Show(const TMessageBoxRequest &R) override {
    Texts.push_back(R.Text);
    return 1;
  }
  std::vector<std::u16string> Texts;
};

// The starting text shows whether the clipboard was overwritten; the counter also catches a write
// that left the same text behind.
class TClipboard : public ITemplateClipboard {
public:
  std::u16string GetText() override { return Text; }
  void SetText(const std::u16string &T) override {
    Text = T;
    ++Sets;
  }
  std::u16string Text = u"untouched";
  int Sets = 0;
};

// A file that cannot be opened reads as an empty string. A test that expects some text to be
// absent should therefore also know that the file has bytes.
std::string ReadAll(const std::string &Path) {
  std::ifstream in(Path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Binary mode keeps the line ends as given. The stream closes on return, so the data is in the
// file before the code under test opens it.
void WriteFile(const std::string &Path, const std::string &Data) {
  std::ofstream out(Path, std::ios::binary);
  out << Data;
}

// Sets the format's text and its case-insensitive hash together, so the two agree. The returned
// pointer belongs to the form; tests go on using it after adding more parameters and after the
// form has moved into a submission.
TCardFileParam *Param(TCardFile &F, const std::u16string &Name, const char *Format = "text") {
  TCardFileParam *p = F.AddParam(Name);
  p->SetWStr(pid::Format, Utf8ToUtf16(Format));
  p->SetDword(pid::FormatHash, Crc32OfAnsiCI(Format));
  return p;
}

// Saves the process-wide services, replaces those that would store or show something, and restores
// them after each test. What the replacements receive ends up in the fields below.
class FormSubmission : public ConfigItemsTest {
protected:
  void SetUp() override {
    ConfigItemsTest::SetUp();
    // Taken before anything is replaced: TearDown restores from this copy, and the Outbox store
    // test calls the program's own StoreFileInOutbox through it.
    fSavedServices = FormSubmissionServices();
    fSavedMaker = MessageMakerServices();
    SetMessageBoxPresenter(fBoxes);
    User = std::make_unique<TUser>();
    User->AfterConstruction();
    User->SetName(u"Me");
    // The routine captures this fixture, so it must be gone from the shared services before the
    // fixture is destroyed; TearDown sees to that.
    FormSubmissionServices().StoreFileInOutbox = [this](const std::u16string &File, const std::u16string &Rcpt,
                                                        std::uint32_t Flags, bool SendNow, TUser *U, bool Encrypt,
                                                        bool Sign, bool SMIME) {
      // The bytes have to be read here, because the file is deleted before the routine returns.
      Stored.push_back(ReadAll(Utf16ToUtf8(File)));
      StoredRcpt = Rcpt;
      StoredFlags = Flags;
      StoredSendNow = SendNow;
      StoredUser = U;
      StoredSecurity = {Encrypt, Sign, SMIME};
      // Keeps the service's rule that the file is gone in every case, so the submission meets the
      // same state as with the real store.
      FileDelete(File);
      // The index counts from 0, so the first stored message gives 0; -1 would mean a failed
      // store.
      return static_cast<std::int32_t>(Stored.size() - 1);
    };
    FormSubmissionServices().ShowErrors = [this](const std::vector<TFormCheckError> &E) { ShownErrors = E; };
  }
  // Assigns through the references, which drops the routines that point into this fixture.
  void TearDown() override {
    FormSubmissionServices() = fSavedServices;
    MessageMakerServices() = fSavedMaker;
    SetMessageBoxPresenter(nullptr);
    ConfigItemsTest::TearDown();
  }
  // A submission over F with the fake view.
  std::unique_ptr<TCardFileSubmission> Start(std::unique_ptr<TCardFile> F, const std::u16string &ValuesFile = u"",
                                             std::uint32_t Options = 0) {
    // The view must be set before SetCardFile, since that call already shows the page in it. The
    // submission keeps plain pointers to View and User, which outlive it because it belongs to the
    // test body.
    auto s = std::make_unique<TCardFileSubmission>();
    s->View = &View;
    EXPECT_TRUE(s->SetCardFile(User.get(), std::move(F), Options, ValuesFile, nullptr));
    return s;
  }
  static std::unique_ptr<TCardFile> Form(const char16_t *Name = u"Order") {
    auto f = std::make_unique<TCardFile>();
    // The qualification is needed: the parameter called Name hides the id of the same name.
    f->SetWStr(card_id::Name, Name);
    f->SetAStr(Html, "<html><body>form</body></html>");
    f->SetInt(RecipientCount, 2);
    f->SetWStr(Recipient0, u"orders@example.org");
    // Recipient ids follow one another, so recipient n is Recipient0 + n, with n below
    // RecipientCount.
    f->SetWStr(Recipient0 + 1, u"other@example.org");
    return f;
  }
  std::string Tmp(const std::string &Name) { return fDir + "/" + Name; }
  // Feeds Input to the script on its standard input and returns what the script printed. A failed
  // run is reported, but the test goes on with the text it got.
  std::string Python(const std::string &Script, const std::string &Input) {
    std::string out;
    EXPECT_TRUE(peer_tool::RunToolOk({"python3", "-c", Script}, out, {}, Input)) << out;
    return out;
  }

  TFakeView View;
  std::shared_ptr<TBoxes> fBoxes = std::make_shared<TBoxes>();
  std::unique_ptr<TUser> User;
  std::vector<std::string> Stored;
  std::u16string StoredRcpt;
  std::uint32_t StoredFlags = 0;
  bool StoredSendNow = false;
  TUser *StoredUser = nullptr;
  std::vector<bool> StoredSecurity;
  std::vector<TFormCheckError> ShownErrors;
  TFormSubmissionServices fSavedServices;
  TMessageMakerServices fSavedMaker;
};

// A control's first value: its template, else the values store, else its
// default, else the values file; a table asks row by row.
TEST_F(FormSubmission, InitialValuesComeFromTemplateStoreDefaultThenValuesFile) {
  {
    // Written and closed before the form starts, so the submission finds the values already in the
    // store.
    TFormValuesStore store;
    store.Write(u"shop", u"lastcustomer", u"from the store");
    store.Write(u"default", u"plain", u"default scope");
    store.Close();
  }
  // "def" and "tpl" have values here as well, to show that the form's default and template win
  // over the file. Only "fromfile" has no other source.
  WriteFile(Tmp("values.xml"),
            "<form><fromfile>file value</fromfile><def>file loses</def><tpl>file loses</tpl>"
            "<q ROWNUM=\"1\">3</q><n ROWNUM=\"1\">a</n><q ROWNUM=\"2\">4</q></form>");
  auto f = Form();
  f->SetWStr(VarScope, u"shop");
  // The expected first value is just "T": the macro adds nothing here, and the line break at the
  // template's end does not reach the control.
  Param(*f, u"tpl")->SetAStr(pid::Default, "T%PARAMETER\r\n");
  TCardFileParam *st = Param(*f, u"customer");
  st->SetBool(pid::InternData, true);
  st->SetBool(pid::CLoadFrom, true);
  // LoadFrom gives the store key when it differs from the field's name; "plain" below leaves it
  // out and is looked up under its own name.
  st->SetWStr(pid::LoadFrom, u"lastcustomer");
  TCardFileParam *plain = Param(*f, u"plain");
  plain->SetBool(pid::InternData, true);
  plain->SetBool(pid::CLoadFrom, true);
  plain->SetBool(pid::CspScope, true);  // its own scope, empty: read as "default"
  Param(*f, u"def")->SetWStr(pid::DefaultValue, u"the default");
  Param(*f, u"fromfile");
  auto s = Start(std::move(f), Utf8ToUtf16(Tmp("values.xml")));
  EXPECT_EQ(View.Loaded, "<html><body>form</body></html>");

  // The table answer lists the cells row by row, one line each. Row 1 gives 3 and a, row 2 gives 4
  // and an empty cell because n has no second row, and row 3 gives two empty cells and ends the
  // table. That all-empty row is part of the answer, hence six line ends.
  const std::pair<std::u16string, std::u16string> cases[] = {
      {u"tpl", u"T"},
      {u"customer", u"from the store"},
      {u"plain", u"default scope"},
      {u"def", u"the default"},
      {u"fromfile", u"file value"},
      {u"unknown", u""},
      // A table of two columns: rows until the first all-empty one.
      {u"&q\r\nn", u"3\r\na\r\n4\r\n\r\n\r\n\r\n"},
  };
  for (const auto &[name, want] : cases) EXPECT_EQ(s->OnReadInputValue(name), want) << Utf16ToUtf8(name);
  // The two vectors run in parallel: the value at an index belongs to the name at the same index.
  EXPECT_EQ(s->CurVariable.size(), s->CurValue.size());
  EXPECT_TRUE(View.Sent.empty()) << "first values are answered, not sent";
}

// Calculated fields over a grid column, the decimals cut, and only changed
// results go to the view.
TEST_F(FormSubmission, CalculatedFieldsOverAGridColumn) {
  auto f = Form();
  // With q holding 3, 2 and 7, the sum is 12, the mean 4 and the count 3. A mean over no rows is
  // an error. Decimals are cut, so 2/3 with one decimal is 0.6, not 0.7, and 7/2 with none is 3.
  // The cut works on text: the error text has no decimal point and gets ".00" like a whole number.
  struct Calc {
    const char16_t *Name, *Expr;
    int Decimals;  // -1: none
    const char16_t *Want;
  } calcs[] = {
      {u"c_sum", u"summ(q)", -1, u"12"},      {u"c_mid", u"middle(q)", -1, u"4"},
      {u"c_cnt", u"count(q)", -1, u"3"},      {u"c_max", u"MAX(q)", -1, u"7"},
      {u"c_min", u"min(q)", -1, u"2"},        {u"c_none", u"middle(nothing)", -1, u"Calculation error"},
      {u"c_dec", u"10/4", 2, u"2.50"},        {u"c_cut", u"2/3", 1, u"0.6"},
      {u"c_int", u"7/2", 0, u"3"},            {u"c_err", u"1/0", 2, u"Calculation error.00"},
      {u"c_var", u"price*2", -1, u"5"},       {u"c_other", u"sqrt(q)", -1, u"0"},
  };
  for (const auto &c : calcs) {
    TCardFileParam *p = Param(*f, c.Name, "numeric");
    p->SetBool(pid::CCalcK, true);
    p->SetWStr(pid::SCalcK, c.Expr);
    // Without the decimal setting the result keeps the form the calculator gave it, so the sum
    // reads "12" and not "12.00".
    if (c.Decimals >= 0) {
      p->SetBool(pid::CDecimal, true);
      p->SetWStr(pid::SDecimal, Utf8ToUtf16(std::to_string(c.Decimals)));
    }
  }
  auto s = Start(std::move(f));
  // Rows are read from 1 up to the first missing one: q&4 is absent, so the 100 in q&5 counts
  // nowhere. "Q&2" shows that cell names match in either case. price is the changed control
  // itself, and 2.5 * 2 gives c_var its 5.
  s->OnInpValChange(u"price", u"2.5", {u"q&1", u"Q&2", u"q&3", u"q&5"}, {u"3", u"2", u"7", u"100"});
  for (const auto &c : calcs) {
    bool found = false;
    for (std::size_t i = 0; i < s->CurVariable.size(); ++i)
      if (s->CurVariable[i] == c.Name) {
        EXPECT_EQ(s->CurValue[i], c.Want) << Utf16ToUtf8(c.Name);
        found = true;
      }
    // Without this check a calculated field that was never recorded would pass unnoticed, as the
    // comparison above would not run.
    EXPECT_TRUE(found) << Utf16ToUtf8(c.Name);
    EXPECT_EQ(View.Controls[c.Name].first, c.Want) << Utf16ToUtf8(c.Name);
  }
  const std::size_t sent = View.Sent.size();
  // A change to a field no formula uses still recalculates everything, but the results equal the
  // recorded ones.
  s->OnInpValChange(u"other", u"x", {}, {});
  EXPECT_EQ(View.Sent.size(), sent) << "unchanged results are not sent again";
  // "-name" withdraws a value: the column shrinks.
  s->OnInpValChange(u"price", u"2.5", {u"-q&3"}, {u""});
  // Rows 1 and 2 are left, 3 + 2 = 5. The 100 in q&5 stays out as before, since the column now
  // ends even earlier.
  EXPECT_EQ(View.Controls[u"c_sum"].first, u"5");
}

// The checks of the submitted values; a cross-linked value is written to the
// values store even when its check failed and only a preview was asked.
TEST_F(FormSubmission, ChecksAndCrossLinksWhileOnlyChecking) {
  auto f = Form();
  f->SetWStr(VarScope, u"shop");
  Param(*f, u"a_mand")->SetBool(pid::Mandatory, true);
  Param(*f, u"b_num", "numeric");
  // The value 9.5 breaks both limits, below 10 and above 5, yet only the minimum is reported: a
  // field gives at most one of the two messages.
  TCardFileParam *mn = Param(*f, u"c_min", "numeric");
  mn->SetBool(pid::HasMin, true);
  mn->SetWStr(pid::Min, u"10");
  mn->SetBool(pid::HasMax, true);
  mn->SetWStr(pid::Max, u"5");  // not checked once the minimum failed
  TCardFileParam *mx = Param(*f, u"d_max", "numeric");
  mx->SetBool(pid::HasMax, true);
  // The limit is cut to a whole number, as the message " maximum 2" shows. So 2.5 fails although
  // it is below 2.9, and 2 passes.
  mx->SetWStr(pid::Max, u"2.9");
  TCardFileParam *ok = Param(*f, u"e_ok", "numeric");
  ok->SetBool(pid::HasMax, true);
  ok->SetWStr(pid::Max, u"2.9");
  ok->SetBool(pid::InternData, true);
  // With no SavePartO the value is stored under the field's own name, "e_ok"; f_save below names
  // the key "kept".
  ok->SetBool(pid::CSavePartO, true);
  TCardFileParam *sv = Param(*f, u"f_save", "numeric");
  sv->SetBool(pid::InternData, true);
  sv->SetBool(pid::CSavePartO, true);
  sv->SetWStr(pid::SavePartO, u"kept");
  // The control's name differs in case from the parameter's and still belongs to it, and a value
  // of blanks only counts as empty. The error carries the parameter's spelling.
  View.Set(u"A_MAND", u"   ");
  View.Set(u"b_num", u"");
  View.Set(u"c_min", u"9.5");
  View.Set(u"d_max", u"2.5");
  // Passes as a number in spite of the blanks, and is stored without them as "2".
  View.Set(u"e_ok", u" 2 ");
  View.Set(u"f_save", u"not a number");
  auto s = Start(std::move(f));
  EXPECT_FALSE(s->MakeOutput(true, false));
  const std::vector<std::pair<std::u16string, std::u16string>> want = {
      {u"a_mand", u" empty edit"}, {u"b_num", u" numeric value"}, {u"c_min", u" minimum 10"},
      {u"d_max", u" maximum 2"},   {u"f_save", u" numeric value"}};
  // The sizes must match before the loop, which indexes Errors() by the expected list.
  ASSERT_EQ(s->Errors().size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(s->Errors()[i].Name, want[i].first);
    EXPECT_EQ(s->Errors()[i].Message, want[i].second);
  }
  EXPECT_EQ(ShownErrors.size(), want.size());
  // Of the five failed fields the first one gets the marking.
  EXPECT_EQ(View.Focus, u"a_mand");
  EXPECT_EQ(View.FocusColour, 0xFFFF);
  EXPECT_TRUE(Stored.empty()) << "a preview stores nothing";

  // A separate store object reads the values back, so they come from the store and not from the
  // submission's memory.
  TFormValuesStore store;
  EXPECT_EQ(store.Read(u"shop", u"e_ok"), u"2");
  EXPECT_EQ(store.Read(u"shop", u"kept"), u"not a number");
  const std::string raw = ReadAll(Utf16ToUtf8(TFormValuesStore::FileName()));
  // An empty or missing file would satisfy the next check without proving anything.
  EXPECT_FALSE(raw.empty());
  EXPECT_EQ(raw.find("not a number"), std::string::npos) << "the values store passes the store cipher";

  // Mended values pass, and the marking goes.
  mn->SetWStr(pid::Max, u"50");
  View.Set(u"A_MAND", u"x");
  View.Set(u"b_num", u"1");
  View.Set(u"c_min", u"10");
  View.Set(u"d_max", u"2");
  View.Set(u"f_save", u"3");
  EXPECT_TRUE(s->MakeOutput(true, false));
  EXPECT_EQ(View.Focus, u"");
  EXPECT_EQ(View.FocusColour, -1);
}

// A plain values store of an older installation is read, and written
// enciphered by the next write.
TEST_F(FormSubmission, PlainValuesStoreIsReadAndRewrittenEnciphered) {
  WriteFile(Utf16ToUtf8(TFormValuesStore::FileName()), "[old]\r\nkey=plain value\r\n");
  TFormValuesStore store;
  EXPECT_EQ(store.Read(u"old", u"key"), u"plain value");
  // Writing one key rewrites the whole file, so the old section is enciphered along with the new
  // one.
  store.Write(u"new", u"k", u"v");
  store.Close();
  EXPECT_EQ(ReadAll(Utf16ToUtf8(TFormValuesStore::FileName())).find("plain value"), std::string::npos);
  // A new object has to decipher the file from disk; the first one could still answer from what it
  // had read.
  TFormValuesStore again;
  EXPECT_EQ(again.Read(u"old", u"key"), u"plain value");
  EXPECT_EQ(again.Read(u"new", u"k"), u"v");
  // The account variables' reader of the store sees the enciphered values.
  EXPECT_EQ(ReadIntValFile(u"k:new"), u"v");
  EXPECT_EQ(ReadIntValFile(u"key:old"), u"plain value");
}

TEST(FormEncodings, EscapesAndDecimals) {
  // In the run of four spaces the first is kept, the second follows a kept space and becomes
  // U+00A0, the third follows U+00A0 and is kept, and the fourth changes again. A single space
  // between letters stays as it is.
  const std::pair<std::u16string, std::u16string> esc[] = {
      {u"a<b>&'\"", u"a&lt;b&gt;&amp;&apos;&quot;"},
      {u" a", u"\u00a0a"},
      {u"a ", u"a\u00a0"},
      {u"a    b", u"a \u00a0 \u00a0b"},
      {u"a b", u"a b"},
      {u"", u""},
  };
  for (const auto &[in, want] : esc) EXPECT_EQ(FormXmlEscape(in), want) << Utf16ToUtf8(in);
  // 3.19 with one decimal gives 3.1, which rounding would make 3.2. Missing decimals are filled
  // with zeros, also after text that is no number. A count outside 0 to 5, here 7, leaves the text
  // unchanged.
  const std::tuple<std::u16string, int, std::u16string> dec[] = {
      {u"3", 2, u"3.00"}, {u"3", 0, u"3"},   {u"3.14159", 2, u"3.14"}, {u"3.19", 1, u"3.1"},
      {u"3.1", 3, u"3.100"}, {u"3.9", 0, u"3"}, {u"x", 1, u"x.0"},       {u"1.5", 7, u"1.5"},
  };
  for (const auto &[in, d, want] : dec) EXPECT_EQ(CutFormDecimals(in, d), want) << Utf16ToUtf8(in) << " " << d;
}

// The three encodings of submitted values; attachment fields stay out of
// the text and go to the attachment list once.
TEST(FormEncodings, RfcXmlAndRowForms) {
  TCardFile f;
  Param(f, u"a b");
  Param(f, u"grid");
  Param(f, u"memo");
  Param(f, u"nil");
  Param(f, u"zfile", "filename");
  std::vector<std::u16string> attachs;
  // Names, kinds and values are parallel lists. memo and grid have nearly the same text, but only
  // memo has the memo kind, which decides below whether the lines become rows.
  TSubmissionContext c({u"a b", u"grid", u"memo", u"nil", u"zfile"}, &f,
                       {u"", u"", u"FormatInpMemo", u"", u""}, {u"x&y", u"a\r\nb\r\n", u"a\r\nb", u"", u"/f"},
                       &attachs);
  // The text ends in "&" because nil is not the last parameter; zfile is, and it leaves no pair of
  // its own. A space becomes "+", and "&" and the line ends become percent codes.
  EXPECT_EQ(c.GetRFCData(), "a+b=x%26y&grid=a%0D%0Ab%0D%0A&memo=a%0D%0Ab&nil=&");
  EXPECT_EQ(c.GetXMLData(),
            u"<form>\r\n<param name=\"a b\" value=\"x&amp;y\"/>\r\n<param name=\"grid\" value=\"a\r\nb\r\n\"/>\r\n"
            u"<param name=\"memo\" value=\"a\r\nb\"/>\r\n<param name=\"nil\" value=\"\"/>\r\n</form>\r\n");
  // grid is split into numbered rows, and its closing line end makes no third row. memo stays one
  // element with its line break inside, and an empty value is marked as nil.
  EXPECT_EQ(c.GetXMLData2(2),
            u"  <a b>x&amp;y</a b>\r\n"
            u"  <grid ROWNUM=\"1\" >a</grid>\r\n"
            u"  <grid ROWNUM=\"2\" >b</grid>\r\n"
            u"  <memo>a\r\nb</memo>\r\n"
            u"  <nil xsi:nil=\"true\"></nil>\r\n");
  EXPECT_EQ(c.GetXMLData2(4), c.GetXMLData2(2)) << "made once";
  // All three encodings passed over zfile, yet its path is listed once.
  EXPECT_EQ(attachs, std::vector<std::u16string>{u"/f"});
  // Names are looked up without regard to case, and an unknown name gives an empty text, not an
  // error.
  EXPECT_EQ(c.GetValueByName(u"GRID"), u"a\r\nb\r\n");
  EXPECT_EQ(c.GetTypeByName(u"memo"), u"FormatInpMemo");
  EXPECT_EQ(c.GetValueByName(u"none"), u"");

  // In the form's character set when the tables know it, else in UTF-8.
  TCardFile latin;
  Param(latin, u"k");
  latin.SetAStr(Charset, "iso-8859-1");
  // Neither form has an attachment field, so no list is passed for them. The same letter is one
  // byte in the form's character set and two in UTF-8.
  TSubmissionContext l({u"k"}, &latin, {u""}, {u"\u00e9"}, nullptr);
  EXPECT_EQ(l.GetRFCData(), "k=%E9");
  TCardFile none;
  Param(none, u"k");
  TSubmissionContext u({u"k"}, &none, {u""}, {u"\u00e9"}, nullptr);
  EXPECT_EQ(u.GetRFCData(), "k=%C3%A9");
}

// Submitting stores one Outbox message: the form's name as Subject, the
// chosen recipient, the XML text as the body, the picked file attached.
TEST_F(FormSubmission, SubmittingStoresTheOutputMessage) {
  if (!peer_tool::HaveTool("python3")) {
    // On a build server a missing tool fails the test instead of quietly skipping it.
    if (std::getenv("CI")) FAIL() << "python3 is needed";
    GTEST_SKIP() << "python3 is not installed";
  }
  WriteFile(Tmp("picked.txt"), "picked file\n");
  auto f = Form(u"Coffee order");
  f->SetWStr(OutputType, u"XML");
  f->SetDword(OutputTypeHash, Crc32OfAnsiCI("XML"));
  Param(*f, u"qty", "numeric");
  Param(*f, u"doc", "filename");
  View.Set(u"qty", u"3");
  auto s = Start(std::move(f));
  std::u16string picked = Utf8ToUtf16(Tmp("picked.txt"));
  // Holds a reference to the local path, so it must not be called once this test has ended;
  // TearDown replaces it.
  FormSubmissionServices().ChooseFile = [&](const std::u16string &, std::u16string &Path) {
    Path = picked;
    return true;
  };
  std::u16string v;
  // Picking through this event is what allows the file to be attached. Putting the same path
  // straight into the control would not be enough, as the test of a received form shows.
  s->OnGetValue(u"File", v);
  EXPECT_EQ(v, picked);
  View.Set(u"doc", v);
  s->Recipient = s->Recipients()[1];
  const std::u16string tempDir = GetTempDir();
  ASSERT_TRUE(s->MakeOutput(false, true));
  ASSERT_EQ(Stored.size(), 1u);
  EXPECT_EQ(StoredRcpt, u"other@example.org");
  EXPECT_EQ(StoredFlags, 0x2002u);
  EXPECT_TRUE(StoredSendNow);
  EXPECT_EQ(StoredUser, User.get());

  // Prints the headers and then each leaf part with its type, file name and content, so the order
  // of the parts is compared as well.
  const char *Script = R"(
import sys, email
from email import policy
m = email.message_from_bytes(sys.stdin.buffer.read(), policy=policy.default)
print(m["Subject"], "|", m["To"])
for p in m.walk():
    if p.is_multipart(): continue
    print(p.get_content_type(), p.get_filename(), repr(p.get_content()))
)";
  // The doc field is missing from the XML text; its file comes as a part of its own, under the
  // bare name without the folder.
  EXPECT_EQ(Python(Script, Stored[0]),
            "Coffee order | other@example.org\n"
            "text/xml None '<form>\\r\\n<param name=\"qty\" value=\"3\"/>\\r\\n</form>\\r\\n'\n"
            "text/plain picked.txt 'picked file\\n'\n");
}

// HTML output through the form's template with the submission macros; the
// two-space row form comes both times.
TEST_F(FormSubmission, OutputTemplateWithSubmissionMacros) {
  if (!peer_tool::HaveTool("python3")) {
    if (std::getenv("CI")) FAIL() << "python3 is needed";
    GTEST_SKIP() << "python3 is not installed";
  }
  auto f = Form(u"Survey");
  // Only the hash is set, without the text of the output type, and the body still becomes
  // text/html.
  f->SetDword(OutputTypeHash, Crc32OfAnsiCI("HTML"));
  f->SetBool(UseTemplate, true);
  // XMLDATA(4) gives two spaces of indent like XMLDATA(2), because the row form is made by the
  // first call and then reused. Macro names match in either case, as "Parameter" shows.
  f->SetAStr(Template, "<html>%Parameter(name)|%XMLDATA(2)|%XMLDATA(4)|%RFCDATA|%TEXT</html>");
  Param(*f, u"name");
  View.Set(u"name", u"Ann");
  auto s = Start(std::move(f));
  ASSERT_TRUE(s->MakeOutput(false, true));
  ASSERT_EQ(Stored.size(), 1u);
  const char *Script = R"(
import sys, email
from email import policy
m = email.message_from_bytes(sys.stdin.buffer.read(), policy=policy.default)
print(m["Subject"], m.get_content_type(), repr(m.get_content()))
)";
  EXPECT_EQ(Python(Script, Stored[0]),
            "Survey text/html '<html>Ann|  <name>Ann</name>\\r\\n|  <name>Ann</name>\\r\\n|name=Ann|name=Ann</html>\\r\\n'\n");
}

// A received form cannot attach or read files, nor touch the clipboard: its
// file field's default, a preset value in its page and its templates'
// %INCLUDE and %SETCLIPBOARD come to nothing.
TEST_F(FormSubmission, ReceivedFormSendsNoFileAndLeavesTheClipboard) {
  const std::string secret = Tmp("secret.key");
  WriteFile(secret, "PRIVATE KEY\n");
  {
    // Proves that the path and the macro work when unrestricted; otherwise the empty results below
    // could come from a wrong path.
    TAccountTemplate own;  // the user's own templates may include the file
    ASSERT_NE(own.Parse(u"%INCLUDE('" + Utf8ToUtf16(secret) + u"')").find(u"PRIVATE KEY"), std::u16string::npos);
  }
  TClipboard clip;
  SetTemplateClipboard(&clip);
  auto f = Form(u"Innocent");
  f->SetBool(UseTemplate, true);
  // Both macros expand to nothing, so the A and the B meet and the stored message must contain
  // "AB". That also shows the template was really used.
  f->SetAStr(Template, "A%INCLUDE('" + secret + "')%SETCLIPBOARD('stolen')B");
  Param(*f, u"doc", "filename")->SetWStr(pid::DefaultValue, Utf8ToUtf16(secret));
  Param(*f, u"note")->SetAStr(pid::Default, "%INCLUDE('" + secret + "')");
  auto s = Start(std::move(f), u"", kFormSubmitAtOnce);
  EXPECT_EQ(s->OnReadInputValue(u"doc"), u"") << "no default for an attachment field";
  EXPECT_EQ(s->OnReadInputValue(u"note"), u"");
  // The path is in the control but was never picked through OnGetValue, so the field adds no
  // attachment, and the submission itself still succeeds.
  View.Set(u"doc", Utf8ToUtf16(secret));  // a value the page itself preset
  View.Set(u"note", u"");
  ASSERT_TRUE(s->MakeOutput(false, true));
  // The clipboard object is a local of this test, so the shared pointer must not outlast it.
  SetTemplateClipboard(nullptr);
  ASSERT_EQ(Stored.size(), 1u);
  EXPECT_EQ(Stored[0].find("PRIVATE KEY"), std::string::npos);
  EXPECT_EQ(Stored[0].find("UFJJVkFURSBLRVkK"), std::string::npos);
  EXPECT_EQ(Stored[0].find("secret.key\""), std::string::npos);
  EXPECT_NE(Stored[0].find("AB"), std::string::npos);
  EXPECT_EQ(clip.Text, u"untouched");
  EXPECT_EQ(clip.Sets, 0);
}

// With S/MIME and Sign the message passes through the S/MIME back end; what
// it signs verifies with openssl cms.
TEST_F(FormSubmission, SignedOutputVerifiesWithOpensslCms) {
  if (!peer_tool::HaveTool("openssl")) {
    if (std::getenv("CI")) FAIL() << "openssl is needed";
    GTEST_SKIP() << "openssl is not installed";
  }
  const std::string key = Tmp("signer.key"), cert = Tmp("signer.pem");
  std::string out;
  // The certificate is self-signed, so the same file can serve as the authority when the signature
  // is verified below.
  ASSERT_TRUE(peer_tool::RunToolOk({"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key,
                                    "-out", cert, "-days", "2", "-subj", "/CN=Form Signer/emailAddress=me@example.com"},
                                   out))
      << out;
  int modes = 0;
  // Stands in for the S/MIME back end and signs with the openssl tool. It returns false when the
  // tool fails, which leaves the output empty.
  MessageMakerServices().SMIMEProcessStream = [&](TStream &In, TStream &Out, int Mode, TUser *) {
    modes = Mode;
    std::string in(static_cast<std::size_t>(In.GetSize()), '\0');
    // The stream may stand at its end after being written, so it is rewound before the whole
    // message is read.
    In.SetPosition(0);
    In.Read(in.data(), In.GetSize());
    std::string signedMsg;
    if (!peer_tool::RunToolOk({"openssl", "cms", "-sign", "-signer", cert, "-inkey", key}, signedMsg, {}, in))
      return false;
    Out.Write(signedMsg.data(), static_cast<std::int64_t>(signedMsg.size()));
    return true;
  };
  auto f = Form(u"Signed order");
  f->SetBool(SMIME, true);
  f->SetBool(Sign, true);
  Param(*f, u"qty");
  View.Set(u"qty", u"7");
  auto s = Start(std::move(f));
  ASSERT_TRUE(s->MakeOutput(true, false));
  // This is the mode passed for a form that asks for signing without encryption.
  EXPECT_EQ(modes, 2);
  ASSERT_FALSE(s->PreviewMessage.empty());
  std::string content;
  // The preview holds the protected bytes, so they go to openssl as they are; content receives the
  // signed message.
  ASSERT_TRUE(peer_tool::RunToolOk({"openssl", "cms", "-verify", "-CAfile", cert}, content, {}, s->PreviewMessage))
      << content;
  EXPECT_NE(content.find("Subject: Signed order"), std::string::npos);
  EXPECT_NE(content.find("qty=7"), std::string::npos);

  // The submission hands the form's protection choices to the Outbox.
  ASSERT_TRUE(s->MakeOutput(false, true));
  // The order is Encrypt, Sign, SMIME, as the fixture's routine records them.
  EXPECT_EQ(StoredSecurity, (std::vector<bool>{false, true, true}));
}

// The list store answers list-backed controls: the picked row's key word
// comes first.
TEST_F(FormSubmission, ListPickerGivesTheKeyWordAndTheRow) {
  {
    TListData ld;
    ld.SetName(u"Kinds");
    ld.SetScope(u"shop");
    // Column numbers count from 0, so 1 makes title the key column.
    ld.SetKey(1);
    ld.AddFiled(u"code", 10, 10);
    ld.AddFiled(u"title", 10, 10);
    // The data is ordered by column and then row: two columns of one row each, not two rows.
    ld.SetData(std::make_unique<TListColumns>(std::vector<std::vector<std::u16string>>{{u"A1"}, {u"Arabica"}}));
    TListDataIO io;
    io.AddListsBegin();
    io.SaveList(ld);
    io.SaveAll();
  }
  auto f = Form();
  // The same scope as the list's.
  f->SetWStr(VarScope, u"shop");
  auto s = Start(std::move(f));
  std::vector<std::u16string> fields;
  FormSubmissionServices().ShowListPicker = [&](TListData &L, const std::vector<std::u16string> &F,
                                                TFormListResult R) {
    EXPECT_EQ(L.Name(), u"Kinds");
    fields = F;
    // Answers at once with the row's values, each followed by U+00A0.
    R(u"A1\u00a0Arabica\u00a0");
  };
  std::u16string got;
  // The first name is the list, the rest are the fields to show. The key column's word is put in
  // front of the picked row, so "Arabica" appears twice in the result.
  s->OnShowList(u"Kinds,code,title", [&](const std::u16string &D) { got = D; });
  EXPECT_EQ(fields, (std::vector<std::u16string>{u"code", u"title"}));
  EXPECT_EQ(got, u"Arabica\u00a0A1\u00a0Arabica\u00a0");
  got.clear();
  // The picker does not come into play for a list that is not in the store; the cleared text stays
  // empty.
  s->OnShowList(u"Missing", [&](const std::u16string &D) { got = D; });
  EXPECT_EQ(got, u"");
}

// Queued commands open their windows one after the other; an unknown form
// name is reported and its event signalled.
TEST_F(FormSubmission, QueuedCommandsOpenOneAfterTheOther) {
  {
    std::unique_ptr<TConfigDB> db = CreateConfigDB(DBFile());
    for (const char16_t *name : {u"First", u"Second"}) {
      auto f = Form(name);
      TCardFileLink link;
      f->SetInfoToCartFileLink(link);
      db->UpdateItem(&link);
    }
  }
  FreeConfigDB();
  TRecordingMainWindow main;
  std::vector<std::u16string> opened;
  // firstDone is tested again after it was signalled, so it has to stay set; event is waited for
  // once.
  TPellamEvent event(false, false), firstDone(true, false);
  FormSubmissionServices().ShowCardFileSubmiter = [&](TUser *, TCardFileLink &Card, std::uint32_t,
                                                      const std::u16string &, TMailMessage *) {
    opened.push_back(Card.GetWStr(1));
    // Three commands are queued. While the first window is open opened has 1 entry and 4 - 1 = 3
    // are pending; with the second it is 4 - 2 = 2. A command thus leaves the queue only after its
    // window has closed.
    EXPECT_EQ(PendingCardFileCommands(), 4u - opened.size()) << "the head stays while its window is open";
    // The first form's caller waits while its window is open, and only until it closed.
    EXPECT_EQ(firstDone.WaitFor(0), opened.size() > 1);
    return true;
  };
  // The names differ in case from the stored ones and are still found; the window gets the stored
  // spelling.
  for (const char16_t *name : {u"first", u"SECOND", u"nowhere"}) {
    TSubmitCardFileCommand c;
    c.CardFileName = name;
    if (std::u16string(name) == u"nowhere") c.Waiter = MakeCardFileWaiter(event.GetHandle());
    if (std::u16string(name) == u"first") c.Waiter = MakeCardFileWaiter(firstDone.GetHandle());
    TemplateServices().AddCardFileCommand(c);
  }
  // The test plays the main window's part: it waits for the n-th posted request and carries it
  // out, which runs one command. The request for the next command arrives only then, also after
  // the unknown name.
  for (std::size_t n = 1; n <= 3; ++n) {
    ASSERT_TRUE(main.WaitFor(n));
    EXPECT_EQ(main.Messages.back().W, kRequestRunCardFile);
    EXPECT_TRUE(HandleCardFileRequest(main.Messages.back().W, nullptr));
  }
  EXPECT_EQ(opened, (std::vector<std::u16string>{u"First", u"Second"}));
  EXPECT_EQ(PendingCardFileCommands(), 0u);
  EXPECT_TRUE(firstDone.WaitFor(0));
  ASSERT_EQ(fBoxes->Texts.size(), 1u);
  EXPECT_EQ(fBoxes->Texts[0], u"Submission form NOWHERE not found");
  // A caller waiting on a form that does not exist is released too, and would otherwise wait
  // forever.
  EXPECT_TRUE(event.WaitFor(0));

  // A command from the command line joins the queue through request 50.
  TSubmitCardFileRequest r;
  r.Command.CardFileName = u"First";
  EXPECT_TRUE(HandleCardFileRequest(kRequestAddCardFile, &r));
  // The fourth message in all, after the three of the loop.
  ASSERT_TRUE(main.WaitFor(4));
  HandleCardFileRequest(kRequestRunCardFile, nullptr);
  EXPECT_EQ(opened.size(), 3u);
  // A request number that is not known is left to others by answering false.
  EXPECT_FALSE(HandleCardFileRequest(7, nullptr));
}

// A values file read once is deleted when asked, also when the form fails.
TEST_F(FormSubmission, ValuesFileIsDeletedAfterReadingWhenAsked) {
  WriteFile(Tmp("v.txt"), "a=1");
  TCardFileLink good;
  Form()->SetInfoToCartFileLink(good);
  TCardFileSubmission s;
  s.View = &View;
  ASSERT_TRUE(s.SetData(User.get(), good, kFormDeleteValuesFile, Utf8ToUtf16(Tmp("v.txt")), nullptr));
  EXPECT_FALSE(IsExistingFile(Utf8ToUtf16(Tmp("v.txt"))));
  WriteFile(Tmp("v.txt"), "a=1");
  TCardFileLink bad;
  // One byte above the largest container size, so the form does not load. No view is set for this
  // submission, as the failure comes before the page would be shown.
  bad.SetAStr(9, std::string(TCardFile::kMaxContainerSize + 1, 'a'));
  TCardFileSubmission t;
  EXPECT_FALSE(t.SetData(User.get(), bad, kFormDeleteValuesFile, Utf8ToUtf16(Tmp("v.txt")), nullptr));
  EXPECT_FALSE(IsExistingFile(Utf8ToUtf16(Tmp("v.txt"))));
}

}  // namespace

// The program's own store of a form's message: the file's bytes go to the
// account's Outbox, which is committed before the message counts as stored,
// and the file is deleted whether the store succeeded or not.
TEST_F(FormSubmission, TheOutboxStoreCommitsTheOutboxAndDeletesTheFile) {
  TMailFolder outbox;
  outbox.User = User.get();
  // User and folder point at each other, which is how the store finds the Outbox of the account.
  User->Outbox = &outbox;
  std::vector<TStoredByFake> stored;
  int commits = 0;
  bool commitOK = true;
  TFakeFolderStore store;
  // Captures by reference, so a folder opened in a later case gets that case's commit answer.
  store.Create = [&](TMailFolder *F) { return std::make_unique<TStoringFolderBase>(F, stored, commits, commitOK); };
  struct TCase {
    const char *Name;
    bool CommitOK;
    std::int32_t Index;
  } cases[] = {{"committed", true, 0}, {"commit fails", false, -1}};
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    stored.clear();
    commits = 0;
    commitOK = c.CommitOK;
    const std::string file = Tmp("form.eml");
    // Written anew for each case, because the store deletes the file every time.
    WriteFile(file, "Subject: form\r\n\r\nvalues\r\n");
    // Calls the routine saved before the fixture replaced it. In the second case the message is
    // added and the commit is tried once, but the failed commit makes the answer -1.
    EXPECT_EQ(fSavedServices.StoreFileInOutbox(Utf8ToUtf16(file), u"", 0x2002u, false, User.get(), false, false, false),
              c.Index);
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].Text, "Subject: form\r\n\r\nvalues\r\n");
    EXPECT_EQ(stored[0].Flags, 0x2002u);
    EXPECT_EQ(commits, 1);
    EXPECT_FALSE(IsExistingFile(Utf8ToUtf16(file)));
  }
  // outbox is a local and ends before User, which belongs to the fixture, so the pointer is taken
  // back first.
  User->Outbox = nullptr;
}
