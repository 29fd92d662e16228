/*
 * Drives the plain-text edit driver mostly through the general TEditDriver interface and reaches
 * for the concrete TTxtDriver only to look at its widget, its editor or its clock hook. The
 * fixture creates a fresh driver on a host widget for each test and calls AfterCreate before
 * anything else. Commands and properties are checked in two ways: by the macro name that a
 * recording commander receives, or by the text left in the control. The last test builds its own
 * panel, because there the order of destruction is what is checked.
 */
#include "composer/ui/txt_driver.h"

#include <gtest/gtest.h>

#include <QWidget>

#include "composer/edit_driver_test_support.h"
#include "texteditor/editor_control.h"
#include "texteditor/ui/dizezad_widget.h"
#include "uidef/model/ident_cache.h"

namespace {

namespace ED = EditDrv;

// Takes every macro and records its name.
class TRecordingCommander : public TEditTextCommander {
public:
  explicit TRecordingCommander(std::vector<std::u16string> &Into) : fInto(Into) {}
  bool ExecuteMacro(const std::u16string &Macro, const TStringList *, TStringList *) override {
    fInto.push_back(Macro);
    return true;
  }

private:
  // Held by reference, so clearing the fixture's vector between two cases also empties what the
  // commander has recorded.
  std::vector<std::u16string> &fInto;
};

class TTxtDriverTest : public ::testing::Test {
protected:
  void SetUp() override {
    driver = CreateEditDriver(u"txt", &host, &host, nullptr);
    // A fatal failure in SetUp makes gtest skip the test body, so the bodies may use driver and
    // txt without checking them.
    ASSERT_NE(driver, nullptr);
    driver->AfterCreate();
    txt = dynamic_cast<TTxtDriver *>(driver.get());
    ASSERT_NE(txt, nullptr);
  }
  // Tests that check the text itself do not call this, since the recorder takes each macro in
  // place of the editor.
  void Record() { txt->Editor().AddCommander(std::make_unique<TRecordingCommander>(macros)); }
  // Declared before the driver, so it is destroyed after it: the driver goes while its parent
  // widget still exists.
  QWidget host;
  std::unique_ptr<TEditDriver> driver;
  // The same object as driver, seen as its concrete type; it owns nothing.
  TTxtDriver *txt = nullptr;
  std::vector<std::u16string> macros;
};

TEST_F(TTxtDriverTest, IsTheRegisteredTxtDriver) {
  EXPECT_EQ(driver->EditorID(), TxtDriverIndex());
  EXPECT_EQ(EditDriverRegistry()[TxtDriverIndex()].name, "Txt");
  // The kind is looked up without regard to case.
  EXPECT_NE(CreateEditDriver(u"TXT", &host, &host, nullptr), nullptr);
  EXPECT_EQ(driver->GetMenuItems(), (std::vector<std::uint32_t>{UIIdentOf(u"alignleft"), UIIdentOf(u"aligncenter"),
                                                                UIIdentOf(u"alignright"), UIIdentOf(u"alignjustify")}));
  EXPECT_EQ(driver->GetStatusItems(), (std::vector<std::uint32_t>{6}));
  EXPECT_EQ(driver->GetEditCtl(), txt->Widget());
  EXPECT_EQ(txt->Widget()->parentWidget(), &host);
  for (int f : {ED::sfPasteFormated, ED::sfFormat, ED::sfWrap, ED::sfReverseSearch, ED::sfSupportedBlockTypes})
    EXPECT_TRUE(driver->SupportFeature(f)) << f;
  for (int f : {ED::sfRedo, ED::sfFont, ED::sfHTMLObjects, ED::sfLoadHTML}) EXPECT_FALSE(driver->SupportFeature(f)) << f;
  EXPECT_EQ(driver->SupportedBlockTypes(), (std::vector<int>{btStream, btColumn, btLine}));
}

TEST_F(TTxtDriverTest, AssignFromAnHtmlDriverGivesItsPlainText) {
  TFakeEditDriver html(true);
  html.Text = u"plain words";
  // The markup differs from Text, so a driver that took the HTML side would show tags in the
  // result.
  html.Html = u"<p><b>plain</b> words</p>";
  html.Charset = "utf-8";
  html.Caret = 5;
  driver->Assign(html);
  EXPECT_EQ(driver->GetTextW(false), u"plain words");
  EXPECT_EQ(driver->GetCharset(), "");
}

TEST_F(TTxtDriverTest, AssignFromItKeepsTheCaretAtTheStart) {
  driver->SetTextW(u"first line", false);
  // The caret is moved off the start, yet the position the driver reports, and the one Assign
  // carries over, is 0.
  txt->Editor().Caret().MoveSilent(0, 6);
  EXPECT_EQ(driver->GetCarretPos(), 0);
  auto other = CreateEditDriver(u"txt", &host, &host, nullptr);
  other->AfterCreate();
  other->Assign(*driver);
  EXPECT_EQ(other->GetTextW(false), u"first line");
  EXPECT_EQ(other->GetCarretPos(), 0);
}

TEST_F(TTxtDriverTest, BodyIsUtf16Bytes) {
  driver->SetTextW(u"\u00E4b", false);
  bool html = true;
  auto body = driver->GetBodyW(html);
  EXPECT_TRUE(html);
  // Each character is two bytes, low byte first: U+00E4 gives E4 00 and b gives 62 00. The
  // explicit length 4 is needed because the literal holds zero bytes.
  EXPECT_EQ(body->DataString(), std::string("\xE4\0b\0", 4));
  TDriverFiles files;
  TMemoryStream in(std::string("x\0y\0", 4));
  // Left at its end, so the driver must take the whole stream and not just what follows the
  // current position.
  in.Seek(0, soEnd);
  driver->SetBodyDateW(in, true, files);
  EXPECT_EQ(driver->GetTextW(true), u"xy");
}

TEST_F(TTxtDriverTest, CommandsRunTheControlsMacros) {
  // The search dialog is shared by the whole process, so it is put back at the end of the test.
  const TDriverSearchDialog saved = DriverSearchDialog();
  int dialogs = 0;
  // Counts its calls and answers 2. The count must still be 0 at the end, which shows that find
  // and replace go to the editor's macros and not to this dialog.
  SetDriverSearchDialog([&](TEditDriver &, bool) { return ++dialogs, 2; });
  Record();
  // The last case sets the top bit over ecmFind and expects the same macro, so that bit must not
  // change which command runs.
  struct TCase {
    int Command;
    const char16_t *Macro;
  } cases[] = {
      {ED::ecmFind, u"StartSearch"},        {ED::ecmReplace, u"StartReplace"},
      {ED::ecmCopyTo, u"BlockWrite"},       {ED::ecmPasteFrom, u"BlockRead"},
      {ED::ecmFormatLeft, u"FormatLeft"},   {ED::ecmFormatRight, u"FormatRight"},
      {ED::ecmFormatCenter, u"FormatCenter"}, {ED::ecmFormatJustify, u"FormatJustify"},
      {ED::ecmPaste, u"Paste"},             {static_cast<int>(0x80000000u | ED::ecmFind), u"StartSearch"},
  };
  for (const TCase &c : cases) {
    macros.clear();
    driver->ProcessCommand(c.Command);
    EXPECT_EQ(macros, (std::vector<std::u16string>{c.Macro})) << c.Command;
  }
  macros.clear();
  // These two commands are handled without a macro, or not at all; either way the recorder must
  // stay empty.
  driver->ProcessCommand(ED::ecmSetFocus);
  driver->ProcessCommand(ED::ecmInsertBr);
  EXPECT_TRUE(macros.empty());
  EXPECT_EQ(dialogs, 0);
  SetDriverSearchDialog(saved);
}

TEST_F(TTxtDriverTest, PropertiesRunTheirMacros) {
  Record();
  // Property and macro names differ in places, such as Searchagain and FindNext. One property is
  // given as a bare number and must run the same macro as Lowercase.
  struct TCase {
    std::uint32_t Property;
    const char16_t *Macro;
  } cases[] = {
      {UIIdentOf(u"CopyTo"), u"BlockWrite"},     {UIIdentOf(u"PasteFrom"), u"BlockRead"},
      {UIIdentOf(u"Search"), u"StartSearch"},    {UIIdentOf(u"Replace"), u"StartReplace"},
      {UIIdentOf(u"Searchagain"), u"FindNext"},  {UIIdentOf(u"ReverseSearch"), u"FindPrev"},
      {UIIdentOf(u"Evaluate"), u"Calculate"},    {UIIdentOf(u"Uppercase"), u"Uppercase"},
      {UIIdentOf(u"Lowercase"), u"Lowercase"},   {0xE377BB56u, u"Lowercase"},
      {UIIdentOf(u"Changecase"), u"InvertCase"}, {UIIdentOf(u"Capitalise"), u"Capitalize"},
      {UIIdentOf(u"Paste"), u"Paste"},
  };
  for (const TCase &c : cases) {
    macros.clear();
    driver->PropertyValueChanged(c.Property, 0);
    EXPECT_EQ(macros, (std::vector<std::u16string>{c.Macro})) << std::hex << c.Property;
  }
}

TEST_F(TTxtDriverTest, PropertiesActOnTheControl) {
  // Fixed texts replace the clock, so the inserted date and time can be compared exactly.
  txt->NowText = [](bool Date) { return std::u16string(Date ? u"[date]" : u"[time]"); };
  driver->SetTextW(u"abc", false);
  driver->PropertyValueChanged(UIIdentOf(u"SelectAll"), 0);
  EXPECT_TRUE(driver->SelectionVisible());
  driver->PropertyValueChanged(UIIdentOf(u"Delete"), 0);
  EXPECT_EQ(driver->GetTextW(false), u"");
  driver->PropertyValueChanged(UIIdentOf(u"InsertDate"), 0);
  driver->PropertyValueChanged(UIIdentOf(u"InsertTime"), 0);
  EXPECT_EQ(driver->GetTextW(false), u"[date][time]");
  driver->PropertyValueChanged(UIIdentOf(u"Undo"), 0);
  // Only a change is asked for, so the test does not fix how much one undo takes back; the redo
  // must then restore both insertions.
  EXPECT_NE(driver->GetTextW(false), u"[date][time]");
  driver->PropertyValueChanged(UIIdentOf(u"Redo"), 0);
  EXPECT_EQ(driver->GetTextW(false), u"[date][time]");
}

TEST_F(TTxtDriverTest, Parameters) {
  EXPECT_TRUE(driver->SetParameter(ED::ecpAutoSpellCheck, 1));
  EXPECT_TRUE(txt->Editor().AutoSpellcheck());
  // Setting this parameter reaches the editor, but reading it back through the driver gives 0.
  EXPECT_EQ(driver->GetParameter(ED::ecpAutoSpellCheck), 0);
  EXPECT_EQ(driver->GetParameter(ED::ecpLineOriented), 1);
  EXPECT_EQ(driver->GetParameter(static_cast<int>(0x80000000u | ED::ecpLineOriented)), 1);
  struct TCase {
    int Parameter, Option;
  } options[] = {{ED::ecpAutowrap, meoAutoWrap}, {ED::ecpAutoformat, meoAutoFormat},
                 {ED::ecpWrapJustify, meoFormatJustify}, {ED::ecpWantTab, meoWantTab}};
  // Each option is switched on and then off, so one of the two steps is a real change whatever the
  // default was.
  for (const TCase &c : options)
    for (int v : {1, 0}) {
      EXPECT_TRUE(driver->SetParameter(c.Parameter, v));
      EXPECT_EQ(txt->Editor().GetOption(c.Option), v != 0) << c.Parameter;
      EXPECT_EQ(driver->GetParameter(c.Parameter), v) << c.Parameter;
    }
  EXPECT_TRUE(driver->SetParameter(ED::ecpModified, 1));
  EXPECT_EQ(driver->GetParameter(ED::ecpModified), 1);
  EXPECT_TRUE(driver->IsModified());
  EXPECT_TRUE(driver->SetParameter(ED::ecpViewerProfile, 0));
  EXPECT_EQ(driver->GetParameter(ED::ecpViewerProfile), 0);
  // These two report state and cannot be set, so the call answers false.
  EXPECT_FALSE(driver->SetParameter(ED::ecpCanUndo, 1));
  EXPECT_FALSE(driver->SetParameter(ED::ecpInsertMode, 1));
  driver->SetTextW(u"x", false);
  // The value follows the selection: 0 with text but nothing selected, 1 after SelectAll.
  EXPECT_EQ(driver->GetParameter(ED::ecpCanPaste), 0);
  txt->Editor().SelectAll();
  EXPECT_EQ(driver->GetParameter(ED::ecpCanPaste), 1);
}

TEST_F(TTxtDriverTest, EventsReachTheHost) {
  int modified = 0, selections = 0;
  driver->OnModified = [&](TEditDriver &) { ++modified; };
  driver->OnSelectionChange = [&](TEditDriver &, void *, void *) { ++selections; };
  driver->InsertTextW(u"typed");
  // One insertion may raise the event more than once, so only its arrival is checked.
  EXPECT_GT(modified, 0);
  txt->Editor().SelectAll();
  EXPECT_GT(selections, 0);
  driver->BefoDestroy();
  EXPECT_EQ(driver->GetEditCtl(), nullptr);
}

TEST(TxtDriverLifetime, APanelFreedFirstTakesTheControlWithIt) {
  auto panel = std::make_unique<QWidget>();
  auto driver = CreateEditDriver(u"txt", panel.get(), panel.get(), nullptr);
  driver->AfterCreate();
  ASSERT_NE(driver->GetEditCtl(), nullptr);
  // Qt deletes a widget's children with it, so the control dies here while the driver lives on.
  // The driver must notice and answer null, and its own destruction below must not delete the
  // control a second time.
  panel.reset();
  EXPECT_EQ(driver->GetEditCtl(), nullptr);
  driver.reset();
}

}  // namespace
