#pragma once
// The flags of a message on a POP3 server as the selective download and the
// session see them (bit number = position), and the verdicts of the
// selective-download filters.

#include <cstdint>

#include "foundation/enum_set.h"

enum TPopMsgFlag : int { pmfRead, pmfReceive, pmfDelete, pmfOpen, pmfSeen, pmfFiltered, pmfHeader, pmfDispatcher, pmfNew };
using TPopMsgFlags = TEnumSet<TPopMsgFlag, std::uint16_t>;
// The flag's bit in the word form of the set.
constexpr std::uint16_t PopFlag(TPopMsgFlag F) { return static_cast<std::uint16_t>(1u << F); }

enum TPopMsgFilterAction : std::uint8_t { pmfaAccept, pmfaIgnore, pmfaDispatcher, pmfaKill };
