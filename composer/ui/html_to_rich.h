#pragma once
// HTML into the rich-text document of the HTML editors: the rendering
// engine's view parses and lays the HTML out, and its object tree (boxes,
// text runs with their styles, pictures, tables, cells, lists, quotations,
// breaks) becomes paragraphs, runs, pictures, tables and lists at a cursor.
// Pictures come only from the picture source; nothing else is read.

#include <QImage>
#include <QString>
#include <functional>
#include <string>

class QTextCursor;
class TRichTextDoc;

namespace render {
class TCssViewer;
}

// The picture for a SRC, false when there is none. The loading editor
// answers from the message's parts, its registered pictures and "data:".
using THtmlPictureSource = std::function<bool(const QString &Src, QImage &Picture)>;

struct THtmlToRichOptions {
  int DefaultBackground = 0xFFFFFF;  // 0xRRGGBB
  bool Quote = false;                // the whole text is quoted
  THtmlPictureSource Pictures;
};

// Converts the laid-out body of View into Doc at C. 1 when a body was
// converted, 0 without a view or body (then only the document's runs are
// given their style numbers). BkgPicture receives the body's background picture.
int HtmlViewToRichText(render::TCssViewer *View, TRichTextDoc &Doc, QTextCursor &C, const THtmlToRichOptions &O,
                       QString &BkgPicture);

// Parses and lays out the UTF-8 HTML with a view of the given width and converts it.
int LoadHtmlIntoRich(const std::string &Html, TRichTextDoc &Doc, QTextCursor &C, const THtmlToRichOptions &O,
                     int Width = 800);

// A point size of a pixel height at PixelsPerInch, rounded.
int PixelsToPoints(int Pixels, int PixelsPerInch);
