#pragma once
// The HTML editor the template edit frame writes in, reached through a
// factory hook: the message editor's HTML editor driver sits above the
// template editors, so the program fills the hook at start-up. Unfilled (the
// frame's own tests), the frame uses a plain rich-text edit.

#include <QTextEdit>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class TTplHtmlEditor {
public:
  virtual ~TTplHtmlEditor() = default;
  // The control, made inside the parent the factory was given.
  virtual QTextEdit *Edit() = 0;
  // Loads a template's HTML; the HTML the template is saved as.
  virtual void SetHtml(const std::u16string &Html) = 0;
  virtual std::u16string GetHtml() = 0;
  // Plain text as the document (the switch from plain text to HTML).
  virtual void SetPlainText(const std::u16string &Text) = 0;
  // Live spelling in the languages ("en_US"), marked by the editor itself;
  // false when the editor has none (the frame then marks the words).
  virtual bool SetLiveSpelling(bool, const std::vector<std::u16string> &) { return false; }
  // The words live spelling marks now, in document order.
  virtual std::vector<std::u16string> MarkedWords() { return {}; }
};

using TTplHtmlEditorFactory = std::function<std::unique_ptr<TTplHtmlEditor>(QWidget *Parent)>;
void SetTplHtmlEditorFactory(TTplHtmlEditorFactory Factory);
const TTplHtmlEditorFactory &TplHtmlEditorFactory();
