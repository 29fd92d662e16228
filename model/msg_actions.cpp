/*
 * Keeps a table from keyword and folder class to the function that makes a message action, and
 * uses it to turn a list of messages into actions. Registration copies an entry to the keyword's
 * aliases at that moment, so aliases must be registered before the actions they are to cover. A
 * folder looks up its own class, and MakeMsgActionsByFolder asks each message's folder and fills
 * the actions it gets. Both tables are reached through holders that are null until the first
 * registration and again after being freed.
 */
#include "model/msg_actions.h"

#include <algorithm>
#include <map>

#include "foundation/text_utils.h"
#include "model/folder.h"
#include "model/message_record.h"

namespace {

// Keywords for which CompareTextW gives 0 are one key. The tables and the sorted alias lists share
// this order, so a change here affects all of them.
struct TKeywordLess {
  bool operator()(const std::u16string &A, const std::u16string &B) const { return CompareTextW(A, B) < 0; }
};

using TRegistry = std::map<std::u16string, std::vector<TMsgActRegistryItem>, TKeywordLess>;
using TAliasTable = std::map<std::u16string, std::vector<std::u16string>, TKeywordLess>;

// Made by the first registration, freed at shutdown.
std::unique_ptr<TRegistry> &Registry() {
  static std::unique_ptr<TRegistry> R;
  return R;
}

std::unique_ptr<TAliasTable> &Aliases() {
  static std::unique_ptr<TAliasTable> A;
  return A;
}

// Alias chains are written at start-up by the program itself; a cycle would
// recurse for ever, so the chain is cut at a depth no real table reaches.
constexpr int kMaxAliasDepth = 16;

// Stores the entry under the keyword, then under its aliases and theirs. If A has the alias B and
// B has C, registering A fills A, B and C at depths 0, 1 and 2.
void RegisterAt(const std::u16string &Keyword, std::int32_t FolderClassID, const TMailMessageActionClass &XClass,
                int Depth) {
  if (!Registry()) Registry() = std::make_unique<TRegistry>();
  (*Registry())[Keyword].push_back({FolderClassID, XClass});
  if (!Aliases() || Depth >= kMaxAliasDepth) return;
  auto it = Aliases()->find(Keyword);
  if (it == Aliases()->end()) return;
  const std::vector<std::u16string> aliases = it->second;
  for (const std::u16string &A : aliases) RegisterAt(A, FolderClassID, XClass, Depth + 1);
}

}  // namespace

std::unique_ptr<TPellamCriticalSection> &TaskDoneCS() {
  static std::unique_ptr<TPellamCriticalSection> CS;
  return CS;
}

TTaskDoneLock::TTaskDoneLock() {
  // Used while no shared section has been made. It is never freed, so it can still be locked late
  // in shutdown.
  static TPellamCriticalSection *standIn = new TPellamCriticalSection(u"TaskDoneStandIn");
  fCS = TaskDoneCS() ? TaskDoneCS().get() : standIn;
  fCS->Enter();
}

// ---- TMailMessageAction

TMailMessageAction::TMailMessageAction(const std::u16string &AKeyword) { SetWStr(mactv::Keyword, AKeyword); }

bool TMailMessageAction::AddMsg(TMailMessage *) { return false; }
bool TMailMessageAction::AddFolderIdx(TMailFolder *, std::int32_t, std::int32_t, std::int32_t) { return false; }

// Returns how many messages were accepted. With ARemove those leave the list and the refused ones
// keep their order: if a and c of a, b, c are accepted, b remains and the result is 2.
int TMailMessageAction::AddMsgList(std::vector<TMailMessage *> &List, bool ARemove) {
  int accepted = 0;
  for (std::size_t i = 0; i < List.size();) {
    if (AddMsg(List[i])) {
      ++accepted;
      if (ARemove) {
        List.erase(List.begin() + static_cast<std::ptrdiff_t>(i));
        continue;
      }
    }
    ++i;
  }
  return accepted;
}

bool TMailMessageAction::MultipleWarning() { return false; }
void TMailMessageAction::PostFinish() {}
void TMailMessageAction::ReleaseIfNeeded() {}
int TMailMessageAction::MessageCount() { return 0; }
std::vector<TMailFolder *> TMailMessageAction::KeptFolders() { return {}; }
bool TMailMessageAction::RebindFolders(const TFolderRebind &) { return true; }

// A null folder has nothing to rebind and counts as success. On failure F keeps its old value.
bool TMailMessageAction::RebindFolder(TMailFolder *&F, const TFolderRebind &Rebind) {
  if (!F) return true;
  TMailFolder *now = Rebind(F);
  if (!now) return false;
  F = now;
  return true;
}

// ---- Registry

void RegisterMsgAction(const std::u16string &Keyword, std::int32_t FolderClassID, TMailMessageActionClass XClass) {
  if (!XClass) return;
  RegisterAt(Keyword, FolderClassID, XClass, 0);
}

void RegisterMsgActionAliases(const std::u16string &Keyword, const std::vector<std::u16string> &AliasList) {
  if (!Aliases()) Aliases() = std::make_unique<TAliasTable>();
  std::vector<std::u16string> &L = (*Aliases())[Keyword];
  TKeywordLess less;
  for (const std::u16string &A : AliasList) {
    // Keeps the list sorted and free of duplicates; a repeated alias would otherwise get each
    // action twice.
    auto pos = std::lower_bound(L.begin(), L.end(), A, less);
    if (pos == L.end() || less(A, *pos)) L.insert(pos, A);
  }
}

std::unique_ptr<TMailMessageAction> CreateMsgAction(const std::u16string &Keyword, std::int32_t FolderClassID) {
  if (!Registry()) return nullptr;
  auto it = Registry()->find(Keyword);
  if (it == Registry()->end()) return nullptr;
  // The first entry for a folder class wins, so registering another for the same pair does not
  // replace it. The action gets the keyword asked for, even when that is an alias.
  for (const TMsgActRegistryItem &I : it->second)
    if (I.FolderClassID == FolderClassID) return I.XClass(Keyword);
  return nullptr;
}

void FreeMsgActionRegistry() { Registry().reset(); }
void FreeMsgActionAliases() { Aliases().reset(); }

std::u16string FindCopyCommandName(std::int32_t, std::int32_t, bool) { return {}; }

std::unique_ptr<TMailMessageAction> TMailFolder::GetMessageAction(const std::u16string &Keyword) {
  const std::int32_t id = FolderClassID();
  std::unique_ptr<TMailMessageAction> A = CreateMsgAction(Keyword, id);
  // Entries for these two classes come first; the standard folder's action only fills the gaps.
  if (!A && (id == fcidImap || id == fcidEws)) A = CreateMsgAction(Keyword, fcidStandard);
  return A;
}

std::vector<std::unique_ptr<TMailMessageAction>> &MakeMsgActionsByFolder(
    const std::u16string &Keyword, std::vector<std::unique_ptr<TMailMessageAction>> &Result,
    std::vector<TMailMessage *> &Messages, TDataContainer *Template) {
  // The pointer returned stays valid as Result grows, since the vector moves the owners and not
  // the actions.
  auto newAction = [&](TMailFolder *F, TMailMessage *M) -> TMailMessageAction * {
    std::unique_ptr<TMailMessageAction> A = F->GetMessageAction(Keyword);
    if (!A) return nullptr;
    if (Template) {
      // Assign replaces every value; the keyword the action was made under stays
      // unless the template names one.
      const std::u16string kw = A->Keyword();
      A->Assign(Template);
      if (!Template->HasIndex(mactv::Keyword)) A->SetWStr(mactv::Keyword, kw);
    }
    A->AddMsg(M);
    Result.push_back(std::move(A));
    return Result.back().get();
  };
  // Empties Messages, one folder per round: messages from folders F, G, F give one action with the
  // first and third, then one with the second. Those without a folder, or whose folder offers no
  // action, are dropped.
  while (!Messages.empty()) {
    TMailMessage *first = Messages.front();
    Messages.erase(Messages.begin());
    TMailFolder *F = first ? first->Folder : nullptr;
    if (!F) continue;
    TMailMessageAction *cur = newAction(F, first);
    if (!cur) continue;
    for (std::size_t i = 0; i < Messages.size();) {
      TMailMessage *M = Messages[i];
      if (!M || M->Folder != F) {
        ++i;
        continue;
      }
      Messages.erase(Messages.begin() + static_cast<std::ptrdiff_t>(i));
      // A refusal means the current action takes no more, so a new one for the same folder starts
      // with this message and receives the following ones.
      if (!cur->AddMsg(M))
        if (TMailMessageAction *next = newAction(F, M)) cur = next;
    }
  }
  return Result;
}
