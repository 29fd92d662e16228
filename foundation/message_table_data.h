#pragma once
// The built-in English message table as the build generates it from
// resources/messages.tsv: the known texts, sorted by number. Only
// foundation/messages.cpp reads it; everyone else calls GetLngString.

#include <cstddef>
#include <cstdint>

struct TBuiltinMessage {
  std::uint16_t Number;
  const char16_t *Text;
};

extern const TBuiltinMessage kBuiltinMessages[];
extern const std::size_t kBuiltinMessageCount;
