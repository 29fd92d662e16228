#pragma once
// The adapter interface between the message editor window and its body
// editor: the window drives whichever editor is active (plain text or HTML)
// only through a TEditCtl. This file holds the interface with its three
// enumerations, the failure of encoding a body in the chosen charset, the
// charset detection over headers and body, and the Qt-free parts of the
// plain-text adapter (caret marks, the plain-text content).

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "composer/edit_content.h"
#include "foundation/exceptions.h"

class TAbstractXLAT;
class TInputHistory;
class TMemoryStream;

enum TSupportFeature {
  sfFont, sfHTMLAlign, sfHTMLObjects, sfRedo, sfPasteFormatted, sfFormat, sfWrap, sfReverseSearch,
  sfSupportedBlockTypes, sfImage,
};

enum TEditCtlParameter {
  ecpInsertMode, ecpSpellCheckValid, ecpAutoSpellCheck, ecpAutowrap, ecpAutoformat, ecpWrapJustify, ecpCanUndo,
  ecpCanRedo, ecpCanPaste, ecpCanInsOver, ecpCanReportPos, ecpPosLine, ecpPosChar,
};

enum TEditorCtlCommand {
  ecmInsertDate, ecmInsertTime, ecmCalculate, ecmAlignChange, ecmFormatLeft, ecmFormatRight, ecmFormatCenter,
  ecmFormatJustify, ecmoAutoformat, ecmoAutoWrap, ecmoWrapJustfy, ecmUndo, ecmRedo, ecmCopy, ecmCut, ecmPaste,
  ecmPasteNoFormat, ecmDelete, ecmSelectAll, ecmCopyTo, ecmPasteFrom, ecmPasteFormatted, ecmPasteQuoted,
  ecmPasteQuotedFrom, ecmFind, ecmReplace, ecmSearchBackward, ecmSearchForward, ecmoBlockStream, ecmoBlockVertical,
  ecmoBlockLine, ecmQuoteNoPrefix, ecmSpellOptions, ecmSpellSuggestMore, ecmSpellIgnoreAll, ecmEditDictionaries,
  ecmSpellAdd, ecmFontBold, ecmFontItalic, ecmFontUnderline, ecmFontSelect, ecmFontSizeChange, ecmFontStyle,
  ecmFontColorSelect, ecmFontBkgColorSelect, ecmBkgColorSelect, ecmInsertImage, ecmInsertLink, ecmSetDocBkg,
  ecmSetFocus, ecmInsertListB, ecmInsertListN, ecmInsertTable, ecmTableProp, ecmDelCol, ecmDelRow, ecmInsertColL,
  ecmInsertColR, ecmInsertRowD, ecmInsertRowU, ecmMergeCell, ecmSplitCell, ecmInsertHrLine, ecmUpperCase,
  ecmLowerCase, ecmChangeCase, ecmCapitalise, ecmSetStandardFont, ecmSpellWordSelected, ecmSplitTable, ecmAfterTime,
};

// The body cannot be encoded in the chosen charset; RecommendedCharset can.
class ECannotEncodeEx : public ESilentException {
public:
  ECannotEncodeEx(std::u16string Message, std::string ARecommendedCharset)
      : ESilentException(std::move(Message)), RecommendedCharset(std::move(ARecommendedCharset)) {}
  const char *ClassName() const override { return "ECannotEncodeEx"; }
  std::string RecommendedCharset;
};

// What an adapter needs of the window that owns it.
class TDataContainer;

class TEditCtlHost {
public:
  virtual ~TEditCtlHost() = default;
  // The full text of the header grid's fields.
  virtual std::u16string HeaderGridText() = 0;
  // The charset the user chose for the message; nullptr for automatic.
  virtual TAbstractXLAT *ChosenCharset() = 0;
  virtual std::u16string QuoteStart() { return u"> "; }
  // The interface language number and the primary language of the user's
  // default language (0 when unknown): they place CJK ideographs.
  virtual int InterfaceLanguage() { return 0; }
  virtual int UserPrimaryLanguage() { return 0; }
  // Enables and shows (or disables and hides) the window property of that name.
  virtual void EnableProperty(std::u16string_view, bool) {}
  // The date (long date format) or time text inserted by ecmInsertDate / ecmInsertTime.
  virtual std::u16string NowText(bool Date) = 0;
  // Whether the list of emoticon images holds any.
  virtual bool HaveEmoticons() { return false; }
};

// The charset of Text written after the header text: the detection's choice
// when it decides, else "iso-2022-jp" / "iso-2022-cn" for Japanese / Chinese
// text that converter can encode, else "utf-8".
std::string AutoDetectCharset(std::u16string_view HeadersAndText, int InterfaceLanguage, int UserPrimaryLanguage);

// Removes every caret mark (U+0001) from Text; Line and Column receive the
// place of the last one (lines end at CR, LF, CR LF and LF CR). False when
// there was none (Line and Column 0).
bool TakeCaretMarks(std::u16string &Text, int &Line, int &Column);

// The plain-text body as a content part: bytes as they are for pure ASCII
// (headers included), else converted with Chosen or with the detected
// charset's table. Raises ECannotEncodeEx when that table cannot encode it.
std::unique_ptr<TEditContentPart> MakePlainTextPart(const std::u16string &Headers, const std::u16string &Text,
                                                    TAbstractXLAT *Chosen,
                                                    const std::function<std::string()> &Detect);

// ---- Manual spelling check (the "Spell checking" dialog over a body editor)
// The check a body editor hands out: Execute walks its text from the start
// or from the caret, asking the user about every unknown word, and answers
// 0 when it got to the end, 1 when cancelled, 2 when no language is chosen.
class TEditManualSpellChecker {
public:
  virtual ~TEditManualSpellChecker() = default;
  virtual int Execute(bool FromCursor) = 0;
  // Words looked at and words replaced by the last Execute.
  virtual int WordCount() const = 0;
  virtual int ChangeCount() const = 0;
};

class TEditCtl {
public:
  explicit TEditCtl(TEditCtlHost *Host) : ME(Host) {}
  virtual ~TEditCtl() = default;
  TEditCtl(const TEditCtl &) = delete;
  TEditCtl &operator=(const TEditCtl &) = delete;

  virtual bool SupportFeature(TSupportFeature F) = 0;
  // Enables the window's properties by the features the adapter supports.
  virtual void Activated();
  virtual void Deactivated() = 0;
  virtual void SetFocus() {}
  virtual bool HasFocus() const { return false; }
  virtual void XLatChange(const std::string &Charset) = 0;
  virtual bool SupportsHTML() { return false; }
  virtual void InsertPictureF(const std::u16string &File) = 0;
  virtual bool SupportsUnicode() { return true; }
  virtual int GetTextCodePage() { return 0; }
  virtual void SetTextW(const std::u16string &Text, bool AsHTML) = 0;
  // The executed editor template (a template processor's values): by default
  // its expanded text (value 271) through SetTextW, as HTML when the adapter
  // edits HTML.
  virtual void SetTemplate(TDataContainer &Template);
  virtual std::u16string GetTextW(bool AsHTML) = 0;
  virtual std::u16string GetSelectionW(bool) { return u""; }
  virtual std::u16string GetCurrentURL() { return u""; }
  virtual void InsertTextW(const std::u16string &) {}
  virtual void SetViewProfile(int) {}
  // The base runs ecmInsertDate and ecmInsertTime.
  virtual void ProcessCommand(TEditorCtlCommand Cmd);
  virtual bool AlignAsTrigger() { return false; }
  virtual bool IsModified() = 0;
  virtual void SetModified(bool V) = 0;
  virtual bool SelectionVisible() = 0;
  virtual bool GetTempModify() = 0;
  virtual void SetTempModify(bool V) = 0;
  virtual void Clear() = 0;
  virtual void ResetAutoSpellCheck() {}
  virtual void SetAutoSpell(bool On) = 0;
  virtual bool SpellCheckingValid() = 0;
  virtual bool AutoSpellSupported() = 0;
  virtual void CancelSpellChecking() = 0;
  virtual void ReplaceSpellWordWith(const std::u16string &Word);
  // Manual spelling check: the editor's spelling languages (a list of codes
  // between ";"), and a new check over the editor (none: it has no check).
  virtual void SetSpellCheckLanguages(const std::u16string &) {}
  // The account's input history (find and replace texts) and its maximum;
  // the adapter does not own it. Editors without own dialogs ignore it.
  virtual void SetHistory(TInputHistory *, int) {}
  virtual std::unique_ptr<TEditManualSpellChecker> GetManualSpellChecker() { return nullptr; }
  virtual void IgnoreCurrentWord() {}
  // A template or signature (IsSignature); Clean empties the body first.
  virtual void InsertQT(const std::u16string &Template, bool IsSignature, bool Clean) = 0;
  virtual std::u16string GetCurrentWord(bool SyntaxSeparated) = 0;
  virtual std::u16string DeleteCurrentWord(bool SyntaxSeparated) = 0;
  virtual int GetParameter(int P) = 0;
  virtual bool SetParameter(int P, int Value) = 0;
  virtual void ClearUndoInfo() = 0;
  virtual void GetContent(TEditContent &Content) = 0;
  virtual bool QtemplNotFound() { return false; }
  virtual void UpdateTextParams() {}
  virtual void BefoDestroy() {}
  // A new stream with the body (UTF-16 bytes, or an HTML document).
  virtual std::unique_ptr<TMemoryStream> GetBodyW(bool Html) = 0;
  // The plain body as text (GetBodyW without HTML, its UTF-16 bytes read).
  std::u16string PlainBodyText();
  virtual std::string GetCharset() = 0;
  virtual int GetCarretPos() = 0;
  virtual void SetCarretPos(int Pos) = 0;
  virtual void Assign(TEditCtl &Source) = 0;

  // The window's header text and CR LF, built on first use.
  std::u16string HeadersText();
  void ResetHeadersText() { fHeadersText.clear(); }
  std::string AutoDetectCharsetOfStringInContextofHeaders(std::u16string_view Text);

  std::function<void()> OnEnterEditor, OnModified, OnSelectionChange;
  // The property that triggered the last command ("alignleft", ...).
  std::u16string LastProp;

protected:
  void FireModified() {
    if (OnModified) OnModified();
  }
  TEditCtlHost *ME;

private:
  std::u16string fHeadersText;
};

// A spelling-language list in text form as the adapters take it: the list,
// a comma and "_ANY_"; "_ANY_" alone for an empty list.
std::u16string SpellLanguagesWithAny(const std::u16string &List);

// The name of a body editor kind in the status bar's text table.
const char16_t *EditorKindTextName(int Kind);
// The kind's text when the interface texts have none of that name.
const char16_t *EditorKindDefaultText(int Kind);
