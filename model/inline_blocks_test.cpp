#include "model/inline_blocks.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "model/attachment_storage.h"
#include "model/attachments.h"
#include "model/security_objects.h"
#include "platform/utf.h"
#include "tests/support/peer_tool.h"

namespace fs = std::filesystem;

namespace {
using peer_tool::HaveTool;
using peer_tool::RunTool;

// The fake OpenPGP front end keeps the class and the bytes it was given.
class TKeptPgp : public TMailSecurityObject {
public:
  void DecryptToFrame(TObject *, bool, TUser *) override {}
  void FillMenu(TObject *) override {}
  // Derived from Class, so MarkUnsignedText sets UnsignedTextBeside on signed blocks and passes
  // over keys and encrypted ones.
  bool IsSignature() override { return Class == pgpSignedMsg; }
  TPGPMsgClass Class = pgpKeyMsg;
  std::string Bytes;
};

// A copyable value with member-wise equality, so one EXPECT_EQ on a vector checks count, order,
// class and bytes together.
struct TKept {
  TPGPMsgClass Class;
  std::string Bytes;
  bool operator==(const TKept &) const = default;
};

// Objects come out in the order they were recorded, which is key blocks first and then the rounds
// of signed and encrypted blocks.
std::vector<TKept> Kept(TAttach &A) {
  std::vector<TKept> R;
  for (auto &O : A.SecurityData)
    if (auto *K = dynamic_cast<TKeptPgp *>(O.get())) R.push_back({K->Class, K->Bytes});
  return R;
}

// The part has no owner until a test adds it to a container, and TakeUUEBlock adds no new part
// without one.
std::unique_ptr<TAttachRawStream> Raw(const std::string &Data) {
  auto A = std::make_unique<TAttachRawStream>(new TMemoryStream(Data), true);
  A->SetBasicsW(u"", u"text/plain", dteNone);
  return A;
}

// A block as the front end receives it: the armour as found, through its last line.
std::string Block(std::string S) {
  while (!S.empty() && (S.back() == '\n' || S.back() == '\r')) S.pop_back();
  // The patterns end at the last dashes of the END line, so the line end after it is never among
  // the recorded bytes.
  return S;
}

// The fixtures, made once by gpg and uuencode in a temporary keyring.
struct TFixtures {
  // Set on the last step of the suite set-up only; each early return there leaves it false and
  // SetUp then skips the test.
  bool Ready = false;
  std::string Signed1, Signed2, SignedKey, Key, Encrypted, UUE, UUData;
};

class InlineBlocks : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    if (!HaveTool("gpg") || !HaveTool("uuencode")) return;
    // The process id keeps two runs on the same machine out of each other's keyring.
    Home = fs::temp_directory_path() / ("pellam-inline-" + std::to_string(::getpid()));
    fs::create_directories(Home / "gnupg");
    // gpg warns about a home directory that other users can enter, so it is limited to its owner.
    fs::permissions(Home / "gnupg", fs::perms::owner_all);
    const std::vector<std::string> Env = {"GNUPGHOME=" + (Home / "gnupg").string()};
    const std::vector<std::string> Gpg = {"gpg", "--batch", "--pinentry-mode", "loopback", "--passphrase", ""};
    // A failed run gives an empty string whatever was printed, and the Ready check at the end
    // turns that into a skip.
    auto gpg = [&](std::vector<std::string> Args, const std::string &In) {
      std::vector<std::string> A = Gpg;
      A.insert(A.end(), Args.begin(), Args.end());
      int Rc = -1;
      std::string Out = RunTool(A, In, &Rc, Env);
      return Rc == 0 ? Out : std::string();
    };
    int Rc = -1;
    // The key can only sign and expires after a day, which is why the encrypted fixture further
    // down uses a passphrase instead of this key.
    RunTool({"gpg", "--batch", "--pinentry-mode", "loopback", "--passphrase", "", "--quick-gen-key",
             "Test <t@example.org>", "ed25519", "sign", "1d"},
            "", &Rc, Env);
    if (Rc != 0) return;
    // The line "-- " begins with a dash, so gpg writes it as "- -- " inside the block. The match
    // has to run past such lines to the real signature.
    F.Signed1 = gpg({"--clearsign"}, "first signed text\n-- \nsignature line\n");
    F.Signed2 = gpg({"--clearsign"}, "second signed text\n");
    F.Key = gpg({"--armor", "--export", "t@example.org"}, "");
    // Clear-signing a text that contains armour puts "- " before the armour lines; the dash-escape
    // test depends on this.
    F.SignedKey = gpg({"--clearsign"}, "my key:\n" + F.Key);
    F.Encrypted = RunTool({"gpg", "--batch", "--pinentry-mode", "loopback", "--passphrase", "pw", "--symmetric",
                           "--armor"},
                          "secret text\n", &Rc, Env);
    if (Rc != 0) F.Encrypted.clear();
    // A fixed seed gives the same bytes on each run. At 45 bytes a uuencoded line, 5000 bytes make
    // 111 full lines and a last one of 5, so a short final line is decoded too.
    std::mt19937 Gen(36);
    for (int i = 0; i < 5000; ++i) F.UUData += static_cast<char>(Gen() & 0xFF);
    { std::ofstream(Home / "data.bin", std::ios::binary) << F.UUData; }
    // The second argument is the name written into the begin line, which the new part must later
    // carry as its file name. The output stream above is closed by its own scope, so the data is
    // on disk before uuencode reads it.
    F.UUE = RunTool({"uuencode", (Home / "data.bin").string(), "data.bin"}, "", &Rc);
    if (Rc != 0) F.UUE.clear();
    // gpg may have started an agent for this home; it is stopped because the directory goes away
    // at the end of the suite.
    if (HaveTool("gpgconf")) RunTool({"gpgconf", "--kill", "gpg-agent"}, "", &Rc, Env);
    F.Ready = !F.Signed1.empty() && !F.Signed2.empty() && !F.Key.empty() && !F.SignedKey.empty() &&
              !F.Encrypted.empty() && !F.UUE.empty();
  }
  static void TearDownTestSuite() {
    std::error_code Ec;
    // The error_code form keeps a failed removal from throwing out of the tear-down. Home is empty
    // when the tools were missing.
    if (!Home.empty()) fs::remove_all(Home, Ec);
  }
  void SetUp() override {
    if (!F.Ready) GTEST_SKIP() << "gpg or uuencode is not installed or failed";
    MessageSecurityServices().PGPCreateFromStream = [](TPGPMsgClass C, std::unique_ptr<TMemoryStream> S) {
      auto O = std::make_unique<TKeptPgp>();
      O->Class = C;
      O->Bytes = S->DataString();
      return std::unique_ptr<TMailSecurityObject>(std::move(O));
    };
  }
  void TearDown() override {
    // A freshly built services table supplies the default factory, so suites that run later do not
    // meet the one that only keeps bytes.
    MessageSecurityServices().PGPCreateFromStream = TMessageSecurityServices().PGPCreateFromStream;
  }
  static inline fs::path Home;
  static inline TFixtures F;
};

}  // namespace

// The sample comes close to each pattern without matching: "begin the day" has no digits after
// "begin", and the BEGIN line names no PGP.
TEST_F(InlineBlocks, PlainTextIsUntouchedAndEveryPartIsSearchedOnce) {
  const std::string Plain = "hello\r\nbegin the day\r\n-----BEGIN nothing\r\n";
  auto A = Raw(Plain);
  TMemoryStream M(Plain);
  EXPECT_FALSE(CheckPGPStuff(*A, &M));
  EXPECT_EQ(M.DataString(), Plain);
  // The mark is set before the search, so it stands even when nothing was found.
  EXPECT_TRUE(A->GetBool(attach_id::InlineBlocksSearched));

  auto B = Raw("text\n" + F.Signed1);
  EXPECT_TRUE(CheckPGPStuff(*B, nullptr));
  // The second call returns at the mark, and the count of one below shows that nothing was
  // recorded twice.
  EXPECT_FALSE(CheckPGPStuff(*B, nullptr));
  EXPECT_EQ(Kept(*B).size(), 1u);
}

TEST_F(InlineBlocks, AClearSignedTextGivesOneSignedObjectAndStaysInTheData) {
  const std::string Data = "intro\n" + F.Signed1 + "outro\n";
  auto A = Raw(Data);
  TMemoryStream M(Data);
  EXPECT_TRUE(CheckPGPStuff(*A, &M));
  EXPECT_EQ(Kept(*A), (std::vector<TKept>{{pgpSignedMsg, Block(F.Signed1)}}));
  // The search cuts blocks out of a copy; M is rewritten only when a uuencoded block matches.
  EXPECT_EQ(M.DataString(), Data);
}

// The flag depends on what remains once the signed blocks are cut out. Line ends, blanks and tabs
// are trimmed away and count as nothing, while a key block is put back into the text and therefore
// counts.
TEST_F(InlineBlocks, ASignedBlockLearnsWhetherUnsignedTextStandsBesideIt) {
  struct Case {
    const char *Name;
    std::string Data;
    bool Beside;
  } Cases[] = {
      {"the block alone", F.Signed1, false},
      {"blank lines around", "\r\n \r\n" + F.Signed1 + "\r\n\t\r\n", false},
      {"two signed blocks", F.Signed1 + "\n" + F.Signed2, false},
      {"text before", "Pay to account 666\n" + F.Signed1, true},
      {"text after", F.Signed1 + "P.S. pay to account 666\n", true},
      // Nobody signed a key block beside the signed text either.
      {"a key block after", F.Signed1 + F.Key, true},
  };
  for (const Case &C : Cases) {
    // Both entry points have to agree, the one over decoded data and the one over displayed text.
    for (bool Shown : {false, true}) {
      SCOPED_TRACE(std::string(C.Name) + (Shown ? " (shown text)" : ""));
      auto A = Raw(C.Data);
      std::string Src = C.Data;
      if (Shown)
        AddPGPStuff(*A, Src);
      else
        CheckPGPStuff(*A, nullptr);
      // Counted so that a case in which no signed object was recorded cannot pass by never
      // entering the check.
      int Signed = 0;
      for (auto &O : A->SecurityData) {
        if (!O->IsSignature()) continue;
        ++Signed;
        EXPECT_EQ(O->UnsignedTextBeside, C.Beside);
      }
      EXPECT_GE(Signed, 1);
    }
  }
}

// The first round takes Signed1 and Encrypted, the second takes Signed2, which here equals the
// order in the text. A greedy pattern would have run from the first opening line to the end of the
// last block.
TEST_F(InlineBlocks, EveryArmouredBlockIsAnObjectOfItsOwn) {
  const std::string Data = F.Signed1 + "text between\n" + F.Encrypted + "more\n" + F.Signed2;
  auto A = Raw(Data);
  EXPECT_TRUE(CheckPGPStuff(*A, nullptr));
  EXPECT_EQ(Kept(*A), (std::vector<TKept>{{pgpSignedMsg, Block(F.Signed1)},
                                          {pgpCryptedMsg, Block(F.Encrypted)},
                                          {pgpSignedMsg, Block(F.Signed2)}}));
}

TEST_F(InlineBlocks, AKeyBlockGivesAKeyObjectAndStaysInTheText) {
  const std::string Data = "see my key\r\n" + F.Key + "bye\r\n";
  auto A = Raw(Data);
  TMemoryStream M(Data);
  EXPECT_TRUE(CheckPGPStuff(*A, &M));
  EXPECT_EQ(Kept(*A), (std::vector<TKept>{{pgpKeyMsg, Block(F.Key)}}));
  EXPECT_EQ(M.DataString(), Data);
}

// The dash-escaped armour lines of a key in a clear-signed text are text of
// the signed message: the message is one object, the key none of its own.
TEST_F(InlineBlocks, ADashEscapedKeyBlockIsTextOfTheSignedMessage) {
  // Makes sure gpg really escaped the key's opening line, since without that the test would prove
  // nothing.
  ASSERT_NE(F.SignedKey.find("\n- -----BEGIN PGP PUBLIC KEY BLOCK-----"), std::string::npos);
  auto A = Raw(F.SignedKey);
  EXPECT_TRUE(CheckPGPStuff(*A, nullptr));
  EXPECT_EQ(Kept(*A), (std::vector<TKept>{{pgpSignedMsg, Block(F.SignedKey)}}));
}

// Dash-escaped armour lines alone, LF-ended (the fuzzer's input): no key
// block, and nothing handed on is longer than the text it came from.
TEST_F(InlineBlocks, DashEscapedArmourLinesAloneAreNoBlock) {
  std::string Text = "- -----BEGIN PGP PUBLIC KEY BLOCK-----\n";
  for (int i = 0; i < 30; ++i) Text += "a\n";
  Text += "- -----END PGP PUBLIC KEY BLOCK-----\n";
  auto A = Raw("");
  std::string Src = Text;
  EXPECT_FALSE(AddPGPStuff(*A, Src));
  EXPECT_EQ(Src, Text);
  EXPECT_TRUE(Kept(*A).empty());
  auto B = Raw(Text);
  EXPECT_FALSE(CheckPGPStuff(*B, nullptr));
  EXPECT_TRUE(Kept(*B).empty());
}

TEST_F(InlineBlocks, AUuencodedFileBecomesAPartBesideTheText) {
  TTreeDataContainer Root;
  const std::string Data = "before\n" + F.UUE + "after\n";
  Root.AddPart(Raw(Data));
  TAttach *A = Root.GetPart(0);
  TMemoryStream M(Data);
  // False although a file was taken out, because the result speaks of OpenPGP objects only.
  EXPECT_FALSE(CheckPGPStuff(*A, &M));
  ASSERT_EQ(Root.PartCount(), 2);
  TAttach *File = Root.GetPart(1);
  EXPECT_EQ(File->GetFileNameW(), u"data.bin");
  EXPECT_EQ(File->GetEncoding(), dteUUE);
  EXPECT_EQ(File->RawSourceA(), F.UUData);
  // The rewritten stream is rewound, so the next reader starts at the beginning.
  EXPECT_EQ(M.GetPosition(), 0);
  EXPECT_EQ(M.DataString().find("begin 6"), std::string::npos);
  EXPECT_EQ(M.DataString().rfind("before\n", 0), 0u);
  EXPECT_NE(M.DataString().find("after\n"), std::string::npos);
}

// The uuencoded match stops after "end", so its line end stays behind: "x\n" plus that "\n" gives
// the blank line expected below.
TEST_F(InlineBlocks, WithoutAnOwnerAUuencodedBlockIsTakenOutButNotAdded) {
  const std::string Data = "x\n" + F.UUE + F.Signed1;
  auto A = Raw(Data);
  TMemoryStream M(Data);
  EXPECT_TRUE(CheckPGPStuff(*A, &M));
  EXPECT_EQ(A->PartCount(), 0);
  // The PGP blocks are still in the rewritten data.
  EXPECT_EQ(M.DataString(), "x\n\n" + F.Signed1);
}

TEST_F(InlineBlocks, AddPGPStuffTakesBlocksOutOfTheShownText) {
  auto A = Raw("");
  std::string Src = "top\n" + F.Signed1 + "end\n";
  // The result reports uuencoded blocks only; the signed block is still recorded and cut out,
  // leaving its line end as an empty line.
  EXPECT_FALSE(AddPGPStuff(*A, Src));
  EXPECT_EQ(Src, "top\n\nend\n");
  EXPECT_EQ(Kept(*A), (std::vector<TKept>{{pgpSignedMsg, Block(F.Signed1)}}));
  // This entry point works on the caller's text and leaves the once-only mark alone, so a later
  // CheckPGPStuff still searches.
  EXPECT_FALSE(A->GetBool(attach_id::InlineBlocksSearched));

  TTreeDataContainer Root;
  Root.AddPart(Raw(""));
  std::string Text = F.Key + F.UUE;
  EXPECT_TRUE(AddPGPStuff(*Root.GetPart(0), Text));
  EXPECT_EQ(Text, F.Key + "\n");
  EXPECT_EQ(Root.PartCount(), 2);
  EXPECT_EQ(Kept(*Root.GetPart(0)).size(), 1u);
}

TEST_F(InlineBlocks, TheAttachmentHooksReachTheSearch) {
  // The loose pattern is not tied to a line start, so armour directly behind an HTML tag is found.
  EXPECT_TRUE(AttachServices().LooseArmourMatches("<p>-----BEGIN PGP SIGNED MESSAGE----- x -----END PGP x</p>"));
  EXPECT_FALSE(AttachServices().LooseArmourMatches("<p>no armour</p>"));
  auto A = Raw(F.Signed2);
  std::unique_ptr<TMemoryStream> M;
  // Nothing here calls the search directly: the one recorded object shows that filling the text
  // stream went through the installed hook.
  A->FillTextStream(M, "utf-8");
  EXPECT_EQ(Kept(*A).size(), 1u);
}
