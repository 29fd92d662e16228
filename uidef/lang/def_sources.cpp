/*
 * Feeds the scanner one stream of bytes out of nested texts: Open puts a text on top, NextChar
 * reads the top one and drops it at its end, and each record keeps the line to return to.
 */
#include "uidef/lang/def_sources.h"

TDefSources::TDefSources(TLoader Load, std::function<void(const std::string &)> Report)
    : FLoad(std::move(Load)), FReport(std::move(Report)) {}

void TDefSources::Reset() {
  // Must come before FLine is set, since PopAll writes saved lines into it.
  PopAll();
  FLine = 1;
  FFailed = 0;
}

bool TDefSources::Open(const std::string &Name) {
  for (const TRecord &r : FStack)
    if (r.Name == Name) {
      FReport("Circular reference is not allowed!");
      ++FFailed;
      return false;
    }
  std::optional<std::string> text = FLoad ? FLoad(Name) : std::nullopt;
  if (!text) {
    FReport("Cannot open source file " + Name + ".");
    ++FFailed;
    return false;
  }
  FStack.push_back(TRecord{Name, std::move(*text), 0, FLine});
  FLine = 1;
  return true;
}

void TDefSources::PopAll() {
  while (!FStack.empty()) {
    FLine = FStack.back().SavedLine;
    FStack.pop_back();
  }
}

int TDefSources::NextChar() {
  while (!FStack.empty()) {
    TRecord &top = FStack.back();
    if (top.Index < top.Text.size()) {
      // Unsigned, so bytes from 0x80 up come out positive.
      const unsigned char c = static_cast<unsigned char>(top.Text[top.Index++]);
      if (c != 0) return c;
    }
    // The end of this text, or a NUL inside it: back to the including one.
    FLine = top.SavedLine;
    FStack.pop_back();
  }
  return 0;
}
