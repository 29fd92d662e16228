#pragma once
// The messages a POP3 store thread is about to store, kept in a file of the
// account until its read list and delete list name them. A message stored in
// the base survives a crash of the process before those lists are written;
// without this file the next session would not know it and fetch it again.
// Each entry is written before its message is stored (a message whose
// entry cannot be written is not stored), with the
// size and SHA-256 of the bytes to store and the last base UID its folder
// held then; the next session looks for those bytes after that UID, counts
// the messages it finds as fetched (their DELE still to send when one was
// wanted) and forgets the others, which it then fetches again.

#include <cstdint>
#include <string>
#include <vector>

class TMailFolder;
class TStream;
class TUser;

struct TPendingStore {
  std::string UID;     // the server's UID
  std::string ReadId;  // the entry of the read list (may be empty)
  bool Delete = false;  // the message is to be deleted on the server
  std::int64_t Size = 0;
  std::string Sha256;  // of the bytes to store, in hex
  std::uint32_t AfterUID = 0;  // the folder's last base UID before the store
};

// Size and SHA-256 (hex) of the stream's bytes from its start; the stream is
// left at its start. False when it cannot be read.
bool FingerprintStream(TStream &S, std::int64_t &Size, std::string &Sha256);
// The folder's last base UID (0 when it is empty or cannot be read).
std::uint32_t LastBaseUID(TMailFolder *F);

// Writes the entries as the account's file (an empty list removes it); false
// with the reason in Why when it cannot be written.
bool WritePendingStores(TUser &U, const std::vector<TPendingStore> &Entries, std::u16string &Why);
// The entries of the account's file (none when there is no file).
std::vector<TPendingStore> ReadPendingStores(TUser &U);

// Settles what a session that ended unexpectedly left in the file: the
// entries whose message Inbox holds go into the read and delete lists, after
// the folder's durability point; then both lists are written and the file
// removed. False, with the reason in Why, when the folder or the lists
// cannot be made durable: then nothing may be deleted on the server.
bool SettlePendingStores(TUser &U, TMailFolder *Inbox, std::u16string &Why);
