/*
 * Converts between OPML files and a sequence of feed and folder calls. Reading has two stages:
 * GetStructure parses the file into a tree of TOutline values, then Deliver walks the tree and
 * calls the receiver in document order. Writing appends an escaped fragment to FBodyText for each
 * call, and GetOpmlText puts the document frame around them. BeginFolder and EndFolder must come
 * in pairs, as nothing here closes an outline left open.
 */
#include "mainwindow/ui/feed_commands_opml.h"

#include <QFile>
#include <QSaveFile>
#include <QString>
#include <QXmlStreamReader>
#include <vector>

namespace {

// One outline element as read: its attributes and its own outlines.
struct TOutline {
  std::u16string Text, Title, Type, XmlUrl;
  std::vector<TOutline> Children;
};

// A missing attribute gives an empty string, which Deliver relies on to fall back from text to
// title.
std::u16string Attr(const QXmlStreamAttributes &A, const char *Name) {
  return A.value(QLatin1StringView(Name)).toString().toStdU16String();
}

// Reads the children of the current element up to its end, keeping the
// outlines (and their own outlines) and skipping everything else.
void ReadOutlines(QXmlStreamReader &X, std::vector<TOutline> &Out) {
  // The loop ends at the parent's end tag or on an error, so each level of the recursion consumes
  // just its own children. An error ends all levels and stays in the reader for GetStructure to
  // report.
  while (X.readNextStartElement()) {
    if (X.name() != QLatin1StringView("outline")) {
      X.skipCurrentElement();
      continue;
    }
    const QXmlStreamAttributes a = X.attributes();
    TOutline o;
    o.Text = Attr(a, "text");
    o.Title = Attr(a, "title");
    o.Type = Attr(a, "type");
    o.XmlUrl = Attr(a, "xmlUrl");
    ReadOutlines(X, o.Children);
    Out.push_back(std::move(o));
  }
}

void Deliver(const std::vector<TOutline> &Outlines, IRssStructureReceiver &R) {
  for (const TOutline &o : Outlines) {
    const std::u16string &name = o.Text.empty() ? o.Title : o.Text;
    // The match is exact, so a type of "RSS" or none at all makes a folder.
    if (o.Type == u"rss") {
      R.AddFeed(name, o.XmlUrl);
    } else {
      R.BeginFolder(name);
      Deliver(o.Children, R);
      R.EndFolder();
    }
  }
}

std::string ToUtf8(const std::u16string &S) {
  const QByteArray b = QString::fromStdU16String(S).toUtf8();
  return std::string(b.constData(), static_cast<std::size_t>(b.size()));
}

}  // namespace

std::string OpmlEscape(const std::u16string &Text) {
  std::string out;
  // Going byte by byte is sound because the five characters are ASCII and no byte of a longer
  // UTF-8 sequence has an ASCII value.
  for (char c : ToUtf8(Text)) {
    switch (c) {
      case '"': out += "&quot;"; break;
      case '&': out += "&amp;"; break;
      case '\'': out += "&apos;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      default: out += c;
    }
  }
  return out;
}

std::string TRssStructureSource_Opml::LoadDocument() {
  QFile f(QString::fromStdU16String(FFileName));
  if (!f.open(QIODevice::ReadOnly))
    throw EOpmlError(u"Cannot open file \"" + FFileName + u"\". " + f.errorString().toStdU16String());
  const QByteArray b = f.readAll();
  return std::string(b.constData(), static_cast<std::size_t>(b.size()));
}

void TRssStructureSource_Opml::GetStructure(IRssStructureReceiver &Receiver) {
  const std::string data = LoadDocument();
  // fromRawData does not copy the bytes, so data must stay alive and unchanged while the reader is
  // in use.
  QXmlStreamReader x(QByteArray::fromRawData(data.data(), static_cast<qsizetype>(data.size())));
  std::vector<TOutline> outlines;
  bool haveBody = false;
  if (x.readNextStartElement()) {
    while (x.readNextStartElement()) {
      // The first child named "body" (with or without a prefix) holds the outlines.
      if (!haveBody && x.name() == QLatin1StringView("body")) {
        haveBody = true;
        ReadOutlines(x, outlines);
      } else {
        x.skipCurrentElement();
      }
    }
  }
  // The whole document is read before anything is delivered, so that a
  // malformed file creates nothing.
  while (!x.atEnd() && !x.hasError()) x.readNext();
  // An empty file also ends here, since a document without a root element is an error to the
  // reader.
  if (x.hasError())
    throw EOpmlError(u"The OPML file is not valid XML (line " + QString::number(x.lineNumber()).toStdU16String() +
                     u"): " + x.errorString().toStdU16String());
  Deliver(outlines, Receiver);
}

void TRssStructureReceiver_Opml::AddFeed(const std::u16string &Name, const std::u16string &Url) {
  FBodyText += "<outline text=\"" + OpmlEscape(Name) + "\" type=\"rss\" xmlUrl=\"" + OpmlEscape(Url) + "\"/>";
}

void TRssStructureReceiver_Opml::BeginFolder(const std::u16string &Name) {
  FBodyText += "<outline text=\"" + OpmlEscape(Name) + "\">";
}

void TRssStructureReceiver_Opml::EndFolder() { FBodyText += "</outline>"; }

std::string TRssStructureReceiver_Opml::GetOpmlText() const {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><opml version=\"2.0\"><head><title>Pellam - RSS export to "
         "OPML</title><dateCreated>" +
         DateTimeToRfc822Local(FCreated) + "</dateCreated></head><body>" + FBodyText + "</body></opml>";
}

void TRssStructureReceiver_Opml::SaveToFile(const std::u16string &FileName) const {
  const std::string text = GetOpmlText();
  // QSaveFile replaces the target only at commit, so a failed write leaves an existing file as it
  // was.
  QSaveFile f(QString::fromStdU16String(FileName));
  if (!f.open(QIODevice::WriteOnly) || f.write(text.data(), static_cast<qint64>(text.size())) !=
                                           static_cast<qint64>(text.size()) ||
      !f.commit())
    throw EOpmlError(u"Cannot write file \"" + FileName + u"\". " + f.errorString().toStdU16String());
}
