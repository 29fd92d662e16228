// The address book window's commands on several contacts at once: Copy,
// Cut and Paste of contacts and groups through the system clipboard as
// 8-bit text, and the mass edit of the selected contacts' properties.

#include <QApplication>
#include <algorithm>
#include <QClipboard>
#include <QLineEdit>
#include <QMimeData>

#include "addrbook/contact_clipboard.h"
#include "addrbook/mass_edit.h"
#include "addrbook/ui/address_editor.h"
#include "foundation/text_utils.h"
#include "addrbook/ui/addr_window.h"
#include "addrbook/ui/address_book_grid_view.h"
#include "foundation/report_except.h"
#include "widgets/treeview/ui/xtree_view.h"

namespace {

const char kTextPlain[] = "text/plain";

}  // namespace

std::vector<TAddressItem *> TAddrWindow::ClipboardEntries(bool &WholeBook, TAddressGroup *&Group) {
  WholeBook = false;
  Group = nullptr;
  std::vector<TAddressItem *> L;
  if (xTree->hasFocus() && CurGroup) {
    // The group's contacts are the grid's rows while its node is focused.
    Group = CurGroup;
    for (int row = 0, n = Grid().GetCount(); row < n; ++row) L.push_back(Grid().GetItem(row));
  } else if (xTree->hasFocus() && CurBook()) {
    WholeBook = true;
    for (int i = 0, n = CurBook()->Count(); i < n; ++i) L.push_back(CurBook()->GetItem(i));
  } else if (xTree->hasFocus()) {
    for (int row = 0, n = Grid().GetCount(); row < n; ++row) L.push_back(Grid().GetItem(row));
  } else {
    Grid().GetSelectedList(L);
  }
  L.erase(std::remove(L.begin(), L.end(), nullptr), L.end());
  return L;
}

bool TAddrWindow::CopyClick() {
  bool wholeBook = false;
  TAddressGroup *group = nullptr;
  const std::vector<TAddressItem *> L = ClipboardEntries(wholeBook, group);
  if (L.empty()) {
    QApplication::beep();
    return false;
  }
  // The book of the text: the focused one, else the first contact's.
  TAddressBook *book = CurBook() ? CurBook() : (L.empty() ? nullptr : L.front()->Owner());
  if (!book) {
    QApplication::beep();
    return false;
  }
  try {
    const std::string text = ContactClipboardText(L, *book, wholeBook, group);
    auto *M = new QMimeData;
    M->setData(QString::fromLatin1(kTextPlain), QByteArray(text.data(), static_cast<qsizetype>(text.size())));
    QApplication::clipboard()->setMimeData(M);
    return true;
  } catch (const Exception &e) {
    WriteExLog(u"AddrBook", u"42", &e);
  }
  return false;
}

void TAddrWindow::CutClick() {
  if (CopyClick()) DeleteClick(xTree->hasFocus());
}

void TAddrWindow::PasteClick() {
  // An open cell editor takes the clipboard's text as text.
  if (QLineEdit *E = gAddr->Editor(); E && gAddr->EditorVisible()) {
    E->paste();
    return;
  }
  const QMimeData *M = QApplication::clipboard()->mimeData();
  if (!M || !M->hasFormat(QString::fromLatin1(kTextPlain))) {
    QApplication::beep();
    return;
  }
  TAddressBook *book = CurBook();
  if (!book || book == &fData.DeletedBook() || book->ReadOnly()) return;
  const QByteArray bytes = M->data(QString::fromLatin1(kTextPlain));
  std::vector<TAddressGroup *> groups;
  if (!PasteContactClipboard(std::string(bytes.constData(), static_cast<std::size_t>(bytes.size())), *book, CurGroup,
                             &groups))
    return;
  if (!groups.empty()) FillTree(CurGroup ? static_cast<TAExpandItem *>(CurGroup) : book);
  RefocusSelected();
}

void TAddrWindow::MassEdit() {
  std::vector<TAddressItem *> L;
  Grid().GetSelectedList(L);
  L.erase(std::remove(L.begin(), L.end(), nullptr), L.end());
  if (L.empty()) return;
  // Groups belong to one book: only when every contact is of the focused one.
  TAddressBook *book = CurBook();
  for (TAddressItem *I : L)
    if (I->Owner() != book) book = nullptr;
  TAddressItem edited;
  bool mixedSex = false;
  BuildMassEditTemplate(L, edited, mixedSex);
  TAddressEditor E(fData, this);
  E.SetMassEdit(edited, book, mixedSex);
  if (E.exec() != QDialog::Accepted || !E.Success()) return;
  ApplyMassEdit(L, edited, E.SexChosen(), TrimW(E.eGroups->text().toStdU16String()), book != nullptr);
  gAddr->viewport()->update();
}
