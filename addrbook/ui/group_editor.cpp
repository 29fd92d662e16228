/*
 * Fills the fields from a group, or leaves the starting values when there is none, and writes them
 * back when OK is clicked. The constructor builds the pages, connects the signals and calls Load
 * last, so loading already runs through the handlers for the handle and the character set. OK runs
 * Store, which checks the handle, may ask about another book, gathers the fields into a
 * TGroupEditValues and passes it to StoreGroupEdit; the dialog is accepted only when that returned
 * a group.
 */
#include "addrbook/ui/group_editor.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include "addrbook/address_book.h"
#include "addrbook/address_group.h"
#include "addrbook/group_edit.h"
#include "addrbook/ui/template_pages.h"
#include "foundation/exceptions.h"
#include "foundation/message_boxes.h"
#include "foundation/messages.h"
#include "foundation/text_format.h"
#include "foundation/text_utils.h"
#include "platform/utf.h"
#include "templates/ui/template_frame.h"
#include "widgets/ui/small_controls.h"

namespace {

QString Q(const std::u16string &S) { return QString::fromStdU16String(S); }
std::u16string U(const QString &S) { return S.toStdU16String(); }

}  // namespace

TAGroupEditor::TAGroupEditor(TAddressBook &ABook, TAddressGroup *AGroup, std::vector<TAddressBook *> Books,
                             QWidget *Owner)
    : QDialog(Owner), xBook(ABook), xData(AGroup), fBooks(std::move(Books)) {
  setObjectName(QStringLiteral("AGroupEditor"));
  setWindowTitle(QStringLiteral("Edit Group Properties"));
  auto *outer = new QVBoxLayout(this);
  Book = new QTabWidget(this);
  outer->addWidget(Book, 1);

  auto *general = new QWidget(Book);
  auto *g = new QFormLayout(general);
  eName = new QLineEdit(general);
  eName->setObjectName(QStringLiteral("eName"));
  eHandle = new QLineEdit(general);
  eHandle->setObjectName(QStringLiteral("eHandle"));
  g->addRow(QStringLiteral("&Name:"), eName);
  g->addRow(QStringLiteral("&Distinctive name (Handle):"), eHandle);
  cbPopup = new QCheckBox(QStringLiteral("&Add items to the Instant Address Pop-Up"), general);
  cbHide = new QCheckBox(QStringLiteral("&Hide items if not explicitly selected"), general);
  cbHide->setChecked(true);
  cbCharset = new QCheckBox(QStringLiteral("&When writing messages, always use character set:"), general);
  eCharset = new QComboBox(general);
  eCharset->setObjectName(QStringLiteral("eCharset"));
  FillXlatCombo(*eCharset);
  // Nothing is chosen to begin with; the toggle handler below takes an index under 0 as "no choice
  // yet".
  eCharset->setCurrentIndex(-1);
  eCharset->setEnabled(false);
  g->addRow(cbPopup);
  g->addRow(cbHide);
  g->addRow(cbCharset);
  g->addRow(eCharset);
  // General has to stay the first tab: Load, Refuse and Store bring it up by index 0.
  Book->addTab(general, QStringLiteral("General"));
  Templates = new TTemplatePages(*Book,
                                 {"&Use group-specific template for new messages",
                                  "&Use group-specific template for replies",
                                  "&Use group-specific template for forwarding messages"},
                                 {"New message", "Reply", "Forward"});
  eMemo = new QPlainTextEdit(Book);
  eMemo->setObjectName(QStringLiteral("eMemo"));
  Book->addTab(eMemo, QStringLiteral("Memo"));

  auto *buttons = new QDialogButtonBox(this);
  bOK = buttons->addButton(QDialogButtonBox::Ok);
  bCancel = buttons->addButton(QDialogButtonBox::Cancel);
  outer->addWidget(buttons);
  // The click goes through Store and not straight to accept, because a false answer has to keep
  // the dialog open.
  connect(bOK, &QPushButton::clicked, this, [this] {
    if (Store()) accept();
  });
  connect(bCancel, &QPushButton::clicked, this, &QDialog::reject);
  // Ticking the box with nothing chosen picks the first entry, so that Store finds a character set
  // to keep. An earlier choice survives unticking, since only the enabled state changes then.
  connect(cbCharset, &QCheckBox::toggled, this, [this](bool On) {
    eCharset->setEnabled(On);
    if (On && eCharset->currentIndex() < 0 && eCharset->count() > 0) eCharset->setCurrentIndex(0);
  });
  connect(eHandle, &QLineEdit::textChanged, this, [this] { HandleEdited(); });
  connect(Book, &QTabWidget::currentChanged, this, [this](int I) { Templates->PageChanged(I); });
  resize(560, 420);
  // Comes after the connections, so the loaded handle passes through HandleEdited like a typed
  // one.
  Load();
}

// Copies the group's values into the widgets. Without a group it stops once the focus is set and
// the constructor's state stands: empty name, handle and memo, cbHide ticked and no character set.
void TAGroupEditor::Load() {
  Book->setCurrentIndex(0);
  eName->setFocus();
  if (!xData) return;
  const std::uint8_t o = xData->Options();
  cbPopup->setChecked(o & AgoBit(agoMenu));
  cbHide->setChecked(o & AgoBit(agoHide));
  Templates->Boxes[0]->setChecked(o & AgoBit(ago_New));
  Templates->Boxes[1]->setChecked(o & AgoBit(ago_Reply));
  Templates->Boxes[2]->setChecked(o & AgoBit(ago_Forward));
  // Ticking this fires the toggle handler, which picks entry 0 while nothing is chosen, so the
  // group's own character set is looked up and set further down. With the steps swapped, a group
  // whose character set is not in the list would show the first entry as if it were its own.
  cbCharset->setChecked(o & AgoBit(ago_Charset));
  Templates->Texts = {xData->NewTemplateW(), xData->ReplyTemplateW(), xData->ForwardTemplateW()};
  eMemo->setPlainText(Q(xData->fComment));
  eName->setText(Q(TrimW(xData->fName)));
  eHandle->setText(Q(TrimW(xData->Handle())));
  const QString charset = QString::fromStdString(xData->fCharset);
  // Stays -1 for an empty or unlisted name, which clears the choice. The entries are matched by
  // their item data, not the text shown, and without regard to case.
  int cs = -1;
  for (int i = 0; i < eCharset->count() && !charset.isEmpty(); ++i)
    if (eCharset->itemData(i).toString().compare(charset, Qt::CaseInsensitive) == 0) cs = i;
  eCharset->setCurrentIndex(cs);
  eCharset->setEnabled(cbCharset->isChecked());
}

// Every change of the handle field is cleaned at once, so that what the
// user sees is what the group will carry.
void TAGroupEditor::HandleEdited() {
  // A blank typed at the end is kept as its "_" rather than trimmed away.
  std::u16string text = U(eHandle->text());
  for (char16_t &c : text)
    if (c == u' ') c = u'_';
  const QString clean = Q(SanitizeHandle(text));
  // setText would clear the field's undo history and move the cursor, so a handle that is clean
  // already is left alone.
  if (clean == eHandle->text()) return;
  const int pos = eHandle->cursorPosition();
  // setText emits textChanged, which is connected to this very method; the blocker keeps the
  // cleaned text from calling it again.
  const QSignalBlocker block(eHandle);
  eHandle->setText(clean);
  // setText leaves the cursor at the end, so it is put back where the user was typing. The cleaned
  // text can be shorter: a cursor at 5 in a text cut to 3 characters goes to 3.
  eHandle->setCursorPosition(std::min(pos, static_cast<int>(clean.size())));
}

// Shows the message of that number, then turns to General, as the handle field may be on a tab out
// of sight.
void TAGroupEditor::Refuse(int Message) {
  ErrorBox(GetLngString(Message), 0);
  Book->setCurrentIndex(0);
  eHandle->setFocus();
}

// Checks first and stores last: nothing is handed over for storing before StoreGroupEdit, so a
// refusal or a No leaves the user with the fields as typed.
bool TAGroupEditor::Store() {
  const std::u16string handle = GroupHandleOf(U(eHandle->text()));
  // Zero lets the handle pass; another value is the number of the message to show.
  if (const int refused = CheckGroupHandle(xBook, xData, handle)) {
    Refuse(refused);
    return false;
  }
  // A handle found in another of the open books is a question, not a refusal: Yes goes on, No
  // returns to the handle field.
  if (TAddressBook *other = BookSharingHandle(fBooks, xBook, xData, handle))
    if (!AskYesNo(FormatW(GetLngString(1840), {handle, other->fName}))) {
      Book->setCurrentIndex(0);
      eHandle->setFocus();
      return false;
    }
  // Has to come before Templates->Texts is read below.
  Templates->SavePage();
  TGroupEditValues V;
  V.Name = U(eName->text());
  V.Handle = handle;
  V.Memo = U(eMemo->toPlainText());
  for (std::size_t i = 0; i < 3; ++i) V.Templates[i] = Templates->Texts[i];
  // Without a tick or a chosen entry V.Charset keeps its initial value. The item data is stored,
  // the same value Load compares with.
  if (cbCharset->isChecked() && eCharset->currentIndex() >= 0)
    V.Charset = eCharset->currentData().toString().toStdString();
  const std::pair<QCheckBox *, TAGroupOption> boxes[] = {
      {cbPopup, agoMenu},
      {cbHide, agoHide},
      {Templates->Boxes[0], ago_New},
      {Templates->Boxes[1], ago_Reply},
      {Templates->Boxes[2], ago_Forward},
      {cbCharset, ago_Charset},
  };
  // Load reads the same six bits back into the same boxes, so a new option needs a line in both
  // places.
  for (auto [box, option] : boxes)
    if (box->isChecked()) V.Options |= AgoBit(option);
  try {
    TAddressGroup *stored = StoreGroupEdit(xBook, xData, V);
    if (!stored) return false;
    // Lets Group() answer a newly made group too; a further Store would then pass that group on
    // and not nullptr.
    xData = stored;
  } catch (const Exception &e) {
    ErrorBox(e.Message(), 0);
    Book->setCurrentIndex(0);
    eHandle->setFocus();
    return false;
  }
  return true;
}

TAddressGroup *EditAddressGroup(TAddressBook &Book, TAddressGroup *Group, const std::vector<TAddressBook *> &Books,
                                QWidget *Owner) {
  TAGroupEditor D(Book, Group, Books, Owner);
  return D.exec() == QDialog::Accepted ? D.Group() : nullptr;
}
