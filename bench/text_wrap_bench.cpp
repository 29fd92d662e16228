// Showing a 10 MB plain-text mail of 200,000 lines (quotes, links, long
// lines) wrapped for display: the wrap processor (every line measured with
// the Qt measurer, rows cut at 600 pixels, then again at 900) beside
// QPlainTextEdit with widget-width wrapping loading and laying out the same
// text at the same widths. Each side runs in a child process of its own, so
// that its peak memory is its own; offscreen (QT_QPA_PLATFORM=offscreen).
// Goal: at least QPlainTextEdit's speed for both widths. A missed goal or
// any failure to do the work exits non-zero.

#include <QApplication>
#include <QImage>
#include <QPlainTextDocumentLayout>
#include <QPlainTextEdit>
#include <QTextBlock>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "foundation/ui/qt_canvas.h"
#include "texteditor/mail_lines.h"
#include "texteditor/wrap_processor.h"
#include "bench/bench_goals.h"

namespace {

const int kLines = bench::Size(200000, 5000);

[[noreturn]] void Fail(const std::string &Why) {
  std::fprintf(stderr, "text_wrap_bench: %s\n", Why.c_str());
  std::exit(1);
}

double Ms(std::chrono::steady_clock::duration D) { return std::chrono::duration<double, std::milli>(D).count(); }

// About 10 MB of mail text: plain paragraphs, quoted lines of two levels,
// links and addresses, and now and then a long unbroken line.
std::u16string MakeText() {
  static const char16_t *const kWords[] = {u"message", u"the",  u"server", u"answered", u"with", u"a",
                                           u"folder",  u"list", u"quite",  u"slowly",   u"and",  u"then"};
  std::u16string text;
  text.reserve(static_cast<std::size_t>(kLines) * 52);
  unsigned seed = 12345;
  auto next = [&] { return seed = seed * 1103515245u + 12345u, (seed >> 16) & 0x7FFF; };
  for (int i = 0; i < kLines; ++i) {
    const unsigned kind = next() % 20;
    std::u16string line;
    if (kind < 4) line = u"> ";
    else if (kind < 6) line = u">> ";
    if (kind == 7) line += u"see https://example.org/archive/" + std::u16string(u"abcdefgh") + u" or mail me@host.example ";
    const int words = kind == 9 ? 60 : static_cast<int>(3 + next() % 7);
    for (int w = 0; w < words; ++w) {
      line += kWords[next() % 12];
      line += kind == 8 ? u"" : u" ";
    }
    text += line;
    text += u"\r\n";
  }
  return text;
}

struct TFigures {
  double Load = 0, Rewrap = 0;
  long Rows600 = 0, Rows900 = 0;
};

TFigures RunProcessor(const std::u16string &Text) {
  QImage image(16, 16, QImage::Format_ARGB32);
  TQtCanvas canvas(&image);
  TextStyleServices().MeasuringCanvas = [&] { return static_cast<TCanvas *>(&canvas); };
  TFigures f;
  {
    TWrapTextProcessor proc;
    proc.SetLines(std::make_unique<TWEmailTextStrings>());
    proc.SetWrapper(std::make_unique<TWMEPixelWrapper>(proc));
    proc.Wrapper().SetWrapLimit(600);
    auto t0 = std::chrono::steady_clock::now();
    proc.SetText(Text);
    f.Load = Ms(std::chrono::steady_clock::now() - t0);
    f.Rows600 = proc.GetLineCount();
    proc.Wrapper().SetWrapLimit(900);
    t0 = std::chrono::steady_clock::now();
    proc.RewrapLines(false);
    f.Rewrap = Ms(std::chrono::steady_clock::now() - t0);
    f.Rows900 = proc.GetLineCount();
  }
  TextStyleServices().MeasuringCanvas = [] { return static_cast<TCanvas *>(nullptr); };
  return f;
}

TFigures RunPlainTextEdit(const std::u16string &Text) {
  QPlainTextEdit edit;
  edit.setLineWrapMode(QPlainTextEdit::WidgetWidth);
  edit.setFont(ToQFont(DefaultStyleFont()));
  auto *layout = qobject_cast<QPlainTextDocumentLayout *>(edit.document()->documentLayout());
  if (!layout) Fail("QPlainTextEdit has no plain-text layout");
  auto layOutAll = [&] {
    long rows = 0;
    for (QTextBlock b = edit.document()->begin(); b.isValid(); b = b.next()) {
      layout->ensureBlockLayout(b);
      rows += b.layout()->lineCount();
    }
    return rows;
  };
  TFigures f;
  edit.resize(600 + 2 * edit.frameWidth(), 800);
  edit.show();
  QApplication::processEvents();
  auto t0 = std::chrono::steady_clock::now();
  edit.setPlainText(QString::fromStdU16String(Text));
  QApplication::processEvents();
  f.Rows600 = layOutAll();
  f.Load = Ms(std::chrono::steady_clock::now() - t0);
  edit.resize(900 + 2 * edit.frameWidth(), 800);
  t0 = std::chrono::steady_clock::now();
  QApplication::processEvents();
  f.Rows900 = layOutAll();
  f.Rewrap = Ms(std::chrono::steady_clock::now() - t0);
  return f;
}

// Runs one side in a child; gives its figures and its peak memory in MB.
TFigures InChild(int argc, char **argv, const std::u16string &Text, bool Ours, double &PeakMB) {
  int fds[2];
  if (pipe(fds) != 0) Fail("no pipe");
  const pid_t pid = fork();
  if (pid < 0) Fail("no fork");
  if (pid == 0) {
    close(fds[0]);
    QApplication app(argc, argv);
    const TFigures f = Ours ? RunProcessor(Text) : RunPlainTextEdit(Text);
    const bool ok = write(fds[1], &f, sizeof f) == static_cast<ssize_t>(sizeof f);
    _exit(ok ? 0 : 1);
  }
  close(fds[1]);
  TFigures f;
  const bool got = read(fds[0], &f, sizeof f) == static_cast<ssize_t>(sizeof f);
  close(fds[0]);
  int status = 0;
  rusage usage{};
  if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0 || !got)
    Fail(Ours ? "the wrap processor's run failed" : "QPlainTextEdit's run failed");
  PeakMB = usage.ru_maxrss / 1024.0;
  return f;
}

}  // namespace

int main(int argc, char **argv) {
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  const std::u16string text = MakeText();
  std::printf("text: %d lines, %.1f million characters\n", kLines, text.size() / 1e6);
  double oursMB = 0, peerMB = 0;
  const TFigures ours = InChild(argc, argv, text, true, oursMB);
  const TFigures peer = InChild(argc, argv, text, false, peerMB);
  if (ours.Rows600 < kLines || peer.Rows600 < kLines) Fail("fewer rows than lines");
  std::printf("%-16s %12s %12s %10s %10s %10s\n", "", "load+600 ms", "rewrap900 ms", "rows 600", "rows 900", "peak MB");
  std::printf("%-16s %12.0f %12.0f %10ld %10ld %10.0f\n", "wrap processor", ours.Load, ours.Rewrap, ours.Rows600,
              ours.Rows900, oursMB);
  std::printf("%-16s %12.0f %12.0f %10ld %10ld %10.0f\n", "QPlainTextEdit", peer.Load, peer.Rewrap, peer.Rows600,
              peer.Rows900, peerMB);
  bench::Goal(ours.Load <= peer.Load, "loading and wrapping at 600 px no slower than QPlainTextEdit");
  bench::Goal(ours.Rewrap <= peer.Rewrap, "rewrapping at 900 px no slower than QPlainTextEdit");
  return bench::ExitCode();
}
