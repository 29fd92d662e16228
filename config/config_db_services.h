#pragma once
// What the configuration database needs of higher subsystems: the text of a
// message-list filter condition (sorting office) and the colour groups
// (search, tags and colour groups). The owning subsystems fill these hooks
// when they initialise; until then the neutral defaults answer.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

// Which date of a message a time-interval condition looks at.
enum TMsgDateKind : int { vfdCreated = 0, vfdReceived = 1 };

struct TConfigDBNeighbours {
  // The filter expression of a condition group holding one time-interval
  // condition (TMsgComplexFilter with one TMsgTimeIntervalFilter): DateType a
  // TMsgDateKind, IntervalType 0 today, 1 yesterday, 2 this week. Empty until
  // the sorting office is there.
  std::function<std::u16string(int DateType, int IntervalType)> TimeIntervalFilterText =
      [](int, int) { return std::u16string(); };
  // The name of the colour group of that identifier, else of the default
  // group (FindColorGroupOrDefault + TColorGroup.GetName); nothing when there is none.
  std::function<std::optional<std::u16string>(std::uint32_t ID)> FindColorGroupNameOrDefault =
      [](std::uint32_t) { return std::optional<std::u16string>(); };
  // The folder-identifier list text of the one folder that the root account
  // finds by its two identifiers; empty when there is none (the account model
  // fills it).
  std::function<std::u16string(std::int64_t UID1, std::int64_t UID2)> FolderIDText =
      [](std::int64_t, std::int64_t) { return std::u16string(); };
  // The main window's handle, 0 while there is none.
  std::function<std::uintptr_t()> MainWindowHandle = [] { return std::uintptr_t(0); };
};
TConfigDBNeighbours &ConfigDBNeighbours();
