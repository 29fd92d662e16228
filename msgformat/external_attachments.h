#pragma once
// Attachments kept outside the message text: the list that maps the files in
// the attachment folder to the names the user sees, the test for external
// parts and the writer of a message without them.

#include <string>
#include <string_view>
#include <vector>

#include "foundation/streams.h"
#include "msgformat/message_parser.h"
#include "msgformat/rfc_message.h"

// Pairs of a display name (L) and the actual file name.
class TSubstList {
public:
  int Count() const { return static_cast<int>(L.size()); }
  // Replaces the display name of an ActualName already listed (compared
  // without case), else appends the pair.
  void AddFile(const std::u16string &RealName, const std::u16string &ActualName);
  // Reads entries `display-name @ actual-name` separated by ',' or ';'.
  void AddFiles(std::string_view AFiles);
  // The display name of AFile (compared without case), or empty.
  std::u16string FindRealFile(const std::u16string &AFile) const;
  std::u16string GetRealFile(int Idx) const;

  std::vector<std::u16string> L;       // display names
  std::vector<std::u16string> Actual;  // actual file names

private:
  int IndexOfActual(const std::u16string &AFile) const;
};

// Parses when needed and answers whether the message has external parts.
bool HasExtraFiles(TRFCMessageParser &Parser);
// Writes the message of Msg without its external attachments to AFile. False
// when the message has none, a write falls short or an error occurs.
bool DetachExtraFiles(TRFCMessage &Msg, TStream *AFile);
bool DetachExtraFiles(TRFCMessageParser &Parser, TStream *AFile);
