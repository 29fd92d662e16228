// "Print Address Book" printing to PDF files with the test fonts, read back
// with pdftotext.

#include "addrbook/ui/abook_print.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QPrinter>
#include <QRadioButton>
#include <QTimer>

#include "addrbook/address_book.h"
#include "addrbook/address_item.h"
#include "foundation/message_boxes.h"
#include "tests/support/recording_boxes.h"
#include "render/view/print_test_support.h"
#include "tests/support/peer_tool.h"
#include "tests/support/temp_dir.h"

namespace {

// Replaces the message boxes, the printer list and the printer preparation for each test, so that
// no real printer is needed and every job ends up in a PDF in the temporary directory.
class ABookPrintTest : public ::testing::Test {
protected:
  void SetUp() override {
    SetMessageBoxPresenter(fBoxes);
    // The hooks are shared by the whole process; TearDown puts these copies back.
    fInstalled = TABookPrint::InstalledPrinters();
    fPrepare = TABookPrint::PreparePrinter();
    TABookPrint::InstalledPrinters() = [] { return QStringList{QStringLiteral("Office")}; };
    // The function captures the fixture, so it must not stay installed after the test ends.
    TABookPrint::PreparePrinter() = [this](QPrinter &P) {
      P.setOutputFormat(QPrinter::PdfFormat);
      P.setOutputFileName(QString::fromStdString(Pdf()));
    };
  }
  void TearDown() override {
    TABookPrint::InstalledPrinters() = fInstalled;
    TABookPrint::PreparePrinter() = fPrepare;
    SetMessageBoxPresenter(nullptr);
  }
  std::string Pdf() const { return fTemp.Path() + "/book.pdf"; }
  // The entries printed in the style, the whole printout's text as laid out.
  std::string Printed(const std::vector<TAddressItem *> &Entries, QRadioButton *TABookPrint::*Style) {
    // The selection is empty and the entries are given as the whole list, which is why the range
    // is switched to the entire list below.
    TABookPrint D({}, Entries, u"Address Book Friends");
    (D.*Style)->setChecked(true);
    D.rEntireList->setChecked(true);
    EXPECT_TRUE(D.PrintEntries());
    std::string out;
    // The final "-" sends the text to standard output, and -layout keeps the columns of a printed
    // row on one line, which LineWith depends on.
    EXPECT_TRUE(peer_tool::RunToolOk({"pdftotext", "-layout", Pdf(), "-"}, out)) << out;
    return out;
  }
  // The line of Text that holds Part ("" when none does).
  static std::string LineWith(const std::string &Text, const std::string &Part) {
    std::size_t at = Text.find(Part);
    if (at == std::string::npos) return {};
    // On the first line rfind gives npos, and adding 1 wraps it to 0, the start of the text.
    const std::size_t start = Text.rfind('\n', at) + 1;
    // On a last line without a line break the length becomes huge, and substr cuts it at the end
    // of the text.
    return Text.substr(start, Text.find('\n', at) - start);
  }

  std::shared_ptr<TRecordingBoxes> fBoxes = std::make_shared<TRecordingBoxes>();
  TTempDir fTemp{"abprint"};
  // The contacts are created in this book, and the tests pass plain pointers to them to the
  // dialog.
  TAddressBook fBook;
  std::function<QStringList()> fInstalled;
  std::function<void(QPrinter &)> fPrepare;
};

TEST_F(ABookPrintTest, TheTelephoneListHasALetterHeadingPerFirstLetterAndNoneForAContactWithoutPhones) {
  PELLAM_NEED_TOOL("pdftotext");
  TAddressItem *ann = fBook.AddAddress(u"Ann Adams", u"ann@example.test");
  // The checks below expect this number on a row captioned "Phone:" and the one stored at 7 on a
  // row captioned "Mobile:".
  ann->SetIdxAttr(5, u"555 0101");
  ann->SetIdxAttr(7, u"555 0199");
  TAddressItem *bob = fBook.AddAddress(u"Bob Brown", u"bob@example.test");
  // Bob is given first, so the order of the headings, a before b, shows that the printout is
  // sorted.
  const std::string text = Printed({bob, ann}, &TABookPrint::rTelephoneList);
  EXPECT_NE(text.find("Address Book Friends"), std::string::npos) << text;
  // The letter headings, in order (pdftotext drops the blank after the bullet).
  std::vector<std::string> headings;
  // The bullet takes several bytes in UTF-8, but a search from its second byte can only match at
  // the next bullet.
  for (std::size_t at = text.find("\u2022"); at != std::string::npos; at = text.find("\u2022", at + 1))
    headings.push_back(LineWith(text.substr(at), "\u2022"));
  EXPECT_EQ(headings, (std::vector<std::string>{"\u2022a", "\u2022b"})) << text;
  const std::string annLine = LineWith(text, "Adams, Ann");
  EXPECT_NE(annLine.find("Phone:"), std::string::npos) << annLine;
  EXPECT_NE(annLine.find("555 0101"), std::string::npos) << annLine;
  EXPECT_NE(LineWith(text, "555 0199").find("Mobile:"), std::string::npos) << text;
  EXPECT_NE(LineWith(text, "Brown, Bob").find("(None)"), std::string::npos) << text;
  // First and last occurrence agree, so "(None)" stands in the text once, for Bob alone.
  EXPECT_EQ(text.find("(None)"), text.rfind("(None)"));
}

TEST_F(ABookPrintTest, TheAddressListAndTheBusinessCardPrintTheAddressesAndTheCardAnEMailCaptionAlways) {
  PELLAM_NEED_TOOL("pdftotext");
  TAddressItem *ann = fBook.AddAddress(u"Ann Adams", u"ann@example.test");
  ann->SetIdxAttr(15, u"Engineer");
  // A contact without an address: the list prints "(None)" for it, while the card keeps its
  // "E-mail" caption.
  TAddressItem *none = fBook.AddAddress(u"Cid Cole", u"");
  const std::string list = Printed({ann, none}, &TABookPrint::rAddressList);
  EXPECT_NE(LineWith(list, "Adams, Ann").find("ann@example.test"), std::string::npos) << list;
  EXPECT_NE(LineWith(list, "Cole, Cid").find("(None)"), std::string::npos) << list;
  const std::string card = Printed({none}, &TABookPrint::rBusinessCard);
  EXPECT_NE(card.find("Cole, Cid"), std::string::npos) << card;
  EXPECT_NE(card.find("E-mail"), std::string::npos) << card;
  const std::string annCard = Printed({ann}, &TABookPrint::rBusinessCard);
  EXPECT_NE(annCard.find("Engineer"), std::string::npos) << annCard;
  EXPECT_NE(LineWith(annCard, "E-mail").find("ann@example.test"), std::string::npos) << annCard;
}

TEST_F(ABookPrintTest, WithoutPrintersTheDialogSaysSoAndClosesAndWithoutEntriesNothingIsPrinted) {
  TABookPrint::InstalledPrinters() = [] { return QStringList(); };
  {
    TABookPrint D({}, {fBook.AddAddress(u"Ann", u"ann@example.test")}, u"Address Book");
    // If the dialog failed to close by itself, this timer would accept it after five seconds, and
    // the check for Rejected would fail instead of the test hanging.
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, &D, &QDialog::accept);
    guard.start(5000);
    EXPECT_EQ(D.exec(), QDialog::Rejected);
    EXPECT_EQ(fBoxes->Texts, std::vector<std::u16string>{u"There are no printers currently installed"});
  }
  fBoxes->Texts.clear();
  // This dialog is never shown, so the message about missing printers does not appear. The
  // selection, which is the default range, is empty and gives the only box.
  TABookPrint D({}, {}, u"Address Book");
  EXPECT_FALSE(D.PrintEntries());
  EXPECT_EQ(fBoxes->Texts, std::vector<std::u16string>{u"Nothing to print"});
}

}  // namespace
