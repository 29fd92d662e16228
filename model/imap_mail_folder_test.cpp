/*
 * Checks how an IMAP folder differs from an ordinary one: its stored name and parked count, the
 * filter bracket, its paths, and what it asks of the online task. The fixture registers a task
 * kind whose tasks record their calls, and the folder reaches such a task through its account.
 * Tests read the recording, or the folder's stored values, after each call.
 */
#include <gtest/gtest.h>

#include "foundation/files_paths.h"
#include "foundation/messages.h"
#include "foundation/streams.h"
#include "model/account.h"
#include "model/account_files.h"
#include "model/folder_files.h"
#include "model/imap_folders.h"
#include "model/model_test_support.h"

namespace {

// An online task that records what the folder asks of it.
class TRecordingTask : public TFakeTask {
public:
  using TFakeTask::TFakeTask;
  void RescanFolder(TMailFolder *F) override { Rescanned.push_back(F); }
  void ListFolder(TMailFolder *F) override { Listed.push_back(F); }
  std::vector<TMailFolder *> Rescanned, Listed;
};

// fTask stays null until the account makes its task, so a test can also tell whether a call caused
// one to be made.
class ImapMailFolderTest : public ModelTest {
protected:
  void SetUp() override {
    fUser = NewUser(u"imap", uptIMAP);
    RegisterProtocolHandlerClass(OnlineTaskKind(uptIMAP, [this](TUser *U) {
      auto T = std::make_unique<TRecordingTask>(U);
      // The plain pointer is kept before ownership passes to the caller; it is good only as long
      // as that task lives.
      fTask = T.get();
      return std::unique_ptr<TMailConnectionCentreTask>(std::move(T));
    }));
    fFolder.AfterConstruction();
    fFolder.SetData(fUser.get(), fUser->Folders, u"Lists");
  }
  void TearDown() override {
    // The hook table outlives a test, and a test may fill it with lambdas that refer to its own
    // locals. Fresh hooks keep the next test from calling them.
    ImapFolderHooks() = TImapFolderHooks();
    ModelTest::TearDown();
  }
  std::unique_ptr<TUser> fUser;
  TRecordingTask *fTask = nullptr;
  TImapMailFolder fFolder;
};

TEST_F(ImapMailFolderTest, LeafNameIsStoredAsEightBitAndShownDecoded) {
  // Each case stores value 349 or 213 in one form and gives the name to be shown, along with what
  // 349 must hold afterwards.
  struct Case {
    const char *Label;
    int Kind349;  // -1 absent, else the type code the value is stored with
    std::u16string W349;
    std::string A349;
    int Kind213;
    std::u16string W213;
    std::string A213;
    std::string Stored349;  // what value 349 holds afterwards
    std::u16string Shown;
  };
  const Case cases[] = {
      {"wide, already modified UTF-7", dvtWideString, u"Caf&AOk-", "", -1, u"", "", "Caf&AOk-", u"Caf\u00e9"},
      {"wide, above 127", dvtWideString, u"Caf\u00e9", "", -1, u"", "", "Caf&AOk-", u"Caf\u00e9"},
      {"wide, plain ASCII", dvtWideString, u"Lists", "", -1, u"", "", "Lists", u"Lists"},
      {"wide ampersand escape", dvtWideString, u"R&-D", "", -1, u"", "", "R&-D", u"R&D"},
      {"8-bit", dvtAnsiString, u"", "Caf&AOk-", -1, u"", "", "Caf&AOk-", u"Caf\u00e9"},
      {"name from wide 213, encoded", -1, u"", "", dvtWideString, u"Caf&AOk-", "", "", u"Caf\u00e9"},
      {"name from wide 213, plain", -1, u"", "", dvtWideString, u"Caf\u00e9", "", "", u"Caf\u00e9"},
      {"name from 8-bit 213", -1, u"", "", dvtAnsiString, u"", "R&-D", "", u"R&D"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.Label);
    TImapMailFolder F;
    // Writes through TDataContainer, so the value lands in exactly the form the case names, as an
    // older store would have it.
    if (c.Kind349 == dvtWideString) F.TDataContainer::SetWStr(imapv::LeafName, c.W349);
    if (c.Kind349 == dvtAnsiString) F.TDataContainer::SetAStr(imapv::LeafName, c.A349);
    if (c.Kind213 == dvtWideString) F.TDataContainer::SetWStr(fldv::Name, c.W213);
    if (c.Kind213 == dvtAnsiString) F.TDataContainer::SetAStr(fldv::Name, c.A213);
    EXPECT_EQ(F.DecodedName(), c.Shown);
    if (c.Kind349 >= 0) {
      // Checked after DecodedName, because reading the name is what converts the value. Cases
      // without value 349 have nothing to check here.
      EXPECT_EQ(F.FindType(imapv::LeafName), dvtAnsiString);
      EXPECT_EQ(F.TDataContainer::GetAStr(imapv::LeafName), c.Stored349);
    }
    EXPECT_EQ(F.DecodedName(), c.Shown);  // a second read finds the converted value
  }
}

TEST_F(ImapMailFolderTest, ParkedCountSurvivesARestart) {
  fFolder.Set_Parked(7);
  EXPECT_EQ(fFolder._Parked(), 7);
  TMemoryStream S;
  fFolder.SaveToStream(S);
  S.Seek(0, soBeginning);
  // A new object has loaded no count yet, so the 7 can only come from the values in the stream.
  TImapMailFolder Again;
  ASSERT_TRUE(Again.LoadFromStream(S));
  EXPECT_EQ(Again._Parked(), 7);

  // A count without its "stored" mark is not taken.
  TImapMailFolder Stray;
  // Sets value 351 alone; without value 352 the 9 must not count.
  Stray.SetInt(imapv::ParkedCount, 9);
  EXPECT_EQ(Stray._Parked(), 0);
}

TEST_F(ImapMailFolderTest, FilterBracketNestsAndIgnoresAnUnmatchedEnd) {
  // An end before any begin must leave the depth at 0 and not at -1, or the next begin would not
  // be the outermost one.
  fFolder.EndFiltering();
  EXPECT_EQ(fFolder.FilterRunDepth(), 0);
  fFolder.BeginFiltering();
  fFolder.BeginFiltering();
  EXPECT_EQ(fFolder.FilterRunDepth(), 2);
  fFolder.EndFiltering();
  EXPECT_EQ(fFolder.FilterRunDepth(), 1);
  fFolder.EndFiltering();
  // One end more than there were begins: the depth is already 0 and stays there.
  fFolder.EndFiltering();
  EXPECT_EQ(fFolder.FilterRunDepth(), 0);
}

TEST_F(ImapMailFolderTest, RescanGoesToTheOnlineTaskOnlyForAFolderWithAServerName) {
  TFakeFolderStore store;
  std::vector<std::string> localActions;
  store.Action = [&](const std::string &K, const std::vector<TMailFolder *> &) { localActions.push_back(K); };
  // Set for the length of the test, with the former value kept to be put back at the end.
  const bool started = ProgramStartFinished().exchange(true);

  fFolder.RequestSingleFolderRescan();  // no value 245: the local way
  EXPECT_EQ(localActions, std::vector<std::string>{"scan"});

  fFolder.SetAStr(imapv::FullName, "INBOX/Lists");
  fFolder.RequestSingleFolderRescan();
  // The task did not have to exist beforehand: the rescan itself had the account make it.
  ASSERT_NE(fTask, nullptr);
  EXPECT_EQ(fTask->Rescanned, std::vector<TMailFolder *>{&fFolder});
  // Still the one local scan from before, so a folder with a server name does not also scan
  // locally.
  EXPECT_EQ(localActions.size(), 1u);
  ProgramStartFinished() = started;
}

TEST_F(ImapMailFolderTest, ClearCacheListsAgainOnlyAFolderAListShows) {
  std::vector<TMailFolder *> cleared;
  bool viewed = false;
  ImapFolderHooks().ClearWatcherCache = [&](TMailFolder *F) { cleared.push_back(F); };
  // Reads the local variable at each call, so changing viewed below changes the answer without a
  // new hook.
  ImapFolderHooks().IsFolderViewed = [&](TMailFolder *) { return viewed; };
  EXPECT_EQ(fFolder.ClearCache(), 0);
  // The task is made even though nothing is listed while no list shows the folder.
  ASSERT_NE(fTask, nullptr);
  EXPECT_TRUE(fTask->Listed.empty());
  viewed = true;
  fFolder.ClearCache();
  EXPECT_EQ(fTask->Listed, std::vector<TMailFolder *>{&fFolder});
  // The watcher's cache is cleared on both calls, whether or not the folder is viewed.
  EXPECT_EQ(cleared.size(), 2u);
}

TEST_F(ImapMailFolderTest, FilesLieInTheAccountsImapFolder) {
  EXPECT_EQ(fFolder.BaseName(), u"");  // no file name yet: nothing to name
  fFolder.SetWStr(imapv::BaseFile, u"a1b2c3d4.mbx");
  EXPECT_EQ(fFolder.PathName(), ImapBaseDir(*fUser));
  EXPECT_EQ(fFolder.BaseName(), ImapBaseDir(*fUser) + u"/a1b2c3d4.mbx");
  // This folder was never given an account, so its path falls back to the default mail directory.
  TImapMailFolder Loose;
  EXPECT_EQ(Loose.PathName(), AppendPathW(GetDefaultMailDir(), u"IMAP"));
}

TEST_F(ImapMailFolderTest, FixedAnswersOfTheKind) {
  fFolder.SetAStr(imapv::FullName, "Caf&AOk-");
  // The mailbox name is shown decoded, "Caf&AOk-" as "Café", inside a text that breaks its line
  // with a carriage return.
  EXPECT_EQ(fFolder.GetExtendedHint(), u"IMAP mailbox name:\r   Caf\u00e9");
  EXPECT_EQ(fFolder.GetHolderID(), 4);
  EXPECT_EQ(fFolder.FolderClassID(), 1);
  EXPECT_TRUE(fFolder.CanHaveLostMessages());
  EXPECT_FALSE(fFolder.DefaultOKTicker());
  EXPECT_EQ(fFolder.Compress(true, true), 0);
  // An ordinary folder for contrast, to show that the IMAP answers are overrides.
  TMailFolder Local;
  EXPECT_EQ(Local.GetHolderID(), 1);
  EXPECT_FALSE(Local.CanHaveLostMessages());
  // Asking for a reload only makes the online task.
  EXPECT_FALSE(fFolder.ReloadMessageFor(nullptr, 3));
  EXPECT_NE(fTask, nullptr);
}

}  // namespace
