/*
 * Builds four pages of the preferences dialog, for view modes, message list tabs, tags and colour
 * groups, and gives each a handler made of a load and a store function. On each page the controls
 * are connected by small functions that share state, in which row i of the list belongs to element
 * i of a vector. Edits mostly wait there until the store function hands them to the config
 * database, the workplace settings or the page services. Some take effect at once: renaming a
 * stored view mode in its line, editing the information tab's bits, and the button that puts a
 * view mode to use.
 */
#include "config/ui/pref_message_list_pages.h"

#include <QButtonGroup>
#include <QKeyEvent>
#include <QScrollBar>
#include <QLineEdit>
#include <QLabel>
#include <QHBoxLayout>
#include <QFontDialog>
#include <QComboBox>
#include <QColorDialog>
#include <QApplication>
#include <QHeaderView>
#include <QListWidget>
#include <QPainter>
#include <QStandardItemModel>
#include <QStyledItemDelegate>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>
#include <functional>
#include <map>
#include <optional>

#include "config/config_db.h"
#include "config/config_db_items.h"
#include "config/pref_general_pages.h"
#include "config/pref_message_list_pages.h"
#include "config/ui/pref_colour_box.h"
#include "config/ui/pref_dialog.h"
#include "config/ui/pref_page_kit.h"
#include "config/window_layout.h"
#include "config/workplace_settings.h"
#include "foundation/message_boxes.h"
#include "foundation/messages.h"
#include "foundation/text_format.h"

namespace {

using namespace pref_kit;

// ---- Colours and fonts ----

// Font style bits: 1 bold, 2 italic, 4 underlined, 8 struck out.
QFont QFontOf(const TPrefTagFont &F) {
  QFont f(Q(F.Name));
  // Qt accepts only point sizes above zero; a size of 0 stands for "not given" and leaves the
  // default size of the font.
  if (F.Size > 0) f.setPointSize(F.Size);
  f.setBold((F.Style & 1) != 0);
  f.setItalic((F.Style & 2) != 0);
  f.setUnderline((F.Style & 4) != 0);
  f.setStrikeOut((F.Style & 8) != 0);
  return f;
}
// Reverse of QFontOf. Qt reports -1 as the point size of a font sized in pixels, which becomes 0
// here. A bold and underlined font gives the style 1 | 4 = 5.
TPrefTagFont TagFontOf(const QFont &F) {
  return {F.family().toStdU16String(), F.pointSize() > 0 ? F.pointSize() : 0,
          (F.bold() ? 1 : 0) | (F.italic() ? 2 : 0) | (F.underline() ? 4 : 0) | (F.strikeOut() ? 8 : 0)};
}

// ---- View Modes ----

struct TViewModesState {
  // These pointers own nothing: the objects belong to the database, to Added or to Kept, and must
  // not be freed while a line still shows them.
  std::vector<TViewMode *> Shown;  // the line's view mode
  // New view modes that have not been written yet; this vector owns them.
  std::vector<std::unique_ptr<TViewMode>> Added;
  // View modes that are no longer in Added, each waiting to be written or removed. One that is in
  // Added is not entered here, because it is written whole or simply dropped.
  std::vector<TViewMode *> Updated, Deleted;
  std::vector<std::unique_ptr<TViewMode>> Kept;  // written, still shown
  // Set while the code itself changes lines, so that the itemChanged signal is not taken for a
  // name typed by the user.
  bool Filling = false;
};

// Additions, edits and deletions collect in TViewModesState, and writePending puts them into the
// database in one go, either from the store function or from the use button. The lambdas copy N
// itself, not the reference, so they stay valid after this function has returned.
void ViewModesPage(TGlobalPrefDlg &D, const TPrefNeighbours &N) {
  QWidget *page = D.Page(QStringLiteral("tsViewModes"));
  if (!page) return;
  QVBoxLayout *c = PageColumn(page);
  auto *lvModes = Add(c, "lvModes", new QListWidget);
  auto *bNewVM = Button(c, "bNewVM", "&New...");
  auto *bNewFromVM = Button(c, "bNewFromVM", "New &from ...");
  auto *bEditVM = Button(c, "bEditVM", "&Edit...");
  auto *bDeleteVM = Button(c, "bDeleteVM", "&Delete");
  auto *bUseVM = Button(c, "bUseVM", "&Use by ...");
  auto *group = new QButtonGroup(page);
  QRadioButton *save[3] = {};
  const char *captions[3] = {"&Ask confirmation for save", "&Ignore changes", "Sa&ve"};
  for (int i = 0; i < 3; ++i) {
    // The button ids 0 to 2 are the values stored in VMSaveMode, so the order of the captions must
    // not change.
    save[i] = Add(c, (std::string("rgVMSaveMode") + std::to_string(i)).c_str(),
                  new QRadioButton(QString::fromUtf8(captions[i])));
    group->addButton(save[i], i);
  }
  // The connected lambdas run long after this function has ended; each holds a share of the state
  // and so keeps it alive.
  auto st = std::make_shared<TViewModesState>();
  // The view mode stored under "-1" can be edited, copied and used, but neither renamed in its
  // line nor deleted.
  auto isGeneric = [](TViewMode *M) { return M->StoredUniqueID() == "-1"; };
  // Appends the line and its pointer together to keep the rows in step with Shown. Callers set
  // Filling first, because changing the flags of an item that is already in the list raises
  // itemChanged.
  auto addLine = [=](TViewMode *M) {
    auto *item = new QListWidgetItem(Q(M->Name()), lvModes);
    if (!isGeneric(M)) item->setFlags(item->flags() | Qt::ItemIsEditable);
    st->Shown.push_back(M);
    return item;
  };
  // Rebuilds the list from the database without losing what is pending: modes in Deleted are left
  // out, and those in Added, which the database does not know yet, follow at the end.
  auto fill = [=] {
    st->Filling = true;
    lvModes->clear();
    st->Shown.clear();
    if (TConfigDB *db = Db(N)) {
      std::vector<TViewMode *> modes;
      db->GetViewModeList(modes, true);
      for (TViewMode *m : modes)
        if (std::find(st->Deleted.begin(), st->Deleted.end(), m) == st->Deleted.end()) addLine(m);
    }
    for (auto &m : st->Added) addLine(m.get());
    if (lvModes->count() > 0) lvModes->setCurrentRow(0);
    st->Filling = false;
  };
  // Gives null when no line is selected or when the row has no entry in Shown. Row changes are
  // also signalled while a line is being taken out, when the list and the vector differ in length
  // for a moment.
  auto current = [=]() -> TViewMode * {
    const int i = lvModes->currentRow();
    return i >= 0 && i < static_cast<int>(st->Shown.size()) ? st->Shown[static_cast<std::size_t>(i)] : nullptr;
  };
  auto enable = [=] {
    TViewMode *m = current();
    bNewFromVM->setEnabled(m != nullptr);
    bEditVM->setEnabled(m != nullptr);
    bDeleteVM->setEnabled(m != nullptr && !isGeneric(m));
    bUseVM->setEnabled(m != nullptr);
  };
  QObject::connect(lvModes, &QListWidget::currentRowChanged, page, enable);
  // A name given in place is written at once.
  QObject::connect(lvModes, &QListWidget::itemChanged, page, [=](QListWidgetItem *item) {
    if (st->Filling) return;
    const int i = lvModes->row(item);
    TConfigDB *db = Db(N);
    if (!db || i < 0 || i >= static_cast<int>(st->Shown.size())) return;
    TViewMode *m = st->Shown[static_cast<std::size_t>(i)];
    // A view mode that is still in Added has nothing in the database to rename, so just the object
    // gets the name and is written with it later. A stored one is renamed in the database now, and
    // the others are told if that changed something.
    const bool added = std::any_of(st->Added.begin(), st->Added.end(), [&](const auto &a) { return a.get() == m; });
    if (added) {
      m->SetName(item->text().toStdU16String());
      return;
    }
    if (RenameViewModeInPlace(*db, *m, item->text().toStdU16String())) Services(N).ViewModesChanged();
  });
  // From is the view mode to copy, or null for a fresh one. When the editor is cancelled the new
  // object is freed on return and no line appears.
  auto addNew = [=](TViewMode *From) {
    TConfigDB *db = Db(N);
    if (!db) return;
    std::unique_ptr<TViewMode> m = db->GetNewViewModeFrom(From);
    m->SetName(NewViewModeName(db->ViewModeCount()));
    if (!Services(N).EditViewMode(*m)) return;
    st->Filling = true;
    QListWidgetItem *item = addLine(m.get());
    st->Filling = false;
    // Moving the unique_ptr does not move the view mode itself, so the pointer that addLine has
    // put into Shown stays valid.
    st->Added.push_back(std::move(m));
    // The line is selected last, when Shown already has its entry, since the row change makes
    // enable look the view mode up.
    lvModes->setCurrentItem(item);
  };
  QObject::connect(bNewVM, &QPushButton::clicked, page, [=] { addNew(nullptr); });
  QObject::connect(bNewFromVM, &QPushButton::clicked, page, [=] {
    if (TViewMode *m = current()) addNew(m);
  });
  QObject::connect(bEditVM, &QPushButton::clicked, page, [=] {
    TViewMode *m = current();
    if (!m || !Services(N).EditViewMode(*m)) return;
    const bool added = std::any_of(st->Added.begin(), st->Added.end(), [&](const auto &a) { return a.get() == m; });
    // The editor has changed the object itself, so what remains is to note it for writing, once
    // however often it is edited. A mode in Added is written anyway.
    if (!added && std::find(st->Updated.begin(), st->Updated.end(), m) == st->Updated.end()) st->Updated.push_back(m);
    // Without the flag the new text would count as a rename in place and be written at once, ahead
    // of the other changes.
    st->Filling = true;
    lvModes->currentItem()->setText(Q(m->Name()));
    st->Filling = false;
  });
  QObject::connect(bDeleteVM, &QPushButton::clicked, page, [=] {
    TViewMode *m = current();
    if (!m || isGeneric(m)) return;
    const int row = lvModes->currentRow();
    const auto it = std::find_if(st->Added.begin(), st->Added.end(), [&](const auto &a) { return a.get() == m; });
    // The line and its pointer go first, because erasing from Added below frees the view mode they
    // refer to.
    st->Shown.erase(st->Shown.begin() + row);
    delete lvModes->takeItem(row);
    // A view mode that was never written just disappears. A stored one waits in Deleted, and its
    // pending update is dropped so that it is not written before being removed.
    if (it != st->Added.end()) st->Added.erase(it);
    else st->Deleted.push_back(m);
    st->Updated.erase(std::remove(st->Updated.begin(), st->Updated.end(), m), st->Updated.end());
    // Selects the line that has moved into the gap, or the last one: after deleting row 3 of 4 the
    // result is min(3, 2) = 2. An empty list gives -1, no selection.
    lvModes->setCurrentRow(std::min(row, lvModes->count() - 1));
  });
  // Writes the pending additions, changes and deletions. An added view mode
  // that the store answers with its own object is shown as that object.
  auto writePending = [=] {
    TConfigDB *db = Db(N);
    // With nothing pending no write is begun, so calling this repeatedly costs nothing.
    if (!db || (st->Added.empty() && st->Updated.empty() && st->Deleted.empty())) return;
    // If the database cannot be opened for writing, the pending lists stay as they are and a later
    // call tries again.
    if (!db->BeginWrite()) return;
    for (TViewMode *m : st->Updated) db->UpdateItem(m);
    if (!st->Updated.empty()) Services(N).UpdateMessageListFrames(1);
    for (TViewMode *m : st->Deleted) db->RemoveItem(m);
    for (auto &m : st->Added) {
      // When the database answers with another object, Shown is pointed to that one and the added
      // object is freed by the clear below. Otherwise the line still shows the added object, so
      // its ownership moves to Kept.
      auto *stored = static_cast<TViewMode *>(db->UpdateItem(m.get()));
      if (stored && stored != m.get()) std::replace(st->Shown.begin(), st->Shown.end(), m.get(), stored);
      else st->Kept.push_back(std::move(m));
    }
    db->EndWrite();
    st->Added.clear();
    st->Updated.clear();
    st->Deleted.clear();
    Services(N).ViewModesChanged();
  };
  QObject::connect(bUseVM, &QPushButton::clicked, page, [=] {
    if (!current()) return;
    writePending();
    // The view mode is looked up anew, because writing may have replaced an added object by the
    // stored one and freed the first.
    if (TViewMode *m = current()) Services(N).UseViewModeBy(*m);
    // Writes whatever became pending while the view mode was being put to use; mostly there is
    // nothing left to do.
    writePending();
    Services(N).ViewModesChanged();
  });
  // The page is loaded on every showing, which is why fill has to respect the pending additions
  // and deletions.
  D.SetPageHandler(QStringLiteral("tsViewModes"), TPrefLoadTime::EveryShow,
                   std::make_unique<TFnPage>(
                       [=] {
                         fill();
                         const int mode = WorkplaceSettings().VMSaveMode;
                         // A stored value outside 0 to 2 falls back to the first choice, asking
                         // for confirmation: 7 checks button 0.
                         save[mode >= 0 && mode <= 2 ? mode : 0]->setChecked(true);
                         enable();
                       },
                       [=] {
                         // The group reports -1 when no button is checked, which is stored as 0.
                         WorkplaceSettings().VMSaveMode = std::max(0, group->checkedId());
                         writePending();
                       }));
}

// ---- Tabs ----

// The restriction of a log-on that keeps the information tab's use bits.
constexpr int kInfoTabRestriction = 101;

// Calls Move with -1 for Ctrl+Up and 1 for Ctrl+Down on the watched widget.
class TCtrlArrowKeys : public QObject {
public:
  TCtrlArrowKeys(QObject *Parent, std::function<void(int)> Move) : QObject(Parent), fMove(std::move(Move)) {}
  // Returning true ends the handling of the key press, so the list does not move its selection a
  // second time. Other keys and events take their normal way. The modifiers must be exactly Ctrl:
  // Ctrl+Shift+Up is not caught.
  bool eventFilter(QObject *Watched, QEvent *Event) override {
    if (Event->type() == QEvent::KeyPress) {
      auto *key = static_cast<QKeyEvent *>(Event);
      if (key->modifiers() == Qt::ControlModifier && (key->key() == Qt::Key_Up || key->key() == Qt::Key_Down)) {
        fMove(key->key() == Qt::Key_Up ? -1 : 1);
        return true;
      }
    }
    return QObject::eventFilter(Watched, Event);
  }

private:
  std::function<void(int)> fMove;
};

struct TTabsState {
  // Copies that belong to the page; the tabs in the database stay untouched until the store
  // function runs.
  std::vector<std::unique_ptr<TMessageListTab>> Tabs;  // index 0 stands for the information tab (nullptr)
  std::vector<std::unique_ptr<TMessageListTab>> Deleted;
};

// Works on copies of the stored tabs, and the order of the lines becomes the stored order. The
// first line, for the information tab, has no copy behind it; its bits live in the view sections
// and are changed there directly.
void TabsPage(TGlobalPrefDlg &D, const TPrefNeighbours &N) {
  QWidget *page = D.Page(QStringLiteral("tsTabs"));
  if (!page) return;
  QVBoxLayout *c = PageColumn(page);
  auto *clbTabs = Add(c, "clbTabs", new QListWidget);
  auto *bNewTab = Button(c, "bNewTab", "&New...");
  auto *bEditTab = Button(c, "bEditTab", "&Edit...");
  auto *bDeleteTab = Button(c, "bDeleteTab", "&Delete");
  auto *bTabUp = Button(c, "bTabUp", "Move &up");
  auto *bTabDown = Button(c, "bTabDown", "Move do&wn");
  c->addWidget(new QLabel(QStringLiteral("Quick search tabs")));
  c->addWidget(new QLabel(QStringLiteral("&Colour:")));
  auto *clQSTab = Add(c, "clQSTab", new TColourBox);
  c->addWidget(new QLabel(QStringLiteral("&Text styling:")));
  auto *eQSText = Add(c, "eQSText", new QLineEdit);
  c->addWidget(new QLabel(QStringLiteral("(use the % sign for the search text)")));
  auto st = std::make_shared<TTabsState>();
  auto lines = [=] {
    std::vector<std::u16string> out;
    for (int i = 0; i < clbTabs->count(); ++i) out.push_back(clbTabs->item(i)->text().toStdU16String());
    return out;
  };
  auto enable = [=] {
    const int i = clbTabs->currentRow();
    bEditTab->setEnabled(i >= 0);
    bDeleteTab->setEnabled(i > 0);
    bTabUp->setEnabled(i > 0);
    bTabDown->setEnabled(i >= 0 && i < clbTabs->count() - 1);
  };
  QObject::connect(clbTabs, &QListWidget::currentRowChanged, page, enable);
  // The selected line and its tab change places with the neighbour; at the ends nothing moves.
  auto moveTab = [=](int Step) {
    const int i = clbTabs->currentRow(), to = i + Step;
    if (i < 0 || to < 0 || to >= clbTabs->count()) return;
    std::swap(st->Tabs[static_cast<std::size_t>(i)], st->Tabs[static_cast<std::size_t>(to)]);
    const QString a = clbTabs->item(i)->text();
    clbTabs->item(i)->setText(clbTabs->item(to)->text());
    clbTabs->item(to)->setText(a);
    clbTabs->setCurrentRow(to);
  };
  QObject::connect(bNewTab, &QPushButton::clicked, page, [=] {
    auto tab = std::make_unique<TMessageListTab>();
    // The suggested name is worked out from the names in the list, so tabs that are not stored yet
    // are counted as well.
    tab->SetNameW(NewTabName(lines()));
    if (!Services(N).EditMessageListTab(*tab)) return;
    // Marks the tab as not stored, which the delete button reads later to decide whether the
    // database has to be told.
    tab->StoredID = DCS_NO_ID;
    new QListWidgetItem(Q(tab->NameW()), clbTabs);
    st->Tabs.push_back(std::move(tab));
    clbTabs->setCurrentRow(clbTabs->count() - 1);
  });
  // D is taken by reference for the restriction check. With page as the context object the
  // connection ends when the page is destroyed.
  QObject::connect(bEditTab, &QPushButton::clicked, page, [=, &D] {
    const int i = clbTabs->currentRow();
    if (i == 0) {
      // The information tab: only its three use bits.
      std::int32_t &stored = ViewSections().Log.InfoTab;
      int bits = stored & 7;
      // The editor comes first and the restriction second: under a restriction the bits can be
      // looked at, but the result is dropped.
      if (!Services(N).EditInformationTab(bits) || D.Restricted(kInfoTabRestriction)) return;
      // Replaces the three lowest bits and keeps the rest: with 21 stored and 2 chosen the result
      // is 16 | 2 = 18. This is in force immediately and does not wait for the store function.
      stored = (stored & ~7) | (bits & 7);
      Services(N).UpdateMessageListFrames(8);
      return;
    }
    if (i < 0 || !Services(N).EditMessageListTab(*st->Tabs[static_cast<std::size_t>(i)])) return;
    clbTabs->item(i)->setText(Q(st->Tabs[static_cast<std::size_t>(i)]->NameW()));
  });
  // Goes through the button, because click() does nothing while the button is disabled.
  QObject::connect(clbTabs, &QListWidget::itemDoubleClicked, page, [=] { bEditTab->click(); });
  QObject::connect(bDeleteTab, &QPushButton::clicked, page, [=] {
    const int i = clbTabs->currentRow();
    if (i <= 0) return;
    std::unique_ptr<TMessageListTab> tab = std::move(st->Tabs[static_cast<std::size_t>(i)]);
    st->Tabs.erase(st->Tabs.begin() + i);
    delete clbTabs->takeItem(i);
    // Just the tabs that have a stored id are kept for the database. One made on this page is
    // freed here and leaves no trace.
    if (tab->StoredID != DCS_NO_ID && tab->StoredID != 0) st->Deleted.push_back(std::move(tab));
    clbTabs->setCurrentRow(std::min(i, clbTabs->count() - 1));
  });
  // Ctrl+Up and Ctrl+Down move the selected line like the buttons.
  clbTabs->installEventFilter(new TCtrlArrowKeys(clbTabs, [=](int Step) { moveTab(Step); }));
  for (auto [button, by] : {std::pair{bTabUp, -1}, std::pair{bTabDown, 1}})
    QObject::connect(button, &QPushButton::clicked, page, [=, step = by] { moveTab(step); });
  // Loaded once, on the first showing; loading again would replace the edited copies by the stored
  // tabs.
  D.SetPageHandler(QStringLiteral("tsTabs"), TPrefLoadTime::FirstShow,
                   std::make_unique<TFnPage>(
                       [=] {
                         clbTabs->clear();
                         st->Tabs.clear();
                         // The empty entry matches the information line added below, so that the
                         // copies start at index 1 in both the list and the vector.
                         st->Tabs.push_back(nullptr);
                         clQSTab->SetColour(static_cast<std::uint32_t>(WorkplaceSettings().QuickSearchTabColor));
                         eQSText->setText(Q(WorkplaceSettings().QuickSearchStyle));
                         new QListWidgetItem(QStringLiteral("< Information >"), clbTabs);
                         if (TConfigDB *db = Db(N))
                           for (int i = 0; i < db->MsgListTabCount(); ++i)
                             if (TMessageListTab *t = db->GetMLTab(i)) {
                               auto clone = std::make_unique<TMessageListTab>();
                               // Editing then changes the copy, and leaving the dialog without
                               // storing costs the database nothing.
                               clone->Assign(t);
                               new QListWidgetItem(Q(clone->NameW()), clbTabs);
                               st->Tabs.push_back(std::move(clone));
                             }
                         enable();
                       },
                       [=] {
                         TConfigDB *db = Db(N);
                         if (!db) return;
                         // The database gets plain pointers in line order, without the empty entry
                         // of the information tab. The page still owns the objects.
                         std::vector<TMessageListTab *> tabs, deleted;
                         for (auto &t : st->Tabs)
                           if (t) tabs.push_back(t.get());
                         for (auto &t : st->Deleted) deleted.push_back(t.get());
                         db->UpdateMLTabs(tabs, deleted);
                         Services(N).UpdateMessageListFrames(8);
                         WorkplaceSettings().QuickSearchTabColor = static_cast<std::int32_t>(clQSTab->Colour());
                         WorkplaceSettings().QuickSearchStyle = eQSText->text().toStdU16String();
                       }));
}

// ---- Colour Groups ----

// The lines of the colour-group list as the message list draws its groups:
// in the message-list font, in the group's colours and font style for the
// line's state, the name in the width of the header's first section (from 2
// pixels in, ended with an ellipsis), the handle 4 pixels right of it.
class TColourGroupDelegate : public QStyledItemDelegate {
public:
  // The list, as parent, frees the delegate; setItemDelegate does not take ownership. Groups is
  // shared with the page, so lines are drawn from its current contents, and ListFont is called at
  // each drawing so that a changed font shows without a new delegate.
  TColourGroupDelegate(QListWidget *List, QHeaderView *Header, std::shared_ptr<std::vector<TPrefColourGroup>> Groups,
                       std::function<QFont()> ListFont)
      : QStyledItemDelegate(List),
        fList(List),
        fHeader(Header),
        fGroups(std::move(Groups)),
        fFont(std::move(ListFont)) {}

  void paint(QPainter *P, const QStyleOptionViewItem &Option, const QModelIndex &Index) const override {
    const int row = Index.row();
    if (row < 0 || row >= static_cast<int>(fGroups->size())) return;
    const TPrefColourGroup &g = (*fGroups)[static_cast<std::size_t>(row)];
    const bool selected = (Option.state & QStyle::State_Selected) != 0;
    // The look depends on the selection and on whether the list has the focus, so the same group
    // can be drawn in different colours.
    const TColourGroupLook look = ColourGroupLook(g, ColourGroupLineState(selected, fList->hasFocus()));
    QFont f = fFont();
    f.setBold((look.Style & fsBold) != 0);
    f.setItalic((look.Style & fsItalic) != 0);
    f.setUnderline((look.Style & fsUnderline) != 0);
    const QRect r = Option.rect;
    // The painter goes on to the next line, so its font and pen are put back at the end.
    P->save();
    P->fillRect(r, QColourOf(look.Back));
    P->setFont(f);
    P->setPen(QColourOf(look.Text));
    const QFontMetrics m(f);
    const int nameWidth = fHeader->sectionSize(0);
    // With a first section of 200 pixels the name takes 198 pixels from x = 2, and the handle
    // starts at x = 204. The maximum with 0 prevents negative widths when a section is very
    // narrow.
    const QRect nameRect(r.left() + 2, r.top(), std::max(0, nameWidth - 2), r.height());
    P->drawText(nameRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                m.elidedText(Q(g.Name), Qt::ElideRight, nameRect.width()));
    const QRect handleRect(r.left() + nameWidth + 4, r.top(), std::max(0, r.width() - nameWidth - 4), r.height());
    P->drawText(handleRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, Q(g.Handle));
    P->restore();
  }
  QSize sizeHint(const QStyleOptionViewItem &Option, const QModelIndex &Index) const override {
    QSize s = QStyledItemDelegate::sizeHint(Option, Index);
    // The height follows the current list font; the width remains the one Qt works out.
    s.setHeight(ColourGroupLineHeight(QFontMetrics(fFont()).height()));
    return s;
  }

private:
  QListWidget *fList;
  QHeaderView *fHeader;
  std::shared_ptr<std::vector<TPrefColourGroup>> fGroups;
  std::function<QFont()> fFont;
};

// Edits a copy of the colour groups, which goes back as a whole, and only if something was
// changed. The vector is shared with the delegate, so it has to be altered in place and not
// exchanged for another one.
void ColourGroupsPage(TGlobalPrefDlg &D, const TPrefNeighbours &N) {
  QWidget *page = D.Page(QStringLiteral("tsColGroups"));
  if (!page) return;
  QVBoxLayout *c = PageColumn(page);
  // The header over the list: its first section is the width of the names.
  auto *hList = Add(c, "hList", new QHeaderView(Qt::Horizontal));
  // A model without rows: it exists to give the header its two sections, and it belongs to the
  // header.
  auto *hModel = new QStandardItemModel(0, 2, hList);
  hModel->setHorizontalHeaderLabels({QStringLiteral("Name"), QStringLiteral("Handle")});
  hList->setModel(hModel);
  hList->resizeSection(0, 200);
  auto *lCGList = Add(c, "lCGList", new QListWidget);
  auto *bNewCG = Button(c, "bNewCG", "&New...");
  auto *bEditCG = Button(c, "bEditCG", "&Edit...");
  auto *bDeleteCG = Button(c, "bDeleteCG", "&Delete");
  auto groups = std::make_shared<std::vector<TPrefColourGroup>>();
  auto changed = std::make_shared<bool>(false);
  // Asked anew on each call. The style is left at 0, because the delegate sets bold, italic and
  // underline from the group; with no font name given, the application font is used.
  auto listFont = [=] {
    TPrefPageServices &s = Services(N);
    TPrefTagFont f{s.MessageListFontName(), s.MessageListFontSize(), 0};
    return f.Name.empty() ? QApplication::font() : QFontOf(f);
  };
  lCGList->setItemDelegate(new TColourGroupDelegate(lCGList, hList, groups, listFont));
  // The width of the names is read from the header while drawing, so dragging the section must
  // cause the list to be redrawn.
  QObject::connect(hList, &QHeaderView::sectionResized, lCGList, [lCGList] { lCGList->viewport()->update(); });
  // Rebuilds all lines from the vector. Select is the row to select afterwards; -1 or a row past
  // the end selects none.
  auto fill = [=](int Select) {
    lCGList->clear();
    for (const TPrefColourGroup &g : *groups) {
      auto *item = new QListWidgetItem(Q(g.Name) + QStringLiteral("    ") + Q(g.Handle), lCGList);
      item->setForeground(QColourOf(g.TextColour));
      item->setBackground(QColourOf(g.BackColour));
    }
    if (Select >= 0 && Select < lCGList->count()) lCGList->setCurrentRow(Select);
  };
  auto enable = [=] {
    const int i = lCGList->currentRow();
    bEditCG->setEnabled(i >= 0);
    bDeleteCG->setEnabled(i >= 0 && CanDeleteColourGroup(i));
  };
  QObject::connect(lCGList, &QListWidget::currentRowChanged, page, enable);
  // The handle check: the other groups' identifiers are taken.
  auto checkFor = [=](int Self) {
    // Self is the group being edited, which may keep its own handle; -1 matches no index, so a new
    // handle is checked against all groups. The result is 0 for an accepted handle, otherwise the
    // number of the message just shown.
    return [=](const std::u16string &Handle, std::uint32_t &Id) {
      std::vector<std::uint32_t> others;
      for (int k = 0; k < static_cast<int>(groups->size()); ++k)
        if (k != Self) others.push_back((*groups)[static_cast<std::size_t>(k)].Id);
      const int refusal = CheckColourGroupHandle(Handle, others, Id);
      if (refusal == 913) ErrorBox(FormatW(GetLngString(913), {Handle}));
      else if (refusal != 0) ErrorBox(GetLngString(refusal));
      return refusal;
    };
  };
  QObject::connect(bNewCG, &QPushButton::clicked, page, [=] {
    TPrefColourGroup g;
    if (!Services(N).EditColourGroup(g, true, checkFor(-1))) return;
    std::uint32_t id = 0;
    // This second call, with no other groups to compare, is there for the identifier, since the
    // one found during editing is not passed back.
    if (CheckColourGroupHandle(g.Handle, {}, id) != 0) return;
    g.Id = id;
    groups->push_back(g);
    *changed = true;
    fill(static_cast<int>(groups->size()) - 1);
  });
  QObject::connect(bEditCG, &QPushButton::clicked, page, [=] {
    const int i = lCGList->currentRow();
    if (i < 0) return;
    // The editor works on a copy, so cancelling leaves the group in the list unchanged.
    TPrefColourGroup g = (*groups)[static_cast<std::size_t>(i)];
    if (!Services(N).EditColourGroup(g, false, checkFor(i))) return;
    // The handle of a group stays.
    g.Handle = (*groups)[static_cast<std::size_t>(i)].Handle;
    // The identifier is put back together with the handle it was derived from, whatever the editor
    // did to the copy.
    g.Id = (*groups)[static_cast<std::size_t>(i)].Id;
    (*groups)[static_cast<std::size_t>(i)] = g;
    *changed = true;
    fill(i);
  });
  QObject::connect(bDeleteCG, &QPushButton::clicked, page, [=] {
    const int i = lCGList->currentRow();
    if (!CanDeleteColourGroup(i) || i >= static_cast<int>(groups->size())) return;
    if (!AskOkCancel(FormatW(GetLngString(916), {(*groups)[static_cast<std::size_t>(i)].Name}))) return;
    groups->erase(groups->begin() + i);
    *changed = true;
    // The selection stays on the same row or moves to the new last one; if no group is left the
    // result is -1.
    fill(std::min(i, static_cast<int>(groups->size()) - 1));
  });
  D.SetPageHandler(QStringLiteral("tsColGroups"), TPrefLoadTime::FirstShow,
                   std::make_unique<TFnPage>(
                       [=] {
                         *groups = Services(N).ColourGroups();
                         fill(-1);
                         // Called directly, because with no line selected there need not be a row
                         // change that would set the buttons.
                         enable();
                       },
                       [=] {
                         if (*changed) Services(N).StoreColourGroups(*groups);
                       }));
}

// ---- Message Tags ----

struct TTagsState {
  std::vector<std::u16string> Names;
  // WasIgnored holds the mark as first read, Ignored the one shown now; the store function writes
  // the difference.
  std::map<std::u16string, bool> Ignored, WasIgnored;  // by name
  std::map<std::u16string, TPrefTagOwnColours> Own;   // by name
  // Tags taken off the list here. The tag manager still has them until the store function passes
  // them on.
  std::vector<std::u16string> Removed;
  // Empty as long as tags use the font of the message list.
  std::optional<TPrefTagFont> Font;
};

// Colours, font, ignore marks and removals wait in the controls and in TTagsState for the store
// function. Creating or editing a tag goes through EditTagLabel instead, after which the list is
// filled again from the tag manager.
void TagsPage(TGlobalPrefDlg &D, const TPrefNeighbours &N) {
  QWidget *page = D.Page(QStringLiteral("tsTags"));
  if (!page) return;
  QVBoxLayout *c = PageColumn(page);
  auto colourBox = [&](const char *Name, const char *Label) {
    c->addWidget(new QLabel(QString::fromUtf8(Label)));
    return Add(c, Name, new TColourBox);
  };
  auto *cbMainTagColor = colourBox("cbMainTagColor", "Primary highlight colour:");
  auto *cbMainTextTagColor = colourBox("cbMainTextTagColor", "Primary text colour:");
  auto *cbSecTagColor = colourBox("cbSecTagColor", "Secondary highlight colour:");
  auto *cbSecTextTagColor = colourBox("cbSecTextTagColor", "Secondary text colour:");
  auto *samples = new QHBoxLayout;
  c->addLayout(samples);
  auto sample = [&](const char *Name, const char *Text) {
    auto *l = new QLabel(QString::fromUtf8(Text));
    l->setObjectName(QString::fromLatin1(Name));
    // A label paints its Window colour only with this set; otherwise the highlight colour would
    // not show in the samples.
    l->setAutoFillBackground(true);
    l->setMargin(2);
    samples->addWidget(l);
    return l;
  };
  QLabel *primary[] = {sample("lSampleImportant", "Important"), sample("lSampleMusic", "Music")};
  QLabel *secondary[] = {sample("lSampleFriends", "Friends"), sample("lSampleLinks", "Links")};
  auto *etagFont = Add(c, "etagFont", new QLineEdit);
  etagFont->setReadOnly(true);
  auto *bTagFont = Button(c, "bTagFont", "Change font...");
  auto *xtTags = Add(c, "xtTags", new QListWidget);
  auto *bNewTag = Button(c, "bNewTag", "&New...");
  auto *bEditTag = Button(c, "bEditTag", "&Edit...");
  auto *bRemoveTag = Button(c, "bRemoveTag", "&Remove");
  auto *bIgnoreTag = Button(c, "bIgnoreTag", "&Ignore");
  auto st = std::make_shared<TTagsState>();

  auto listFont = [=] {
    TPrefPageServices &s = Services(N);
    TPrefTagFont f{s.MessageListFontName(), s.MessageListFontSize(), s.MessageListFontStyle()};
    if (f.Name.empty()) f = TagFontOf(QApplication::font());
    return f;
  };
  auto tagFont = [=] { return QFontOf(st->Font ? *st->Font : listFont()); };
  // Lines alternate between the primary and the secondary colour pair, a
  // tag's own colours override them; an ignored tag is struck out.
  auto paint = [=](int i) {
    QListWidgetItem *item = xtTags->item(i);
    const std::u16string &name = st->Names[static_cast<std::size_t>(i)];
    QFont f = tagFont();
    // Replaces the strike-out of the font itself, so that in this list a struck-out name means
    // just one thing, an ignored tag.
    f.setStrikeOut(st->Ignored[name]);
    item->setFont(f);
    // Rows 0, 2 and 4 take the primary pair, rows 1 and 3 the secondary one. The pair depends on
    // the place and not on the tag, so a tag's colours can change when one above it goes.
    const bool even = i % 2 == 0;
    const TPrefTagOwnColours own = st->Own[name];
    item->setBackground(QColourOf(TagLineColour(own.Back, (even ? cbMainTagColor : cbSecTagColor)->Colour())));
    item->setForeground(
        QColourOf(TagLineColour(own.Text, (even ? cbMainTextTagColor : cbSecTextTagColor)->Colour())));
  };
  auto paintAll = [=] {
    const QFont f = tagFont();
    auto colour = [](QLabel *L, TColourBox *Back, TColourBox *Text, const QFont &F) {
      QPalette p = L->palette();
      p.setColor(QPalette::Window, QColourOf(Back->Colour()));
      p.setColor(QPalette::WindowText, QColourOf(Text->Colour()));
      L->setPalette(p);
      L->setFont(F);
    };
    for (QLabel *l : primary) colour(l, cbMainTagColor, cbMainTextTagColor, f);
    for (QLabel *l : secondary) colour(l, cbSecTagColor, cbSecTextTagColor, f);
    etagFont->setText(st->Font ? Q(st->Font->Name) : QStringLiteral("< default >"));
    for (int i = 0; i < xtTags->count(); ++i) paint(i);
  };
  auto enable = [=] {
    const bool focused = xtTags->currentRow() >= 0;
    bEditTag->setEnabled(focused);
    bRemoveTag->setEnabled(focused);
    bIgnoreTag->setEnabled(focused);
  };
  // The tags the tag manager knows, without those removed here, sorted by
  // name; Focus is focused when it is among them.
  auto fill = [=](const std::u16string &Focus) {
    // Clearing and filling would otherwise signal row changes half-way through. As enable is not
    // called by signal then, it is called at the end.
    const QSignalBlocker block(xtTags);
    xtTags->clear();
    st->Names.clear();
    for (const std::u16string &t : Services(N).TagNames())
      if (std::find(st->Removed.begin(), st->Removed.end(), t) == st->Removed.end()) st->Names.push_back(t);
    // Compares character codes, so capitals come before small letters: "Work" stands before
    // "home".
    std::sort(st->Names.begin(), st->Names.end());
    TConfigDB *db = Db(N);
    for (std::size_t i = 0; i < st->Names.size(); ++i) {
      const std::u16string &name = st->Names[i];
      new QListWidgetItem(QStringLiteral(" ") + Q(name), xtTags);
      // The stored mark is read just the first time a tag is seen. Reading it at each filling
      // would undo marks changed on this page but not stored yet.
      if (!st->WasIgnored.contains(name)) st->WasIgnored[name] = st->Ignored[name] = db && TagIgnored(*db, name);
      // Own colours are read again at every filling, since editing a tag may have changed them.
      st->Own[name] = db ? TagOwnColours(*db, name) : TPrefTagOwnColours{};
      paint(static_cast<int>(i));
      if (!Focus.empty() && name == Focus) xtTags->setCurrentRow(static_cast<int>(i));
    }
    enable();
  };
  for (TColourBox *box : {cbMainTagColor, cbMainTextTagColor, cbSecTagColor, cbSecTextTagColor})
    QObject::connect(box, &QComboBox::currentIndexChanged, page, [=] { paintAll(); });
  QObject::connect(xtTags, &QListWidget::currentRowChanged, page, [=] { enable(); });
  QObject::connect(bIgnoreTag, &QPushButton::clicked, page, [=] {
    const int i = xtTags->currentRow();
    if (i < 0) return;
    // The reference points into the map, so paint already sees the switched mark.
    bool &mark = st->Ignored[st->Names[static_cast<std::size_t>(i)]];
    mark = !mark;
    paint(i);
  });
  QObject::connect(bTagFont, &QPushButton::clicked, page, [=] {
    bool ok = false;
    const QFont chosen = QFontDialog::getFont(&ok, tagFont(), page);
    // On cancel the earlier choice stays, including the case that no own font was set.
    if (ok) st->Font = TagFontOf(chosen);
    paintAll();
  });
  auto edit = [=](const std::u16string &Tag) {
    TConfigDB *db = Db(N);
    if (!db) return;
    const int row = xtTags->currentRow();
    const int scroll = xtTags->verticalScrollBar()->value();
    if (std::optional<std::u16string> name = EditTagLabel(*db, Tag, Services(N))) {
      // A removed tag that is given again under the same name must leave this list, or fill would
      // hide it and the store function would remove it.
      std::erase(st->Removed, *name);
      fill(*name);
      // Filling resets the scroll position. It is put back when an edited tag has kept its row;
      // after a new name has moved it, the old position could hide it.
      if (!Tag.empty() && xtTags->currentRow() == row) xtTags->verticalScrollBar()->setValue(scroll);
    }
    xtTags->setFocus();
  };
  QObject::connect(bNewTag, &QPushButton::clicked, page, [=] { edit(u""); });
  QObject::connect(bEditTag, &QPushButton::clicked, page, [=] {
    const int i = xtTags->currentRow();
    if (i >= 0) edit(st->Names[static_cast<std::size_t>(i)]);
  });
  QObject::connect(bRemoveTag, &QPushButton::clicked, page, [=] {
    const int i = xtTags->currentRow();
    if (i < 0) return;
    const std::u16string name = st->Names[static_cast<std::size_t>(i)];
    if (!AskOkCancel(FormatW(GetLngString(3551), {name}))) return;
    st->Removed.push_back(name);
    fill(u"");
  });
  D.SetPageHandler(QStringLiteral("tsTags"), TPrefLoadTime::FirstShow,
                   std::make_unique<TFnPage>(
                       [=] {
                         TConfigDB *db = Db(N);
                         const TPrefTagColours colours = db ? LoadTagColours(*db->TagColors()) : TPrefTagColours{};
                         cbMainTagColor->SetColour(colours.Primary);
                         cbSecTagColor->SetColour(colours.Secondary);
                         cbMainTextTagColor->SetColour(colours.PrimaryText);
                         cbSecTextTagColor->SetColour(colours.SecondaryText);
                         // The font must be set before fill, which draws each line with it.
                         st->Font = colours.Font;
                         fill(u"");
                         xtTags->setCurrentRow(-1);
                         // Fill colours just the lines; this also brings the samples and the font
                         // field up to date.
                         paintAll();
                       },
                       [=] {
                         TConfigDB *db = Db(N);
                         if (!db) return;
                         TPrefTagColours colours{cbMainTagColor->Colour(), cbSecTagColor->Colour(),
                                                 cbMainTextTagColor->Colour(), cbSecTextTagColor->Colour(),
                                                 st->Font};
                         // The result says what has to be refreshed in the message lists; 0 means
                         // no refresh is needed.
                         const std::uint32_t bits = StoreTagColours(*db->TagColors(), colours, listFont());
                         if (bits) Services(N).UpdateMessageListFrames(bits);
                         // A mark switched twice equals the one first read and is not written.
                         for (const auto &[name, mark] : st->Ignored)
                           if (mark != st->WasIgnored[name]) SetTagIgnored(*db, name, mark);
                         Services(N).TagSettingsChanged();
                         Services(N).RefreshTagDisplay();
                         // Removal comes last, after the marks have been written and the displays
                         // refreshed, and is skipped when no tag was taken off.
                         if (!st->Removed.empty()) Services(N).RemoveTags(RemovedTagsText(st->Removed));
                       }));
}

}  // namespace

// The four pages share no state, and one that the dialog does not have is passed over by its
// function. The neighbours are copied into the lambdas, so the caller's structure may go, but what
// its pointers refer to must live as long as the pages are used.
void InstallMessageListPrefPages(TGlobalPrefDlg &Dialog, const TPrefNeighbours &Neighbours) {
  ViewModesPage(Dialog, Neighbours);
  TabsPage(Dialog, Neighbours);
  TagsPage(Dialog, Neighbours);
  ColourGroupsPage(Dialog, Neighbours);
}
