#pragma once
// The placement text of a menu bar or toolbar in a layout collection: up to
// eight fields separated by ";": dock name, dock position, dock row, small
// images, hidden, floating, floating left, floating top. Missing or empty
// fields take their defaults; a number that does not read takes its default.

#include <cstdint>
#include <string>

struct TToolbarPlacement {
  std::string Dock;
  int DockPos = 0;
  int DockRow = 0;
  bool SmallImages = false;
  bool Hidden = false;
  bool Floating = false;
  int FloatLeft = 100;
  int FloatTop = 100;

  bool operator==(const TToolbarPlacement &) const = default;
};

TToolbarPlacement ParseToolbarPlacement(const std::string &Text);
// All eight fields: "TopDock;0;1;;1;;100;100" (the flags as "1" or empty).
std::string FormatToolbarPlacement(const TToolbarPlacement &Placement);

// "menubar", "toolbar", "popupmenu" or "shortcuts" for the name hashes of
// those words, "???" for anything else.
std::string LayoutTypeName(std::uint32_t TypeId);
