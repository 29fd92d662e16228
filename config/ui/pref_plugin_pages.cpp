/*
 * Fills the preferences pages for plug-ins, spam filters and virus checkers. The first two work on
 * one shared TPluginPagesState: adding or deleting on either page changes the same working lists
 * and refreshes both trees, and whichever page is stored first commits them for both. The virus
 * page has its own working list, created when needed and replaced when the page loads. On each
 * page, lambdas connected to the buttons edit the working list, while a pair of load and store
 * functions moves the remaining settings between host and controls.
 */
#include "config/ui/pref_plugin_pages.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QLabel>
#include <QComboBox>
#include <QDialog>
#include <QRadioButton>
#include <QSpinBox>
#include <QPushButton>
#include <QScrollArea>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "config/pref_general_pages.h"
#include "config/pref_plugin_pages.h"
#include "config/ui/pref_dialog.h"
#include "config/ui/pref_page_kit.h"
#include "foundation/message_boxes.h"
#include "foundation/messages.h"
#include "foundation/text_format.h"

TPluginInfoView::TPluginInfoView(QWidget *Parent) : QTextBrowser(Parent) {
  // A clicked link neither replaces the text shown nor opens in another program; QTextBrowser
  // would otherwise navigate to it by itself.
  setOpenLinks(false);
  setOpenExternalLinks(false);
}

// QTextBrowser's own version opens the file a URL names. This one reads nothing and returns an
// invalid QVariant, so images or style sheets named in a plug-in's HTML get no data from here.
QVariant TPluginInfoView::loadResource(int, const QUrl &) { return QVariant(); }

namespace {

// A file the user chose that did not make it into the list says why.
void ReportRefusedPlugin(TPluginAdd Added, const TPluginsEdit &Edit) {
  // Only these two results raise a box; any other one returns silently.
  if (Added != TPluginAdd::Failed && Added != TPluginAdd::SetupFailed) return;
  const std::u16string head =
      Added == TPluginAdd::Failed ? GetLngString(1918) : std::u16string(u"The plug-in was not added");
  // The reason follows the headline on a line of its own, or is left out when empty. Callers come
  // here straight after each Add, so Error() still belongs to that file and each refused file gets
  // its own box.
  ErrorBox(Edit.Error().empty() ? head : head + u":\n" + Edit.Error());
}

using namespace pref_kit;

// The working lists both plug-in pages edit; OK hands them over once.
struct TPluginPagesState {
  explicit TPluginPagesState(TPrefPluginHost &Host) : Edit(Host) {}
  TPluginsEdit Edit;
  bool Stored = false;
  // Each function is empty until its page has been built, and stays so if the dialog lacks that
  // page; Refill checks for this.
  std::function<void()> FillPlugins, FillSpam;
  void Store() {
    // Both pages' store functions call this. The first call commits the lists for both pages, and
    // later ones return here, so the same edits are not applied twice.
    if (Stored) return;
    Stored = true;
    Edit.Store();
  }
  void Refill() {
    if (FillPlugins) FillPlugins();
    if (FillSpam) FillSpam();
  }
};

void PluginsPage(TGlobalPrefDlg &D, const TPrefNeighbours &N, std::shared_ptr<TPluginPagesState> St) {
  QWidget *page = D.Page(QStringLiteral("tsPlugins"));
  if (!page) return;
  QVBoxLayout *c = PageColumn(page);
  auto *lvPlugIns = Add(c, "lvPlugIns", new QTreeWidget);
  lvPlugIns->setHeaderLabels({QStringLiteral("Name"), QStringLiteral("Version"), QStringLiteral("Status"),
                              QStringLiteral("Scope"), QStringLiteral("DLL path")});
  lvPlugIns->setRootIsDecorated(false);
  auto *bAddPlugin = Button(c, "bAddPlugin", "&Add");
  auto *bDeletePlugin = Button(c, "bDeletePlugin", "&Delete");
  auto *bConfigPlugin = Button(c, "bConfigPlugin", "&Configure");
  auto *bInfoPlugin = Button(c, "bInfoPlugin", "&Information");
  TPluginsEdit *edit = &St->Edit;
  // The lambdas capture by copy, so the vector sits behind a shared_ptr: fill replaces its
  // contents and selected reads the same ones. Entry i belongs to tree row i.
  auto shown = std::make_shared<std::vector<TPrefPlugin *>>();
  auto fill = [=] {
    *shown = edit->Listed();
    // The pointers were replaced before the tree is cleared, so a selection signal raised by
    // clearing does not meet the old ones.
    lvPlugIns->clear();
    for (TPrefPlugin *p : *shown)
      new QTreeWidgetItem(lvPlugIns, {Q(p->Name()), Q(p->Version()), Q(PluginStatusText(p->Status())),
                                      Q(PluginScopeText(p->Capa())), Q(p->DLLPath())});
  };
  auto selected = [=]() -> TPrefPlugin * {
    const int i = lvPlugIns->indexOfTopLevelItem(lvPlugIns->currentItem());
    // With no current row the index is -1 and the result is null, which the callers treat as
    // nothing selected.
    return i >= 0 && i < static_cast<int>(shown->size()) ? (*shown)[static_cast<std::size_t>(i)] : nullptr;
  };
  St->FillPlugins = fill;
  auto enable = [=] {
    TPrefPlugin *p = selected();
    // Configure needs more than a selection: a plug-in without settings of its own keeps the
    // button disabled.
    bConfigPlugin->setEnabled(p && p->ConfigNeeded());
    bDeletePlugin->setEnabled(p != nullptr);
    bInfoPlugin->setEnabled(p != nullptr);
  };
  QObject::connect(lvPlugIns, &QTreeWidget::currentItemChanged, page, enable);
  // With page as context object the connection ends when the page is destroyed, which also frees
  // the captured copies. N is a reference, but capturing by copy stores the whole neighbours
  // object, so the lambda does not depend on the caller's one living on.
  QObject::connect(bAddPlugin, &QPushButton::clicked, page, [=] {
    for (const std::u16string &path : Services(N).ChoosePluginFiles(false))
      ReportRefusedPlugin(edit->Add(path, false, nullptr), *edit);
    // Both trees are refilled because the other page may list the same plug-in. The refill selects
    // no row, so the buttons are brought up to date afterwards.
    St->Refill();
    enable();
  });
  QObject::connect(bDeletePlugin, &QPushButton::clicked, page, [=] {
    TPrefPlugin *p = selected();
    // The name and version are read while p is still in the list; after Delete the pointer must
    // not be used, and Refill drops it from both pages' row vectors.
    if (!p || !AskYesNo(FormatW(u"OK to delete the plug-in %s, version %s?", {p->Name(), p->Version()}))) return;
    edit->Delete(p);
    St->Refill();
    enable();
  });
  QObject::connect(bConfigPlugin, &QPushButton::clicked, page, [=] {
    if (TPrefPlugin *p = selected(); p && p->ConfigNeeded()) p->Setup();
  });
  QObject::connect(bInfoPlugin, &QPushButton::clicked, page, [=] {
    TPrefPlugin *p = selected();
    if (!p) return;
    const std::u16string info = p->Info();
    const TPluginInfoShow how = PluginInfoShow(info);
    if (how == TPluginInfoShow::None) return;
    if (N.PageServices) {
      N.PageServices->ShowPluginInfo(info, how == TPluginInfoShow::Html);
      return;
    }
    // The window of its own: the text without scripts or anything loaded from outside.
    QDialog window(page);
    window.setWindowTitle(Q(GetLngString(1922)));
    auto *view = new TPluginInfoView(&window);
    if (how == TPluginInfoShow::Html) view->setHtml(Q(info));
    else view->setPlainText(Q(info));
    auto *layout = new QVBoxLayout(&window);
    layout->addWidget(view);
    window.resize(480, 360);
    // The window is modal and lives on the stack; the view and layout are its children and go with
    // it when exec() returns.
    window.exec();
  });
  D.SetPageHandler(QStringLiteral("tsPlugins"), TPrefLoadTime::Activation,
                   std::make_unique<TFnPage>(
                       [=] {
                         // Filling selects no row, and an unchanged selection sends no signal, so
                         // the buttons are set explicitly.
                         fill();
                         enable();
                       },
                       [=] { St->Store(); }));
}

void AntiSpamPage(TGlobalPrefDlg &D, const TPrefNeighbours &N, std::shared_ptr<TPluginPagesState> St) {
  QWidget *page = D.Page(QStringLiteral("tsAntispam"));
  if (!page) return;
  QVBoxLayout *c = PageColumn(page);
  auto *lSpam = Add(c, "lSpam", new QTreeWidget);
  lSpam->setHeaderLabels(
      {QStringLiteral("Name"), QStringLiteral("Version"), QStringLiteral("Status"), QStringLiteral("DLL path")});
  lSpam->setRootIsDecorated(false);
  auto *bAddSpam = Button(c, "bAddSpam", "&Add");
  auto *bDeleteSpam = Button(c, "bDeleteSpam", "&Delete");
  auto *bConfigSpam = Button(c, "bConfigSpam", "&Configure");
  auto *score = new QButtonGroup(page);
  const char *scoreCaptions[3] = {"A&verage", "Ma&ximal", "&Minimal"};
  for (int i = 0; i < 3; ++i) {
    auto *r = Add(c, (std::string("rgSpamScoreType") + std::to_string(i)).c_str(),
                  new QRadioButton(QString::fromUtf8(scoreCaptions[i])));
    // The ids 0 to 2 equal the score type that is loaded and stored, so the order of the captions
    // must stay in step with those values.
    score->addButton(r, i);
  }
  auto *cbDeleteJunk = Add(c, "cbDeleteJunk", new QCheckBox(QStringLiteral("Delete a message if the score is greater than")));
  auto *eDelJunk = Add(c, "eDelJunk", new QSpinBox);
  // The spin box clamps what is loaded: a score of 150 would show as 99, and 99 is then what gets
  // stored.
  eDelJunk->setRange(0, 99);
  auto *cbMoveJunk =
      Add(c, "cbMoveJunk", new QCheckBox(QStringLiteral("Move a message to the Junk folder if the score is greater than")));
  auto *eMoveJunk = Add(c, "eMoveJunk", new QSpinBox);
  eMoveJunk->setRange(0, 99);
  auto *cbMarkJunkRead = Add(c, "cbMarkJunkRead", new QCheckBox(QStringLiteral("Mark stored junk mail as read")));
  // The plug-ins score mail as the POP3 fetch stores it; IMAP mail stays on
  // its server and is not scored.
  auto *lScoredMail = Add(c, "lScoredMail",
                          new QLabel(QStringLiteral("The plug-ins score mail fetched from POP3 accounts only; "
                                                    "mail of IMAP accounts is not scored.")));
  lScoredMail->setWordWrap(true);
  auto *cbMoveJunkToJunk =
      Add(c, "cbMoveJunkToJunk", new QCheckBox(QStringLiteral("Move messages marked as junk to the Junk folder")));
  auto *cbGlobalJunk = Add(c, "cbGlobalJunk", new QCheckBox(QStringLiteral("Use the common Junk folder")));
  // Each score is usable only while its check box is on. Marking junk as read hangs on the move
  // box too, as it concerns the mail that box puts away.
  auto enableSettings = [=] {
    eDelJunk->setEnabled(cbDeleteJunk->isChecked());
    eMoveJunk->setEnabled(cbMoveJunk->isChecked());
    cbMarkJunkRead->setEnabled(cbMoveJunk->isChecked());
  };
  QObject::connect(cbDeleteJunk, &QCheckBox::toggled, page, enableSettings);
  QObject::connect(cbMoveJunk, &QCheckBox::toggled, page, enableSettings);
  auto shown = std::make_shared<std::vector<TPrefPlugin *>>();
  // The state keeps this function: it holds the working lists by address,
  // not a share of the state, which would keep the state alive for ever.
  TPluginsEdit *edit = &St->Edit;
  auto fill = [=] {
    *shown = edit->AntiSpamListed();
    lSpam->clear();
    for (TPrefPlugin *p : *shown)
      new QTreeWidgetItem(lSpam, {Q(p->Name()), Q(p->Version()), Q(PluginStatusText(p->Status())), Q(p->DLLPath())});
  };
  St->FillSpam = fill;
  auto selected = [=]() -> TPrefPlugin * {
    const int i = lSpam->indexOfTopLevelItem(lSpam->currentItem());
    return i >= 0 && i < static_cast<int>(shown->size()) ? (*shown)[static_cast<std::size_t>(i)] : nullptr;
  };
  auto enable = [=] {
    TPrefPlugin *p = selected();
    bConfigSpam->setEnabled(p && p->ConfigNeeded());
    bDeleteSpam->setEnabled(p != nullptr);
  };
  QObject::connect(lSpam, &QTreeWidget::currentItemChanged, page, enable);
  QObject::connect(bAddSpam, &QPushButton::clicked, page, [=] {
    for (const std::u16string &path : Services(N).ChoosePluginFiles(false)) {
      // Unlike the plug-ins page, this one passes true and a question that Add can put to the
      // user; the question is asked only if Add calls the function.
      const TPluginAdd added =
          St->Edit.Add(path, true, [] { return AskYesNoWarning(GetLngString(1917)); });
      ReportRefusedPlugin(added, St->Edit);
    }
    St->Refill();
    enable();
  });
  QObject::connect(bDeleteSpam, &QPushButton::clicked, page, [=] {
    TPrefPlugin *p = selected();
    if (!p || !AskYesNo(FormatW(u"OK to delete the plug-in %s, version %s?", {p->Name(), p->Version()}))) return;
    // From here p is no longer valid, and the other page may still hold it in its row vector, so
    // the refill of both pages has to follow before any row is used.
    St->Edit.Delete(p);
    St->Refill();
    enable();
  });
  QObject::connect(bConfigSpam, &QPushButton::clicked, page, [=] {
    if (TPrefPlugin *p = selected(); p && p->ConfigNeeded()) p->Setup();
  });
  D.SetPageHandler(QStringLiteral("tsAntispam"), TPrefLoadTime::Activation,
                   std::make_unique<TFnPage>(
                       [=] {
                         const TAntiSpamSettings a = N.Plugins->AntiSpam();
                         // A score type outside 0 to 2 selects the first button: 5 becomes 0,
                         // while 2 stays 2.
                         if (QAbstractButton *b = score->button(a.ScoreType >= 0 && a.ScoreType <= 2 ? a.ScoreType : 0))
                           b->setChecked(true);
                         cbDeleteJunk->setChecked(a.Delete);
                         eDelJunk->setValue(a.DeleteScore);
                         cbMoveJunk->setChecked(a.Junk);
                         eMoveJunk->setValue(a.JunkScore);
                         cbMarkJunkRead->setChecked(a.MarkJunkRead);
                         cbMoveJunkToJunk->setChecked(a.MarkJunkToJunk);
                         cbGlobalJunk->setChecked(a.GlobalJunkFolder);
                         // Setting a check box to the state it already has sends no toggled
                         // signal, so the dependent controls are updated by hand once the values
                         // are in.
                         enableSettings();
                         fill();
                         enable();
                       },
                       [=] {
                         // This does nothing if the plug-ins page has already committed the shared
                         // lists; the settings below are stored either way.
                         St->Store();
                         TAntiSpamSettings a;
                         // checkedId() is -1 when no button is checked, and that is stored as 0.
                         a.ScoreType = std::max(0, score->checkedId());
                         a.Delete = cbDeleteJunk->isChecked();
                         a.DeleteScore = eDelJunk->value();
                         a.Junk = cbMoveJunk->isChecked();
                         a.JunkScore = eMoveJunk->value();
                         a.MarkJunkRead = cbMarkJunkRead->isChecked();
                         a.MarkJunkToJunk = cbMoveJunkToJunk->isChecked();
                         a.GlobalJunkFolder = cbGlobalJunk->isChecked();
                         N.Plugins->StoreConfig(a);
                       }));
}

void AntiVirusPage(TGlobalPrefDlg &D, const TPrefNeighbours &N) {
  QWidget *page = D.Page(QStringLiteral("tsAntivirus"));
  // Without a virus host the page gets no controls and no handler. Past this point N.AntiVirus is
  // set, and the lambdas rely on that.
  if (!page || !N.AntiVirus) return;
  QVBoxLayout *c = PageColumn(page);
  auto *lAVItems = Add(c, "lAVItems", new QTreeWidget);
  lAVItems->setHeaderLabels(
      {QStringLiteral("Name"), QStringLiteral("Version"), QStringLiteral("Status"), QStringLiteral("DLL path")});
  lAVItems->setRootIsDecorated(false);
  auto *bAddAV = Button(c, "bAddAV", "&Add");
  auto *bConfig = Button(c, "bConfig", "&Configure");
  auto *bDeleteAV = Button(c, "bDeleteAV", "&Delete");
  auto *bMoveAVUp = Button(c, "bMoveAVUp", "Move &up");
  auto *bMoveAVDown = Button(c, "bMoveAVDown", "Move d&own");
  // Capturing by reference is fine here because this helper is called only while the page is being
  // built. The connected lambdas outlive this function and therefore capture by copy.
  auto check = [&](const char *Name, const char *Caption) {
    return Add(c, Name, new QCheckBox(QString::fromUtf8(Caption)));
  };
  auto *cbOpenAttach = check("cbOpenAttach", "Check attachments for viruses &before opening them from Pellam");
  auto *cbSaveAttach = check("cbSaveAttach", "Check attachments before the user saves them to the disk");
  auto *cbCheckOutgoing = check("cbCheckOutgoing", "Check outgoing mail for viruses");
  auto *cbMail = check("cbMail", "Check incoming mail for viruses");
  auto *cbSendNote = check("cbSendNote", "Send &notification to the sender");
  auto *bAVTemplate = Button(c, "bAVTemplate", "&Template");
  auto *cbAction = Add(c, "cbAction", new QComboBox);
  for (const char *a : {"Try to cure infected parts", "Remove infected parts", "Forward the message to self",
                        "Delete the message", "Move to the Quarantine folder"})
    cbAction->addItem(QString::fromUtf8(a));
  // The template has no control of its own on the page; this shared text carries it from load
  // through the editor to store.
  auto avTemplate = std::make_shared<std::u16string>();
  QObject::connect(cbSendNote, &QCheckBox::toggled, page, [=](bool on) { bAVTemplate->setEnabled(on); });
  QObject::connect(bAVTemplate, &QPushButton::clicked, page, [=] {
    const std::u16string edited = Services(N).EditTemplateText(*avTemplate);
    // An empty result keeps the previous text, so the template cannot be cleared this way.
    if (!edited.empty()) *avTemplate = edited;
  });
  // The list is read when the page is first shown; a button pressed before
  // that reads it then.
  auto edit = std::make_shared<std::unique_ptr<TAVCheckersEdit>>();
  TPrefAVHost *host = N.AntiVirus;
  auto ensure = [=] {
    // An existing list is kept, so edits made so far survive repeated button presses.
    if (!*edit) *edit = std::make_unique<TAVCheckersEdit>(*host);
  };
  auto current = [=] { return lAVItems->indexOfTopLevelItem(lAVItems->currentItem()); };
  // Select is the row to make current after the rebuild; -1 or a row past the end leaves none
  // selected.
  auto fill = [=](int Select) {
    lAVItems->clear();
    for (int i = 0; i < (*edit)->Count(); ++i) {
      TPrefAVChecker *k = (*edit)->Checker(i);
      new QTreeWidgetItem(lAVItems, {Q(k->Name()), Q(k->Version()), Q(GetLngString(k->Status() ? 1387 : 1388)),
                                     Q(k->DLLPath())});
    }
    if (Select >= 0 && Select < lAVItems->topLevelItemCount()) lAVItems->setCurrentItem(lAVItems->topLevelItem(Select));
  };
  auto enable = [=] {
    // Rows exist only after fill has read the working list, so i >= 0 also means that *edit is
    // set; the comparisons below test i first for that reason.
    const int i = current();
    bConfig->setEnabled(i >= 0 && (*edit)->Checker(i)->ConfigNeeded());
    bDeleteAV->setEnabled(i >= 0);
    bMoveAVUp->setEnabled(i > 0);
    // With three checkers, row 0 can only move down, row 2 only up, and row 1 both ways.
    bMoveAVDown->setEnabled(i >= 0 && i < (*edit)->Count() - 1);
  };
  QObject::connect(lAVItems, &QTreeWidget::currentItemChanged, page, enable);
  QObject::connect(bAddAV, &QPushButton::clicked, page, [=] {
    ensure();
    for (const std::u16string &path : Services(N).ChoosePluginFiles(true))
      if (!(*edit)->Add(path)) {
        const std::u16string why = (*edit)->Error();
        // Every refused file gets its own box, and the loop goes on with the next one.
        ErrorBox(why.empty() ? GetLngString(1649) : GetLngString(1649) + u":\n" + why);
      }
    // The last row is selected, which is -1, and so no row, when the list is still empty.
    fill((*edit)->Count() - 1);
  });
  QObject::connect(bConfig, &QPushButton::clicked, page, [=] {
    const int i = current();
    if (i >= 0 && (*edit)->Checker(i)->ConfigNeeded()) (*edit)->Checker(i)->Setup();
  });
  QObject::connect(bDeleteAV, &QPushButton::clicked, page, [=] {
    const int i = current();
    if (i < 0) return;
    TPrefAVChecker *k = (*edit)->Checker(i);
    // The question is built from k before the deletion, after which k must not be used.
    if (!AskYesNo(FormatW(GetLngString(1653), {k->Name(), k->Version()}))) return;
    (*edit)->Delete(i);
    // The selection stays at the same position or falls back to the new last row. Deleting row 2
    // of three selects row 1; deleting the only row gives min(0, -1), so nothing is selected.
    fill(std::min(i, (*edit)->Count() - 1));
  });
  // One loop serves both buttons. The step is copied with its own initialiser because C++17 does
  // not let a lambda capture a structured binding directly.
  for (auto [button, by] : {std::pair{bMoveAVUp, -1}, std::pair{bMoveAVDown, 1}})
    QObject::connect(button, &QPushButton::clicked, page, [=, step = by] {
      ensure();
      const int i = current();
      (*edit)->Move(i, step);
      const int to = i + step;
      // The selection follows the moved checker: row 1 moved up selects row 0. If the target lies
      // outside the list, as for row 2 of three moved down, the old row is selected again.
      fill(to >= 0 && to < (*edit)->Count() ? to : i);
    });
  // The store function uses *edit without calling ensure, so it counts on the list having been
  // read before.
  D.SetPageHandler(QStringLiteral("tsAntivirus"), TPrefLoadTime::FirstShow,
                   std::make_unique<TFnPage>(
                       [=] {
                         *edit = std::make_unique<TAVCheckersEdit>(*N.AntiVirus);
                         // Nothing is selected at first, and since that may send no signal, enable
                         // is called by hand to grey out the buttons that need a row.
                         fill(-1);
                         enable();
                         const TAntiVirusSettings a = N.AntiVirus->Settings();
                         cbOpenAttach->setChecked(a.OpenAttach);
                         cbSaveAttach->setChecked(a.SaveAttach);
                         cbCheckOutgoing->setChecked(a.CheckOutgoing);
                         cbMail->setChecked(a.CheckIncoming);
                         cbSendNote->setChecked(a.SendNote);
                         // The toggled signal comes only on a change, so a box that was already in
                         // the loaded state would leave the button as it was.
                         bAVTemplate->setEnabled(a.SendNote);
                         *avTemplate = a.Template;
                         // The combo box has five entries, 0 to 4; a stored value such as 7 shows
                         // the first one.
                         cbAction->setCurrentIndex(a.Action < 5 ? a.Action : 0);
                       },
                       [=] {
                         (*edit)->Store();
                         TAntiVirusSettings a;
                         a.OpenAttach = cbOpenAttach->isChecked();
                         a.SaveAttach = cbSaveAttach->isChecked();
                         a.CheckOutgoing = cbCheckOutgoing->isChecked();
                         a.CheckIncoming = cbMail->isChecked();
                         a.SendNote = cbSendNote->isChecked();
                         a.Template = *avTemplate;
                         // An empty selection is -1, which a plain cast to an unsigned byte would
                         // turn into 255; it is raised to 0 first.
                         a.Action = static_cast<std::uint8_t>(std::max(0, cbAction->currentIndex()));
                         N.AntiVirus->StoreSettings(a);
                         // The property is switched on in every collection the lookup returns if
                         // the host has at least one checker, and off if it has none. The host is
                         // asked after the working list has been stored, so the order of these
                         // steps matters. Without property collections this is skipped.
                         if (N.PropertyCollections)
                           for (int coll : N.PropertyCollections->FindPropertyCollectionList(0x498538AF))
                             N.PropertyCollections->PropColEnableProps(coll, {0x498538AF},
                                                                       !N.AntiVirus->Checkers().empty());
                       }));
}

}  // namespace

// The first two pages need the plug-in host and must receive the same state object, or an edit on
// one would not show on the other. Their handlers and button connections hold shares of it, so it
// outlives this function. The virus page is independent and checks for its own host.
void InstallPluginPrefPages(TGlobalPrefDlg &Dialog, const TPrefNeighbours &Neighbours) {
  if (Neighbours.Plugins) {
    auto state = std::make_shared<TPluginPagesState>(*Neighbours.Plugins);
    PluginsPage(Dialog, Neighbours, state);
    AntiSpamPage(Dialog, Neighbours, state);
  }
  AntiVirusPage(Dialog, Neighbours);
}
