// The separate message list viewer's and the memo window's logic.

#include "msglist/views/viewer_layout.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>

#include "config/window_layout.h"
#include "foundation/messages.h"
#include "foundation/text_format.h"
#include "model/folder.h"
#include "model/msg_actions.h"
#include "model/store_action_keys.h"
#include "platform/utf.h"

// Answers false for the hidden list and for unknown modes too, so a caller has to check the range
// itself, as SplitListSize does first.
bool SplitIsHorizontal(std::int32_t Mode) { return Mode == vsmRight || Mode == vsmLeft; }

std::int32_t SplitListSize(const TViewerSettings &S, std::int32_t Mode, std::int32_t WinWidth,
                           std::int32_t WinHeight) {
  // Mode indexes the arrays below, and vsmHidden (-1) would become a huge index once cast to
  // size_t.
  if (Mode < vsmTop || Mode > vsmLeft) return 0;
  const std::int32_t Win = SplitIsHorizontal(Mode) ? WinWidth : WinHeight;
  const std::int32_t List = S.ListSize[static_cast<std::size_t>(Mode)];
  const std::int32_t RememberedWin = S.ListWinSize[static_cast<std::size_t>(Mode)];
  // Also keeps the division below from dividing by zero. The third is rounded down: a window of
  // 800 gives 266.
  if (List <= 0 || RememberedWin <= 0) return Win / 3;
  // The product is taken in 64 bits because two large sizes can overflow 32. The clamp matters
  // when the remembered list was larger than its window: 1200 of 1000 in a window of 800 scales to
  // 960 and is cut to 800.
  const std::int64_t Scaled = static_cast<std::int64_t>(List) * Win / RememberedWin;
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(Scaled, 0, Win));
}

void RememberSplitSizes(TViewerSettings &S, std::int32_t Mode, std::int32_t ListSize, std::int32_t WinSize) {
  // A refused call leaves the earlier pair in place. Both sizes are written together, since only
  // their ratio is used later.
  if (Mode < vsmTop || Mode > vsmLeft || ListSize <= 0 || WinSize <= 0) return;
  S.ListSize[static_cast<std::size_t>(Mode)] = ListSize;
  S.ListWinSize[static_cast<std::size_t>(Mode)] = WinSize;
}

// ---- history

void TViewerHistory::Add(const TViewedMessage &M) {
  // Focusing a message during Step can lead back here. Appending then would move the pointer and
  // could reallocate fItems while TryFocus still holds a reference into it.
  if (fWalking || !M.Folder) return;
  // Only the entry at the pointer is compared, so showing A, B and A again gives three entries.
  if (fPointer >= 0 && fPointer < static_cast<std::int32_t>(fItems.size()) && fItems[fPointer] == M) return;
  // The new entry goes to the end even when the pointer stands in the middle; later entries are
  // kept, and the pointer jumps to the end.
  fItems.push_back(M);
  fPointer = static_cast<std::int32_t>(fItems.size()) - 1;
}

// The pointer moves only when a focus succeeds, so a walk that finds nothing leaves it where it
// was. Skipped entries stay in the list and are tried again by later walks.
bool TViewerHistory::Step(bool Back, const std::function<bool(const TViewedMessage &)> &TryFocus) {
  const std::int32_t Dir = Back ? -1 : 1;
  fWalking = true;
  for (std::int32_t P = fPointer + Dir; P >= 0 && P < static_cast<std::int32_t>(fItems.size()); P += Dir) {
    if (TryFocus(fItems[static_cast<std::size_t>(P)])) {
      fPointer = P;
      fWalking = false;
      return true;
    }
  }
  fWalking = false;
  return false;
}

void TViewerHistory::RemoveFolder(TMailFolder *F) {
  // Counted before the erase, while the old positions still hold. With folders A, B, A, C and the
  // pointer at 3, removing A gives Before = 2 and a pointer of 1, still on C. If the pointer's own
  // entry goes, the next survivor takes its place, or else the last one; an emptied list gives -1.
  std::int32_t Before = 0;
  for (std::int32_t i = 0; i < static_cast<std::int32_t>(fItems.size()) && i < fPointer; ++i)
    if (fItems[static_cast<std::size_t>(i)].Folder == F) ++Before;
  std::erase_if(fItems, [F](const TViewedMessage &M) { return M.Folder == F; });
  fPointer = std::min(fPointer - Before, static_cast<std::int32_t>(fItems.size()) - 1);
}

// ---- paths

namespace {

bool IsFolder(const std::string &P) {
  struct stat St {};
  // stat follows symbolic links, so a link to a folder counts as a folder.
  return ::stat(P.c_str(), &St) == 0 && S_ISDIR(St.st_mode);
}

}  // namespace

TViewerPathKind ClassifyViewerPath(const std::u16string &Path) {
  if (Path.empty()) return vpkNone;
  const std::string P = Utf16ToUtf8(Path);
  if (P.back() == '/') return IsFolder(P) ? vpkDiskFolder : vpkNone;
  struct stat St {};
  if (::stat(P.c_str(), &St) == 0) return S_ISDIR(St.st_mode) ? vpkNone : vpkFile;
  // errno is still the one from the stat above; no other call may come between. Errors such as a
  // denied access or a file used as a folder end here.
  if (errno != ENOENT) return vpkNone;
  // A missing file passes only inside a folder that exists.
  const std::size_t Slash = P.rfind('/');
  // "x.eml" is looked up in ".", "/x.eml" in "/", and "/a/x.eml" in "/a".
  const std::string Parent = Slash == std::string::npos ? std::string(".") : Slash == 0 ? std::string("/")
                                                                                        : P.substr(0, Slash);
  return IsFolder(Parent) ? vpkFile : vpkNone;
}

std::u16string ViewerCountsText(int Total, int Selected) { return FormatW(u"%d / %d", {Selected, Total}); }
std::u16string ViewerFilterText(int Shown) { return FormatW(u"%d", {Shown}); }
bool ViewerFilterVisible(int Total, int Shown) { return Total != Shown; }

// ---- memo

std::u16string MemoTextToStore(const std::u16string &Text) {
  std::u16string R;
  R.reserve(Text.size());
  for (std::size_t i = 0; i < Text.size(); ++i) {
    const char16_t C = Text[i];
    // CR LF, a lone CR, a lone LF and U+2029 each become one CR LF, so the trimming loop below has
    // just that pair to look for. "x", CR LF, LF first gets two pairs and ends as "x".
    if (C == u'\r') {
      R += u"\r\n";
      if (i + 1 < Text.size() && Text[i + 1] == u'\n') ++i;
    } else if (C == u'\n' || C == u'\x2029') {
      R += u"\r\n";
    } else {
      R += C;
    }
  }
  while (R.size() >= 2 && R.compare(R.size() - 2, 2, u"\r\n") == 0) R.resize(R.size() - 2);
  return R;
}

std::u16string MemoCaption(const std::u16string &From, const std::u16string &To) {
  return FormatW(GetLngStringDef(920, u"Memo of the message from %s to %s"), {From.substr(0, 200), To.substr(0, 200)});
}

std::u16string MemoDefaultCaption() { return GetLngStringDef(919, u"Memo Viewer/Editor"); }

bool SaveMessageMemo(TMailFolder *F, std::int32_t Idx, std::uint32_t ServerUID, std::uint32_t BaseUID,
                     const std::u16string &Text) {
  if (!F) return false;
  std::unique_ptr<TMailMessageAction> A = F->GetMessageAction(u"set.Memo");
  if (!A) return false;
  // The base identity is passed before the server identity, the reverse of this function's own
  // parameters. Message and text must both be set before MainAction runs the action.
  A->AddFolderIdx(F, Idx, static_cast<std::int32_t>(BaseUID), static_cast<std::int32_t>(ServerUID));
  A->SetWStr(stdv::Memo, MemoTextToStore(Text));
  A->MainAction();
  // True tells that the action was found and run, nothing more.
  return true;
}
