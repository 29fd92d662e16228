#pragma once
// The "RSS Feed Folder" dialog: the URL, name and enabled state of a feed
// subscription, new under a folder of the feed account or an existing feed
// folder. "Test" downloads and parses the URL on the tester's thread and
// proposes the feed's own name; while a test runs the dialog stays open.

#include <QColor>
#include <memory>
#include <string>

#include "connectors/rss/rss_reader.h"
#include "widgets/ui/basic_form.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class TMailFolder;
class TRssMailFolder;

class TRssFeedEditor : public TBasicForm {
  Q_OBJECT
public:
  // AFolder: the feed folder edited, or nullptr for a new one under AParentFolder.
  TRssFeedEditor(TMailFolder *AParentFolder, TRssMailFolder *AFolder, QWidget *Owner = nullptr);
  ~TRssFeedEditor() override;

  QLabel *lbFeedUrl = nullptr, *lbTestProgress = nullptr, *lbName = nullptr;
  QLineEdit *edFeedUrl = nullptr, *edName = nullptr;
  QPushButton *btTest = nullptr, *btOK = nullptr, *btCancel = nullptr;
  QCheckBox *cbFeedEnabled = nullptr;

  // Starts a test of the URL field ("http://" put in front of a URL without a scheme).
  void btTestClick();
  // OK: closes when the name passes; otherwise warns and stays.
  void accept() override;
  // Cancel, Escape and the close box do nothing while a test runs.
  void reject() override;
  bool Testing() const { return static_cast<bool>(fTester); }
  // The colour of the progress text (tests).
  QColor ProgressColor() const;

protected:
  void showEvent(QShowEvent *Event) override;
  void closeEvent(QCloseEvent *Event) override;

private:
  // The tester's events, on its thread: each change of the form is carried
  // to the main thread.
  void OnProgress(TRssProgressEventType Type, const std::u16string &FeedName, const TRssReadingError *Error);
  void SynEnableButtons(bool Enabled);
  // An invalid Color stands for the button-text colour.
  void SynSetProgress(const QString &Text, const QColor &Color);
  void SynSetName(const QString &Name);
  void SynSwitchToNameEditingMode();
  void TestFinished();

  TMailFolder *FParentFolder;
  TRssMailFolder *FFolder;
  std::unique_ptr<TRssFeedTester> fTester;
  bool fShown = false;
};

// Subscribes to a feed under AParent in the dialog: the new feed folder,
// entered in the account's store just before the Trash when the Trash is one
// of AParent's own folders (else at the end); nullptr when cancelled.
TRssMailFolder *CreateRssFeedFolder(QWidget *Owner, TMailFolder *AParent);
// Changes a subscription's URL, name and enabled state; true on OK.
bool EditRssFeedFolder(QWidget *Owner, TRssMailFolder *AFolder);
// Fills the feed commands' new-feed dialog and a feed folder's properties
// (the start-up step does it).
void InstallRssFeedEditor();
