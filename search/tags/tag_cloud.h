#pragma once
// The tag cloud's document: the known tags whose name contains a key, each
// a link "xtag:NAME" sized by its uses, in its own colours when it has any,
// chosen tags in bold. Every name is written with "<", ">", "&" and '"' as
// character references in the link text and in the address, so a tag name
// cannot add markup to the document.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct TCloudTag {
  std::u16string Name;
  double Uses = 0;
  // 0x00BBGGRR; 0x20000000 keeps the view's colour.
  std::uint32_t Text = 0x20000000u, Back = 0x20000000u;
  bool Chosen = false;
};

// The tags whose name contains Key (case ignored; every tag for an empty key) as HTML.
std::u16string TagCloudHtml(const std::vector<TCloudTag> &Tags, const std::u16string &Key);
// The tag a link of the cloud names; nothing for any other address.
std::optional<std::u16string> TagOfCloudLink(const std::u16string &Address);
