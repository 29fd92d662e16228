/*
 * Splits a field value into trimmed tag names and holds the process-wide pointer to the tag
 * manager.
 */
#include "composer/header_tags.h"

namespace composer {

TTagList::TTagList(const std::u16string &TagText) {
  std::u16string cur;
  auto flush = [&] {
    std::size_t b = 0, e = cur.size();
    while (b < e && cur[b] <= u' ') ++b;
    while (e > b && cur[e - 1] <= u' ') --e;
    if (e > b) fTags.push_back(cur.substr(b, e - b));
    cur.clear();
  };
  for (char16_t c : TagText) {
    if (c == u';' || c == u',')
      flush();
    else
      cur += c;
  }
  // No separator follows the last tag, so it is stored here; a blank rest adds nothing.
  flush();
}

}  // namespace composer

// Callers install a manager by assigning through the reference; the pointer does not own it.
composer::TTagManager *&HeaderTagManager() {
  static composer::TTagManager *manager = nullptr;
  return manager;
}
