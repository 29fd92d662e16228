/*
 * Reads and writes the placement text of a toolbar and names the layout types. Parsing and
 * formatting rely on the same field order, so a change to one needs the same change in the other.
 */
#include "uidef/model/toolbar_placements.h"

#include <charconv>
#include <vector>

#include "uidef/model/layouts.h"

namespace {

int FieldNumber(const std::string &Field, int Default) {
  int v = 0;
  const char *end = Field.data() + Field.size();
  auto [p, ec] = std::from_chars(Field.data(), end, v);
  // Comparing p with end makes the whole field count: "12x", an empty field and a number too large
  // for int all give Default.
  return ec == std::errc() && p == end ? v : Default;
}

}  // namespace

TToolbarPlacement ParseToolbarPlacement(const std::string &Text) {
  std::vector<std::string> f;
  std::size_t start = 0;
  // Text after the eighth field is ignored, and a shorter text is filled up with empty fields
  // below. "TopDock;0;1;;1" gives DockRow 1, Hidden true and FloatLeft 100.
  while (f.size() < 8) {
    const std::size_t semi = Text.find(';', start);
    f.push_back(Text.substr(start, semi == std::string::npos ? std::string::npos : semi - start));
    if (semi == std::string::npos) break;
    start = semi + 1;
  }
  f.resize(8);
  TToolbarPlacement p;
  p.Dock = f[0];
  p.DockPos = FieldNumber(f[1], 0);
  p.DockRow = FieldNumber(f[2], 0);
  p.SmallImages = FieldNumber(f[3], 0) != 0;
  p.Hidden = FieldNumber(f[4], 0) != 0;
  p.Floating = FieldNumber(f[5], 0) != 0;
  p.FloatLeft = FieldNumber(f[6], 100);
  p.FloatTop = FieldNumber(f[7], 100);
  return p;
}

std::string FormatToolbarPlacement(const TToolbarPlacement &P) {
  auto flag = [](bool B) { return B ? std::string("1") : std::string(); };
  return P.Dock + ";" + std::to_string(P.DockPos) + ";" + std::to_string(P.DockRow) + ";" + flag(P.SmallImages) + ";" +
         flag(P.Hidden) + ";" + flag(P.Floating) + ";" + std::to_string(P.FloatLeft) + ";" + std::to_string(P.FloatTop);
}

std::string LayoutTypeName(std::uint32_t TypeId) {
  if (TypeId == LayoutTypeMenuBar()) return "menubar";
  if (TypeId == LayoutTypeToolbar()) return "toolbar";
  if (TypeId == LayoutTypePopupMenu()) return "popupmenu";
  if (TypeId == LayoutTypeShortcuts()) return "shortcuts";
  return "???";
}
