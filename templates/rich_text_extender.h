#pragma once
// The rich-text extension of a template processor: an editor that edits
// HTML receives the original's HTML instead of its plain text where a
// template asks for the original text or for it quoted. The macro then
// yields a placeholder and the extension keeps the HTML fragments, in the
// order of their placeholders, for the editor to put in.

#include <memory>
#include <string>
#include <vector>

#include "foundation/data_container.h"

class TTemplateProcessor;

class TTemplateRichTextExtender {
public:
  explicit TTemplateRichTextExtender(TTemplateProcessor *AProcessor) : Processor(AProcessor) {}
  virtual ~TTemplateRichTextExtender() = default;
  // Whether the extension takes the original's text (%TEXT); then the macro
  // yields MsgProcessTextResult.
  virtual bool MsgProcessText() = 0;
  virtual std::u16string MsgProcessTextResult() = 0;
  // The same for the quoted original (%QUOTES).
  virtual bool MsgProcessQuteText() = 0;
  virtual std::u16string MsgProcessQuteTextResult() = 0;
  virtual void BeforeTemplate() = 0;
  virtual void AfterTemplate() = 0;

  TTemplateProcessor *Processor;
};

// The character that stands for a fragment in the expanded text.
inline constexpr char16_t kRichTextPlaceholder = u'\u0002';

// The extension of HTML editors: fwsl receives the original's HTML for
// %TEXT and, for %QUOTES, the placeholder followed by the quoted fragment.
class TTemplateRichTextExtenderHtmlRtf : public TTemplateRichTextExtender {
public:
  TTemplateRichTextExtenderHtmlRtf(TTemplateProcessor *AProcessor, bool aPreQuote, const std::string &aDefCharSetA);
  bool MsgProcessText() override;
  std::u16string MsgProcessTextResult() override { return std::u16string(1, kRichTextPlaceholder); }
  bool MsgProcessQuteText() override;
  std::u16string MsgProcessQuteTextResult() override { return std::u16string(1, kRichTextPlaceholder); }
  void BeforeTemplate() override {}
  void AfterTemplate() override {}

  bool fForceCharset = false;  // kept for the editor
  std::vector<std::string> fwsl;  // the fragments (UTF-8), in placeholder order

protected:
  // The original's HTML body prepared for quoting in the character set, as
  // UTF-8 (the body's content until the rendering engine gives its own).
  virtual std::string PreparedBody(const std::u16string &Html, const std::string &Charset);
  // The original's HTML made into a quotation block, as UTF-8.
  virtual std::string QuotationBlock(const std::u16string &Html);

private:
  std::unique_ptr<TDataContainer> fDC;
  bool fPreQuote;
  std::string fDefCharSetA;
};
