// The plain-text body adapter offscreen: caret marks, signatures, the
// content's charset, taking over another adapter's text, and parameters.

#include "composer/ui/plain_text_edit_ctl.h"

#include <gtest/gtest.h>

#include <QWidget>

#include "foundation/streams.h"
#include "msgformat/charset_converters.h"
#include "msgformat/charset_registry.h"
#include "platform/utf.h"
#include "texteditor/editor_control.h"
#include "texteditor/text_caret.h"
#include "texteditor/spell/real_dictionary_test_support.h"
#include "tests/support/message_pump.h"

#include <QCoreApplication>

namespace {

// Plays the window the adapter is built for. ChosenCharset reads the field at each call, so a test
// can switch the charset after the adapter exists.
class THost : public TEditCtlHost {
public:
  std::u16string HeaderGridText() override { return u"To: a@example.org"; }
  TAbstractXLAT *ChosenCharset() override { return Chosen; }
  std::u16string NowText(bool) override { return u""; }
  // Null means no charset was chosen; the charset test expects "utf-8" in that state.
  TAbstractXLAT *Chosen = nullptr;
};

// Member order matters: Ctl is built from the addresses of Host and Panel, so both must come
// before it, and they outlive it because members are destroyed in reverse order.
struct TFixture {
  THost Host;
  QWidget Panel;
  TPlainTextEditCtl Ctl{&Host, &Panel};
  int Modified = 0;
  // The callback holds this fixture's address, so a fixture must stay where it was made.
  TFixture() {
    Ctl.OnModified = [this] { ++Modified; };
  }
  TDizezAdW &E() { return Ctl.Editor(); }
};

TEST(PlainTextEditCtl, CaretMarksPlaceTheCaretAndNeverReachTheEditor) {
  TFixture f;
  f.Ctl.SetTextW(u"Dear \x01" u"Ann,\r\n\r\nsee y\x01ou", false);
  EXPECT_EQ(f.Ctl.GetTextW(false), u"Dear Ann,\r\n\r\nsee you");
  EXPECT_EQ(f.E().Caret().LineIndex(), 2);
  EXPECT_EQ(f.E().Caret().CharPos(), 5);
  EXPECT_FALSE(f.Ctl.IsModified());
  EXPECT_FALSE(f.Ctl.GetTempModify());
  // Without a mark the caret goes to the start instead of staying at its former place.
  f.Ctl.SetTextW(u"no marks", false);
  EXPECT_EQ(f.E().Caret().LineIndex(), 0);
  EXPECT_EQ(f.E().Caret().CharPos(), 0);
  // A template's mark puts the caret inside the inserted text.
  f.Ctl.SetTextW(u"ab", false);
  // The caret stands between "a" and "b"; with "XY" before the mark it ends at 1 + 2 = 3. The line
  // breaks closing the template are dropped, which keeps "b" on the same line.
  f.E().Caret().MoveSilent(0, 1);
  f.Ctl.InsertQT(u"XY\x01Z\r\n\r\n", false, false);
  EXPECT_EQ(f.Ctl.GetTextW(false), u"aXYZb");
  EXPECT_EQ(f.E().Caret().CharPos(), 3);
  // With Clean set, the template replaces the whole text instead of going in at the caret.
  f.Ctl.InsertQT(u"one\r\nt\x01wo", false, true);
  EXPECT_EQ(f.Ctl.GetTextW(false), u"one\r\ntwo");
  EXPECT_EQ(f.E().Caret().LineIndex(), 1);
  EXPECT_EQ(f.E().Caret().CharPos(), 1);
}

TEST(PlainTextEditCtl, SignaturesGoBelowTheSeparator) {
  struct Case {
    const char16_t *Doc, *Sig, *Want;
  } cases[] = {
      // The last line is the separator: the signature starts on the next line.
      {u"Hello\r\n-- ", u"Ann", u"Hello\r\n-- \r\nAnn"},
      // An old signature goes, its separator stays.
      {u"Hello\r\n-- \r\nOld\r\nsig", u"New\r\n", u"Hello\r\n-- \r\nNew"},
      // No separator yet: one is put before the signature.
      {u"Hello", u"Ann", u"Hello\r\n-- \r\nAnn"},
      // The signature brings its own.
      {u"Hello", u"-- \r\nAnn", u"Hello\r\n-- \r\nAnn"},
  };
  for (const auto &c : cases) {
    // A new fixture for each row keeps text and caret of one case out of the next.
    TFixture f;
    f.Ctl.SetTextW(c.Doc, false);
    f.Ctl.InsertQT(c.Sig, true, false);
    EXPECT_EQ(Utf16ToUtf8(f.Ctl.GetTextW(false)), Utf16ToUtf8(c.Want)) << Utf16ToUtf8(c.Doc);
  }
}

TEST(PlainTextEditCtl, ContentCharsetFollowsTheTextAndTheChoice) {
  TFixture f;
  f.Host.Chosen = GetXlatByName("iso-8859-1");
  f.Ctl.SetTextW(u"plain ASCII", false);
  TEditContent ascii;
  f.Ctl.GetContent(ascii);
  ASSERT_EQ(ascii.Text.size(), 1u);
  // Pure ASCII text is given no charset name, even though one is chosen.
  EXPECT_EQ(ascii.Text[0]->GetAStr(ecpCharset), "");
  EXPECT_EQ(ascii.Text[0]->fDataStream.DataString(), "plain ASCII");
  f.Ctl.SetTextW(u"Gr\u00FC\u00DFe", false);
  TEditContent latin;
  f.Ctl.GetContent(latin);
  // ISO-8859-1 has one byte for each of these letters. The literal is split because "e" would
  // count as a hex digit after \xDF.
  EXPECT_EQ(latin.Text[0]->fDataStream.DataString(), "Gr\xFC\xDF" "e");
  EXPECT_EQ(latin.Text[0]->GetAStr(ecpCharset), f.Host.Chosen->Charset);
  f.Ctl.SetTextW(u"\u65E5\u672C\u8A9E", false);
  TEditContent cjk;
  // Text the chosen charset can't hold makes GetContent throw; the choice itself stays in force,
  // as the next check shows.
  EXPECT_THROW(f.Ctl.GetContent(cjk), ECannotEncodeEx);
  EXPECT_EQ(f.Ctl.GetCharset(), f.Host.Chosen->Charset);
  f.Host.Chosen = nullptr;
  EXPECT_EQ(f.Ctl.GetCharset(), "utf-8");
  EXPECT_EQ(f.Ctl.GetTextCodePage(), 0);
}

TEST(PlainTextEditCtl, AssignTakesTextCaretAndBlanksNonBreakingSpaces) {
  TFixture from, to;
  from.Ctl.SetTextW(u"a\u00A0b\r\nline\x01 two", false);
  to.Ctl.Assign(from.Ctl);
  EXPECT_EQ(to.Ctl.GetTextW(false), u"a b\r\nline two");
  EXPECT_EQ(to.E().Caret().LineIndex(), 1);
  EXPECT_EQ(to.E().Caret().CharPos(), 4);
  // Unlike SetTextW, Assign leaves the text modified and calls OnModified, while the temporary
  // flag stays clear.
  EXPECT_TRUE(to.Ctl.IsModified());
  EXPECT_FALSE(to.Ctl.GetTempModify());
  EXPECT_GT(to.Modified, 0);
}

TEST(PlainTextEditCtl, CommandsParametersAndFeatures) {
  TFixture f;
  f.Ctl.SetTextW(u"abc", false);
  f.Ctl.ProcessCommand(ecmPasteNoFormat);
  EXPECT_EQ(f.Ctl.GetTextW(false), u"abc");
  f.Ctl.ProcessCommand(ecmSelectAll);
  f.Ctl.ProcessCommand(ecmUpperCase);
  EXPECT_EQ(f.Ctl.GetTextW(false), u"ABC");
  EXPECT_TRUE(f.Ctl.GetTempModify());
  EXPECT_EQ(f.Ctl.GetParameter(ecpCanUndo), 1);
  f.Ctl.ProcessCommand(ecmUndo);
  EXPECT_EQ(f.Ctl.GetTextW(false), u"abc");
  // Adding 0x80 to the parameter number doesn't change the answer here: after the undo there is a
  // step to redo.
  EXPECT_EQ(f.Ctl.GetParameter(ecpCanRedo | 0x80), 1);
  // The parameter has the opposite sense of the editor's state: insert mode 0 is overwrite mode
  // on.
  EXPECT_TRUE(f.Ctl.SetParameter(ecpInsertMode, 0));
  EXPECT_TRUE(f.E().OverwriteMode());
  EXPECT_EQ(f.Ctl.GetParameter(ecpInsertMode), 0);
  EXPECT_FALSE(f.Ctl.SetParameter(ecpCanRedo, 1));
  EXPECT_EQ(f.Ctl.GetParameter(100), 0);
  // Read beforehand, so the check holds whichever way the option stands by default.
  const bool wrap = f.E().GetOption(meoAutoWrap);
  f.Ctl.ProcessCommand(ecmoAutoWrap);
  EXPECT_EQ(f.Ctl.GetParameter(ecpAutowrap), !wrap);
  EXPECT_TRUE(f.Ctl.SupportFeature(sfSupportedBlockTypes));
  EXPECT_FALSE(f.Ctl.SupportFeature(sfFont));
  EXPECT_FALSE(f.Ctl.SupportsHTML());
  f.Ctl.SetModified(true);
  EXPECT_TRUE(f.Ctl.IsModified());
  EXPECT_TRUE(f.Ctl.GetTempModify());
  f.Ctl.SetModified(false);
  EXPECT_FALSE(f.Ctl.IsModified());
}

}  // namespace

// Automatic spelling set on the adapter reaches its editor: a word typed
// that no dictionary knows is marked.
TEST(PlainTextEditCtl, AutomaticSpellingMarksAMisspeltWordAsOneTypes) {
  NEED_HUNSPELL_DICTIONARY("en_US");
  TRealDictionaryCentre Centre;
  TFixture f;
  f.E().SetSpellLanguages(u"AM");
  ASSERT_TRUE(f.Ctl.SetParameter(ecpAutoSpellCheck, 1));
  EXPECT_TRUE(f.E().AutoSpellcheck());
  EXPECT_EQ(f.Ctl.GetParameter(ecpAutoSpellCheck), 1);
  // Position 5 used below lies inside "thre", which takes up 4 to 7 counted from zero.
  f.E().InsertText(u"one thre");
  std::u16string Word;
  // Marking may come later than the typing, so events are processed until GetSpellInfo returns
  // false; Word must then hold the marked word.
  PumpMessagesUntil([&] {
    QCoreApplication::processEvents();
    return !f.E().GetSpellInfo(0, 5, Word);
  });
  EXPECT_EQ(Word, u"thre");
  ASSERT_TRUE(f.Ctl.SetParameter(ecpAutoSpellCheck, 0));
  EXPECT_FALSE(f.E().AutoSpellcheck());
}
