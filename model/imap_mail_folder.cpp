// TImapMailFolder: what a folder that mirrors a server mailbox changes in the
// behaviour of an ordinary folder.

#include <mutex>

#include "foundation/charsets.h"

#include "foundation/hook_tables.h"
#include "foundation/files_paths.h"
#include "foundation/messages.h"
#include "foundation/report_except.h"
#include "foundation/text_format.h"
#include "model/account.h"
#include "model/imap_folders.h"
#include "model/mail_tasks.h"
#include "msgformat/imap_utf7.h"

PL_HOOK_TABLE(TImapFolderHooks, ImapFolderHooks)

void TDelayedMsgMoves::Run() {
  // Nothing adds held moves yet: the walk keeps their order for when something does.
  for (std::size_t i = 0; i < fItems.size(); ++i) (void)fItems[i];
}

TImapMailFolder::~TImapMailFolder() = default;

namespace {

// Modified UTF-7 is pure ASCII and starts each escape with an ampersand, so text with other
// characters cannot be encoded yet. Plain ASCII without an ampersand reads the same either way.
bool LooksLikeModifiedUtf7(const std::u16string &W) {
  return W.find(u'&') != std::u16string::npos && !HasNonAsciiW(W);
}

std::u16string Decoded(const std::string &A) {
  std::u16string w;
  DecodeImapUTF7(A, w);
  return w;
}

}  // namespace

std::u16string TImapMailFolder::DecodedName() {
  if (FindType(imapv::LeafName) == dvtWideString) {
    // Older stores keep the leaf name as wide text: make it 8-bit once.
    std::lock_guard<TPellamCriticalSection> g(FolderLock());
    // Tested again under the lock, since another thread may have converted the value in the
    // meantime.
    if (FindType(imapv::LeafName) == dvtWideString) {
      const std::u16string w = TDataContainer::GetWStr(imapv::LeafName);
      std::string a;
      // An encoded name is only narrowed: encoding "Caf&AOk-" once more would escape its ampersand
      // and give "Caf&-AOk-".
      if (LooksLikeModifiedUtf7(w)) a = NarrowToAsciiA(w, ' ');
      else EncodeImapUTF7(w, a);
      // Once the type is 8-bit the outer test fails, so later calls skip the conversion and the
      // lock.
      SetType(imapv::LeafName, dvtAnsiString);
      TDataContainer::SetAStr(imapv::LeafName, a);
      SetModified(true);
    }
  }
  const std::string leaf = TDataContainer::GetAStr(imapv::LeafName);
  if (!leaf.empty()) return Decoded(leaf);
  if (FindType(fldv::Name) == dvtWideString) {
    const std::u16string w = TDataContainer::GetWStr(fldv::Name);
    if (!LooksLikeModifiedUtf7(w)) return w;
    return Decoded(NarrowToAsciiA(w, ' '));
  }
  return Decoded(TDataContainer::GetAStr(fldv::Name));
}

std::int32_t TImapMailFolder::_Parked() {
  if (!fParkedLoaded) {
    std::lock_guard<TPellamCriticalSection> g(FolderLock());
    if (!fParkedLoaded) {
      fParkedLoaded = true;
      // A count without its mark in value 352 is taken as 0.
      fParked.store(GetBool(imapv::ParkedStored) ? GetInt(imapv::ParkedCount) : 0);
    }
  }
  return TMailFolder::_Parked();
}

void TImapMailFolder::Set_Parked(std::int32_t V) {
  {
    std::lock_guard<TPellamCriticalSection> g(FolderLock());
    // The values are written before the count in memory. If nothing has loaded the count yet, the
    // first _Parked afterwards reads the new number from them and not an older one.
    SetBool(imapv::ParkedStored, true);
    SetInt(imapv::ParkedCount, V);
  }
  TMailFolder::Set_Parked(V);
}

void TImapMailFolder::RequestSingleFolderRescan() {
  if (!TDataContainer::GetAStr(imapv::FullName).empty() && User) {
    // Without a task the call falls through to the local rescan.
    if (TMailConnectionCentreTask *T = User->GetOnlineTask()) {
      T->RescanFolder(this);
      return;
    }
  }
  TMailFolder::RequestSingleFolderRescan();
}

std::u16string TImapMailFolder::GetExtendedHint() {
  const std::u16string name = Decoded(TDataContainer::GetAStr(imapv::FullName));
  return FormatW(GetLngString(3566), {name});
}

void TImapMailFolder::RequestSync() {
  if (User) (void)User->GetOnlineTask();
}

bool TImapMailFolder::ReloadMessageFor(TObject *, std::int32_t) {
  RequestSync();
  return false;
}

std::int32_t TImapMailFolder::ClearCache() {
  ImapFolderHooks().ClearWatcherCache(this);
  if (User) {
    // The task is fetched before the view is checked, so the account gets one even when no list
    // shows the folder.
    if (TMailConnectionCentreTask *T = User->GetOnlineTask())
      if (ImapFolderHooks().IsFolderViewed(this)) T->ListFolder(this);
  }
  return 0;
}

std::u16string TImapMailFolder::PathName() {
  if (User) return ImapBaseDir(*User);
  return AppendPathW(GetDefaultMailDir(), u"IMAP");
}

std::u16string TImapMailFolder::BaseName() {
  const std::u16string file = TDataContainer::GetWStr(imapv::BaseFile);
  // Joining an empty name to the path would name no base file, so the result stays empty.
  if (file.empty()) return {};
  return AppendPathW(PathName(), file);
}

void TImapMailFolder::BeginFiltering() {
  std::lock_guard<TPellamCriticalSection> g(FolderLock());
  if (fDelayCopyMove.load() == 0 && !fDelayedMoves) fDelayedMoves = std::make_unique<TDelayedMsgMoves>(this);
  fDelayCopyMove.fetch_add(1);
}

void TImapMailFolder::EndFiltering() {
  std::unique_ptr<TDelayedMsgMoves> moves;
  {
    std::lock_guard<TPellamCriticalSection> g(FolderLock());
    if (fDelayCopyMove.load() <= 0) return;
    // fetch_sub returns the old depth: 2 gives 1 and an inner end returns here, 1 gives 0 and the
    // outermost end goes on.
    if (fDelayCopyMove.fetch_sub(1) - 1 != 0) return;
    // Taken out under the lock but run after it is released, so the moves do not hold up other
    // users of the folder, and a new run can make its own holder.
    moves = std::move(fDelayedMoves);
  }
  if (!moves) return;
  try {
    moves->Run();
  } catch (const std::exception &E) {
    // A failed move is logged and goes no further, so the caller's filter run still ends normally.
    WriteExLog(u"ImapMailFld", u"EndFiltering", &E);
  }
}
