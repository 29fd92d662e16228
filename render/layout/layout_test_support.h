#pragma once
// Feeding a document to the parser and the builder in chunks, for the tests
// of the builder and of the layout.

#include <string_view>
#include <vector>

#include "render/layout/css_driver.h"

namespace render {

// Feeds Html cut at Cuts (ascending offsets), the builder taking the reports
// after each piece, then ends the document.
inline void FeedHtml(TDTDparsing &P, TCssDriver &D, std::string_view Html, std::vector<std::size_t> Cuts = {}) {
  Cuts.push_back(Html.size());
  std::size_t From = 0;
  for (std::size_t To : Cuts) {
    const std::string_view Part = Html.substr(From, To - From);
    From = To;
    P.AddDate(Part.data(), static_cast<int>(Part.size()));
    D.TakeReports();
  }
  P.EndLoadCloseTags();
  D.TakeReports();
  D.CloseBody();
}

}  // namespace render
