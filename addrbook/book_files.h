#pragma once
// The address book window's book files and profile sets, without the
// dialogs: opening one more book file, checking a profile set before it is
// loaded, loading one and making a profile file the program's default.

#include <string>

class TAddrWindowData;
class TAddressBook;

// The folder of Path with its trailing separator ("/" or "\\"); empty for a bare name.
std::u16string BookFolderOf(const std::u16string &Path);

// Opens the book file FileName as one more book of Data (enciphered, without
// deleted entries), gives it a book UID when it has none, refills the
// window's tree, stores the program's profile and tells the accounts. A file
// that one of the open books already has is not opened twice: nullptr.
TAddressBook *OpenAddressBookFile(TAddrWindowData &Data, const std::u16string &FileName);

// A profile set that can be loaded: the file exists, names the profile
// ("ID" of the section "Profile") and at least one of the books it lists
// exists (a bare name lies in the set's folder).
bool IsValidProfileSet(const std::u16string &FileName, bool Encrypted);

// Makes FileName the program's profile and writes it there; once the file
// exists it is the program-wide default profile, kept as its bare name when
// it lies in the mail folder. When it cannot be written the old profile
// stays: false.
bool SetDefaultProfile(const std::u16string &FileName);

// Loads the set FileName as the program's profile (its books replace the
// open ones) and makes it the default.
void LoadProfileSet(const std::u16string &FileName);
