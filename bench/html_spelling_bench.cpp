// Live spelling in the HTML editor beside a QTextEdit whose
// QSyntaxHighlighter asks hunspell directly, in the same run and on the same
// document of 5,000 paragraphs: the time until every word is checked, then
// 2,000 characters typed into the middle with the longest main-thread stall
// of a keystroke. Goals: no stall over 20 ms; all words checked within 1.2
// times the highlighter's processor time (both documents laid out first, so
// neither side is charged with layout). A missed goal exits non-zero, as does a run that
// cannot do its work (no en_US dictionary, nothing marked) exits non-zero.

#include <QApplication>
#include <QAbstractTextDocumentLayout>
#include <QKeyEvent>
#include <QSyntaxHighlighter>
#include <QTextBlock>
#include <QTextEdit>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include <time.h>

#include "composer/ui/html_editor.h"
#include "composer/ui/html_spelling.h"
#include "platform/message_loop.h"
#include "platform/utf.h"
#include "templates/ui/tpl_spelling.h"
#include "texteditor/spell/hunspell_engine.h"
#include "texteditor/spell/spell_centre.h"
#include "bench/bench_goals.h"

namespace {

using TClock = std::chrono::steady_clock;

[[noreturn]] void Fail(const std::string &Why) {
  std::fprintf(stderr, "html_spelling_bench: %s\n", Why.c_str());
  std::exit(1);
}

double Ms(TClock::duration D) { return std::chrono::duration<double, std::milli>(D).count(); }

// CPU time of the process or of the calling thread, in ms.
double CpuMs(clockid_t Clock) {
  timespec t{};
  clock_gettime(Clock, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

class THost : public TEditCtlHost {
public:
  std::u16string HeaderGridText() override { return u""; }
  TAbstractXLAT *ChosenCharset() override { return nullptr; }
  std::u16string NowText(bool) override { return u""; }
};

// The yardstick: every word of a paragraph goes to hunspell as it is highlighted.
class THunspellHighlighter : public QSyntaxHighlighter {
public:
  THunspellHighlighter(QTextDocument *Doc, ITplSpeller &S) : QSyntaxHighlighter(Doc), fS(S) {}
  int Marked = 0;

protected:
  void highlightBlock(const QString &Text) override {
    QTextCharFormat bad;
    bad.setUnderlineStyle(QTextCharFormat::SpellCheckUnderline);
    int i = 0;
    while (i < Text.size()) {
      if (!Text[i].isLetter()) {
        ++i;
        continue;
      }
      int j = i;
      while (j < Text.size() && (Text[j].isLetter() || Text[j] == u'\'')) ++j;
      if (!fS.Check(Text.mid(i, j - i).toStdU16String(), {u"en_US"})) {
        setFormat(i, j - i, bad);
        ++Marked;
      }
      i = j;
    }
  }

private:
  ITplSpeller &fS;
};

std::u16string Document() {
  static const char16_t *const kWords[] = {u"the", u"house", u"stands", u"near", u"a", u"green", u"river",
                                           u"and", u"its", u"windows", u"face", u"wrongg", u"morning", u"sun"};
  std::u16string t;
  for (int p = 0, paragraphs = bench::Size(5000, 250); p < paragraphs; ++p) {
    for (int w = 0; w < 12; ++w) {
      t += kWords[(p * 7 + w * 3) % 14];
      t += w == 11 ? u"." : u" ";
    }
    t += u"\r\n";
  }
  return t;
}

// Lays the whole document out and lets pending events run, so that the
// times measured are those of the checks, not of a layout still to come.
void Settle(QTextEdit &Edit) {
  QTextDocument *doc = Edit.document();
  doc->documentLayout()->blockBoundingRect(doc->lastBlock());
  QApplication::processEvents();
}

// Types N characters at the caret; the longest keystroke in ms.
double Type(QWidget *Target, int N) {
  double longest = 0;
  for (int i = 0; i < N; ++i) {
    const bool blank = i % 6 == 5;
    const QString text = blank ? QStringLiteral(" ") : QString(QChar(u'a' + i % 26));
    QKeyEvent press(QEvent::KeyPress, blank ? Qt::Key_Space : Qt::Key_A, Qt::NoModifier, text);
    const auto t0 = TClock::now();
    QApplication::sendEvent(Target, &press);
    QApplication::processEvents();
    ProcessMessages();
    longest = std::max(longest, Ms(TClock::now() - t0));
  }
  return longest;
}

}  // namespace

int main(int argc, char **argv) {
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication app(argc, argv);
  SetMainThread();
  const std::u16string sys = DefaultHunspellFolders().SystemDir;
  if (!std::filesystem::exists(Utf16ToUtf8(sys) + "en_US.dic"))
    Fail("no en_US hunspell dictionary (scripts/install-deps.sh --test)");
  char work[] = "/tmp/pellam-spellbench-XXXXXX";
  if (!mkdtemp(work)) Fail("no temporary folder");
  ClearSpellEngineFactories();
  InitSpellCentre(nullptr);
  SpellCentre()->AddEngine(
      std::make_shared<TWmeHunspellEngine>(THunspellFolders{sys, u"", Utf8ToUtf16(std::string(work) + "/")}));
  // The centre names American English "AM".
  const int en = SpellCentre()->FindLanguage(u"AM");
  if (en < 0) Fail("the centre has no American English");
  const std::u16string text = Document();

  THost host;
  QWidget panel;
  panel.resize(800, 600);
  THTMLEditCtl ours(&host, &panel);
  ours.SetTextW(text, false);
  ours.SetSpellLngIdx({en});
  Settle(*ours.Editor());
  // Live spelling checks on the spell thread: all words are checked when
  // the last paragraph's answer is in.
  auto t0 = TClock::now();
  const double cpu0 = CpuMs(CLOCK_PROCESS_CPUTIME_ID);
  ours.SetAutoSpell(true);
  while (HtmlLiveSpellingPending(ours)) {
    // The spell thread's answers arrive through the platform's message
    // queue; the main thread naps between looks so as not to take the
    // low-priority spell thread's processor.
    ProcessMessages();
    QApplication::processEvents();
    std::this_thread::sleep_for(std::chrono::microseconds(500));
    if (TClock::now() - t0 > std::chrono::seconds(60)) Fail("live spelling did not finish within 60 s");
  }
  const double oursAll = Ms(TClock::now() - t0);
  const double oursCpu = CpuMs(CLOCK_PROCESS_CPUTIME_ID) - cpu0;

  const std::size_t oursMarked = ours.MarkedWords().size();
  // The misspelt word ("wrongg") stands in about every second paragraph.
  if (oursMarked < static_cast<std::size_t>(bench::Size(1000, 100)))
    Fail("live spelling marked only " + std::to_string(oursMarked) + " words");
  ours.SetCarretPos(ours.Doc().Document()->characterCount() / 2);
  const double oursStall = Type(ours.Editor(), bench::Size(2000, 100));

  THunspellSpeller speller;
  QTextEdit peer;
  peer.resize(800, 600);
  peer.setPlainText(QString::fromStdU16String(text));
  Settle(peer);
  t0 = TClock::now();
  const double peerCpu0 = CpuMs(CLOCK_PROCESS_CPUTIME_ID);
  THunspellHighlighter hl(peer.document(), speller);
  hl.rehighlight();
  const double peerAll = Ms(TClock::now() - t0);
  const double peerCpu = CpuMs(CLOCK_PROCESS_CPUTIME_ID) - peerCpu0;
  if (static_cast<std::size_t>(hl.Marked) != oursMarked)
    Fail("the highlighter marked " + std::to_string(hl.Marked) + " words, live spelling " +
         std::to_string(oursMarked));
  QTextCursor c(peer.document());
  c.setPosition(peer.document()->characterCount() / 2);
  peer.setTextCursor(c);
  const double peerStall = Type(&peer, bench::Size(2000, 100));

  double load[1] = {0};
  getloadavg(load, 1);
  std::printf("%-26s %14s %10s %16s\n", "", "all words ms", "cpu ms", "longest key ms");
  std::printf("%-26s %14.0f %10.0f %16.1f\n", "editor live spelling", oursAll, oursCpu, oursStall);
  std::printf("%-26s %14.0f %10.0f %16.1f\n", "QSyntaxHighlighter", peerAll, peerCpu, peerStall);
  std::printf("load average %.1f on %u processors; the spell thread runs at the lowest priority\n", load[0],
              std::thread::hardware_concurrency());
  bench::Goal(oursStall <= 20, "no keystroke stalls the main thread over 20 ms (%.1f ms)", oursStall);
  // The goal compares the work done: the processor time of both threads.
  // On a loaded machine the lowest-priority spell thread waits for the
  // processor, which the wall clock counts and the work does not.
  bench::Goal(oursCpu <= 1.2 * peerCpu, "checking all words within 1.2 times the highlighter's processor time (%.2f)",
              oursCpu / peerCpu);
  if (oursAll > 1.2 * peerAll)
    std::printf("note: by the wall clock %.2f times the highlighter's time\n", oursAll / peerAll);
  DoneSpellCentre();
  std::filesystem::remove_all(work);
  return bench::ExitCode();
}
