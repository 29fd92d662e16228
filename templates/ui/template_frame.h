#pragma once
// The editing area for template texts: a plain-text or an HTML editor (the
// text decides which), menus that insert macros at the caret, commands that
// insert file macros chosen in a file dialog, the switch between plain
// text and HTML, spelling, emoticons, table commands and a live preview. The
// frame edits the text only; it does not interpret it. Menu commands arrive
// as property changes by name (PropertyChanged); each command is an action
// found by its property name (Prop).

#include <QWidget>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

class QAction;
class QMenu;
class QMenuBar;
class QSyntaxHighlighter;
class QTextCursor;
class QTextEdit;
class QTimer;
class QVBoxLayout;
class TTplHtmlEditor;
class TTplTxtEditor;
class TTemplatePreviewer;
class TUser;

// One entry of a macro menu: the message number and the built-in macro text
// used when the message table has no text for it (number 1 is a separator).
struct TMacroMenuItem {
  int Message;
  const char16_t *Macro;
};

// The macro lists by name: TextMacros, SenderMacros, RcptMacros, DefineMacros, MiscMacros.
const std::vector<TMacroMenuItem> &MacroMenuItems(const std::u16string &List);
// The macro text of message N (the text before U+0001), "" when N is in no list.
std::u16string MacroTextOf(int N);

// The file macros the frame inserts.
enum class TFileMacro { Attach, Include, Put, Cookie };
// The alignments of TextAlign and HtmlAlign.
enum class TTextAlign { Left, Center, Right, Justify };

// One emoticon of the picker: its text and the name of its picture.
struct TEmoticon {
  std::u16string Text;
  std::u16string Picture;
};

// The viewer profile the template editors and their previews use (0: the generic one).
std::uint32_t TemplateViewerProfile();
void SetTemplateViewerProfile(std::uint32_t V);

// The viewer-profile editor's request code and argument (message 3071).
inline constexpr std::uintptr_t kRequestViewerProfiles = 24, kViewerProfilesArg = 22;
// Suggestions offered for a misspelt word.
inline constexpr int kMaxSpellSuggestions = 16;

class TFr_Template : public QWidget {
  Q_OBJECT
public:
  explicit TFr_Template(QWidget *Owner = nullptr);
  ~TFr_Template() override;

  // Builds the menus and the plain-text editor; DisableHTML keeps the text
  // plain (the format switch is hidden and disabled).
  void Init(bool DisableHTML);
  // Loads a template text: a leading "#H" of a longer text is dropped, and
  // the editor that the text calls for (HTML or plain) takes it.
  void SetTextW(const std::u16string &Text);
  std::u16string GetTextW() const;
  // The editor's modified flag, or a format switch since the last load.
  bool Modified() const;
  void SetModified(bool V);
  bool IsHtml() const { return itshtml; }

  // A menu command or setting by its property name: a macro list with the
  // chosen message number, AddFileMacro (Value a TFileMacro), TplMessageFormat
  // (0 plain, 1 HTML), TplPreview and AutoSpell (0 off, 1 on), ViewerProfile
  // (the profile's identifier), SpellWords (a suggestion's index), TextAlign
  // and HtmlAlign (a TTextAlign); SpellAll, SpellFromCursor, InsSmile,
  // EditViewerProfiles and the editor's and table's commands take no value.
  void PropertyChanged(const std::u16string &Name, int Value);
  // Inserts the macro text for the chosen files (see FileMacroText).
  void InsertFileMacro(TFileMacro Kind);
  // Inserts Text at the caret of the current editor.
  void InsertText(const std::u16string &Text);
  // The command of a property name (nullptr when the frame has none).
  QAction *Prop(const std::u16string &Name) const;

  // Spelling: the selected languages, comma-separated ("en_US, de_DE").
  std::u16string SpellLanguages() const;
  void SetSpellLanguages(const std::u16string &Names);
  // The languages offered (SpellLngs), sorted.
  std::vector<std::u16string> SpellLanguageList() const;
  // Checks the words from the start or from the caret: 0 done, 2 no language
  // selected; Checked and Changed count the words.
  int SpellCheck(bool FromCursor, int &Checked, int &Changed);
  // Fills the spelling popup for the word at a position of the current
  // editor: the word becomes LastMisSpell when it is misspelt, and its
  // suggestions fill SpellWords; nullptr for a word spelt right.
  QMenu *PrepareSpellPopup(int Pos);
  // The words the automatic check marks in the current text.
  std::vector<std::u16string> MarkedWords() const;
  // Inserts an emoticon: its picture in the HTML editor unless textual
  // emoticons are asked for, else its text.
  void InsertEmoticon(const TEmoticon &E);
  // Whether the caret is in a table of the HTML editor.
  bool CaretInTable() const;
  // The preview window, created when the preview is switched on.
  TTemplatePreviewer *Preview() const { return fPreview; }

  // The file-dialog filter of the text macros and the character set of each filter index (from 1).
  static QString TextFileFilter();
  static std::u16string CharsetOfFilter(int Index);
  // M="path" or M("path","charset") per file, "%" and '"' doubled in
  // paths, joined by "%-" and a line break.
  static std::u16string FileMacroText(const std::u16string &Macro, const std::vector<std::u16string> &Paths,
                                      const std::u16string &Charset);

  // The current editor: exactly one of them is set. The HTML one is the
  // control of the HTML editor the factory hook makes (tpl_html_editor.h),
  // the plain one the editor of the plain-text hook (tpl_txt_editor.h).
  TTplTxtEditor *TxtDriver = nullptr;
  QTextEdit *HtmlDriver = nullptr;
  TTplHtmlEditor *HtmlEditor() const { return fHtmlEditor.get(); }
  QWidget *pnREdit;
  QMenuBar *MenuBar;
  // The plain/HTML switch (TplMessageFormat).
  QAction *actFormat;
  TUser *User = nullptr;
  std::function<TUser *()> OnUserNeeded;
  // The folders last used for text files and for attachments.
  QString LastTextDir, LastAttachDir;

  // The spelling dialog of the manual check: a replacement for the misspelt
  // word (empty: leave it); none: every word is left.
  std::function<std::u16string(const std::u16string &Word, const std::vector<std::u16string> &Suggestions)>
      OnSpellWord;
  // The user-dictionary editor and the spelling options; true when they changed something.
  std::function<bool()> OnEditUserDicts, OnSpellOptions;
  // The emoticons offered (set before Init: InsSmile is enabled only when
  // there are any) and the picker, which answers the chosen one (empty: none)
  // and takes and hands back its two bytes of state.
  std::vector<TEmoticon> Emoticons;
  std::function<TEmoticon(const std::vector<TEmoticon> &, std::uint16_t &LikeText)> OnPickEmoticon;
  std::u16string LastMisSpell;
  std::vector<std::u16string> fSpellSuggestions;
  QMenu *mPopup, *mSpellPopup;

protected:
  bool eventFilter(QObject *O, QEvent *E) override;

private:
  void UseDriver(bool Html, const std::u16string &PlainText);
  QWidget *DriverWidget() const;
  QAction *AddProp(QMenu *M, const char16_t *Name, const QString &Caption, bool Checkable = false);
  void HookDriver();
  void RefreshProps();
  void UpdateSelectionProps();
  void UpdateTableProps();
  void RunTableCommand(const std::u16string &Name);
  void ShowPreview(bool On);
  void FillViewerProfiles();
  void FillSpellLanguages();
  void ShowContextMenu(const QPoint &Pos);
  // The word at a position of the current editor, as spelling sees it.
  bool WordAt(int Pos, int &Start, int &End, std::u16string &Word) const;
  void UpdateLiveSpelling();
  std::map<std::u16string, QAction *> fProps;
  QMenu *fProfileMenu = nullptr, *fLangMenu = nullptr;
  std::vector<std::u16string> fSpellLangs;
  QSyntaxHighlighter *fHighlighter = nullptr;
  TTemplatePreviewer *fPreview = nullptr;
  QTimer *fPreviewTimer, *fUndoTimer, *fSelTimer;
  std::uint16_t lliketxt = 0;
  int fSpellWordStart = -1, fSpellWordEnd = -1;
  bool itshtml = false;
  bool fFmtModified = false;
  bool fDisableHtml = false;
  int fProgrammatic = 0;
  QVBoxLayout *fEditLayout;
  std::unique_ptr<TTplHtmlEditor> fHtmlEditor;
  std::unique_ptr<TTplTxtEditor> fTxtEditor;
};
