/*
 * Builds the preferences pages that edit whole lists: message headers, submission forms, character
 * sets and system hot keys. Each page function creates its controls and a working copy held by a
 * shared_ptr, and joins them with lambdas. Load fills the working copy when the page is first
 * shown, the buttons change only that copy and redraw the list from it, and Store writes it back.
 * Where others depend on the stored data they are told after Store, and only if it reports a
 * change.
 */
#include "config/ui/pref_list_pages.h"

#include <QHeaderView>
#include <QPushButton>
#include <QScrollArea>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "config/config_db.h"
#include "config/pref_general_pages.h"
#include "config/pref_list_pages.h"
#include "config/ui/pref_dialog.h"
#include "config/ui/pref_page_kit.h"
#include "foundation/message_boxes.h"
#include "foundation/messages.h"
#include "foundation/params.h"
#include "foundation/text_format.h"

namespace {

using namespace pref_kit;

// A line that sorts by its column's text without regard to letter case.
class TCaselessItem : public QTreeWidgetItem {
public:
  using QTreeWidgetItem::QTreeWidgetItem;
  // Called by sortItems for pairs of lines. The column is asked of the tree each time, so one
  // class serves all columns; an item outside a tree compares by column 0.
  bool operator<(const QTreeWidgetItem &Other) const override {
    const int column = treeWidget() ? treeWidget()->sortColumn() : 0;
    return text(column).compare(Other.text(column), Qt::CaseInsensitive) < 0;
  }
};

// The handler takes both functions over. With FirstShow, Load does not run until the page is
// opened, so the controls are empty until then.
void Install(TGlobalPrefDlg &D, const char *Page, std::function<void()> Load, std::function<void()> Store) {
  D.SetPageHandler(QString::fromLatin1(Page), TPrefLoadTime::FirstShow,
                   std::make_unique<TFnPage>(std::move(Load), std::move(Store)));
}

QString YesNo(bool V) { return Q(GetLngString(V ? 172 : 173)); }

// ---- Message Headers ----

void HeadersPage(TGlobalPrefDlg &D, const TPrefNeighbours &N) {
  QWidget *page = D.Page(QStringLiteral("tsHeaders"));
  // A dialog without this page gets neither controls nor a handler, and the other pages are not
  // affected.
  if (!page) return;
  QVBoxLayout *c = PageColumn(page);
  auto *lvHeaders = List(c, "lvHeaders", {QStringLiteral("Display as"), QStringLiteral("RFC Name"),
                                          QStringLiteral("Address list"), QStringLiteral("Editor"),
                                          QStringLiteral("Scroll")});
  auto *bAddHeader = Button(c, "bAddHeader", "&Add...");
  auto *bEditHeader = Button(c, "bEditHeader", "&Edit...");
  auto *bDeleteHeader = Button(c, "bDeleteHeader", "&Delete");
  auto *bMoveUp = Button(c, "bMoveUp", "Move &Up");
  auto *bMoveDown = Button(c, "bMoveDown", "Move Do&wn");
  // Shared by all the lambdas below, which outlive this function inside connections and in the
  // page handler. [=] also copies the object behind the reference N, so the lambdas do not depend
  // on the caller's object staying alive.
  auto edit = std::make_shared<THeaderFieldsEdit>();

  // The values must stand in the order of the column titles: "Address list" shows rhDecode,
  // "Editor" shows rhPickList and "Scroll" shows rhGroup.
  auto row = [=](int i) {
    TRFCHeader *h = edit->Field(i);
    return QStringList{Q(h->GetDisplayNameW()), QString::fromStdString(h->Name()),
                       YesNo(h->GetBool(TRFCHeader::rhDecode)), YesNo(h->GetBool(TRFCHeader::rhPickList)),
                       YesNo(h->GetBool(TRFCHeader::rhGroup))};
  };
  // Rebuilds all lines, so item pointers from before are invalid afterwards. Row numbers are used
  // directly as field numbers, so the lines must stay in the order of the working copy. A Select
  // outside the list, such as -1, leaves nothing selected.
  auto fill = [=](int Select) {
    lvHeaders->clear();
    for (int i = 0; i < edit->Count(); ++i) new QTreeWidgetItem(lvHeaders, row(i));
    if (Select >= 0 && Select < lvHeaders->topLevelItemCount())
      lvHeaders->setCurrentItem(lvHeaders->topLevelItem(Select));
  };
  auto current = [=] { return lvHeaders->indexOfTopLevelItem(lvHeaders->currentItem()); };
  // With three fields, row 0 can only move down and row 2 only up. Fields that are not rhUserMade
  // can be edited but not deleted. With no current line i is -1 and everything is disabled, and
  // Field is not called.
  auto enable = [=] {
    const int i = current();
    bEditHeader->setEnabled(i >= 0);
    bDeleteHeader->setEnabled(i >= 0 && edit->Field(i)->GetBool(TRFCHeader::rhUserMade));
    bMoveUp->setEnabled(i > 0);
    bMoveDown->setEnabled(i >= 0 && i < edit->Count() - 1);
  };
  QObject::connect(lvHeaders, &QTreeWidget::currentItemChanged, page, enable);
  // The editor's check: a refusal is told in a box and keeps the editor open.
  auto checkFor = [=](TRFCHeader *Self) {
    // Self is left out of the comparison, or a field would clash with its own name. The two texts
    // are written back before the result is looked at, so the field holds what CheckHeaderField
    // made of them even after a refusal. A refusal is the number of its message, and 1841 also
    // takes the text returned in other.
    return [=](TRFCHeader &F) {
      std::string rfc = F.Name();
      std::u16string display = F.GetWStr(TRFCHeader::rhDisplayName), other;
      const int refusal = CheckHeaderField(rfc, display, edit->Others(Self), other);
      F.SetAStr(TRFCHeader::rhName, rfc);
      F.SetWStr(TRFCHeader::rhDisplayName, display);
      if (refusal == 0) return true;
      ErrorBox(refusal == 1841 ? FormatW(GetLngString(1841), {other}) : GetLngString(refusal));
      return false;
    };
  };
  QObject::connect(bAddHeader, &QPushButton::clicked, page, [=] {
    std::unique_ptr<TRFCHeader> f = THeaderFieldsEdit::NewField();
    // The new field belongs to this lambda until Append takes it over, so cancelling the editor
    // drops it and leaves the list as it was.
    TRFCHeader *raw = f.get();
    if (!Services(N).EditHeaderField(*f, false, checkFor(raw))) return;
    fill(edit->Append(std::move(f)));
  });
  QObject::connect(bEditHeader, &QPushButton::clicked, page, [=] {
    const int i = current();
    if (i < 0) return;
    TRFCHeader *f = edit->Field(i);
    // The editor works on the field itself, and the check's setters write to it too. The flag is
    // therefore noted first and put back if the editor is cancelled, so that a cancelled edit does
    // not count as a change.
    const bool modified = f->Modified();
    if (!Services(N).EditHeaderField(*f, !f->GetBool(TRFCHeader::rhUserMade), checkFor(f))) {
      f->SetModified(modified);
      return;
    }
    edit->MarkEdited(i);
    fill(i);
  });
  QObject::connect(bDeleteHeader, &QPushButton::clicked, page, [=] {
    const int i = current();
    // Delete's result also covers the case of no selection, where i is -1. Afterwards the same row
    // is selected, or the new last one: deleting row 2 of 3 selects row 1, and deleting the only
    // row selects nothing.
    if (!edit->Delete(i)) return;
    fill(std::min(i, edit->Count() - 1));
  });
  // The step is copied with its own name because a structured binding cannot be captured directly
  // before C++20.
  for (auto [button, by] : {std::pair{bMoveUp, -1}, std::pair{bMoveDown, 1}})
    QObject::connect(button, &QPushButton::clicked, page, [=, step = by] {
      const int i = current();
      edit->Move(i, step);
      fill(i + step);
    });
  Install(
      D, "tsHeaders",
      [=] {
        if (TConfigDB *db = Db(N)) edit->Load(*db);
        fill(-1);
        // fill(-1) selects nothing and so need not raise currentItemChanged; the buttons are set
        // explicitly.
        enable();
      },
      [=] {
        TConfigDB *db = Db(N);
        if (!db || !edit->Changed()) return;
        bool wrote = false;
        // The result and wrote are separate answers: false means that storing failed, which is
        // told in a box, while wrote says whether others need to hear of it.
        if (!edit->Store(*db, wrote)) {
          ErrorBox(GetLngString(1913));
          return;
        }
        if (wrote) {
          if (N.DynamicItems) N.DynamicItems->UpdateDynamicItemProvider(0x6439C1A1);
          Services(N).HeaderFieldsChanged();
        }
      });
}

// ---- Submission Forms ----

void CardFilesPage(TGlobalPrefDlg &D, const TPrefNeighbours &N) {
  QWidget *page = D.Page(QStringLiteral("tsCardfiles"));
  if (!page) return;
  QVBoxLayout *c = PageColumn(page);
  auto *lvSubmissionForms = List(c, "lvSubmissionForms",
                                 {QStringLiteral("Name"), QStringLiteral("Issuer"), QStringLiteral("Signed"),
                                  QStringLiteral("Encrypted"), QStringLiteral("Format")});
  // Automatic sorting would move lines while fill is still adding them. Sorting is done
  // explicitly, after a click on a header and at the end of fill.
  lvSubmissionForms->setSortingEnabled(false);
  auto *bAddCF = Button(c, "bAddCF", "&Add...");
  auto *bDeleteCF = Button(c, "bDeleteCF", "&Delete");
  auto *bRefreshCF = Button(c, "bRefreshCF", "&Refresh");
  (void)bRefreshCF;
  // Forms are made and edited here only when the program was started for that.
  const bool formEditing = FindParamStartingWith(u"/EDIT_SUBMISSION_FORMS") > 0;
  // The three buttons are null without that parameter, so any use of them has to be guarded, as in
  // the selection handler and in Load.
  QPushButton *bCreateCF = formEditing ? Button(c, "bCreateCF", "&Create...") : nullptr;
  QPushButton *bEditCF = formEditing ? Button(c, "bEditCF", "&Edit...") : nullptr;
  QPushButton *bListsForCF = formEditing ? Button(c, "bListsForCF", "&Lists...") : nullptr;
  auto edit = std::make_shared<TCardFilesEdit>();
  // Clicking a column header sorts the lines by it; the line keeps the
  // position of its link in the working list.
  auto sortColumn = std::make_shared<int>(-1);
  auto sortOrder = std::make_shared<Qt::SortOrder>(Qt::AscendingOrder);
  lvSubmissionForms->header()->setSectionsClickable(true);
  // A first click on a column sorts it ascending, a second one descending, a third ascending
  // again. Clicking another column starts with ascending.
  QObject::connect(lvSubmissionForms->header(), &QHeaderView::sectionClicked, page, [=](int Column) {
    *sortOrder = Column == *sortColumn && *sortOrder == Qt::AscendingOrder ? Qt::DescendingOrder : Qt::AscendingOrder;
    *sortColumn = Column;
    lvSubmissionForms->header()->setSortIndicatorShown(true);
    lvSubmissionForms->header()->setSortIndicator(Column, *sortOrder);
    lvSubmissionForms->sortItems(Column, *sortOrder);
  });
  auto fill = [=](int Select) {
    lvSubmissionForms->clear();
    for (int i = 0; i < edit->Count(); ++i) {
      TCardFileLink *l = edit->Link(i);
      auto *item = new TCaselessItem(lvSubmissionForms, {QString::fromStdString(l->GetAStr(1)), Q(l->GetWStr(2)),
                                                         YesNo(l->GetBool(4)), YesNo(l->GetBool(5)),
                                                         Q(CardFileFormatText(l->GetInt(6)))});
      // The row changes with sorting, so the line carries the index of its link. The selection is
      // made by that index before sorting, and the selected item stays current when it moves.
      item->setData(0, Qt::UserRole, i);
      if (i == Select) lvSubmissionForms->setCurrentItem(item);
    }
    if (*sortColumn >= 0) lvSubmissionForms->sortItems(*sortColumn, *sortOrder);
  };
  // Returns the index in the working list and not the row. With the links "b" and "A" sorted by
  // name, the top row is "A" and gives 1.
  auto current = [=] {
    QTreeWidgetItem *item = lvSubmissionForms->currentItem();
    return item ? item->data(0, Qt::UserRole).toInt() : -1;
  };
  QObject::connect(lvSubmissionForms, &QTreeWidget::currentItemChanged, page, [=] {
    bDeleteCF->setEnabled(current() >= 0);
    if (bEditCF) bEditCF->setEnabled(current() >= 0);
  });
  if (formEditing) {
    QObject::connect(bCreateCF, &QPushButton::clicked, page, [=] {
      auto link = std::make_unique<TCardFileLink>();  // never stored
      if (!Services(N).EditSubmissionForm(*link, false)) return;
      fill(edit->Append(std::move(link)));
    });
    QObject::connect(bEditCF, &QPushButton::clicked, page, [=] {
      const int i = current();
      if (i < 0) return;
      TCardFileLink *link = edit->Link(i);
      if (!Services(N).EditSubmissionForm(*link, link->GetBool(8))) return;
      edit->Edited(i);
      fill(i);
    });
    QObject::connect(bListsForCF, &QPushButton::clicked, page, [=] { Services(N).ShowSubmissionFormLists(); });
  }
  QObject::connect(bAddCF, &QPushButton::clicked, page, [=] {
    // Null entries are skipped. If none was added, last stays -1 and the list is redrawn without a
    // selection.
    int last = -1;
    for (auto &l : Services(N).AddSubmissionForms())
      if (l) last = edit->Append(std::move(l));
    fill(last);
  });
  QObject::connect(bDeleteCF, &QPushButton::clicked, page, [=] {
    const int i = current();
    if (i < 0 || !AskYesNoWarning(u"Delete cardfile, permanently")) return;
    edit->Delete(i);
    // The neighbour is chosen in the working list, so in a sorted view the next selection may be
    // some rows away.
    fill(std::min(i, edit->Count() - 1));
  });
  Install(
      D, "tsCardfiles",
      [=] {
        if (TConfigDB *db = Db(N)) edit->Load(*db);
        fill(-1);
        bDeleteCF->setEnabled(false);
        if (bEditCF) bEditCF->setEnabled(false);
      },
      [=] {
        TConfigDB *db = Db(N);
        // Store runs whenever there is a database; the provider is told only if Store returned
        // true.
        if (db && edit->Store(*db) && N.DynamicItems) N.DynamicItems->UpdateDynamicItemProvider(0x986A829A);
      });
}

// ---- Character Sets (XLAT) ----

void XlatPage(TGlobalPrefDlg &D, const TPrefNeighbours &N) {
  QWidget *page = D.Page(QStringLiteral("tsXLAT"));
  if (!page) return;
  QVBoxLayout *c = PageColumn(page);
  auto *lXTables = List(c, "lXTables", {QStringLiteral("Name"), QStringLiteral("IETF name"), QStringLiteral("Custom")});
  auto *bAddXlat = Button(c, "bAddXlat", "&Add...");
  auto *bEditXlat = Button(c, "bEditXlat", "&Edit...");
  auto *bDeleteXlat = Button(c, "bDeleteXlat", "&Delete");
  auto edit = std::make_shared<TXlatTablesEdit>();
  // Filling sets flags and check marks, which raise itemChanged just as a user's click does. The
  // flag keeps those signals from reaching SetVisible.
  auto filling = std::make_shared<bool>(false);
  auto fill = [=](int Select) {
    *filling = true;
    lXTables->clear();
    for (int i = 0; i < edit->Count(); ++i) {
      TCharsetRecord *t = edit->Table(i);
      // The "Custom" column stays blank for tables that cannot be edited, instead of saying no.
      auto *item = new QTreeWidgetItem(
          lXTables, {Q(t->Name), QString::fromStdString(t->Charset), t->CanEdit ? YesNo(true) : QString()});
      item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
      item->setCheckState(0, t->Visible ? Qt::Checked : Qt::Unchecked);
    }
    if (Select >= 0 && Select < lXTables->topLevelItemCount()) lXTables->setCurrentItem(lXTables->topLevelItem(Select));
    *filling = false;
    lXTables->setFocus();
  };
  auto current = [=] { return lXTables->indexOfTopLevelItem(lXTables->currentItem()); };
  auto enable = [=] {
    const int i = current();
    const bool editable = i >= 0 && edit->Table(i)->CanEdit;
    bEditXlat->setEnabled(editable);
    bDeleteXlat->setEnabled(editable);
  };
  QObject::connect(lXTables, &QTreeWidget::currentItemChanged, page, enable);
  QObject::connect(lXTables, &QTreeWidget::itemChanged, page, [=](QTreeWidgetItem *item, int) {
    if (!*filling) edit->SetVisible(lXTables->indexOfTopLevelItem(item), item->checkState(0) == Qt::Checked);
  });
  auto verify = [=](const std::string &Charset) { return edit->VerifyXLAT(Charset); };
  QObject::connect(bAddXlat, &QPushButton::clicked, page, [=] {
    // After the editor has accepted, each byte of the name outside 32 to 126 becomes a space. A
    // two-byte UTF-8 letter thus turns into two spaces.
    std::unique_ptr<TCharsetRecord> t = TXlatTablesEdit::NewTable();
    if (!Services(N).EditXlatTable(*t, true, verify)) return;
    // The character-set name is kept to ASCII.
    for (char &ch : t->Charset)
      if (static_cast<unsigned char>(ch) > 126 || static_cast<unsigned char>(ch) < 32) ch = ' ';
    fill(edit->Add(std::move(t)));
  });
  QObject::connect(bEditXlat, &QPushButton::clicked, page, [=] {
    const int i = current();
    // The order of the tests matters: the index is checked before Table(i) is used, and the editor
    // opens only for a table that may be edited.
    if (i < 0 || !edit->Table(i)->CanEdit || !Services(N).EditXlatTable(*edit->Table(i), false, verify)) return;
    edit->MarkChanged(i);
    fill(i);
  });
  QObject::connect(bDeleteXlat, &QPushButton::clicked, page, [=] {
    const int i = current();
    if (i < 0 || !edit->Table(i)->CanEdit) return;
    if (!AskOkCancel(FormatW(GetLngString(120), {edit->Table(i)->Name}))) return;
    edit->Delete(i);
    // Selects the row above the deleted one: after row 3 that is row 2, after row 0 the new row 0.
    // If the list is now empty, fill selects nothing.
    fill(i > 0 ? i - 1 : 0);
  });
  Install(
      D, "tsXLAT",
      [=] {
        edit->Load(XlatTables());
        fill(-1);
        enable();
      },
      [=] {
        if (edit->Store(XlatTables()) && N.DynamicItems) {
          N.DynamicItems->UpdateDynamicItemProvider(0xE95B52EA);
          N.DynamicItems->UpdateDynamicItemProvider(0xD2176306);
        }
      });
}

// ---- System Hot Keys ----

void HotKeysPage(TGlobalPrefDlg &D, const TPrefNeighbours &N) {
  QWidget *page = D.Page(QStringLiteral("tsHotkeys"));
  if (!page) return;
  QVBoxLayout *c = PageColumn(page);
  auto *lHotKeys = List(c, "lHotKeys", {QStringLiteral("Function"), QStringLiteral("Hotkey")});
  auto *bEditHotKey = Button(c, "bEditHotKey", "&Edit...");
  auto *bClearHotKey = Button(c, "bClearHotKey", "&Clear");
  auto edit = std::make_shared<THotKeysEdit>();
  // Key 0 means that no key is assigned and has a text of its own. Only the low 16 bits of the
  // others go into the shown text.
  auto keyText = [](std::uint32_t Key) {
    return Key == 0 ? Q(GetLngString(434)) : Q(ShortCutToLngText(static_cast<std::uint16_t>(Key), false));
  };
  // The row is read before clear(), which drops the current item. It can be restored by number
  // because this page changes keys but never adds or removes entries.
  auto fill = [=] {
    const int at = lHotKeys->indexOfTopLevelItem(lHotKeys->currentItem());
    lHotKeys->clear();
    for (int i = 0; i < edit->Count(); ++i) new QTreeWidgetItem(lHotKeys, {Q(edit->Entry(i).Name), keyText(edit->Key(i))});
    if (at >= 0) lHotKeys->setCurrentItem(lHotKeys->topLevelItem(at));
  };
  auto current = [=] { return lHotKeys->indexOfTopLevelItem(lHotKeys->currentItem()); };
  auto change = [=] {
    const int i = current();
    if (i < 0) return;
    // The service changes a local copy, so a cancelled dialog leaves the working copy as it was.
    // VerifyHK is handed along so that a key can be checked while the dialog is still open.
    std::uint32_t key = edit->Key(i);
    if (!Services(N).ChangeHotKey(edit->Entry(i).Name, key, [=](std::uint32_t k) { return edit->VerifyHK(k); }))
      return;
    edit->SetKey(i, key);
    fill();
  };
  QObject::connect(bEditHotKey, &QPushButton::clicked, page, change);
  QObject::connect(lHotKeys, &QTreeWidget::itemDoubleClicked, page, change);
  QObject::connect(bClearHotKey, &QPushButton::clicked, page, [=] {
    const int i = current();
    if (i < 0) return;
    // Clearing goes straight to SetKey without VerifyHK, as 0 stands for no key.
    edit->SetKey(i, 0);
    fill();
  });
  Install(
      D, "tsHotkeys",
      [=] {
        if (N.HotKeys) edit->Load(*N.HotKeys);
        fill();
      },
      [=] {
        if (N.HotKeys) edit->Store(*N.HotKeys);
      });
}

}  // namespace

void InstallListPrefPages(TGlobalPrefDlg &Dialog, const TPrefNeighbours &Neighbours) {
  HeadersPage(Dialog, Neighbours);
  CardFilesPage(Dialog, Neighbours);
  XlatPage(Dialog, Neighbours);
  HotKeysPage(Dialog, Neighbours);
}
