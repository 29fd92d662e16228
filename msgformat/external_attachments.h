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

// A file decoded in rebuild-only mode: its wanted name and the temporary
// file that holds its data.
struct TRFCTempFileW {
  std::u16string FileNameW;
  std::u16string TNameW;
};

// Places the temporary file TempName in AttDir under the safe single name
// Wanted (numbered when taken, unless OverrideExists or IgnoreExists);
// answers the placed path, or empty when the file was given up (the
// temporary file is then still there).
std::u16string PlaceExtractedFile(const std::u16string &TempName, const std::u16string &AttDir,
                                  const std::u16string &Wanted, bool OverrideExists, bool IgnoreExists);

// Moves the attachments among the direct children of the root part into
// files in AttDir (named parts, attached messages, uuencoded blocks of
// text/plain parts) and rebuilds the message without them into a new
// temporary file whose name FN receives (empty when nothing changed or the
// file could not be written). In rebuild-only mode nothing is placed: the
// uuencoded blocks become x-uuencode parts. Answers the number of files and
// messages extracted, -1 when there is no message.
int ExtractFilesW(TRFCMessageParser &Parser, const std::u16string &AttDir, std::u16string &FN, bool RebuildOnly,
                  bool OverrideExists, bool IgnoreExists, bool ExtractText);

// ExtractFilesW in rebuild-only mode, then (unless RebuildOnly) every
// attachment part of the whole tree is detached into a file in AttDir and
// the message rebuilt into a new temporary file (FN) in which each detached
// part keeps only its header and an X-Content-File field naming its file.
// Answers the number of parts detached (or, when none, the result of the
// first step with its file).
int ExtractFilesExW(TRFCMessageParser &Parser, const std::u16string &AttDir, std::u16string &FN, bool RebuildOnly,
                    bool OverrideExists, bool IgnoreExists, bool ExtractText);

// Parses when needed and answers whether the message has external parts.
bool HasExtraFiles(TRFCMessageParser &Parser);
// Writes the message of Msg without its external attachments to AFile. False
// when the message has none, a write falls short or an error occurs.
bool DetachExtraFiles(TRFCMessage &Msg, TStream *AFile);
bool DetachExtraFiles(TRFCMessageParser &Parser, TStream *AFile);
