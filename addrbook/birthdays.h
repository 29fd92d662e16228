#pragma once
// Birthday greetings: the contacts whose birthday is today, and the template
// a greeting to one of them is written with.

#include <string>
#include <vector>

class TAddressBook;
class TAddressItem;
class TUser;

// The name of the quick template that birthday greetings use.
inline constexpr char16_t kBirthdayTemplateHandle[] = u"$HAPPYB$";

// The contacts of Books, in book and contact order, whose birthday falls on
// Month and Day (the year is not compared, so a contact born on 29 February
// is found only on a 29 February). Directory and certificate-authority books
// are left out; a contact whose birthday does not read is skipped.
std::vector<TAddressItem *> FindBirthdays(const std::vector<TAddressBook *> &Books, int Month, int Day);

// The template of a greeting from Account to Contact: Account's quick
// template "$HAPPYB$"; else the first account of the account list whose
// "$HAPPYB$" is common; else the contact's own new-message template when it
// uses one; else AccountTemplate (the account's new-message template).
std::u16string BirthdayGreetingTemplate(TUser &Account, TAddressItem &Contact, const std::u16string &AccountTemplate);
