#pragma once
// Mass edit of contacts: one template contact holds the values that all the
// selected contacts share, the user edits it, and every field the edit
// leaves filled is written to each contact. Empty fields leave the
// contacts' values alone, so a value can be set on all but not cleared.

#include <string>
#include <vector>

class TAddressItem;

// Fills the template (a contact of no book) with each field the contacts
// share (the handle and the main address index stay empty); MixedSex tells
// whether their sexes differ.
void BuildMassEditTemplate(const std::vector<TAddressItem *> &Items, TAddressItem &Template, bool &MixedSex);

// Writes the filled fields of Edited to every contact and tells their books.
// The template flags (new, reply, forward, character set) are only added,
// never removed; the sex only when SexChosen; Groups (trimmed, not empty)
// replaces each contact's groups only when WithGroups.
void ApplyMassEdit(const std::vector<TAddressItem *> &Items, TAddressItem &Edited, bool SexChosen,
                   const std::u16string &Groups, bool WithGroups);
