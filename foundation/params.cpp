#include "foundation/params.h"

#include <mutex>

#include <unicode/uchar.h>
#include <unicode/ustring.h>

#include "platform/process.h"
#include "platform/utf.h"

namespace {
std::mutex gLock;
std::vector<std::u16string> &Params() {
  static std::vector<std::u16string> params;
  return params;
}

std::u16string FoldCase(std::u16string_view s) {
  std::u16string out(s.size() * 2 + 1, u'\0');
  UErrorCode status = U_ZERO_ERROR;
  int32_t n = u_strFoldCase(reinterpret_cast<UChar *>(out.data()), static_cast<int32_t>(out.size()),
                            reinterpret_cast<const UChar *>(s.data()), static_cast<int32_t>(s.size()),
                            U_FOLD_CASE_DEFAULT, &status);
  if (U_FAILURE(status)) return std::u16string(s);
  out.resize(static_cast<std::size_t>(n));
  return out;
}
}  // namespace

void SetCommandLineParams(const std::vector<std::u16string> &params) {
  std::lock_guard<std::mutex> guard(gLock);
  Params() = params;
}

int ParamCount() {
  std::lock_guard<std::mutex> guard(gLock);
  return static_cast<int>(Params().size());
}

std::u16string ParamStr(int index) {
  if (index == 0) return Utf8ToUtf16(GetProgramFileName());
  std::lock_guard<std::mutex> guard(gLock);
  if (index < 1 || index > static_cast<int>(Params().size())) return std::u16string();
  return Params()[static_cast<std::size_t>(index - 1)];
}

int FindParamStartingWith(const std::u16string &Prefix) {
  std::u16string prefix = FoldCase(Prefix);
  int count = ParamCount();
  for (int i = 1; i <= count; ++i) {
    std::u16string param = FoldCase(ParamStr(i));
    if (param.compare(0, prefix.size(), prefix) == 0 && param.size() >= prefix.size()) return i;
  }
  return 0;
}
