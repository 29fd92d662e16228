#include "config/ui/pref_message_list_pages.h"

#include <QButtonGroup>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

#include "config/config_db.h"
#include "config/config_db_items.h"
#include "config/pref_general_pages.h"
#include "config/pref_message_list_pages.h"
#include "config/ui/pref_dialog.h"
#include "config/workplace_settings.h"
#include "foundation/message_boxes.h"
#include "foundation/messages.h"
#include "foundation/text_format.h"

namespace {

QString Q(const std::u16string &s) { return QString::fromStdU16String(s); }

QVBoxLayout *PageColumn(QWidget *Page) {
  auto *outer = static_cast<QVBoxLayout *>(Page->layout());
  auto *scroll = new QScrollArea(Page);
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  auto *inner = new QWidget(scroll);
  auto *column = new QVBoxLayout(inner);
  column->setContentsMargins(0, 0, 0, 0);
  scroll->setWidget(inner);
  outer->insertWidget(outer->count() - 1, scroll, 1);
  return column;
}
template <class W> W *Add(QVBoxLayout *Column, const char *Name, W *Widget) {
  Widget->setObjectName(QString::fromLatin1(Name));
  Column->addWidget(Widget);
  return Widget;
}
QPushButton *Button(QVBoxLayout *C, const char *Name, const char *Caption) {
  return Add(C, Name, new QPushButton(QString::fromUtf8(Caption)));
}
TPrefPageServices &Services(const TPrefNeighbours &N) {
  static TPrefPageServices none;
  return N.PageServices ? *N.PageServices : none;
}
TConfigDB *Db(const TPrefNeighbours &N) { return N.ConfigDB ? N.ConfigDB : GetConfigDB(); }

class TFnPage : public TPrefPageHandler {
public:
  TFnPage(std::function<void()> L, std::function<void()> S) : fLoad(std::move(L)), fStore(std::move(S)) {}
  void Load(TGlobalPrefDlg &) override { fLoad(); }
  void Store(TGlobalPrefDlg &) override { fStore(); }

private:
  std::function<void()> fLoad, fStore;
};

// ---- View Modes ----

struct TViewModesState {
  std::vector<TViewMode *> Shown;  // the line's view mode
  std::vector<std::unique_ptr<TViewMode>> Added;
  std::vector<TViewMode *> Updated, Deleted;
  bool Filling = false;
};

void ViewModesPage(TGlobalPrefDlg &D, const TPrefNeighbours &N) {
  QWidget *page = D.Page(QStringLiteral("tsViewModes"));
  if (!page) return;
  QVBoxLayout *c = PageColumn(page);
  auto *lvModes = Add(c, "lvModes", new QListWidget);
  auto *bNewVM = Button(c, "bNewVM", "&New...");
  auto *bNewFromVM = Button(c, "bNewFromVM", "New &from ...");
  auto *bEditVM = Button(c, "bEditVM", "&Edit...");
  auto *bDeleteVM = Button(c, "bDeleteVM", "&Delete");
  auto *group = new QButtonGroup(page);
  QRadioButton *save[3] = {};
  const char *captions[3] = {"&Ask confirmation for save", "&Ignore changes", "Sa&ve"};
  for (int i = 0; i < 3; ++i) {
    save[i] = Add(c, (std::string("rgVMSaveMode") + std::to_string(i)).c_str(),
                  new QRadioButton(QString::fromUtf8(captions[i])));
    group->addButton(save[i], i);
  }
  auto st = std::make_shared<TViewModesState>();
  auto isGeneric = [](TViewMode *M) { return M->StoredUniqueID() == "-1"; };
  auto addLine = [=](TViewMode *M) {
    auto *item = new QListWidgetItem(Q(M->Name()), lvModes);
    if (!isGeneric(M)) item->setFlags(item->flags() | Qt::ItemIsEditable);
    st->Shown.push_back(M);
    return item;
  };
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
  auto current = [=]() -> TViewMode * {
    const int i = lvModes->currentRow();
    return i >= 0 && i < static_cast<int>(st->Shown.size()) ? st->Shown[static_cast<std::size_t>(i)] : nullptr;
  };
  auto enable = [=] {
    TViewMode *m = current();
    bNewFromVM->setEnabled(m != nullptr);
    bEditVM->setEnabled(m != nullptr);
    bDeleteVM->setEnabled(m != nullptr && !isGeneric(m));
  };
  QObject::connect(lvModes, &QListWidget::currentRowChanged, page, enable);
  // A name given in place is written at once.
  QObject::connect(lvModes, &QListWidget::itemChanged, page, [=](QListWidgetItem *item) {
    if (st->Filling) return;
    const int i = lvModes->row(item);
    TConfigDB *db = Db(N);
    if (!db || i < 0 || i >= static_cast<int>(st->Shown.size())) return;
    TViewMode *m = st->Shown[static_cast<std::size_t>(i)];
    const bool added = std::any_of(st->Added.begin(), st->Added.end(), [&](const auto &a) { return a.get() == m; });
    if (added) {
      m->SetName(item->text().toStdU16String());
      return;
    }
    if (RenameViewModeInPlace(*db, *m, item->text().toStdU16String())) Services(N).ViewModesChanged();
  });
  auto addNew = [=](TViewMode *From) {
    TConfigDB *db = Db(N);
    if (!db) return;
    std::unique_ptr<TViewMode> m = db->GetNewViewModeFrom(From);
    m->SetName(NewViewModeName(db->ViewModeCount()));
    if (!Services(N).EditViewMode(*m)) return;
    st->Filling = true;
    QListWidgetItem *item = addLine(m.get());
    st->Filling = false;
    st->Added.push_back(std::move(m));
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
    if (!added && std::find(st->Updated.begin(), st->Updated.end(), m) == st->Updated.end()) st->Updated.push_back(m);
    st->Filling = true;
    lvModes->currentItem()->setText(Q(m->Name()));
    st->Filling = false;
  });
  QObject::connect(bDeleteVM, &QPushButton::clicked, page, [=] {
    TViewMode *m = current();
    if (!m || isGeneric(m)) return;
    const int row = lvModes->currentRow();
    const auto it = std::find_if(st->Added.begin(), st->Added.end(), [&](const auto &a) { return a.get() == m; });
    st->Shown.erase(st->Shown.begin() + row);
    delete lvModes->takeItem(row);
    if (it != st->Added.end()) st->Added.erase(it);
    else st->Deleted.push_back(m);
    st->Updated.erase(std::remove(st->Updated.begin(), st->Updated.end(), m), st->Updated.end());
    lvModes->setCurrentRow(std::min(row, lvModes->count() - 1));
  });
  D.SetPageHandler(QStringLiteral("tsViewModes"), TPrefLoadTime::EveryShow,
                   std::make_unique<TFnPage>(
                       [=] {
                         fill();
                         const int mode = WorkplaceSettings().VMSaveMode;
                         save[mode >= 0 && mode <= 2 ? mode : 0]->setChecked(true);
                         enable();
                       },
                       [=] {
                         WorkplaceSettings().VMSaveMode = std::max(0, group->checkedId());
                         TConfigDB *db = Db(N);
                         if (!db || (st->Added.empty() && st->Updated.empty() && st->Deleted.empty())) return;
                         if (!db->BeginWrite()) return;
                         for (TViewMode *m : st->Updated) db->UpdateItem(m);
                         if (!st->Updated.empty()) Services(N).UpdateMessageListFrames(1);
                         for (TViewMode *m : st->Deleted) db->RemoveItem(m);
                         for (auto &m : st->Added) db->UpdateItem(m.get());
                         db->EndWrite();
                         st->Added.clear();
                         st->Updated.clear();
                         st->Deleted.clear();
                         Services(N).ViewModesChanged();
                       }));
}

// ---- Tabs ----

struct TTabsState {
  std::vector<std::unique_ptr<TMessageListTab>> Tabs;  // index 0 stands for the information tab (nullptr)
  std::vector<std::unique_ptr<TMessageListTab>> Deleted;
};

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
  auto st = std::make_shared<TTabsState>();
  auto lines = [=] {
    std::vector<std::u16string> out;
    for (int i = 0; i < clbTabs->count(); ++i) out.push_back(clbTabs->item(i)->text().toStdU16String());
    return out;
  };
  auto enable = [=] {
    const int i = clbTabs->currentRow();
    bEditTab->setEnabled(i > 0);
    bDeleteTab->setEnabled(i > 0);
    bTabUp->setEnabled(i > 0);
    bTabDown->setEnabled(i >= 0 && i < clbTabs->count() - 1);
  };
  QObject::connect(clbTabs, &QListWidget::currentRowChanged, page, enable);
  QObject::connect(bNewTab, &QPushButton::clicked, page, [=] {
    auto tab = std::make_unique<TMessageListTab>();
    tab->SetNameW(NewTabName(lines()));
    if (!Services(N).EditMessageListTab(*tab)) return;
    tab->StoredID = DCS_NO_ID;
    new QListWidgetItem(Q(tab->NameW()), clbTabs);
    st->Tabs.push_back(std::move(tab));
    clbTabs->setCurrentRow(clbTabs->count() - 1);
  });
  QObject::connect(bEditTab, &QPushButton::clicked, page, [=] {
    const int i = clbTabs->currentRow();
    if (i <= 0 || !Services(N).EditMessageListTab(*st->Tabs[static_cast<std::size_t>(i)])) return;
    clbTabs->item(i)->setText(Q(st->Tabs[static_cast<std::size_t>(i)]->NameW()));
  });
  QObject::connect(bDeleteTab, &QPushButton::clicked, page, [=] {
    const int i = clbTabs->currentRow();
    if (i <= 0) return;
    std::unique_ptr<TMessageListTab> tab = std::move(st->Tabs[static_cast<std::size_t>(i)]);
    st->Tabs.erase(st->Tabs.begin() + i);
    delete clbTabs->takeItem(i);
    if (tab->StoredID != DCS_NO_ID && tab->StoredID != 0) st->Deleted.push_back(std::move(tab));
    clbTabs->setCurrentRow(std::min(i, clbTabs->count() - 1));
  });
  for (auto [button, by] : {std::pair{bTabUp, -1}, std::pair{bTabDown, 1}})
    QObject::connect(button, &QPushButton::clicked, page, [=, step = by] {
      const int i = clbTabs->currentRow(), to = i + step;
      if (i < 0 || to < 0 || to >= clbTabs->count()) return;
      std::swap(st->Tabs[static_cast<std::size_t>(i)], st->Tabs[static_cast<std::size_t>(to)]);
      const QString a = clbTabs->item(i)->text();
      clbTabs->item(i)->setText(clbTabs->item(to)->text());
      clbTabs->item(to)->setText(a);
      clbTabs->setCurrentRow(to);
    });
  D.SetPageHandler(QStringLiteral("tsTabs"), TPrefLoadTime::FirstShow,
                   std::make_unique<TFnPage>(
                       [=] {
                         clbTabs->clear();
                         st->Tabs.clear();
                         st->Tabs.push_back(nullptr);
                         new QListWidgetItem(QStringLiteral("< Information >"), clbTabs);
                         if (TConfigDB *db = Db(N))
                           for (int i = 0; i < db->MsgListTabCount(); ++i)
                             if (TMessageListTab *t = db->GetMLTab(i)) {
                               auto clone = std::make_unique<TMessageListTab>();
                               clone->Assign(t);
                               new QListWidgetItem(Q(clone->NameW()), clbTabs);
                               st->Tabs.push_back(std::move(clone));
                             }
                         enable();
                       },
                       [=] {
                         TConfigDB *db = Db(N);
                         if (!db) return;
                         std::vector<TMessageListTab *> tabs, deleted;
                         for (auto &t : st->Tabs)
                           if (t) tabs.push_back(t.get());
                         for (auto &t : st->Deleted) deleted.push_back(t.get());
                         db->UpdateMLTabs(tabs, deleted);
                         Services(N).UpdateMessageListFrames(8);
                       }));
}

// ---- Colour Groups ----

void ColourGroupsPage(TGlobalPrefDlg &D, const TPrefNeighbours &N) {
  QWidget *page = D.Page(QStringLiteral("tsColGroups"));
  if (!page) return;
  QVBoxLayout *c = PageColumn(page);
  auto *lCGList = Add(c, "lCGList", new QListWidget);
  auto *bNewCG = Button(c, "bNewCG", "&New...");
  auto *bEditCG = Button(c, "bEditCG", "&Edit...");
  auto *bDeleteCG = Button(c, "bDeleteCG", "&Delete");
  auto groups = std::make_shared<std::vector<TPrefColourGroup>>();
  auto changed = std::make_shared<bool>(false);
  auto fill = [=](int Select) {
    lCGList->clear();
    for (const TPrefColourGroup &g : *groups) {
      auto *item = new QListWidgetItem(Q(g.Name) + QStringLiteral("    ") + Q(g.Handle), lCGList);
      item->setForeground(QColor(static_cast<int>(g.TextColour & 0xFF), static_cast<int>((g.TextColour >> 8) & 0xFF),
                                 static_cast<int>((g.TextColour >> 16) & 0xFF)));
      item->setBackground(QColor(static_cast<int>(g.BackColour & 0xFF), static_cast<int>((g.BackColour >> 8) & 0xFF),
                                 static_cast<int>((g.BackColour >> 16) & 0xFF)));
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
    if (CheckColourGroupHandle(g.Handle, {}, id) != 0) return;
    g.Id = id;
    groups->push_back(g);
    *changed = true;
    fill(static_cast<int>(groups->size()) - 1);
  });
  QObject::connect(bEditCG, &QPushButton::clicked, page, [=] {
    const int i = lCGList->currentRow();
    if (i < 0) return;
    TPrefColourGroup g = (*groups)[static_cast<std::size_t>(i)];
    if (!Services(N).EditColourGroup(g, false, checkFor(i))) return;
    // The handle of a group stays.
    g.Handle = (*groups)[static_cast<std::size_t>(i)].Handle;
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
    fill(std::min(i, static_cast<int>(groups->size()) - 1));
  });
  D.SetPageHandler(QStringLiteral("tsColGroups"), TPrefLoadTime::FirstShow,
                   std::make_unique<TFnPage>(
                       [=] {
                         *groups = Services(N).ColourGroups();
                         fill(-1);
                         enable();
                       },
                       [=] {
                         if (*changed) Services(N).StoreColourGroups(*groups);
                       }));
}

// ---- Message Tags ----

struct TTagsState {
  std::vector<std::u16string> Names;
  std::vector<bool> Ignored, WasIgnored;
};

void TagsPage(TGlobalPrefDlg &D, const TPrefNeighbours &N) {
  QWidget *page = D.Page(QStringLiteral("tsTags"));
  if (!page) return;
  QVBoxLayout *c = PageColumn(page);
  auto *xtTags = Add(c, "xtTags", new QListWidget);
  auto *bIgnoreTag = Button(c, "bIgnoreTag", "&Ignore");
  auto st = std::make_shared<TTagsState>();
  auto paint = [=](int i) {
    QListWidgetItem *item = xtTags->item(i);
    QFont f = item->font();
    f.setStrikeOut(st->Ignored[static_cast<std::size_t>(i)]);
    item->setFont(f);
  };
  QObject::connect(xtTags, &QListWidget::currentRowChanged, page, [=](int i) { bIgnoreTag->setEnabled(i >= 0); });
  QObject::connect(bIgnoreTag, &QPushButton::clicked, page, [=] {
    const int i = xtTags->currentRow();
    if (i < 0) return;
    st->Ignored[static_cast<std::size_t>(i)] = !st->Ignored[static_cast<std::size_t>(i)];
    paint(i);
  });
  D.SetPageHandler(QStringLiteral("tsTags"), TPrefLoadTime::FirstShow,
                   std::make_unique<TFnPage>(
                       [=] {
                         xtTags->clear();
                         st->Names = Services(N).TagNames();
                         std::sort(st->Names.begin(), st->Names.end());
                         st->Ignored.assign(st->Names.size(), false);
                         TConfigDB *db = Db(N);
                         for (std::size_t i = 0; i < st->Names.size(); ++i) {
                           new QListWidgetItem(QStringLiteral(" ") + Q(st->Names[i]), xtTags);
                           st->Ignored[i] = db && TagIgnored(*db, st->Names[i]);
                           paint(static_cast<int>(i));
                         }
                         st->WasIgnored = st->Ignored;
                         bIgnoreTag->setEnabled(false);
                       },
                       [=] {
                         TConfigDB *db = Db(N);
                         if (!db) return;
                         bool changed = false;
                         for (std::size_t i = 0; i < st->Names.size(); ++i)
                           if (st->Ignored[i] != st->WasIgnored[i]) {
                             SetTagIgnored(*db, st->Names[i], st->Ignored[i]);
                             changed = true;
                           }
                         if (changed) Services(N).TagSettingsChanged();
                       }));
}

}  // namespace

void InstallMessageListPrefPages(TGlobalPrefDlg &Dialog, const TPrefNeighbours &Neighbours) {
  ViewModesPage(Dialog, Neighbours);
  TabsPage(Dialog, Neighbours);
  TagsPage(Dialog, Neighbours);
  ColourGroupsPage(Dialog, Neighbours);
}
