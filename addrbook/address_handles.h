#pragma once
// Address-book handles in the address fields of other windows: a handle's
// full address, and a field's handles replaced by the addresses they stand for.

#include <string>

class TAddrWindowData;
class TUser;

// The RFC form of the entry or group of the handle: in the account's book,
// the default book, then every book; empty when none knows it.
std::u16string FindHandle(TAddrWindowData &Data, TUser *AUser, const std::u16string &Handle);
// Replaces every part of the list that is a known handle by its address
// (parts cut at CR, "," and ";" outside quotes); true when any was replaced.
// Without a replacement the list stays byte for byte.
bool ExpandAddressHandles(TAddrWindowData &Data, TUser *AUser, std::u16string &AddressList);
