/*
 * Tests the file dialogs, error reports and page removal without any window waiting for a user. A
 * hook answers each dialog and a recording presenter takes the message boxes, so a test sets the
 * hook, calls the function and then looks at the returned paths, the recorded texts and the files
 * in a temporary folder. The page tests build a small form whose tabs and tree nodes are in the
 * same order. The fixture puts hook and presenter back after each test.
 */
#include "foundation/ui/dialog_utils.h"

#include <gtest/gtest.h>

#include <QDialog>
#include <QFile>
#include <QFileDialog>
#include <QPushButton>
#include <QTabWidget>
#include <QTreeWidget>


#include "foundation/message_boxes.h"
#include "foundation/program_resources.h"
#include "platform/utf.h"
#include "tests/support/temp_dir.h"

namespace {

// Answers every box with IDOK at once and keeps its text, so that tests can count the boxes and
// check their wording.
class TRecordBoxes : public TMessageBoxPresenter {
public:
  int Show(const TMessageBoxRequest &R) override {
    Texts.push_back(QString::fromStdU16String(R.Text));
    return IDOK;
  }
  QStringList Texts;
};

class DialogUtilsTest : public ::testing::Test {
protected:
  // The presenter is shared: the fixture keeps its own pointer to read the texts later.
  void SetUp() override {
    fBoxes = std::make_shared<TRecordBoxes>();
    SetMessageBoxPresenter(fBoxes);
  }
  void TearDown() override {
    SetMessageBoxPresenter(nullptr);
    // The hooks capture local variables of a test by reference, so none may stay installed once
    // the test has ended.
    SetFileDialogHook(nullptr);
  }
  std::shared_ptr<TRecordBoxes> fBoxes;
  TTempDir fDir{"dlgutil"};
};

TEST_F(DialogUtilsTest, SaveDialogAddsTheFilterExtensionAndMakesAFullPath) {
  QString shownFilter;
  SetFileDialogHook([&](QFileDialog &d) {
    shownFilter = d.selectedNameFilter();
    // The bare name in the answer is resolved against this directory, which makes the full path
    // expected below.
    d.setDirectory(QString::fromStdString(fDir.Path()));
    return TFileDialogAnswer{{QStringLiteral("letter")}, 1};
  });
  QString result;
  // No file name is suggested, so the extension comes from filter 1: "letter" becomes
  // "letter.txt". The closing bar of the filter must not add an entry.
  ASSERT_TRUE(FileDialog(QStringLiteral("Save"), QString::fromStdString(fDir.Path()), QString(), result, nullptr,
                         false, QString(), QStringLiteral("Text files (*.txt)|*.txt|All files (*.*)|*.*|")));
  EXPECT_EQ(result, QString::fromStdString(fDir / "letter.txt"));
  EXPECT_TRUE(shownFilter.startsWith(QLatin1String("Text files")));
  // A name that has an extension keeps it; cancelling gives nothing.
  SetFileDialogHook([&](QFileDialog &d) {
    d.setDirectory(QString::fromStdString(fDir.Path()));
    return TFileDialogAnswer{{QStringLiteral("notes.md")}, 1};
  });
  ASSERT_TRUE(FileDialog(QString(), QString(), QString(), result, nullptr, false, QString(),
                         QStringLiteral("Text files (*.txt)|*.txt|")));
  EXPECT_EQ(result, QString::fromStdString(fDir / "notes.md"));
  // A default answer has no files, which counts as cancelling.
  SetFileDialogHook([](QFileDialog &) { return TFileDialogAnswer{}; });
  EXPECT_FALSE(FileDialog(QString(), QString(), QString(), result, nullptr, true, QString(), QString()));
  // The path of the call before must be gone, as cancelling empties the result.
  EXPECT_TRUE(result.isEmpty());
}

TEST_F(DialogUtilsTest, AnUnreadableFileAmongTheChosenOnesGivesTheErrorAndNothingElse) {
  const std::string first = fDir / "a.txt", second = fDir / "b.txt";
  {
    QFile f(QString::fromStdString(first));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("alpha");
  }
  SetFileDialogHook([&](QFileDialog &) {
    // The second file does not exist yet, so the failure comes after "alpha" has already been read
    // and has to be dropped again.
    return TFileDialogAnswer{{QString::fromStdString(first), QString::fromStdString(second)}, 1};
  });
  // An owner is needed for the error box to appear.
  QWidget owner;
  QStringList names;
  std::vector<std::string> data;
  QString dir;
  GetFilesStringListW(&owner, names, data, dir, QStringLiteral("Pick"), QStringLiteral("Nothing was added."));
  EXPECT_TRUE(names.isEmpty());
  EXPECT_TRUE(data.empty());
  // Reading stops at the first failure, so there is one box, and it names the second file.
  ASSERT_EQ(fBoxes->Texts.size(), 1);
  EXPECT_TRUE(fBoxes->Texts[0].contains(QString::fromStdString(second)));
  EXPECT_TRUE(fBoxes->Texts[0].endsWith(QLatin1String("\r\n\r\nNothing was added.")));

  // Both readable: names, data and the folder.
  {
    QFile f(QString::fromStdString(second));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("beta");
  }
  // The failed call left names and data empty, which is what allows using them again here.
  GetFilesStringListW(&owner, names, data, dir, QString(), QString());
  ASSERT_EQ(names.size(), 2);
  EXPECT_EQ(data, (std::vector<std::string>{"alpha", "beta"}));
  EXPECT_EQ(dir, QString::fromStdString(fDir.Path()));
  // Both lists are filled now, so the call raises before it opens a dialog.
  EXPECT_THROW(GetFilesStringListW(&owner, names, data, dir, QString(), QString()), Exception);
}

// A form with a tree of pages: General, Lists (with Columns below), Extra.
struct TPagedForm {
  // Must stay the first member: the others are created as its children, and it deletes them.
  QDialog Form;
  QTreeWidget *Tree = new QTreeWidget(&Form);
  QTabWidget *Book = new QTabWidget(&Form);
  // A child of the form that has an object name but is no page of the book.
  QPushButton *Button = new QPushButton(&Form);
  TPagedForm() {
    Button->setObjectName(QStringLiteral("bOK"));
    // The tabs are added in the depth-first order of the nodes below: General 0, Lists 1, Columns
    // 2, Extra 3. The link pairs pages and nodes by these numbers alone.
    for (const char *name : {"tsGeneral", "tsLists", "tsColumns", "tsExtra"}) {
      auto *page = new QWidget;
      page->setObjectName(QString::fromLatin1(name));
      Book->addTab(page, QString::fromLatin1(name));
    }
    auto *general = new QTreeWidgetItem(Tree, {QStringLiteral("General")});
    auto *lists = new QTreeWidgetItem(Tree, {QStringLiteral("Lists")});
    new QTreeWidgetItem(lists, {QStringLiteral("Columns")});
    new QTreeWidgetItem(Tree, {QStringLiteral("Extra")});
    (void)general;
  }
  QStringList NodeTexts() const {
    QStringList out;
    // Ends when NodeAt gives nullptr past the last node.
    for (int i = 0; QTreeWidgetItem *n = TTreePageLink::NodeAt(Tree, i); ++i) out << n->text(0);
    return out;
  }
};

TEST_F(DialogUtilsTest, PageRemovalDeletesLeavesFirstAndRefusesAParentAlone) {
  {
    TPagedForm f;
    TTreePageLink link(&f.Form, f.Tree, f.Book);
    // Two ways to fail: bOK is found but is not a tab, while tsNone is not found at all.
    EXPECT_THROW(link.DeletePageByName(QStringLiteral("bOK")), EDeleteMissingPage);
    EXPECT_THROW(link.DeletePageByName(QStringLiteral("tsNone")), EDeleteMissingPage);
    link.DeletePageByName(QStringLiteral("tsLists"));
    link.DeletePageByName(QStringLiteral("tsColumns"));
    // Marking the same page again is accepted and adds nothing, so the count stays 2.
    link.DeletePageByName(QStringLiteral("tsColumns"));
    EXPECT_EQ(link.MarkedCount(), 2);
    link.RemoveDeletedPages();
    // Lists can go because its only child, Columns, was marked as well.
    EXPECT_EQ(f.NodeTexts(), (QStringList{QStringLiteral("General"), QStringLiteral("Extra")}));
    // The removed pages still exist, behind the others.
    EXPECT_EQ(f.Book->widget(0)->objectName(), QStringLiteral("tsGeneral"));
    EXPECT_EQ(f.Book->widget(1)->objectName(), QStringLiteral("tsExtra"));
    // All four tabs remain: a removed page only moves to the end, and just its tree node is
    // deleted.
    EXPECT_EQ(f.Book->count(), 4);
  }
  {
    TPagedForm f;
    TTreePageLink link(&f.Form, f.Tree, f.Book);
    // Columns stays unmarked, so the node of Lists keeps a child and has to be refused.
    link.DeletePageByName(QStringLiteral("tsLists"));
    // Caught by hand because the message is checked too, with the names of both the node and its
    // child.
    try {
      link.RemoveDeletedPages();
      ADD_FAILURE() << "a parent with a child was deleted";
    } catch (const EDeleteTreeNodeWithChildern &e) {
      EXPECT_EQ(QString::fromStdU16String(e.Message()),
                QStringLiteral("Deleting a tree node \"Lists\" that has a child \"Columns\". Please delete all the "
                               "children if you are deleting a parent tree node."));
    }
  }
}

TEST_F(DialogUtilsTest, SavingAResourceNeverReplacesAFile) {
  RegisterProgramResource(u"TEST_RESOURCE_BIN", "resource bytes");
  const std::string existing = fDir / "kept.bin", fresh = fDir / "new.bin";
  {
    QFile f(QString::fromStdString(existing));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // Known content, to show later that the refused save left the file as it was.
    f.write("mine");
  }
  EXPECT_FALSE(SaveResourceToFile(u"TEST_RESOURCE_BIN", Utf8ToUtf16(existing)));
  QFile kept(QString::fromStdString(existing));
  ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
  EXPECT_EQ(kept.readAll(), QByteArray("mine"));
  EXPECT_TRUE(SaveResourceToFile(u"TEST_RESOURCE_BIN", Utf8ToUtf16(fresh)));
  QFile made(QString::fromStdString(fresh));
  ASSERT_TRUE(made.open(QIODevice::ReadOnly));
  EXPECT_EQ(made.readAll(), QByteArray("resource bytes"));
  // A resource name that was not registered gives false as well.
  EXPECT_FALSE(SaveResourceToFile(u"NO_SUCH_RESOURCE", Utf8ToUtf16(fDir / "x.bin")));
}

TEST_F(DialogUtilsTest, SaveBufferReplacesTheFileOrReportsTheFailure) {
  const std::string path = fDir / "out.txt";
  EXPECT_TRUE(SaveBufferToFile(QString::fromStdString(path), "first", nullptr));
  // The second save goes over the file made by the first; reading back "second" alone shows that
  // the content was replaced and not appended to.
  EXPECT_TRUE(SaveBufferToFile(QString::fromStdString(path), "second", nullptr));
  QFile f(QString::fromStdString(path));
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  EXPECT_EQ(f.readAll(), QByteArray("second"));
  EXPECT_TRUE(fBoxes->Texts.isEmpty());
  // The folder is missing, so the write fails and the one box expected here appears; the two good
  // saves showed none.
  EXPECT_FALSE(SaveBufferToFile(QString::fromStdString(fDir / "no/such/folder.txt"), "x", nullptr));
  ASSERT_EQ(fBoxes->Texts.size(), 1);
  EXPECT_TRUE(fBoxes->Texts[0].startsWith(QLatin1String("Could not create output file")));
}

}  // namespace
