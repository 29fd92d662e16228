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

// The folder tree is shallow; a cycle in a damaged tree must not recurse
// forever. Counted per thread: bases open on any thread.
constexpr int kMaxDepth = 256;
thread_local int tDirDepth = 0;

struct TDepthGuard {
  TDepthGuard() { ++tDirDepth; }
  ~TDepthGuard() { --tDirDepth; }
  TDepthGuard(const TDepthGuard &) = delete;
  TDepthGuard &operator=(const TDepthGuard &) = delete;
};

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
  // "." and ".." would name the folder itself or its parent.
  if (out == u"." || out == u"..") out.replace(0, 1, u";2E");
  return out;
}

std::u16string FolderDirOf(TMailFolder *F) { return F ? F->PathName() : std::u16string(); }

std::u16string TMailFolder::PathName() {
  const std::u16string custom = TDataContainer::GetWStr(fldv::FolderDir);
  if (!custom.empty()) return WithoutTrailingSlash(custom);
  return DefaultDir(GetSearchableName());
}

std::u16string TMailFolder::DefaultDir(const std::u16string &AName) {
  if (IsStoreEncrypted()) {
    std::u16string wrap;
    {
      // Checked and set under the global folder lock: bases open on any thread.
      std::lock_guard<TPellamCriticalSection> g(FolderLock());
      wrap = TDataContainer::GetWStr(fldv::StoreDirName);
      if (wrap.empty()) {
        wrap = Utf8ToUtf16(NameToHexFileName(Utf16ToUtf8(RelativePathW(AName))));
        if (!wrap.empty()) {
          TDataContainer::SetWStr(fldv::StoreDirName, wrap);
          SetModified(true);
        }
      }
    }
    if (wrap.empty()) return {};
    return AppendPathW(HomeDirOf(this), wrap);
  }
  if (Owner && tDirDepth < kMaxDepth) {
    TDepthGuard depth;
    const std::u16string parent = Owner->PathName();
    // A sub-folder without a name would share its parent's directory.
    if (parent.empty() || AName.empty()) return {};
    return AppendPathW(parent, EscapeFolderDirName(AName));
  }
  const std::u16string home = HomeDirOf(this);
  return AName.empty() ? home : AppendPathW(home, EscapeFolderDirName(AName));
}

std::u16string TMailFolder::BaseName() {
  const std::u16string dir = PathName();
  return dir.empty() ? dir : AppendPathW(dir, GetMessagesFileName());
}
