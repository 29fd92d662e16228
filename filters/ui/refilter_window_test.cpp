/*
 * Drives the re-filter window through its own widgets, with the filter engine replaced by a hook
 * that counts its calls. The fixture builds one account with an inbox, a sent folder, a junk
 * folder and a plain folder, and a configuration file of its own for the profiles. The tests look
 * at the presets for each folder kind, at storing and deleting profiles, at a stop in mid-run and
 * at a hidden automatic run. The hook's two atomics link the test's thread with the run: fHold
 * keeps a run waiting and fRuns counts filtered messages.
 */
#include "filters/ui/refilter_window.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <atomic>
#include <chrono>
#include <thread>

#include "config/config_db.h"
#include "config/config_db_items.h"
#include "filters/msgactions/msgactions_test_support.h"
#include "msgbase/folder_actions.h"

namespace {

class RefilterWindowTest : public MsgActionsBaseTest {
protected:
  void SetUp() override {
    MsgActionsBaseTest::SetUp();
    SetMainThread();
    InitializeFldActions();
    // The file name is set before a test creates a window, so the profiles are read from and
    // written to the test's own folder.
    SetConfigDBFileNameForTest(Utf8ToUtf16(fDir + "CONFIG.CDB"));
    fUser = NewUser(u"a");
    fInbox = NewFolder(fUser, "inbox");
    fSent = NewFolder(fUser, "sent");
    fJunk = NewFolder(fUser, "junk");
    fOther = NewFolder(fUser, "other");
    fUser->Inbox = fInbox;
    fUser->SentBox = fSent;
    fUser->Junk = fJunk;
    // While fHold is set the hook does not return, which keeps a run going for as long as a test
    // needs it.
    MsgActionHooks().RunFilters = [this](TFilterRunRequest &R, std::int32_t) -> TMailFolder * {
      while (fHold.load()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
      // Each tenth call reports one act on its message, so 1000 calls give 100 messages counted as
      // filtered.
      if (++fRuns % 10 == 0 && R.Acted) R.Acted->push_back(u"moved");
      return nullptr;
    };
  }
  void TearDown() override {
    // The hold is lifted first, so that a call still waiting in the hook can return before the
    // teardown goes on.
    fHold = false;
    FreeConfigDB();
    SetConfigDBFileNameForTest(u"");
    FinalizeFldActions();
    MsgActionsBaseTest::TearDown();
  }
  // Runs the event loop until Done or about ten seconds passed.
  static bool WaitFor(const std::function<bool()> &Done) {
    // 2000 turns of 5 ms make the ten seconds. The window's timer and the finished run need this
    // thread's events, so sleeping alone would not be enough.
    for (int i = 0; i < 2000 && !Done(); ++i) {
      QApplication::processEvents();
      ProcessMessages();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return Done();
  }
  std::vector<std::uint32_t> Seeds(std::uint32_t From, std::uint32_t N) {
    std::vector<std::uint32_t> r;
    for (std::uint32_t i = 0; i < N; ++i) r.push_back(From + i);
    return r;
  }
  TUser *fUser = nullptr;
  TMailFolder *fInbox = nullptr, *fSent = nullptr, *fJunk = nullptr, *fOther = nullptr;
  std::atomic<bool> fHold{false};
  std::atomic<int> fRuns{0};
};

TEST_F(RefilterWindowTest, FolderKindPresetsTheSetsAndWithoutProfilesOnlyTheDefaultIsListed) {
  struct TCase {
    const char *Name;
    TMailFolder *Folder;
    bool Incoming, Outgoing, Read, Replied;
    TRefilterFolderKind Kind;
  } cases[] = {
      {"Sent", fSent, false, true, false, false, rfkSent},
      {"Inbox", fInbox, true, false, true, true, rfkOther},
      {"Junk", fJunk, true, false, false, false, rfkJunk},
      {"other", fOther, false, false, true, true, rfkOther},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Name);
    TMsgHunter w;
    w.SetData(c.Folder, {});
    EXPECT_EQ(w.FolderKind(), c.Kind);
    EXPECT_EQ(w.IncomingBox()->isChecked(), c.Incoming);
    EXPECT_EQ(w.OutgoingBox()->isChecked(), c.Outgoing);
    EXPECT_EQ(w.ReadBox()->isChecked(), c.Read);
    EXPECT_EQ(w.RepliedBox()->isChecked(), c.Replied);
    ASSERT_EQ(w.ProfileBox()->count(), 1);
    EXPECT_EQ(w.ProfileBox()->itemText(0), "< default >");
    EXPECT_FALSE(w.DeleteButton()->isEnabled());
  }
  // Without a folder the kind is rfkNone, and the incoming set is still preset.
  TMsgHunter none;
  none.SetData(nullptr, {});
  EXPECT_EQ(none.FolderKind(), rfkNone);
  EXPECT_TRUE(none.IncomingBox()->isChecked());
}

TEST_F(RefilterWindowTest, ProfilesAreSavedChosenAndDeletedButTheDefaultNameMakesNone) {
  {
    TMsgHunter w;
    w.SetData(fOther, {});
    // "< default >" typed as a new name stores nothing.
    w.ProfileBox()->setCurrentIndex(-1);
    w.ProfileBox()->setEditText("< default >");
    w.SaveProfile();
    EXPECT_TRUE(GetConfigDB()->MHunterProfiles().empty());
    // A new name stores a profile with the boxes.
    w.ProfileBox()->setEditText("Outgoing only");
    w.IncomingBox()->setChecked(false);
    w.ReadBox()->setChecked(false);
    w.RepliedBox()->setChecked(false);
    w.OutgoingBox()->setChecked(true);
    w.SaveProfile();
    ASSERT_EQ(GetConfigDB()->MHunterProfiles().size(), 1u);
    EXPECT_EQ(GetConfigDB()->MHunterProfiles()[0]->Name(), u"Outgoing only");
  }
  // A second window is needed to show that the profile came from the configuration and not from
  // the first window's list.
  TMsgHunter w;
  w.SetData(fOther, {});
  ASSERT_EQ(w.ProfileBox()->count(), 2);
  EXPECT_EQ(w.ProfileBox()->itemText(1), "Outgoing only");
  EXPECT_TRUE(w.ReadBox()->isChecked()) << "the temporary default leaves the preset";
  w.ProfileBox()->setCurrentIndex(1);
  w.ChooseProfile(1);
  EXPECT_TRUE(w.OutgoingBox()->isChecked());
  EXPECT_FALSE(w.ReadBox()->isChecked());
  EXPECT_TRUE(w.DeleteButton()->isEnabled());
  std::u16string asked;
  // The callback takes the place of the question box, which would otherwise wait for a user, and
  // keeps the name it was asked about.
  w.ConfirmDelete = [&](const std::u16string &N) {
    asked = N;
    return true;
  };
  w.DeleteProfile();
  EXPECT_EQ(asked, u"Outgoing only");
  EXPECT_TRUE(GetConfigDB()->MHunterProfiles().empty());
  EXPECT_EQ(w.ProfileBox()->count(), 1);
}

TEST_F(RefilterWindowTest, CancelDuringARunKeepsTheWindowUntilTheWorkerEnds) {
  Fill(fInbox, Seeds(1, 20));
  TMsgHunter w;
  w.SetData(fInbox, {});
  w.show();
  // The hold is set before the click, so the run cannot end before the checks on a running window
  // are done.
  fHold = true;
  w.OkButton()->click();
  EXPECT_TRUE(w.Running());
  EXPECT_FALSE(w.OkButton()->isEnabled());
  w.CancelButton()->click();
  w.close();
  EXPECT_TRUE(w.isVisible()) << "the run is still going";
  EXPECT_TRUE(w.Updater()->CheckStop());
  fHold = false;
  ASSERT_TRUE(WaitFor([&] { return w.Finished(); }));
  EXPECT_TRUE(w.isVisible());
  EXPECT_EQ(w.OkButton()->text(), "&Close");
  EXPECT_FALSE(w.CancelButton()->isEnabled());
  // The stop ended the run early: not every message was filtered.
  EXPECT_LT(fRuns.load(), 20);
  w.OkButton()->click();
  EXPECT_FALSE(w.isVisible());
}

TEST_F(RefilterWindowTest, HiddenAutomaticRunRefiltersTwoFoldersAndClosesItself) {
  Fill(fInbox, Seeds(1, 500));
  Fill(fOther, Seeds(1001, 500));
  TMsgHunter w;
  TFolderRefilterOptions o;
  o.Include(froIncoming);
  o.Include(froHideProgress);
  o.Include(froAutoClose);
  int result = -1;
  // The slot is connected before SetAutoData, which starts the run at once. The start value -1
  // differs from both dialog results, so any value from 0 up means that the window has closed.
  QObject::connect(&w, &QDialog::finished, [&](int R) { result = R; });
  w.SetAutoData(o, {fInbox, fOther});
  EXPECT_FALSE(w.isVisible());
  ASSERT_TRUE(WaitFor([&] { return result >= 0; }));
  EXPECT_EQ(result, QDialog::Accepted);
  EXPECT_FALSE(w.isVisible());
  EXPECT_EQ(fRuns.load(), 1000);
  EXPECT_EQ(w.ProcessedLabel()->text(), QLocale().toString(1000));
  EXPECT_EQ(w.FilteredLabel()->text(), QLocale().toString(100));
}

}  // namespace
