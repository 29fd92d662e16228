#include "model/folder_dirs.h"

#include <mutex>

#include "config/store_files.h"
#include "foundation/files_paths.h"
#include "model/account_files.h"
#include "model/folder.h"
#include "platform/utf.h"

namespace {

std::u16string WithoutTrailingSlash(std::u16string S) {
  while (S.size() > 1 && (S.back() == u'/' || S.back() == u'\\')) S.pop_back();
  return S;
}

// The folder tree is shallow; a cycle in a damaged tree must not recurse forever.
constexpr int kMaxDepth = 256;

std::u16string FolderDirAt(TMailFolder *F, int Depth) {
  const std::u16string custom = F->TDataContainer::GetWStr(fldv::FolderDir);
  if (!custom.empty()) return WithoutTrailingSlash(custom);
  const std::u16string name = F->GetSearchableName();
  if (IsStoreEncrypted()) {
    std::u16string wrap;
    {
      // Checked and set under the global folder lock: bases open on any thread.
      std::lock_guard<TPellamCriticalSection> g(FolderLock());
      wrap = F->TDataContainer::GetWStr(fldv::StoreDirName);
      if (wrap.empty()) {
        wrap = Utf8ToUtf16(NameToHexFileName(Utf16ToUtf8(F->RelativePathW(name))));
        if (!wrap.empty()) F->TDataContainer::SetWStr(fldv::StoreDirName, wrap);
      }
    }
    if (wrap.empty()) return {};
    return AppendPathW(HomeDirOf(F), wrap);
  }
  if (F->Owner && Depth < kMaxDepth) {
    const std::u16string parent = FolderDirAt(F->Owner, Depth + 1);
    return parent.empty() ? parent : AppendPathW(parent, EscapeFolderDirName(name));
  }
  const std::u16string home = HomeDirOf(F);
  return name.empty() ? home : AppendPathW(home, EscapeFolderDirName(name));
}

}  // namespace

std::u16string HomeDirOf(TMailFolder *F) {
  if (F && F->User) return TAccountFiles(*F->User).HomeDir();
  return WithoutTrailingSlash(GetDefaultMailDir());
}

std::u16string EscapeFolderDirName(const std::u16string &Name) {
  static const char16_t hex[] = u"0123456789ABCDEF";
  std::u16string out;
  for (char16_t c : Name) {
    if (c < 0x20 || c == 0x7F || std::u16string_view(u"\"*/:<>?\\|;").find(c) != std::u16string_view::npos) {
      out += u';';
      out += hex[(c >> 4) & 15];
      out += hex[c & 15];
    } else {
      out += c;
    }
  }
  return out;
}

std::u16string FolderDirOf(TMailFolder *F) { return F ? FolderDirAt(F, 0) : std::u16string(); }
