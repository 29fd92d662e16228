// The HTML editor's document beside QTextDocument's own HTML, in the same
// run: a 2 MB newsletter (nested tables, 300 "cid:" pictures) is loaded
// through the rendering engine into the rich-text document and written
// back by our writer, then given to QTextDocument::setHtml and toHtml.
// Goals: our load within twice setHtml, our write at least as fast as
// toHtml; a missed goal or a failure to do the work exits non-zero.

#include <QApplication>
#include <QImage>
#include <QTextCursor>
#include <QTextDocument>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "composer/ui/html_to_rich.h"
#include "composer/ui/html_writer.h"
#include "composer/ui/rich_text_doc.h"
#include "bench/bench_goals.h"

namespace {

using TClock = std::chrono::steady_clock;

[[noreturn]] void Fail(const std::string &Why) {
  std::fprintf(stderr, "html_editor_bench: %s\n", Why.c_str());
  std::exit(1);
}

double Ms(TClock::duration D) { return std::chrono::duration<double, std::milli>(D).count(); }

// The process's peak resident size in kB.
long PeakKb() {
  std::ifstream f("/proc/self/status");
  std::string line;
  while (std::getline(f, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
  return 0;
}

std::string Newsletter(int Pictures) {
  std::string h = "<html><head><title>News</title></head><body bgcolor=#F0F0F0>";
  int pic = 0;
  while (h.size() < 2 * 1024 * 1024) {
    h += "<table width=600 border=1 bgcolor=#FFFFFF><tr><td width=200>";
    if (pic < Pictures) h += "<img src=\"cid:p" + std::to_string(pic++) + "\" width=32 height=32>";
    h += "</td><td><h2>Story headline</h2><p><b>Lead:</b> <i>a short</i> summary with a "
         "<a href=\"https://example.org/story\">link</a> and <span style=\"color:#336699;font-size:13px\">"
         "coloured words</span> that run on for a while so that lines wrap in the layout.</p>"
         "<ul><li>first point</li><li>second point</li></ul></td></tr></table>\n";
  }
  return h + "</body></html>";
}

}  // namespace

int main(int argc, char **argv) {
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication app(argc, argv);
  const std::string html = Newsletter(300);
  QImage picture(32, 32, QImage::Format_RGB32);
  picture.fill(Qt::darkGreen);

  const long base = PeakKb();
  TRVDocument q;
  TRichTextDoc doc(&q);
  THtmlToRichOptions o;
  int asked = 0;
  o.Pictures = [&](const QString &Src, QImage &P) {
    if (!Src.startsWith(QLatin1String("cid:"))) return false;
    ++asked;
    P = picture;
    return true;
  };
  QTextCursor c(&q);
  auto t0 = TClock::now();
  if (LoadHtmlIntoRich(html, doc, c, o) != 1) Fail("the newsletter did not load");
  const double load = Ms(TClock::now() - t0);
  t0 = TClock::now();
  const std::string written = SaveDocumentAsHtml(doc, {});
  const double write = Ms(TClock::now() - t0);
  const long oursPeak = PeakKb();
  if (asked != 300) Fail("the load asked for " + std::to_string(asked) + " pictures, not 300");
  if (written.find("cid:p299") == std::string::npos) Fail("the written HTML lost pictures");

  QTextDocument peer;
  for (int i = 0; i < 300; ++i)
    peer.addResource(QTextDocument::ImageResource, QUrl(QStringLiteral("cid:p%1").arg(i)), picture);
  t0 = TClock::now();
  peer.setHtml(QString::fromUtf8(html.data(), static_cast<qsizetype>(html.size())));
  const double peerLoad = Ms(TClock::now() - t0);
  t0 = TClock::now();
  const QString peerOut = peer.toHtml();
  const double peerWrite = Ms(TClock::now() - t0);
  const long peerPeak = PeakKb();
  if (peerOut.isEmpty()) Fail("QTextDocument wrote nothing");

  std::printf("%-22s %10s %10s %14s\n", "", "load ms", "write ms", "peak grew kB");
  std::printf("%-22s %10.0f %10.0f %14ld\n", "editor document", load, write, oursPeak - base);
  std::printf("%-22s %10.0f %10.0f %14ld\n", "QTextDocument", peerLoad, peerWrite, peerPeak - oursPeak);
  bench::Goal(load <= 2 * peerLoad, "the load within 2 times setHtml's time (%.2f)", load / peerLoad);
  bench::Goal(write <= peerWrite, "the write no slower than toHtml (%.2f times its time)", write / peerWrite);
  return bench::ExitCode();
}
