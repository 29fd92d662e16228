/*
 * Drives the profile dialog without a user: TProfiles supplies the existing profiles, the tests
 * set the dialog's widgets directly and call accept(), then look at the refusals, the dialog
 * result or the profile that GetData returns. The dialog is handed plain pointers, so each test
 * declares its profiles before the dialog and they outlive it.
 */
#include "texteditor/ui/profile_editor.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLineEdit>
#include <QTreeWidget>

#include "config/config_db_items.h"

namespace {

// Owns the profiles in own and offers them in list as the plain pointers the dialog's constructor
// takes, both in the order of the names given.
struct TProfiles {
  TProfiles(std::initializer_list<const char16_t *> Names) {
    for (const char16_t *n : Names) {
      own.push_back(std::make_unique<TMsgViewerProfile>());
      own.back()->SetNameW(n);
      list.push_back(own.back().get());
    }
  }
  std::vector<std::unique_ptr<TMsgViewerProfile>> own;
  std::vector<TMsgViewerProfile *> list;
};

TEST(ProfileEditor, ANewProfileIsOfferedTheFirstFreeNumber) {
  TProfiles profiles{u"Profile #1", u"Profile #3"};
  TVProfileEditor dialog(profiles.list, nullptr);
  // Numbers 1 and 3 are taken, so the gap at 2 is offered rather than 4.
  EXPECT_EQ(dialog.NameEdit()->text(), QStringLiteral("Profile #2"));
  EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Viewer/Editor Colour and Font Profiles"));
}

TEST(ProfileEditor, EmptyAndDuplicateNamesAreRefusedAndTheDialogStays) {
  TProfiles profiles{u"Dark"};
  TVProfileEditor dialog(profiles.list, nullptr);
  std::vector<QString> errors;
  // Collecting the refusals replaces the error box, which would otherwise wait for a user.
  dialog.ShowError = [&](const QString &T) { errors.push_back(T); };
  dialog.show();
  dialog.NameEdit()->setText(QStringLiteral("  "));
  dialog.accept();
  // Differs from the stored "Dark" in case alone, yet counts as a duplicate.
  dialog.NameEdit()->setText(QStringLiteral("dark"));
  dialog.accept();
  ASSERT_EQ(errors.size(), 2u);
  EXPECT_EQ(errors[0], QStringLiteral("Please enter the profile name"));
  EXPECT_TRUE(errors[1].startsWith(QStringLiteral("A profile with the same name already exists")));
  EXPECT_TRUE(dialog.isVisible());
  EXPECT_EQ(dialog.result(), 0);
}

TEST(ProfileEditor, OkGivesTheNameAndTheCheckedCharsetsJoinedBySemicolons) {
  TProfiles profiles{u"Dark"};
  TMsgViewerProfile edited;
  edited.SetNameW(u"Cyrillic");
  edited.SetCharsets("koi8-r, windows-1251");
  TVProfileEditor dialog(profiles.list, &edited);
  EXPECT_EQ(dialog.NameEdit()->text(), QStringLiteral("Cyrillic"));
  QTreeWidget *list = dialog.CharsetList();
  int checked = 0;
  for (int i = 0; i < list->topLevelItemCount(); ++i) checked += list->topLevelItem(i)->checkState(0) == Qt::Checked;
  EXPECT_EQ(checked, 2);
  // Showing all sets keeps the checks; one more is checked.
  const int listed = list->topLevelItemCount();
  dialog.ShowAll()->setChecked(true);
  EXPECT_GE(list->topLevelItemCount(), listed);
  for (int i = 0; i < list->topLevelItemCount(); ++i)
    if (list->topLevelItem(i)->text(1) == QStringLiteral("iso-8859-5")) list->topLevelItem(i)->setCheckState(0, Qt::Checked);
  dialog.NameEdit()->setText(QStringLiteral(" Cyrillic sets "));
  dialog.accept();
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  // Given null, GetData creates the profile and the caller has to free it.
  std::unique_ptr<TMsgViewerProfile> made(dialog.GetData(nullptr));
  EXPECT_EQ(made->StoredID, DCS_NO_ID);
  EXPECT_EQ(made->NameW(), u"Cyrillic sets");
  std::string sets = made->Charsets();
  // The names are compared without regard to case; the cast keeps negative char values, for which
  // std::tolower is undefined, out of the call.
  for (char &c : sets) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  EXPECT_NE(sets.find("koi8-r"), std::string::npos) << sets;
  EXPECT_NE(sets.find("windows-1251"), std::string::npos) << sets;
  EXPECT_NE(sets.find("iso-8859-5"), std::string::npos) << sets;
  // Three joined sets have two separators.
  EXPECT_EQ(std::count(sets.begin(), sets.end(), ';'), 2) << sets;
}

}  // namespace
