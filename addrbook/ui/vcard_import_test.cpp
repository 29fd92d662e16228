// A vCard file opened in the contact editor offscreen: its cards offered for
// adding through the add panel, OK kept only when asked for and then storing
// the shown card in the default book, templates of a card from outside left
// out, and a file without a card reported; in edit mode
// the card edited and the file written back in its version, also through
// the store's cipher, and a file that cannot be written told.

#include "addrbook/ui/vcard_import.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QComboBox>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>
#include <fstream>

#include "addrbook/address_item.h"
#include "addrbook/book_vcard.h"
#include "addrbook/ui/address_editor.h"
#include "addrbook/ui/contact_cert_page.h"
#include "config/store_files.h"
#include "foundation/files_paths.h"
#include "tests/support/test_files.h"
#include "addrbook/ui/book_test_support.h"
#include "foundation/message_boxes.h"
#include "platform/utf.h"
#include "tests/support/temp_dir.h"

namespace {

// Stands in for real message boxes: it records each text and answers with the default button at
// once, so an error box cannot block a test.
class TTextBoxes : public TMessageBoxPresenter {
public:
  int Show(const TMessageBoxRequest &R) override {
    Texts.push_back(Utf16ToUtf8(R.Text));
    return DefaultButtonOf(R.Style);
  }
  std::vector<std::string> Texts;
};

// Every test gets its own folder, store and address data. fTemp is declared before fStore because
// fStore is built from its path, and members are destroyed in reverse order, so the folder goes
// last.
class VCardImportTest : public ::testing::Test {
protected:
  void SetUp() override { SetMessageBoxPresenter(fBoxes); }
  void TearDown() override {
    // Editors that are left go first, while the recording presenter is still installed.
    TAddressEditor::FreeAll();
    SetMessageBoxPresenter(nullptr);
  }
  std::u16string Write(const std::string &Name, const std::string &Text) {
    const std::string path = fTemp.Path() + "/" + Name;
    // The temporary stream closes at the end of the statement, so the file is complete before its
    // path is returned.
    std::ofstream(path, std::ios::binary) << Text;
    return Utf8ToUtf16(path);
  }
  // Runs Inspect on the modal editor once it shows, then ends it with OK or Cancel.
  void OnEditor(std::function<void(TAddressEditor &)> Inspect, bool OK) {
    // The zero timer fires only in an event loop, here the one that the editor's exec() runs.
    // OnEditor must therefore be called before ImportVCardFile, which blocks until the editor
    // ends. Inspect and OK are captured by value because OnEditor has returned by then.
    QTimer::singleShot(0, [Inspect, OK] {
      auto *E = qobject_cast<TAddressEditor *>(QApplication::activeModalWidget());
      ASSERT_NE(E, nullptr);
      Inspect(*E);
      if (OK) E->bOKClick();
      else E->bCancelClick();
    });
  }

  TTempDir fTemp{"vcard-import"};
  TBookTestStore fStore{fTemp.Path()};
  std::shared_ptr<TTextBoxes> fBoxes = std::make_shared<TTextBoxes>();
  TAddrWindowData fData;
};

// The first card carries what the tests look for: an escaped comma inside the company, a
// department as second ORG part and a template. The second has just a name, enough to tell whether
// it was listed or written back.
const char kTwoCards[] =
    "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Doe;Jane;;;\r\nFN:Jane Doe\r\nEMAIL;TYPE=INTERNET:jane@x.test\r\n"
    "TEL;TYPE=CELL:+1 555\r\nORG:Acme\\, Inc.;R&D\r\nX-TEMPLATE:%Macro\r\nEND:VCARD\r\n"
    "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Second\r\nEND:VCARD\r\n";

TEST_F(VCardImportTest, OKStoresTheShownCardInTheDefaultBook) {
  TAddressBook *book = OpenBookFile(fData, fTemp.Path(), "Home", {});
  fData.DefaultBook = book;
  OnEditor(
      [](TAddressEditor &E) {
        EXPECT_EQ(E.windowTitle().toStdString().rfind("vCard file - cards.vcf", 0), 0u);
        // One entry for each card of the file.
        EXPECT_EQ(E.cbAdd->count(), 2);
        EXPECT_EQ(E.eFirstName->text(), QStringLiteral("Jane"));
        EXPECT_EQ(E.eLastName->text(), QStringLiteral("Doe"));
        EXPECT_EQ(E.eHomeMobile->text(), QStringLiteral("+1 555"));
        // The escaped comma stays inside the company, while the plain semicolon after it starts
        // the department.
        EXPECT_EQ(E.eCompany->text(), QStringLiteral("Acme, Inc."));
        EXPECT_EQ(E.eBusDept->text(), QStringLiteral("R&D"));
      },
      true);
  EXPECT_TRUE(ImportVCardFile(fData, Write("cards.vcf", kTwoCards), vcfAddMode | vcfKeepOK, nullptr));
  // OK stores the shown card alone: the file holds two, the book gets one.
  ASSERT_EQ(book->Count(), 1);
  TAddressItem &c = *book->GetItem(0);
  EXPECT_EQ(c.Name(), u"Jane Doe");
  EXPECT_EQ(c.MainEmail(), u"jane@x.test");
  EXPECT_EQ(c.GetIdxAttr(9), u"Acme, Inc.");
  // A card from outside brings no template.
  EXPECT_EQ(c.GetIdxAttr(23), u"");
  EXPECT_TRUE(fBoxes->Texts.empty());
}

TEST_F(VCardImportTest, TheAddPanelAddsTheCardToTheChosenBookOnceAndOKIsKeptOnlyWhenAskedFor) {
  struct {
    const char *Case;
    int Flags;
    bool OKShown;  // and enabled; the editor then ends with OK, else with Cancel
    bool CertsShown;
  } cases[] = {
      {"add mode", vcfAddMode, false, false},
      {"add mode keeping OK", vcfAddMode | vcfKeepOK, true, false},
      {"add mode with the Certificates page", vcfAddMode | vcfShowCerts, false, true},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Case);
    // The case is part of the book names, so each pass counts in new, empty books although fData
    // is shared by the passes.
    TAddressBook *home = OpenBookFile(fData, fTemp.Path(), std::string("Home ") + c.Case, {});
    TAddressBook *work = OpenBookFile(fData, fTemp.Path(), std::string("Work ") + c.Case, {});
    fData.DefaultBook = home;
    OnEditor(
        [&](TAddressEditor &E) {
          EXPECT_EQ(!E.bOK->isHidden(), c.OKShown);
          EXPECT_EQ(E.bOK->isEnabled(), c.OKShown);
          EXPECT_FALSE(E.pnAdd->isHidden());
          ASSERT_NE(E.tsCerts, nullptr);
          EXPECT_EQ(E.Book->isTabVisible(E.Book->indexOf(E.tsCerts)), c.CertsShown);
          // The entries carry the book's address as a void pointer, so the lookup must wrap it in
          // the same type.
          const int w = E.cbABook->findData(QVariant::fromValue(static_cast<void *>(work)));
          ASSERT_GE(w, 0);
          E.cbABook->setCurrentIndex(w);
          ASSERT_TRUE(E.bAdd->isEnabled());
          E.bAdd->click();
          EXPECT_FALSE(E.bAdd->isEnabled());
          // The added card is not added again.
          E.bAddClick();
        },
        c.OKShown);
    EXPECT_EQ(ImportVCardFile(fData, Write("cards.vcf", kTwoCards), c.Flags, nullptr), c.OKShown);
    // home is the default book. It stays empty even in the pass that ends with OK, as the card
    // already went into work.
    EXPECT_EQ(home->Count(), 0);
    ASSERT_EQ(work->Count(), 1);
    EXPECT_EQ(work->GetItem(0)->Name(), u"Jane Doe");
    EXPECT_EQ(work->GetItem(0)->MainEmail(), u"jane@x.test");
    EXPECT_EQ(work->GetItem(0)->GetIdxAttr(23), u"");
  }
  EXPECT_TRUE(fBoxes->Texts.empty());
}

TEST_F(VCardImportTest, CancelStoresNothing) {
  TAddressBook *book = OpenBookFile(fData, fTemp.Path(), "Home", {});
  fData.DefaultBook = book;
  // Nothing to inspect, but the timer is still needed: without it nobody would end the modal
  // editor.
  OnEditor([](TAddressEditor &) {}, false);
  EXPECT_FALSE(ImportVCardFile(fData, Write("cards.vcf", kTwoCards), vcfAddMode, nullptr));
  EXPECT_EQ(book->Count(), 0);
}

TEST_F(VCardImportTest, AFileWithoutACardIsReported) {
  // An empty file, text without any block, and a block that is never closed. No OnEditor is set
  // up, since the import returns before an editor is made.
  for (const char *text : {"", "not a card\r\n", "BEGIN:VCARD\r\nFN:No end\r\n"}) {
    // The presenter lives for the whole test, so the previous pass's message must go before the
    // next comparison.
    fBoxes->Texts.clear();
    EXPECT_FALSE(ImportVCardFile(fData, Write("bad.vcf", text), vcfAddMode, nullptr)) << text;
    EXPECT_EQ(fBoxes->Texts, std::vector<std::string>{"Could not read vCard file"}) << text;
  }
}

TEST_F(VCardImportTest, EditModeWritesEveryCardBackInTheFilesVersion) {
  const std::string card21 = "BEGIN:VCARD\r\nVERSION:2.1\r\nFN:Old Name\r\nEMAIL;INTERNET:me@x.test\r\nEND:VCARD\r\n";
  struct {
    const char *Case;
    std::string Text;  // empty: no file
    int Flags;
    const char *Version;
    std::size_t Cards;
  } cases[] = {
      {"a 3.0 file of two cards", kTwoCards, 0, "VERSION:3.0", 2},
      {"a 2.1 file", card21, 0, "VERSION:2.1", 1},
      {"no file: a card of the defaults", "", 0, "VERSION:2.1", 1},
      {"a 3.0 file in the store", kTwoCards, vcfInStore, "VERSION:3.0", 2},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Case);
    const std::u16string file = Utf8ToUtf16(fTemp.Path() + "/own.vcf");
    // All passes use the same path. Without this the pass that wants no file would find the 2.1
    // card written by the pass before it.
    FileDelete(file);
    if (!c.Text.empty()) {
      // In the store case the import reads through the cipher, so the starting file has to be
      // written through it as well.
      if (c.Flags & vcfInStore) {
        TMemoryStream m(c.Text);
        SaveStreamToStoreFile(file, m);
      } else {
        Write("own.vcf", c.Text);
      }
    }
    TVCardFileEdit edit;
    edit.DefaultName = u"Default Me";
    edit.DefaultEmail = u"default@x.test";
    OnEditor(
        [&](TAddressEditor &E) {
          // What a card file cannot hold is not offered.
          EXPECT_FALSE(E.cbABook->isVisible());
          EXPECT_FALSE(E.eGroups->isEnabled());
          EXPECT_FALSE(E.eHandle->isEnabled());
          EXPECT_FALSE(E.Book->isTabVisible(E.Book->indexOf(E.tsTemplate)));
          if (E.tsCerts) {
            EXPECT_FALSE(E.Book->isTabVisible(E.Book->indexOf(static_cast<QWidget *>(E.tsCerts))));
          }
          if (c.Text.empty()) {
            EXPECT_EQ(E.ePresent->text(), QStringLiteral("Default Me"));
          }
          E.ePresent->setText(QStringLiteral("New Name"));
        },
        true);
    ASSERT_TRUE(ImportVCardFile(fData, file, c.Flags, nullptr, edit));
    std::string text;
    if (c.Flags & vcfInStore) {
      // Enciphered on the disk, the card through the store.
      EXPECT_EQ(test_files::ReadFile(Utf16ToUtf8(file)).find("BEGIN:VCARD"), std::string::npos);
      TMemoryStream m;
      ASSERT_TRUE(LoadStoreFileToStream(file, m));
      text = m.DataString();
    } else {
      text = test_files::ReadFile(Utf16ToUtf8(file));
    }
    // The line breaks on both sides make sure that a whole VERSION line matches.
    EXPECT_NE(text.find(std::string("\r\n") + c.Version + "\r\n"), std::string::npos) << text;
    auto back = ReadVCards(text);
    ASSERT_EQ(back.size(), c.Cards) << text;
    EXPECT_EQ(back[0]->Name(), u"New Name") << text;
    // The default address belongs to a newly made card only; a card read from the file keeps its
    // own.
    if (c.Text.empty()) {
      EXPECT_EQ(back[0]->MainEmail(), u"default@x.test");
    }
    // The second card was never shown in the editor, yet it must survive the rewrite.
    if (c.Cards == 2) {
      EXPECT_EQ(back[1]->Name(), u"Second");
    }
  }
  EXPECT_TRUE(fBoxes->Texts.empty());
}

TEST_F(VCardImportTest, EditModeTellsAFileThatCannotBeWrittenAndShowsTheEditorAgain) {
  // A folder stands where the file would be written.
  const std::u16string file = Utf8ToUtf16(fTemp.Path() + "/blocked.vcf");
  // Reading a folder gives no card, so the editor starts with a new one, and the write after OK is
  // bound to fail.
  ASSERT_TRUE(ForceDirectoriesLogged(file));
  int shown = 0;
  // A std::function, because the lambda has to call itself to queue the second answer. Capturing
  // by reference works since both timers fire while ImportVCardFile is still running, when the
  // locals exist.
  std::function<void()> answer = [&] {
    QTimer::singleShot(0, [&] {
      auto *E = qobject_cast<TAddressEditor *>(QApplication::activeModalWidget());
      ASSERT_NE(E, nullptr);
      // OK the first time, Cancel once it came back.
      if (++shown == 1) {
        // Queued before OK ends this round, so that an answer is waiting when the editor is shown
        // again.
        answer();
        E->bOKClick();
      } else {
        E->bCancelClick();
      }
    });
  };
  answer();
  EXPECT_FALSE(ImportVCardFile(fData, file, 0, nullptr));
  // Two rounds: OK with the failed save, then Cancel, which makes the import answer false with a
  // single message told.
  EXPECT_EQ(shown, 2);
  EXPECT_EQ(fBoxes->Texts, std::vector<std::string>{"Could not save vCard"});
}

}  // namespace
