#include "filters/ui/template_settings.h"

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>

#include "filters/ui/action_setup.h"

namespace {

std::string A(const std::u16string &S) { return QString::fromStdU16String(S).toStdString(); }

TEST(TemplateSettingsTest, TemplateFrameMovesToThePanelOfThePageShown) {
  TTplSortActionSettings f;
  TDialogController c(&f);
  c.SetTextW(u"eTemplate", u"Hello %FROM");
  for (int page : {TTplSortActionSettings::tsReply, TTplSortActionSettings::tsNewFiltered,
                   TTplSortActionSettings::tsForward, TTplSortActionSettings::tsNew}) {
    f.SetPage(page);
    EXPECT_EQ(f.TplFrame()->parentWidget(), f.TemplatePanel(page)) << page;
    EXPECT_FALSE(f.TplFrame()->isHidden()) << page;
    EXPECT_FALSE(f.TplFrame()->Modified()) << page;
    // The template text travels with the frame.
    EXPECT_EQ(A(c.GetTextW(u"eTemplate")), "Hello %FROM") << page;
  }
  EXPECT_EQ(f.windowTitle(), "Configure Sorting Action");
}

TEST(TemplateSettingsTest, FolderButtonWithoutFolderOrAccountOpensAtNoFolder) {
  TTplSortActionSettings f;
  f.SetPage(TTplSortActionSettings::tsNewFiltered);
  bool asked = false;
  TMailFolder *given = reinterpret_cast<TMailFolder *>(1);
  f.SelectFolder = [&](TMailFolder *&folder) {
    asked = true;
    given = folder;
    return false;
  };
  f.findChild<QPushButton *>("bNewMsgAddr")->click();
  EXPECT_TRUE(asked);
  EXPECT_EQ(given, nullptr);
  EXPECT_TRUE(f.findChild<QLineEdit *>("eNewMsgFolder")->text().isEmpty());
}

TEST(TemplateSettingsTest, AddressButtonsFillTheirEdits) {
  TTplSortActionSettings f;
  f.PickAddresses = [](std::u16string &a) {
    a += u"bob@example.test";
    return true;
  };
  f.SetPage(TTplSortActionSettings::tsForward);
  f.findChild<QPushButton *>("bFwdAddr")->click();
  EXPECT_EQ(f.findChild<QLineEdit *>("eFwdAddr")->text(), "bob@example.test");
  f.SetPage(TTplSortActionSettings::tsNew);
  f.findChild<QPushButton *>("bNewAddr")->click();
  EXPECT_EQ(f.findChild<QLineEdit *>("eNewAddr")->text(), "bob@example.test");
  f.reject();
  EXPECT_TRUE(f.Closed);
}

TEST(TemplateSettingsTest, SignatureExportDialogIsReadByName) {
  TDlgExportMsgSignature d;
  TDialogController c(&d);
  EXPECT_TRUE(c.GetCheck(u"cbSignature"));
  c.SetCheck(u"cbXMLex", true);
  EXPECT_FALSE(c.GetCheck(u"cbSignature"));
  std::u16string title;
  d.BrowseFile = [&](const std::u16string &t, std::u16string &path) {
    title = t;
    path = u"/tmp/sig.p7s";
    return true;
  };
  d.findChild<QPushButton *>("bBrowse")->click();
  EXPECT_EQ(A(title), "File name to export");
  EXPECT_EQ(A(c.GetText(u"eFileNameW")), "/tmp/sig.p7s");
}

}  // namespace
