#pragma once
// The texts of the filter grid of the address-book search window: the
// attribute names, the conditions and the three box captions.

#include <string>
#include <vector>

// Vals[1] gets the attribute names and Vals[2] the conditions (Vals grows
// to three lists when shorter); BoxStrs becomes the three box texts.
void FillAddressSearchTexts(std::vector<std::vector<std::u16string>> &Vals, std::vector<std::u16string> &BoxStrs);
