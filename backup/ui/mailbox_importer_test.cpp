/*
 * Drives the mailbox import wizard through its own widgets, found by object name, against a
 * throwaway copy of a Thunderbird profile. The fixture swaps the wizard's services for fakes, so
 * reading starts in a temporary home and accepted messages become counts per folder. Message boxes
 * are recorded and answered rather than shown. A full run goes from page 0 to the mailbox tree on
 * page 2, the import on page 3 and the finished page 4, which is reached only while the test pumps
 * events.
 */
#include "backup/ui/mailbox_importer.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTimer>
#include <QTreeWidget>

#include <filesystem>
#include <map>
#include <unistd.h>

#include <gtest/gtest.h>

#include "foundation/message_boxes.h"
#include "foundation/messages.h"
#include "foundation/ui/qt_test_main.h"
#include "model/model_startup.h"
#include "model/model_test_support.h"
#include "platform/utf.h"

namespace fs = std::filesystem;

namespace {

class TRecordingBoxes : public TMessageBoxPresenter {
public:
  // Answers at once with the style's default button, so no box can block a test that nobody is
  // watching.
  int Show(const TMessageBoxRequest &R) override {
    Texts.push_back(R.Text);
    return DefaultButtonOf(R.Style);
  }
  std::vector<std::u16string> Texts;
};

class MailboxImporterTest : public ModelTest {
protected:
  void SetUp() override {
    // The process id keeps test processes running side by side out of each other's homes; the
    // removal below clears what an earlier process with the same id left.
    Home = fs::temp_directory_path() / ("pellam-importer-" + std::to_string(::getpid()));
    fs::remove_all(Home);
    fs::create_directories(Home);
    fs::copy(fs::path(PELLAM_SOURCE_DIR) / "testdata/import/thunderbird", Home / ".thunderbird", fs::copy_options::recursive);
    U = NewUser(u"Local");
    Inbox = U->CreateRootFolder(u"Inbox", 0);
    U->UpdateFolders();
    UsersList() = {U.get()};
    // The copy must be taken before the assignments below, since TearDown restores the services
    // from it.
    Saved = MailboxImporterServices();
    MailboxImporterServices().HomeDir = [this] { return Utf8ToUtf16(Home.string()); };
    // Every destination made here shares the fixture's counters, so Refuse applies across all
    // folders, in the order messages arrive, and not to each folder.
    MailboxImporterServices().Destination = [this](TMailFolder *F) {
      class D : public TImportDestination {
      public:
        D(MailboxImporterTest &T, TMailFolder *F) : fT(T), fF(F) {}
        bool StoreMessage(TStream &, std::uint32_t, TDateTime) override {
          if (fT.Refuse > 0) {
            --fT.Refuse;
            return false;
          }
          ++fT.Stored[fF];
          return true;
        }
        MailboxImporterTest &fT;
        TMailFolder *fF;
      };
      return std::make_unique<D>(*this, F);
    };
    Boxes = std::make_shared<TRecordingBoxes>();
    SetMessageBoxPresenter(Boxes);
  }
  void TearDown() override {
    SetMessageBoxPresenter(nullptr);
    // The replaced services capture this fixture, so they must be gone before it is destroyed.
    MailboxImporterServices() = Saved;
    fs::remove_all(Home);
    ModelTest::TearDown();
  }
  static void Click(QDialog &W, const char *Name) { W.findChild<QPushButton *>(Name)->click(); }
  static int Page(QDialog &W) { return W.findChild<QStackedWidget *>()->currentIndex(); }
  // Page changes during an import need the event loop, so this pumps it in slices of up to 20 ms
  // and gives up after 20 s. The result tells whether the page was reached.
  static bool RunUntilPage(QDialog &W, int P) {
    QElapsedTimer t;
    t.start();
    while (Page(W) != P && t.elapsed() < 20000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return Page(W) == P;
  }

  fs::path Home;
  std::unique_ptr<TUser> U;
  TMailFolder *Inbox = nullptr;
  TMailboxImporterServices Saved;
  std::shared_ptr<TRecordingBoxes> Boxes;
  int Refuse = 0;
  // Counts accepted messages only, and keeps adding up over several runs within one test.
  std::map<TMailFolder *, int> Stored;
};

}  // namespace

TEST_F(MailboxImporterTest, AProfileIsImportedIntoFoldersOfItsPathsAndTheFinishedPageCountsRefusals) {
  Refuse = 2;
  auto W = CreateMailboxImporter(U.get(), nullptr);
  Click(*W, "bNext");
  ASSERT_EQ(Page(*W), 2);
  auto *tree = W->findChild<QTreeWidget *>("xtBoxes");
  ASSERT_EQ(tree->topLevelItemCount(), 1);
  EXPECT_EQ(tree->topLevelItem(0)->text(0), "abc.default");

  // No mailbox ticked: message 529, and the wizard stays.
  for (QTreeWidgetItemIterator it(tree); *it; ++it)
    if ((*it)->flags() & Qt::ItemIsUserCheckable) (*it)->setCheckState(0, Qt::Unchecked);
  Click(*W, "bNext");
  // Comparing the whole list also proves that no other box was shown up to here.
  EXPECT_EQ(Boxes->Texts, (std::vector<std::u16string>{GetLngString(529)}));
  EXPECT_EQ(Page(*W), 2);

  // Without the prompt the folders are made under their source paths.
  for (QTreeWidgetItemIterator it(tree); *it; ++it)
    if ((*it)->flags() & Qt::ItemIsUserCheckable) (*it)->setCheckState(0, Qt::Checked);
  Click(*W, "bNext");
  ASSERT_TRUE(RunUntilPage(*W, 4));
  TMailFolder *In = U->Folders->FindSubfolder(u"abc.default\\Local Folders\\Inbox");
  TMailFolder *Lists = U->Folders->FindSubfolder(u"abc.default\\Local Folders\\Inbox\\Lists");
  TMailFolder *Year = U->Folders->FindSubfolder(u"abc.default\\Local Folders\\Archive\\2025");
  ASSERT_TRUE(In && Lists && Year);
  // The sum is checked, 315 less 2 refused, because the refusals may fall in any of the three
  // folders.
  EXPECT_EQ(Stored[In] + Stored[Lists] + Stored[Year], 300 + 12 + 3 - 2);
  const QString report = W->findChild<QLabel *>("lReport")->text();
  EXPECT_TRUE(report.contains("2 messages could not be stored.")) << report.toStdString();
  EXPECT_EQ(W->findChild<QPushButton *>("bNext")->text().toStdU16String(), GetLngString(257));

  // Back starts over in the same window, and a second run finds the folders it made.
  Click(*W, "bBack");
  EXPECT_EQ(Page(*W), 0);
  // A second run that made a new tree beside the first would raise this count.
  const int top = U->Folders->Count();
  Click(*W, "bNext");
  ASSERT_EQ(Page(*W), 2);
  Click(*W, "bNext");
  ASSERT_TRUE(RunUntilPage(*W, 4));
  EXPECT_EQ(U->Folders->Count(), top);
  // 300 from each run: Refuse had dropped to 0 before the first run reached Inbox, so Inbox lost
  // nothing.
  EXPECT_EQ(Stored[In], 600);
}

TEST_F(MailboxImporterTest, ClosingDuringAnImportStopsAndWaitsForTheWorker) {
  auto W = CreateMailboxImporter(U.get(), nullptr);
  Click(*W, "bNext");
  Click(*W, "bNext");
  // No events are pumped between the click and this check, so the wizard is still on the import
  // page when Cancel is clicked.
  EXPECT_EQ(Page(*W), 3);
  Click(*W, "bCancel");
  W.reset();  // the worker is joined here
  auto total = [this] {
    int n = 0;
    for (auto &e : Stored) n += e.second;
    return n;
  };
  // How many messages got through depends on timing, so the test compares two totals instead of
  // expecting a number.
  const int after = total();
  QCoreApplication::processEvents(QEventLoop::AllEvents, 100);
  EXPECT_EQ(total(), after) << "nothing is stored once the window is gone";
}

TEST_F(MailboxImporterTest, WithThePromptEachMissingFolderIsAskedForUntilTheChoiceAppliesToAll) {
  auto W = CreateMailboxImporter(U.get(), nullptr);
  Click(*W, "bNext");
  ASSERT_EQ(Page(*W), 2);
  W->findChild<QCheckBox *>("cbPrompt")->setChecked(true);
  // The questions come as modal dialogs: the first is answered with its
  // preset choice, the second with the box that applies it to all.
  std::vector<QString> questions;
  // Each question runs its own modal loop inside the wizard, where the test's code gets no turn; a
  // timer still fires there and can answer. It has to be started before the click that begins the
  // import.
  QTimer answer;
  answer.setInterval(10);
  QObject::connect(&answer, &QTimer::timeout, [&] {
    auto *Q = qobject_cast<QDialog *>(QApplication::activeModalWidget());
    // Ticks that find no dialog, or a different one, do nothing and leave the answer to a later
    // tick.
    if (!Q || Q->objectName() != "Folder_Query") return;
    questions.push_back(Q->findChildren<QLabel *>().value(0)->text());
    if (questions.size() == 2) Q->findChild<QCheckBox *>("cbAll")->setChecked(true);
    Q->accept();
  });
  answer.start();
  Click(*W, "bNext");
  ASSERT_TRUE(RunUntilPage(*W, 4));
  // Three folders are missing but only two questions come, as the second answer covers the third
  // folder.
  ASSERT_EQ(questions.size(), 2u);
  EXPECT_TRUE(questions[0].contains("\\abc.default\\Local Folders\\Archive\\2025")) << questions[0].toStdString();
  // The closing quote in the pattern pins the question to Inbox itself; a question about
  // Inbox\Lists would not match.
  EXPECT_TRUE(questions[1].contains("\\abc.default\\Local Folders\\Inbox\"")) << questions[1].toStdString();
  // The answers made the folders of the source paths, the third without a question.
  EXPECT_NE(U->Folders->FindSubfolder(u"abc.default\\Local Folders\\Archive\\2025"), nullptr);
  EXPECT_NE(U->Folders->FindSubfolder(u"abc.default\\Local Folders\\Inbox\\Lists"), nullptr);
}

// Once the wizard closes after an import from Outlook Express its address
// book is offered; a source without contacts offers nothing, and Outlook,
// whose components this system lacks, says so and goes back to the first page.
TEST_F(MailboxImporterTest, AfterAnImportTheSourcesContactsAreOfferedOnceTheWizardCloses) {
  std::vector<TContactsOffer> offers;
  MailboxImporterServices().OfferContacts = [&](TContactsOffer O) { offers.push_back(O); };
  // Stands in for the directory chooser, which would otherwise wait for a user.
  MailboxImporterServices().GetDir = [](const std::u16string &, const std::u16string &, QWidget *) {
    return Utf8ToUtf16(PELLAM_SOURCE_DIR "/testdata/import/oe5/");
  };
  struct TCase {
    const char *Source;
    // The page the case ends on, which also selects the path: 4 runs the whole import, 0 expects
    // the first Next to lead nowhere.
    int Page;
    std::vector<std::u16string> Boxes;
    std::vector<TContactsOffer> Offers;
  };
  const TCase cases[] = {
      {"Mozilla Thunderbird", 4, {}, {}},
      {"Microsoft Outlook Express 5.x / 6.x", 4, {}, {TContactsOffer::OutlookExpress}},
      {"Microsoft Office Outlook", 0, {GetLngString(1616)}, {}},
  };
  for (const TCase &c : cases) {
    offers.clear();
    Boxes->Texts.clear();
    {
      // The wizard lives in this inner block so that it is destroyed before the offers are
      // compared below.
      auto W = CreateMailboxImporter(U.get(), nullptr);
      QRadioButton *source = nullptr;
      for (QRadioButton *R : W->findChildren<QRadioButton *>())
        if (R->text().startsWith(c.Source)) source = R;
      ASSERT_NE(source, nullptr) << c.Source;
      source->setChecked(true);
      Click(*W, "bNext");
      if (c.Page == 4) {
        ASSERT_EQ(Page(*W), 2) << c.Source;
        Click(*W, "bNext");
        ASSERT_TRUE(RunUntilPage(*W, 4)) << c.Source;
      }
      EXPECT_EQ(Page(*W), c.Page) << c.Source;
      EXPECT_EQ(Boxes->Texts, c.Boxes) << c.Source;
      // Nothing is offered while the wizard is open.
      EXPECT_TRUE(offers.empty()) << c.Source;
    }
    EXPECT_EQ(offers, c.Offers) << c.Source;
  }
}

// The first page offers every account with the default mail account chosen
// (a feeds account that is the default gives way to the first mail account),
// and the mailboxes go into the account the user picks.
TEST_F(MailboxImporterTest, TheAccountBoxStartsOnTheDefaultMailAccountAndTheImportGoesToThePickedOne) {
  auto feeds = NewUser(u"Feeds", uptRSS);
  auto other = NewUser(u"Other", uptPop);
  // This order fixes the box's indexes: 0 is Feeds, 1 is Local, 2 is Other.
  UsersList() = {feeds.get(), U.get(), other.get()};
  TUser *const savedDefault = DefaultUser();
  auto chosen = [](QDialog &W) { return W.findChild<QComboBox *>("cbAccount")->currentText().toStdString(); };
  DefaultUser() = feeds.get();
  {
    auto W = CreateMailboxImporter(nullptr, nullptr);
    auto *box = W->findChild<QComboBox *>("cbAccount");
    ASSERT_NE(box, nullptr);
    ASSERT_EQ(box->count(), 3);
    EXPECT_EQ(box->itemText(0), "Feeds");
    EXPECT_EQ(chosen(*W), "Local");
  }
  DefaultUser() = other.get();
  auto W = CreateMailboxImporter(nullptr, nullptr);
  EXPECT_EQ(chosen(*W), "Other");
  // Picks Local while Other is the default, so folders turning up in Local prove that the pick
  // decides, not the default.
  W->findChild<QComboBox *>("cbAccount")->setCurrentIndex(1);
  Click(*W, "bNext");
  ASSERT_EQ(Page(*W), 2);
  Click(*W, "bNext");
  ASSERT_TRUE(RunUntilPage(*W, 4));
  EXPECT_NE(U->Folders->FindSubfolder(u"abc.default\\Local Folders\\Inbox"), nullptr);
  EXPECT_EQ(other->Folders->FindSubfolder(u"abc.default"), nullptr);
  W.reset();
  // The extra accounts die with this test, so the global default and list must stop pointing at
  // them first.
  DefaultUser() = savedDefault;
  UsersList() = {U.get()};
}
