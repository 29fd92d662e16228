/*
 * Shows the form that creates or edits an RSS feed folder and tests the feed's address on a
 * background thread. A test disables the buttons and starts a tester, whose events reach
 * OnProgress and are queued as changes to the form; the finish event destroys the tester and
 * enables the buttons again. Until then the form refuses to be accepted, cancelled or closed. The
 * form itself writes nothing to a folder: CreateRssFeedFolder and EditRssFeedFolder copy its
 * fields after it is accepted, then store the folders.
 */
#include "connectors/ui/rss_feed_editor.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QCloseEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "connectors/rss/rss_account_kind.h"
#include "foundation/message_boxes.h"
#include "foundation/neighbour_services.h"
#include "foundation/startup_mgr.h"
#include "foundation/text_utils.h"
#include "model/account.h"
#include "model/folder.h"
#include "model/folder_files.h"
#include "search/virtual/virtual_folders.h"

namespace {

// An empty service text counts as missing and gives the English one.
QString UiText(const char16_t *Name, const char16_t *English) {
  const std::u16string S = InterfaceServices().GetNamedUIString(Name);
  return QString::fromStdU16String(S.empty() ? std::u16string(English) : S);
}

TStartupRegistration gStep{InstallRssFeedEditor, slmAppCreated, 261, u"InstallRssFeedEditor"};

}  // namespace

// When a folder is being edited its own Owner is the parent and AParentFolder is ignored, so
// EditRssFeedFolder can pass nullptr for it.
TRssFeedEditor::TRssFeedEditor(TMailFolder *AParentFolder, TRssMailFolder *AFolder, QWidget *Owner)
    : TBasicForm(Owner), FParentFolder(AFolder ? AFolder->Owner : AParentFolder), FFolder(AFolder) {
  setObjectName(QStringLiteral("RssFeedEditor"));
  setWindowTitle(QStringLiteral("RSS Feed Folder"));
  auto *outer = new QVBoxLayout(this);
  auto *grid = new QGridLayout();
  outer->addLayout(grid);
  edFeedUrl = new QLineEdit(this);
  edFeedUrl->setObjectName(QStringLiteral("edFeedUrl"));
  edFeedUrl->setMinimumWidth(360);
  lbFeedUrl = new QLabel(QStringLiteral("Feed URL:"), this);
  lbFeedUrl->setBuddy(edFeedUrl);
  btTest = new QPushButton(QStringLiteral("Test"), this);
  btTest->setObjectName(QStringLiteral("btTest"));
  lbTestProgress = new QLabel(QStringLiteral("Click \"Test\" to verify feed URL"), this);
  lbTestProgress->setObjectName(QStringLiteral("lbTestProgress"));
  lbTestProgress->setWordWrap(true);
  edName = new QLineEdit(this);
  edName->setObjectName(QStringLiteral("edName"));
  lbName = new QLabel(QStringLiteral("Name:"), this);
  lbName->setBuddy(edName);
  cbFeedEnabled = new QCheckBox(QStringLiteral("Enable feed (disabled feed is not updated)"), this);
  cbFeedEnabled->setObjectName(QStringLiteral("cbFeedEnabled"));
  grid->addWidget(lbFeedUrl, 0, 0);
  grid->addWidget(edFeedUrl, 0, 1);
  grid->addWidget(btTest, 0, 2);
  grid->addWidget(lbTestProgress, 1, 1, 1, 2);
  grid->addWidget(lbName, 2, 0);
  grid->addWidget(edName, 2, 1, 1, 2);
  grid->addWidget(cbFeedEnabled, 3, 1, 1, 2);
  auto *buttons = new QHBoxLayout();
  buttons->addStretch();
  btOK = new QPushButton(QStringLiteral("&OK"), this);
  btOK->setObjectName(QStringLiteral("btOK"));
  btCancel = new QPushButton(QStringLiteral("Cancel"), this);
  btCancel->setObjectName(QStringLiteral("btCancel"));
  buttons->addWidget(btOK);
  buttons->addWidget(btCancel);
  outer->addLayout(buttons);
  connect(btTest, &QPushButton::clicked, this, &TRssFeedEditor::btTestClick);
  connect(btOK, &QPushButton::clicked, this, &TRssFeedEditor::accept);
  connect(btCancel, &QPushButton::clicked, this, &TRssFeedEditor::reject);
  // Enter first runs the test; SynSwitchToNameEditingMode later hands the default to OK.
  btTest->setDefault(true);
  if (FFolder) {
    edFeedUrl->setText(QString::fromStdU16String(FFolder->FeedUrl()));
    edName->setText(QString::fromStdU16String(FFolder->GetSearchableName()));
    cbFeedEnabled->setChecked(FFolder->FeedEnabled());
  } else {
    cbFeedEnabled->setChecked(true);
  }
}

TRssFeedEditor::~TRssFeedEditor() {
  // Waits for the tester's thread before the form goes: its events are
  // posted to the form and dropped with it.
  fTester.reset();
}

// Reads back what SynSetProgress put into the label's palette, so a change still queued is not
// seen yet.
QColor TRssFeedEditor::ProgressColor() const { return lbTestProgress->palette().color(QPalette::WindowText); }

void TRssFeedEditor::showEvent(QShowEvent *Event) {
  TBasicForm::showEvent(Event);
  // A window gets further show events, for instance when it is restored. Without this flag the
  // clipboard could then replace the typed URL and start another test.
  if (fShown) return;
  fShown = true;
  if (FFolder) {
    SynSwitchToNameEditingMode();
    return;
  }
  edFeedUrl->setFocus();
  // A feed address the user copied is taken as the URL and tested at once.
  QString clip = QApplication::clipboard()->text().trimmed();
  const qsizetype cr = clip.indexOf(QLatin1Char('\r'));
  if (cr >= 0) clip.truncate(cr);
  clip = clip.trimmed();
  if (clip.startsWith(QLatin1String("http://"), Qt::CaseInsensitive)) edFeedUrl->setText(clip);
  if (!edFeedUrl->text().isEmpty()) btTestClick();
}

// Runs one test at a time: fTester is set from here until TestFinished resets it.
void TRssFeedEditor::btTestClick() {
  if (fTester) return;
  QString url = edFeedUrl->text().trimmed();
  if (!url.contains(QLatin1String("://"))) url.prepend(QLatin1String("http://"));
  edFeedUrl->setText(url);
  SynEnableButtons(false);
  fTester = std::make_unique<TRssFeedTester>();
  // Set before the test starts, because events can come from the tester's thread at once.
  // Capturing this is sound because the destructor waits for that thread.
  fTester->FOnProgress = [this](TRssAbstractReader *, TRssProgressEventType T, const std::u16string &Name,
                                const TRssReadingError *E) { OnProgress(T, Name, E); };
  fTester->TestFeedAsync(url.toStdU16String());
}

// Runs on the tester's thread, so it must not touch a widget directly; changes go through the Syn
// operations or a queued call.
void TRssFeedEditor::OnProgress(TRssProgressEventType Type, const std::u16string &FeedName,
                                const TRssReadingError *Error) {
  switch (Type) {
    case rssStart:
      // No colour: the button-text colour, which the main thread reads.
      SynSetProgress(UiText(u"RssUrlTestInProgress", u"Testing feed URL..."), QColor());
      break;
    case rssFeedName:
      SynSetName(QString::fromStdU16String(FeedName));
      break;
    case rssSuccess:
      SynSetProgress(UiText(u"RssUrlTestSuccess", u"Feed URL was successfully tested"), QColor(0, 128, 0));
      SynSwitchToNameEditingMode();
      break;
    case rssError:
      // The text is built here, before queueing, so the queued change holds its own copy and does
      // not depend on the Error pointer.
      if (Error)
        SynSetProgress(QString::fromStdU16String(Error->GetErrorString() + u"\n" + Error->ErrorDetails),
                       QColor(255, 0, 0));
      break;
    case rssFinish:
      // Always queued, never called directly: TestFinished destroys the tester, which waits for
      // its thread, and that thread is still inside this callback. Queueing also puts it after the
      // changes posted by earlier events.
      QMetaObject::invokeMethod(this, [this] { TestFinished(); }, Qt::QueuedConnection);
      break;
    default:
      break;
  }
}

// The Syn operations are called on the tester's thread (and SynEnableButtons
// and SynSwitchToNameEditingMode on the main thread too); each queues its
// change for the main thread, in the order the events came.
void TRssFeedEditor::SynEnableButtons(bool Enabled) {
  // AutoConnection runs the change at once when called on the form's own thread and posts it
  // otherwise. So btTestClick has the buttons disabled before the tester starts.
  QMetaObject::invokeMethod(
      this,
      [this, Enabled] {
        btTest->setEnabled(Enabled);
        btOK->setEnabled(Enabled);
        btCancel->setEnabled(Enabled);
      },
      Qt::AutoConnection);
}

void TRssFeedEditor::SynSetProgress(const QString &Text, const QColor &Color) {
  QMetaObject::invokeMethod(
      this,
      [this, Text, Color] {
        QPalette p = lbTestProgress->palette();
        // The fallback colour is read inside the queued change, because the form's palette belongs
        // to the main thread.
        p.setColor(QPalette::WindowText, Color.isValid() ? Color : palette().color(QPalette::ButtonText));
        lbTestProgress->setPalette(p);
        lbTestProgress->setText(Text);
      },
      Qt::AutoConnection);
}

void TRssFeedEditor::SynSetName(const QString &Name) {
  QMetaObject::invokeMethod(
      this,
      [this, Name] {
        // Tested when the change runs, not when it was posted, so a name the user typed during the
        // test is kept.
        if (edName->text().isEmpty()) edName->setText(Name);
      },
      Qt::AutoConnection);
}

void TRssFeedEditor::SynSwitchToNameEditingMode() {
  QMetaObject::invokeMethod(
      this,
      [this] {
        btTest->setDefault(false);
        btOK->setDefault(true);
        edName->setFocus();
      },
      Qt::AutoConnection);
}

void TRssFeedEditor::TestFinished() {
  // The tester goes first, since btTestClick does nothing while fTester is set.
  fTester.reset();
  SynEnableButtons(true);
}

// An empty problem text means the name can be used. Otherwise the warning is shown and the form
// stays open with the name field focused.
void TRssFeedEditor::accept() {
  if (Testing()) return;
  const std::u16string problem = AggregateFolderNameProblem(FParentFolder, FFolder, edName->text().toStdU16String());
  if (!problem.empty()) {
    WarningBox(problem);
    edName->setFocus();
    return;
  }
  TBasicForm::accept();
}

// Escape also ends up here, so disabling the Cancel button alone would not keep the form open
// during a test.
void TRssFeedEditor::reject() {
  if (Testing()) return;
  TBasicForm::reject();
}

// Covers the window's own close button, which the disabled buttons do not affect.
void TRssFeedEditor::closeEvent(QCloseEvent *Event) {
  if (Testing()) {
    Event->ignore();
    return;
  }
  TBasicForm::closeEvent(Event);
}

// Returns nullptr when the parent is missing or has no account, when the user cancels, or when no
// RSS folder comes out of NewStoredFolder. The folder is created only after the form is accepted,
// so cancelling leaves nothing behind.
TRssMailFolder *CreateRssFeedFolder(QWidget *Owner, TMailFolder *AParent) {
  TUser *U = AParent ? AParent->User : nullptr;
  if (!U) return nullptr;
  TRssFeedEditor dialog(AParent, nullptr, Owner);
  dialog.AfterConstruction();
  if (dialog.exec() != QDialog::Accepted) return nullptr;
  auto *F = dynamic_cast<TRssMailFolder *>(NewStoredFolder(
      U, AParent, kRssFolderFlags, TrimW(dialog.edName->text().toStdU16String()), PositionBeforeTrash(AParent)));
  if (!F) return nullptr;
  // URL and enabled state are set before StoreFolders, so that the stored record already holds
  // them.
  F->SetFeedUrl(dialog.edFeedUrl->text().toStdU16String());
  F->SetFeedEnabled(dialog.cbFeedEnabled->isChecked());
  F->SetModified(true);
  U->StoreFolders();
  U->RecalcTotals();
  return F;
}

// False means there was no folder or the user cancelled, and the folder is unchanged.
bool EditRssFeedFolder(QWidget *Owner, TRssMailFolder *AFolder) {
  if (!AFolder) return false;
  TRssFeedEditor dialog(nullptr, AFolder, Owner);
  dialog.AfterConstruction();
  if (dialog.exec() != QDialog::Accepted) return false;
  AFolder->SetFeedUrl(dialog.edFeedUrl->text().toStdU16String());
  AFolder->SetFeedEnabled(dialog.cbFeedEnabled->isChecked());
  const std::u16string name = TrimW(dialog.edName->text().toStdU16String());
  // A rename moves the folder's files with it.
  if (name != AFolder->GetSearchableName()) AFolder->SetName(name);
  AFolder->SetModified(true);
  if (AFolder->User) AFolder->User->StoreFolders();
  return true;
}

// The active window is looked up when a dialog is opened, not at installation. If no window is
// active the form simply has no parent.
void InstallRssFeedEditor() {
  TRssFeedDialogs &ui = RssFeedDialogs();
  ui.NewFeedDialog = [](TMailFolder *Parent) -> TMailFolder * {
    return CreateRssFeedFolder(QApplication::activeWindow(), Parent);
  };
  ui.EditFeedDialog = [](TRssMailFolder *Feed) { return EditRssFeedFolder(QApplication::activeWindow(), Feed); };
}
