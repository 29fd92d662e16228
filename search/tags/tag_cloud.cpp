/*
 * Writes the known tags as a small HTML page of links and reads a clicked link back. TagCloudHtml
 * makes two passes: the first finds the highest use count, the second filters, sizes and colours
 * each tag against it. TagOfCloudLink accepts the same scheme in any case.
 */
#include "search/tags/tag_cloud.h"

#include <algorithm>
#include <cstdio>

#include "foundation/text_utils.h"
#include "msglist/pane/info_table.h"
#include "platform/utf.h"

namespace {

constexpr std::uint32_t kViewColour = 0x20000000u;
constexpr std::u16string_view kScheme = u"xtag:";

// The red byte is the lowest: 0x0000FFFF becomes "#FFFF00". The buffer fits exactly seven
// characters and the terminator.
std::u16string CssColour(std::uint32_t C) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "#%02X%02X%02X", C & 0xFFu, (C >> 8) & 0xFFu, (C >> 16) & 0xFFu);
  return Utf8ToUtf16(buf);
}

}  // namespace

std::u16string TagCloudHtml(const std::vector<TCloudTag> &Tags, const std::u16string &Key) {
  const std::u16string key = UpperCaseW(TrimW(Key));
  double most = 0;
  // Tags the key hides count here too, so filtering does not change the sizes.
  for (const TCloudTag &t : Tags) most = std::max(most, t.Uses);
  std::u16string out = u"<html><body>";
  for (const TCloudTag &t : Tags) {
    if (!key.empty() && UpperCaseW(t.Name).find(key) == std::u16string::npos) continue;
    // Five sizes from 100 % to 200 %, by the share of the most used tag's uses.
    const int step = most > 0 ? static_cast<int>(std::clamp(t.Uses / most, 0.0, 1.0) * 4 + 0.5) : 0;
    std::u16string style;
    if (t.Text != kViewColour) style += u"color:" + CssColour(t.Text) + u";";
    if (t.Back != kViewColour) style += u"background-color:" + CssColour(t.Back) + u";";
    const std::u16string name = HInfoEscape(t.Name);
    out += u"<a href=\"xtag:" + name + u"\"";
    if (!style.empty()) out += u" style=\"" + style + u"\"";
    // With a top count of 8, a tag used 3 times gets step int(0.375 * 4 + 0.5) = 2, thus 150 %.
    out += u"><span style=\"font-size:" + Utf8ToUtf16(std::to_string(100 + step * 25)) + u"%\">";
    out += t.Chosen ? u"<b>" + name + u"</b>" : name;
    out += u"</span></a> ";
  }
  out += u"</body></html>";
  return out;
}

std::optional<std::u16string> TagOfCloudLink(const std::u16string &Address) {
  // A bare "xtag:" names no tag.
  if (Address.size() <= kScheme.size() || UpperCaseW(Address.substr(0, kScheme.size())) != u"XTAG:")
    return std::nullopt;
  return Address.substr(kScheme.size());
}
