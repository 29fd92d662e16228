#pragma once
// Reading one text of any string provider, the program's or a plug-in's:
// a first call with a buffer of 1,024 characters, a second one with the exact
// length when the text is longer.

#include <cstdint>
#include <string>

#include "plugins/pellam_plx.h"

bool DataProviderTryGetString(IPLXStringProvider *Provider, std::int32_t ID, std::string &Value);
bool DataProviderTryGetStringW(IPLXStringProvider *Provider, std::int32_t ID, std::u16string &Value);
// The text, or empty when the provider fails.
std::string DataProviderGetString(IPLXStringProvider *Provider, std::int32_t ID);
std::u16string DataProviderGetStringW(IPLXStringProvider *Provider, std::int32_t ID);
