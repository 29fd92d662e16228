#include "filters/engine/filter_conditions.h"

const TMsgFilterClass *OtherFilterClass(std::uint32_t) { return nullptr; }
