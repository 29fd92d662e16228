// The account wizard's "Restore from... Backup archive" reaches the
// maintenance centre of the program, opened on its Restore page.

#include <QApplication>
#include <QStackedWidget>
#include <QTimer>

#include <gtest/gtest.h>

#include "backup/ui/backup_centre.h"
#include "dialogs/ui/new_account_creator.h"

namespace {

TEST(RestoreStartup, TheWizardsBackupArchiveEntryOpensTheCentreOnItsRestorePage) {
  auto &open = TNewAccountCreator::OpenRestorePageHook();
  ASSERT_TRUE(open) << "the start-up wiring fills the wizard's entry";
  QWidget owner;
  std::string seen;
  bool onRestore = false, tabShown = false;
  // The call to open() is expected to stay in the centre's modal loop until the dialog closes, so
  // the checks run from a timer that fires inside that loop.
  QTimer watch;
  QObject::connect(&watch, &QTimer::timeout, [&] {
    auto *centre = qobject_cast<TBackupCentre *>(QApplication::activeModalWidget());
    // Ticks before the centre is the active modal widget leave the timer running; 20 ms is a
    // polling step, not a deadline.
    if (!centre) return;
    watch.stop();
    seen = centre->metaObject()->className();
    onRestore = centre->Book->currentWidget() == centre->tsRestore;
    const auto tabs = centre->VisibleTabs();
    tabShown = tabs == std::vector<std::u16string>{u"Restore"};
    // Cancelling lets the modal loop end; the findings are already in locals, read after open()
    // returns.
    centre->CancelStep();
  });
  watch.start(20);
  EXPECT_TRUE(open(&owner));
  EXPECT_EQ(seen, "TBackupCentre");
  EXPECT_TRUE(onRestore);
  EXPECT_TRUE(tabShown);
}

}  // namespace
