#pragma once
// What a backup or restore does: a set of options held in 16 bits, bit n
// for option n, as archive headers and the maintenance centre keep them.

#include <cstdint>

enum TBackupOption : int {
  bkoAccount = 0,
  bkoAddress = 1,
  bkoMessage = 2,
  bkoPrefs = 3,
  bkoAttach = 4,
  bkoAttBody = 5,
  bkoUpdate = 6,
  bkoColours = 7,
  bkoHotkeys = 8,
  bkoEditorSet = 9,
  bkoSync1 = 10,
  bkoSync2 = 11,
  bkoSync3 = 12,
};

using TBackupOptions = std::uint16_t;

constexpr TBackupOptions BackupOptionSet(TBackupOption O) { return static_cast<TBackupOptions>(1u << O); }
constexpr bool HasBackupOption(TBackupOptions S, TBackupOption O) { return (S & BackupOptionSet(O)) != 0; }
