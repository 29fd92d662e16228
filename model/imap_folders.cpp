/*
 * Turns the mailbox hierarchy reported by an IMAP server into the account's local folder tree. An
 * index built from the folder store finds or makes the folder of a mailbox, a recursive walk hangs
 * the chosen ones under their parents, and a last step settles Inbox, Outbox, Sent and Trash.
 * Adding works on the live root list and keeps folders the hierarchy lacks; rebuilding fills a
 * separate list, splices it into the root, and with a complete hierarchy removes the IMAP folders
 * it did not reach. The index holds plain pointers to items of the store.
 */
#include "model/imap_folders.h"

#include <algorithm>
#include <cstdio>
#include <random>
#include <set>
#include <unordered_map>

#include <dirent.h>
#include <unistd.h>

#include "config/store_files.h"
#include "foundation/report_except.h"
#include "foundation/text_utils.h"
#include "model/account.h"
#include "model/account_files.h"
#include "model/account_settings.h"
#include "model/model_startup.h"
#include "msgformat/imap_utf7.h"
#include "platform/utf.h"

namespace {

bool StartsWithInbox(const std::u16string &S) {
  return S.size() >= 5 && CompareTextW(std::u16string_view(S).substr(0, 5), u"INBOX") == 0;
}

// The look-up key of a full mailbox name: INBOX and the names below it match
// whatever case the server gives the five letters.
std::u16string MailboxKey(const std::u16string &Full) {
  // "inbox/Work" becomes "INBOX/Work". The part after the five letters keeps its case, since the
  // server may tell "Work" and "work" apart.
  return StartsWithInbox(Full) ? u"INBOX" + Full.substr(5) : Full;
}

// A mailbox name as a local folder name: no separators of local paths, no
// control characters, no name of dots alone.
std::u16string SafeFolderName(const std::u16string &Name) {
  std::u16string s;
  // Characters are replaced one for one, so "a/b" becomes "a_b".
  for (char16_t c : Name) s += (c < 0x20 || c == u'/' || c == u'\\') ? u'_' : c;
  // An empty name becomes "_" and ".." becomes "_..", so the result cannot stand for a directory
  // itself or its parent.
  if (s.empty() || s.find_first_not_of(u'.') == std::u16string::npos) s = u"_" + s;
  return s;
}

// Accepts names whose part before the first dot is exactly eight lower-case hex digits, the form
// NewBaseName makes. DeleteImapBaseFiles relies on this, because an empty or foreign stem could
// match unrelated files.
bool IsBaseStem(const std::u16string &Name) {
  const std::size_t dot = Name.find(u'.');
  const std::size_t len = dot == std::u16string::npos ? Name.size() : dot;
  if (len != 8) return false;
  for (std::size_t i = 0; i < len; ++i)
    if (!((Name[i] >= u'0' && Name[i] <= u'9') || (Name[i] >= u'a' && Name[i] <= u'f'))) return false;
  return true;
}

// The answer is a separate list of pointers, so a caller may remove items from the store while
// going through it. The folders stay the store's own.
std::vector<TImapMailFolder *> StoredImapFolders(TUser &U) {
  std::vector<TImapMailFolder *> out;
  if (!U.FolderDB) return out;
  for (int i = 0; i < U.FolderDB->StoredItemCount(); ++i)
    if (auto *F = dynamic_cast<TImapMailFolder *>(U.FolderDB->GetStoredItem(i)))
      if (!F->IsDeleted()) out.push_back(F);
  return out;
}

void EnsureFolderDB(TUser &U) {
  // FolderDB can still be null afterwards, which is why the index constructor tests it again.
  if (!U.FolderDB) AccountFiles(U).SetupFolderDB();
}

// The mailboxes of one walk over the store: the folder of each key and the
// base file names in use, kept up to date as folders are made.
class TImapIndex {
public:
  explicit TImapIndex(TUser &U) : fU(U) {
    EnsureFolderDB(U);
    if (!U.FolderDB) return;
    for (int i = 0; i < U.FolderDB->StoredItemCount(); ++i) {
      auto *F = dynamic_cast<TMailFolder *>(U.FolderDB->GetStoredItem(i));
      if (!F) continue;
      const std::u16string base = F->GetWStr(imapv::BaseFile);
      // Base names are gathered before the filter below, so those of local and deleted folders
      // count as taken too. Upper case makes the comparison ignore case.
      if (!base.empty()) fBases.insert(UpperCaseW(base));
      if (!F->IsIMAP() || F->IsDeleted()) continue;
      const std::string full = F->GetAStr(imapv::FullName);
      if (!full.empty()) fByKey[MailboxKey(DecodedImapUTF7(full))] = F;  // the last item of the store wins
    }
  }

  // Full is the look-up key; Name and Parent matter just for a folder made here. The answer is
  // null when the mailbox is unknown and Create is false, when there is no store, or when the
  // store returns no folder.
  TMailFolder *Find(const std::u16string &Full, const std::u16string &Name, bool Create, TMailFolder *Parent) {
    if (auto it = fByKey.find(MailboxKey(Full)); it != fByKey.end()) return it->second;
    if (!Create || !fU.FolderDB) return nullptr;
    TImapMailFolder tmp;
    tmp.AfterConstruction();
    // The local name is made fit for paths, while the two IMAP names keep the server's spelling in
    // its encoded form. A mailbox "a/b" can thus be called "a_b" locally and still be addressed
    // correctly.
    tmp.SetData(&fU, Parent, SafeFolderName(Name));
    tmp.SetAStr(imapv::FullName, EncodedImapUTF7(Full));
    tmp.SetAStr(imapv::LeafName, EncodedImapUTF7(Name));
    tmp.SetWStr(imapv::BaseFile, NewBaseName());
    // The folder to use from here on is the one the store returns, as tmp ends with this call.
    // Account and owner are therefore set on F.
    auto *F = dynamic_cast<TMailFolder *>(fU.FolderDB->UpdateItem(&tmp));
    if (!F) return nullptr;
    F->User = &fU;
    F->Owner = Parent;
    // Entering the new folder at once makes a second look-up in the same walk return it instead of
    // making another.
    fByKey[MailboxKey(Full)] = F;
    return F;
  }

private:
  std::u16string NewBaseName() {
    static std::mt19937 gen{std::random_device{}()};
    std::uniform_int_distribution<std::uint32_t> dist(0, 0x7FFFFFFE);
    for (;;) {
      char b[16];
      // Pads to eight lower-case hex digits: 255 gives "000000ff".
      std::snprintf(b, sizeof b, "%8.8x", dist(gen));
      const std::u16string name = Utf8ToUtf16(b) + GetMsgBaseExt();
      // The insert both tests the name and reserves it; when it was taken already, the loop draws
      // again.
      if (fBases.insert(UpperCaseW(name)).second) return name;
    }
  }

  TUser &fU;
  std::unordered_map<std::u16string, TMailFolder *> fByKey;
  std::set<std::u16string> fBases;
};

// True when the item or something below it is chosen. An unchosen parent of a chosen mailbox thus
// still gets a folder, and its child has a place to hang. The depth and sibling limits bound the
// recursion whatever the server reports.
bool ChosenBelow(TImapHierarchyItem *I, int Depth) {
  if (!I || Depth > kMaxImapHierarchyDepth) return false;
  if (I->GetBool(hierv::Chosen)) return true;
  const int n = std::min(I->Count(), kMaxImapSiblings);
  for (int i = 0; i < n; ++i)
    if (ChosenBelow(I->Items(i), Depth + 1)) return true;
  return false;
}

// The walk over a hierarchy that puts each chosen mailbox's folder in place.
class TPlacer {
public:
  TPlacer(TUser &U, TImapIndex &Index, std::vector<TMailFolder *> &Top, bool AddMode)
      : fU(U), fIndex(Index), fTop(Top), fAddMode(AddMode) {
    // The account's root mailbox in upper case, for comparison without regard to case; it is empty
    // when none is set.
    fPrefix = UpperCaseW(DecodedImapUTF7(TAccountSettings(U).GetImapRootUtf7Encoded()));
  }

  // RootMode means that the configured root mailbox has not been met yet on this path. Items
  // beyond the sibling limit are left out.
  void PlaceChildren(TImapHierarchyItem *Item, TMailFolder *F, bool RootMode, int Depth) {
    if (!Item || Depth > kMaxImapHierarchyDepth) return;
    const int n = std::min(Item->Count(), kMaxImapSiblings);
    for (int i = 0; i < n; ++i) Place(Item->Items(i), F, RootMode, Depth);
  }

  std::set<TMailFolder *> Reached;
  bool TreeChanged = false;

private:
  void Place(TImapHierarchyItem *I, TMailFolder *F, bool RootMode, int Depth) {
    if (!I) return;
    const std::u16string full = DecodedImapUTF7(I->GetAStr(hierv::FullName));
    // An item without a name is passed over together with everything below it.
    if (full.empty()) return;
    if (fAddMode && F) {
      // A mailbox already under F by its full name needs no look-up.
      for (TMailFolder *S : F->GetFolderList().Items()) {
        if (S && S->IsIMAP() && CompareTextW(I->Caption(), S->GetImapNameDecodedW()) == 0) {
          S->NoSelect = I->GetFlag("\\NoSelect");
          PlaceChildren(I, S, RootMode, Depth + 1);
          // The loop must end here: in add mode fTop is the root's own list, so placing the
          // children may have grown the very list being run through.
          return;
        }
      }
    }
    // INBOX gets its folder even when it is not chosen, because the account's Inbox is tied to it.
    if (!ChosenBelow(I, Depth) && UpperCaseW(full) != u"INBOX") return;
    TMailFolder *folder = fIndex.Find(full, I->Caption(), true, F);
    if (!folder) return;
    I->SetFolder(folder);
    // The three download options are copied once and the mark is cleared, so a later walk does not
    // overwrite the folder's settings with the same old choice.
    if (I->GetBool(hierv::OptionsChanged)) {
      for (int k = 0; k < 3; ++k) folder->SetInt(imapv::DownloadOption[k], I->GetInt(hierv::Options[k]));
      I->SetBool(hierv::OptionsChanged, false);
    }
    const std::string sep = I->Separator();
    folder->SetAStr(imapv::Separator, sep);
    folder->NoSelect = I->GetFlag("\\NoSelect");
    folder->SetBool(imapv::NoSelect, folder->NoSelect);
    folder->SetModified(true);
    // Recorded before the early return below, so the folder of the root mailbox also counts as
    // reached and a complete rebuild does not delete it.
    Reached.insert(folder);

    TMailFolder *parent = F;
    bool childRootMode = RootMode;
    if (RootMode && !fPrefix.empty()) {
      const std::u16string upper = UpperCaseW(full);
      const std::u16string wsep = Utf8ToUtf16(sep);
      if (upper.rfind(fPrefix, 0) == 0) {
        // Looks at what follows the prefix, so that just whole path parts match. With root "Mail"
        // and separator "/", "Mail/Lists" is followed by "/" and moves to the top, while "Mailbox"
        // is followed by "B" and is treated as an ordinary folder.
        const std::u16string after = upper.substr(fPrefix.size(), wsep.size());
        if (after.empty() || after == wsep) {
          childRootMode = false;
          parent = fU.Folders;
          if (upper.size() <= fPrefix.size() + wsep.size()) {
            // The root mailbox itself: its children go to the top of the account.
            PlaceChildren(I, fU.Folders, false, Depth + 1);
            return;
          }
        }
      }
    }
    folder->Owner = parent;
    // Top-level folders go into fTop and not through AddSubFolder, since a rebuild keeps that list
    // apart from the root until the walk is over. The search before adding prevents double
    // entries.
    if (parent == fU.Folders) {
      if (std::find(fTop.begin(), fTop.end(), folder) == fTop.end()) {
        fTop.push_back(folder);
        TreeChanged = true;
      }
    } else if (parent && parent->FindSubfolder(folder) < 0) {
      parent->AddSubFolder(folder);
      TreeChanged = true;
    }
    PlaceChildren(I, folder, childRootMode, Depth + 1);
  }

  TUser &fU;
  TImapIndex &fIndex;
  std::vector<TMailFolder *> &fTop;
  bool fAddMode;
  std::u16string fPrefix;
};

// The server's leaf name comes first because renaming leaves it alone. A folder already called
// "Sent.1" is thus numbered again from "Sent" and does not collect suffixes.
std::u16string LeafOrName(TMailFolder *F) {
  const std::u16string leaf = DecodedImapUTF7(F->GetAStr(imapv::LeafName));
  return leaf.empty() ? F->GetSearchableName() : leaf;
}

// A position at or beyond the end appends: with two entries, position 3 puts F third.
void PlaceAt(std::vector<TMailFolder *> &L, std::size_t XPos, TMailFolder *F) {
  if (XPos < L.size())
    L.insert(L.begin() + static_cast<std::ptrdiff_t>(XPos), F);
  else
    L.push_back(F);
}

// Finds or makes the folder that serves as one utility folder. In the remote case it is the folder
// of RemoteName, renamed to AString, and rivals of that name in L give way. Otherwise a local
// folder of that name in the root list is used, or a new one is made. The answer is null when the
// remote folder cannot be had or, in the local case, when the account has no root.
TMailFolder *FixupUtility(TUser &U, TImapIndex &Index, std::vector<TMailFolder *> &L, const std::u16string &AString,
                          std::size_t XPos, bool IsRemote, const std::u16string &RemoteName) {
  int counter = 1;
  auto renameImap = [&](TMailFolder *F) {
    F->SetPhysicalName(LeafOrName(F) + u"." + Utf8ToUtf16(std::to_string(counter++)));
    F->SetModified(true);
  };
  if (IsRemote && !RemoteName.empty()) {
    TMailFolder *F = Index.Find(RemoteName, AString, true, U.Folders);
    if (!F) return nullptr;
    if (F->Owner != U.Folders) {
      if (F->Owner) {
        F->Owner->DeleteSubFolder(F);
        F->Owner->SetModified(true);
      }
      PlaceAt(L, XPos, F);
      if (U.Folders) U.Folders->SetModified(true);
      F->Owner = U.Folders;
    }
    F->SetPhysicalName(AString);
    bool present = false;
    // Runs from the end so that an erase does not shift entries still to be visited. Of several
    // entries for F the first one stays: in F, x, F the last is erased.
    for (std::size_t k = L.size(); k-- > 0;) {
      TMailFolder *G = L[k];
      if (G == F) {
        const bool earlier = std::find(L.begin(), L.begin() + static_cast<std::ptrdiff_t>(k), F) !=
                             L.begin() + static_cast<std::ptrdiff_t>(k);
        if (earlier) L.erase(L.begin() + static_cast<std::ptrdiff_t>(k));
        present = true;
      } else if (G && CompareTextW(G->GetSearchableName(), AString) == 0) {
        // An IMAP rival stands for a mailbox on the server, so it is kept under a numbered name. A
        // local one leaves the list and is marked deleted, but is not freed here.
        if (G->IsIMAP()) {
          renameImap(G);
        } else {
          L.erase(L.begin() + static_cast<std::ptrdiff_t>(k));
          U.fDeletedFolders.push_back(G);
          G->SetIsDeleted(true);
        }
      }
    }
    // A folder just made by the index already has the root as its owner, so the move above passed
    // it by and it enters L here.
    if (!present) PlaceAt(L, XPos, F);
    // A local folder of that name outside L (the rebuild keeps them in the
    // root folder's list) stands where the remote one goes: it is kept aside.
    if (U.Folders && &L != &U.Folders->GetFolderList().Items()) {
      auto &top = U.Folders->GetFolderList().Items();
      for (std::size_t k = top.size(); k-- > 0;) {
        TMailFolder *G = top[k];
        if (G && G != F && !G->IsIMAP() && CompareTextW(G->GetSearchableName(), AString) == 0) {
          top.erase(top.begin() + static_cast<std::ptrdiff_t>(k));
          U.fDeletedFolders.push_back(G);
          G->SetIsDeleted(true);
        }
      }
    }
    return F;
  }
  TMailFolder *result = nullptr;
  if (U.Folders) {
    auto &top = U.Folders->GetFolderList().Items();
    for (std::size_t k = top.size(); k-- > 0;) {
      TMailFolder *G = top[k];
      if (!G || CompareTextW(G->GetSearchableName(), AString) != 0) continue;
      if (G->IsIMAP())
        renameImap(G);
      else
        result = G;
    }
  }
  if (!result && U.Folders) {
    result = U.NewFolderObject();
    result->SetData(&U, U.Folders, AString);
    PlaceAt(L, XPos, result);
  }
  return result;
}

struct TUtilityRemote {
  bool Outbox, Sent, Trash;
  std::u16string OutboxName, SentName, TrashName;
};

TUtilityRemote RemoteUtilities(TUser &U) {
  TAccountSettings S(U);
  // The values must follow the order of the struct's members: the three flags, then the three
  // names.
  return {S.Get_ImapOutbox(), S.Get_ImapSent(), S.Get_ImapTrash(), DecodedImapUTF7(S.GetImapOutboxUtf7Encoded()),
          DecodedImapUTF7(S.GetImapSentUtf7Encoded()), DecodedImapUTF7(S.GetImapTrashUtf7Encoded())};
}

// Fixes the four utility folders in L; answers whether a reference changed.
bool FixUtilities(TUser &U, TImapIndex &Index, std::vector<TMailFolder *> &L, bool TrashAtEnd,
                  std::set<TMailFolder *> *Reached) {
  const TUtilityRemote r = RemoteUtilities(U);
  // Inbox is tied to the server's INBOX whatever the settings say. The calls run in the order of
  // their positions, 0 to 3, so each insertion leaves the places before it untouched.
  TMailFolder *inbox = FixupUtility(U, Index, L, u"Inbox", 0, true, u"INBOX");
  TMailFolder *outbox = FixupUtility(U, Index, L, u"Outbox", 1, r.Outbox, r.OutboxName);
  TMailFolder *sent = FixupUtility(U, Index, L, u"Sent", 2, r.Sent, r.SentName);
  TMailFolder *trash = FixupUtility(U, Index, L, u"Trash", TrashAtEnd ? L.size() : 3, r.Trash, r.TrashName);
  // Compared before the assignments below, which would otherwise hide a change.
  const bool changed = inbox != U.Inbox || outbox != U.Outbox || sent != U.SentBox || trash != U.Trash;
  U.Inbox = inbox;
  U.Outbox = outbox;
  U.SentBox = sent;
  U.Trash = trash;
  // Counting these four as reached keeps a complete rebuild from deleting them when the hierarchy
  // does not list them.
  if (Reached)
    for (TMailFolder *F : {inbox, outbox, sent, trash})
      if (F) Reached->insert(F);
  return changed;
}

// Removes the files of an IMAP base: its base file and every file of the same stem in the IMAP folder.
void DeleteImapBaseFiles(TUser &U, TMailFolder *F) {
  const std::u16string base = F->GetWStr(imapv::BaseFile);
  if (!IsBaseStem(base)) return;
  const std::string dir = Utf16ToUtf8(ImapBaseDir(U));
  const std::string stem = Utf16ToUtf8(base.substr(0, 8));
  if (DIR *d = opendir(dir.c_str())) {
    std::vector<std::string> victims;
    while (dirent *e = readdir(d)) {
      const std::string n = e->d_name;
      // The dot must follow the stem directly: "0012ab3f.x" matches stem "0012ab3f", while
      // "0012ab3f0.x" does not.
      if (n.size() > stem.size() && n.compare(0, stem.size(), stem) == 0 && n[stem.size()] == '.')
        victims.push_back(dir + "/" + n);
    }
    closedir(d);
    // Files are removed after the directory is closed, so it does not change while it is being
    // read.
    for (const auto &v : victims) unlink(v.c_str());
  }
}

void PostTreeChanged(std::uintptr_t W) {
  if (MainWindowServices().MainWindowExists()) MainWindowServices().PostToMainWindow(WM_MODEL_FOLDER_TREE_CHANGED, W, 0);
}

void MergeDuplicates(TMailFolder *F, int Depth) {
  if (!F || Depth > kMaxImapHierarchyDepth) return;
  auto &items = F->GetFolderList().Items();
  std::unordered_map<std::u16string, TMailFolder *> kept;
  for (std::size_t k = items.size(); k-- > 0;) {
    TMailFolder *S = items[k];
    if (!S) continue;
    auto it = kept.find(S->GetSearchableName());
    if (it == kept.end()) {
      kept[S->GetSearchableName()] = S;
      continue;
    }
    TMailFolder *keep = it->second, *drop = S;
    // Going backwards, the later sibling is the one kept so far. It stays if it is an IMAP folder;
    // otherwise the two change roles, so an IMAP folder wins over a local one and the earlier of
    // two local ones stays.
    if (!keep->IsIMAP()) std::swap(keep, drop);
    for (TMailFolder *C : drop->GetFolderList().Items()) {
      keep->AddSubFolder(C);
      C->Owner = keep;
    }
    // The children now belong to the other folder, so the dropped one must not list them as well.
    drop->GetFolderList().Clear();
    it->second = keep;
    // The erased entry is at k or after it, so the entries still to be visited keep their places.
    items.erase(std::find(items.begin(), items.end(), drop));
  }
  // Goes down after merging, so that equal names brought together from two folders are merged in
  // turn. The copy keeps this loop independent of the list.
  for (TMailFolder *S : std::vector<TMailFolder *>(items)) MergeDuplicates(S, Depth + 1);
}

}  // namespace

std::u16string ImapBaseDir(TUser &U) { return AccountFiles(U).HomeDir() + u"/IMAP"; }

TMailFolder *FindDBImapFolder(TUser &U, const std::u16string &AFullName, const std::u16string &AName, bool Create,
                              TMailFolder *Parent) {
  // Builds a fresh index, which scans the whole store; a walk over many mailboxes shares one index
  // instead.
  TImapIndex index(U);
  return index.Find(AFullName, AName, Create, Parent);
}

TMailFolder *FixupImapUtilityFolder(TUser &U, std::vector<TMailFolder *> &L, const std::u16string &AString,
                                    std::size_t XPos, bool IsRemote, const std::u16string &RemoteName) {
  TImapIndex index(U);
  return FixupUtility(U, index, L, AString, XPos, IsRemote, RemoteName);
}

void AddImapFoldersDirect(TUser &U, TImapHierarchyItem *Root) {
  if (!Root || !U.Folders) return;
  TImapIndex index(U);
  std::vector<TMailFolder *> &top = U.Folders->GetFolderList().Items();
  TPlacer placer(U, index, top, true);
  // Root mode is on just when the account names a root mailbox. The walk writes straight into the
  // live root list passed as top.
  placer.PlaceChildren(Root, U.Folders, !TAccountSettings(U).GetImapRootUtf7Encoded().empty(), 0);
  FixupImapFolders(U);
  if (placer.TreeChanged) PostTreeChanged(112);
}

// Complete says that Root covers everything on the server, so that a mailbox missing from it may
// be treated as gone. With a partial hierarchy, unreached folders stay in the store.
void RebuildImapFoldersDirect(TUser &U, TImapHierarchyItem *Root, bool Complete) {
  if (!Root || !U.Folders) return;
  TImapIndex index(U);
  TMailFolder *root = U.Folders;
  // Positions are saved before the lists are emptied; RestoreSubFolderPositions uses them further
  // down to bring back the former order.
  root->StoreSubFolderPositions();
  // Once per rebuild, so that every folder reached stays in the tree.
  for (TImapMailFolder *F : StoredImapFolders(U)) F->GetFolderList().Clear();

  std::vector<TMailFolder *> top;
  TPlacer placer(U, index, top, false);
  placer.PlaceChildren(Root, root, !TAccountSettings(U).GetImapRootUtf7Encoded().empty(), 0);

  auto &rootItems = root->GetFolderList().Items();
  // Takes the IMAP folders out of the root and leaves the local ones. Those reached come back
  // through top, and would be listed twice if the old entries stayed.
  rootItems.erase(std::remove_if(rootItems.begin(), rootItems.end(), [](TMailFolder *F) { return F && F->IsIMAP(); }),
                  rootItems.end());
  // Must run before top is spliced in, since it looks for rivals in top and among the root's local
  // folders separately.
  if (FixUtilities(U, index, top, true, &placer.Reached)) placer.TreeChanged = true;
  for (TMailFolder *F : top) F->Owner = root;
  rootItems.insert(rootItems.begin(), top.begin(), top.end());
  root->RestoreSubFolderPositions();
  root->SetModified(true);
  U.UpdateFolders();

  if (Complete) {
    for (TImapMailFolder *F : StoredImapFolders(U)) {
      if (placer.Reached.count(F) || F == U.Inbox) continue;
      if (F->Owner) F->Owner->DeleteSubFolder(F);
      // The base name is read from the folder, so its files go before the item is removed from the
      // store; F is not used after that.
      DeleteImapBaseFiles(U, F);
      F->SetIsDeleted(true);
      U.FolderDB->RemoveItem(F);
      placer.TreeChanged = true;
    }
  }
  AccountFiles(U).StoreFolders();
  if (placer.TreeChanged) PostTreeChanged(112);
}

void FixupImapFolders(TUser &U) {
  TImapIndex index(U);
  if (!U.Folders) return;
  MergeDuplicates(U.Folders, 0);
  auto &items = U.Folders->GetFolderList().Items();
  // The utility folders are fixed in a copy, because the fixing also searches and erases in the
  // root's live list. The copy is written back afterwards as the final order.
  std::vector<TMailFolder *> L = items;
  const bool changed = FixUtilities(U, index, L, false, nullptr);
  for (TMailFolder *F : L) F->Owner = U.Folders;
  items = L;
  TMailFolder *inbox = U.Inbox, *outbox = U.Outbox, *sent = U.SentBox, *trash = U.Trash;
  U.UpdateFolders();
  // UpdateFolders runs between saving and restoring these references, so the choice made above
  // holds whatever it sets. Where no folder was found, its own value stays.
  U.Inbox = inbox ? inbox : U.Inbox;
  U.Outbox = outbox ? outbox : U.Outbox;
  U.SentBox = sent ? sent : U.SentBox;
  U.Trash = trash ? trash : U.Trash;
  // Without a changed reference the totals still hold, and the main window is not told to redraw
  // its tree.
  if (!changed) return;
  // A local utility folder that gave way (the local Inbox to the server's
  // INBOX) no longer counts in the account's totals.
  U.RecalcTotals();
  PostTreeChanged(0);
}
