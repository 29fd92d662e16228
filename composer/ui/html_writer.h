#pragma once
// The writer of the HTML editors: the rich-text document as an HTML text
// for sending, for the hand-over between editors and for saving. Every text
// and attribute value is escaped, font names holding quotes or "<" are left
// out and colours are written only as #RRGGBB, so nothing a received
// message put into the document adds markup to what we write.

#include <QString>
#include <QTextBlock>
#include <QTextBlockFormat>
#include <QTextImageFormat>
#include <functional>
#include <string>

class TRichTextDoc;

struct THtmlWriteOptions {
  // The title; none writes no title element.
  bool HasTitle = false;
  QString Title;
  // The background colour (0xRRGGBB) that needs no attribute of the body.
  int DefaultBackground = 0xFFFFFF;
  // The background picture's file name, written when PictureName gives none.
  QString BackgroundFile;
  // The name to write for a picture of the document (a "cid:" reference);
  // empty keeps the picture's own name.
  std::function<QString(const QString &Name)> PictureName;
  // The location to write for a picture item, asked before PictureName; it
  // sees the item's displayed size. Empty keeps what PictureName gives.
  std::function<QString(const QTextImageFormat &Item)> PictureLocation;
};

// The document as UTF-8 HTML; every zero byte of the result is a blank.
std::string SaveDocumentAsHtml(const TRichTextDoc &Doc, const THtmlWriteOptions &Options);

// A horizontal line is an empty paragraph that carries the ruler property
// (its width in percent of the page); the writer gives it as "<hr>".
void SetHrLineFormat(QTextBlockFormat &F);
bool IsHrLineBlock(const QTextBlock &B);
