// The HTML editor takes an executed message template: the expanded text,
// cut at each fragment mark (U+0002), with the HTML fragments of the
// template's rich-text extension (the original's HTML, quoted or not) put in
// at the marks. Pictures of the fragments come from the parts of the
// template's message.

#include <QTextCursor>
#include <QTextEdit>

#include "composer/ui/html_editor.h"
#include "config/editor_sections.h"
#include "foundation/hook_tables.h"
#include "foundation/text_utils.h"
#include "model/attachments.h"
#include "model/content_loader.h"
#include "msgformat/html_text_utils.h"
#include "platform/utf.h"
#include "templates/rich_text_extender.h"
#include "templates/template_processor.h"

namespace {

// Values of the executed template.
constexpr std::int32_t kTplCharset = 211, kTplResultText = 271, kTplUseSelection = 273, kTplSelectionHtml = 274;

// Where the cursor mark stands while the pieces load.
const char16_t kCaretStandIn[] = u"~/|";

// The "<BODY ...>" tag of an HTML text, found without regard to case; empty
// when there is none.
std::u16string BodyTag(const std::u16string &Html) {
  const std::u16string upper = UpperCaseW(Html);
  const std::size_t at = upper.find(u"<BODY");
  if (at == std::u16string::npos) return {};
  const std::size_t end = Html.find(u'>', at);
  return end == std::u16string::npos ? std::u16string() : Html.substr(at, end - at + 1);
}

}  // namespace

bool MessagePartPicture(TMsgContent *Message, const QString &Src, std::string &Bytes, std::u16string &Name) {
  if (!Message) return false;
  TAttach *part = Message->FindPart(Src.toStdU16String());
  if (!part) return false;
  std::unique_ptr<TMemoryStream> data = part->GetMemStream();
  if (!data) return false;
  Bytes = data->DataString();
  Name = part->GetFileNameW();
  return true;
}

PL_HOOK_TABLE(THtmlEditorHooks, HtmlEditorHooks)

void THTMLEditCtl::LoadTemplatePiece(const std::u16string &Piece, bool Html) {
  if (Piece.empty()) return;
  fEdit->moveCursor(QTextCursor::End);
  if (Html) {
    LoadHtml(Piece);
    return;
  }
  QTextCursor c = fEdit->textCursor();
  fLoading = true;
  InsertPlain(c, Piece, 0);
  fLoading = false;
  fEdit->setTextCursor(c);
}

void THTMLEditCtl::SetTemplate(TDataContainer &Template) {
  auto *processor = dynamic_cast<TTemplateProcessor *>(&Template);
  auto *extender =
      processor ? dynamic_cast<TTemplateRichTextExtenderHtmlRtf *>(processor->fRTExtender.get()) : nullptr;
  TMsgContent *message = processor ? processor->CMsg : nullptr;
  ClearRVE();
  const std::string charset = Template.GetAStr(kTplCharset);
  if (!charset.empty()) fCharSet = charset;

  std::u16string text = Template.GetWStr(kTplResultText);
  const std::size_t mark = text.find(u'\u0001');
  if (mark != std::u16string::npos) text.replace(mark, 1, kCaretStandIn);
  if (text.size() > 2 && text[0] == u'#' && text[1] == u'H') text.erase(0, 2);
  const bool html = IsHtmlText(text);
  const std::u16string bodyTag = html && text.find(kRichTextPlaceholder) != std::u16string::npos ? BodyTag(text)
                                                                                                 : std::u16string();

  // The fragments' pictures are the parts of the template's message.
  auto fromMessage = [message](const QString &Src, std::string &Bytes, std::u16string &Name) {
    return MessagePartPicture(message, Src, Bytes, Name);
  };

  std::size_t start = 0, n = 0;
  for (std::size_t cut = text.find(kRichTextPlaceholder); cut != std::u16string::npos;
       start = cut + 1, cut = text.find(kRichTextPlaceholder, start), ++n) {
    const std::u16string piece = text.substr(start, cut - start);
    // A piece of only the cursor mark is dropped: the caret stays where the load leaves it.
    if (piece != kCaretStandIn) LoadTemplatePiece(piece, html);
    if (!extender || n >= extender->fwsl.size()) continue;
    std::string fragment = extender->fwsl[n];
    const bool quoted = !fragment.empty() && fragment[0] == '\x02';
    if (quoted) fragment.erase(0, 1);
    if (Template.GetInt(kTplUseSelection) > 0) fragment = WideToNcrA(Template.GetWStr(kTplSelectionHtml));
    if (quoted)
      fragment = MakeHtmlQuoteTable(fragment, EditorSettings().HTMLReplayBoxWidth,
                                    static_cast<std::uint32_t>(EditorSettings().HTMLReplayBoxColor));
    auto saved = std::move(CurGie);
    CurGie = fromMessage;
    fEdit->moveCursor(QTextCursor::End);
    try {
      LoadHtml(Utf8ToUtf16(fragment), quoted);
    } catch (...) {
      CurGie = std::move(saved);
      throw;
    }
    CurGie = std::move(saved);
  }
  const std::u16string rest = text.substr(start);
  if (!rest.empty()) LoadTemplatePiece(html && start > 0 ? bodyTag + rest : rest, html);

  fDoc->Normalise();
  // The caret goes to the cursor mark, in tables too.
  const QTextCursor found = fDoc->Document()->find(QString::fromStdU16String(kCaretStandIn));
  if (!found.isNull()) {
    QTextCursor c = found;
    fLoading = true;
    c.removeSelectedText();
    fLoading = false;
    fEdit->setTextCursor(c);
  }
  if (processor) {
    const std::int32_t title = processor->GetVarIndex(u"_tile", false);
    if (title >= 0 && !Template.GetWStr(tvVarValue + title).empty()) fTilte = Template.GetWStr(tvVarValue + title);
  }
  fDoc->Document()->clearUndoRedoStacks();
  SetModified(false);
  fModifiedTmp = false;
}

void THTMLEditCtl::InsertHtmlFragment(const std::u16string &Html, bool AdoptBackground) {
  const int colour = fDoc->Background;
  const QString picture = fDoc->BackgroundPicture;
  const bool tiled = fDoc->BackgroundTiled;
  LoadHtml(Utf8ToUtf16(WideToNcrA(Html)));
  if (!AdoptBackground || fDoc->Background == 0xFFFFFF) fDoc->Background = colour;
  if (!AdoptBackground) {
    fDoc->BackgroundPicture = picture;
    fDoc->BackgroundTiled = tiled;
  }
}
