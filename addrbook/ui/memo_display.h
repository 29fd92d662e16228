#pragma once
// A small text viewer: a read-only memo and a Close button. Escape closes
// it and closing frees it. The address book shows a book's synchronisation
// log in it.

#include <string>

#include "widgets/ui/basic_form.h"

class QPlainTextEdit;
class QPushButton;
class TAddressBook;

class TMemoDisplay : public TBasicForm {
  Q_OBJECT
public:
  explicit TMemoDisplay(QWidget *Owner = nullptr);

  // Shows Text with the caret at its end.
  void SetText(const std::u16string &Text);

  QPlainTextEdit *eMemo = nullptr;
  QPushButton *bClose = nullptr;

protected:
  void keyPressEvent(QKeyEvent *Event) override;
};

// A viewer of Book's synchronisation log (read as UTF-8), its caption the
// book's name; nullptr when the book has no log. The caller shows it.
TMemoDisplay *CreateBookLogDisplay(const TAddressBook &Book, QWidget *Owner);
