/*
 * Keeps one process-wide lookup, created empty on first use, and falls back to one that answers
 * with an empty template.
 */
#include "composer/editor_address_book.h"

namespace {

class TNoAddressBook : public IEditorAddressBook {
public:
  std::u16string RecipientTemplate(const std::string &, int) override { return {}; }
};

std::shared_ptr<IEditorAddressBook> &Registered() {
  static std::shared_ptr<IEditorAddressBook> book;
  return book;
}

}  // namespace

IEditorAddressBook &EditorAddressBook() {
  static TNoAddressBook none;
  const std::shared_ptr<IEditorAddressBook> &b = Registered();
  // The returned reference keeps nothing alive, so don't hold it across SetEditorAddressBook.
  return b ? *b : static_cast<IEditorAddressBook &>(none);
}

void SetEditorAddressBook(std::shared_ptr<IEditorAddressBook> Book) { Registered() = std::move(Book); }
