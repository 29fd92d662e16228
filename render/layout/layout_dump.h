#pragma once
// A laid-out document as text, one line per box, line and marker: its kind,
// rectangle, the text and x of each line part and its style, so that tests
// compare a layout with a reviewed one.

#include <string>

#include "render/layout/css_driver.h"

namespace render {

std::string DumpLayout(const TFormatBox &Box);

}  // namespace render
