#pragma once
// The descriptors of archive items. Descriptors stand in clear text, but in
// a protected archive the directory server's password of an address book
// (id 39) is written encrypted like a payload, with a salt of its own, as
// hexadecimal text marked by id 55 = "+"; a plain id 39 reads as before.

#include <string>

#include "foundation/streams.h"
#include "foundation/string_container.h"

class TRandAbstract;

// Writes an item's descriptor and its length: the long form (FF FF FF FF
// and 64 bits) for an item with data, the short form 0 for a marker
// without. False on a short write.
bool WriteItemHead(TStream &S, TStringContainer &D, std::int64_t Length);

constexpr std::int32_t kItemDirectoryPassword = 39;
constexpr std::int32_t kItemDirectoryPasswordProtected = 55;

// Stores the book's directory password in descriptor D: encrypted under
// ArchivePassword when the archive has one, else as plain UTF-8.
void SetDirectoryPassword(TStringContainer &D, const std::u16string &BookPassword,
                          const std::u16string &ArchivePassword, TRandAbstract *Rand = nullptr);
// The directory password of descriptor D; empty when it is protected and
// does not decrypt under ArchivePassword.
std::u16string GetDirectoryPassword(TStringContainer &D, const std::u16string &ArchivePassword);
