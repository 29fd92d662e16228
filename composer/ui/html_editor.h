#pragma once
// The HTML body editor of the message editor window (kinds 2 and 3): a
// QTextEdit over the rich-text document behind the adapter interface
// TEditCtl. HTML leaves it through our writer; typed URLs and addresses
// become links on Space and Enter; the basic formatting commands (bold,
// italic, underline, alignment, lists, standard font) work on the
// selection or the caret's style.

#include <QByteArray>
#include <QPoint>
#include <QPointer>
#include <QTextEdit>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "composer/edit_ctl.h"
#include "composer/ui/editor_generic_ctl.h"
#include "composer/ui/html_pictures.h"
#include "composer/ui/rich_text_doc.h"

class QKeyEvent;
class TDataContainer;
class TMsgContent;
class QMenu;
class QMimeData;
class THtmlLiveSpeller;
class QWidget;
class THtmlPictureSave;
struct TBkgData;
struct TFontDesc;
struct TMsgViewerSettings;

// The bytes and file name of the part of Message that a picture's SRC names
// ("cid:" and the content identifier, or the identifier alone); false when
// the message has no such part.
bool MessagePartPicture(TMsgContent *Message, const QString &Src, std::string &Bytes, std::u16string &Name);

// Filled at start-up by the main window.
struct THtmlEditorHooks {
  // The message the main window shows (nullptr when none): a pasted piece
  // of HTML takes its "cid:" pictures from that message's parts.
  std::function<TMsgContent *()> ShownMessage;
};
THtmlEditorHooks &HtmlEditorHooks();

// Gives the style to use for a run (Style, set by the callback) from the
// current one, and may change the link target; Link: a link style is wanted.
using TLinkStyleCallback = std::function<void(int CurStyle, int &Style, QString &Target, bool Link)>;

// Turns the word before the caret into a link when it is a URL or an
// address (the editor calls it on Space and Enter); SetTarget: the link's
// target is the one the callback gives. True when a link was made.
bool DetectLinkAtCaret(QTextEdit &Edit, TRichTextDoc &Doc, bool SetTarget, const TLinkStyleCallback &Style);
// At the end of a link the caret's style becomes the normal one, so that
// typing after a link is not part of it.
void EndLinkAtCaret(QTextEdit &Edit, TRichTextDoc &Doc, const TLinkStyleCallback &Style);

// The switches by which the embedded editor driver's control differs from
// the message editor window's; the window's editor keeps the defaults.
struct THtmlEditOptions {
  // Tab and Shift+Tab move the focus instead of inserting a tab.
  bool TabLeaves = false;
  // Paste as the driver does: a bitmap is refused, HTML is converted and the
  // converted document replaces the clipboard before it is inserted.
  bool DriverPaste = false;
  // The manual check offers words that look like links and addresses.
  bool CheckLinkWords = false;
  // Pictures are saved as links to files: a picture from a file links to
  // that file, one without a file is written as JPEG into PictureFolder.
  bool OnlyImgLink = false;
  std::u16string PictureFolder;
  // The fonts and colours of the editor's viewer profile; unset: the program's.
  std::function<TMsgViewerSettings()> ViewerSettings;
};

class THTMLEditCtl : public TGenericEditCtl {
public:
  // The control is made inside Parent (the window's editor panel) and fills it.
  THTMLEditCtl(TEditCtlHost *Host, QWidget *Parent);
  ~THTMLEditCtl() override;

  QTextEdit *Editor() const { return fEdit; }
  TRichTextDoc &Doc() { return *fDoc; }

  bool SupportFeature(TSupportFeature F) override;
  void Activated() override;
  void Deactivated() override;
  void SetFocus() override;
  bool HasFocus() const override;
  void XLatChange(const std::string &Charset) override { fCharSet = Charset; }
  bool SupportsHTML() override { return true; }
  void InsertPictureF(const std::u16string &File) override { InsertPicture(File); }
  // Plain text; the caret goes to the cursor mark (U+0001).
  void SetTextW(const std::u16string &Text, bool AsHTML) override;
  // The executed template: its text with the rich-text extension's HTML
  // fragments at their marks (U+0002), quoted ones in the quote table; the
  // caret goes to the cursor mark (U+0001). Clears the undo buffer.
  void SetTemplate(TDataContainer &Template) override;
  std::u16string GetTextW(bool AsHTML) override;
  std::u16string GetSelectionW(bool AsHTML) override;
  std::u16string GetCurrentURL() override;
  void InsertTextW(const std::u16string &Text) override;
  void ProcessCommand(TEditorCtlCommand Cmd) override;
  bool IsModified() override;
  void SetModified(bool V) override;
  bool SelectionVisible() override;
  bool GetTempModify() override { return fModifiedTmp; }
  void SetTempModify(bool V) override { fModifiedTmp = V; }
  void Clear() override;
  // --- Spelling (html_spelling.cpp) ---
  // Live spelling on or off: the marks are cleared, and made again when on.
  void SetAutoSpell(bool On) override;
  bool SpellCheckingValid() override { return true; }
  bool AutoSpellSupported() override { return true; }
  void CancelSpellChecking() override { CloseSpeller(); }
  void ResetAutoSpellCheck() override { RecheckAllSpell(); }
  void RecheckAllSpell();
  void CloseSpeller();
  // The centre's language list text of the editor's languages, and setting it (rechecks).
  std::u16string SpellLanguages() const;
  void SetSpellLanguages(const std::u16string &Languages);
  // Sets the languages only when their indexes differ in count or order.
  void SetSpellCheckLanguages(const std::u16string &Languages) override;
  const std::vector<int> &SpellLngIdx() const { return fSpellLngIdx; }
  // Takes the centre's language indexes; a recheck only when they differ in count or order.
  void SetSpellLngIdx(const std::vector<int> &Idx);
  // A manual check over the document with the editor's languages.
  std::unique_ptr<TEditManualSpellChecker> GetManualSpellChecker() override;
  // The live spelling's word test: a word in a link style or in a style that
  // names a next style is never misspelled; else it is when no language accepts it.
  bool WordSpellingCheck(const QString &Word, int Style, bool InLink) const;
  // How often live spelling was started (each start rechecks the whole document).
  int LiveSpellStarts() const { return fLiveSpellStarts; }
  // The words the live spelling marks now, in document order.
  std::vector<std::u16string> MarkedWords() const;
  // The full file each known picture came from (empty: none), parallel to Known.
  std::vector<std::u16string> ImgLoadFromFileName;
  THtmlEditOptions Options;
  // Applies the options that the control itself holds (Tab handling).
  void ApplyOptions();
  // The viewer settings the editor's fonts come from.
  TMsgViewerSettings ViewerSettings() const;
  void InsertQT(const std::u16string &Template, bool IsSignature, bool Clean) override;
  std::u16string GetCurrentWord(bool SyntaxSeparated) override;
  std::u16string DeleteCurrentWord(bool SyntaxSeparated) override;
  int GetParameter(int P) override;
  bool SetParameter(int, int) override { return false; }
  void ClearUndoInfo() override;
  // One HTML part (kind 3).
  void GetContent(TEditContent &Content) override;
  bool QtemplNotFound() override;
  std::unique_ptr<TMemoryStream> GetBodyW(bool Html) override;
  std::string GetCharset() override;
  int GetCarretPos() override;
  void SetCarretPos(int Pos) override;
  void Assign(TEditCtl &Source) override;

  // The document as HTML by our writer.
  std::string SaveAsHTML();
  // Loads HTML at the caret through the engine's layout; pictures come only
  // from the document's own, the picture source and "data:" addresses.
  // Quote: every line of it gets the quote prefix.
  void LoadHtml(const std::u16string &Html, bool Quote = false);
  // Inserts an HTML fragment at the caret as one editing step, every
  // character above 127 read as a character reference whatever the
  // fragment declares. AdoptBackground: a colour other than white and the
  // background picture of the fragment become the document's.
  void InsertHtmlFragment(const std::u16string &Html, bool AdoptBackground);
  // Empties the document; style 0 becomes the viewer's normal font.
  void ClearRVE();
  // Inserts Text at the caret, e-mail addresses in it as links in LinkStyle.
  void InsertTextWithLink(const std::u16string &Text, int NormalStyle, int LinkStyle);
  // The index of the style of a font entry (found or added).
  int GetStyle(const TFontDesc &Font);
  // The link style rule: Style with the link look (IsLink) or the normal one.
  int LinkStyleOf(int Style, bool IsLink);

  // --- Pictures and message parts ---
  // Inserts a picture file at the caret (registered under its file name);
  // false when it cannot be read or decoded.
  bool InsertPicture(const std::u16string &File);
  // Inserts decoded picture bytes under Name (empty: a name of its own).
  bool InsertPictureBytes(std::string Bytes, const std::u16string &Name);
  // Whether the file's bytes equal those of a known picture.
  bool HaveFileForSave(const std::u16string &File);
  // The picture of a SRC during a load: from the picture source (then
  // registered) or from the given bytes; a null image when none decodes.
  QImage GetBmpFromSrc(const QString &Src, const std::string *Stream);
  // The hand-over lists of the last GetBodyW (true); the caller owns them.
  void GetFiles(std::vector<std::u16string> &Names, std::vector<std::u16string> &Codes,
                std::vector<std::unique_ptr<TMemoryStream>> &Streams);
  // The known pictures of the document.
  THtmlPictureList Known;
  // The picture source of a load: the bytes and name of the picture a SRC
  // names, false when it has none.
  std::function<bool(const QString &Src, std::string &Bytes, std::u16string &Name)> CurGie;
  // The content identifiers of the window's attached files.
  std::function<std::vector<std::u16string>()> OnAttachedContentIds;
  // The title of the HTML (from the template), and the window's subject.
  std::u16string fTilte;
  std::function<std::u16string()> OnSubject;

  // --- Commands and input ---
  // The search step: 0 found, -1 not found (a miss warns unless ReplaceAll).
  int SearchStep(bool ReplaceAll);
  // A key of the control: true when it was consumed.
  virtual bool rveKeyDown(QKeyEvent *E);
  // Pastes clipboard data: pictures, HTML (with or without its clipboard
  // header), text. Editors of plain text built on this control override it.
  virtual void rvePaste(const QMimeData &Data);
  // Dropped files: one picture is inserted; anything else is refused (false).
  virtual bool rveDropFiles(const std::vector<std::u16string> &Files);
  // A double click: follows the link under the caret, then asks the window
  // (3161) for the end of the double click.
  void rveDblClick();
  // Follows the link at a document position (a double click, Ctrl+click):
  // "#name" scrolls to the anchor, any other target goes to OnFollowLink.
  // False when no link is there.
  bool FollowLinkAt(int Pos);
  // The context menu: the window's editor menu at Where (screen); false
  // when the window has none (the control's own menu shows).
  bool rveContextPopup(bool FromKeyboard, QPoint Mouse);
  // Where a context menu asked for from the keyboard shows: 20 pixels
  // below the caret's top, in screen coordinates.
  QPoint CaretMenuPoint() const;
  // Splits the table at the caret's cell, at every level of nesting; true when split.
  bool SplitTable();
  // The document background through the background dialog.
  void SetDocBackground();
  // Sets a background picture from its bytes (tiled or centred); empty bytes remove it.
  void SetBackgroundPicture(const std::u16string &Name, const std::string &Bytes, bool Tiled);

  // The window messages the control posts: 3147 (split the table), 3161
  // (the double click's end). Without a hook the control answers them itself.
  std::function<void(int Msg)> OnPostMessage;
  // The Boolean of the property whose change sent a font command; without
  // it a font command toggles.
  std::function<bool(TEditorCtlCommand Cmd)> PropertyBool;
  // The value of the property whose change sent a command: the font
  // commands take its name, size or colour (0xRRGGBB, -1 none), the text
  // style and the spelling suggestion its integer, the suggestion its caption.
  struct TPropValue {
    std::intptr_t Int = -1;
    std::u16string Name;
    int Size = 0;
    int Color = -1;
    std::u16string Caption;
  };
  std::function<TPropValue(TEditorCtlCommand Cmd)> PropertyValue;
  // Sets the integer value of a command's property (the text style returns to -1).
  std::function<void(TEditorCtlCommand Cmd, std::intptr_t Value)> SetPropertyInt;
  // Set while the control itself pushes formatting values to the window.
  bool IgnoreChanges = false;
  // The caret's formatting, pushed to the window whenever it changes: font
  // name (as the screen's font list spells it), size in points, text colour
  // and background (0xRRGGBB; white when the text has none) and the styles.
  struct TCaretFormat {
    std::u16string Name;
    int Size = 0;
    int TextColor = 0, BackColor = 0xFFFFFF;
    bool Bold = false, Italic = false, Underline = false;
  };
  std::function<void(const TCaretFormat &F)> OnCaretFormat;
  // Takes the caret's formatting into fFontName ... fuline and pushes it.
  void UpdateTextParams() override;
  std::u16string fFontName;
  int fFontSize = 0;
  int fTextColor = 0, fBackColor = -1;
  // Edits the table at the caret (ecmTableProp): border width, cell padding
  // and spacing, width in percent (0: natural); false when cancelled. Without
  // it the table properties dialog is shown.
  struct TTableProps {
    int Border = 1, Padding = 1, Spacing = 0, WidthPercent = 0;
  };
  std::function<bool(TTableProps &Props)> OnTableProperties;
  // Inserts a horizontal line at the caret, on a paragraph of its own.
  void InsertHrLine();
  // The table properties of the table at the caret; false when not in a table.
  bool TableProperties();
  // Runs link detection over the whole document (after a paste); true when a link was made.
  bool DetectLinksInDocument();
  // The window's last chosen picture file (ecmInsertImage).
  std::function<std::u16string()> OnLastPictureFile;
  // Runs the background dialog over the data; false when cancelled. Without
  // it the dialog is shown modally.
  std::function<bool(std::string &Bytes, TBkgData &Data)> OnBackgroundDialog;
  // Asks for a link's target (ecmInsertLink), seeded with the selected
  // text; false when cancelled. Without it an input box asks.
  std::function<bool(std::u16string &Target)> OnAskLink;
  // Follows a link's target (a double click on a link).
  std::function<void(const std::u16string &Target)> OnFollowLink;
  // The context menu of an embedded editor, given the misspelled word at the
  // caret (empty: none); nullptr shows the control's own. Set, it replaces the window's menu.
  std::function<QMenu *(const std::u16string &MisspelledWord)> OnPopupMenu;
  // The word at the caret when live spelling marks it; empty otherwise.
  std::u16string MisspelledAtCaret() const;
  // Bit 0: a double click waits for its end (ecmAfterTime).
  int TimeMess = 0;
  // Find and replace (the base's dialogs) step with SearchStep; a block
  // written to a file is the selection.
  int DoFindNext(bool Auto) override { return SearchStep(Auto); }
  std::u16string GetBlockText() override { return GetSelectionW(false); }
  // A search miss (the warning box by default).
  std::function<void(const std::u16string &Text)> OnWarning;
  bool fCheckPasteUrl = false;
  bool fBold = false, fItalic = false, fuline = false;

protected:
  // The HTML part of the content.
  std::unique_ptr<TEditContentPart> HtmlPart();
  QWidget *DialogOwner() override;

private:
  // A piece of a template at the end of the document: HTML or plain text.
  void LoadTemplatePiece(const std::u16string &Piece, bool Html);
  void InsertPlain(QTextCursor &C, const std::u16string &Text, int Style);
  void ToggleFont(TEditorCtlCommand Cmd);
  // Merges M into the selection's runs (renumbered) or the caret's format.
  void ApplyCharFormat(const QTextCharFormat &M);
  void FontProperty(TEditorCtlCommand Cmd);
  void SetAlign(int Align);
  void Calculate();
  void ChangeCase(TEditorCtlCommand Cmd);
  void TableCommand(TEditorCtlCommand Cmd);
  void PostWindowMessage(int Msg);
  void InsertLink();
  bool SplitTableOnce();
  QString PictureLocation(const QTextImageFormat &F);
  THtmlPictureSave *fSave = nullptr;
  std::vector<std::u16string> fHandName, fHandCode;
  std::vector<std::unique_ptr<TMemoryStream>> fHandStream;
  int fPictureSerial = 0;
  QTextEdit *fEdit;
  QPointer<QTextEdit> fGuard;
  std::unique_ptr<TRichTextDoc> fDoc;
  std::string fCharSet;
  bool fModifiedTmp = false;
  bool fAutoSpell = false;
  bool fLoading = false;
  std::vector<int> fSpellLngIdx;
  THtmlLiveSpeller *fLiveSpeller = nullptr;
  int fLiveSpellStarts = 0;
  // The files written for pictures without one (OnlyImgLink), by their bytes.
  std::vector<std::pair<std::string, std::u16string>> fLinkedPictures;
  QString LinkedPictureLocation(const QString &Name, const QImage &Graphic);
  void DriverPaste(const QMimeData &Data);
};

// Kind 2: the HTML part with a plain-text alternative before it.
class THTMLPlainEditCtl : public THTMLEditCtl {
public:
  using THTMLEditCtl::THTMLEditCtl;
  void GetContent(TEditContent &Content) override;
};

// The body editor of kind 2 or 3 (nullptr for the other kinds), for the
// window's body-editor hook.
std::unique_ptr<TEditCtl> CreateHtmlBodyEditor(int Kind, TEditCtlHost *Host, QWidget *Parent);

// The clipboard's HTML, when it holds some: its bytes (with the clipboard
// header, "StartHTML:" and the rest, when Headered) and their text, read as
// UTF-8, else as Latin-1.
bool ClipboardHtml(const QMimeData &Data, QByteArray &Bytes, QString &Text, bool &Headered);
