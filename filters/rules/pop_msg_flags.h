#pragma once
// The flags of a message on a POP3 server as the selective download and the
// session see them (bit number = position), and the verdicts of the
// selective-download filters.

#include <cstdint>

enum TPopMsgFlag { pmfRead, pmfReceive, pmfDelete, pmfOpen, pmfSeen, pmfFiltered, pmfHeader, pmfDispatcher, pmfNew };
using TPopMsgFlags = std::uint16_t;
constexpr TPopMsgFlags PopFlag(TPopMsgFlag F) { return static_cast<TPopMsgFlags>(1u << F); }

enum TPopMsgFilterAction { pmfaAccept, pmfaIgnore, pmfaDispatcher, pmfaKill };
