/*
 * Keeps a per-user journal of POP3 messages being stored and later settles which of them reached
 * the Inbox. Each entry carries the folder's UID mark from before the store and a fingerprint of
 * size and SHA-256. Settling reads the journal, looks for matching messages above that mark,
 * commits the folder, records the matches in the account's lists and saves those, and only then
 * removes the journal. A failure on the way returns false with the journal still in place, so
 * settling can be run again.
 */
#include "net/pop3/pop3_store_journal.h"

#include <map>
#include <mutex>
#include <sstream>

#include "config/file_write_failures.h"
#include "config/store_files.h"
#include "crypto/hashes.h"
#include "foundation/exceptions.h"
#include "foundation/files_paths.h"
#include "foundation/report_except.h"
#include "model/account.h"
#include "model/account_files.h"
#include "model/model_startup.h"
#include "model/folder_store.h"
#include "platform/utf.h"

namespace {

std::u16string JournalName(TUser &U) { return AccountFiles(U).FileInHome(GetAccountPendingStoresFileName()); }

std::string Hex(const std::vector<std::uint8_t> &B, std::size_t N) {
  static const char kHex[] = "0123456789abcdef";
  std::string s;
  for (std::size_t i = 0; i < N && i < B.size(); ++i) {
    s += kHex[B[i] >> 4];
    s += kHex[B[i] & 15];
  }
  return s;
}

// Gives an empty string when hashing fails. That can't match a journal entry, because ParseLine
// accepts only hashes of 64 characters.
std::string HashOf(const std::string &Bytes) {
  TaSHA256 H;
  std::vector<std::uint8_t> D;
  std::size_t N = 0;
  if (!H.HashInit() || !H.HashUpdate(Bytes.data(), Bytes.size()) || !H.HashFinal(D, N)) return {};
  return Hex(D, N);
}

// One line: after-UID, size, hash, 1 or 0 for the deletion, the UID, then
// the read identifier (which holds blanks) as the rest of the line.
std::string LineOf(const TPendingStore &E) {
  return std::to_string(E.AfterUID) + " " + std::to_string(E.Size) + " " + E.Sha256 + " " + (E.Delete ? "1" : "0") +
         " " + E.UID + " " + E.ReadId;
}

// The UID must hold no blank, as >> ends it there; one separator is then dropped and the rest is
// ReadId, blanks included. A tail of "1 A5 x y" gives Delete true, UID "A5" and ReadId "x y".
// Short lines, negative sizes and hashes of the wrong length are refused.
bool ParseLine(const std::string &L, TPendingStore &E) {
  std::istringstream In(L);
  std::string Del;
  if (!(In >> E.AfterUID >> E.Size >> E.Sha256 >> Del >> E.UID)) return false;
  if (In.peek() == ' ') In.get();
  std::getline(In, E.ReadId);
  E.Delete = Del == "1";
  return E.Size >= 0 && E.Sha256.size() == 64 && !E.UID.empty();
}

void AddOnce(TAnsiStrings &L, const std::string &S) {
  if (!S.empty() && L.IndexOf(S) < 0) L.Add(S);
}

}  // namespace

// Reads from the start in 64 KB blocks and, on success, leaves the stream rewound for its next
// reader. The byte count must equal GetSize(), so a read that ends early gives false; the outputs
// count only when the result is true.
bool FingerprintStream(TStream &S, std::int64_t &Size, std::string &Sha256) {
  TaSHA256 H;
  if (!H.HashInit()) return false;
  Size = 0;
  try {
    S.SetPosition(0);
    char Buf[1 << 16];
    for (;;) {
      const std::int64_t N = S.Read(Buf, sizeof Buf);
      if (N <= 0) break;
      if (!H.HashUpdate(Buf, static_cast<std::size_t>(N))) return false;
      Size += N;
    }
    S.SetPosition(0);
  } catch (const std::exception &) {
    return false;
  }
  std::vector<std::uint8_t> D;
  std::size_t N = 0;
  if (!H.HashFinal(D, N)) return false;
  Sha256 = Hex(D, N);
  return Size == S.GetSize();
}

// Takes the last entry's UID as the highest. The 0 for a null, unopened or empty folder puts every
// message with a nonzero UID after the mark.
std::uint32_t LastBaseUID(TMailFolder *F) {
  if (!F) return 0;
  TFolderSession MB(F, TSessionKind::Read);
  if (!MB) return 0;
  const std::int32_t N = MB->Count();
  return N > 0 ? MB->Entry(N - 1).BaseUID : 0;
}

// An empty list means no file: it is deleted, and one already absent counts as success. Why is set
// only on failure.
bool WritePendingStores(TUser &U, const std::vector<TPendingStore> &Entries, std::u16string &Why) {
  const std::u16string Name = JournalName(U);
  try {
    if (Entries.empty()) {
      if (!IsExistingFile(Name)) return true;
      if (!FileDelete(Name)) throw Exception(u"The file \"" + Name + u"\" cannot be removed");
      return true;
    }
    TAnsiStringList L;
    for (const TPendingStore &E : Entries) L.Add(LineOf(E));
    // Whole after a crash of the process, which is what it guards against;
    // not synced, as the messages it names are not yet either (a power cut
    // may take both back, and then they are fetched again).
    SaveAnsiStringsToStoreFile(Name, L, TFileSync::ToSystem);
    NoteFileWritten(Name);
    return true;
  } catch (const std::exception &E) {
    WriteExLog(u"POP", u"WritePendingStores", &E);
    NoteFileNotWritten(Name, E);
    Why = ExceptionMessage(E);
    return false;
  }
}

std::vector<TPendingStore> ReadPendingStores(TUser &U) {
  std::vector<TPendingStore> R;
  TAnsiStringList L;
  try {
    if (!LoadAnsiStringsFromStoreFile(JournalName(U), L)) return R;
  } catch (const std::exception &E) {
    // A file that cannot be read leaves its messages to be fetched again.
    WriteExLog(u"POP", u"ReadPendingStores", &E);
    return R;
  }
  for (int I = 0; I < L.Count(); ++I) {
    TPendingStore E;
    if (ParseLine(L.Strings(I), E)) R.push_back(std::move(E));
  }
  return R;
}

bool SettlePendingStores(TUser &U, TMailFolder *Inbox, std::u16string &Why) {
  const std::vector<TPendingStore> Entries = ReadPendingStores(U);
  if (Entries.empty()) return WritePendingStores(U, {}, Why);
  // These point into Entries, which is const and outlives them.
  std::vector<const TPendingStore *> Found;
  if (Inbox) {
    TFolderSession MB(Inbox, TSessionKind::Write);
    if (!MB) {
      Why = u"The folder \"" + Inbox->Name() + u"\" cannot be opened";
      return false;
    }
    // The lowest mark bounds one backward walk for all entries. With marks 40 and 45, message 43
    // is collected, but the check per entry below skips it for the second.
    std::uint32_t After = UINT32_MAX;
    for (const TPendingStore &E : Entries) After = std::min(After, E.AfterUID);
    // The messages stored after the oldest entry's UID, by their size.
    std::multimap<std::int64_t, std::int32_t> BySize;
    for (std::int32_t I = MB->Count() - 1; I >= 0; --I) {
      const TFolderEntry E = MB->Entry(I);
      if (E.BaseUID <= After) break;
      BySize.emplace(E.Size, I);
    }
    // Each message is read and hashed at most once, even when several entries share its size.
    std::map<std::int32_t, std::string> Hashes;
    // A message can answer for one entry only, so two identical entries need two stored copies.
    std::vector<char> Used(static_cast<std::size_t>(std::max(MB->Count(), 0)), 0);
    for (const TPendingStore &E : Entries) {
      auto [From, To] = BySize.equal_range(E.Size);
      for (auto It = From; It != To; ++It) {
        const std::int32_t I = It->second;
        if (Used[static_cast<std::size_t>(I)] || MB->Entry(I).BaseUID <= E.AfterUID) continue;
        auto H = Hashes.find(I);
        if (H == Hashes.end()) {
          std::string P;
          H = Hashes.emplace(I, MB->ReadMessage(I, P) ? HashOf(P) : std::string()).first;
        }
        if (H->second != E.Sha256) continue;
        Used[static_cast<std::size_t>(I)] = 1;
        Found.push_back(&E);
        break;
      }
    }
    // What the lists are to count as fetched must be on the disk first.
    const bool Durable = Found.empty() || MB->Commit();
    MB.End();
    if (!Durable) {
      Why = u"The folder \"" + Inbox->Name() + u"\" cannot be synced to the disk";
      return false;
    }
  }
  if (!Found.empty()) {
    TAccountFiles &Files = AccountFiles(U);
    {
      std::lock_guard<TPellamCriticalSection> L(U.DeleteMessageCS);
      for (const TPendingStore *E : Found) AddOnce(Files.ReadMsgs, E->ReadId);
    }
    for (const TPendingStore *E : Found)
      if (E->Delete) U.AddDelMessage(E->UID);
    U.SetChanges(uchMsg, true);
    if (!Files.StoreMsgData(&Why)) return false;
  }
  // Entries without a match are dropped here too; they were never added to ReadMsgs by this call.
  return WritePendingStores(U, {}, Why);
}
