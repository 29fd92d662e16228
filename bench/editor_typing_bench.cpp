// Editing a 100,000-line mail text in the plain-text editor control beside
// QPlainTextEdit, both shown offscreen in the same run: load the text, type
// 10,000 characters at 1,000 scattered places (each keystroke timed until
// its paint has been delivered), undo them all, delete 1,000 lines, and page
// to the end painting every page. The editor control draws every line in
// QPlainTextEdit's one font, so both page through the same lines. Prints
// totals, the pages turned, and the median and 99th
// percentile of a keystroke. Goal: at least QPlainTextEdit's speed and under
// 1 ms per keystroke at the 99th percentile; a missed goal or a
// failure to do the work exits non-zero.

#include <QApplication>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextBlock>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "foundation/ui/qt_canvas.h"
#include "texteditor/mail_lines.h"
#include "texteditor/text_processor.h"
#include "texteditor/ui/dizezad_widget.h"
#include "bench/bench_goals.h"

namespace {

const int kLines = bench::Size(100000, 2000);
const int kPlaces = bench::Size(1000, 50);
constexpr int kPerPlace = 10;
const int kDeletes = bench::Size(1000, 50);

using TClock = std::chrono::steady_clock;

[[noreturn]] void Fail(const std::string &Why) {
  std::fprintf(stderr, "editor_typing_bench: %s\n", Why.c_str());
  std::exit(1);
}

double Ms(TClock::duration D) { return std::chrono::duration<double, std::milli>(D).count(); }

unsigned gSeed = 4711;
unsigned Next() { return gSeed = gSeed * 1103515245u + 12345u, (gSeed >> 16) & 0x7FFF; }

// A long reply: paragraphs, quotes of two levels, and a signature at the end.
std::u16string MakeMail() {
  static const char16_t *const kWords[] = {u"reply", u"to",    u"your", u"note", u"about", u"the",
                                           u"plan",  u"we",    u"will", u"meet", u"later", u"today"};
  std::u16string text;
  gSeed = 4711;
  for (int i = 0; i < kLines - 3; ++i) {
    const unsigned kind = Next() % 10;
    if (kind < 3) text += u"> ";
    else if (kind == 3) text += u">> ";
    const int words = static_cast<int>(4 + Next() % 8);
    for (int w = 0; w < words; ++w) {
      if (w) text += u' ';
      text += kWords[Next() % 12];
    }
    text += u"\r\n";
  }
  text += u"-- \r\nA. Sender\r\nsomewhere";
  return text;
}

struct TPlace {
  int Line, Char;
};

std::vector<TPlace> Places(int LineCount) {
  std::vector<TPlace> p;
  gSeed = 99;
  for (int i = 0; i < kPlaces; ++i) p.push_back({static_cast<int>((Next() * 32768u + Next()) % LineCount), 3});
  return p;
}

struct TFigures {
  double Load = 0, Typing = 0, Undo = 0, Deletes = 0, Paging = 0;
  std::vector<double> Keys;
  int Lines = 0, Pages = 0;
};

// The built-in styles' colours in the one font QPlainTextEdit draws with, so
// that both editors show, page and measure the same lines (the built-in
// table draws quotes in larger fonts).
class TOneFontStyles : public TStdStyleProvider {
public:
  TStdStyleRec GetStyle(int ID) override {
    TStdStyleRec rec = TStdStyleProvider::GetStyle(ID);
    rec.FontName.clear();
    rec.FontSize = 0;
    rec.Style = 0;
    return rec;
  }
};

// Delivers what is pending: posted events and the paints they asked for.
void Flush() { QApplication::processEvents(); }

TFigures RunEditor(const std::u16string &Text) {
  TFigures f;
  TDizezAdWidget w;
  TDizezAdW &e = w.Editor();
  e.Driver().SetLines(std::make_unique<TWEmailTextStrings>());
  static TOneFontStyles oneFont;
  dynamic_cast<TTextProcessorBase &>(e.Processor()).SetStyleProvider(&oneFont);
  w.resize(800, 600);
  w.show();
  Flush();
  auto t0 = TClock::now();
  e.SetText(Text);
  Flush();
  f.Load = Ms(TClock::now() - t0);
  if (e.Processor().GetLineCount() < kLines - 1) Fail("the editor lost lines");
  for (const TPlace &p : Places(e.Processor().GetLineCount())) {
    e.Caret().MoveTo(p.Line, p.Char, false, true, esmClearSelection);
    Flush();
    for (int k = 0; k < kPerPlace; ++k) {
      const auto k0 = TClock::now();
      e.InsertText(std::u16string(1, static_cast<char16_t>(u'a' + k)));
      Flush();
      f.Keys.push_back(Ms(TClock::now() - k0));
    }
  }
  for (double k : f.Keys) f.Typing += k;
  t0 = TClock::now();
  int guard = 0;
  while (e.CanUndo() && guard++ < 10 * kPlaces) e.Undo();
  Flush();
  f.Undo = Ms(TClock::now() - t0);
  if (e.Text() != Text) Fail("undoing everything did not give the text back");
  gSeed = 7;
  t0 = TClock::now();
  for (int i = 0; i < kDeletes; ++i) {
    e.Caret().MoveSilent(static_cast<int>(Next() % (e.Processor().GetLineCount() - 10)), 0);
    e.ExecuteMacro(u"DeleteLine");
    Flush();
  }
  f.Deletes = Ms(TClock::now() - t0);
  f.Lines = e.Processor().GetLineCount();
  e.Caret().MoveTo(0, 0, false, true, esmClearSelection);
  Flush();
  t0 = TClock::now();
  const int last = e.Processor().GetLineCount() - 1;
  for (guard = 0; e.Caret().LineIndex() < last && guard < kLines; ++guard) {
    e.ExecuteMacro(u"MovePageDown");
    w.viewport()->repaint();
  }
  f.Paging = Ms(TClock::now() - t0);
  f.Pages = guard;
  if (e.Caret().LineIndex() != last) Fail("paging did not reach the end");
  return f;
}

TFigures RunPlainTextEdit(const std::u16string &Text) {
  TFigures f;
  QPlainTextEdit w;
  w.setLineWrapMode(QPlainTextEdit::NoWrap);
  w.setFont(ToQFont(DefaultStyleFont()));
  w.resize(800, 600);
  w.show();
  Flush();
  const QString text = QString::fromStdU16String(Text);
  auto t0 = TClock::now();
  w.setPlainText(text);
  Flush();
  f.Load = Ms(TClock::now() - t0);
  QTextDocument *doc = w.document();
  for (const TPlace &p : Places(doc->blockCount())) {
    QTextCursor c(doc->findBlockByNumber(p.Line));
    c.movePosition(QTextCursor::Right, QTextCursor::MoveAnchor, std::min(p.Char, c.block().length() - 1));
    w.setTextCursor(c);
    w.ensureCursorVisible();
    Flush();
    for (int k = 0; k < kPerPlace; ++k) {
      const auto k0 = TClock::now();
      w.insertPlainText(QString(QChar(u'a' + k)));
      Flush();
      f.Keys.push_back(Ms(TClock::now() - k0));
    }
  }
  for (double k : f.Keys) f.Typing += k;
  t0 = TClock::now();
  while (doc->isUndoAvailable()) doc->undo();
  Flush();
  f.Undo = Ms(TClock::now() - t0);
  if (w.toPlainText() != QString(text).replace(QStringLiteral("\r\n"), QStringLiteral("\n")))
    Fail("QPlainTextEdit's undo did not give the text back");
  gSeed = 7;
  t0 = TClock::now();
  for (int i = 0; i < kDeletes; ++i) {
    QTextCursor c(doc->findBlockByNumber(static_cast<int>(Next() % (doc->blockCount() - 10))));
    c.movePosition(QTextCursor::NextBlock, QTextCursor::KeepAnchor);
    c.removeSelectedText();
    w.setTextCursor(c);
    Flush();
  }
  f.Deletes = Ms(TClock::now() - t0);
  f.Lines = doc->blockCount();
  w.moveCursor(QTextCursor::Start);
  Flush();
  t0 = TClock::now();
  QScrollBar *bar = w.verticalScrollBar();
  int pages = 0;
  for (; bar->value() < bar->maximum() && pages < kLines; ++pages) {
    bar->triggerAction(QAbstractSlider::SliderPageStepAdd);
    w.viewport()->repaint();
  }
  f.Paging = Ms(TClock::now() - t0);
  f.Pages = pages;
  if (bar->value() != bar->maximum()) Fail("QPlainTextEdit did not page to the end");
  return f;
}

double Percentile(std::vector<double> V, double P) {
  if (V.empty()) return 0;
  std::sort(V.begin(), V.end());
  return V[std::min(V.size() - 1, static_cast<std::size_t>(P * static_cast<double>(V.size())))];
}

}  // namespace

int main(int argc, char **argv) {
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication app(argc, argv);
  const std::u16string text = MakeMail();
  std::printf("text: %d lines, %.1f million characters; %d keystrokes at %d places\n", kLines, text.size() / 1e6,
              kPlaces * kPerPlace, kPlaces);
  const TFigures ours = RunEditor(text);
  const TFigures peer = RunPlainTextEdit(text);
  if (ours.Lines != peer.Lines) Fail("the two editors kept different numbers of lines");
  std::printf("%-16s %9s %9s %9s %9s %9s %7s %11s %11s\n", "", "load ms", "type ms", "undo ms", "delete ms", "page ms",
              "pages", "key median", "key p99");
  for (const auto *f : {&ours, &peer})
    std::printf("%-16s %9.0f %9.0f %9.0f %9.0f %9.0f %7d %11.3f %11.3f\n", f == &ours ? "editor control" : "QPlainTextEdit",
                f->Load, f->Typing, f->Undo, f->Deletes, f->Paging, f->Pages, Percentile(f->Keys, 0.5),
                Percentile(f->Keys, 0.99));
  const double p99 = Percentile(ours.Keys, 0.99);
  bench::Goal(p99 < 1.0, "a keystroke under 1 ms at the 99th percentile (%.3f ms)", p99);
  const char *names[] = {"loading", "typing", "undoing", "deleting lines", "paging"};
  const double o[] = {ours.Load, ours.Typing, ours.Undo, ours.Deletes, ours.Paging};
  const double q[] = {peer.Load, peer.Typing, peer.Undo, peer.Deletes, peer.Paging};
  for (int i = 0; i < 5; ++i)
    bench::Goal(o[i] <= q[i], "%s no slower than QPlainTextEdit (%.3f against %.3f s)", names[i], o[i], q[i]);
  return bench::ExitCode();
}
