#pragma once
// The local channel of Simple MAPI calls: a Unix stream socket named
// "simplemapi" in the running program's runtime folder (mode 0700). A call is
// one frame from the caller (a 32-bit little-endian length and the request's
// bytes) and one frame back on the same connection (the reply). Standard
// C++ and POSIX only: the calling library builds this file too.

#include <cstddef>
#include <cstdint>
#include <string>

inline constexpr const char *kMapiSocketName = "simplemapi";
// The largest request the program takes; a longer one is refused unread.
inline constexpr std::size_t kMapiRequestMax = 64u * 1024 * 1024;
// The largest reply a caller takes (a read message with its texts).
inline constexpr std::size_t kMapiReplyMax = 256u * 1024 * 1024;

// The socket a calling program connects to: $XDG_RUNTIME_DIR/pellam/simplemapi,
// or pellam-<uid>/simplemapi in $TMPDIR (else /tmp) when XDG_RUNTIME_DIR names
// no folder. Empty when that folder is not this user's own private folder.
std::string MapiClientSocketPath();

// Writes one frame; false on failure.
bool WriteMapiFrame(int Fd, const std::string &Bytes);
// Reads one frame of at most Max bytes within TimeoutMs (-1: no limit).
// 1 with the bytes; 0 when the peer closed first or the time ran out; -1 on
// failure or for a frame longer than Max (nothing of it is read).
int ReadMapiFrame(int Fd, std::string &Bytes, std::size_t Max, int TimeoutMs);

// Connects to the program's socket; -1 when nobody serves it or when its
// server runs under another user id.
int ConnectMapiSocket(const std::string &Path);
