// The routing of the bridge library's records: folder records become changes
// of the account's folder tree, body and attachment records wait until their
// mail arrives, and each mail goes to its folder with its waiting records
// (TEwsMailFolder::AddToQueue). Also the statistics records, which keep the
// per-folder state of a load (the library's threads, the newest item's
// time), and the library's questions from when to load a folder and whether
// an item is still needed.
//
// Locks: the facade's QueueCS is held for the whole routing of one record,
// the delivery to the folder included; the folder takes its own QueueCS
// inside it. Nothing takes them in the other order.

#include <algorithm>
#include <filesystem>
#include <thread>

#include "connectors/ews/ews_connection_task.h"
#include "connectors/ews/ews_facade.h"
#include "connectors/ews/ews_library.h"
#include "connectors/ews/ews_mail_folder.h"
#include "connectors/ews/ews_message.h"
#include "foundation/charsets.h"
#include "foundation/date_time.h"
#include "foundation/log_events.h"
#include "foundation/messages.h"
#include "foundation/report_except.h"
#include "foundation/text_format.h"
#include "model/account.h"
#include "model/folder.h"
#include "platform/utf.h"

namespace ews {
namespace {

// The kinds of the top-level folders in the order in which they head the tree.
constexpr int kRootOrder[] = {4, 3, 8, 7, 2, 13, 0, 1, 5, 6, 9, 11};

// Hours beyond now that the library is told for a folder that is not in the
// tree, so that it loads nothing for it.
constexpr std::int64_t kHiddenFolderHours = 720;

void Log(TUser *U, const std::u16string &Text) {
  if (U) PostLogEvent(U, nullptr, 4, LogArgStr(9, Text), kEvText, kEwsLogCategory);
}

// Tests the folder itself before its children, so the first match in tree order wins. The depth
// limit ends the recursion even if the folders were linked in a loop.
TMailFolder *FindByKey(TMailFolder *F, const std::string &Key, int Depth = 0) {
  if (!F || Depth > 1000) return nullptr;
  if (F->GetAStr(kEwsFolderKey) == Key) return F;
  for (int I = 0; I < F->Count(); ++I)
    if (TMailFolder *R = FindByKey(F->GetSubfolder(I), Key, Depth + 1)) return R;
  return nullptr;
}

// "Monday, January 1, 2024 10:30" in local time, with English names.
std::u16string TimestampText(std::int64_t Unix) {
  static const char16_t *Days[] = {u"Sunday", u"Monday", u"Tuesday", u"Wednesday", u"Thursday", u"Friday",
                                   u"Saturday"};
  static const char16_t *Months[] = {u"January", u"February", u"March",     u"April",   u"May",      u"June",
                                     u"July",    u"August",   u"September", u"October", u"November", u"December"};
  // Values outside 1 to 0xFFFFFFFF do not fit the 32-bit conversion below and come out as the bare
  // number: a thread without a newest item is logged with "0".
  if (Unix <= 0 || Unix > 0xFFFFFFFFLL) return Utf8ToUtf16(std::to_string(Unix));
  const TSystemTime T = DateTimeToSysTime(UnixToLocalDateTime(static_cast<std::uint32_t>(Unix)));
  if (T.wMonth < 1 || T.wMonth > 12 || T.wDayOfWeek > 6) return Utf8ToUtf16(std::to_string(Unix));
  return FormatW(u"%s, %s %d, %d %d:%2.2d", {std::u16string(Days[T.wDayOfWeek]),
                                             std::u16string(Months[T.wMonth - 1]), T.wDay, T.wYear, T.wHour,
                                             T.wMinute});
}

// A file system error counts as no file: this form of exists reports it in Ec and does not throw.
bool BaseFileExists(const std::u16string &Name) {
  std::error_code Ec;
  return !Name.empty() && std::filesystem::exists(Utf16ToUtf8(Name), Ec);
}

}  // namespace

// An empty key finds nothing. Without that test it would match a folder that has no server key,
// and records without a parent would be hung under that folder and not under the root.
TMailFolder *TEwsFacade::FindFolderByKey(const std::string &Key) {
  if (!fUser || Key.empty()) return nullptr;
  return FindByKey(fUser->Folders, Key);
}

// Parsing and routing errors end here and do not reach the library's calling thread. They go to
// the account's log, or to the exception log if there is no user; during shutdown they are
// dropped.
void TEwsFacade::OnItem(void *Object, const char16_t *Record) {
  if (!Record) return;
  try {
    AddToQueue(std::make_unique<TEwsItemInfo>(Object, std::u16string_view(Record)));
  } catch (const std::exception &E) {
    if (!EwsShuttingDown()) {
      if (fUser) {
        Log(fUser, u"EWS:SerializeExchangeItem: " + Utf8ToUtf16(E.what()) + u"\\r\\n" + std::u16string(Record));
      } else {
        WriteExLog(u"EWS", u"SerializeExchangeItem", &E);
      }
    }
  }
  std::this_thread::yield();
}

// Sorts a record by its tip. Folder records only wait here for ProcessQueued, body and attachment
// records wait in Orphans, and a mail record sets off the delivery of what waits under its key.
void TEwsFacade::AddToQueue(std::unique_ptr<TEwsItemInfo> Info) {
  std::lock_guard<std::recursive_mutex> G(QueueCS);
  if (Info->IsFolder()) {
    Queue.push_back(std::move(Info));
    return;
  }
  if (Info->tip == u"Body" || Info->tip == u"Attachment") {
    // Both tips share one map: a body record waits under the id of its mail, an attachment's
    // content under the attachment's own key, where AddOrphanAttachments looks for it.
    const std::u16string Key = Info->parentKey;
    Orphans[Key].push_back(std::move(Info));
    return;
  }
  if (Info->tip != u"Mails") {
    if (!EwsShuttingDown()) {
      const Exception E(Info->original + u"\r\nUnknown or inappropiate tip: \"" + Info->tip + u"\"");
      WriteExLog(u"EWS", u"AddToQueue", &E);
    }
    return;
  }
  const std::int32_t Items = ++NumItems, Total = NumTotalItems.load();
  if (EwsShuttingDown()) return;
  // An unknown total leaves nothing to divide by, and a count that has reached the total leaves
  // Progress as it was. The third mail of 12 sets 25.0.
  if (Total > 0 && Items < Total) Progress = static_cast<double>(Items) * 100.0 / Total;
  auto *Folder = dynamic_cast<TEwsMailFolder *>(FindFolderByKey(Utf16ToUtf8(Info->parentKey)));
  if (Folder) Folder->Init(this);
  // With no folder the record is destroyed on return. Only the mail is logged, so a hidden item
  // gives one line and not one for each of its properties.
  auto Deliver = [&](std::unique_ptr<TEwsItemInfo> Item) {
    if (Folder) {
      Folder->AddToQueue(std::move(Item), *this);
    } else if (Item->tip == u"Mails") {
      Log(fUser, FormatW(u"Received item \"%s\" but cannot find owner folder (hidden folder?)", {Item->displayName}));
    }
  };
  if (auto It = Orphans.find(Info->myKey); It != Orphans.end()) {
    // The list is moved out and its entry erased before delivery, so no iterator into Orphans is
    // in use while the folder's code runs.
    std::vector<std::unique_ptr<TEwsItemInfo>> Waiting = std::move(It->second);
    Orphans.erase(It);
    for (auto &Body : Waiting) Deliver(std::move(Body));
  }
  // The mail record goes last, when the folder has all that waited for it. Body records that
  // arrive after it stay in Orphans until the mail comes again or DropOrphans clears them.
  Deliver(std::move(Info));
}

// Takes folder records in arrival order and holds QueueCS only for the removal, so library threads
// can add more meanwhile. The order matters: a subfolder whose parent is not in the tree yet lands
// under the root. The returned keys include those of deleted and refused folders.
std::vector<std::string> TEwsFacade::ProcessQueued() {
  std::vector<std::string> Keys;
  for (;;) {
    std::unique_ptr<TEwsItemInfo> Info;
    {
      std::lock_guard<std::recursive_mutex> G(QueueCS);
      if (Queue.empty()) break;
      Info = std::move(Queue.front());
      Queue.erase(Queue.begin());
    }
    Keys.push_back(Utf16ToUtf8(Info->myKey));
    ProcessFolderInfo(std::move(Info));
  }
  return Keys;
}

void TEwsFacade::ProcessFolderInfo(std::unique_ptr<TEwsItemInfo> Info) {
  if (!fUser || !fUser->Folders) return;
  try {
    TMailFolder *Root = fUser->Folders;
    const std::string Key = Utf16ToUtf8(Info->myKey);
    if (Info->operation == EwsSerializeOperationDelete) {
      // The folder leaves the tree; its object and its files stay.
      if (TMailFolder *F = FindFolderByKey(Key); F && F->Owner) {
        TMailFolder *Parent = F->Owner;
        Parent->DeleteSubFolder(F);
        Parent->SetModified(true);
        // This relies on DeleteSubFolder detaching F without destroying it; the move of a folder
        // further down does the same.
        fUser->fDeletedFolders.push_back(F);
        fUser->FoldersModified();
      }
      return;
    }
    TMailFolder *Parent = Root, *F = nullptr;
    int Position = -1;
    if (Info->tip == u"Folders") {
      if (TMailFolder *P = FindFolderByKey(Utf16ToUtf8(Info->parentKey))) Parent = P;
      // A child of the right parent is preferred. The search of the whole tree then finds a folder
      // that hangs elsewhere, which is moved to Parent below.
      for (int I = 0; I < Parent->Count() && !F; ++I)
        if (TMailFolder *C = Parent->GetSubfolder(I); C && C->GetAStr(kEwsFolderKey) == Key) F = C;
      if (!F) F = FindFolderByKey(Key);
    } else {
      F = FindFolderByKey(Key);
      if (F && F->Owner == Root) {
        const std::u16string Kind = F->GetWStr(kEwsFolderKind);
        // Idx is the place at the top of the tree for the kind: kind 4 goes to 0, kind 8 to 2. A
        // kind that is not in kRootOrder stays where it is.
        for (int Idx = 0; Idx < static_cast<int>(std::size(kRootOrder)); ++Idx) {
          if (Kind != Utf8ToUtf16(std::to_string(kRootOrder[Idx]))) continue;
          TMailFolder *First = nullptr;
          for (int I = 0; I < Root->Count() && !First; ++I)
            if (TMailFolder *C = Root->GetSubfolder(I); C && C->GetWStr(kEwsFolderKind) == Kind) First = C;
          // Only the first folder of a kind is placed. Otherwise two folders of kind 4 would push
          // each other from place 0 whenever their records arrive.
          if (First == F && Root->FindSubfolder(F) != Idx) {
            Root->InsertSubFolder(Idx, F);
            Root->SetModified(true);
            fUser->FoldersModified();
          }
          break;
        }
      }
    }
    if (F && F->Owner != Parent) {
      if (TMailFolder *Old = F->Owner) {
        Old->DeleteSubFolder(F);
        Old->SetModified(true);
      }
      F->Owner = Parent;
      Parent->AddSubFolder(F);
      Parent->SetModified(true);
      fUser->FoldersModified();
    }
    if (!F) F = CreateEwsFolder(*Info, Parent, Position);
    if (!F) return;
    if (auto *E = dynamic_cast<TEwsMailFolder *>(F)) E->POriginalObject = Info->POriginalObject;
    // Done for new and known folders alike. The display name goes to the server name alone, so a
    // known folder is not renamed by its record.
    F->SetWStr(kEwsFolderServerName, Info->displayName);
    F->SetWStr(kEwsFolderChangeKey, Info->changeKey);
    F->SetModified(true);
  } catch (const std::exception &E) {
    if (!EwsShuttingDown()) WriteExLog(u"EWS", u"ProcessFolderInfo", &E);
  }
}

TEwsMailFolder *TEwsFacade::CreateEwsFolder(const TEwsItemInfo &Info, TMailFolder *Parent, int Position) {
  auto Owned = std::make_unique<TEwsMailFolder>();
  Owned->AfterConstruction();
  Owned->SetWStr(kEwsFolderKey, Info.myKey);
  // Key and User are set first because BaseName, asked for next, depends on them.
  Owned->User = fUser;
  // A folder the user hid keeps its base file; it is not made again.
  if (fUser->GetBool(kEwsMaintainHidden) && BaseFileExists(Owned->BaseName())) return nullptr;
  Owned->Init(this);
  Owned->SetData(fUser, Parent, Info.displayName);
  // 0 is a kind of its own in kRootOrder, so a missing type is -1; it becomes an empty text, which
  // matches no place in that list.
  Owned->SetWStr(kEwsFolderKind, Info.folderType >= 0 ? Utf8ToUtf16(std::to_string(Info.folderType)) : u"");
  TMailFolder *F = Owned.get();
  // The folder store may answer with its own copy of the folder, which then
  // takes its place.
  if (TFolderStorage *DB = fUser->FolderDB.get(); DB && DB->BeginWrite()) {
    TStoredDC *S = DB->UpdateItem(F);
    DB->EndWrite();
    if (auto *Copy = dynamic_cast<TMailFolder *>(S); Copy && Copy != F) F = Copy;
  }
  auto *E = dynamic_cast<TEwsMailFolder *>(F);
  if (!E) return nullptr;
  // Only the object made here is released to the tree. If the store answered with its own copy,
  // Owned still holds the replaced object and destroys it on return.
  if (F == Owned.get()) Owned.release();
  // E may be the store's copy, on which Init and User were not set above.
  E->Init(this);
  E->User = fUser;
  E->Owner = Parent;
  if (Position < 0) Parent->AddSubFolder(E);
  else Parent->InsertSubFolder(Position, E);
  Parent->SetModified(true);
  E->SetModified(true);
  fUser->FoldersModified();
  ++NumFolders;
  return E;
}

// The caller must hold QueueCS. Only a first record named "body" counts as content; otherwise
// nothing changes and the answer is false. The parser ends each line of a body with CR LF, so
// these ends are stripped before the conversion. The entry is then erased, so a content is used
// once.
bool TEwsFacade::FillAttachmentContent(TEwsAttachment &A, const std::u16string &Key) {
  auto It = Orphans.find(Key);
  if (It == Orphans.end() || It->second.empty() || It->second.front()->myKey != u"body") return false;
  std::u16string Value = It->second.front()->displayName;
  while (!Value.empty() && (Value.back() == u'\r' || Value.back() == u'\n')) Value.pop_back();
  A.Content = UnicodeToCodePage(Value, LegacyAnsiCodePage());
  NumSize += static_cast<std::int32_t>(A.Content.size());
  Orphans.erase(It);
  ++NumAttachments;
  return true;
}

void TEwsFacade::AddOrphanAttachments(TEwsMessage &M) {
  std::lock_guard<std::recursive_mutex> G(QueueCS);
  for (TEwsAttachment &A : M.FAttachments) FillAttachmentContent(A, A.Key);
  // The mail's attachment list does not name the vCard; it waits under "VCARD" plus the mail's
  // key, and an attachment is made up for it here.
  const std::u16string Card = u"VCARD" + M.FKey;
  auto It = Orphans.find(Card);
  if (It == Orphans.end() || It->second.empty() || It->second.front()->myKey != u"body" ||
      It->second.front()->displayName.empty())
    return;
  TEwsAttachment A;
  A.Key = Card;
  A.ContentID = M.FSubject + u".vcf";
  A.IsInline = false;
  A.Name = M.FSubject + u".vcf";
  A.IsFile = true;
  // Has to be read before FillAttachmentContent runs, which erases the entry that It points to.
  A.Size = static_cast<std::int32_t>(It->second.front()->displayName.size());
  A.ContentType = u"text/x-vCard";
  M.FAttachments.push_back(A);
  // push_back stored a copy, so the content must go into that copy and not into A.
  FillAttachmentContent(M.FAttachments.back(), Card);
}

// Item ids and attachment keys share the map; an entry that starts with another property than
// "body" is left waiting.
void TEwsFacade::CleanOrphanAttachments(const std::u16string &Key) {
  std::lock_guard<std::recursive_mutex> G(QueueCS);
  auto It = Orphans.find(Key);
  if (It != Orphans.end() && !It->second.empty() && It->second.front()->myKey == u"body") Orphans.erase(It);
}

std::size_t TEwsFacade::DropOrphans() {
  std::lock_guard<std::recursive_mutex> G(QueueCS);
  std::size_t N = 0;
  // Counts records, not keys: three properties waiting for one mail are 3.
  for (auto &[Key, List] : Orphans) N += List.size();
  Orphans.clear();
  return N;
}

void TEwsFacade::OnStatistics(const char *Kind, const char *FolderKey, const char16_t *Record) {
  if (!Kind || !Record || !fUser) return;
  try {
    const TEwsStatistics S = ParseEwsStatistics(Kind, Record);
    const std::string Key = FolderKey ? FolderKey : "";
    const std::u16string Raw(Record);
    if (S.Kind == TEwsStatistics::skItems) {
      const std::vector<std::u16string> Lines = SplitEwsRecord(Raw);
      const std::u16string Count = Lines.size() > 1 ? Lines[1] : u"", Threads = Lines.size() > 2 ? Lines[2] : u"";
      if (Count == u"0" && Threads == u"0") {
        Log(fUser, FormatW(GetLngString(3644), {S.FolderName}));
      } else {
        Log(fUser, FormatW(GetLngString(3645), {Count, S.FolderName, Threads}));
      }
      NumTotalItems += S.Count;
      std::lock_guard<std::recursive_mutex> G(QueueCS);
      // A folder can have several items records, so the threads are appended: 11 and 12, then 13,
      // give {11, 12, 13}.
      auto &L = fFolders2Threads[Key];
      L.insert(L.end(), S.Threads.begin(), S.Threads.end());
    } else if (S.Kind == TEwsStatistics::skFinishedThread) {
      Log(fUser, FormatW(GetLngString(3646), {S.FolderName, TimestampText(S.NewestItem)}));
      TMailFolder *F;
      {
        std::lock_guard<std::recursive_mutex> G(QueueCS);
        F = FindFolderByKey(Key);
      }
      // A thread that names no newest item leaves the folder's time as it
      // was: 0 would make the next run load the whole folder again.
      if (F && S.NewestItem > 0) {
        F->SetModified(true);
        F->SetInt64(kEwsFolderNewest, S.NewestItem);
        fUser->FoldersModified();
        if (auto *E = dynamic_cast<TEwsMailFolder *>(F)) E->SortKnownIds();
      }
      // After a stop the thread stays listed, although its newest time has been stored.
      if (Stopped()) return;
      std::lock_guard<std::recursive_mutex> G(QueueCS);
      auto It = fFolders2Threads.find(Key);
      if (It == fFolders2Threads.end()) return;
      // A finished record names one thread. The folder counts as finished when its last id goes:
      // {12, 13} without 12 leaves {13}, and without 13 the entry is dropped and the line logged
      // once.
      std::erase(It->second, S.Threads.front());
      if (It->second.empty()) {
        fFolders2Threads.erase(It);
        Log(fUser, FormatW(GetLngString(3647), {S.FolderName}) + u".");
      }
    }
  } catch (const std::exception &E) {
    if (EwsShuttingDown()) return;
    if (fUser) Log(fUser, u"EWS:SerializeExchangeStatistics: " + Utf8ToUtf16(E.what()));
    else WriteExLog(u"EWS", u"SerializeExchangeStatistics", &E);
  }
  std::this_thread::yield();
}

std::int64_t TEwsFacade::OnGetFolderRawtimeStart(const char *FolderKey) {
  std::lock_guard<std::recursive_mutex> G(QueueCS);
  // 0 asks for the folder from its beginning. Below, a time in fStartTimes takes precedence over
  // the folder's stored newest time.
  if (fFullReload || !FolderKey) return 0;
  if (TMailFolder *F = FindFolderByKey(FolderKey)) {
    auto It = fStartTimes.find(FolderKey);
    return It != fStartTimes.end() ? It->second : F->GetInt64(kEwsFolderNewest);
  }
  // A folder that is not in the tree (the user hid it): nothing is older
  // than this, so nothing is loaded; the tree is read again next time.
  if (fUser) {
    fUser->SetBool(kEwsTreeKnown, false);
    fUser->SetChanges(uchSettings, true);
    Log(fUser, u"Skip a folder marked as hidden.");
  }
  // 720 hours are 2,592,000 seconds, so the start lies 30 days ahead.
  return UnixTimeNow() + kHiddenFolderHours * 3600;
}

std::int32_t TEwsFacade::OnIsLoadElement(const char *FolderKey, const char *ItemId) {
  // 1 means load, 0 means skip. A null argument, an unknown folder and an exception all answer 1:
  // an item loaded again costs time, an item skipped by mistake would be missing.
  if (!FolderKey || !ItemId) return 1;
  try {
    std::lock_guard<std::recursive_mutex> G(QueueCS);
    auto *F = dynamic_cast<TEwsMailFolder *>(FindFolderByKey(FolderKey));
    if (!F) return 1;
    F->Init(this);
    return F->CheckSoftForOlderItem(this, ItemId) ? 0 : 1;
  } catch (const std::exception &E) {
    if (!EwsShuttingDown()) WriteExLog(u"EWS", u"IsLoadElement", &E);
    return 1;
  }
}

}  // namespace ews
