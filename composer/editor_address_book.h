#pragma once
// What the message editor asks of the address book: the template the book
// assigns to the recipients of a message. The address book registers its
// lookup when it starts; until then the editor asks a lookup that knows no
// recipient, and tests register a fake of their own.

#include <memory>
#include <string>

class IEditorAddressBook {
public:
  virtual ~IEditorAddressBook() = default;
  // The template for these recipients (the To text as UTF-8) and kind of
  // message (1 reply, 2 forward, 0 new); empty when the book has none.
  virtual std::u16string RecipientTemplate(const std::string &To, int Kind) = 0;
};

// The registered lookup, or the one that knows no recipient.
IEditorAddressBook &EditorAddressBook();
// Registers the address book's lookup; nullptr goes back to none.
void SetEditorAddressBook(std::shared_ptr<IEditorAddressBook> Book);
