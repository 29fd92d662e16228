/*
 * Runs the disk folder holder against real message files: a listing that grows after a refresh, a
 * folder made of one file, creation without data, and who frees the folder. The first two go
 * through the registry with a recording viewer, since the list arrives from a task; the last
 * creates holders directly so that their lifetime is bound to a scope.
 */
#include "msglist/holders/disk_holders.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "model/folder_classes.h"
#include "msglist/holders/holders_test_support.h"
#include "platform/utf.h"

namespace {

namespace fs = std::filesystem;

class DiskHolderTest : public HoldersTest {
protected:
  static std::vector<std::string> EmlNames(const fs::path &Dir) {
    std::vector<std::string> r;
    for (const auto &e : fs::directory_iterator(Dir))
      if (e.is_regular_file() && e.path().extension() == ".eml") r.push_back(e.path().filename().string());
    // Directory iteration has no fixed order, so the names are sorted to compare with the holder's
    // list.
    std::sort(r.begin(), r.end());
    return r;
  }
  // The file names of the held messages, in base order.
  static std::vector<std::string> Listed(TMsgListHolder *H) {
    std::vector<std::pair<std::int32_t, std::string>> r;
    H->ForEachMessage([&](TMsgListHolder *, TMailMessage *M, bool &) {
      r.emplace_back(M->BaseIdx, fs::path(Utf16ToUtf8(M->FileName())).filename().string());
    });
    // Pairs sort by BaseIdx first, so the names come out in the order in which the folder numbered
    // its files, whatever order the holder walks them in.
    std::sort(r.begin(), r.end());
    std::vector<std::string> names;
    for (auto &p : r) names.push_back(p.second);
    return names;
  }
};

TEST_F(DiskHolderTest, ADiskFolderListsEveryMessageFileAndReadsThemAgainOnRefresh) {
  const std::string shared = PELLAM_TESTDATA_DIR "/mime-messages";
  const fs::path dir = fs::path(fDir) / "disk";
  fs::create_directories(dir);
  const std::vector<std::string> names = EmlNames(shared);
  // Two files are the least that work: one is listed at first and one is kept back for the
  // refresh.
  ASSERT_GE(names.size(), 2u);
  // The last name is left out: of three files, the first two are copied here and the third only
  // before Refresh.
  for (std::size_t i = 0; i + 1 < names.size(); ++i) fs::copy_file(fs::path(shared) / names[i], dir / names[i]);
  fs::copy_file(fs::path(shared) / "body.1.txt", dir / "body.1.txt");  // not a message file

  TDiskListFolderCreator C(Utf8ToUtf16(dir.string()), NewUser(u"A"), u"On disk");
  TMsgListHolder *H = MLHolders->GetHolder(TDiskMsgListHolder::kClassID, &C, false, true);
  ASSERT_NE(H, nullptr);
  TRecordingViewer V;
  Show(H, V);
  EXPECT_TRUE(H->GotListOnce());
  EXPECT_EQ(Listed(H), std::vector<std::string>(names.begin(), names.end() - 1));
  // A message passes if it has a subject or a sender, which shows that its header was read and not
  // just its file name found.
  for (int i = 0; i < H->GetCount(); ++i) EXPECT_FALSE(H->GetMessage(i)->SubjW().empty() && H->GetMessage(i)->FromAddrW().empty());

  fs::copy_file(fs::path(shared) / names.back(), dir / names.back());
  // Taken before Refresh, because the refill comes later through the pump and is recognised by the
  // count going up.
  const int refills = V.Refills;
  H->Refresh(hrtRoutine, false);
  ASSERT_TRUE(PumpUntil([&] { return V.Refills > refills; }));
  EXPECT_EQ(Listed(H), names);
  // The folder made from the description is the holder's: found by it, freed with it.
  TMailFolder *F = H->AssociatedFolder();
  EXPECT_EQ(MLHolders->GetHolder(TDiskMsgListHolder::kClassID, F, false, false), H);
  // 1 means that only the folder matched; this holder does not look at the index or UID.
  EXPECT_EQ(H->HasMessage(F, 0, 0, ""), 1);
}

TEST_F(DiskHolderTest, AFolderOverOneFileListsThatFileAndAHolderNeedsData) {
  const std::string shared = PELLAM_TESTDATA_DIR "/mime-messages";
  const std::string file = shared + "/simple-multipart.eml";
  TDiskEMLFolderCreator C(Utf8ToUtf16(file), nullptr, u"One");
  TMsgListHolder *H = MLHolders->GetHolder(TDiskMsgListHolder::kClassID, &C, false, true);
  TRecordingViewer V;
  Show(H, V);
  EXPECT_EQ(Listed(H), std::vector<std::string>{"simple-multipart.eml"});

  try {
    MLHolders->GetHolder(TDiskMsgListHolder::kClassID, nullptr, false, true);
    FAIL() << "no exception";
  } catch (const Exception &E) {
    EXPECT_EQ(E.Message(), u"This type of holder requires a non-NIL data on creation");
  }
}

TEST_F(DiskHolderTest, AnOwnedFolderIsFreedWithItsHolder) {
  // A folder the holder did not make stays; the one it made goes (a leak
  // here shows in the sanitizer build).
  auto Kept = TLocalDiskFolder::Create(nullptr, Utf8ToUtf16(fDir), u"", u"Kept");
  {
    // The inner scope destroys the holder before the folder's name is read below.
    TDiskMsgListHolder H;
    H.Create(Kept.get());
    EXPECT_FALSE(H.OwnFolder);
  }
  EXPECT_EQ(Kept->DisplayName(), u"Kept");
  TDiskListFolderCreator C(Utf8ToUtf16(fDir), nullptr, u"Made");
  // Declared after C, so it is destroyed first, at the end of the test, and frees the folder it
  // had made.
  TDiskMsgListHolder H;
  H.Create(&C);
  EXPECT_TRUE(H.OwnFolder);
  EXPECT_EQ(H.AssociatedFolder()->DisplayName(), u"Made");
}

}  // namespace
