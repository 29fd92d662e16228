/*
 * Runs a wizard that finds another mail program's mailboxes and imports the ticked ones into an
 * account. NextClick leads from the program page through SearchClient, which fills fBoxes and the
 * tree, to StartImport, which gives copies of the ticked folders to a worker thread. The worker
 * reports by messages to fWnd; Notify turns them into progress, answers its questions about
 * destinations and ends with Finished, which joins the worker and shows the counts. Back then
 * allows another round. ShowMailboxImporter stores the account's folders only after the wizard and
 * its worker are gone.
 */
#include "backup/ui/mailbox_importer.h"

#include <algorithm>

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <cstdlib>
#include <exception>
#include <memory>
#include <vector>

#include "backup/import_processors.h"
#include "backup/import_thread.h"
#include "backup/outlook_source.h"
#include "foundation/hook_tables.h"
#include "foundation/message_boxes.h"
#include "foundation/messages.h"
#include "foundation/report_except.h"
#include "foundation/text_format.h"
#include "model/account.h"
#include "model/model_startup.h"
#include "platform/utf.h"

namespace {

QString Q(const std::u16string &S) { return QString::fromStdU16String(S); }

// The values are the indexes of the pages in fBook, so they must follow the order of the addWidget
// calls in the constructor.
enum TPage { pgMailer, pgSearch, pgMailbox, pgConfirm, pgFinished };

// One window can run several imports, one after another: fProcessors and fOffers last for its
// whole life, while fBoxes is refilled by each search and fThread is made anew for each import.
class TMailboxImporter : public QDialog {
public:
  TMailboxImporter(TUser *U, QWidget *Owner) : QDialog(Owner), fUser(U ? U : DefaultMailAccount()) {
    setObjectName("MailboxImporter");
    setWindowTitle(tr("Import Mailboxes"));
    fProcessors = RegisterImportProcessors(MailboxImporterServices().HomeDir());
    auto *top = new QVBoxLayout(this);
    fBook = new QStackedWidget(this);
    top->addWidget(fBook);

    // Page 0: the program.
    auto *p0 = new QWidget;
    auto *l0 = new QVBoxLayout(p0);
    auto *intro = new QLabel(tr("Please choose the e-mail client you want to convert mailboxes from. (Make sure that "
                                "boxes are compacted so you won't restore unwanted messages)"));
    intro->setWordWrap(true);
    l0->addWidget(intro);
    fClient = new QButtonGroup(this);
    for (std::size_t i = 0; i < fProcessors.size(); ++i) {
      auto *r = new QRadioButton(Q(fProcessors[i]->Caption()));
      // The button's id is the index of its processor. SearchClient and StartImport look the
      // program up by this id, so fProcessors must keep its order.
      fClient->addButton(r, static_cast<int>(i));
      l0->addWidget(r);
      if (i == 0) r->setChecked(true);
    }
    // The account the mailboxes go into: every account is offered, the
    // default mail account taken unless the user picks another.
    auto *accountRow = new QHBoxLayout;
    auto *accountLabel = new QLabel(tr("Import into the &account:"));
    fAccount = new QComboBox;
    fAccount->setObjectName("cbAccount");
    accountLabel->setBuddy(fAccount);
    for (TUser *A : UsersList()) {
      if (!A) continue;
      fAccounts.push_back(A);
      fAccount->addItem(Q(A->Name()));
      if (A == fUser) fAccount->setCurrentIndex(fAccount->count() - 1);
    }
    // An account that the caller passed in is offered even if UsersList does not hold it.
    if (fUser && std::find(fAccounts.begin(), fAccounts.end(), fUser) == fAccounts.end()) {
      fAccounts.push_back(fUser);
      fAccount->addItem(Q(fUser->Name()));
      fAccount->setCurrentIndex(fAccount->count() - 1);
    }
    // QComboBox selects its first item by itself, so without this line the box would show an
    // account while fUser is null.
    if (!fUser) fAccount->setCurrentIndex(-1);
    // Connected only after the box is filled: filling changes the index, and the handler uses
    // fNext, which is created further down.
    connect(fAccount, &QComboBox::currentIndexChanged, this, [this](int I) {
      fUser = I >= 0 && I < static_cast<int>(fAccounts.size()) ? fAccounts[static_cast<std::size_t>(I)] : nullptr;
      fNext->setEnabled(fUser != nullptr);
    });
    accountRow->addWidget(accountLabel);
    accountRow->addWidget(fAccount, 1);
    l0->addLayout(accountRow);
    l0->addStretch();
    fBook->addWidget(p0);

    // Page 1: the search.
    auto *p1 = new QWidget;
    auto *l1 = new QVBoxLayout(p1);
    fInfo = new QLabel;
    fInfo->setWordWrap(true);
    l1->addWidget(fInfo);
    l1->addWidget(new QLabel(tr("Please wait...")));
    l1->addStretch();
    fBook->addWidget(p1);

    // Page 2: the mailboxes.
    auto *p2 = new QWidget;
    auto *l2 = new QVBoxLayout(p2);
    l2->addWidget(new QLabel(tr("Please select the mailboxes you want to import")));
    fBoxesTree = new QTreeWidget;
    fBoxesTree->setObjectName("xtBoxes");
    fBoxesTree->setHeaderHidden(true);
    fBoxesTree->setColumnCount(1);
    l2->addWidget(fBoxesTree);
    fPrompt = new QCheckBox(tr("&Prompt whenever a new mailbox is created"));
    fPrompt->setObjectName("cbPrompt");
    l2->addWidget(fPrompt);
    auto *sel = new QHBoxLayout;
    auto *all = new QPushButton(tr("&Select all"));
    auto *none = new QPushButton(tr("&Deselect all"));
    sel->addWidget(all);
    sel->addWidget(none);
    sel->addStretch();
    l2->addLayout(sel);
    connect(all, &QPushButton::clicked, this, [this] { CheckAll(true); });
    connect(none, &QPushButton::clicked, this, [this] { CheckAll(false); });
    fBook->addWidget(p2);

    // Page 3: the import.
    auto *p3 = new QWidget;
    auto *l3 = new QVBoxLayout(p3);
    auto *busy = new QLabel(tr("Import is in progress. Please be patient - this process may take a long time..."));
    busy->setWordWrap(true);
    l3->addWidget(busy);
    auto *boxRow = new QHBoxLayout;
    boxRow->addWidget(new QLabel(tr("Processing mailbox: ")));
    fBox = new QLabel;
    boxRow->addWidget(fBox, 1);
    l3->addLayout(boxRow);
    fBar = new QProgressBar;
    l3->addWidget(fBar);
    l3->addWidget(new QLabel(tr("Overall progress:")));
    fAllBar = new QProgressBar;
    l3->addWidget(fAllBar);
    l3->addStretch();
    fBook->addWidget(p3);

    // Page 4: finished.
    auto *p4 = new QWidget;
    auto *l4 = new QVBoxLayout(p4);
    auto *done = new QLabel(tr("Import finished. Press Close button to close Import Wizard or press Back button to "
                               "Import another portion of mailboxes."));
    done->setWordWrap(true);
    l4->addWidget(done);
    fReport = new QLabel;
    fReport->setObjectName("lReport");
    fReport->setWordWrap(true);
    l4->addWidget(fReport);
    l4->addStretch();
    fBook->addWidget(p4);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    fBack = new QPushButton(tr("<  &Back"));
    fBack->setObjectName("bBack");
    fBack->setEnabled(false);
    fNext = new QPushButton(Q(GetLngString(301)));
    fNext->setObjectName("bNext");
    fNext->setDefault(true);
    fNext->setEnabled(fUser != nullptr);
    fCancel = new QPushButton(tr("Cancel"));
    fCancel->setObjectName("bCancel");
    buttons->addWidget(fBack);
    buttons->addWidget(fNext);
    buttons->addWidget(fCancel);
    top->addLayout(buttons);
    connect(fNext, &QPushButton::clicked, this, [this] { NextClick(); });
    connect(fBack, &QPushButton::clicked, this, [this] { BackClick(); });
    connect(fCancel, &QPushButton::clicked, this, [this] { reject(); });

    // What the worker sends arrives here. The target has to exist before StartImport, which hands
    // fWnd to the worker and to the Outlook folders.
    fWnd = AllocateMessageTarget([this](TWindowMessage &M) -> LRESULT {
      if (M.Msg == WM_IMPORTNOTIFY) Notify(M);
      return 0;
    });
    resize(480, 380);
  }

  ~TMailboxImporter() override {
    // The worker is stopped, released from a question and waited for before
    // the window's data go.
    fThread.reset();
    // The target is freed after the worker that sends to it, and the contacts are offered last,
    // when the dialog has already closed.
    DeallocateMessageTarget(fWnd);
    for (TContactsOffer O : fOffers) MailboxImporterServices().OfferContacts(O);
  }

  // Accepting, rejecting and closing the window all pass through here, so a running import is told
  // to stop whichever way the wizard ends; the destructor then waits for it.
  void done(int R) override {
    if (fThread) fThread->Stop();
    QDialog::done(R);
  }

  // The account the mailboxes go into.
  TUser *Account() const { return fUser; }

private:
  void CheckAll(bool On) {
    for (QTreeWidgetItemIterator it(fBoxesTree); *it; ++it)
      if ((*it)->flags() & Qt::ItemIsUserCheckable) (*it)->setCheckState(0, On ? Qt::Checked : Qt::Unchecked);
  }

  // Builds the tree from fBoxes by recursion. A folder's FullName is set before its children are
  // visited, because theirs begin with it: Mail at the top becomes \Mail, and its child Sent
  // becomes \Mail\Sent.
  void FillBoxesTree() {
    fBoxesTree->clear();
    std::function<void(TImportFolder &, QTreeWidgetItem *, const std::u16string &)> add =
        [&](TImportFolder &F, QTreeWidgetItem *Parent, const std::u16string &Path) {
          F.Selected = true;
          F.FullName = Path + u"\\" + F.DisplayName;
          auto *item = Parent ? new QTreeWidgetItem(Parent) : new QTreeWidgetItem(fBoxesTree);
          item->setText(0, Q(F.DisplayName));
          // The item only points at the folder and does not own it, so these pointers hold just as
          // long as the folders in fBoxes do.
          item->setData(0, Qt::UserRole, QVariant::fromValue(static_cast<void *>(&F)));
          if (F.CanConvert) {
            item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
            item->setCheckState(0, Qt::Checked);
          }
          for (auto &C : F.Items) add(*C, item, F.FullName);
        };
    for (auto &F : fBoxes) add(*F, nullptr, u"");
    fBoxesTree->expandAll();
  }

  void NextClick() {
    // Both buttons are locked while the page's work runs, since a search can take long and may
    // open a folder chooser on the way.
    fNext->setEnabled(false);
    fCancel->setEnabled(false);
    const int page = fBook->currentIndex();
    if (page == pgMailer) {
      SearchClient();
    } else if (page == pgMailbox) {
      StartImport();
    } else if (page == pgFinished) {
      accept();
      return;
    } else {
      fBook->setCurrentIndex(page + 1);
    }
    fCancel->setEnabled(true);
    // Once StartImport has made a worker, Next and Back stay off until Finished turns them on,
    // while Cancel works so that the import can be stopped. With no mailbox ticked there is no
    // worker, and Next is on again.
    fNext->setEnabled(!fThread);
    fBack->setEnabled(!fThread && fBook->currentIndex() != pgMailer);
  }

  void BackClick() {
    const int page = fBook->currentIndex();
    // The search and progress pages are passed over: from the mailboxes and from the finished
    // page, Back leads to the choice of program.
    fBook->setCurrentIndex(page == pgMailbox || page == pgFinished ? pgMailer : page - 1);
    fBack->setEnabled(fBook->currentIndex() != pgMailer);
    // Finished gave Next another caption and turned Cancel off; both are put back for the next
    // round.
    fNext->setText(Q(GetLngString(301)));
    fCancel->setEnabled(true);
  }

  void SearchClient() {
    const int chosen = fClient->checkedId();
    // With no button checked the id is -1, which must not be used as an index; the wizard then
    // stays on its page.
    if (chosen < 0) return;
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    TMailboxImportProcessor &P = *fProcessors[static_cast<std::size_t>(chosen)];
    fInfo->setText(Q(FormatW(GetLngString(530), {P.Caption()})));
    fBook->setCurrentIndex(pgSearch);
    // The search runs on this thread and holds up the event loop, so the page is painted at once
    // instead of waiting for a paint event.
    fBook->repaint();
    // The tree is emptied first, because its items point into fBoxes.
    fBoxesTree->clear();
    fBoxes.clear();
    // Qt keeps override cursors on a stack. The wait cursor is taken off while the user chooses a
    // folder and put back afterwards, so that the restore at the end of SearchClient finds its
    // match. The window carries the caption of the question for the same time.
    const TAskDir ask = [this](const std::u16string &Caption, const std::u16string &Prompt) {
      QGuiApplication::restoreOverrideCursor();
      const QString saved = windowTitle();
      if (!Caption.empty()) setWindowTitle(Q(Caption));
      std::u16string dir = MailboxImporterServices().GetDir(Caption, Prompt, this);
      setWindowTitle(saved);
      QGuiApplication::setOverrideCursor(Qt::WaitCursor);
      return dir;
    };
    if (P.GetFolders(ask, fBoxes)) {
      FillBoxesTree();
      fBook->setCurrentIndex(pgMailbox);
    } else {
      fBook->setCurrentIndex(pgMailer);
    }
    QGuiApplication::restoreOverrideCursor();
  }

  void StartImport() {
    // The worker gets clones that it owns, so fBoxes and the tree's pointers into it stay as they
    // are.
    std::vector<std::unique_ptr<TImportFolder>> chosen;
    for (QTreeWidgetItemIterator it(fBoxesTree); *it; ++it)
      if (((*it)->flags() & Qt::ItemIsUserCheckable) && (*it)->checkState(0) == Qt::Checked)
        chosen.push_back(static_cast<TImportFolder *>((*it)->data(0, Qt::UserRole).value<void *>())->Clone());
    // Outlook's messages are converted on this window's thread.
    for (auto &C : chosen)
      if (auto *OL = dynamic_cast<TImportOLFolder *>(C.get())) OL->Wnd = fWnd;
    // Nothing has been changed or started yet at this point, so the user simply stays on the
    // mailbox page.
    if (chosen.empty()) {
      MessageBoxCaption(GetLngString(529), MB_OK | MB_ICONERROR, 0, windowTitle().toStdU16String());
      return;
    }
    // Without prompting, fDstAll starts as true with iqrDefault as the standing choice, so
    // SettleDestination finds or creates the folder by its path without asking. Setting both here
    // keeps an answer from an earlier round out of this one.
    fDstAll = !fPrompt->isChecked();
    fLastDst = iqrDefault;
    fBar->setValue(0);
    fAllBar->setValue(0);
    fBook->setCurrentIndex(pgConfirm);
    // The program's contacts are offered once the wizard has closed.
    if (const int source = fClient->checkedId(); source >= 0) {
      const TContactsOffer offer = fProcessors[static_cast<std::size_t>(source)]->ContactsOffer();
      // Each offer is kept once: rounds with the offers A, B and A again leave A and B for the
      // destructor.
      if (offer != TContactsOffer::None && std::find(fOffers.begin(), fOffers.end(), offer) == fOffers.end())
        fOffers.push_back(offer);
    }
    // The account is fixed for this run, as its box is on the first page and Back is off until the
    // worker has finished.
    fThread = std::make_unique<TConvertThread>(std::move(chosen), fWnd, fUser, MailboxImporterServices().Destination);
    fThread->Start();
    fBack->setEnabled(false);
  }

  // Finds the folder for one mailbox. While fDstAll is true, fLastDst is used without a question;
  // otherwise the user is asked and may turn fDstAll on. The result is null when the question is
  // cancelled or there is no account to take an Inbox from.
  TMailFolder *SettleDestination(const std::u16string &Box) {
    for (;;) {
      if (!fDstAll) fLastDst = QueryDestinationFolder(FormatW(GetLngString(6850), {Box}), fDstAll, this);
      switch (fLastDst) {
        case iqrDefault:
          // If the path yields no folder, the mailbox goes to the account's Inbox.
          if (TMailFolder *F = FindOrCreateFolderByPath(fUser, Box, [this](TUser *U) {
                return MailboxImporterServices().SelectFolder(U, this, U ? U->Inbox : nullptr);
              }))
            return F;
          return fUser ? fUser->Inbox : nullptr;
        case iqrInbox: return fUser ? fUser->Inbox : nullptr;
        case iqrAlt:
          // Only the choice is remembered, not the folder: when it applies to all queries, the
          // selector still opens for each mailbox that needs one.
          if (TMailFolder *F = MailboxImporterServices().SelectFolder(nullptr, this, fUser ? fUser->Inbox : nullptr))
            return F;
          // If this stayed true, the loop would open the selector again after each cancel and
          // never let the user give another answer.
          fDstAll = false;  // asked again
          break;
        case iqrNone: return nullptr;
      }
    }
  }

  // Runs on the window's thread. The objects that come with a message are checked by dynamic_cast,
  // so a message without the expected one changes nothing.
  void Notify(TWindowMessage &M) {
    switch (M.WParam) {
      case incBoxName:
        if (auto *N = dynamic_cast<TImportBoxName *>(M.Object.get())) fBox->setText(Q(N->Name));
        break;
      case incTotal: fBar->setMaximum(static_cast<int>(M.LParam)); break;
      case incCurrent: fBar->setValue(static_cast<int>(M.LParam)); break;
      case incBoxCount: fAllBar->setMaximum(static_cast<int>(M.LParam)); break;
      // LParam counts from 0 but the bar shows how many are done: the last of three mailboxes
      // sends 2, and the bar reaches 3.
      case incBoxDone: fAllBar->setValue(static_cast<int>(M.LParam) + 1); break;
      case incGetFolder:
        // The answer goes back through Reply even when the folder is null, so a cancelled question
        // is answered too.
        if (auto *Req = dynamic_cast<TMsgGetFolder *>(M.Object.get())) Req->Reply->Answer(SettleDestination(Req->Box));
        break;
      case incCvtOutlook:
        if (auto *C = dynamic_cast<TCvtOutlookMsg *>(M.Object.get())) C->Run();
        break;
      default:
        // The end of the import is known by its object and not by a code of its own.
        if (auto *F = dynamic_cast<TImportFinished *>(M.Object.get())) Finished(F->Counts);
        break;
    }
  }

  void Finished(const TImportCounts &C) {
    // The worker is joined and dropped before the buttons come back, because NextClick takes a set
    // fThread to mean that an import is running.
    if (fThread) fThread->Join();
    fThread.reset();
    std::u16string report = FormatW(GetLngString(6851), {C.Stored});
    // The line for stored messages is always there, the others only for counts above zero: 120
    // stored and 2 failed give two lines.
    if (C.Failed) report += u"\n" + FormatW(GetLngString(6852), {C.Failed});
    if (C.TooLarge) report += u"\n" + FormatW(GetLngString(6853), {C.TooLarge});
    if (C.SkippedBoxes) report += u"\n" + FormatW(GetLngString(6854), {C.SkippedBoxes});
    if (C.UnreadableBoxes) report += u"\n" + FormatW(GetLngString(6855), {C.UnreadableBoxes});
    fReport->setText(Q(report));
    // On this page NextClick accepts the dialog, so the button gets another caption, and Cancel
    // has no import left to stop.
    fNext->setText(Q(GetLngString(257)));
    fNext->setEnabled(true);
    fBack->setEnabled(true);
    fCancel->setEnabled(false);
    fBook->setCurrentIndex(pgFinished);
  }

  // Not owned. It may be null, and then Next is off.
  TUser *fUser;
  std::vector<TUser *> fAccounts;  // of the account box, in its order
  QComboBox *fAccount = nullptr;
  std::vector<std::unique_ptr<TMailboxImportProcessor>> fProcessors;
  std::vector<TContactsOffer> fOffers;  // of the sources imported from, in order
  TImportFolderList fBoxes;
  // Set from StartImport until Finished or the destructor drops it.
  std::unique_ptr<TConvertThread> fThread;
  HWND fWnd = 0;
  bool fDstAll = false;
  TFolderQueryResult fLastDst = iqrDefault;
  // These pointers have no initial value; each is valid only once the constructor has built its
  // page.
  QStackedWidget *fBook;
  QButtonGroup *fClient;
  QLabel *fInfo, *fBox, *fReport;
  QTreeWidget *fBoxesTree;
  QCheckBox *fPrompt;
  QProgressBar *fBar, *fAllBar;
  QPushButton *fBack, *fNext, *fCancel;
};

// The ids 0 to 2 follow the order of the captions, and QueryDestinationFolder turns them into
// results, so the two must be changed together. Choice and All are read after exec, while the
// dialog object still exists.
class TFolder_Query : public QDialog {
public:
  TFolder_Query(const std::u16string &Text, QWidget *Owner) : QDialog(Owner) {
    setObjectName("Folder_Query");
    setWindowTitle(tr("No destination folder"));
    auto *l = new QVBoxLayout(this);
    auto *text = new QLabel(Q(Text));
    text->setWordWrap(true);
    l->addWidget(text);
    Choice = new QButtonGroup(this);
    const char *captions[] = {"&Create a folder with the same name", "&Use Inbox as the destination folder",
                              "&Specify alternative folder"};
    for (int i = 0; i < 3; ++i) {
      auto *r = new QRadioButton(tr(captions[i]));
      Choice->addButton(r, i);
      l->addWidget(r);
      if (i == 0) r->setChecked(true);
    }
    All = new QCheckBox(tr("&Apply the choice to all queries"));
    All->setObjectName("cbAll");
    l->addWidget(All);
    auto *b = new QHBoxLayout;
    b->addStretch();
    auto *ok = new QPushButton(tr("&OK"));
    ok->setDefault(true);
    auto *cancel = new QPushButton(tr("Cancel"));
    b->addWidget(ok);
    b->addWidget(cancel);
    l->addLayout(b);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  }
  QButtonGroup *Choice;
  QCheckBox *All;
};

}  // namespace

PL_HOOK_TABLE(TMailboxImporterServices, MailboxImporterServices)

TFolderQueryResult QueryDestinationFolder(const std::u16string &Text, bool &ApplyAll, QWidget *Owner) {
  // An exception is logged and counts as a cancel, so it does not reach SettleDestination and the
  // worker still gets its answer.
  try {
    TFolder_Query D(Text, Owner);
    if (D.exec() != QDialog::Accepted) return iqrNone;
    ApplyAll = D.All->isChecked();
    switch (D.Choice->checkedId()) {
      case 1: return iqrInbox;
      case 2: return iqrAlt;
      default: return iqrDefault;
    }
  } catch (const std::exception &E) {
    WriteExLog(u"fldrdst", u"1", &E);
    return iqrNone;
  }
}

std::unique_ptr<QDialog> CreateMailboxImporter(TUser *U, QWidget *Owner) {
  return std::make_unique<TMailboxImporter>(U, Owner);
}

void ShowMailboxImporter(TUser *U, QWidget *Owner) {
  TUser *into = nullptr;
  {
    // The inner block destroys the window before the folders are stored, and its destructor waits
    // for a worker that may still be running. The account is read while W exists, since the user
    // may have picked another than U.
    TMailboxImporter W(U, Owner);
    W.exec();
    into = W.Account();
  }
  // The import may have made folders.
  if (into) into->StoreFolders();
}
