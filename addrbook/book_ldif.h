#pragma once
// Contacts and groups as LDIF text: ExportLDIF writes contacts and groups of
// a book, ImportLDIF reads LDIF into a book and merges what it finds with
// the contacts already there, and AddFound turns an entry a directory
// server answered into a contact. The attribute tables map LDIF attribute
// names to the contacts' numbered fields.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "foundation/cmdline_tasks.h"
#include "foundation/streams.h"

class TAddressBook;
class TAddressGroup;
class TAddressItem;
class TLdapSearchResultEntry;
class TCertWrapperSource;

// A value longer than this, in LDIF or from a server, is skipped and logged.
inline constexpr std::size_t kLdifMaxValueSize = 16u * 1024u * 1024u;

// Writes the contacts of Items (nulls skipped), then Group, or without one
// and with AllGroups every group of Book. Values with bytes outside 32..127
// go out in base64 of their UTF-8, with AnsiValues (the "/LDIFNOUTF" switch)
// of the ANSI code page. Entries are such as a directory takes: contacts are
// inetOrgPerson (with organizationalPerson and person) and groups
// groupOfNames, every address a "mail" value (the main one first), times in
// GeneralizedTime; the attributes those classes lack come with the
// auxiliary classes of resources/ldap/pellam-schema.ldif.
void ExportLDIF(TStream &Out, const std::vector<TAddressItem *> &Items, TAddressBook &Book, bool AllGroups,
                TAddressGroup *Group, bool AnsiValues = LdifNoUtf8());

// How a long import shows its progress; the window that runs it gives one.
class ILdifImportProgress {
public:
  virtual ~ILdifImportProgress() = default;
  // The import has run for more than a second: a window of Max steps.
  virtual void Open(std::uint32_t Max) = 0;
  // At most every 200 ms from then on: the position (in steps) and the contacts read so far.
  virtual void Update(std::uint32_t Position, int Imported) = 0;
  // The import ended (only after Open).
  virtual void Close() = 0;
};

struct TLdifImportOptions {
  // Asks the password of a PKCS#12 value (none: such a value is skipped).
  TCertWrapperSource *CertSource = nullptr;
  ILdifImportProgress *Progress = nullptr;
  // Milliseconds of a monotonic clock (GetTickCount64 when none is given).
  std::function<std::uint64_t()> Clock;
};

// Reads LDIF from In's position into Book: the first "mail" value is a
// contact's main address, the other values and "otherMailbox" further
// addresses; times in GeneralizedTime or the older "yyyymmddThhmmssZ".
// A contact already in the book
// (same main address and name, or same name without an address) is updated
// only when the imported one is newer; groups are made or found by handle
// and get the imported members. The contacts read go to Items and the new
// groups to Groups when given. Bad lines are logged and skipped.
// Certificates join the contact's own.
void ImportLDIF(TStream &In, TAddressBook &Book, std::vector<TAddressItem *> *Items = nullptr,
                std::vector<TAddressGroup *> *Groups = nullptr, const TLdifImportOptions &Options = {});

// The contact field of an LDIF attribute name (case ignored); false for a
// name the import does not take.
bool LdifImportField(const std::string &Name, int &Field);

// Adds the contact of a directory entry to Book and answers it (none when
// the book refused it). Every address is kept, the first "mail" value the
// main one; other attributes give their first value. A language-tagged value wins over plain values of
// the same attribute; template attributes are never taken from a server,
// and certificates only when they need no password.
// Unicode: the values are UTF-8 (else 8-bit text).
TAddressItem *AddFound(TAddressBook &Book, const TLdapSearchResultEntry &Entry, bool Unicode);

// The "dn" value of a name and an address: "cn=" and the name, ",mail=" and
// the address when there is one, each with the characters that are special
// in a distinguished name escaped by a backslash.
std::u16string LdifDistinguishedName(const std::u16string &Name, const std::u16string &Address);
