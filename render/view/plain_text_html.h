#pragma once
// Plain text and text/enriched bodies as HTML documents for the message
// viewer: a style sheet made from the viewer fonts, an optional block of
// header lines, paragraphs, quotation levels as QUOTES boxes, the signature
// as an ADDRESS block and clickable links.

#include <memory>
#include <string>

#include "config/config_db_items.h"
#include "foundation/ansi_strings.h"
#include "foundation/streams.h"
#include "render/view/viewer_css.h"

namespace render {

// Writes "<HTML><HEAD>", the style sheet of the fonts (entry 0 text, 1 page
// background, 2/3 odd quotes and their prefix, 4 links, 5 header block,
// 6 preformatted text, 7 signature, 8/9 even quotes and their prefix) and
// "</HEAD><BODY>". A non-empty Charset is declared in a META element.
void WriteHtmlStyleHead(TStream &Stream, const TMsgViewerSettings &Settings, const std::string &Charset);

// A whole document for 8-bit lines, their bytes copied as they are apart
// from the HTML escapes, so that the document is in the code page of the
// lines. WithHeaders: the text begins with a block of header lines, which
// ends at the first empty line; AllHeaders: the whole text is header lines.
// Nothing is written when Lines is null.
void PlainTextToHtml(TStream &Stream, const TAnsiStringList *Lines, bool WithHeaders,
                     const TMsgViewerSettings &Settings, const std::string &Charset, bool AllHeaders);
// The same for a UTF-16 text (CR, LF or CR LF end a line), written as pure
// ASCII with numeric references for every character above 127.
void PlainTextToHtmlW(TStream &Stream, const std::u16string &Text, const TMsgViewerSettings &Settings,
                      bool WithHeaders, bool AllHeaders);

// Converts the lines into a memory stream and hands it to the viewer's
// stream loading with the preprocessor and its context. When the conversion
// raises, the stream is freed, the viewer is left as it was and the
// exception passes on.
void LoadPlainTextAsHtml(TViewerCss &Viewer, const TAnsiStringList *Lines, bool WithHeaders,
                         const TMsgViewerSettings &Settings, const std::string &Charset, bool AllHeaders,
                         TPreprocessor *Preprocessor, TObject *Context);

// Appends the HTML of a text/enriched body (read whole from position 0) to
// Target, with the body font of the program's viewer settings, or of
// Settings. Text is escaped; the formatting commands bold, italic,
// underline, bigger and smaller become tags, parameters are dropped.
void EnrichedTextToHtml(TStream &Source, TMemoryStream &Target);
void EnrichedTextToHtml(TStream &Source, TMemoryStream &Target, const TMsgViewerSettings &Settings);

}  // namespace render
