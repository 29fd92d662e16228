#pragma once
// The tags a header field shows as tag boxes: the parsed tag list of a value
// and the tag manager that gives each tag its colours and text. The tags
// subsystem installs its manager; without one, every named tag is drawn in
// the grid's value colours.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "foundation/canvas.h"

// The editor's own view of tags (the program's tag lists are the tag
// manager's, search/tags), kept apart by its namespace.
namespace composer {

// The tags of a field value: names separated by ";" or ",", blanks trimmed, empty names dropped.
class TTagList {
public:
  explicit TTagList(const std::u16string &TagText);
  int Count() const { return static_cast<int>(fTags.size()); }
  // The tag at a position, as the tag manager knows it.
  const std::u16string &GetTag(int Pos) const { return fTags[static_cast<std::size_t>(Pos)]; }

private:
  std::vector<std::u16string> fTags;
};

class TTagManager {
public:
  virtual ~TTagManager() = default;
  // Prepares Canvas for drawing Tag and gives its colours and shown text;
  // false when the manager does not know the tag.
  virtual bool SetupCanvas(TCanvas &Canvas, const std::u16string &Tag, TColor &Back, TColor &Text,
                           std::u16string &TagText, int &Step) = 0;
};

}  // namespace composer

// The manager in use (nullptr: none installed).
composer::TTagManager *&HeaderTagManager();
