// Search and replace-all in the plain-text editor control beside
// QPlainTextEdit, both shown offscreen in the same run: find every "needle"
// of a text with 10,000 and with 100,000 of them, replace them all with
// "pin" as one step, and undo that step. Goal: the time per replacement does
// not grow with their number (replace-all stays linear); a missed goal
// or a failure to do the work exits non-zero.

#include <QApplication>
#include <QPlainTextEdit>
#include <QTextDocument>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "foundation/message_boxes.h"
#include "foundation/ui/qt_canvas.h"
#include "texteditor/mail_lines.h"
#include "texteditor/text_caret.h"
#include "texteditor/ui/dizezad_widget.h"
#include "bench/bench_goals.h"

namespace {

using TClock = std::chrono::steady_clock;

[[noreturn]] void Fail(const std::string &Why) {
  std::fprintf(stderr, "editor_replace_bench: %s\n", Why.c_str());
  std::exit(1);
}

double Ms(TClock::duration D) { return std::chrono::duration<double, std::milli>(D).count(); }

void Flush() { QApplication::processEvents(); }

// Answers the replace-all's questions and its closing count with OK.
class TSilentBoxes : public TMessageBoxPresenter {
public:
  int Show(const TMessageBoxRequest &) override { return IDOK; }
};

// Two needles a line.
std::u16string MakeText(int Needles) {
  std::u16string text;
  for (int i = 0; i < Needles / 2; ++i) text += u"one needle and another needle here\r\n";
  return text + u"the end";
}

struct TFigures {
  double Search = 0, Replace = 0, Undo = 0;
};

std::size_t Count(const std::u16string &Text, std::u16string_view What) {
  std::size_t n = 0;
  for (std::size_t at = Text.find(What); at != std::u16string::npos; at = Text.find(What, at + What.size())) ++n;
  return n;
}

TFigures RunEditor(const std::u16string &Text, int Needles) {
  TFigures f;
  TDizezAdWidget w;
  TDizezAdW &e = w.Editor();
  e.Driver().SetLines(std::make_unique<TWEmailTextStrings>());
  w.resize(800, 600);
  w.show();
  e.SetText(Text);
  e.ClearUndo();
  Flush();
  auto t0 = TClock::now();
  if (!e.Caret().SearchText(u"needle", mesoShowAll | mesoForward)) Fail("the editor found no needle");
  Flush();
  f.Search = Ms(TClock::now() - t0);
  if (e.Caret().AllSearchSelCount() != Needles) Fail("the editor found a wrong number of needles");
  e.Caret().MoveTo(0, 0, false, true, esmClearSelection);
  t0 = TClock::now();
  e.ExecuteMacroWith(u"ReplaceAll", u"pin");
  Flush();
  f.Replace = Ms(TClock::now() - t0);
  const std::u16string replaced = e.Text();
  if (Count(replaced, u"needle") != 0 || Count(replaced, u"pin") != static_cast<std::size_t>(Needles))
    Fail("the editor's replace-all left needles or lost replacements");
  t0 = TClock::now();
  e.Undo();
  Flush();
  f.Undo = Ms(TClock::now() - t0);
  if (e.Text() != Text) Fail("undoing the replace-all did not give the text back");
  return f;
}

TFigures RunPlainTextEdit(const std::u16string &Text, int Needles) {
  TFigures f;
  QPlainTextEdit w;
  w.setLineWrapMode(QPlainTextEdit::NoWrap);
  w.setFont(ToQFont(DefaultStyleFont()));
  w.resize(800, 600);
  w.show();
  const QString text = QString::fromStdU16String(Text);
  w.setPlainText(text);
  Flush();
  QTextDocument *doc = w.document();
  // Finding every needle; then replacing each as it is found, in one edit
  // block (cursors kept for 100,000 hits make every edit adjust all of them).
  auto t0 = TClock::now();
  int found = 0;
  for (QTextCursor c = doc->find(QStringLiteral("needle")); !c.isNull(); c = doc->find(QStringLiteral("needle"), c))
    ++found;
  Flush();
  f.Search = Ms(TClock::now() - t0);
  if (found != Needles) Fail("QPlainTextEdit found a wrong number of needles");
  t0 = TClock::now();
  QTextCursor edit(doc);
  edit.beginEditBlock();
  for (QTextCursor c = doc->find(QStringLiteral("needle")); !c.isNull(); c = doc->find(QStringLiteral("needle"), c)) {
    edit.setPosition(c.selectionStart());
    edit.setPosition(c.selectionEnd(), QTextCursor::KeepAnchor);
    edit.insertText(QStringLiteral("pin"));
    c = edit;
  }
  edit.endEditBlock();
  Flush();
  f.Replace = Ms(TClock::now() - t0);
  if (doc->toPlainText().count(QStringLiteral("pin")) != Needles) Fail("QPlainTextEdit lost replacements");
  t0 = TClock::now();
  doc->undo();
  Flush();
  f.Undo = Ms(TClock::now() - t0);
  if (w.toPlainText() != QString(text).replace(QStringLiteral("\r\n"), QStringLiteral("\n")))
    Fail("QPlainTextEdit's undo did not give the text back");
  return f;
}

}  // namespace

int main(int argc, char **argv) {
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication app(argc, argv);
  SetMessageBoxPresenter(std::make_shared<TSilentBoxes>());
  std::printf("%-16s %9s %10s %10s %9s %12s\n", "", "needles", "search ms", "replace ms", "undo ms", "us/replace");
  double perReplace[2] = {0, 0};
  int run = 0;
  for (int needles : {bench::Size(10000, 500), bench::Size(100000, 5000)}) {
    const std::u16string text = MakeText(needles);
    const TFigures ours = RunEditor(text, needles);
    const TFigures peer = RunPlainTextEdit(text, needles);
    for (const auto *f : {&ours, &peer})
      std::printf("%-16s %9d %10.0f %10.0f %9.0f %12.2f\n", f == &ours ? "editor control" : "QPlainTextEdit", needles,
                  f->Search, f->Replace, f->Undo, 1000 * (f->Search + f->Replace + f->Undo) / needles);
    perReplace[run++] = (ours.Search + ours.Replace + ours.Undo) / needles;
  }
  bench::Goal(perReplace[1] <= 3 * perReplace[0],
              "searching, replacing and undoing per needle with 100,000 within 3 times the time with fewer (%.1f)",
              perReplace[1] / perReplace[0]);
  return bench::ExitCode();
}
