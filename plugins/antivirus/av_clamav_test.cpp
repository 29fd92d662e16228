// The checkers over a real anti-virus library: the test library over ClamAV
// with a signature for the EICAR test file that the test writes itself.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "config/pref_plugin_pages.h"
#include "config/store_files.h"
#include "foundation/files_paths.h"
#include "foundation/message_boxes.h"
#include "foundation/messages.h"
#include "foundation/params.h"
#include "foundation/text_format.h"
#include "model/account_services.h"
#include "model/attachment_storage.h"
#include "model/folder.h"
#include "model/message_record.h"
#include "model/model_test_support.h"
#include "model/parsed_messages.h"
#include "msgformat/message_parser.h"
#include "platform/utf.h"
#include "plugins/antivirus/av_checkers.h"
#include "plugins/antivirus/av_message_check.h"
#include "plugins/antivirus/av_services.h"
#include "plugins/antivirus/av_settings.h"

namespace {

std::string Fixture(const char *Name) {
  std::ifstream in(std::string(PELLAM_TESTDATA_DIR) + "/antivirus/" + Name, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

class ClamAVLibrary : public ::testing::Test {
protected:
  void SetUp() override {
    const std::string lib = std::string(PELLAM_TEST_PLUGIN_DIR) + "/pav_clamav.so";
    if (access(lib.c_str(), F_OK) != 0) GTEST_SKIP() << "the ClamAV test library is not built (libclamav-dev)";
    const std::string eicar = Fixture("eicar.com");
    ASSERT_FALSE(eicar.empty());
    Db = Utf16ToUtf8(MakeTempDir());
    std::string hex;
    for (unsigned char c : eicar) {
      static const char *digits = "0123456789abcdef";
      hex += digits[c >> 4];
      hex += digits[c & 15];
    }
    std::ofstream(Db + "/eicar.ndb") << "Pellam.Test.EICAR:0:*:" << hex << "\n";
    Checker.Initialize(Utf8ToUtf16(lib));
    ASSERT_EQ(Checker.SetCfgData(Db.data(), static_cast<std::int32_t>(Db.size())), 0);
  }
  std::string Db;
  TAVDLLPlugin Checker;
};

TEST_F(ClamAVLibrary, FindsTheTestFileInAnAttachmentAndNothingInCleanMail) {
  const struct {
    std::string Data;
    int Result;
  } cases[] = {
      {Fixture("eicar_attached.eml"), kAVInfected},
      {Fixture("eicar.com"), kAVInfected},
      {"From: a@example.org\r\nSubject: fine\r\n\r\nNothing here.\r\n", kAVClean},
  };
  for (const auto &k : cases) {
    TMemoryStream s(k.Data);
    std::u16string report;
    EXPECT_EQ(Checker.CheckStream(s, report, u""), k.Result) << k.Data.substr(0, 40);
    if (k.Result == kAVInfected) {
      EXPECT_NE(report.find(u"Pellam.Test.EICAR"), std::u16string::npos);
    }
  }
}

TEST_F(ClamAVLibrary, TheConfigurationBlockComesBackForTheSettingsFile) {
  EXPECT_TRUE(Checker.GetStatus());
  Checker.Setup();
  EXPECT_EQ(std::string(Checker.CfgData.begin(), Checker.CfgData.end()), Db);
  // A duplicate for a store thread checks through the same library.
  std::unique_ptr<TAVChecker> dup = Checker.Duplicate();
  std::vector<std::unique_ptr<TAVChecker>> list;
  list.push_back(std::move(dup));
  TMemoryStream s(Fixture("eicar_attached.eml"));
  std::u16string report;
  EXPECT_EQ(AVCheckMessageStream(s, report, u"", &list), kAVInfected);
}

// Saving an attachment while the settings ask for the check: the test file
// is refused with the virus box and leaves no file, a clean one is saved.
TEST_F(ClamAVLibrary, SavingTheTestFileShowsTheVirusBoxAndWritesNoFile) {
  AVPrefHost();  // the anti-virus services fill the attachment files' hooks
  auto shared = std::make_shared<TAVDLLPlugin>();
  shared->Initialize(Checker.DLLPath());
  ASSERT_EQ(shared->SetCfgData(Db.data(), static_cast<std::int32_t>(Db.size())), 0);
  TAVCheckerList list;
  list.push_back({AVCheckerLabel(*shared), shared});
  SetAVCheckers(std::move(list));
  InstallAVServiceChecker();
  AVSettings() = {};
  AVSettings().CheckSaveAttach = true;
  std::vector<std::u16string> lines;
  SetMessageBoxPresenter(
      std::make_shared<THeadlessMessageBoxes>([&](const std::u16string &L) { lines.push_back(L); }));
  const std::string dir = Utf16ToUtf8(MakeTempDir());
  const struct {
    const char *Name;
    std::string Data;
    bool Saved;
  } cases[] = {
      {"eicar.com", Fixture("eicar.com"), false},
      {"fine.txt", "Nothing here.\r\n", true},
  };
  for (const auto &k : cases) {
    lines.clear();
    TAttachRawStream a(new TMemoryStream(k.Data), true);
    a.SetFileNameW(Utf8ToUtf16(k.Name));
    const std::string path = dir + "/" + k.Name;
    EXPECT_EQ(a.SaveW(0, nullptr, Utf8ToUtf16(path)), k.Saved) << k.Name;
    EXPECT_EQ(access(path.c_str(), F_OK) == 0, k.Saved) << k.Name;
    if (k.Saved) {
      EXPECT_TRUE(lines.empty()) << k.Name;
    } else {
      ASSERT_EQ(lines.size(), 1u) << k.Name;
      // The headless box writes the box's lines on one line.
      const std::u16string box = FormatW(GetLngString(2575), {u"Pellam.Test.EICAR"});
      EXPECT_NE(lines[0].find(box.substr(0, box.find(u'\r'))), std::u16string::npos) << Utf16ToUtf8(lines[0]);
      EXPECT_NE(lines[0].find(u"Pellam.Test.EICAR"), std::u16string::npos) << Utf16ToUtf8(lines[0]);
    }
  }
  SetMessageBoxPresenter(nullptr);
  SetAntiVirusChecker(nullptr);
  SetAVCheckers({});
  AVSettings() = {};
}

// The preferences' list adds the library through the program's own host
// under the library's name; a file that does not load is refused with the
// loader's reason.
TEST_F(ClamAVLibrary, ThePreferencesListAddsTheLibraryAndNamesWhyOneDoesNotLoad) {
  SetAVCheckers({});
  TAVCheckersEdit edit(AVPrefHost());
  ASSERT_EQ(edit.Count(), 0);
  ASSERT_TRUE(edit.Add(Checker.DLLPath()));
  EXPECT_TRUE(edit.Error().empty());
  ASSERT_EQ(edit.Count(), 1);
  EXPECT_EQ(edit.Checker(0)->Name(), u"ClamAV test library");
  EXPECT_EQ(edit.Checker(0)->DLLPath(), Checker.DLLPath());
  const std::u16string missing = Utf8ToUtf16(Db) + u"/no_such_library.so";
  EXPECT_FALSE(edit.Add(missing));
  EXPECT_NE(edit.Error().find(u"no_such_library.so"), std::u16string::npos) << Utf16ToUtf8(edit.Error());
  EXPECT_EQ(edit.Count(), 1);
  SetAVCheckers({});
}

// A folder's base over messages held in memory, the deleted ones flagged so.
class TMessagesBase : public TFakeFolderBase {
public:
  struct TMsg {
    std::string Text;
    bool Deleted;
  };
  TMessagesBase(TMailFolder *F, std::vector<TMsg> M)
      : TFakeFolderBase(F, [this](TMailFolder *, std::int32_t I, TStoredMessageRead &Out) {
          Out.Stream = std::make_unique<TMemoryStream>(fMsgs[static_cast<std::size_t>(I)].Text);
          return true;
        }),
        fMsgs(std::move(M)) {}
  std::int32_t Count() override { return static_cast<std::int32_t>(fMsgs.size()); }
  std::uint32_t GetMsgFlags(std::int32_t I) override {
    return fMsgs[static_cast<std::size_t>(I)].Deleted ? mmflag::Deleted : 0;
  }
  TMailMessage *GetMsgHeader(std::int32_t I) override {
    TMemoryStream s(fMsgs[static_cast<std::size_t>(I)].Text);
    std::unique_ptr<TRFCMessage> m = ParseRFCMessageFromStream(&s);
    auto *r = new TMailMessage();
    AssignFromRFCMessage(m.get(), r);
    return r;
  }

private:
  std::vector<TMsg> fMsgs;
};

// The folder check through the checker the preferences' list added: of a
// folder with one message carrying the test file, a clean one and a deleted
// infected one, the report names the infected live message only, with the
// signature's name; with no checker configured it says so and reads nothing.
TEST_F(ClamAVLibrary, TheFolderCheckNamesTheInfectedMessageOnly) {
  // The page's list stores the settings in a working directory of the test's own.
  DecideWorkDir({u"--workdir=" + MakeTempDir()});
  const bool encrypted = IsStoreEncrypted();
  SetStoreEncrypted(false);
  setenv("PELLAM_TEST_CLAMAV_DB", Db.c_str(), 1);
  SetAVCheckers({});
  {
    TAVCheckersEdit edit(AVPrefHost());
    ASSERT_TRUE(edit.Add(Checker.DLLPath())) << Utf16ToUtf8(edit.Error());
    edit.Store();
  }
  ASSERT_EQ(AVCheckers()->size(), 1u);
  InstallAVServiceChecker();
  AVSettings() = {};  // neither fetched nor sent mail is checked: the folder check goes on regardless
  const std::string eicar = Fixture("eicar.com");
  const std::string infected =
      "From: Worm <worm@example.org>\r\nTo: b@example.org\r\nSubject: carrier\r\nMIME-Version: 1.0\r\n"
      "Content-Type: multipart/mixed; boundary=\"B\"\r\n\r\n--B\r\nContent-Type: text/plain\r\n\r\nsee\r\n"
      "--B\r\nContent-Type: application/octet-stream; name=\"e.com\"\r\n"
      "Content-Disposition: attachment; filename=\"e.com\"\r\n\r\n" +
      eicar + "\r\n--B--\r\n";
  const std::string clean = "From: Ann <ann@example.org>\r\nTo: b@example.org\r\nSubject: harmless\r\n\r\nNothing.\r\n";
  std::string gone = infected;
  gone.replace(gone.find("carrier"), 7, "deleted");
  TMailFolder folder;
  TFakeFolderStore store;
  store.Create = [&](TMailFolder *F) -> std::unique_ptr<TFolderBase> {
    return std::make_unique<TMessagesBase>(F, std::vector<TMessagesBase::TMsg>{{clean, false}, {infected, false}, {gone, true}});
  };
  std::vector<std::pair<int, int>> progress;
  const TAVFolderCheck check = AVCheckFolder(&folder, [&](std::int32_t Done, std::int32_t Total) {
    progress.emplace_back(Done, Total);
    return true;
  });
  EXPECT_FALSE(check.NoChecker);
  EXPECT_EQ(check.Checked, 2);
  EXPECT_EQ(check.Errors, 0);
  ASSERT_EQ(check.Found.size(), 1u);
  EXPECT_EQ(check.Found[0].Index, 1);
  EXPECT_EQ(check.Found[0].Subject, u"carrier");
  EXPECT_NE(check.Found[0].Report.find(u"Pellam.Test.EICAR"), std::u16string::npos);
  EXPECT_EQ(progress.back(), std::make_pair(3, 3));
  const std::u16string report = AVFolderCheckReport(check, u"Inbox");
  EXPECT_NE(report.find(u"\"carrier\" from Worm: "), std::u16string::npos) << Utf16ToUtf8(report);
  EXPECT_NE(report.find(u"Pellam.Test.EICAR"), std::u16string::npos) << Utf16ToUtf8(report);
  EXPECT_EQ(report.find(u"harmless"), std::u16string::npos) << Utf16ToUtf8(report);
  EXPECT_EQ(report.find(u"deleted"), std::u16string::npos) << Utf16ToUtf8(report);

  // A stop asked for by the progress ends the check there.
  const TAVFolderCheck stopped = AVCheckFolder(&folder, [](std::int32_t Done, std::int32_t) { return Done < 1; });
  EXPECT_TRUE(stopped.Cancelled);
  EXPECT_EQ(stopped.Checked, 1);
  EXPECT_TRUE(stopped.Found.empty());

  SetAVCheckers({});
  const TAVFolderCheck none = AVCheckFolder(&folder);
  EXPECT_TRUE(none.NoChecker);
  EXPECT_EQ(none.Checked, 0);
  EXPECT_EQ(AVFolderCheckReport(none, u"Inbox"), GetLngString(5613));
  SetAntiVirusChecker(nullptr);
  AVSettings() = {};
  unsetenv("PELLAM_TEST_CLAMAV_DB");
  SetStoreEncrypted(encrypted);
}

}  // namespace
