/*
 * Maps mode numbers, check box states, stop codes, disk figures and address books to what the
 * centre shows or does next. The functions keep no state between calls. BackupRoadOptions builds
 * its set through OptionsFromChecks, which pairs boxes and bits by position, and DriveInfoOf looks
 * for an existing folder before DriveInfoTexts words the figures.
 */
#include "backup/backup_centre.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "addrbook/address_book.h"
#include "foundation/files_paths.h"
#include "foundation/text_format.h"
#include "msgformat/mail_text_helpers.h"
#include "platform/utf.h"

TCentreStartPage StartPageOfMode(std::uint32_t Mode) {
  switch (Mode) {
    case kCentreModeRestore:
    case kCentreModeWizardRestore: return cspRestore;
    case kCentreModeSynchronise: return cspSynchronise;
    default: return cspBackup;
  }
}

bool StartTabVisible(std::uint32_t SheetTag, std::uint32_t Mode) {
  if (SheetTag == Mode) return true;
  // The wizard's mode is no sheet's tag, so without this line it would show no tab.
  return SheetTag == kCentreModeRestore && Mode == kCentreModeWizardRestore;
}

TBackupOptions OptionsFromChecks(const std::vector<TOptionCheck> &Checks, const std::vector<int> &Bits) {
  TBackupOptions out = 0;
  // Boxes and bits are paired by index, and the shorter list ends the loop.
  for (std::size_t i = 0; i < Checks.size() && i < Bits.size(); ++i) {
    const TOptionCheck &c = Checks[i];
    // Negative bit numbers are skipped too, since shifting by one is undefined.
    if (c.Exists && c.Checked && c.Enabled && Bits[i] >= 0 && Bits[i] < 16)
      out = static_cast<TBackupOptions>(out | (1u << Bits[i]));
  }
  return out;
}

// Entries follow the order of the boxes, not of the bits: bkoMessage is bit 2 and stands before
// bkoAddress, bit 1. Reordering them would tie boxes to the wrong options.
const std::vector<int> kBackupCheckBits = {bkoAccount, bkoMessage, bkoAddress, bkoPrefs};
const std::vector<int> kBackupAttachBits = {bkoAttach, bkoAttBody};

TBackupOptions BackupRoadOptions(const std::vector<TOptionCheck> &Checks, const std::vector<TOptionCheck> &Attach,
                                 bool StoreEncrypted, bool UpdateMethod) {
  TBackupOptions out = OptionsFromChecks(Checks, kBackupCheckBits);
  // With every box ticked, a plain store gives 0x03BF and an encrypted one 0x038F; the missing
  // 0x0030 is the two attachment bits.
  if (!StoreEncrypted) out = static_cast<TBackupOptions>(out | OptionsFromChecks(Attach, kBackupAttachBits));
  // The global options carry the colour groups, hot keys and editor settings.
  if (HasBackupOption(out, bkoPrefs))
    out = static_cast<TBackupOptions>(out | BackupOptionSet(bkoColours) | BackupOptionSet(bkoHotkeys) |
                                      BackupOptionSet(bkoEditorSet));
  if (UpdateMethod) out = static_cast<TBackupOptions>(out | BackupOptionSet(bkoUpdate));
  return out;
}

TCentreRunEnd RunEndOfStopCode(std::int64_t StopCode) {
  // The last two digits are tested first, so a stop outweighs errors: 201 is stopped, 200 finished
  // with errors.
  if (StopCode % 100 != 0) return creStopped;
  return StopCode == 0 ? creFinished : creFinishedWithErrors;
}

TDriveInfoTexts DriveInfoTexts(std::uint64_t Total, std::uint64_t Free) {
  TDriveInfoTexts out;
  out.Ok = true;
  out.Size = FormatByteSize(static_cast<std::int64_t>(Total));
  // Multiplying before dividing keeps the fraction: 3 of 4 MiB gives 75, where Free / Total would
  // be 0. A Total of 0 gives 0 percent.
  const std::uint64_t percent = Total ? Free * 100 / Total : 0;
  const std::u16string freeText = FormatByteSize(static_cast<std::int64_t>(Free));
  const std::u16string percentText = Utf8ToUtf16(std::to_string(percent));
  out.Free = FormatW(u"%s (%s%%)", {freeText, percentText});
  return out;
}

TDriveInfoTexts DriveInfoOf(const std::u16string &Path) {
  namespace fs = std::filesystem;
  fs::path p = fs::path(Utf16ToUtf8(Path));
  // With ec passed, exists answers false on an error instead of throwing, and the search goes on
  // to the parent.
  std::error_code ec;
  // The archive is not written yet: its folder (or the nearest one above) tells the drive.
  while (!p.empty() && !fs::exists(p, ec)) {
    const fs::path parent = p.parent_path();
    // The parent of a root is the root itself, so this ends a climb that would otherwise never
    // stop. A relative path with no existing part shrinks to an empty one and gives Ok false.
    if (parent == p) break;
    p = parent;
  }
  std::uint64_t total = 0, free = 0;
  if (p.empty() || !GetDiskSpace(Utf8ToUtf16(p.string()), total, free)) return {};
  return DriveInfoTexts(total, free);
}

// Default leads whatever its fCA, even when All lacks it, and is not repeated later. Null entries
// are skipped, and books within each group keep their order in All.
std::vector<TAddressBook *> BooksToOffer(TAddressBook *Default, const std::vector<TAddressBook *> &All) {
  std::vector<TAddressBook *> out;
  if (Default) out.push_back(Default);
  for (TAddressBook *b : All)
    if (b && b != Default && b->fCA != 1 && b->fCA != 2) out.push_back(b);
  for (int kind : {1, 2})
    for (TAddressBook *b : All)
      if (b && b != Default && b->fCA == kind) out.push_back(b);
  return out;
}
