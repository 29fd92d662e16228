/*
 * Adapts the plain-text editor widget to the interface shared by the message body editors.
 * Commands, parameters and caret positions are translated into calls on the widget's editor, and
 * the editor's events are passed back through the adapter's callbacks. Two modified flags run side
 * by side: the editor's own, and fTempModified, which loading and switching editors clear
 * separately. Template insertion is the most involved path, since it replaces signatures and
 * places the caret by marks in the template.
 */
#include "composer/ui/plain_text_edit_ctl.h"

#include <QEvent>
#include <QWidget>

#include "composer/ui/edit_panel.h"
#include "config/pref_viewer_pages.h"
#include "foundation/streams.h"
#include "foundation/text_utils.h"
#include "msgformat/charset_converters.h"
#include "msgformat/html_to_text.h"
#include "platform/utf.h"
#include "render/view/plain_text_html.h"
#include "texteditor/mail_lines.h"
#include "texteditor/spell/manual_speller.h"
#include "texteditor/text_caret.h"
#include "texteditor/ui/dizezad_widget.h"
#include "texteditor/ui/search_dialogs.h"

namespace {

std::u16string FromHtml(const std::u16string &Html) {
  std::u16string plain;
  HtmlToPlainW(Utf16ToUtf8(Html), nullptr, true, plain, true);
  return plain;
}

// Splits at CR LF, LF CR, CR and LF.
std::vector<std::u16string> SplitLines(const std::u16string &Text) {
  // Starting with one line means that empty text gives one empty line, and a break at the end of
  // the text gives an empty last line.
  std::vector<std::u16string> lines(1);
  for (std::size_t i = 0; i < Text.size(); ++i) {
    const char16_t c = Text[i];
    if (c == u'\r' || c == u'\n') {
      // Two different break characters in a row are one break, two equal ones are two: "a", CR LF,
      // CR LF, "b" gives "a", an empty line and "b".
      if (i + 1 < Text.size() && (Text[i + 1] == u'\r' || Text[i + 1] == u'\n') && Text[i + 1] != c) ++i;
      lines.emplace_back();
    } else {
      lines.back().push_back(c);
    }
  }
  return lines;
}

// The length test comes first, so Line[0] is never read from an empty line. A bare "--" is too
// short; "-- " with its space has the needed three characters.
bool IsSeparator(const std::u16string &Line) { return Line.size() >= 3 && Line[0] == u'-' && IsSigSeparatorLine(Line); }

// Reports the control's focus to the adapter.
class TFocusWatch : public QObject {
public:
  TFocusWatch(QObject *Parent, std::function<void()> OnFocus) : QObject(Parent), fOnFocus(std::move(OnFocus)) {}
  bool eventFilter(QObject *, QEvent *E) override {
    // Returning false lets the event go on to the widget; the filter only listens.
    if (E->type() == QEvent::FocusIn && fOnFocus) fOnFocus();
    return false;
  }

private:
  std::function<void()> fOnFocus;
};

}  // namespace

TDizezAdWidget *CreateOriginalTextPane(QWidget *Parent) {
  auto *pane = new TDizezAdWidget(Parent);
  pane->Editor().SetReadOnly(true);
  pane->hide();
  return pane;
}

void SetOriginalPaneText(TDizezAdWidget *Pane, const std::u16string &Text) {
  Pane->Editor().SetText(Text);
  // The pane is created hidden and shows only while it has text, so setting an empty text also
  // hides it again.
  Pane->setVisible(!Text.empty());
}

TPlainTextEditCtl::TPlainTextEditCtl(TEditCtlHost *Host, QWidget *Parent)
    : TEditCtl(Host), eMsg(new TDizezAdWidget(Parent)) {
  TDizezAdW &e = Editor();
  auto lines = std::make_unique<TWEmailTextStrings>();
  lines->SetShowSignature(true);
  e.Driver().SetLines(std::move(lines));
  e.SetOption(meoMoveOnActivate, false);
  fSearcher = std::make_unique<TWMESearcher>(eMsg, u"ReplaceText", u"SearchText", nullptr, nullptr, &e);
  e.OnStartSearch = [this](bool Replace, const std::u16string &Value) { fSearcher->MsgStartSearch(Replace, Value); };
  // Edits set the temporary flag here, before listeners are told, so that they already see the new
  // state.
  e.OnChange = [this] {
    fTempModified = true;
    FireModified();
  };
  e.OnSelectionChange = [this] {
    if (OnSelectionChange) OnSelectionChange();
  };
  e.OnCaretMoved = [this](int, int, int) {
    if (OnCaretMoved) OnCaretMoved();
  };
  // Tab leaves the editor for its neighbour in the focus chain instead of being typed; Back
  // selects the previous widget.
  e.OnTabPress = [this](bool Back) {
    if (QWidget *w = Back ? eMsg->previousInFocusChain() : eMsg->nextInFocusChain()) w->setFocus(Qt::TabFocusReason);
  };
  // The filter is a child of eMsg and is deleted along with it.
  eMsg->installEventFilter(new TFocusWatch(eMsg, [this] {
    if (OnEnterEditor) OnEnterEditor();
  }));
  PlaceInEditPanel(Parent, eMsg);
}

TPlainTextEditCtl::~TPlainTextEditCtl() {
  // The searcher was built on eMsg and its editor, so it has to go before the widget does.
  fSearcher.reset();
  delete eMsg;
}

QWidget *TPlainTextEditCtl::EditorWidget() const { return eMsg; }

TDizezAdW &TPlainTextEditCtl::Editor() { return eMsg->Editor(); }

bool TPlainTextEditCtl::SupportFeature(TSupportFeature F) {
  switch (F) {
    case sfRedo: case sfPasteFormatted: case sfFormat: case sfWrap: case sfReverseSearch: case sfSupportedBlockTypes:
      return true;
    default:
      return false;
  }
}

void TPlainTextEditCtl::Activated() {
  TEditCtl::Activated();
  fPlaced = true;
  eMsg->show();
}

void TPlainTextEditCtl::Deactivated() { eMsg->hide(); }

void TPlainTextEditCtl::SetFocus() { eMsg->setFocus(); }

bool TPlainTextEditCtl::HasFocus() const { return eMsg->hasFocus(); }

void TPlainTextEditCtl::ScrollToCaret() {
  // Going to the top first means that the view ends up where ShowCaretInView moves it from the
  // start of the text, not from wherever it was scrolled before.
  Editor().ScrollTo(0, 0);
  Editor().ShowCaretInView();
}

int TPlainTextEditCtl::GetTextCodePage() {
  TAbstractXLAT *x = ME->ChosenCharset();
  // Callers get 0 both when no charset is chosen and when the table's code page is 1200, and
  // cannot tell the two apart.
  if (!x || x->WindowsCodePage == 1200) return 0;
  return x->WindowsCodePage;
}

void TPlainTextEditCtl::SetTextW(const std::u16string &Text, bool AsHTML) {
  std::u16string text = Text;
  int line = 0, column = 0;
  // The marks are taken out before the conversion and before the editor sees the text. The caret
  // can be placed only after SetText, because the position refers to the new text.
  TakeCaretMarks(text, line, column);
  if (AsHTML) text = FromHtml(text);
  TDizezAdW &e = Editor();
  e.SetText(text);
  e.Caret().MoveSilent(line, column);
  // Both flags are cleared after the load, so a change reported while the text is being set does
  // not leave it marked as modified.
  e.SetModified(false);
  fTempModified = false;
}

std::u16string TPlainTextEditCtl::GetTextW(bool) { return Editor().Text(); }

std::u16string TPlainTextEditCtl::GetSelectionW(bool) { return Editor().SelText(); }

std::u16string TPlainTextEditCtl::GetCurrentURL() {
  TDizezAdW &e = Editor();
  return e.Processor().GetURL(e.Caret().LineIndex(), e.Caret().CharPos());
}

void TPlainTextEditCtl::InsertTextW(const std::u16string &Text) { Editor().InsertText(Text); }

void TPlainTextEditCtl::ProcessCommand(TEditorCtlCommand Cmd) {
  TDizezAdW &e = Editor();
  // The three option commands carry no value; each one inverts the current setting.
  auto flip = [&](int Option) { e.SetOption(Option, !e.GetOption(Option)); };
  switch (Cmd) {
    case ecmCalculate: e.ExecuteMacro(u"Calculate"); break;
    case ecmAlignChange:
      // LastProp holds the alignment to apply, and the call runs the matching format command. Any
      // other value does nothing.
      if (LastProp == u"alignleft") ProcessCommand(ecmFormatLeft);
      else if (LastProp == u"aligncenter") ProcessCommand(ecmFormatCenter);
      else if (LastProp == u"alignright") ProcessCommand(ecmFormatRight);
      else if (LastProp == u"alignjustify") ProcessCommand(ecmFormatJustify);
      break;
    case ecmFormatLeft: e.ExecuteMacro(u"FormatLeft"); break;
    case ecmFormatRight: e.ExecuteMacro(u"FormatRight"); break;
    case ecmFormatCenter: e.ExecuteMacro(u"FormatCenter"); break;
    case ecmFormatJustify: e.ExecuteMacro(u"FormatJustify"); break;
    case ecmoAutoformat: flip(meoAutoFormat); break;
    case ecmoAutoWrap: flip(meoAutoWrap); break;
    case ecmoWrapJustfy: flip(meoFormatJustify); break;
    case ecmUndo: e.Undo(); break;
    case ecmRedo: e.Redo(); break;
    case ecmCopy: e.CopyToClipboard(); break;
    case ecmCut: e.CutToClipboard(); break;
    case ecmPaste: e.ExecuteMacro(u"Paste"); break;
    case ecmDelete: e.DeleteSelection(); break;
    case ecmSelectAll: e.SelectAll(); break;
    case ecmCopyTo: e.ExecuteMacro(u"BlockWrite"); break;
    case ecmPasteFrom: e.ExecuteMacro(u"BlockRead"); break;
    case ecmPasteFormatted: e.ExecuteMacro(u"PasteFormatted"); break;
    // The quote prefix comes from the host at the moment of pasting, so it is not stored here.
    case ecmPasteQuoted: e.ExecuteMacroWith(u"PasteQuoted", ME->QuoteStart()); break;
    case ecmFind: e.ExecuteMacro(u"StartSearch"); break;
    case ecmReplace: e.ExecuteMacro(u"StartReplace"); break;
    case ecmSearchBackward: e.Caret().SearchNext(mesoBackwards); break;
    case ecmSearchForward: e.Caret().SearchNext(mesoForward); break;
    case ecmoBlockStream: e.SetBlockType(btStream); break;
    case ecmoBlockVertical: e.SetBlockType(btColumn); break;
    case ecmoBlockLine: e.SetBlockType(btLine); break;
    case ecmUpperCase: e.ExecuteMacro(u"Uppercase"); break;
    case ecmLowerCase: e.ExecuteMacro(u"Lowercase"); break;
    case ecmChangeCase: e.ExecuteMacro(u"InvertCase"); break;
    case ecmCapitalise: e.ExecuteMacro(u"Capitalize"); break;
    default: TEditCtl::ProcessCommand(Cmd); break;
  }
}

bool TPlainTextEditCtl::IsModified() { return Editor().Modified(); }

void TPlainTextEditCtl::SetModified(bool V) {
  Editor().SetModified(V);
  // Both flags move together here, while SetTempModify leaves the editor's flag alone. To end up
  // modified with the temporary flag clear, the flag must be reset after this call.
  fTempModified = V;
  FireModified();
}

void TPlainTextEditCtl::SetTempModify(bool V) {
  fTempModified = V;
  FireModified();
}

bool TPlainTextEditCtl::SelectionVisible() { return Editor().SelectionVisible(); }

void TPlainTextEditCtl::Clear() { Editor().SetText(u""); }

void TPlainTextEditCtl::ResetAutoSpellCheck() { Editor().RecheckAll(); }

// ---- Manual spelling check

namespace {

// The manual speller over the control, its dialog owned by the control's widget.
class TPlainManualSpellChecker : public TEditManualSpellChecker {
public:
  TPlainManualSpellChecker(TDizezAdW &Editor, QWidget *Owner) : fSpeller(Editor), fOwner(Owner) {}
  int Execute(bool FromCursor) override { return fSpeller.Execute(fOwner, FromCursor); }
  int WordCount() const override { return fSpeller.WordCount; }
  int ChangeCount() const override { return fSpeller.ChangeCount; }

private:
  TWMEditManualSpeller fSpeller;
  QWidget *fOwner;
};

}  // namespace

void TPlainTextEditCtl::SetSpellCheckLanguages(const std::u16string &Languages) {
  // Setting the list it already has is skipped, so repeated calls do not disturb the editor.
  if (Editor().SpellLanguages() != Languages) Editor().SetSpellLanguages(Languages);
}

std::unique_ptr<TEditManualSpellChecker> TPlainTextEditCtl::GetManualSpellChecker() {
  // The checker keeps a plain pointer to the control's widget, so it must not outlive this
  // control.
  return std::make_unique<TPlainManualSpellChecker>(Editor(), EditorWidget());
}

void TPlainTextEditCtl::IgnoreCurrentWord() { Editor().IgnoreCurrentWord(); }

// Inserts a template or signature at the caret, or at a place derived from the signature
// separator. The text is first brought to a list of lines, then the caret is moved to the
// insertion point, and finally the lines are joined and inserted in one call. An empty first entry
// in the list stands for a line break before the text.
void TPlainTextEditCtl::InsertQT(const std::u16string &Template, bool IsSignature, bool Clean) {
  TDizezAdW &e = Editor();
  IEditTextProcessor &p = e.Processor();
  std::u16string source = Template;
  // HTML is recognised by "<html" or "<HTML" anywhere in the text, provided both angle brackets
  // occur. Mixed case such as "<Html" is inserted as it stands.
  if (source.find(u"<") != std::u16string::npos && source.find(u">") != std::u16string::npos &&
      (source.find(u"<html") != std::u16string::npos || source.find(u"<HTML") != std::u16string::npos))
    source = FromHtml(source);
  std::vector<std::u16string> lines = SplitLines(source);
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  if (Clean) {
    e.SelectAll();
    e.DeleteSelection();
    // The caret and the top line are reset by hand because the rest of the method inserts relative
    // to the caret.
    e.Caret().MoveSilent(0, 0);
    e.SetTopLine(0);
  }
  auto toEnd = [&] {
    // Relies on the processor reporting at least one line, since the index is the count less one.
    const int last = p.GetLineCount() - 1;
    e.Caret().MoveSilent(last, p.GetLineLength(last));
  };
  if (IsSignature) {
    const int count = p.GetLineCount();
    int sep = -1;
    // Searches from the bottom, so the last separator counts and an earlier one in the body stays
    // part of the body.
    for (int i = count - 1; i >= 0 && sep < 0; --i)
      if (IsSeparator(p.GetLine(i))) sep = i;
    if (sep >= 0 && sep < count - 1) {
      // The old signature goes; the separator stays.
      e.Caret().MoveSilent(sep, p.GetLineLength(sep));
      const int last = count - 1;
      e.Caret().MoveTo(last, p.GetLineLength(last), false, true, esmSelect);
      e.DeleteSelection();
      e.Caret().MoveSilent(sep, p.GetLineLength(sep));
      lines.insert(lines.begin(), u"");
    } else if (sep >= 0) {
      // The separator is already the last line, so nothing is deleted; the empty entry supplies
      // the break after it.
      lines.insert(lines.begin(), u"");
      toEnd();
    } else {
      // Without any separator, a body "Hi" and a template "Bob" give "Hi", "-- ", "Bob". An empty
      // template still adds the separator line.
      if (lines.empty() || !IsSeparator(lines.front())) lines.insert(lines.begin(), {u"", u"-- "});
      // A signature bringing its own separator starts on a line of its own,
      // else the separator would join the body's last line.
      else if (p.GetLineLength(count - 1) > 0) lines.insert(lines.begin(), u"");
      toEnd();
    }
  }
  // Must be read after the last caret move and before InsertText, which may move the caret; a mark
  // in the first line is counted from here.
  const int startLine = e.Caret().LineIndex(), startChar = e.Caret().CharPos();
  int markLine = -1, markColumn = 0;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    int ignored = 0, column = 0;
    // Each line is searched by itself, so only the column is of use and the line number comes from
    // i. The loop visits all lines, and a later mark replaces an earlier one.
    if (TakeCaretMarks(lines[i], ignored, column)) {
      markLine = static_cast<int>(i);
      markColumn = column;
    }
  }
  std::u16string joined;
  for (std::size_t i = 0; i < lines.size(); ++i) joined += (i ? u"\r\n" : u"") + lines[i];
  e.InsertText(joined);
  if (markLine == 0)
    e.Caret().MoveSilent(startLine, startChar + markColumn);
  else if (markLine > 0)
    e.Caret().MoveSilent(startLine + markLine, markColumn);
}

std::u16string TPlainTextEditCtl::GetCurrentWord(bool) {
  TDizezAdW &e = Editor();
  return e.GetWordAt(e.Caret().LineIndex(), e.Caret().CharPos(), false);
}

std::u16string TPlainTextEditCtl::DeleteCurrentWord(bool) {
  TDizezAdW &e = Editor();
  // The same lookup as in GetCurrentWord, but with the last argument true.
  return e.GetWordAt(e.Caret().LineIndex(), e.Caret().CharPos(), true);
}

int TPlainTextEditCtl::GetParameter(int P) {
  TDizezAdW &e = Editor();
  // The mask drops the bits above the low seven, so a parameter with 0x80 added reads the same
  // value. SetParameter compares P whole and needs it without such bits.
  switch (P & 0x7F) {
    case ecpInsertMode: return !e.OverwriteMode();
    case ecpSpellCheckValid: case ecpAutoSpellCheck: return fAutoSpell;
    case ecpAutowrap: return e.GetOption(meoAutoWrap);
    case ecpAutoformat: return e.GetOption(meoAutoFormat);
    case ecpWrapJustify: return e.GetOption(meoFormatJustify);
    case ecpCanUndo: return e.CanUndo();
    case ecpCanRedo: return e.CanRedo();
    case ecpCanPaste: return e.CanPaste();
    case ecpCanInsOver: case ecpCanReportPos: return 1;
    case ecpPosLine: return e.Caret().LineIndex();
    case ecpPosChar: return e.Caret().CharPos();
    // An unknown parameter reads as 0, just like one that is switched off.
    default: return 0;
  }
}

void TPlainTextEditCtl::SetAutoSpell(bool On) {
  // The field is kept because GetParameter answers from it rather than from the editor.
  fAutoSpell = On;
  Editor().SetAutoSpellcheck(On);
}

bool TPlainTextEditCtl::SetParameter(int P, int Value) {
  TDizezAdW &e = Editor();
  switch (P) {
    case ecpInsertMode: e.SetOverwriteMode(!Value); return true;
    // Accepted without effect; reading it gives the automatic spelling setting.
    case ecpSpellCheckValid: return true;
    case ecpAutoSpellCheck: SetAutoSpell(Value != 0); return true;
    case ecpAutowrap: e.SetOption(meoAutoWrap, Value != 0); return true;
    case ecpAutoformat: e.SetOption(meoAutoFormat, Value != 0); return true;
    case ecpWrapJustify: e.SetOption(meoFormatJustify, Value != 0); return true;
    case ecpCanUndo:
      // Only 0 acts, by emptying the undo history; other values are accepted and change nothing.
      if (!Value) e.ClearUndo();
      return true;
    default: return false;
  }
}

void TPlainTextEditCtl::ClearUndoInfo() { Editor().ClearUndo(); }

void TPlainTextEditCtl::GetContent(TEditContent &Content) {
  const std::u16string text = Editor().Text();
  // Charset detection is handed over as a callback, so it costs nothing unless it is called. It
  // refers to the local text and must not be kept after MakePlainTextPart returns.
  Content.Text.push_back(MakePlainTextPart(HeadersText(), text, ME->ChosenCharset(), [&] {
    return AutoDetectCharsetOfStringInContextofHeaders(text);
  }));
}

std::unique_ptr<TMemoryStream> TPlainTextEditCtl::GetBodyW(bool Html) {
  auto s = std::make_unique<TMemoryStream>();
  const std::u16string text = Editor().Text();
  if (Html) {
    render::PlainTextToHtmlW(*s, text, GlobalViewerSettings(), false, false);
  } else {
    for (char16_t c : text) {
      // Writes the low byte first whatever the machine's byte order, with no byte order mark:
      // U+20AC becomes AC 20.
      const char b[2] = {static_cast<char>(c & 0xFF), static_cast<char>(c >> 8)};
      s->Write(b, 2);
    }
  }
  return s;
}

std::string TPlainTextEditCtl::GetCharset() {
  TAbstractXLAT *x = ME->ChosenCharset();
  return x ? x->Charset : "utf-8";
}

int TPlainTextEditCtl::GetCarretPos() {
  TDizezAdW &e = Editor();
  // The position is one count from the start of the text rather than a line and column, which lets
  // Assign carry it from one kind of editor to another.
  return e.Processor().GetCharCount(0, 0, e.Caret().LineIndex(), e.Caret().CharPos(), 2);
}

void TPlainTextEditCtl::SetCarretPos(int Pos) { Editor().SetCaretTextPos(Pos); }

void TPlainTextEditCtl::Assign(TEditCtl &Source) {
  XLatChange(Source.GetCharset());
  // The caret is read from the source and set only once the new text is in place. The no-break
  // spaces are replaced one for one, so the position still fits.
  const int pos = Source.GetCarretPos();
  std::u16string text = Source.PlainBodyText();
  std::replace(text.begin(), text.end(), u'\u00A0', u' ');
  Editor().SetText(text);
  SetCarretPos(pos);
  Editor().SetModified(true);
  // The flag is written directly and listeners are told last, so that call shows them a modified
  // text with the temporary flag clear.
  fTempModified = false;
  FireModified();
}
