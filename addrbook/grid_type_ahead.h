#pragma once
// The type-ahead search of the contact grid: characters typed into the grid
// make a search text, and 100 ms after the last one the grid goes to the
// first row from the current one that matches. A text that matches nothing
// falls back to the longest one typed before it that matched, so a stray
// key does not lose the place. The owner gives the timer and the search.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class TGridTypeAhead {
public:
  static constexpr std::uint32_t kDelayMs = 100;

  // A typed character: a character above the blank is appended, Backspace
  // (8) takes the last one off; false for any other (not taken).
  bool KeyPress(char16_t Key);
  // The search text now.
  const std::u16string &Text() const { return fText; }
  // The timer ran out: the newest text is searched, then each shorter one
  // typed before it, until one matches.
  void TimerFired();

  // Searches the grid from its current row; true on a match (the row is then current).
  std::function<bool(const std::u16string &Text)> Search;
  // Starts the one-shot timer unless it runs (a running timer keeps its phase), and stops it.
  std::function<void(std::uint32_t Ms)> StartTimer;
  std::function<void()> StopTimer;

private:
  void Changed();

  std::u16string fText, fLastMatched;
  std::vector<std::u16string> fPending;
};
