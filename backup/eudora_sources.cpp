#include "backup/eudora_sources.h"

#include <exception>
#include <filesystem>

#include "config/store_files.h"
#include "foundation/charsets.h"
#include "foundation/file_streams.h"
#include "foundation/files_paths.h"
#include "foundation/message_boxes.h"
#include "foundation/report_except.h"
#include "foundation/text_reader.h"
#include "msgbase/unix_mailbox.h"
#include "msgformat/message_splitting.h"
#include "platform/utf.h"

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kEudoraSeparator = "From ???@??? ";
constexpr int kMaxDescMapDepth = 64;

// A file field names one entry of the folder it is listed in, never a path.
bool IsSingleName(const std::string &Name) {
  return !Name.empty() && Name != "." && Name != ".." && Name.find_first_of("/\\") == std::string::npos;
}

TImportFolderList ReadDescMap(const fs::path &Dir, const std::u16string &AttachDir, int Depth) {
  TImportFolderList out;
  if (Depth > kMaxDescMapDepth) return out;
  const fs::path map = Dir / "descmap.pce";
  std::error_code ec;
  if (!fs::is_regular_file(map, ec)) return out;
  std::vector<std::string> lines;
  try {
    LoadTextFileLinesA(Utf8ToUtf16(map.string()), lines);
  } catch (const std::exception &E) {
    ErrorBox(Utf8ToUtf16(E.what()));
    return out;
  }
  const int cp = LegacyAnsiCodePage();
  for (const std::string &line : lines) {
    const std::size_t c1 = line.find(',');
    if (c1 == std::string::npos) continue;
    const std::size_t c2 = line.find(',', c1 + 1);
    if (c2 == std::string::npos) continue;
    const std::u16string name = CodePageToUnicode(line.substr(0, c1), cp);
    const std::string file = Utf16ToUtf8(CodePageToUnicode(line.substr(c1 + 1, c2 - c1 - 1), cp));
    if (!IsSingleName(file)) continue;
    const fs::path target = Dir / file;
    const char type = c2 + 1 < line.size() ? line[c2 + 1] : '\0';
    if (type == 'F' || type == 'f') {
      if (!fs::is_directory(fs::symlink_status(target, ec))) continue;
      TImportFolderList sub = ReadDescMap(target, AttachDir, Depth + 1);
      if (sub.empty()) continue;
      auto F = std::make_unique<TImportEudoraFolder>(nullptr, name);
      F->CanConvert = false;
      for (auto &child : sub) F->Add(std::move(child));
      out.push_back(std::move(F));
    } else if (fs::is_regular_file(fs::symlink_status(target, ec))) {
      auto F = std::make_unique<TImportEudoraFolder>(nullptr, name);
      F->FileNameW = Utf8ToUtf16(target.string());
      F->AttachDir = AttachDir;
      out.push_back(std::move(F));
    }
  }
  return out;
}

}  // namespace

std::unique_ptr<TImportFolder> TImportEudoraFolder::Clone() const {
  auto F = std::make_unique<TImportEudoraFolder>(nullptr, DisplayName);
  CopyChoiceTo(*F);
  F->FileNameW = FileNameW;
  F->AttachDir = AttachDir;
  return F;
}

bool TImportEudoraFolder::CheckStr(std::string_view Line, std::string_view &Before, std::string_view &After,
                                   TDateTime &DT) const {
  Before = After = {};
  if (Line.size() <= 10) return false;
  const std::size_t at = Line.find(kEudoraSeparator);
  if (at == std::string_view::npos) return false;
  Before = Line.substr(0, at);
  DT = GetUMboxDate(Line.substr(at));
  return true;
}

bool TImportEudoraFolder::StoreCollected(TImportDestination &Dest, TStream &S, std::uint32_t Flags, TDateTime DT) {
  std::u16string rebuilt;
  bool done = false;
  try {
    S.SetPosition(0);
    done = RebuildEudora(S, AttachDir, rebuilt);
  } catch (const std::exception &E) {
    WriteExLog(u"MBoxCvt", u"5", &E);
    done = false;
  }
  if (done && !rebuilt.empty()) {
    bool stored = false;
    try {
      // The rebuilt copy was written through the store's cipher.
      std::unique_ptr<TStream> F =
          WrapStoreStream(TDosStream::CreateW(rebuilt, foRead | foShareAllowRead, emAfterCreation));
      if (F) stored = Dest.StoreMessage(*F, Flags, DT);
    } catch (...) {
      DeleteTempFile(rebuilt);
      throw;
    }
    DeleteTempFile(rebuilt);
    return stored;
  }
  // A rebuild that failed leaves the message as it was collected.
  S.SetPosition(0);
  return Dest.StoreMessage(S, Flags, DT);
}

TImportFolderList ReadEudoraDescMap(const std::u16string &Dir, const std::u16string &AttachDir) {
  return ReadDescMap(fs::path(Utf16ToUtf8(Dir)), AttachDir, 0);
}

std::u16string EudoraAttachDir(const std::u16string &Dir) {
  return Utf8ToUtf16((fs::path(Utf16ToUtf8(Dir)) / "Attach").string());
}
