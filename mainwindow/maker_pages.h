#pragma once
// The addresses of the help menu's pages on the maker's web site (a build
// setting): the FAQ page in a language and the product page of the
// wizards. Both are empty, and their commands hidden, without a site.

#include <string>

std::u16string MakerFaqUrl(int Language);
std::u16string MakerWizardsUrl();
// Whether an address may be handed to the desktop's opener: a web address only.
bool IsWebAddress(const std::u16string &Address);
