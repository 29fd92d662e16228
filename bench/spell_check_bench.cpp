// Background spell checking of a 1 MB English text against the hunspell
// command on the same text in the same run: words per second of each, and the
// longest time the main thread spent delivering the spell thread's reports.
// Both sides load the en_US dictionary inside the time they are measured; the
// command runs at the spell thread's priority (nice 19).
//
//   spell_check_bench [megabytes]

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "platform/message_loop.h"
#include "platform/utf.h"
#include "tests/support/peer_tool.h"
#include "texteditor/spell/hunspell_engine.h"
#include "texteditor/spell/spell_thread.h"
#include "bench/bench_goals.h"

namespace {

using TClock = std::chrono::steady_clock;

double Seconds(TClock::duration D) { return std::chrono::duration<double>(D).count(); }

// Lines of about 70 characters from common words, a few of them misspelt.
std::vector<std::string> MakeText(std::size_t Bytes) {
  // Draws are uniform over these 90 entries, and the last seven are the misspelt ones, so roughly
  // 8 words in 100 should be rejected.
  const char *words[] = {
      "the",     "of",       "and",     "to",       "in",       "is",      "you",     "that",    "it",
      "he",      "was",      "for",     "on",       "are",      "as",      "with",    "his",     "they",
      "at",      "be",       "this",    "have",     "from",     "or",      "one",     "had",     "by",
      "word",    "but",      "not",     "what",     "all",      "were",    "we",      "when",    "your",
      "can",     "said",     "there",   "use",      "an",       "each",    "which",   "she",     "do",
      "how",     "their",    "if",      "will",     "up",       "other",   "about",   "out",     "many",
      "then",    "them",     "these",   "so",       "some",     "her",     "would",   "make",    "like",
      "message", "mailbox",  "server",  "account",  "received", "sending", "folder",  "meeting", "tomorrow",
      "office",  "schedule", "project", "question", "answer",   "thanks",  "regards", "Monday",  "London",
      "don't",   "it's",     "teh",     "recieve",  "adress",   "seperate", "wich",   "becuase", "untill"};
  // The fixed seed, with a plain remainder instead of a library distribution, gives the same text
  // on every run, so figures from separate runs can be compared.
  std::mt19937 rng(1226);
  std::vector<std::string> lines;
  std::size_t total = 0;
  while (total < Bytes) {
    std::string line;
    // The length is tested before a word is added, so a line ends with the word that reaches 70:
    // from 69 characters, a space and an eight-letter word make 78.
    while (line.size() < 70) {
      if (!line.empty()) line += ' ';
      line += words[rng() % std::size(words)];
    }
    // The extra 1 stands for the newline main adds when it joins the lines, so the joined text
    // reaches Bytes and passes it by less than one line.
    total += line.size() + 1;
    lines.push_back(std::move(line));
  }
  return lines;
}

class TCountingRequester : public TWMESpellRequester {
public:
  int Results = 0;
  long Misspelled = 0;
  // Counts one answer per string, however many words it lists. The wait in main ends only when
  // Results reaches the number of lines, so a line without mistakes must be answered too.
  void GotString(int, const TWMESpellWords &Words) override {
    ++Results;
    Misspelled += static_cast<long>(Words.size());
  }
};

long CountWords(const std::vector<std::string> &Lines) {
  long n = 0;
  for (const auto &l : Lines) {
    bool in = false;
    for (char c : l) {
      // Only a space separates words, so "don't" counts as one; in starts false on each line, so a
      // word at the line's start is counted.
      const bool letter = c != ' ';
      if (letter && !in) ++n;
      in = letter;
    }
  }
  return n;
}

}  // namespace

int main(int argc, char **argv) {
  const double mb = argc > 1 ? std::atof(argv[1]) : bench::Size(1.0, 0.05);
  const std::vector<std::string> lines = MakeText(static_cast<std::size_t>(mb * 1024 * 1024));
  const long words = CountWords(lines);
  std::string text;
  for (const auto &l : lines) text += l + "\n";

  if (!peer_tool::HaveTool("hunspell")) {
    std::fprintf(stderr, "the hunspell command is not installed (scripts/install-deps.sh --test)\n");
    return 1;
  }
  const auto h0 = TClock::now();
  int status = -1;
  const std::string rejected = peer_tool::RunTool({"nice", "-n", "19", "hunspell", "-l", "-d", "en_US"}, text, &status);
  const double hunspellSec = Seconds(TClock::now() - h0);
  if (status != 0) {
    std::fprintf(stderr, "hunspell -l -d en_US failed (%d)\n", status);
    return 1;
  }
  // With -l hunspell prints one rejected word per line, repeats included, which makes this
  // comparable with the sum kept in Misspelled.
  const long hunspellRejected = static_cast<long>(peer_tool::SplitLines(rejected).size());

  SetMainThread();
  const auto t0 = TClock::now();
  InitSpellCentre(nullptr);
  SpellCentre()->AddEngine(std::make_shared<TWmeHunspellEngine>());
  const int am = SpellCentre()->FindLanguage(u"AM");
  if (am < 0) {
    std::fprintf(stderr, "no en_US dictionary (hunspell-en-us)\n");
    return 1;
  }
  auto *r = new TCountingRequester;
  SpellCentre()->AddRequester(r);
  r->SetLanguages({am});
  // The clock is already running, so the conversion to UTF-16 and the queueing count against the
  // spell thread's time.
  for (std::size_t i = 0; i < lines.size(); ++i)
    SpellCentre()->AddString(r, static_cast<int>(i), {}, Utf8ToUtf16(lines[i]));
  double longestMs = 0;
  const int want = static_cast<int>(lines.size());
  while (r->Results < want) {
    // Waiting happens before m0 is taken, so idle time stays out of longestMs.
    WaitForMessages(50);
    const auto m0 = TClock::now();
    ProcessMessages();
    longestMs = std::max(longestMs, Seconds(TClock::now() - m0) * 1000);
    // Without this limit a single lost report would keep the loop running forever.
    if (Seconds(TClock::now() - t0) > 600) {
      std::fprintf(stderr, "the spell thread did not finish within 10 minutes\n");
      return 1;
    }
  }
  const double oursSec = Seconds(TClock::now() - t0);
  // Read before the requester is freed below; r must not be used after that.
  const long ourRejected = r->Misspelled;
  TWMESpellRequester *p = r;
  FreeSpellRequester(p);
  DoneSpellCentre();

  const double ours = words / oursSec, theirs = words / hunspellSec;
  std::printf("text: %.1f MB, %zu lines, %ld words\n", mb, lines.size(), words);
  std::printf("background checking: %10.0f words/s (%.2f s, %ld rejected)\n", ours, oursSec, ourRejected);
  std::printf("hunspell -l -d en_US: %9.0f words/s (%.2f s, %ld rejected)\n", theirs, hunspellSec, hunspellRejected);
  // Both rates divide the same word count, so only the times matter: 0.50 s for hunspell and 0.55
  // s here give 91 % and pass.
  bench::Goal(ours >= 0.9 * theirs, "throughput at least 90 %% of hunspell's (%.0f %%)", 100 * ours / theirs);
  bench::Goal(longestMs <= 5, "the longest main-thread turn delivering reports at most 5 ms (%.2f ms)", longestMs);
  return bench::ExitCode();
}
