/*
 * Translates the plain file names that archives use into the names this store uses, by walking one
 * table. Names match exactly, case included, and a leading "/" in the table marks an account's
 * file.
 */
#include "backup/store_file_names.h"

#include <cstring>

#include "config/store_files.h"
#include "platform/utf.h"

namespace {

// Turns each row of the shared table into one initialiser, so the rows are kept in a single place.
#define PELLAM_BACKUP_STORE_FILE(Name, Plain, Encrypted) {Plain, Encrypted},
constexpr TStoreFileName kStoreFiles[] = {PELLAM_STORE_FILE_NAMES(PELLAM_BACKUP_STORE_FILE)};
#undef PELLAM_BACKUP_STORE_FILE

// Global files that an account item may hold too (the root account's order).
constexpr const char *kGlobalInAccount[] = {"AccOrder.CFG", "AddrHistory.CDB", "FolderTabs.CDB",
                                            "AddrDontTrack.TXT"};
// Global files restored by items or steps of their own, never copied.
constexpr const char *kNotCopied[] = {"MESSAGES.PLB", "COLORS.INI", "SmartPellam.TXT", "Events.CFG"};

template <std::size_t N>
bool In(const char *Name, const char *const (&List)[N]) {
  for (const char *n : List)
    if (std::strcmp(n, Name) == 0) return true;
  return false;
}

// Asks at each call, so the answer follows the store's present state.
const char *InThisStore(const TStoreFileName &F) { return IsStoreEncrypted() ? F.Encrypted : F.Plain; }

}  // namespace

std::span<const TStoreFileName> StoreFileTable() { return kStoreFiles; }

std::u16string StoreFileNameOf(const char *Plain) {
  for (const TStoreFileName &f : kStoreFiles)
    if (std::strcmp(f.Plain, Plain) == 0) return Utf8ToUtf16(InThisStore(f));
  return Utf8ToUtf16(Plain);
}

const char *AccountStoreFileName(const std::string &Stored) {
  for (const TStoreFileName &f : kStoreFiles) {
    // Compares behind the slash, but the name returned keeps it.
    if (f.Plain[0] == '/' && Stored == f.Plain + 1) return InThisStore(f);
    if (Stored == f.Plain && In(f.Plain, kGlobalInAccount)) return InThisStore(f);
  }
  return nullptr;
}

const char *GlobalStoreFileName(const std::string &Stored) {
  // Skips account files, names beginning with a dot and those in kNotCopied.
  for (const TStoreFileName &f : kStoreFiles)
    if (f.Plain[0] != '/' && f.Plain[0] != '.' && Stored == f.Plain && !In(f.Plain, kNotCopied)) return InThisStore(f);
  return nullptr;
}
