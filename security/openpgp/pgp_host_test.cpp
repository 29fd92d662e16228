#include "security/openpgp/pgp_host.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "config/security_settings.h"
#include "foundation/files_paths.h"
#include "foundation/message_boxes.h"
#include "platform/utf.h"
#include "security/openpgp/pgp_host_gnupg.h"
#include "security/openpgp/pgp_host_varo.h"
#include "security/openpgp/pgp_scripted_host.h"
#include "tests/support/peer_tool.h"

namespace {

// Collects the text of each message box and answers IDOK at once, so a test runs without a user
// and can check which error was reported, or that none was.
class TRecordedBoxes : public TMessageBoxPresenter {
public:
  int Show(const TMessageBoxRequest &R) override {
    Texts.push_back(R.Text);
    return IDOK;
  }
  std::vector<std::u16string> Texts;
};

// A buffer back end that answers with a set output.
class TBufferHost : public TpgpHostSDK {
public:
  bool CheckAvail() override { return true; }
  bool Init() override { return true; }
  bool KeyMgr(TForm *) override { return false; }
  bool Config(TForm *) override { return false; }
  std::string ArmoredPubkeyA(TForm *, const std::string &) override { return {}; }
  TPgpCapabilities Capabilities() override { return 0; }
  int PGPEncode(TForm *, const std::vector<std::string> &, bool, bool, bool, const std::string &,
                std::string &) override {
    return 0;
  }
  int PGPDecode(TForm *, const std::string &Source, std::string &Dest, int flags, TPgpDecodeResult *) override {
    Flags = flags;
    // Echo returns the input unchanged, as a back end does that found nothing to decode; with Echo
    // off the test sets the answer itself.
    Dest = Echo ? Source : Output;
    return Code;
  }
  int pgpAddKey(TForm *, const std::string &) override { return 0; }
  bool Echo = true;
  std::string Output;
  int Code = 0;
  // Starts at -1, a value no test expects, so a decode that was never called cannot pass for one
  // called with flags 0.
  int Flags = -1;
};

class PgpHost : public ::testing::Test {
protected:
  void SetUp() override {
    Boxes = std::make_shared<TRecordedBoxes>();
    SetMessageBoxPresenter(Boxes);
    ResetSecuritySettings();
    FreePgpHosts();
    // Reads Mode at each call, so a test may change it at any time. The lambda holds the fixture's
    // address, which is why TearDown has to replace it before the fixture goes away.
    PgpModeSource() = [this] { return Mode; };
  }
  void TearDown() override {
    FreePgpHosts();
    PgpModeSource() = [] { return 0; };
    SetMessageBoxPresenter(nullptr);
    ResetSecuritySettings();
  }
  // A scripted host at index Mode (owned by the list).
  TScriptedPgpHost *Scripted(TPgpCapabilities Caps = PgpCap(pcGetPubkey)) {
    // The raw pointer is good until the list drops the host. Tests that call FreePgpHosts in a
    // loop therefore fetch a new one each round, which also gives them an empty call record.
    auto H = std::make_unique<TScriptedPgpHost>();
    H->Caps = Caps;
    TScriptedPgpHost *R = H.get();
    SetPgpHost(Mode, std::move(H));
    return R;
  }
  int Mode = 4;
  std::shared_ptr<TRecordedBoxes> Boxes;
};

// Compression alone is no reason to encode. The call record stays empty, so not even CheckAvail is
// asked.
TEST_F(PgpHost, EncodeWithNeitherFlagTouchesNoHost) {
  TScriptedPgpHost *H = Scripted();
  TMemoryStream In("text"), Out;
  EXPECT_FALSE(PgpEncodeStream(&In, &Out, nullptr, nullptr, nullptr, false, false, true, nullptr));
  EXPECT_TRUE(H->Calls.empty());
}

TEST_F(PgpHost, UnavailableHostIsNeverInitialised) {
  TScriptedPgpHost *H = Scripted();
  H->Available = false;
  TMemoryStream In("text"), Out;
  EXPECT_FALSE(PgpEncodeStream(&In, &Out, nullptr, nullptr, nullptr, true, true, false, nullptr));
  EXPECT_FALSE(PgpDecodeStream(&In, &Out, nullptr, 0, nullptr));
  EXPECT_FALSE(PgpKeyMgr(nullptr));
  EXPECT_TRUE(PgpGetArmoredPubKey(nullptr, "ann@example.org").empty());
  // The four calls above may ask for availability as often as they like, but Init, Encode, Decode
  // and the rest must not show up in the record.
  for (const std::string &Op : H->Ops()) EXPECT_EQ(Op, "CheckAvail");
}

TEST_F(PgpHost, ModeOutsideTheListMeansNoHost) {
  // The hosts sit at 0 to 5, so 6 is the first index past the end and -1 the last one before the
  // start.
  for (int M : {-1, 6, 100}) {
    Mode = M;
    TPgpHostAbstract *H = nullptr;
    EXPECT_FALSE(GetActivePgpHost(H)) << M;
    EXPECT_EQ(H, nullptr);
  }
}

// The mode is an index into this list. If two entries changed places, a stored mode would select
// another host, and the callers would prepare addresses and Bcc by the wrong capabilities.
TEST_F(PgpHost, HostListKeepsItsOrderAndCapabilities) {
  const TPgpCapabilities Expected[kPgpHostCount] = {
      kAllPgpCapabilities,
      PgpCap(pcGetPubkey) | PgpCap(pcSmartMatch),
      PgpCap(pcKeyMgr) | PgpCap(pcConfig),
      PgpCap(pcKeyMgr) | PgpCap(pcConfig),
      // GnuPG names Bcc recipients as hidden ones and signs and checks detached itself.
      PgpCap(pcGetPubkey) | PgpCap(pcConfig) | PgpCap(pcHideRecipients) | PgpCap(pcDetachSign) |
          PgpCap(pcVerifyDetached),
      PgpCap(pcReqSig) | PgpCap(pcRetSigners) | PgpCap(pcGetPubkey) | PgpCap(pcKeyMgr) | PgpCap(pcConfig)};
  for (int i = 0; i < kPgpHostCount; ++i) EXPECT_EQ(PgpHostAt(i)->Capabilities(), Expected[i]) << i;
  EXPECT_NE(dynamic_cast<TPgpHostVaro *>(PgpHostAt(0)), nullptr);
  EXPECT_NE(dynamic_cast<TPgpHostGnuPG *>(PgpHostAt(4)), nullptr);
  // Without the own engine plugged in, host 0 is not available.
  Mode = 0;
  TPgpHostAbstract *H = nullptr;
  EXPECT_FALSE(GetActivePgpHost(H));
}

// A public or secret key block marker passes the text through when it starts a line, even a later
// one, as in "secret block". Leading spaces, a cut-off marker or another kind of block do not
// count: the whole input is then taken as raw bytes and wrapped, so an armoured message gets
// encoded a second time.
TEST_F(PgpHost, ImportWrapsAnythingButAKeyBlockLine) {
  struct Case {
    const char *Name;
    std::string Text;
    bool AsIs;
  };
  const Case Cases[] = {
      {"key block", "-----BEGIN PGP PUBLIC KEY BLOCK-----\r\n\r\nAAAA\r\n-----END PGP PUBLIC KEY BLOCK-----\r\n",
       true},
      {"secret block", "x\r\n-----BEGIN PGP SECRET KEY BLOCK-----\r\n", true},
      {"indented", "  -----BEGIN PGP PUBLIC KEY BLOCK-----\r\n", false},
      {"ten characters", "--BEGIN PG\r\n", false},
      {"a message", "-----BEGIN PGP MESSAGE-----\r\n\r\nAAAA\r\n-----END PGP MESSAGE-----\r\n", false},
  };
  for (const Case &C : Cases) {
    FreePgpHosts();
    TScriptedPgpHost *H = Scripted();
    TMemoryStream In(C.Text);
    EXPECT_TRUE(PgpImportKeys(&In, nullptr)) << C.Name;
    ASSERT_EQ(H->Ops().back(), "AddKeys") << C.Name;
    const std::string &Got = H->Calls.back().Input;
    if (C.AsIs) {
      EXPECT_EQ(Got, C.Text) << C.Name;
    } else {
      // The expected block has a Version line, an empty line that ends the headers, the body with
      // its checksum, and no line end after the closing line.
      EXPECT_EQ(Got, "-----BEGIN PGP PUBLIC KEY BLOCK-----\r\nVersion: 2.6\r\n\r\n" + PgpArmorBody(C.Text) +
                         "\r\n-----END PGP PUBLIC KEY BLOCK-----")
          << C.Name;
    }
  }
}

TEST_F(PgpHost, ImportedBlockCarriesTheComment) {
  PgpSettings().CommentBlock = u"Gr\u00FC\u00DFe";
  TScriptedPgpHost *H = Scripted();
  TMemoryStream In(std::string("\x99\x01\x0d", 3));
  EXPECT_TRUE(PgpImportKeys(&In, nullptr));
  // The UTF-16 comment arrives as UTF-8: U+00FC becomes C3 BC and U+00DF becomes C3 9F. The
  // literal is split before the "e" because a hex escape takes every hex digit that follows and
  // would read 9Fe as one number.
  EXPECT_NE(H->Calls.back().Input.find("Version: 2.6\r\nComment: Gr\xC3\xBC\xC3\x9F" "e\r\n\r\n"), std::string::npos);
}

TEST(PgpArmor, BodyHasLinesOf64AndTheCrc24) {
  // The CRC-24 of no bytes is the initial value B704CE: "=twTO".
  EXPECT_EQ(PgpArmorBody(""), "=twTO");
  // Three bytes fill four characters without padding; with CR LF and the "=" of the checksum line
  // that makes seven.
  EXPECT_EQ(PgpArmorBody("abc").substr(0, 7), "YWJj\r\n=");
  // 100 bytes become 136 characters, in lines of 64, 64 and 8. The checksum line is "=" and four
  // characters with no line end, so its "=" is fifth from the end.
  const std::string Body = PgpArmorBody(std::string(100, 'x'));
  EXPECT_EQ(Body.find("\r\n"), 64u);
  EXPECT_EQ(Body.substr(Body.size() - 5, 1), "=");
}

// A host may report success and still have done nothing. Output equal to the input is taken as
// that case: the call fails, one box appears and the output stream stays empty. The option decides
// whether the box speaks of a signature or a message.
TEST_F(PgpHost, BufferHostPassingTheTextThroughReportsNoOpenPgp) {
  for (TPgpDecodeOptions O : {TPgpDecodeOptions(0), pdoReqSig}) {
    FreePgpHosts();
    auto B = std::make_unique<TBufferHost>();
    TBufferHost *H = B.get();
    SetPgpHost(Mode, std::move(B));
    Boxes->Texts.clear();
    TMemoryStream In("plain text\r\n"), Out;
    EXPECT_FALSE(PgpDecodeStream(&In, &Out, nullptr, O, nullptr));
    ASSERT_EQ(Boxes->Texts.size(), 1u);
    EXPECT_EQ(Boxes->Texts[0], O ? kNotPgpSigned : kNotPgpMessage);
    EXPECT_EQ(H->Flags, O ? 1 : 0);
    EXPECT_EQ(Out.GetSize(), 0);
  }
}

TEST_F(PgpHost, BufferHostWritesItsOutputUnlessNoneIsAsked) {
  auto B = std::make_unique<TBufferHost>();
  B->Echo = false;
  B->Output = "plain";
  SetPgpHost(Mode, std::move(B));
  TMemoryStream In("-----BEGIN PGP MESSAGE-----"), Out;
  EXPECT_TRUE(PgpDecodeStream(&In, &Out, nullptr, 0, nullptr));
  EXPECT_EQ(Out.DataString(), "plain");
  // The first decode has read the stream, so it must be rewound before the next one can see the
  // message again.
  In.SetPosition(0);
  TMemoryStream Out2;
  EXPECT_TRUE(PgpDecodeStream(&In, &Out2, nullptr, pdoNoOutput, nullptr));
  EXPECT_EQ(Out2.GetSize(), 0);
  // No output stream: the result stays in memory for the call.
  In.SetPosition(0);
  EXPECT_TRUE(PgpDecodeStream(&In, nullptr, nullptr, 0, nullptr));
}

TEST_F(PgpHost, SmartMatchHostGetsEntriesAsWrittenOthersBareUtf8) {
  const TPgpAddressList Senders = {"Ann <ann@example.org>"};
  const TPgpAddressList Rcpts = {"\"J\xC3\xBCrgen\" <j@example.org>", "bob@example.org"};
  struct Case {
    TPgpCapabilities Caps;
    TPgpAddressList WantSenders, WantRcpts;
  };
  const Case Cases[] = {
      {PgpCap(pcSmartMatch), Senders, Rcpts},
      {PgpCap(pcGetPubkey), {"ann@example.org"}, {"j@example.org", "bob@example.org"}},
  };
  for (const Case &C : Cases) {
    FreePgpHosts();
    TScriptedPgpHost *H = Scripted(C.Caps);
    TMemoryStream In("text"), Out;
    EXPECT_TRUE(PgpEncodeStream(&In, &Out, &Senders, &Rcpts, nullptr, true, true, true, nullptr));
    ASSERT_EQ(H->Ops().back(), "Encode");
    EXPECT_EQ(H->Calls.back().Senders, C.WantSenders);
    EXPECT_EQ(H->Calls.back().Recipients, C.WantRcpts);
    EXPECT_EQ(H->Calls.back().Options, peoEncrypt | peoSign | peoCompress);
    EXPECT_EQ(H->Calls.back().Input, "text");
  }
}

TEST_F(PgpHost, EncodeLinesReplacesTheTextOnlyOnSuccess) {
  TScriptedPgpHost *H = Scripted();
  std::vector<std::string> Lines = {"Hello", "World"};
  H->EncodeResult = false;
  EXPECT_FALSE(PgpEncodeLines(Lines, nullptr, nullptr, nullptr, false, true, false, nullptr));
  EXPECT_EQ(Lines, (std::vector<std::string>{"Hello", "World"}));
  // Each line gets a CR LF, the last one included, and the host receives one text.
  EXPECT_EQ(H->Calls.back().Input, "Hello\r\nWorld\r\n");
  EXPECT_EQ(H->Calls.back().Options, peoSign);
  H->EncodeResult = true;
  EXPECT_TRUE(PgpEncodeLines(Lines, nullptr, nullptr, nullptr, false, true, false, nullptr));
  EXPECT_EQ(Lines.front(), "-----BEGIN PGP MESSAGE-----");
}

// An OpenPGP message normally lists the key IDs it is encrypted to, so a Bcc recipient among them
// would be visible to the others. The refusal comes before Encode and leaves the lines as they
// were.
TEST_F(PgpHost, BccIsRefusedByAHostThatCannotHideRecipients) {
  TScriptedPgpHost *H = Scripted();
  const TPgpAddressList To = {"ann@example.org"}, Bcc = {"Secret <secret@example.org>"};
  std::vector<std::string> Lines = {"Hello"};
  EXPECT_FALSE(PgpEncodeLines(Lines, nullptr, &To, &Bcc, true, false, false, nullptr));
  EXPECT_EQ(Lines, (std::vector<std::string>{"Hello"}));
  ASSERT_EQ(Boxes->Texts.size(), 1u);
  EXPECT_EQ(Boxes->Texts[0], kPgpNoHiddenRecipients);
  for (const std::string &Op : H->Ops()) EXPECT_NE(Op, "Encode");
  // A whole message is refused as well: the caller sends Bcc copies apart.
  TMemoryStream In("msg"), Out;
  EXPECT_FALSE(PgpEncodeStream(&In, &Out, nullptr, &To, &Bcc, true, false, true, nullptr));
  // Signing only names no recipient: Bcc does not matter.
  EXPECT_TRUE(PgpEncodeLines(Lines, nullptr, &To, &Bcc, false, true, false, nullptr));
}

TEST_F(PgpHost, HidingHostGetsBccAmongTheHiddenRecipients) {
  TScriptedPgpHost *H = Scripted(PgpCap(pcGetPubkey) | PgpCap(pcHideRecipients));
  const TPgpAddressList To = {"ann@example.org"}, Bcc = {"Secret <secret@example.org>"};
  std::vector<std::string> Lines = {"Hello"};
  EXPECT_TRUE(PgpEncodeLines(Lines, nullptr, &To, &Bcc, true, false, false, nullptr));
  ASSERT_EQ(H->Ops().back(), "Encode");
  EXPECT_EQ(H->Calls.back().Recipients, To);
  // Bcc entries are cut to the bare address like the others, but travel in a list of their own;
  // Recipients must equal To exactly.
  EXPECT_EQ(H->Calls.back().Hidden, (TPgpAddressList{"secret@example.org"}));
  EXPECT_TRUE(Boxes->Texts.empty());
}

// The own engine plugged into host 0: the buffer calls reach it with the
// armour comment, the signers come back, and freeing the hosts shuts it down.
class TFakeEngine : public TPgpOwnEngine {
public:
  int PgpEncode(TForm *, const std::vector<std::string> &R, bool E, bool S, bool C, const std::string &Source,
                std::string &Dest, const std::string &Comment) override {
    Rcpts = R;
    // The three switches as digits in the order encrypt, sign, compress: "101" means encrypted and
    // compressed but not signed.
    Flags = std::to_string(E) + std::to_string(S) + std::to_string(C);
    SeenComment = Comment;
    Dest = "armoured(" + Source + ")";
    return 0;
  }
  int PgpDecode(TForm *, const std::string &Source, std::vector<std::string> &Signers, int flags,
                std::string &Dest) override {
    DecodeFlags = flags;
    Signers = {"Ann <ann@example.org>"};
    Dest = "plain(" + Source + ")";
    return 0;
  }
  int PgpAddKeys(TForm *, const std::string &Buffer, int Options) override {
    Keys = Buffer;
    KeyOptions = Options;
    return 0;
  }
  std::string PgpArmoredPubKeyFor(const std::string &AID) override { return "key of " + AID; }
  bool PgpOpenKeyManager(TForm *) override { return true; }
  bool PgpOpenPreferences(TForm *) override { return true; }
  void PgpEngineShutdown() override { ++Shutdowns; }
  std::vector<std::string> Rcpts;
  std::string Flags, SeenComment, Keys;
  int DecodeFlags = -1, KeyOptions = -1, Shutdowns = 0;
};

TEST_F(PgpHost, OwnEnginePluggedIntoHostZero) {
  Mode = 0;
  auto E = std::make_shared<TFakeEngine>();
  SetPgpOwnEngine(E);
  PgpSettings().CommentBlock = u"c";
  const TPgpAddressList To = {"Bob <bob@example.org>"};
  TMemoryStream In("text"), Out;
  EXPECT_TRUE(PgpEncodeStream(&In, &Out, nullptr, &To, nullptr, true, false, true, nullptr));
  EXPECT_EQ(Out.DataString(), "armoured(text)");
  // Host 0 offers pcSmartMatch: the entries as written.
  EXPECT_EQ(E->Rcpts, (std::vector<std::string>{"Bob <bob@example.org>"}));
  EXPECT_EQ(E->Flags, "101");
  EXPECT_EQ(E->SeenComment, "c");
  // R names no sender addresses, so host 0 hands on the engine's result without comparing the
  // signer with a sender.
  TPgpDecodeResult R;
  TMemoryStream Msg("-----BEGIN PGP MESSAGE-----"), Plain;
  EXPECT_TRUE(PgpDecodeStream(&Msg, &Plain, &R, pdoReqSig, nullptr));
  EXPECT_EQ(Plain.DataString(), "plain(-----BEGIN PGP MESSAGE-----)");
  EXPECT_EQ(E->DecodeFlags, 1);
  EXPECT_EQ(R.SignersA, (std::vector<std::string>{"Ann <ann@example.org>"}));
  TMemoryStream Key("-----BEGIN PGP PUBLIC KEY BLOCK-----\r\n");
  EXPECT_TRUE(PgpImportKeys(&Key, nullptr));
  EXPECT_EQ(E->KeyOptions, 4);
  EXPECT_EQ(PgpGetArmoredPubKey(nullptr, "ann@example.org"), "key of ann@example.org");
  EXPECT_TRUE(PgpKeyMgr(nullptr));
  // Must come before the engine is unplugged: the host's destructor looks the engine up in its
  // slot to shut it down and would find none afterwards. The free in TearDown then has no engine
  // to reach.
  FreePgpHosts();
  EXPECT_EQ(E->Shutdowns, 1);
  SetPgpOwnEngine(nullptr);
}

// gpg reads the block the import wraps binary key material in: the radix-64
// body and its CRC-24 come back as the bytes given.
TEST_F(PgpHost, WrappedBinaryKeysDearmorWithGpg) {
  if (!peer_tool::HaveTool("gpg")) GTEST_SKIP() << "gpg is not installed";
  std::string Bytes;
  // The factor 37 is odd, so the first 256 steps produce each byte value once, zero and line ends
  // among them. The sequence starts 11, 48, 85.
  for (int i = 0; i < 300; ++i) Bytes += static_cast<char>((i * 37 + 11) & 0xFF);
  TScriptedPgpHost *H = Scripted();
  TMemoryStream In(Bytes);
  ASSERT_TRUE(PgpImportKeys(&In, nullptr));
  // A home of its own: nothing of the user's GnuPG is read or made.
  const std::u16string Home = MakeTempDir();
  ASSERT_FALSE(Home.empty());
  // Starts as a failure, so a run that never reports an exit code does not look like success.
  int Rc = -1;
  const std::string Out = peer_tool::RunTool({"gpg", "--batch", "--no-options", "--dearmor"}, H->Calls.back().Input,
                                             &Rc, {"GNUPGHOME=" + Utf16ToUtf8(Home)});
  // With an error code the removal does not throw, so a leftover directory cannot hide the result
  // of the comparison.
  std::error_code Ec;
  std::filesystem::remove_all(Utf16ToUtf8(Home), Ec);
  EXPECT_EQ(Rc, 0);
  EXPECT_EQ(Out, Bytes);
}

}  // namespace
