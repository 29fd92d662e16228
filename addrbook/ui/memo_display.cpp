#include "addrbook/ui/memo_display.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextCursor>
#include <QVBoxLayout>

#include "addrbook/address_book.h"
#include "foundation/messages.h"
#include "foundation/text_format.h"
#include "platform/utf.h"

TMemoDisplay::TMemoDisplay(QWidget *Owner) : TBasicForm(Owner) {
  setObjectName(QStringLiteral("MemoDisplay"));
  setAttribute(Qt::WA_DeleteOnClose);
  eMemo = new QPlainTextEdit(this);
  eMemo->setReadOnly(true);
  eMemo->setLineWrapMode(QPlainTextEdit::NoWrap);
  bClose = new QPushButton(QString::fromStdU16String(GetLngString(257)), this);
  auto *buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(bClose);
  auto *layout = new QVBoxLayout(this);
  layout->addWidget(eMemo, 1);
  layout->addLayout(buttons);
  resize(560, 380);
  connect(bClose, &QPushButton::clicked, this, &QDialog::close);
}

void TMemoDisplay::SetText(const std::u16string &Text) {
  eMemo->setPlainText(QString::fromStdU16String(Text));
  eMemo->moveCursor(QTextCursor::End);
}

void TMemoDisplay::keyPressEvent(QKeyEvent *Event) {
  // Escape closes (and so frees) the form rather than only rejecting it.
  if (Event->key() == Qt::Key_Escape && Event->modifiers() == Qt::NoModifier) {
    Event->accept();
    close();
    return;
  }
  TBasicForm::keyPressEvent(Event);
}

TMemoDisplay *CreateBookLogDisplay(const TAddressBook &Book, QWidget *Owner) {
  if (Book.Log().empty()) return nullptr;
  auto *D = new TMemoDisplay(Owner);
  D->setWindowTitle(QString::fromStdU16String(FormatW(GetLngString(3604), {Book.fName})));
  D->SetText(Utf8ToUtf16(Book.Log()));
  return D;
}
