#pragma once
// The HTML body editor of the message editor window (kinds 2 and 3): a
// QTextEdit over the rich-text document behind the adapter interface
// TEditCtl. HTML leaves it through our writer; typed URLs and addresses
// become links on Space and Enter; the basic formatting commands (bold,
// italic, underline, alignment, lists, standard font) work on the
// selection or the caret's style.

#include <QPointer>
#include <QTextEdit>
#include <functional>
#include <memory>
#include <string>

#include "composer/edit_ctl.h"
#include "composer/ui/rich_text_doc.h"

class QWidget;
struct TFontDesc;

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

class THTMLEditCtl : public TEditCtl {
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
  void InsertPictureF(const std::u16string &) override {}
  // Plain text; the caret goes to the cursor mark (U+0001).
  void SetTextW(const std::u16string &Text, bool AsHTML) override;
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
  void SetAutoSpell(bool On) override { fAutoSpell = On; }
  bool SpellCheckingValid() override { return true; }
  bool AutoSpellSupported() override { return false; }
  void CancelSpellChecking() override {}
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
  // from the document's own and "data:" addresses.
  void LoadHtml(const std::u16string &Html);
  // Empties the document; style 0 becomes the viewer's normal font.
  void ClearRVE();
  // Inserts Text at the caret, e-mail addresses in it as links in LinkStyle.
  void InsertTextWithLink(const std::u16string &Text, int NormalStyle, int LinkStyle);
  // The index of the style of a font entry (found or added).
  int GetStyle(const TFontDesc &Font);
  // The link style rule: Style with the link look (IsLink) or the normal one.
  int LinkStyleOf(int Style, bool IsLink);

protected:
  // The HTML part of the content.
  std::unique_ptr<TEditContentPart> HtmlPart();

private:
  void InsertPlain(QTextCursor &C, const std::u16string &Text, int Style);
  void ToggleFont(TEditorCtlCommand Cmd);
  void SetAlign(int Align);
  QTextEdit *fEdit;
  QPointer<QTextEdit> fGuard;
  std::unique_ptr<TRichTextDoc> fDoc;
  std::string fCharSet;
  bool fModifiedTmp = false;
  bool fAutoSpell = false;
  bool fLoading = false;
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
