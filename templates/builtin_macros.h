#pragma once
// The built-in macros of the template language: message fields, addresses,
// subjects and headers, dates and times, comparisons, text functions,
// options for the message and the attachment list, and the macros found by
// the pattern of their names (HDR..., OHDR..., VAR..., _..., AB...).

#include "templates/template_processor.h"

// Numbered values that only the macros read and write.
enum : std::int32_t {
  tvWrapJustify = 201, tvClearText = 202, tvIsSignature = 203, tvSignComplete = 204, tvEncryptComplete = 205,
  tvUseSMIME = 206, tvUsePGP = 207, tvReadConfirm = 208, tvRcptConfirm = 209, tvSplit = 210, tvCharset = 211,
  tvPriority = 212, tvAttachVCard = 213, tvSingleRe = 242, tvUniqueID = 248, tvFullText = 254,
  tvLastABAddress = 257, tvUseFullText = 259, tvEditorKind = 276, tvAttachOriginal = 277,
  tvNoOrigAttachments = 278, tvAttachOrigFiles = 279, tvAttachOrigHeader = 280, tvAttachmentsListed = 288,
  tvPostpone = 290, tvOrigHtmlAsText = 291,
};

// The clipboard as the clipboard macros see it. The default one is empty
// and ignores what it is given, until the user interface registers the
// system's (SetTemplateClipboard; nullptr restores the default).
class ITemplateClipboard {
public:
  virtual ~ITemplateClipboard() = default;
  virtual std::u16string GetText() = 0;
  virtual void SetText(const std::u16string &Text) = 0;
};
ITemplateClipboard &TemplateClipboard();
void SetTemplateClipboard(ITemplateClipboard *Clipboard);

// What the date macros need of the plug-in layer: the locale identifier of a
// language name in the system locale table, 1024 (the user's default locale)
// when the name is not there. The locale table fills it.
struct TTemplateLocaleServices {
  std::function<std::uint32_t(const std::u16string &Language)> LocaleOfLanguage = [](const std::u16string &) {
    return std::uint32_t{1024};
  };
};
TTemplateLocaleServices &TemplateLocaleServices();

// Adds every built-in macro to Table and sets its name-pattern fallback.
void FillBuiltInMacroTable(TMacroTable &Table);

namespace templates {
// The comparison of %IF (CaseSensitive false), %IFCASE (true) and %IFN
// (Numeric) over the parameters as the macro received them.
std::u16string EvaluateCondition(TMacroParams &Params, bool Numeric, bool CaseSensitive);
// Text with a line limit ("3", "-2", "0L", ...); unchanged when Limit is not
// a number or not below the number of lines.
std::u16string LimitTextLines(const std::u16string &Text, const std::u16string &Limit);
// The attachment-list separator with "\L", "\M", "\N" and "\\" decoded.
std::u16string DecodeListSeparator(const std::u16string &S);
}  // namespace templates
