#pragma once
// The contact clipboard form: 8-bit text made of a marker line, the LDIF of
// the copied contacts (and groups) and one zero byte. Copy builds it, Paste
// takes only text that starts with the marker and imports the LDIF after it.

#include <string>
#include <vector>

class TAddressBook;
class TAddressGroup;
class TAddressItem;

// The first line of the form, without its CR LF.
inline constexpr char kContactClipboardMarker[] = "$$$ LDIF Clipboard format $$$";

// The form of Items of Book: with WholeBook every group of Book goes along,
// else Group when one is given.
std::string ContactClipboardText(const std::vector<TAddressItem *> &Items, TAddressBook &Book, bool WholeBook,
                                 TAddressGroup *Group);

// Imports the LDIF of Text into Book when Text starts with the marker and
// holds something after it. When no group came along, the contacts join
// CurGroup (when given). The new groups go to NewGroups; false when Text
// was not pasted.
bool PasteContactClipboard(const std::string &Text, TAddressBook &Book, TAddressGroup *CurGroup,
                           std::vector<TAddressGroup *> *NewGroups = nullptr);
