/*
 * Checks the filter operations of TBaseMsgSource: messages are stored in folder bases, a source is
 * pointed at a record with SetData, an operation runs, and the outcome is read back from the
 * bases, the log events or files. Decryption, printing and logging go to fakes and hooks, while
 * openssl, python3 and cat run as real programs. The hooks are shared by the whole process, so the
 * fixture sets its own in SetUp and drops them in TearDown, and a test that replaces others puts
 * them back before it ends. Log events gather in fPosted for the length of a test. The last test
 * leaves the fixture aside and drives a process list of its own.
 */
#include "filters/engine/msg_source_ops.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "filters/engine/external_procs.h"
#include "filters/msgactions/msgactions_test_support.h"
#include "foundation/files_paths.h"
#include "foundation/messages.h"
#include "model/account_services.h"
#include "model/attachments.h"
#include "model/content_loader.h"
#include "model/message_record.h"
#include "model/secure_content.h"
#include "model/security_objects.h"
#include "platform/utf.h"
#include "tests/support/peer_tool.h"

// POSIX leaves this declaration to the program; SpawnSleeper passes it on so that the child
// inherits the environment.
extern char **environ;

namespace {

namespace fs = std::filesystem;
using peer_tool::HaveTool;
using peer_tool::RunTool;

// A file that is missing or cannot be opened gives an empty string, not an error. The polling loop
// that waits for a child's output file relies on this.
std::string ReadAll(const std::string &P) {
  std::ifstream f(P, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

// An account kind whose folders are made in the account's own tree.
class TTreeHandler : public TProtocolHandler {
public:
  explicit TTreeHandler(TUser *U) : TProtocolHandler(U) {}
  // Must agree with the key under which SetUp registers this class.
  TUserProtocolType ProtocolID() const override { return uptPop; }
  void Fetch(bool) override {}
  void DispatchMail(bool) override {}
};

// Decrypts into a fixed text.
class TFakeCrypted : public TMailSecurityObject {
public:
  explicit TFakeCrypted(std::string AOut) : Out(std::move(AOut)) {}
  void DecryptToFrame(TObject *, bool, TUser *) override {}
  void FillMenu(TObject *) override {}
  bool IsEncrypted() override { return true; }
  // Ignores the part's own text and writes Out in one piece, so the body of the encrypted sample
  // can be anything.
  bool Decrypt(std::unique_ptr<TStringList> &, std::unique_ptr<TSignatureVerifyResult> &, IStream *S, bool,
               TUser *) override {
    S->Write(Out.data(), static_cast<std::uint32_t>(Out.size()), nullptr);
    return true;
  }
  // A whole message with its header, because the tests look for its subject and compare it byte
  // for byte with what was stored.
  std::string Out;
};

// A signature that exports its format number.
class TFakeSignature : public TMailSecurityObject {
public:
  void DecryptToFrame(TObject *, bool, TUser *) override {}
  void FillMenu(TObject *) override {}
  bool IsSignature() override { return true; }
  // The format goes into the output, so a test can tell from the file which number reached the
  // signature.
  bool ExportSignatureEx(std::int32_t AFormat, TStream *Out) override {
    const std::string t = "signature in format " + std::to_string(AFormat);
    Out->Write(t.data(), static_cast<std::int64_t>(t.size()));
    return true;
  }
};

// Multipart, so that there is a part 0 to hang a fake security object on. Its subject differs from
// that of the decrypted text, which shows which of the two a source is reading.
const std::string kEncrypted =
    "From: a@example.org\r\nSubject: sealed\r\nMIME-Version: 1.0\r\n"
    "Content-Type: multipart/mixed; boundary=B\r\n\r\n--B\r\nContent-Type: text/plain\r\n\r\nciphertext\r\n--B--\r\n";
const std::string kDecrypted = "From: a@example.org\r\nSubject: opened\r\n\r\nthe secret\r\n";

class MsgSourceOpsTest : public MsgActionsBaseTest {
protected:
  void SetUp() override {
    // Runs first, because the lines below wrap or replace what is in place once the base fixture
    // is ready.
    MsgActionsBaseTest::SetUp();
    // Folders the operations make get a base of their own too.
    auto named = MsgBaseFileNameOfFolder();
    // The earlier function is held as a copy; a reference would make the new function call itself
    // without end. Its answer is kept unless empty, and then the folder's own address makes a name
    // that no other living folder shares.
    MsgBaseFileNameOfFolder() = [this, named](TMailFolder *F) {
      std::u16string n = named(F);
      if (n.empty()) n = Utf8ToUtf16(fDir + "made-" + std::to_string(reinterpret_cast<std::uintptr_t>(F)) + ".PLB");
      return n;
    };
    // The handler table is global, so the old one is kept for TearDown before it is cut down to
    // the single test kind.
    fPrevHandlers = ProtocolHandlerClasses();
    ProtocolHandlerClasses() = {{uptPop, [](TUser *U) { return std::make_unique<TTreeHandler>(U); }}};
    AccountServicesHooks().PostLogEvent = [this](TUser *, const TAccountLogEvent &E) { fPosted.push_back(E); };
  }
  // The log hook captures this fixture and the print hook may capture a test's locals, so both are
  // dropped before those objects can be called after their end.
  void TearDown() override {
    AccountServicesHooks() = TAccountServicesHooks();
    ProtocolHandlerClasses() = fPrevHandlers;
    FilterPrintHook() = nullptr;
    MsgActionsBaseTest::TearDown();
  }
  // Returns the index of the new record. The checks use EXPECT because ASSERT returns without a
  // value and so cannot stand in a function that gives one back.
  std::int32_t Store(TMailFolder *F, const std::string &Msg, std::uint32_t Flags = 0) {
    TUnixMsgBase MB(F);
    EXPECT_TRUE(MB.BeginWrite());
    TMemoryStream S(Msg);
    const std::int32_t idx = MB.StoreMsgExMemo(&S, "", Flags, 0, u"");
    MB.EndWrite();
    return idx;
  }
  // The numbers in the order they were logged. Comparing the whole list makes an unexpected event
  // fail a test just as a missing one does.
  std::vector<int> PostedIds() {
    std::vector<int> r;
    for (const auto &E : fPosted) r.push_back(E.Id);
    return r;
  }
  std::vector<TProtocolHandlerClass> fPrevHandlers;
  std::vector<TAccountLogEvent> fPosted;
};

// Runs one decryption per row and checks three places: the message's folder, another folder and
// one made on demand. For "store and delete" the expected source list starts as the encrypted
// text, is cleared because the original goes, and then gains the decrypted text, so one payload is
// left.
TEST_F(MsgSourceOpsTest, DecryptedMessagesAreStoredWhereTheOptionsSay) {
  enum TWhere { wNone, wSource, wOther, wMade };
  struct Case {
    const char *Name;
    TMsgSrcDecryptOptions Options;
    const char16_t *Dest;
    TWhere StoredIn;
    bool OriginalLeft;
  } cases[] = {
      {"decrypt only", 0, u"", wNone, true},
      {"store beside", OptBit(msdoStore), u"", wSource, true},
      {"store and delete", static_cast<TMsgSrcDecryptOptions>(OptBit(msdoStore) | OptBit(msdoDeleteOriginal)), u"",
       wSource, false},
      {"other folder", static_cast<TMsgSrcDecryptOptions>(OptBit(msdoStore) | OptBit(msdoOtherFolder)), u"other",
       wOther, true},
      {"folder made", static_cast<TMsgSrcDecryptOptions>(OptBit(msdoStore) | OptBit(msdoFolderAutoCreate)),
       u"opened", wMade, true},
  };
  // Numbers the folders, so that each row starts with empty ones: src0 and other0, then src1 and
  // other1.
  int n = 0;
  for (const Case &c : cases) {
    TUser *U = NewUser(u"a");
    TMailFolder *Src = NewTreeFolder(U, u"src" + Utf8ToUtf16(std::to_string(n)));
    TMailFolder *Other = NewFolder(U, "other" + std::to_string(n++));
    TBaseMsgSource B;
    B.SetData(Src, Store(Src, kEncrypted, mmflag::Flagged));
    ASSERT_NE(B.Content(), nullptr);
    B.Content()->GetPart(0)->AddSecurityObject(std::make_unique<TFakeCrypted>(kDecrypted));
    // The text "other" leads to the prepared folder whatever its real name is. Other texts are
    // looked up below the source folder, so "opened" is not found at first and has to be made.
    B.FindFolder = [&](const std::u16string &T) { return T == u"other" ? Other : Src->FindSubfolder(T); };
    EXPECT_TRUE(B.Decrypt(c.Options, c.Dest)) << c.Name;
    // The content is the decrypted message now.
    EXPECT_EQ(B.TContentMsgSource::GetFieldW(u"Subject", 0), u"opened") << c.Name;
    TMailFolder *Made = Src->FindSubfolder(u"opened");
    EXPECT_EQ(Made != nullptr, c.StoredIn == wMade) << c.Name;
    std::vector<std::string> inSrc = {kEncrypted};
    if (!c.OriginalLeft) inSrc.clear();
    if (c.StoredIn == wSource) inSrc.push_back(kDecrypted);
    EXPECT_EQ(Payloads(Src), inSrc) << c.Name;
    EXPECT_EQ(Payloads(Other), c.StoredIn == wOther ? std::vector<std::string>{kDecrypted}
                                                    : std::vector<std::string>{})
        << c.Name;
    if (Made) { EXPECT_EQ(Payloads(Made), std::vector<std::string>{kDecrypted}) << c.Name; }
    // The stored copy keeps the encrypted message's marks; once the original
    // is gone the run goes on with the copy's record.
    TMailFolder *To = c.StoredIn == wSource ? Src : c.StoredIn == wOther ? Other : Made;
    // In the source folder the original took index 0, so the copy is at 1; in the other folders
    // the copy is the first message, at 0.
    if (To) { EXPECT_NE(Flags(To, To == Src ? 1 : 0) & mmflag::Flagged, 0u) << c.Name; }
    if (!c.OriginalLeft) {
      ASSERT_NE(B.Msg(), nullptr);
      // The deleted original still occupies index 0, so the copy's index is 1 even though one
      // payload is left.
      EXPECT_EQ(B.Msg()->BaseIdx, 1) << c.Name;
    }
  }
}

// The folder is not found and msdoFolderAutoCreate is not set, so nothing may be made in its
// place. The caller gets the exception, the log gets event 143, and the source folder keeps just
// the encrypted message.
TEST_F(MsgSourceOpsTest, ADecryptedMessageWithoutAFolderIsAnError) {
  TUser *U = NewUser(u"a");
  TMailFolder *Src = NewTreeFolder(U, u"src");
  TBaseMsgSource B;
  B.SetData(Src, Store(Src, kEncrypted));
  B.Content()->GetPart(0)->AddSecurityObject(std::make_unique<TFakeCrypted>(kDecrypted));
  B.FindFolder = [](const std::u16string &) { return static_cast<TMailFolder *>(nullptr); };
  try {
    B.Decrypt(static_cast<TMsgSrcDecryptOptions>(OptBit(msdoStore) | OptBit(msdoOtherFolder)), u"nowhere");
    ADD_FAILURE() << "stored without a folder";
  } catch (const EMsgBaseWriteErrorW &e) {
    EXPECT_EQ(e.Message(), u"Could not store decrypted message into nowhere");
  }
  EXPECT_EQ(PostedIds(), std::vector<int>{143});
  EXPECT_EQ(Payloads(Src), std::vector<std::string>{kEncrypted});
}

// The original of a decrypted copy goes only once the copy is on the disk:
// a folder that cannot be synced keeps the original and the run says why.
TEST_F(MsgSourceOpsTest, ADecryptedCopyThatCannotBeKeptLeavesTheOriginal) {
  TUser *U = NewUser(u"a");
  TMailFolder *Src = NewTreeFolder(U, u"src");
  TMailFolder *Other = NewFolder(U, "unsynced");
  TBaseMsgSource B;
  B.SetData(Src, Store(Src, kEncrypted));
  B.Content()->GetPart(0)->AddSecurityObject(std::make_unique<TFakeCrypted>(kDecrypted));
  B.FindFolder = [&](const std::u16string &) { return Other; };
  // Zero means no fault. Only syncs of paths with "unsynced" in them fail, so the source folder's
  // base goes on working and the failure hits the copy alone.
  SetFileFaultHook([](TFileFault Kind, const std::u16string &Path) {
    return Kind == TFileFault::FileSync && Path.find(u"unsynced") != std::u16string::npos ? EIO : 0;
  });
  bool refused = false;
  try {
    B.Decrypt(static_cast<TMsgSrcDecryptOptions>(OptBit(msdoStore) | OptBit(msdoOtherFolder) |
                                                 OptBit(msdoDeleteOriginal)),
              u"unsynced");
  } catch (const EMsgBaseWriteErrorW &) {
    refused = true;
  }
  // Taken out before the checks, so that they read the bases without injected faults.
  SetFileFaultHook(nullptr);
  EXPECT_TRUE(refused);
  EXPECT_EQ(Payloads(Src), std::vector<std::string>{kEncrypted});
  // The payload alone would not show a pending deletion, so the mark on the record is checked too.
  EXPECT_EQ(Flags(Src, 0) & mmflag::Deleted, 0u);
}

// Each row names the folder it expects to be made, or null when the operation must report failure.
// That one field decides the expected return value and whether a folder is looked for afterwards.
TEST_F(MsgSourceOpsTest, MissingFoldersAreMadeBelowTheMessagesFolderWhenAsked) {
  TUser *U = NewUser(u"a");
  TMailFolder *Src = NewTreeFolder(U, u"inbox");
  const std::string msg = "From: a@example.org\r\nSubject: s\r\n\r\nbody\r\n";
  struct Case {
    const char *Name;
    std::function<bool(TBaseMsgSource &)> Run;
    const char16_t *Folder;
    std::vector<int> Logged;
  } cases[] = {
      {"saved, made", [](TBaseMsgSource &B) { return B.SaveFilteredW(u"", u"saved", OptBit(fsvAutoFolder)); },
       u"saved", {}},
      {"saved, not made", [](TBaseMsgSource &B) { return B.SaveFilteredW(u"", u"kept", 0); }, nullptr, {143}},
      {"program output, made",
       [](TBaseMsgSource &B) {
         // cat prints the temporary file unchanged, so the imported message must equal the stored
         // one. The output is imported because feoWait and feoImportResult are both set.
         return B.RunExternal(u"/bin/cat %1", u"piped",
                              static_cast<TMsgFilterExternalOptions>(OptBit(feoWait) | OptBit(feoImportResult) |
                                                                     OptBit(feoAutoFolder)));
       },
       u"piped", {2}},
  };
  for (const Case &c : cases) {
    // The events of the row before would otherwise count towards this one.
    fPosted.clear();
    TBaseMsgSource B;
    B.SetData(Src, Store(Src, msg));
    B.FindFolder = [&](const std::u16string &T) { return Src->FindSubfolder(T); };
    B.OnImported = [](TMailFolder *, std::int32_t) {};
    EXPECT_EQ(c.Run(B), c.Folder != nullptr) << c.Name;
    EXPECT_EQ(PostedIds(), c.Logged) << c.Name;
    if (!c.Folder) continue;
    TMailFolder *Made = Src->FindSubfolder(c.Folder);
    ASSERT_NE(Made, nullptr) << c.Name;
    EXPECT_EQ(Payloads(Made), std::vector<std::string>{msg}) << c.Name;
  }
}

TEST_F(MsgSourceOpsTest, PriorityReachesTheBaseAndFailuresAreLogged) {
  TUser *U = NewUser(u"a");
  TMailFolder *F = NewFolder(U, "inbox");
  const struct {
    TMsgFilterPriority Priority;
    std::int32_t Stored;
  } cases[] = {{mfpHigh, 1}, {mfpLow, -1}, {mfpNormal, 0}};
  // One record serves all rows, so each must overwrite the last. The final row turns -1 back into
  // 0, which a priority that was merely left at its default would not show.
  const std::int32_t idx = Store(F, TestMessage(4));
  for (const auto &c : cases) {
    TBaseMsgSource B;
    B.SetData(F, idx);
    EXPECT_TRUE(B.SetPriority(c.Priority));
    // A second source reads the record afresh; the first would also show a change that had stayed
    // in its own copy.
    TBaseMsgSource Again;
    Again.SetData(F, idx);
    ASSERT_NE(Again.Msg(), nullptr);
    EXPECT_EQ(Again.Msg()->Priority, c.Stored) << c.Priority;
    EXPECT_EQ(Again.Priority(), c.Priority);
  }
  EXPECT_TRUE(fPosted.empty());
  // A record whose message is gone from the base: the action fails, the log says why.
  TBaseMsgSource Gone;
  Gone.SetData(F, idx);
  // The base holds one message, so 999 is past its end. The operation still answers true, and the
  // failure shows in the log alone.
  Gone.Msg()->BaseIdx = 999;
  EXPECT_TRUE(Gone.SetPriority(mfpHigh));
  ASSERT_EQ(fPosted.size(), 1u);
  EXPECT_EQ(fPosted[0].Id, 70);
  EXPECT_EQ(fPosted[0].Category, 4);
  EXPECT_EQ(fPosted[0].Args, std::vector<std::u16string>{GetLngString(3215)});
  EXPECT_EQ(GetLngString(3215), u"Cannot set message priority");
}

TEST_F(MsgSourceOpsTest, PrintingHandsTheMessageAndTheTrimmedTemplateToTheViewer) {
  TUser *U = NewUser(u"a");
  TMailFolder *F = NewFolder(U, "inbox");
  std::vector<TWMMsgPrint> asked;
  FilterPrintHook() = [&](const TWMMsgPrint &R) { asked.push_back(R); };
  const std::int32_t idx = Store(F, TestMessage(5));
  TBaseMsgSource B;
  B.SetData(F, idx);
  // Blanks and line ends are cut at both ends, while the macro %S reaches the viewer unexpanded.
  EXPECT_TRUE(B.PrintW(u"  print %S  \r\n\r\n"));
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].Folder, F);
  EXPECT_EQ(asked[0].Index, idx);
  EXPECT_EQ(asked[0].Template, u"print %S");
  // After the wipe there is no message to print: PrintW still answers true, but no second request
  // arrives.
  B.Wipe();
  EXPECT_TRUE(B.PrintW(u"t"));
  EXPECT_EQ(asked.size(), 1u);
}

TEST_F(MsgSourceOpsTest, SignatureExportWritesTheFileInTheAskedFormat) {
  TUser *U = NewUser(u"a");
  TMailFolder *F = NewFolder(U, "inbox");
  TBaseMsgSource B;
  B.SetData(F, Store(F, kEncrypted));
  B.Content()->GetPart(0)->AddSecurityObject(std::make_unique<TFakeSignature>());
  // The test does not create the folder "sig" itself; the export has to.
  const std::string file = fDir + "sig/out.p7s";
  // Both rounds write to the same file, so the second also shows that the old content is replaced
  // rather than kept or added to.
  for (int format : {0, 2}) {
    EXPECT_TRUE(B.MakeExportSignatureWex(Utf8ToUtf16(file), format));
    EXPECT_EQ(ReadAll(file), "signature in format " + std::to_string(format));
  }
  fPosted.clear();
  // A name of blanks alone is refused with false and event 4.
  EXPECT_FALSE(B.MakeExportSignatureWex(u"  ", 0));
  EXPECT_EQ(PostedIds(), std::vector<int>{4});
}

// Lone line feeds as CR LF, as a message arrives by mail.
std::string ToCrLf(const std::string &S) {
  std::string R;
  for (std::size_t i = 0; i < S.size(); ++i) {
    // Looks at the character before in the input, so an existing CR LF is left alone: "a\nb\r\n"
    // becomes "a\r\nb\r\n".
    if (S[i] == '\n' && (i == 0 || S[i - 1] != '\r')) R += '\r';
    R += S[i];
  }
  return R;
}

TEST_F(MsgSourceOpsTest, SignatureConditionsFollowOpensslsVerdict) {
  ASSERT_TRUE(HaveTool("openssl"));
  const std::string cert = fDir + "cert.pem", key = fDir + "key.pem", in = fDir + "in.txt";
  int rc = -1;
  RunTool({"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-subj", "/CN=Signer", "-days", "2",
           "-keyout", key, "-out", cert},
          "", &rc);
  ASSERT_EQ(rc, 0);
  std::ofstream(in, std::ios::binary) << "Content-Type: text/plain\r\n\r\nsigned words\r\n";
  RunTool({"openssl", "smime", "-sign", "-signer", cert, "-inkey", key, "-in", in, "-out", fDir + "signed.eml"}, "",
          &rc);
  ASSERT_EQ(rc, 0);
  // openssl's output begins with its own MIME header lines, so the three fields put before it join
  // them in one header.
  const std::string signedMsg =
      "From: s@example.org\r\nTo: r@example.org\r\nSubject: signed\r\n" + ToCrLf(ReadAll(fDir + "signed.eml"));
  std::string tampered = signedMsg;
  // Searching for both words skips the word "signed" in the subject and the content type. The
  // replacement has the same six letters in length, so the structure stays whole and only the
  // signed text changes.
  tampered.replace(tampered.find("signed words"), 6, "forged");

  SecureContentHooks() = TSecureContentHooks();
  InstallSecureContentHooks();
  TSecureContentServices saved = SecureContentServices();
  SecureContentServices().VerifyPKCS7 = [this](TMemoryStream &Sig, TMemoryStream *Content, int, TForm *,
                                               const std::u16string &, const std::u16string &,
                                               TUser *) -> std::unique_ptr<TSignatureVerifyResult> {
    // Without separate content there is nothing to check the signature against, so no verdict is
    // given.
    if (!Content) return nullptr;
    std::ofstream(fDir + "sig.der", std::ios::binary) << Sig.DataString();
    std::ofstream(fDir + "content.bin", std::ios::binary) << Content->DataString();
    int r = -1;
    // The certificate is self-signed, so -noverify leaves out the check of its chain; the
    // signature over the content is still checked. With -binary openssl takes the content bytes as
    // they are.
    RunTool({"openssl", "cms", "-verify", "-noverify", "-binary", "-inform", "DER", "-in", fDir + "sig.der",
             "-content", fDir + "content.bin", "-out", fDir + "verified.bin"},
            "", &r);
    return std::make_unique<TCodedVerifyResult>(r == 0 ? 1 : 0);
  };
  const struct {
    const char *Name;
    const std::string &Message;
    bool Correct, Present;
  } cases[] = {
      {"signed", signedMsg, true, true},
      {"tampered", tampered, false, true},
      {"plain", kDecrypted, false, false},
  };
  for (const auto &c : cases) {
    TMemContentMsgSource S;
    S.SetData(c.Message);
    EXPECT_EQ(S.VerifySign(vsaCorrect), c.Correct) << c.Name;
    // A message without a signature also counts as incorrect, which the "plain" row relies on.
    EXPECT_EQ(S.VerifySign(vsaIncorrect), !c.Correct) << c.Name;
    EXPECT_EQ(S.VerifySign(vsaPresent), c.Present) << c.Name;
    EXPECT_EQ(S.VerifySign(vsaNotPresent), !c.Present) << c.Name;
  }
  SecureContentServices() = saved;
  SecureContentHooks() = TSecureContentHooks();
}

// A child that sleeps; the test ends it itself.
pid_t SpawnSleeper() {
  pid_t pid = -1;
  // Writable arrays, because the argument list takes pointers to non-const characters. The 30
  // seconds bound the child's life should the test stop early.
  char sleepCmd[] = "sleep", secs[] = "30";
  char *argv[] = {sleepCmd, secs, nullptr};
  if (::posix_spawnp(&pid, "sleep", nullptr, nullptr, argv, environ) != 0) return -1;
  return pid;
}

TEST_F(MsgSourceOpsTest, ProgramsNotWaitedForAreReapedAndTheirFilesDeleted) {
  ASSERT_TRUE(HaveTool("python3"));
  TUser *U = NewUser(u"a");
  TMailFolder *F = NewFolder(U, "inbox");
  TBaseMsgSource B;
  B.CurFilterName = u"rule";
  B.SetData(F, Store(F, TestMessage(6)));
  const std::string seen = fDir + "seen";
  // The double quotes make the Python code one argument. In it argv[1] is the temporary file and
  // argv[2] the report file; the pause after the report keeps the child alive while the test reads
  // the message.
  const std::u16string cmd =
      u"python3 -c \"import sys,time; open(sys.argv[2],'w').write(sys.argv[1]); time.sleep(0.3)\" %1 " +
      Utf8ToUtf16(seen);
  EXPECT_TRUE(B.RunExternal(cmd, u"", 0));
  EXPECT_EQ(ExternalProcs().Count(), 1u);
  std::string file;
  // Waits up to two seconds, 100 rounds of 20 ms, for the child to report its file.
  for (int i = 0; i < 100 && file.empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    file = ReadAll(seen);
  }
  ASSERT_FALSE(file.empty());
  EXPECT_EQ(ReadAll(file), TestMessage(6));
  // The file is deleted once the program has ended, so the list must be empty before its absence
  // is checked; this waits up to five seconds.
  for (int i = 0; i < 250 && ExternalProcs().Count() > 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(ExternalProcs().Count(), 0u);
  EXPECT_FALSE(fs::exists(file));
}

TEST(ExternalProcList, TheListIsBoundedAndClearingDeletesEveryFile) {
  TTempDir dir("procs");
  TExternalProcList L(2);
  std::vector<pid_t> kids;
  std::vector<std::string> files;
  for (int i = 0; i < 3; ++i) {
    kids.push_back(SpawnSleeper());
    ASSERT_GT(kids.back(), 0);
    files.push_back(dir.Path() + "/f" + std::to_string(i));
    std::ofstream(files.back()) << "x";
    auto proc = std::make_unique<TExternalProc>(static_cast<long>(kids.back()), 0L, Utf8ToUtf16(files.back()));
    // The list takes the object out of proc only when it accepts it: with a limit of 2, the
    // programs at i = 0 and 1 go in and i = 2 is refused.
    EXPECT_EQ(L.Add(proc), i < 2) << i;
    // A refused program stays with the caller, its file too.
    EXPECT_EQ(proc != nullptr, i >= 2) << i;
    if (proc) { EXPECT_TRUE(fs::exists(files.back())); }
  }
  EXPECT_EQ(L.Count(), 2u);
  EXPECT_TRUE(L.Full());
  // One program ends: its place is free again.
  ::kill(kids[0], SIGTERM);
  // The child's end shows up with a delay, so the count is polled for up to five seconds.
  for (int i = 0; i < 250 && L.Count() > 1; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(L.Count(), 1u);
  EXPECT_FALSE(fs::exists(files[0]));
  EXPECT_FALSE(L.Full());
  L.Clear();
  EXPECT_EQ(L.Count(), 0u);
  EXPECT_FALSE(fs::exists(files[1]));
  // The second child was cleared from the list and the third never entered it, so the test ends
  // and collects both itself.
  for (pid_t k : {kids[1], kids[2]}) {
    ::kill(k, SIGTERM);
    ::waitpid(k, nullptr, 0);
  }
  // The first child was reaped by the list: nothing is left to wait for.
  EXPECT_EQ(::waitpid(kids[0], nullptr, WNOHANG), -1);
}

}  // namespace
