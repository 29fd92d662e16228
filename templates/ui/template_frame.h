#pragma once
// The editing area for template texts: a plain-text or an HTML editor (the
// text decides which), menus that insert macros at the caret, commands that
// insert file macros chosen in a file dialog, and the switch between plain
// text and HTML. The frame edits the text only; it does not interpret it.
// Menu commands arrive as property changes by name (PropertyChanged).

#include <QWidget>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class QAction;
class QMenu;
class QMenuBar;
class QPlainTextEdit;
class QTextEdit;
class QVBoxLayout;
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
  // (0 plain, 1 HTML).
  void PropertyChanged(const std::u16string &Name, int Value);
  // Inserts the macro text for the chosen files (see FileMacroText).
  void InsertFileMacro(TFileMacro Kind);
  // Inserts Text at the caret of the current editor.
  void InsertText(const std::u16string &Text);

  // The file-dialog filter of the text macros and the character set of each filter index (from 1).
  static QString TextFileFilter();
  static std::u16string CharsetOfFilter(int Index);
  // M="path" or M("path","charset") per file, "%" and '"' doubled in
  // paths, joined by "%-" and a line break.
  static std::u16string FileMacroText(const std::u16string &Macro, const std::vector<std::u16string> &Paths,
                                      const std::u16string &Charset);

  // The current editor: exactly one of them is set.
  QPlainTextEdit *TxtDriver = nullptr;
  QTextEdit *HtmlDriver = nullptr;
  QWidget *pnREdit;
  QMenuBar *MenuBar;
  // The plain/HTML switch (TplMessageFormat).
  QAction *actFormat;
  TUser *User = nullptr;
  std::function<TUser *()> OnUserNeeded;
  // The folders last used for text files and for attachments.
  QString LastTextDir, LastAttachDir;

private:
  void UseDriver(bool Html, const std::u16string &PlainText);
  QWidget *DriverWidget() const;
  bool itshtml = false;
  bool fFmtModified = false;
  bool fDisableHtml = false;
  int fProgrammatic = 0;
  QVBoxLayout *fEditLayout;
};
