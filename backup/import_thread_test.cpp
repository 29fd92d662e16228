#include "backup/import_thread.h"

#include <filesystem>
#include <map>

#include <gtest/gtest.h>

#include "model/accounts_list.h"
#include "model/model_test_support.h"
#include "platform/utf.h"

namespace fs = std::filesystem;

namespace {

const fs::path kLocalFolders =
    fs::path(PELLAM_TESTDATA_DIR) / "import/thunderbird/Profiles/abc.default/Mail/Local Folders";

class ImportThreadTest : public ModelTest {
protected:
  void SetUp() override {
    SetMainThread();
    Root = NewUser(u"");
    Root->XList = std::make_unique<std::vector<TObject *>>();
    RootUser() = Root.get();
    Home = NewUser(u"Home");
    Other = NewUser(u"Other");
    HomeInbox = Home->CreateRootFolder(u"Inbox", 0);
    Home->UpdateFolders();
    OtherInbox = Other->CreateRootFolder(u"Inbox", 0);
    Other->UpdateFolders();
    UsersList() = {Home.get(), Other.get()};
  }
  void TearDown() override {
    FreeUserGroups();
    ModelTest::TearDown();
  }
  std::unique_ptr<TUser> Root, Home, Other;
  TMailFolder *HomeInbox = nullptr, *OtherInbox = nullptr;
};

// Counts what each folder received; refuses every message of a folder in Refusing.
struct TFakeStore {
  std::map<TMailFolder *, int> Stored;
  std::map<TMailFolder *, int> Refusing;
  TImportDestinationMaker Maker() {
    return [this](TMailFolder *F) {
      class D : public TImportDestination {
      public:
        D(TFakeStore &S, TMailFolder *F) : fS(S), fF(F) {}
        bool StoreMessage(TStream &, std::uint32_t, TDateTime) override {
          if (fS.Refusing[fF]-- > 0) return false;
          ++fS.Stored[fF];
          return true;
        }
        TFakeStore &fS;
        TMailFolder *fF;
      };
      return std::make_unique<D>(*this, F);
    };
  }
};

std::unique_ptr<TImportFolder> Box(const std::u16string &FullName, const char *File) {
  auto B = std::make_unique<TImportUnixFolder>(nullptr, FullName.substr(FullName.rfind(u'\\') + 1));
  B->FullName = FullName;
  B->FileNameW = Utf8ToUtf16((kLocalFolders / File).string());
  return B;
}

// The window's side: answers each destination question with Answer and
// records the worker's reports until it has finished.
struct TWindow {
  std::function<TMailFolder *(const std::u16string &Box)> Answer;
  std::vector<std::u16string> Questions, Names;
  std::optional<TImportCounts> Finished;
  HWND Wnd = 0;
  TWindow() {
    Wnd = AllocateMessageTarget([this](TWindowMessage &M) -> LRESULT {
      if (M.Msg != WM_IMPORTNOTIFY) return 0;
      if (M.WParam == incGetFolder) {
        auto *Q = static_cast<TMsgGetFolder *>(M.Object.get());
        Questions.push_back(Q->Box);
        Q->Reply->Answer(Answer ? Answer(Q->Box) : nullptr);
      } else if (M.WParam == incBoxName) {
        Names.push_back(static_cast<TImportBoxName *>(M.Object.get())->Name);
      } else if (M.WParam == incFinished) {
        Finished = static_cast<TImportFinished *>(M.Object.get())->Counts;
      }
      return 0;
    });
  }
  ~TWindow() { DeallocateMessageTarget(Wnd); }
  void RunUntilFinished() {
    while (!Finished) {
      WaitForMessages(50);
      ProcessMessages();
    }
  }
};

}  // namespace

TEST_F(ImportThreadTest, FindOrCreateFolderByPathMakesOnlyTheMissingLevels) {
  TMailFolder *C = FindOrCreateFolderByPath(Home.get(), u" \\A\\B\\C ", nullptr);
  ASSERT_NE(C, nullptr);
  ASSERT_NE(C->Owner, nullptr);
  ASSERT_NE(C->Owner->Owner, nullptr);
  EXPECT_EQ(C->Owner->Owner->Owner, Home->Folders);
  EXPECT_EQ(C->User, Home.get());
  const int top = Home->Folders->Count();
  EXPECT_EQ(FindOrCreateFolderByPath(Home.get(), u"\\A\\B\\C", nullptr), C) << "an existing path creates nothing";
  EXPECT_EQ(Home->Folders->Count(), top);
  EXPECT_EQ(FindOrCreateFolderByPath(Home.get(), u"", nullptr), HomeInbox);
  // "\\Other\x" names another account; an unknown one is left to the folder selector.
  TMailFolder *X = FindOrCreateFolderByPath(Home.get(), u"\\\\other\\x", nullptr);
  ASSERT_NE(X, nullptr);
  EXPECT_EQ(X->User, Other.get());
  EXPECT_EQ(X->Owner, Other->Folders);
  TUser *askedFor = nullptr;
  EXPECT_EQ(FindOrCreateFolderByPath(Home.get(), u"\\\\Nobody\\x",
                                     [&](TUser *U) {
                                       askedFor = U;
                                       return OtherInbox;
                                     }),
            OtherInbox);
  EXPECT_EQ(askedFor, Home.get());
}

TEST_F(ImportThreadTest, AnExistingPathIsUsedWithoutAQuestionAndAMissingOneIsAsked) {
  TMailFolder *Lists = Sub(Home.get(), HomeInbox, u"Lists");
  TFakeStore S;
  TWindow W;
  W.Answer = [&](const std::u16string &B) { return FindOrCreateFolderByPath(Home.get(), B, nullptr); };
  std::vector<std::unique_ptr<TImportFolder>> boxes;
  boxes.push_back(Box(u"\\Inbox\\Lists", "Inbox.sbd/Lists"));
  boxes.push_back(Box(u"\\Archive\\2025", "Archive.sbd/2025"));
  TConvertThread T(std::move(boxes), W.Wnd, Home.get(), S.Maker());
  T.Start();
  W.RunUntilFinished();
  T.Join();
  EXPECT_EQ(W.Questions, (std::vector<std::u16string>{u"\\Archive\\2025"}));
  EXPECT_EQ(W.Names, (std::vector<std::u16string>{u"Lists", u"2025"}));
  TMailFolder *Y = Home->Folders->FindSubfolder(u"Archive\\2025");
  ASSERT_NE(Y, nullptr);
  EXPECT_EQ(S.Stored[Lists], 12);
  EXPECT_EQ(S.Stored[Y], 3);
  EXPECT_EQ(W.Finished->Stored, 15);
}

TEST_F(ImportThreadTest, RefusedStoresAndUnansweredQuestionsAreCounted) {
  TFakeStore S;
  S.Refusing[HomeInbox] = 2;
  TWindow W;  // answers no folder: the mailbox is skipped
  std::vector<std::unique_ptr<TImportFolder>> boxes;
  boxes.push_back(Box(u"\\Inbox", "Archive.sbd/2025"));
  boxes.push_back(Box(u"\\Nowhere", "Inbox.sbd/Lists"));
  TConvertThread T(std::move(boxes), W.Wnd, Home.get(), S.Maker());
  T.Start();
  W.RunUntilFinished();
  EXPECT_EQ(W.Finished->Failed, 2);
  EXPECT_EQ(W.Finished->Stored, 1);
  EXPECT_EQ(W.Finished->SkippedBoxes, 1);
}

TEST_F(ImportThreadTest, StoppingDuringADestinationQuestionReleasesTheWorker) {
  TFakeStore S;
  TWindow W;
  std::vector<std::unique_ptr<TImportFolder>> boxes;
  boxes.push_back(Box(u"\\New", "Inbox"));
  auto T = std::make_unique<TConvertThread>(std::move(boxes), W.Wnd, Home.get(), S.Maker());
  T->Start();
  // The question is never answered: the window goes away while it waits.
  while (MessageQueueLength() == 0) WaitForMessages(10);
  T.reset();
  EXPECT_TRUE(S.Stored.empty());
}
