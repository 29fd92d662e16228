#include "filters/engine/filter_conditions.h"

const TMsgFilterClass *TextFilterClass(std::uint32_t) { return nullptr; }
