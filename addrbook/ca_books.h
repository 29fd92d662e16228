#pragma once
// The two certificate-authority books of the address book profile: the
// trusted-root book ("RootCA.ABD", kind 1), filled from the system's trusted
// root certificates, and the intermediate book ("IntermCA.ABD", kind 2).
// CheckCA makes them in the profile's folder when the profile has none and
// brings a root book of an older revision up to the current one. No root
// certificate ships with the program: revision 11 stands for the roots the
// system trusts.

#include <ctime>
#include <string>

class TAddrWindowData;
class TAddressBook;

// The revision of the root certificates a root book is filled up to.
constexpr int kRootCARevision = 11;

// The root and intermediate books of Data, opened from or made in Folder
// (with a trailing "/"; "EBD" files when Encrypted) when none is open, and
// the root book given what the revisions after its own add. Now: the time
// against which certificates count as expired.
void CheckCA(TAddrWindowData &Data, const std::u16string &Folder, bool Encrypted, std::time_t Now);

// Adds to the root book Book the roots of Revision (only kRootCARevision has
// any): one contact a certificate that is not expired at Now, not held by a
// contact of Data's books yet, has no RSA key below 1000 bits and none of the
// three excluded subjects; the book's revision becomes Revision. Answers the
// number of contacts added.
int AddRootCertificates(TAddrWindowData &Data, TAddressBook &Book, int Revision, std::time_t Now);
