/*
 * Checks the localiser on real Qt controls, mostly by giving it hand-made entries and reading back
 * text, tooltip, geometry and selection. TOptionsForm supplies a dialog with known starting
 * values, and Control builds one entry for it. The last test goes the whole way instead: it writes
 * a language file byte by byte, loads it and expects a window that is already open to change.
 */
#include "foundation/ui/form_localisation.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QFile>
#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>

#include "foundation/report_except.h"
#include "platform/utf.h"
#include "tests/support/temp_dir.h"

namespace {

// A dialog of a few named controls at known places.
struct TOptionsForm {
  // The controls are children of Form, which deletes them, so the pointers below own nothing.
  // There is no layout, since one would override the fixed geometry that the caption test
  // compares.
  QDialog Form;
  QLabel *lName;
  QPushButton *bGo;
  QComboBox *cbKind;
  QTabWidget *Book;
  TOptionsForm() {
    Form.setObjectName(QStringLiteral("TOptionsDialog"));
    Form.setWindowTitle(QStringLiteral("Options"));
    lName = new QLabel(QStringLiteral("Design name"), &Form);
    lName->setObjectName(QStringLiteral("lName"));
    lName->setGeometry(20, 30, 100, 20);
    bGo = new QPushButton(QStringLiteral("Go"), &Form);
    bGo->setObjectName(QStringLiteral("bGo"));
    bGo->setGeometry(20, 60, 80, 24);
    cbKind = new QComboBox(&Form);
    cbKind->setObjectName(QStringLiteral("cbKind"));
    cbKind->addItems({QStringLiteral("one"), QStringLiteral("two"), QStringLiteral("three")});
    // Not the first item, so that a selection lost while the texts are replaced would show.
    cbKind->setCurrentIndex(2);
    Book = new QTabWidget(&Form);
    Book->setObjectName(QStringLiteral("Book"));
    auto *page = new QWidget;
    page->setObjectName(QStringLiteral("tsFirst"));
    // addTab moves the page into the tab widget's inner stack, the parent chain that kind 5 climbs
    // to find the tab.
    Book->addTab(page, QStringLiteral("First"));
    Book->addTab(new QWidget, QStringLiteral("Second"));
  }
};

TFControlEntry Control(const char16_t *name, std::uint8_t kind, std::vector<std::u16string> strings) {
  return TFControlEntry{name, kind, std::move(strings)};
}

TEST(FormLocalisation, CaptionSuffixMovesAndResizesTheControl) {
  // Only the first suffix is complete. The second has four digits instead of eight and the third
  // ends in G, which is no hex digit, so both are shown as plain text and move nothing.
  struct TCase {
    std::u16string Caption;
    QString Shown;
    QRect Geometry;
  } cases[] = {
      {u"Name|0A00F6FF", QStringLiteral("Name"), QRect(30, 30, 90, 19)},
      {u"Name|0A00", QStringLiteral("Name|0A00"), QRect(20, 30, 100, 20)},
      {u"Name|0A00F6FG", QStringLiteral("Name|0A00F6FG"), QRect(20, 30, 100, 20)},
  };
  for (const auto &c : cases) {
    // A fresh form for each case, because a shift is added to whatever geometry the label has by
    // then.
    TOptionsForm f;
    ApplyControlEntry(&f.Form, Control(u"lName", 1, {u"", c.Caption}));
    EXPECT_EQ(f.lName->text(), c.Shown);
    EXPECT_EQ(f.lName->geometry(), c.Geometry);
  }
}

TEST(FormLocalisation, HintsFollowTheHintRule) {
  TOptionsForm f;
  // HintIsShown turns the first hint down: the tooltip stays empty, but pellamHint still holds it.
  ApplyControlEntry(&f.Form, Control(u"bGo", 3, {u"nograb", u"&Start"}));
  EXPECT_EQ(f.bGo->text(), QStringLiteral("&Start"));
  EXPECT_TRUE(f.bGo->toolTip().isEmpty());
  EXPECT_EQ(f.bGo->property("pellamHint").toString(), QStringLiteral("nograb"));
  ApplyControlEntry(&f.Form, Control(u"bGo", 3, {u"Starts it", u"&Start"}));
  EXPECT_EQ(f.bGo->toolTip(), QStringLiteral("Starts it"));
}

TEST(FormLocalisation, ListsTabsAndComboItemsAreReplaced) {
  TOptionsForm f;
  // Two strings for three items: the third keeps its text. The tab widget below has the opposite
  // case, three captions for two tabs, and the spare one is dropped.
  ApplyControlEntry(&f.Form, Control(u"cbKind", 13, {u"", u"eins", u"zwei"}));
  EXPECT_EQ(f.cbKind->itemText(0), QStringLiteral("eins"));
  EXPECT_EQ(f.cbKind->itemText(1), QStringLiteral("zwei"));
  EXPECT_EQ(f.cbKind->itemText(2), QStringLiteral("three"));
  EXPECT_EQ(f.cbKind->currentIndex(), 2);
  ApplyControlEntry(&f.Form, Control(u"Book", 11, {u"", u"Erste", u"Zweite", u"Dritte"}));
  EXPECT_EQ(f.Book->tabText(0), QStringLiteral("Erste"));
  EXPECT_EQ(f.Book->tabText(1), QStringLiteral("Zweite"));
  ApplyControlEntry(&f.Form, Control(u"tsFirst", 5, {u"", u"Seite"}));
  EXPECT_EQ(f.Book->tabText(0), QStringLiteral("Seite"));
  // An entry for a control the form does not have is skipped.
  ApplyControlEntry(&f.Form, Control(u"lMissing", 1, {u"", u"x"}));
}

TEST(FormLocalisation, EntryNamePrefixAppliesAndFirstMatchWins) {
  // TMain is no beginning of TOptionsDialog, TOptions is. The third entry fits exactly yet is not
  // used, because it stands after one that already applied.
  std::vector<TFFormEntry> entries = {
      {u"TMain", u"Main", {}},
      {u"TOptions", u"Einstellungen", {Control(u"lName", 1, {u"", u"Name"})}},
      {u"TOptionsDialog", u"Second", {}},
  };
  TOptionsForm f;
  LocalizeForm(&f.Form, entries);
  EXPECT_EQ(f.Form.windowTitle(), QStringLiteral("Einstellungen"));
  EXPECT_EQ(f.lName->text(), QStringLiteral("Name"));
  TOptionsForm untouched;
  untouched.Form.setObjectName(QStringLiteral("TOther"));
  LocalizeForm(&untouched.Form, entries);
  EXPECT_EQ(untouched.Form.windowTitle(), QStringLiteral("Options"));
  EXPECT_EQ(untouched.lName->text(), QStringLiteral("Design name"));
}

TEST(FormLocalisation, MalformedEntryIsLoggedAndTheFormKeepsItsTexts) {
  TTempDir logs("lng-log");
  SetExLogFolderForTest(Utf8ToUtf16(logs.Path()));
  QDialog form;
  form.setObjectName(QStringLiteral("TForm"));
  auto *action = new QAction(QStringLiteral("Design"), &form);
  action->setObjectName(QStringLiteral("aOpen"));
  auto *label = new QLabel(QStringLiteral("Label"), &form);
  label->setObjectName(QStringLiteral("lText"));
  // Kind 20 needs a hint and a caption. With one string the caption read throws before anything is
  // set, and the label entry after it must still be applied.
  const std::vector<TFFormEntry> entries = {
      {u"TForm", u"Form", {Control(u"aOpen", 20, {u"hint only"}), Control(u"lText", 1, {u"", u"Text"})}}};
  LocalizeForm(&form, entries);
  EXPECT_EQ(action->text(), QStringLiteral("Design"));
  EXPECT_EQ(label->text(), QStringLiteral("Text"));
  QFile log(QString::fromStdU16String(GetExLogFileName()));
  ASSERT_TRUE(log.open(QIODevice::ReadOnly));
  const QByteArray bytes = log.readAll();
  // The log is read as UTF-16, two bytes to a code unit, hence half the byte count.
  const QString text = QString::fromUtf16(reinterpret_cast<const char16_t *>(bytes.constData()), bytes.size() / 2);
  EXPECT_TRUE(text.contains(QLatin1String("Invalid String parameters of the language entry \"aOpen\"")));
  SetExLogFolderForTest(u"");
}

}  // namespace

namespace {

// A language file of one section (language 8) with one form entry.
std::string LanguageFileWithForm(const std::u16string &Form, const std::u16string &Title,
                                 const std::u16string &Control, std::uint8_t Kind,
                                 const std::vector<std::u16string> &Strings) {
  // Lowest byte first: 8 becomes 08 00 00 00.
  auto int32 = [](std::string &out, std::int32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>(static_cast<std::uint32_t>(v) >> (8 * i) & 0xFF));
  };
  // A 16-bit count of code units, then the units, low byte first: "lName" is 05 00 followed by ten
  // bytes.
  auto str = [](std::string &out, const std::u16string &s) {
    const auto put16 = [&](std::uint16_t v) {
      out.push_back(static_cast<char>(v & 0xFF));
      out.push_back(static_cast<char>(v >> 8));
    };
    put16(static_cast<std::uint16_t>(s.size()));
    for (char16_t c : s) put16(c);
  };
  std::string body;
  // One form with its name and title, then one control with its name, kind and strings. Each count
  // comes before what it counts.
  int32(body, 1);
  str(body, Form);
  str(body, Title);
  int32(body, 1);
  str(body, Control);
  body.push_back(static_cast<char>(Kind));
  int32(body, static_cast<std::int32_t>(Strings.size()));
  for (const auto &s : Strings) str(body, s);
  int32(body, 0);  // no messages
  body.push_back('\xFF');
  body.push_back('\xFF');
  std::string file = "FBPRW2W\r\n";
  int32(file, 8);
  int32(file, static_cast<std::int32_t>(body.size() + 4));
  return file + body;
}

TEST(FormLocalisation, LoadingALanguageLocalisesTheOpenForms) {
  TTempDir dir("lng-forms");
  const std::string path = dir / "pellam.LNG";
  {
    // The inner block closes the file, and so flushes it, before it is loaded.
    QFile f(QString::fromStdString(path));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray::fromStdString(
        LanguageFileWithForm(u"TOptions", u"Einstellungen", u"lName", 1, {u"Der Name", u"Name|0A00F6FF"})));
  }
  // Made before the load and not passed to LocalizeForm here, so its new texts can only come from
  // the load itself.
  TOptionsForm open;
  ASSERT_TRUE(LoadLanguageFromFile(Utf8ToUtf16(path), 8));
  EXPECT_EQ(open.Form.windowTitle(), QStringLiteral("Einstellungen"));
  EXPECT_EQ(open.lName->text(), QStringLiteral("Name"));
  EXPECT_EQ(open.lName->geometry(), QRect(30, 30, 90, 19));
  EXPECT_EQ(open.lName->toolTip(), QStringLiteral("Der Name"));
  // A form made later is localised by its own creation code.
  TOptionsForm later;
  LocalizeForm(&later.Form);
  EXPECT_EQ(later.Form.windowTitle(), QStringLiteral("Einstellungen"));
  // The language is shared by the whole program, so it is put back for tests that run afterwards.
  FillEnglishLng();
  ResetLanguageForTest();
}

}  // namespace
