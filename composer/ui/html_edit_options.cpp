// The HTML editor's behaviour under the embedded driver's options: Tab
// handling, the driver's paste rule and pictures saved as links to files.

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QMimeData>
#include <QRandomGenerator>
#include <QTextEdit>

#include "composer/ui/html_editor.h"
#include "composer/ui/html_to_rich.h"
#include "composer/ui/html_writer.h"
#include "foundation/files_paths.h"
#include "foundation/report_except.h"
#include "platform/utf.h"

void THTMLEditCtl::ApplyOptions() { fEdit->setTabChangesFocus(Options.TabLeaves); }

QString THTMLEditCtl::LinkedPictureLocation(const QString &Name, const QImage &Graphic) {
  auto safe = [](QString L) { return L.replace(QChar(0x00A0), u' '); };
  const int idx = Known.IndexOfCode(Name.toStdU16String());
  if (idx >= 0 && static_cast<std::size_t>(idx) < ImgLoadFromFileName.size() &&
      !ImgLoadFromFileName[static_cast<std::size_t>(idx)].empty())
    return safe(QString::fromStdU16String(ImgLoadFromFileName[static_cast<std::size_t>(idx)]));
  if (Graphic.isNull()) return safe(Name);
  std::string jpeg;
  try {
    jpeg = EncodePictureAsJpeg(Graphic);
  } catch (const std::exception &e) {
    WriteExLog(u"HT_EDITRTF", u"SavePicture", &e);
    return safe(Name);
  }
  for (const auto &[bytes, path] : fLinkedPictures)
    if (bytes == jpeg) return safe(QString::fromStdU16String(path));
  // A picture without a file gets one in the pictures folder of the working
  // directory, which outlives the program and which the template makers
  // accept as a picture source.
  QString dir = QString::fromStdU16String(Options.PictureFolder);
  if (dir.isEmpty()) dir = QString::fromStdU16String(ReadCurrentDir()) + QStringLiteral("/pictures");
  if (!QDir().mkpath(dir)) return safe(Name);
  for (int attempt = 0; attempt < 100; ++attempt) {
    const QString path = QDir::cleanPath(
        dir + QStringLiteral("/img%1.jpg").arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0')));
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::NewOnly)) continue;
    const bool ok = f.write(jpeg.data(), static_cast<qint64>(jpeg.size())) == static_cast<qint64>(jpeg.size()) &&
                    f.flush();
    f.close();
    if (!ok) {
      f.remove();
      return safe(Name);
    }
    fLinkedPictures.emplace_back(std::move(jpeg), path.toStdU16String());
    return safe(path);
  }
  return safe(Name);
}

void THTMLEditCtl::DriverPaste(const QMimeData &Data) {
  QByteArray bytes;
  QString text;
  bool headered = false;
  if (ClipboardHtml(Data, bytes, text, headered)) {
    if (headered) {
      const int at = bytes.indexOf("StartHTML:");
      const long long start = at < 0 ? 0 : bytes.mid(at + 10, 10).trimmed().toLongLong();
      if (start > 0 && start < text.size()) text = text.mid(static_cast<int>(start));
    }
    // The converted document goes to the clipboard first (the data read so
    // far belongs to the clipboard and goes with it), then into the editor.
    QTextDocument scratch;
    TRichTextDoc rich(&scratch);
    rich.TextStyles = fDoc->TextStyles;
    QTextCursor c(&scratch);
    LoadHtmlIntoRich(text.toStdString(), rich, c, THtmlToRichOptions{});
    const std::string converted = SaveDocumentAsHtml(rich, THtmlWriteOptions{});
    auto *mime = new QMimeData;
    mime->setHtml(QString::fromUtf8(converted));
    mime->setText(scratch.toPlainText());
    QApplication::clipboard()->setMimeData(mime);
    InsertHtmlFragment(Utf8ToUtf16(converted), false);
    return;
  }
  // A bare picture is not pasted into an embedded editor.
  if (Data.hasImage()) return;
  if (Data.hasText()) InsertTextW(Data.text().toStdU16String());
}
