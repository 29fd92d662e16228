#pragma once
// The lines of a message source as the source window shows them: each line's
// text with its style runs (style indexes of src_view_settings.h), by the
// kind the message format's line classifier gives it.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "msgformat/xrfc_parser.h"

struct TSrcStyleRun {
  int Style = 0;
  int Start = 0;  // in UTF-16 units of the line's text
  int Length = 0;
};

struct TSrcViewLine {
  std::u16string Text;
  std::vector<TSrcStyleRun> Runs;
};

// One classified 8-bit line: tabs expanded to multiples of 8, converted from
// the ANSI code page, cut into runs of its kind's text and link styles.
TSrcViewLine StyleSrcLine(std::string_view Line, TXRFCRecordType Kind);
// Every line of the classifier.
std::vector<TSrcViewLine> AssignRFCLines(const std::vector<TXRFCRecord> &Lines);

// Reads and styles the file, deciphered through the store's cipher when
// Wrapped; raises an exception when it cannot be read. Size receives the
// size in bytes of what was read.
std::vector<TSrcViewLine> LoadSrcViewFile(const std::u16string &FileName, std::int64_t &Size, bool Wrapped = false);
