/*
 * Collects the original message's HTML as UTF-8 fragments while a template is expanded. Both Msg
 * calls read tvOrigHtml from the processor and append one fragment to fwsl when there is HTML. The
 * quoted one goes through PreparedBody or QuotationBlock, as fPreQuote chooses, and carries a
 * leading marker.
 */
#include "templates/rich_text_extender.h"

#include "foundation/charsets.h"
#include "msgformat/html_text_utils.h"
#include "templates/template_processor.h"

TTemplateRichTextExtenderHtmlRtf::TTemplateRichTextExtenderHtmlRtf(TTemplateProcessor *AProcessor, bool aPreQuote,
                                                                   const std::string &aDefCharSetA)
    : TTemplateRichTextExtender(AProcessor), fDC(std::make_unique<TDataContainer>()), fPreQuote(aPreQuote),
      fDefCharSetA(aDefCharSetA) {}

bool TTemplateRichTextExtenderHtmlRtf::MsgProcessText() {
  const std::u16string html = Processor ? Processor->GetWStr(tvOrigHtml) : std::u16string();
  // Nothing may be appended on a false answer: fragments are matched to placeholders by order, so
  // an extra one would shift those after it.
  if (html.empty()) return false;
  fwsl.push_back(UnicodeToCodePage(html, CP_UTF8));
  return true;
}

bool TTemplateRichTextExtenderHtmlRtf::MsgProcessQuteText() {
  const std::u16string html = Processor ? Processor->GetWStr(tvOrigHtml) : std::u16string();
  if (html.empty()) return false;
  // "\x02" marks a quoted or prepared fragment.
  fwsl.push_back("\x02" + (fPreQuote ? PreparedBody(html, fDefCharSetA) : QuotationBlock(html)));
  return true;
}

std::string TTemplateRichTextExtenderHtmlRtf::PreparedBody(const std::u16string &Html, const std::string &) {
  return UnicodeToCodePage(ExtractHtmlBodyContent(Html), CP_UTF8);
}

std::string TTemplateRichTextExtenderHtmlRtf::QuotationBlock(const std::u16string &Html) {
  return "<blockquote type=\"cite\">" + UnicodeToCodePage(ExtractHtmlBodyContent(Html), CP_UTF8) + "</blockquote>";
}
