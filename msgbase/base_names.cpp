/*
 * Derives the names of a base's companion files from the base file name alone, by string work. The
 * plain-extension test picks between the two extension sets; only the older-index deletion touches
 * the disk.
 */
#include "msgbase/base_names.h"

#include "foundation/files_paths.h"

bool IsPlainBaseFileName(const std::u16string &BaseFileName) {
  return GetFileExtUpper(BaseFileName) == u".PLB";
}

std::u16string GetNewIndexFileNameOf(const std::u16string &BaseFileName) {
  return SetFileExtension(BaseFileName, IsPlainBaseFileName(BaseFileName) ? u".PLN" : u".EPN");
}

std::u16string GetUIDFileName(const std::u16string &BaseFileName) {
  return SetFileExtension(BaseFileName, IsPlainBaseFileName(BaseFileName) ? u".UID" : u".EID");
}

std::u16string GetFeedUIDFileNameOf(const std::u16string &BaseFileName) {
  if (BaseFileName.empty()) return {};
  // A dot counts only after the last slash: in "a.b/MESSAGES" Dot is 1 and Slash 3, so ".FID" is
  // appended to the whole name.
  const std::size_t Dot = BaseFileName.find_last_of(u'.'), Slash = BaseFileName.find_last_of(u"/\\");
  const bool HasExt = Dot != std::u16string::npos && (Slash == std::u16string::npos || Dot > Slash);
  return (HasExt ? BaseFileName.substr(0, Dot) : BaseFileName) + u".FID";
}

std::u16string GetOldIndexFileNameOf(const std::u16string &BaseFileName) {
  return SetFileExtension(BaseFileName, IsPlainBaseFileName(BaseFileName) ? u".PLI" : u".EPI");
}

std::u16string GetCompressMarkerFileName(const std::u16string &BaseFileName) {
  return SetFileExtension(BaseFileName, u".compress");
}

// Appended, not swapped in, so the base's and the index's new files keep different names.
std::u16string GetCompressNewFileName(const std::u16string &FileName) { return FileName + u".new"; }

bool DeleteOlderFormatIndex(const std::u16string &BaseFileName) {
  std::u16string old = GetOldIndexFileNameOf(BaseFileName);
  // False covers both no such file and a failed deletion.
  return IsExistingFile(old) && FileDelete(old);
}
