/*
 * Tests the open requests by replacing the hooks with recorders that add a line to Log and
 * comparing the log with the expected lines, so order and surplus actions are checked too. Most
 * tests call HandleOpenRequest directly through Handle or Text; one sends its objects through a
 * real message target to see that they are freed. The hook table, the closing hook and the users
 * list are shared by the whole process, so SetUp saves the two hooks and TearDown puts them back
 * and empties the list. Real files in a fresh temporary directory are used because the code under
 * test asks the file system what a path is and deletes printed files.
 */
#include "mainwindow/open_requests.h"

#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/posted_objects.h"
#include "model/account.h"
#include "model/accounts_list.h"
#include "model/model_services.h"
#include "platform/utf.h"

namespace {

// The recorders capture this, so they must not stay in the hook table after the fixture is gone;
// TearDown replaces the table before the members are destroyed.
class OpenRequests : public ::testing::Test {
protected:
  void SetUp() override {
    // Saved before the first assertion, because TearDown runs even when SetUp stops at a fatal
    // failure and then writes these values back.
    fSaved = OpenRequestActions();
    fSavedClosing = MainWindowServices().ProgramClosing;
    const char *tmp = std::getenv("TMPDIR");
    // mkdtemp replaces the six X characters in place, so Dir can be taken from tmpl only after the
    // call. An unset or empty TMPDIR means /tmp.
    std::string tmpl = std::string(tmp && *tmp ? tmp : "/tmp") + "/open-requests-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    Dir = tmpl;
    TOpenRequestActions &a = OpenRequestActions();
    a.NewMessage = [this](WPARAM Mode, const std::u16string &T) { Log.push_back("new " + std::to_string(Mode) + " " + U8(T)); };
    a.ShellOpen = [this](const std::u16string &T) { Log.push_back("opener " + U8(T)); };
    // Logs the question before answering it, so a test sees that the user was asked and with which
    // link. Confirm starts as false, which refuses.
    a.ConfirmOpen = [this](const std::u16string &T) {
      Log.push_back("confirm " + U8(T));
      return Confirm;
    };
    a.OpenDiskFolder = [this](const std::u16string &P, TUser *) { Log.push_back("folder " + U8(P)); };
    a.OpenFile = [this](const std::u16string &P, TUser *) { Log.push_back("file " + U8(P)); };
    a.ImportVCard = [this](const std::u16string &P) { Log.push_back("vcard " + U8(P)); };
    a.ErrorBox = [this](const std::u16string &T) {
      Log.push_back("error " + U8(T));
      // Plays the part of a modal loop: it runs while the box counts as open, so requests made in
      // it meet the text still listed as shown.
      if (InsideBox) InsideBox();
    };
    // Notes whether the file could still be read at this moment, which proves that deleting comes
    // after printing and not before.
    a.PrintFile = [this](const std::u16string &P) {
      Log.push_back(std::string("print ") + (access(U8(P).c_str(), R_OK) == 0 ? "readable" : "missing"));
      return PrintRead;
    };
    a.AccountProperties = [this](TUser *U, const std::u16string &Caption, const std::vector<TAccountVariable> &V) {
      std::string line = "props " + U8(U->Name()) + " \"" + U8(Caption) + "\"";
      for (const auto &v : V) line += " " + U8(v.first) + "=" + U8(v.second);
      Log.push_back(line);
      return true;
    };
    a.StoreAccountList = [this] { Log.push_back("store"); };
    // The message is logged and not delivered, so a mailto text or vCard ends here and does not
    // come round again as a NewMessage or ImportVCard line. The carried object is freed when the
    // lambda returns.
    a.Repost = [this](std::uint32_t Msg, WPARAM W, std::unique_ptr<TObject> C) {
      auto *S = dynamic_cast<TSentStringW *>(C.get());
      Log.push_back("post " + std::to_string(Msg) + " " + std::to_string(W) + " " + (S ? U8(S->SW) : ""));
    };
    // Two accounts, so that a lookup by name has a wrong one to pass over.
    for (const char16_t *name : {u"Acc", u"Other"}) {
      fUsers.push_back(std::make_unique<TUser>());
      fUsers.back()->SetWStr(accv::Name, name);
    }
    ReplaceUsersList({fUsers[0].get(), fUsers[1].get()});
  }
  void TearDown() override {
    // The list was given plain pointers to users that fUsers owns, so it is emptied before the
    // fixture frees them.
    ReplaceUsersList({});
    OpenRequestActions() = fSaved;
    MainWindowServices().ProgramClosing = fSavedClosing;
    std::system(("rm -rf '" + Dir + "'").c_str());
  }
  static std::string U8(const std::u16string &S) { return Utf16ToUtf8(S); }
  std::string MakeFile(const std::string &Name) {
    const std::string path = Dir + "/" + Name;
    std::ofstream(path) << "x";
    return path;
  }
  // Passes one message directly, without a queue, and returns the answer. The carried object dies
  // with M at the end of the call, so a test must not keep a pointer to it.
  LRESULT Handle(std::uint32_t Msg, WPARAM W, std::unique_ptr<TObject> Carried, LPARAM L = 0) {
    TWindowMessage M{};
    M.Msg = Msg;
    M.WParam = W;
    M.LParam = L;
    M.Object = std::move(Carried);
    // A start value that the handler does not give in these tests, so an answer left unwritten
    // would show.
    LRESULT r = -1;
    EXPECT_TRUE(HandleOpenRequest(M, r)) << Msg;
    return r;
  }
  void Text(std::uint32_t Msg, WPARAM W, const std::string &T) {
    Handle(Msg, W, std::make_unique<TSentStringW>(Utf8ToUtf16(T)));
  }

  std::string Dir;
  bool Confirm = false, PrintRead = true;
  std::function<void()> InsideBox;
  std::vector<std::string> Log;
  std::vector<std::unique_ptr<TUser>> fUsers;
  TOpenRequestActions fSaved;
  std::function<bool()> fSavedClosing;
};

TEST_F(OpenRequests, AnItemTextOpensByWhatItNames) {
  const std::string folder = Dir + "/mail";
  ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
  const std::string file = MakeFile("note.eml");
  const std::string card = MakeFile("Friend.VCF");
  const std::string lowerCard = MakeFile("friend.vcf");
  // Each case holds the complete log expected for its text. The folder appears twice on purpose:
  // with the closing slash it opens as a folder, without it the same path is reported as a file
  // that cannot be opened.
  struct TCase {
    std::string Text;
    std::vector<std::string> Log;
  } cases[] = {
      {"mailto:a@b.example", {"post 3023 5 mailto:a@b.example"}},
      {"MAILTO:a@b.example", {"post 3023 5 MAILTO:a@b.example"}},
      {"https://a.example/x y", {"opener https://a.example/x y"}},
      {"http://a.example/", {"opener http://a.example/"}},
      // Any other scheme asks first, with the exact link; refused, nothing opens.
      {"file:///etc/passwd", {"confirm file:///etc/passwd"}},
      {"ftp://a.example/f", {"confirm ftp://a.example/f"}},
      {folder + "/", {"folder " + folder + "/"}},
      {folder, {"error Cannot open file \"" + folder + "\""}},
      {Dir + "/missing.eml", {"error Cannot open file \"" + Dir + "/missing.eml\""}},
      {"", {"error Cannot open file \"\""}},
      {card, {"post 3070 0 " + card}},
      {lowerCard, {"post 3070 0 " + lowerCard}},
      {file, {"file " + file}},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Text);
    // The log grows across requests, so each case has to start from an empty one.
    Log.clear();
    Text(WM_MAIN_OPEN_ITEM, kOpenItemText, c.Text);
    EXPECT_EQ(Log, c.Log);
  }
  // The link that was refused in the table now gets consent: the question still comes first, and
  // only then the opener.
  Confirm = true;
  Log.clear();
  Text(WM_MAIN_OPEN_ITEM, kOpenItemText, "ftp://a.example/f");
  EXPECT_EQ(Log, (std::vector<std::string>{"confirm ftp://a.example/f", "opener ftp://a.example/f"}));
}

TEST_F(OpenRequests, NewMessagesAndVCardsTakeTheirTextAndNothingActsOnceClosing) {
  Text(WM_MAIN_NEW_MESSAGE, kNewMessageMailto, "mailto:a@b.example");
  // The carriage return between the two names must arrive untouched; the handler passes the text
  // on whole and leaves splitting it to the hook.
  Text(WM_MAIN_NEW_MESSAGE, kNewMessageFiles, "/tmp/a\r/tmp/b");
  Text(WM_MAIN_IMPORT_VCARD, 0, "/tmp/c.vcf");
  EXPECT_EQ(Log, (std::vector<std::string>{"new 5 mailto:a@b.example", "new 2 /tmp/a\r/tmp/b", "vcard /tmp/c.vcf"}));
  Log.clear();
  // From here on the handler still accepts each message, as Handle expects, but must not reach a
  // hook.
  MainWindowServices().ProgramClosing = [] { return true; };
  Text(WM_MAIN_NEW_MESSAGE, kNewMessageMailto, "mailto:a@b.example");
  Text(WM_MAIN_OPEN_ITEM, kOpenItemText, "https://a.example/");
  Text(WM_MAIN_ACCOUNT_VARS, 0, "PLvars:values('Acc','USER','a','1')");
  EXPECT_TRUE(Log.empty());
}

TEST_F(OpenRequests, AnErrorTextShownNowOpensNoSecondBox) {
  // A second request for the same text arrives while the first box is open
  // (its modal loop dispatches); another text opens its own box.
  InsideBox = [this] {
    InsideBox = nullptr;
    Text(WM_MAIN_ERROR_TEXT, 0, "550 refused");
    Text(WM_MAIN_ERROR_TEXT, 0, "421 busy");
  };
  Text(WM_MAIN_ERROR_TEXT, 0, "550 refused");
  // The first request lists "550 refused" and opens its box; the nested request for the same text
  // finds it listed and shows nothing, while "421 busy" is new and opens a box. Three requests,
  // two lines.
  EXPECT_EQ(Log, (std::vector<std::string>{"error 550 refused", "error 421 busy"}));
  EXPECT_EQ(ErrorTextsShown(), 0u);
  Text(WM_MAIN_ERROR_TEXT, 0, "550 refused");  // the box closed: shown again
  EXPECT_EQ(Log.size(), 3u);
}

TEST_F(OpenRequests, APrintedFileIsDeletedOnlyAfterThePrintJobReadItAndNotOpened) {
  // Builds the object a plug-in request carries, with the two flags set independently.
  auto request = [](const std::string &Path, bool Print, bool Del) {
    auto P = std::make_unique<TProcessMessage>();
    P->FNameW = Utf8ToUtf16(Path);
    P->Print = Print;
    P->Del = Del;
    return P;
  };
  const std::string kept = MakeFile("kept.eml"), gone = MakeFile("gone.eml");
  EXPECT_EQ(Handle(WM_MAIN_PROCESS_FILE, 0, request(kept, true, false)), 1);
  EXPECT_EQ(Handle(WM_MAIN_PROCESS_FILE, 0, request(gone, true, true)), 1);
  EXPECT_EQ(Handle(WM_MAIN_PROCESS_FILE, 0, request(kept, false, false)), 1);
  // Four lines from three requests: the first file is printed and opened, the second is printed
  // and deleted without being opened, and the last request has no print flag and goes straight to
  // opening.
  EXPECT_EQ(Log, (std::vector<std::string>{"print readable", "file " + kept, "print readable", "file " + kept}));
  EXPECT_NE(access(gone.c_str(), F_OK), 0);
  EXPECT_EQ(access(kept.c_str(), F_OK), 0);
  // A job that did not confirm the read leaves the file where it is.
  Log.clear();
  PrintRead = false;
  const std::string unread = MakeFile("unread.eml");
  Handle(WM_MAIN_PROCESS_FILE, 0, request(unread, true, true));
  // Although deletion was asked for, ProcessFile goes on to OpenFile when PrintFile returns false.
  EXPECT_EQ(Log, (std::vector<std::string>{"print readable", "file " + unread}));
  EXPECT_EQ(access(unread.c_str(), F_OK), 0);
}

TEST_F(OpenRequests, ObjectsOfRequestsThatArriveAfterTheCloseAreFreedUndone) {
  // A local class cannot use the automatic variables of the function around it, so the counter its
  // destructor raises has to be static.
  static int freed = 0;
  struct TCounted : TProcessMessage {
    ~TCounted() override { ++freed; }
  };
  // A static keeps its value when the test is repeated in one process, so it is reset here.
  freed = 0;
  MainWindowServices().ProgramClosing = [] { return true; };
  const HWND wnd = AllocateMessageTarget([](TWindowMessage &M) {
    LRESULT r = 0;
    HandleOpenRequest(M, r);
    return r;
  });
  // Only the first kind expects a TProcessMessage. For the other three the object has the wrong
  // type, and it must be freed all the same.
  for (std::uint32_t msg : {WM_MAIN_PROCESS_FILE, WM_MAIN_NEW_MESSAGE, WM_MAIN_OPEN_ITEM, WM_MAIN_ACCOUNT_VARS}) {
    auto P = std::make_unique<TCounted>();
    P->Print = P->Del = true;
    P->FNameW = Utf8ToUtf16(MakeFile("kept.eml"));
    // The same WParam serves all four: the open-item kind would read any other nonzero value as a
    // folder pointer.
    PostMessageEx(wnd, msg, kOpenItemText, 0, std::move(P));
  }
  ProcessMessages();
  EXPECT_EQ(freed, 4);
  EXPECT_TRUE(Log.empty());
  // Both Print and Del were set, so the file would be gone if one of the late requests had been
  // carried out.
  EXPECT_EQ(access((Dir + "/kept.eml").c_str(), F_OK), 0);
  // Once the window is gone a post fails and frees its object as well.
  DeallocateMessageTarget(wnd);
  PostMessageEx(wnd, WM_MAIN_PROCESS_FILE, 0, 0, std::make_unique<TCounted>());
  EXPECT_EQ(freed, 5);
}

TEST_F(OpenRequests, AccountVariablesOpenTheAccountsPropertiesOnlyForAUserKind) {
  const char *const ignored[] = {
      "PLvars:values('Acc','GROUP','a,b','1,2')",  // not the user kind
      "PLvars:values('Acc','USER','a,b','1')",     // names and values differ in count
      "PLvars:values('acc','USER','a','1')",       // the name is exact
      "PLvars:values('Acc','USER','a')",           // three parts
      "vars:values('Acc','USER','a','1')",
  };
  // The texts run in one go because none may leave a trace; a single surplus line fails the check
  // after the loop.
  for (const char *t : ignored) Text(WM_MAIN_ACCOUNT_VARS, 0, t);
  EXPECT_TRUE(Log.empty());
  Text(WM_MAIN_ACCOUNT_VARS, 0, "PLvars:values('Acc','user','a,b','1,2')");
  // The kind is accepted in lower case. The names a,b and values 1,2 are paired by position, and
  // "store" follows because the properties hook returned true.
  EXPECT_EQ(Log, (std::vector<std::string>{"props Acc \"Account Properties - Acc\" a=1 b=2", "store"}));
}

}  // namespace
