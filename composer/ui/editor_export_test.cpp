// Saving the message being written through the save-as hooker: the .eml it
// writes reads back in Python's email package as the composed message, and
// a run stopped before the target is asked exports nothing.

#include "composer/ui/editor_export.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "filters/msgactions/save_as_hooker.h"
#include "foundation/report_except.h"
#include "foundation/streams.h"
#include "platform/utf.h"
#include "tests/support/peer_tool.h"
#include "tests/support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

// Passes both stream calls on to the hooker and counts the requests. CheckStop always answers
// false, so a stop in these tests comes only from Terminate.
class THookerUpdater : public TTaskUpdater {
public:
  explicit THookerUpdater(TTaskExecHooker *H) : fHooker(H) {}
  void TaskRequestStream(TObject *T, TObject *D, std::unique_ptr<TStream> &S) override {
    ++Requests;
    fHooker->TaskRequestStream(T, D, S);
  }
  void TaskGotStream(TObject *T, TObject *D, std::unique_ptr<TStream> &S) override { fHooker->TaskGotStream(T, D, S); }
  bool CheckStop() override { return false; }
  TTaskExecHooker *fHooker;
  int Requests = 0;
};

const char kComposed[] =
    "From: Ben Example <ben@example.org>\r\n"
    "To: Ann Example <ann@example.org>\r\n"
    "Subject: The meeting\r\n"
    "Message-ID: <1@example.org>\r\n"
    "MIME-Version: 1.0\r\n"
    "Content-Type: text/plain; charset=utf-8\r\n"
    "Content-Transfer-Encoding: 8bit\r\n"
    "\r\n"
    "Thursday suits me.\r\n";

struct EditorExportTest : ::testing::Test {
  void SetUp() override {
    SetExLogFolderForTest(Utf8ToUtf16(Temp.Path()));
    // The folder must exist even when nothing gets exported, since directory_iterator in Written
    // throws on a missing one.
    fs::create_directories(Temp.Path() + "/out");
  }
  void TearDown() override { SetExLogFolderForTest(u""); }
  // Runs the export action with a save-as hooker writing .eml files into out/.
  void Run(bool StopFirst) {
    auto *hooker = new TMsgSaveAsHooker(0, nullptr, TTaskList());
    hooker->ForceMode = 2;
    hooker->ForceDir = Utf8ToUtf16(Temp.Path() + "/out");
    hooker->IncUse();
    auto *updater = new THookerUpdater(hooker);
    updater->IncUse();
    auto *a = new TMsgActionExportStream();
    a->Message = std::make_unique<TMemoryStream>(std::string(kComposed));
    // Subject and sender are set by hand to match the headers in kComposed; in the program
    // ExportMessage fills them.
    a->Subject = u"The meeting";
    a->FromAddress = "ben@example.org";
    a->SetUpdater(updater);
    if (StopFirst) a->Terminate();
    a->MainAction();
    // The count is copied out before DecUse below can free the updater.
    Requests = updater->Requests;
    // The action is detached from the updater and deleted first, while the updater and the hooker
    // it points to are still referenced.
    a->SetUpdater(nullptr);
    delete a;
    updater->DecUse();
    hooker->DecUse();
  }
  std::vector<fs::path> Written() {
    std::vector<fs::path> out;
    for (auto &e : fs::directory_iterator(Temp.Path() + "/out")) out.push_back(e.path());
    return out;
  }
  TTempDir Temp{"editor-export"};
  int Requests = 0;
};

TEST_F(EditorExportTest, SaveAsWritesAnEmlThatPythonReadsAsTheComposedMessage) {
  Run(false);
  const auto files = Written();
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0].extension(), ".eml");
  // Without Python a local run ends here, having checked just the file count and extension; with
  // CI set it fails instead.
  if (!peer_tool::HaveTool("python3")) {
    if (getenv("CI")) ADD_FAILURE() << "python3 is needed";
    return;
  }
  // The script compares the headers in order and the decoded content, not raw bytes, so a
  // difference in encoding alone still counts as the same.
  const std::string script =
      "import email, email.policy, sys\n"
      "a = email.message_from_bytes(open(sys.argv[1], 'rb').read(), policy=email.policy.default)\n"
      "b = email.message_from_bytes(sys.stdin.buffer.read(), policy=email.policy.default)\n"
      "same = list(a.items()) == list(b.items()) and a.get_content() == b.get_content()\n"
      "print('same' if same else 'differ')\n";
  const std::string out =
      peer_tool::RunTool({"python3", "-c", script, files[0].string()}, std::string(kComposed));
  // "differ" does not contain "same", and a script that dies before printing gives no match
  // either, so both fail the test.
  EXPECT_NE(out.find("same"), std::string::npos) << out;
}

// Terminate runs before MainAction, whose fStopped checks then skip the request as well as the
// copy. Zero requests shows that the hooker was never asked for a stream, which an empty folder
// alone would not prove.
TEST_F(EditorExportTest, AStopBeforeTheTargetIsAskedExportsNothing) {
  Run(true);
  EXPECT_EQ(Requests, 0);
  EXPECT_TRUE(Written().empty());
}

}  // namespace
