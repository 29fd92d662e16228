#pragma once
// The text filer's dialogs under Qt: the open and save file dialogs with the
// filer's filter lists, the question before an existing file is written, and
// the error boxes, over the window that holds the editor.

#include <functional>
#include <string>

#include "texteditor/text_filer.h"

class QWidget;
class TDizezAdWidget;

class TQtTextFilerWindow : public TTextFilerWindow {
public:
  // Owner: the control the dialogs are for; they are parented to its window.
  explicit TQtTextFilerWindow(QWidget *Owner) : fOwner(Owner) {}
  bool AskFileName(bool ForSave, const std::u16string &Title, const std::u16string &Filter, std::u16string &FileName,
                   int &FilterIndex) override;
  // "&Overwrite" (the default), "&Append" and "Cancel".
  TExistingChoice AskExisting(const std::u16string &Caption, const std::u16string &Text) override;
  // The window of Owner, else the active window.
  QWidget *DialogParent() const;

private:
  QWidget *fOwner;
};

// Answers the existing-file question instead of showing it (tests); nullptr: show it.
void SetExistingFileAnswerHook(std::function<TTextFilerWindow::TExistingChoice()> Hook);

// Connects the widget's editor to the shared filer, with the dialogs over the widget's window.
void SetupEditorFiler(TDizezAdWidget *Widget);
