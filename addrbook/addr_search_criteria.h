#pragma once
// The criteria of the address search window: what the user typed on its
// default and advanced pages, the criteria a local search tests each contact
// against, and the filter a directory is asked with. A criterion is a field
// code character ("0" name ... "9" country, "A" address, "B" every phone
// number), a condition character ("0" present ... "6" sounds like) and the
// value. Typed values reach a directory only as values inside the filter's
// elements, never as filter text.

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "addrbook/ldap_messages.h"

class TAddressItem;
struct TLdapSearchSettings;

// The window's inputs.
struct TAddrSearchInput {
  // The default page's fields.
  std::u16string Name, EMail, Org, Address, Phones;
  bool SimpleAny = false;  // "one or more items above"
  // The advanced page's criteria, its empty first line left out.
  std::vector<std::u16string> Advanced;
  bool AdvancedAny = false;  // "one or more items below"
  bool AdvancedPage = false;  // the advanced page is the one shown
};

// The criteria of a local search: upper-cased values, OR (Any) or AND.
struct TAddrSearchCriteria {
  std::vector<std::u16string> Items;
  bool Any = false;
};

// The criteria the active page gives: the default page's non-empty fields
// as name, e-mail, organisation, address and phone criteria, or the advanced
// page's criteria; criteria of two characters or fewer are dropped.
TAddrSearchCriteria LocalSearchCriteria(const TAddrSearchInput &Input);

// Whether the contact satisfies the criteria: with none, every contact in
// AND mode and none in OR mode.
bool MatchesSearchCriteria(TAddressItem &Item, const TAddrSearchCriteria &Criteria);

// The filter of a directory search: an AND (or OR) of one member per field
// or criterion; for an Active Directory or Windows domain book an AND of
// (objectClass=user) and that filter, the latter only when it has members.
std::unique_ptr<TLdapFilter> DirectorySearchFilter(const TAddrSearchInput &Input, bool ActiveDirectory);

// The filter as LDAP filter text (RFC 4515, values escaped), for logs and tests.
std::string LdapFilterText(const TLdapFilter &Filter);

// The inputs and the grid's column widths kept in the "LDAP Search" settings,
// and read back from there: only criteria whose first two characters are both
// "0" to "D" come back, and widths below 30 become 30.
void StoreSearchInput(const TAddrSearchInput &Input, const std::array<std::int32_t, 3> &Columns,
                      TLdapSearchSettings &Settings);
TAddrSearchInput RestoreSearchInput(const TLdapSearchSettings &Settings, std::array<std::int32_t, 3> &Columns);
