#pragma once
// New messages to contacts and groups of the address books: who goes into
// To and BCC, and which template and character set the message starts
// with, from the entries' and groups' own message settings.

#include <string>
#include <vector>

class TAddressBook;
class TBookEntry;

// What a new message to contacts and groups is filled with.
struct TContactMessage {
  std::u16string To, BCC;
  // The template to expand, the character-set macro at its end when a contact or group named a set.
  std::u16string Template;
};

// The template followed by the macro that sets the message's character set
// to Charset ("%CHARSET=" and the set in double quotes); Template alone
// for an empty set.
std::u16string WithCharsetMacro(const std::u16string &Template, const std::u16string &Charset);

// The message to L (contacts and groups, in recipient order). Given is a
// template the user chose (final when not empty); Base is the folder's or
// the account's template, which a contact's or group's own template
// replaces: the first contact with its own template, else the first group
// of a contact with one, and a group in L itself even with an empty one.
// The first set named by a contact, or by a group of it or in L, is taken.
// A contact's addresses other than its main one go into BCC unless its
// option says otherwise.
TContactMessage ComposeContactMessage(const std::vector<TBookEntry *> &L, const std::u16string &Given,
                                      const std::u16string &Base);

// The templates the books give the recipients of a message (To as
// UTF-8 text; Kind 0 a new message, 1 a reply, 2 a forward), at most one a
// recipient, each with its character-set macro: a contact's own template
// and set, else those of its groups. Of several contacts with the address
// the one whose display name the recipient shows is taken. A single
// "handle <list>" recipient takes its group's template in every book.
std::vector<std::u16string> FindRecipientTemplates(const std::vector<TAddressBook *> &Books, const std::string &To,
                                                   int Kind);
