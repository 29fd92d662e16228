#include "foundation/files_paths.h"

#include <cstdlib>

#include "platform/process.h"
#include "platform/utf.h"

std::u16string GetDefaultMailDir() { return Utf8ToUtf16(GetProgramDir()) + u"MAIL/"; }

std::u16string GetAppDataDir() {
  const char *config = std::getenv("XDG_CONFIG_HOME");
  if (config && *config) return AppendPathW(Utf8ToUtf16(config), u"");
  const char *home = std::getenv("HOME");
  if (home && *home) return AppendPathW(Utf8ToUtf16(home), u".config/");
  return std::u16string();
}

std::u16string AppendPathW(const std::u16string &Dir, const std::u16string &Name) {
  if (Dir.empty()) return Name;
  auto isSep = [](char16_t c) { return c == u'/' || c == u'\\'; };
  std::u16string out = Dir;
  std::size_t start = 0;
  while (start < Name.size() && isSep(Name[start])) ++start;
  if (!isSep(out.back())) out.push_back(u'/');
  out.append(Name, start, std::u16string::npos);
  return out;
}
