#pragma once
// The options of the folder selector: one set of bits for the selector, the
// folder tree's fillers and the message list's commands that ask for a folder.

#include <cstdint>

// Member n of the option set is bit n. The names live in their own
// namespace; the tree's fillers and the list pane's commands bring the few
// they use into the global one, with these same bits.
namespace fsel {
enum TFolderSelectOption : std::uint32_t {
  fsoForceSelect = 1u << 0,
  fsoNoNew = 1u << 1,
  fsoNoIMAP = 1u << 2,
  fsoIMAPOnly = 1u << 3,
  fsoNoCommon = 1u << 4,
  fsoNoVirtual = 1u << 5,
  fsoVirtualOnly = 1u << 6,
  fsoSelectUsers = 1u << 7,
  fsoNoUsersInList = 1u << 8,
  fsoNoPasswordUsers = 1u << 9,
  fsoForceExpand = 1u << 10,
  fsoShowViewMode = 1u << 11,
  fsoNoOutbox = 1u << 12,
  fsoForceSelectAll = 1u << 13,
  fsoReturnNilWhenAllSelected = 1u << 14,
  fsoShowSubfoldersCheck = 1u << 15,
  fsoShowClipBoard = 1u << 16,
  fsoDefaultUserOnly = 1u << 17,
  fsoSelectCurrentViewMode = 1u << 18,
  fsoNoSocialNetwork = 1u << 19,
  fsoNoHistory = 1u << 20,
  fsoCheckSubfolders = 1u << 21,
};
using TFolderSelectOptions = std::uint32_t;
}  // namespace fsel
using fsel::TFolderSelectOptions;
