/*
 * Checks the GnuPG host from two sides. The first tests feed hand-written status lines, key
 * listings and messages to the parsers and drive the pass-phrase cache with a clock of their own,
 * so they need no gpg. The two fixtures run the host against real gpg in a temporary GNUPGHOME,
 * one exchanging messages with sqop and sqv, the other judging stored signatures. Both replace the
 * process-wide password prompt and output window by lambdas, skip their tests when the shared home
 * could not be set up, and reset the settings around each test. The last tests cover the
 * command-line log and the start of the key manager.
 */
#include "security/openpgp/pgp_host_gnupg.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "config/security_settings.h"
#include "foundation/params.h"
#include "foundation/report_except.h"
#include "model/account_dialogs.h"
#include "platform/pipe_runner.h"
#include "platform/process.h"
#include "platform/utf.h"
#include "tests/support/temp_dir.h"

namespace {

// ---- without GnuPG: the parsers and the cache ----

TEST(GnuPGStatus, SignatureKeywordsGiveTheResult) {
  // HasResult tells a missing signature from a failed one: without a signature keyword the parser
  // leaves Signature null, while ERRSIG alone still makes a result with code 0. One BADSIG
  // outweighs a GOODSIG before it. The last row ends with a GOODSIG line that lacks the "[GNUPG:]
  // " prefix, which must not count.
  struct Case {
    const char *Name;
    std::string Status;
    bool HasResult;
    int Code;
  } Cases[] = {
      {"good",
       "[GNUPG:] SIG_ID abc 2026-12-30 1798620748\n[GNUPG:] GOODSIG 8E9EEC5BAF78EEC4 Ann %25 <ann@example.org>\n"
       "[GNUPG:] VALIDSIG 8E9EEC5BAF78EEC4 2026-12-30 1798620748 0 4 0 22 8 01 8E9EEC5BAF78EEC4\n"
       "[GNUPG:] TRUST_ULTIMATE 0 pgp\n",
       true, 1},
      {"good and bad", "[GNUPG:] GOODSIG 01 Ann <a@x.org>\n[GNUPG:] BADSIG 02 Bob <b@x.org>\n", true, 0},
      {"error alone", "[GNUPG:] ERRSIG 8E9EEC5BAF78EEC4 22 8 01 1798620748 9\n", true, 0},
      {"no signature", "[GNUPG:] DECRYPTION_OKAY\n[GNUPG:] END_DECRYPTION\nGOODSIG not a status line\n", false, 0},
  };
  for (const Case &C : Cases) {
    TPgpDecodeResult R;
    ParseGnuPGStatus(C.Status, &R);
    ASSERT_EQ(R.Signature != nullptr, C.HasResult) << C.Name;
    // A row without a result has nothing to cast; going on would fail the check for null below.
    if (!C.HasResult) continue;
    auto *G = dynamic_cast<TSignVerifyResultGnuPG *>(R.Signature.get());
    ASSERT_NE(G, nullptr);
    EXPECT_EQ(G->GetResultCode(), C.Code) << C.Name;
    EXPECT_FALSE(G->L.empty());
  }
  TPgpDecodeResult R;
  ParseGnuPGStatus(Cases[0].Status, &R);
  EXPECT_EQ(R.SignersA, (std::vector<std::string>{"Ann % <ann@example.org>"}));
}

TEST(GnuPGOptions, RecipientsOnceEachHiddenOnesApart) {
  // Ann appears twice in different case and Bob is both recipient and sender, so that each way to
  // a duplicate is tried.
  const TPgpAddressList To = {"ann@example.org", "ANN@example.org", "bob@example.org"};
  const TPgpAddressList From = {"me@example.org", "bob@example.org"};
  const TPgpAddressList Bcc = {"eve@example.org"};
  // Without the "encrypt to default key" flag the senders add nothing. The first spelling of Ann
  // is the one kept, and each address is put in angle brackets, which makes gpg match the whole
  // address and not a part of a user ID.
  EXPECT_EQ(GnuPGRecipientOptions(&To, &From, &Bcc, false),
            (std::vector<std::string>{"--recipient", "<ann@example.org>", "--recipient", "<bob@example.org>",
                                      "--hidden-recipient", "<eve@example.org>"}));
  EXPECT_EQ(GnuPGRecipientOptions(&To, &From, nullptr, true),
            (std::vector<std::string>{"--recipient", "<ann@example.org>", "--recipient", "<bob@example.org>",
                                      "--recipient", "<me@example.org>"}));
}

TEST(GnuPGStatus, TheCreatedSignatureNamesItsHash) {
  // The hash is the third field after the keyword: in "D 22 8 01" the 22 is the key algorithm and
  // 8 the hash, hence sha256. Below, "D 1 10 01" gives 10, sha512.
  EXPECT_EQ(GnuPGCreatedHash("[GNUPG:] KEY_CONSIDERED 2223 2\n[GNUPG:] SIG_CREATED D 22 8 01 1798620748 2223AAF7\n"),
            "sha256");
  EXPECT_EQ(GnuPGCreatedHash("[GNUPG:] SIG_CREATED D 1 10 01 1798620748 FFFF\n"), "sha512");
  // An unknown algorithm or no such line: no name (the signature is refused).
  EXPECT_EQ(GnuPGCreatedHash("[GNUPG:] SIG_CREATED D 1 99 01 1798620748 FFFF\n"), "");
  // BEGIN_SIGNING also carries a hash number (H8), but it comes before a signature exists, so only
  // SIG_CREATED may supply the name.
  EXPECT_EQ(GnuPGCreatedHash("[GNUPG:] BEGIN_SIGNING H8\n"), "");
}

TEST(GnuPGOptions, AddressesOfTheMessagesSortedOnce) {
  // Bob stands before Ann and comes again in capitals, to show both the sorting and the comparison
  // without case. The first spelling is kept. The bracketed text without an address and
  // x@localhost must be dropped.
  const std::string Err =
      "gpg: encrypted with 255-bit ECDH key, ID 1, created 2026-12-30\n      \"Bob <bob@example.org>\"\n"
      "gpg: encrypted with 255-bit ECDH key, ID 2, created 2026-12-30\n      \"Ann <Ann@Example.org>\"\n"
      "gpg: again \"Bob <BOB@example.org>\" and <not an address> and <x@localhost>\n";
  EXPECT_EQ(GnuPGMessageAddresses(Err), (std::vector<std::string>{"Ann@Example.org", "bob@example.org"}));
  EXPECT_TRUE(GnuPGMessageAddresses("gpg: anonymous recipient; trying secret key\n").empty());
}

TEST(GnuPGSigningKeys, OnlySigningKeysWithAValidPublicRecordOnceEach) {
  // The secret records call keys 2 and 3 valid ("u"), but their public records say revoked and
  // expired, and the public ones decide. Key 1 has two user IDs, of which the first is shown. The
  // listing also holds an escaped user ID and a creation date that is not a number.
  const std::string Listing =
      // public records: key 1 valid, key 2 revoked, key 3 expired; subkey 4 valid
      "pub:u:255:22:00000000AAAAAAA1:1798620748:::u:::scESC::::::\n"
      "uid:u::::1798620748::H::Ann <ann@example.org>::::\n"
      "pub:r:2048:1:00000000BBBBBBB2:1798620748:::u:::sc::::::\n"
      "pub:e:2048:17:00000000CCCCCCC3:1798620748:::u:::sc::::::\n"
      "pub:f:2048:1:00000000DDDDDDD5:1798620748:::u:::scE::::::\n"
      "sub:f:2048:1:00000000DDDDDDD4:1798620748::::::s::::::\n"
      // secret records
      "sec:u:255:22:00000000AAAAAAA1:1798620748:::u:::scESC::::::\n"
      "uid:u::::1798620748::H::Ann <ann@example.org>::::\n"
      "uid:u::::1798620748::H::Ann Second <ann2@example.org>::::\n"
      "sec:u:2048:1:00000000BBBBBBB2:1798620748:::u:::sc::::::\n"
      "uid:u::::1798620748::H::Revoked <r@example.org>::::\n"
      "sec:u:2048:17:00000000CCCCCCC3:1798620748:::u:::sc::::::\n"
      "uid:u::::1798620748::H::Expired <e@example.org>::::\n"
      "sec:u:2048:1:00000000DDDDDDD5:1798620748:::u:::SCE::::::\n"
      "uid:u::::1798620748::H::Dora \\x3cd\\x3e <d@example.org>::::\n"
      "ssb:u:2048:1:00000000DDDDDDD4:notanumber::::::s::::::\n";
  TGnuPGDialogs Saved = GnuPGDialogs();
  // A fixed date text makes the expected display lines independent of the user's locale.
  GnuPGDialogs().KeyDate = [](std::int64_t S) { return Utf8ToUtf16("T" + std::to_string(S)); };
  TPgpHostGnuPG H;
  const std::vector<TGnuPGSigningKey> K = H.ParseSigningKeys(Listing);
  // The dialogs are restored before the first check, because a failing ASSERT leaves the test at
  // once and would otherwise hand the replaced date function to later tests.
  GnuPGDialogs() = Saved;
  ASSERT_EQ(K.size(), 2u);
  // KeyId keeps all 16 digits, since gpg is to be given an unambiguous key, while the display line
  // shows the last eight. Algorithm 22 has no name in the display and appears as "Alg(22)",
  // followed by the key length 255.
  EXPECT_EQ(K[0].KeyId, "00000000AAAAAAA1");
  EXPECT_EQ(K[0].Display, "AAAAAAA1 T1798620748 Ann <ann@example.org> Alg(22)/255");
  // Key 5 signs with an upper-case "S" only; its subkey signs, with the key's user ID.
  EXPECT_EQ(K[1].KeyId, "00000000DDDDDDD4");
  // The date that cannot be read is shown as it stands. The user ID comes from the primary key's
  // record, with "\x3c" and "\x3e" turned back into angle brackets, and algorithm 1 is shown as
  // RSA.
  EXPECT_EQ(K[1].Display, "DDDDDDD4 notanumber Dora <d> <d@example.org> RSA/2048");
}

TEST(PassPhraseCache, RenewsOnAHitKeepsTheFirstAndExpiresAfterNow) {
  // The clock is a plain variable, so the test moves time forward without waiting. A minute is
  // 600000000 units, which makes one unit 100 nanoseconds.
  std::uint64_t Now = 1000000000000ull;
  constexpr std::uint64_t Minute = 600000000ull;
  TPlainPasswordCache C;
  C.Now = [&] { return Now; };
  std::string P = "first";
  // The numbers are the longest pass phrase to hand out (255 characters) and the minutes to keep
  // it (5). The key ID is stored beside the pass phrase and comes back from Find.
  C.Add("ann@example.org", P, 255, 5, "KEY1");
  std::string Second = "second";
  C.Add("ann@example.org", Second, 255, 5, "KEY2");
  // The second add keeps the first pass phrase and hands it back.
  EXPECT_EQ(Second, "first");
  EXPECT_EQ(C.Count(), 1u);
  // An expiry equal to now is still valid, and the hit renews the entry.
  Now += 5 * Minute;
  std::string Got, Key;
  EXPECT_TRUE(C.Find("ann@example.org", Got, 255, 5, &Key));
  EXPECT_EQ(Got, "first");
  EXPECT_EQ(Key, "KEY1");
  Now += 5 * Minute;
  // The hit at minute 5 moved the expiry to minute 10, so this one at minute 10 still succeeds and
  // moves it to 15. A maximum of 3 cuts "first" to "fir" in the answer.
  EXPECT_TRUE(C.Find("ann@example.org", Got, 3, 5));
  EXPECT_EQ(Got, "fir");
  // One unit past the expiry: gone, and the record is dropped.
  Now += 5 * Minute + 1;
  EXPECT_FALSE(C.Find("ann@example.org", Got, 255, 5));
  EXPECT_EQ(C.Count(), 0u);
  // Two entries show that Remove takes away the named address and leaves the other.
  C.Add("a", P, 255, 5);
  C.Add("b", P, 255, 5);
  C.Remove("a");
  EXPECT_FALSE(C.Find("a", Got, 255, 5));
  EXPECT_TRUE(C.Find("b", Got, 255, 5));
}

// ---- against GnuPG, with sqop and sqv as independent peers ----

std::string RunTool(const std::string &Program, const std::vector<std::string> &Args, const std::string &In,
                const std::vector<std::string> &Env, int *Code = nullptr, std::string *Err = nullptr) {
  // Runs a tool to its end, with In as its standard input, and returns what it wrote to standard
  // output. Code receives -1 when the program could not be run, which no check for 0 can mistake
  // for success. Error output is dropped unless Err is given.
  TPipeRunRequest Q;
  Q.Program = Program;
  Q.Args = Args;
  Q.Env = Env;
  std::size_t Pos = 0;
  // Hands out In in pieces of at most n bytes. With 10 bytes left and n = 4 it gives 4, 4 and 2,
  // then returns 0 because nothing is left.
  Q.StdIn = [&](char *b, std::size_t n) {
    const std::size_t k = std::min(n, In.size() - Pos);
    std::copy(In.data() + Pos, In.data() + Pos + k, b);
    Pos += k;
    return k;
  };
  std::string Out;
  Q.StdOut = [&](const char *p, std::size_t n) { Out.append(p, n); };
  Q.StdErr = [&](const char *p, std::size_t n) {
    if (Err) Err->append(p, n);
  };
  const TPipeRunResult R = RunWithPipes(Q);
  if (Code) *Code = R.Ran ? R.ExitCode : -1;
  return Out;
}

// Binary mode keeps the line ends as they are, which matters for data under a signature. The
// stream is a temporary, so the file is closed when the statement ends and a tool started next
// sees all of it.
void WriteFile(const std::string &Path, const std::string &Data) { std::ofstream(Path, std::ios::binary) << Data; }

// A home with test keys is made once and shared by the tests of this fixture, since creating it is
// slow work for a script. An empty Home is the mark that the setup failed. Each test scripts its
// pass phrases in Answers and afterwards reads the prompts and window titles that the host
// produced.
class GnuPGHost : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    if (SearchExeOnPath("gpg").empty()) return;
    // mkdtemp overwrites the six X in place, so Tmpl holds the real folder name afterwards.
    std::string Tmpl = GetSystemTempDir() + "/pellam-gpg-XXXXXX";
    if (!mkdtemp(Tmpl.data())) return;
    Home = Tmpl;
    Env = {"GNUPGHOME=" + Home};
    int Code = -1;
    RunTool("bash", {PELLAM_SOURCE_DIR "/tests/peers/gnupg_home.sh", Home}, "", {}, &Code);
    if (Code != 0) {
      // Clearing Home makes SetUp skip the tests instead of letting them fail for want of keys.
      Home.clear();
      return;
    }
    // The agent ends here: the host's first run starts it again, and its
    // start must not keep the run's pipes open.
    RunTool("bash", {PELLAM_SOURCE_DIR "/tests/peers/gnupg_home.sh", Home, "stop"}, "", {});
  }
  static void TearDownTestSuite() {
    if (Home.empty()) return;
    // The agent serves this home, so it is stopped before the folder is removed.
    RunTool("bash", {PELLAM_SOURCE_DIR "/tests/peers/gnupg_home.sh", Home, "stop"}, "", {});
    std::filesystem::remove_all(Home);
    Home.clear();
  }
  // The settings start from their defaults, so a test sees just the cache or comment options it
  // sets itself. The environment entry is what keeps the host's gpg runs away from the user's own
  // keyring.
  void SetUp() override {
    if (Home.empty() || SearchExeOnPath("sqop").empty()) GTEST_SKIP() << "gpg or sqop missing";
    PgpSettings() = TPgpSettings();
    H.ExtraEnv = Env;
    // Each prompt takes the next entry of Answers. An empty list returns false, as if the user had
    // cancelled, whereas an entry "" means OK with an empty pass phrase. A test can therefore tell
    // an unexpected prompt by the operation failing.
    AccountDialogServices().QueryPassword = [this](const std::u16string &, const std::u16string &Prompt,
                                                   std::u16string &Buffer, int, std::uint32_t, HWND) {
      Prompts.push_back(Utf16ToUtf8(Prompt));
      if (Answers.empty()) return false;
      Buffer = Utf8ToUtf16(Answers.front());
      Answers.erase(Answers.begin());
      return true;
    };
    PgpOutputWindow() = [this](TForm *, const std::u16string &Title, const std::u16string &) {
      Titles.push_back(Utf16ToUtf8(Title));
    };
  }
  void TearDown() override {
    // The password lambda holds a pointer to this fixture object, which is destroyed after the
    // test, so it must not stay installed.
    ResetAccountDialogServices();
    PgpSettings() = TPgpSettings();
  }

  // Returns whatever the host wrote, even when it failed; a test that cares about success has to
  // pass Ok. The null form means that no window owns the dialogs.
  std::string Encode(const std::string &Text, const TPgpAddressList &From, const TPgpAddressList &To,
                     TPgpEncodeOptions Options, const TPgpAddressList *Bcc = nullptr, bool *Ok = nullptr) {
    TMemoryStream In(Text), Out;
    const bool R = H.Encode(&In, &Out, nullptr, &From, &To, Options, Bcc);
    if (Ok) *Ok = R;
    return Out.DataString();
  }
  // Text is replaced on failure too, so a test can see what was written before the host gave up.
  bool Decode(const std::string &Message, std::string &Text, TPgpDecodeResult &Result, TPgpDecodeOptions Options) {
    TMemoryStream In(Message), Out;
    const bool R = H.Decode(&In, &Out, nullptr, &Result, Options);
    Text = Out.DataString();
    return R;
  }
  std::string Path(const char *Name) { return Home + "/" + Name; }

  // Home and Env are static because the suite's static setup fills them once for the tests. The
  // host and the lists below belong to the single test: GoogleTest builds a new fixture object for
  // each, so the host's pass-phrase caches begin empty.
  static inline std::string Home;
  static inline std::vector<std::string> Env;
  TPgpHostGnuPG H;
  std::vector<std::string> Prompts, Answers, Titles;
};

TEST_F(GnuPGHost, SignedByAnnEncryptedToCarlDecryptsAndVerifiesWithSqop) {
  Answers = {""};  // Ann's key has no pass phrase
  bool Ok = false;
  const std::string M = Encode("Hello Carl\r\n", {"ann@example.org"}, {"carl@example.org"}, peoEncrypt | peoSign,
                               nullptr, &Ok);
  ASSERT_TRUE(Ok) << (Titles.empty() ? "" : Titles[0]);
  // rfind with start 0 can match at the beginning alone, so this asks whether the message starts
  // with the armour line.
  EXPECT_EQ(M.rfind("-----BEGIN PGP MESSAGE-----", 0), 0u);
  // The one signing candidate is asked for with its display line.
  ASSERT_EQ(Prompts.size(), 1u);
  EXPECT_NE(Prompts[0].find("Ann <ann@example.org>"), std::string::npos) << Prompts[0];
  int Code = -1;
  // The peer shares no code with gpg, so it would notice a message that gpg alone accepts. It gets
  // Carl's secret key to decrypt and Ann's certificate to verify.
  const std::string Plain =
      RunTool("sqop", {"decrypt", "--verifications-out", Path("verified"), "--verify-with", Path("ann.cert"), "--",
                   Path("carl.key")},
          M, {}, &Code);
  EXPECT_EQ(Code, 0);
  EXPECT_EQ(Plain, "Hello Carl\r\n");
  // The plain text alone would not prove that a signature was there. sqop lists the signatures it
  // verified in this file, so it must not be empty.
  std::ifstream V(Path("verified"));
  std::string Verified((std::istreambuf_iterator<char>(V)), std::istreambuf_iterator<char>());
  EXPECT_FALSE(Verified.empty());
}

TEST_F(GnuPGHost, ClearSignedTextVerifiesWithSqv) {
  Answers = {""};
  // Both kinds of quotation mark are in the comment, and both must be gone from the armour header
  // checked below.
  PgpSettings().CommentBlock = u"Made by \"us\" 'here'";
  bool Ok = false;
  // The second line begins with a dash, which clear-signing has to escape in the message and the
  // reader has to undo. The sender carries a display name, and the key must still be found by the
  // address within it.
  const std::string M = Encode("Signed text\r\n- dashed\r\n", {"Ann <ann@example.org>"}, {}, peoSign, nullptr, &Ok);
  ASSERT_TRUE(Ok);
  EXPECT_NE(M.find("BEGIN PGP SIGNED MESSAGE"), std::string::npos);
  // The comment reaches the armour without its quotation marks.
  EXPECT_NE(M.find("Comment: Made by us here"), std::string::npos);
  int Code = -1;
  const std::string Text =
      RunTool("sqop", {"inline-detach", "--signatures-out", Path("clear.sig")}, M, {}, &Code);
  ASSERT_EQ(Code, 0);
  // The line end before the signature belongs to the armour, not to the signed text.
  ASSERT_GE(Text.size(), 2u);
  // Cuts the final CR LF, two bytes. The size check before it is needed because a shorter text
  // would make the unsigned subtraction wrap round.
  WriteFile(Path("clear.txt"), Text.substr(0, Text.size() - 2));
  RunTool("sqv", {"--keyring", Path("ann.cert"), Path("clear.sig"), Path("clear.txt")}, "", {}, &Code);
  EXPECT_EQ(Code, 0);
}

TEST_F(GnuPGHost, MessageFromSqopDecodesWithTheSignersUserId) {
  int Code = -1;
  const std::string M = RunTool("sqop", {"encrypt", "--sign-with", Path("ann.key"), "--", Path("bob.cert")},
                            "From Ann to Bob\n", {}, &Code);
  ASSERT_EQ(Code, 0);
  Answers = {"bob pass"};
  // Turns on caching for decryption, which the second decode below relies on.
  PgpSettings().CacheDec = true;
  std::string Text;
  TPgpDecodeResult R;
  ASSERT_TRUE(Decode(M, Text, R, pdoReqSig)) << (Titles.empty() ? "" : Titles[0]);
  EXPECT_EQ(Text, "From Ann to Bob\n");
  EXPECT_EQ(R.SignersA, (std::vector<std::string>{"Ann <ann@example.org>"}));
  ASSERT_NE(R.Signature, nullptr);
  EXPECT_EQ(dynamic_cast<TCodedVerifyResult *>(R.Signature.get())->Code, 1);
  ASSERT_EQ(Prompts.size(), 1u);
  EXPECT_EQ(Prompts[0], "Input OpenPGP key pass phrase for bob@example.org");
  // The pass phrase is cached under the recipient: the second decode asks nothing.
  TPgpDecodeResult R2;
  // Answers is used up by now, so a second prompt would count as cancelled and fail the decode.
  // Success with the prompt count still at 1 shows that the pass phrase came from the cache.
  EXPECT_TRUE(Decode(M, Text, R2, 0));
  EXPECT_EQ(Prompts.size(), 1u);
}

TEST_F(GnuPGHost, AWrongPassPhraseFailsAndIsNotCached) {
  int Code = -1;
  const std::string M = RunTool("sqop", {"encrypt", "--", Path("bob.cert")}, "secret\n", {}, &Code);
  ASSERT_EQ(Code, 0);
  PgpSettings().CacheDec = true;
  Answers = {"wrong"};
  std::string Text;
  TPgpDecodeResult R;
  EXPECT_FALSE(Decode(M, Text, R, 0));
  EXPECT_EQ(Titles, (std::vector<std::string>{"OpenPGP Error"}));
  // A wrong pass phrase in the cache would be used again without asking, and the user could not
  // correct it until it expired.
  EXPECT_EQ(H.DecDigestCache.Count(), 0u);
}

TEST_F(GnuPGHost, PromptsNameTheRecipientsOrAnUnknownOne) {
  int Code = -1;
  // Two recipients: the plural prompt with both.
  const std::string Two =
      RunTool("sqop", {"encrypt", "--", Path("ann.cert"), Path("carl.cert")}, "to two\n", {}, &Code);
  // Ann's key opens the message and has no pass phrase, so an empty answer is enough although Carl
  // is named as well.
  Answers = {""};
  std::string Text;
  TPgpDecodeResult R;
  EXPECT_TRUE(Decode(Two, Text, R, 0));
  ASSERT_EQ(Prompts.size(), 1u);
  EXPECT_EQ(Prompts[0], "Input OpenPGP key pass phrase for one of the following recipients of the message: "
                        "ann@example.org, carl@example.org.");
  EXPECT_EQ(R.Signature, nullptr);  // no signature keyword, no result
  // A hidden recipient: nobody is named, and that pass phrase is never
  // cached. (GnuPG tries its secret keys in turn: Ann's comes first.)
  PgpSettings().CacheDec = true;
  // A hidden recipient's key ID is written as zeros, so the host finds no address to put in the
  // prompt and also none to file the pass phrase under.
  const std::string Hidden = RunTool("gpg", {"--batch", "--armor", "--encrypt", "--hidden-recipient", "<ann@example.org>"},
                                 "hidden\n", Env, &Code);
  ASSERT_EQ(Code, 0);
  Answers = {""};
  EXPECT_TRUE(Decode(Hidden, Text, R, 0));
  ASSERT_EQ(Prompts.size(), 2u);
  EXPECT_EQ(Prompts[1], "Input OpenPGP key pass phrase for <unknown recipient>");
  EXPECT_EQ(Text, "hidden\n");
  EXPECT_EQ(H.DecDigestCache.Count(), 0u);
  // A cancelled prompt ends the decode.
  EXPECT_FALSE(Decode(Two, Text, R, 0));
}

TEST_F(GnuPGHost, DecodeOptionsChooseVerifyingOrDecrypting) {
  Answers = {""};
  bool Ok = false;
  const std::string Signed = Encode("Text\r\n", {"ann@example.org"}, {}, peoSign, nullptr, &Ok);
  ASSERT_TRUE(Ok);
  // Verifying needs no secret key and so asks nothing. A required signature alone still takes the
  // decrypting way with its prompt; adding pdoNoOutput, or giving pdoVerifyOnly, switches to
  // verifying, which also shows GnuPG's report.
  struct Case {
    TPgpDecodeOptions Options;
    bool Verifies;  // no pass-phrase prompt, titled by the result
  } Cases[] = {{pdoReqSig, false}, {pdoReqSig | pdoNoOutput, true}, {pdoVerifyOnly, true}};
  for (const Case &C : Cases) {
    Prompts.clear();
    Titles.clear();
    Answers = {""};
    std::string Text;
    TPgpDecodeResult R;
    EXPECT_TRUE(Decode(Signed, Text, R, C.Options)) << C.Options;
    EXPECT_EQ(Prompts.empty(), C.Verifies) << C.Options;
    ASSERT_NE(R.Signature, nullptr) << C.Options;
    EXPECT_EQ(dynamic_cast<TCodedVerifyResult *>(R.Signature.get())->Code, 1);
    if (C.Verifies) {
      EXPECT_EQ(Titles, (std::vector<std::string>{"OpenPGP Signature verified OK"}));
    }
  }
  // A signature that does not match gives an invalid result.
  std::string Tampered = Signed;
  // Changes one letter of the signed body and leaves the armour intact, so the failure comes from
  // the signature and not from a damaged message.
  Tampered.replace(Tampered.find("Text"), 4, "Test");
  std::string Text;
  TPgpDecodeResult R;
  EXPECT_FALSE(Decode(Tampered, Text, R, pdoVerifyOnly));
  ASSERT_NE(R.Signature, nullptr);
  EXPECT_EQ(dynamic_cast<TCodedVerifyResult *>(R.Signature.get())->Code, 0);
}

TEST_F(GnuPGHost, BccRecipientIsHiddenInTheMessage) {
  const TPgpAddressList Bcc = {"carl@example.org"};
  bool Ok = false;
  // No sender and no peoSign: nothing is signed, so no pass phrase is asked.
  const std::string M = Encode("For Ann, and Carl unseen\r\n", {}, {"ann@example.org"}, peoEncrypt, &Bcc, &Ok);
  ASSERT_TRUE(Ok);
  std::string Packets = RunTool("gpg", {"--batch", "--list-packets"}, M, Env);
  const std::string Carl = RunTool("gpg", {"--batch", "--with-colons", "--list-keys", "<carl@example.org>"}, "", Env);
  // Carl's encryption subkey ID (the "sub" record) never shows; one key ID is 0.
  const std::size_t Sub = Carl.find("\nsub:");
  ASSERT_NE(Sub, std::string::npos);
  const std::string CarlSub = Carl.substr(Sub + 1).substr(0, 80);
  // The key ID is the fifth field. Starting behind "sub:", three nested searches find the second,
  // third and fourth colon. In "sub:u:255:18:0123456789ABCDEF" these stand at 5, 9 and 12, so the
  // 16 digits are taken from position 13.
  const std::string CarlId = CarlSub.substr(CarlSub.find(':', CarlSub.find(':', CarlSub.find(':', 4) + 1) + 1) + 1, 16);
  EXPECT_EQ(Packets.find(CarlId), std::string::npos) << CarlId;
  // The zero ID shows that Carl's session key is in the message without naming him; the check
  // before would also pass if he had been left out.
  EXPECT_NE(Packets.find("keyid 0000000000000000"), std::string::npos) << Packets;
  // Carl still reads it (with a trial of his secret keys).
  std::string Text;
  TPgpDecodeResult R;
  Answers = {""};
  int Code = -1;
  Text = RunTool("sqop", {"decrypt", "--", Path("carl.key")}, M, {}, &Code);
  EXPECT_EQ(Code, 0);
  EXPECT_EQ(Text, "For Ann, and Carl unseen\r\n");
}

TEST_F(GnuPGHost, ASenderWithoutKeyIsAskedByAddressAndFails) {
  Answers = {""};
  // Starts as true, so the test fails if the host does not report the error.
  bool Ok = true;
  // The listing offers no signing key for this address, so the prompt names the address itself
  // instead of a key, and the gpg run that follows fails with an error window.
  Encode("x\r\n", {"nobody@example.org"}, {}, peoSign, nullptr, &Ok);
  EXPECT_FALSE(Ok);
  ASSERT_EQ(Prompts.size(), 1u);
  EXPECT_EQ(Prompts[0], "Input OpenPGP key pass phrase for nobody@example.org");
  EXPECT_EQ(Titles, (std::vector<std::string>{"OpenPGP Error"}));
  // A cancelled prompt runs nothing more.
  Titles.clear();
  Ok = true;
  Encode("x\r\n", {"ann@example.org"}, {}, peoSign, nullptr, &Ok);
  EXPECT_FALSE(Ok);
  EXPECT_TRUE(Titles.empty());
}

TEST_F(GnuPGHost, ImportAndExportOfPublicKeys) {
  const std::string Key = H.ArmoredPubkeyA(nullptr, "carl@example.org");
  EXPECT_EQ(Key.rfind("-----BEGIN PGP PUBLIC KEY BLOCK-----", 0), 0u);
  TMemoryStream In(Key);
  // The key is already in this keyring, since it was exported from it a moment ago; importing it
  // again still counts as success.
  EXPECT_TRUE(H.AddKeys(&In, nullptr));
  EXPECT_EQ(Titles, (std::vector<std::string>{"OpenPGP Public Keys Imported OK"}));
  // An unknown address gives an empty text and a warning, not an exception. The import's title is
  // still first in the list, hence the look at the last one.
  EXPECT_TRUE(H.ArmoredPubkeyA(nullptr, "nobody@example.org").empty());
  EXPECT_EQ(Titles.back(), "Warning");
}

// ---- the verdicts of signatures made by gpg (testdata/openpgp) ----

std::string Fixture(const std::string &Name) {
  // A missing file gives an empty string and no error; the verdict test checks the size of its
  // input for that reason.
  std::ifstream F(PELLAM_SOURCE_DIR "/testdata/openpgp/" + Name, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(F)), std::istreambuf_iterator<char>());
}

// A reader's home with the fixtures' public keys, Rita's revocation, the
// reader Rhea's secret key and the owner trust of every key but Una's.
class GnuPGVerdicts : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    if (SearchExeOnPath("gpg").empty()) return;
    std::string Tmpl = GetSystemTempDir() + "/pellam-gpgv-XXXXXX";
    if (!mkdtemp(Tmpl.data())) return;
    Home = Tmpl;
    Env = {"GNUPGHOME=" + Home};
    int Code = -1;
    // Both files go into one import, the public keys together with the secret key that the
    // encrypted fixtures need.
    RunTool("gpg", {"--batch", "--import"}, Fixture("keys.asc") + Fixture("rhea.sec.asc"), Env, &Code);
    int Revoked = -1;
    // The revocation is imported after the keys, because gpg can apply it only to a key it already
    // has. A failure here is carried into Code, so one check below covers both imports.
    RunTool("gpg", {"--batch", "--import"}, Fixture("rita.rev"), Env, &Revoked);
    if (Revoked != 0) Code = Revoked;
    int Trust = -1;
    RunTool("gpg", {"--batch", "--import-ownertrust"}, Fixture("ownertrust.txt"), Env, &Trust);
    // A half-filled home would give wrong verdicts, for example "uncertified" for want of owner
    // trust. It is removed and the tests are skipped.
    if (Code != 0 || Trust != 0) {
      RemoveTree(Home);
      Home.clear();
    }
  }
  static void TearDownTestSuite() {
    if (Home.empty()) return;
    RunTool("gpgconf", {"--kill", "gpg-agent"}, "", Env);
    RemoveTree(Home);
    Home.clear();
  }
  void SetUp() override {
    if (Home.empty()) GTEST_SKIP() << "gpg missing or the fixtures did not import";
    PgpSettings() = TPgpSettings();
    H.ExtraEnv = Env;
    // Says OK with an empty pass phrase to whatever is asked, so these tests tell nothing about
    // prompts.
    AccountDialogServices().QueryPassword = [](const std::u16string &, const std::u16string &, std::u16string &B, int,
                                               std::uint32_t, HWND) {
      B.clear();  // Rhea's key has no pass phrase
      return true;
    };
    PgpOutputWindow() = [this](TForm *, const std::u16string &Title, const std::u16string &) {
      Titles.push_back(Utf16ToUtf8(Title));
    };
  }
  void TearDown() override {
    ResetAccountDialogServices();
    PgpSettings() = TPgpSettings();
  }
  static inline std::string Home;
  static inline std::vector<std::string> Env;
  TPgpHostGnuPG H;
  std::vector<std::string> Titles;
};

TEST_F(GnuPGVerdicts, OnlyAGoodSignatureByTheSendersCertifiedKeyIsVerifiedOK) {
  // Result and State are separate on purpose. When verifying, Decode answers true only for
  // gssValid. When decrypting (Options 0) it answers whether the text came out, so a mismatched
  // sender or an unknown key still gives true with code 0. Without senders no comparison is made.
  // With two, the key must hold both addresses: Mallory's own one does not make up for Dora's.
  struct Case {
    const char *File;
    std::vector<std::string> Senders;
    TPgpDecodeOptions Options;
    bool Result;  // what Decode answers
    TGnuPGSigState State;
    int Code;
    std::string Title;  // the title of GnuPG's report ("" when none is shown)
    std::string Text;   // the decoded text ("" when none is asked for)
  } Cases[] = {
      {"dora.asc", {"dora@example.org"}, pdoVerifyOnly | pdoReqSig | pdoNoOutput, true, gssValid, 1,
       "OpenPGP Signature verified OK", ""},
      {"dora.asc", {}, pdoVerifyOnly | pdoReqSig | pdoNoOutput, true, gssValid, 1, "OpenPGP Signature verified OK", ""},
      {"rita.asc", {"rita@example.org"}, pdoVerifyOnly | pdoReqSig | pdoNoOutput, false, gssKeyRevoked, 0,
       "OpenPGP Signature by a revoked key", ""},
      // Eric's key was valid for two days in 2021.
      {"eric.asc", {"eric@example.org"}, pdoVerifyOnly | pdoReqSig | pdoNoOutput, false, gssKeyExpired, 2,
       "OpenPGP Signature by an expired key", ""},
      // Sam's signature was valid for two days in 2021.
      {"sam.asc", {"sam@example.org"}, pdoVerifyOnly | pdoReqSig | pdoNoOutput, false, gssSigExpired, 2,
       "OpenPGP Signature has expired", ""},
      // Anyone can make a key with Una's user ID: nobody the reader trusts certified it.
      {"una.asc", {"una@example.org"}, pdoVerifyOnly | pdoReqSig | pdoNoOutput, false, gssUncertified, 0,
       "OpenPGP Good signature, unknown key: the key is not certified with a trusted signature", ""},
      // Mallory's good signature under Dora's From.
      {"mallory.asc", {"dora@example.org"}, pdoVerifyOnly | pdoReqSig | pdoNoOutput, false, gssSenderMismatch, 0,
       "OpenPGP Signature by a key that does not belong to the sender", ""},
      {"mallory.asc", {"mallory@example.org", "dora@example.org"}, pdoVerifyOnly | pdoReqSig | pdoNoOutput, false,
       gssSenderMismatch, 0, "OpenPGP Signature by a key that does not belong to the sender", ""},
      // Signed and encrypted: the text with the signature's state.
      {"dora-to-rhea.asc", {"dora@example.org"}, 0, true, gssValid, 1, "", "From dora: the meeting is at nine.\n"},
      {"dora-to-rhea.asc", {"mallory@example.org"}, 0, true, gssSenderMismatch, 0, "",
       "From dora: the meeting is at nine.\n"},
      // The stranger Zed's key is not in the keyring: gpg decrypts and then fails.
      {"zed-to-rhea.asc", {"zed@example.org"}, 0, true, gssNotChecked, 0, "", "From zed: the meeting is at nine.\n"},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(std::string(C.File) + (C.Senders.empty() ? "" : " from " + C.Senders.back()));
    Titles.clear();
    TMemoryStream In(Fixture(C.File)), Out;
    ASSERT_GT(In.GetSize(), 0);
    TPgpDecodeResult R;
    R.SenderEmails = C.Senders;
    EXPECT_EQ(H.Decode(&In, &Out, nullptr, &R, C.Options), C.Result);
    auto *G = dynamic_cast<TSignVerifyResultGnuPG *>(R.Signature.get());
    ASSERT_NE(G, nullptr);
    EXPECT_EQ(G->State, C.State);
    EXPECT_EQ(G->Code, C.Code);
    // Compares the whole list, so a second report, or one shown while decrypting, fails as well as
    // a wrong title.
    EXPECT_EQ(Titles, C.Title.empty() ? std::vector<std::string>{} : std::vector<std::string>{C.Title});
    EXPECT_EQ(Out.DataString(), C.Text);
  }
}

TEST_F(GnuPGVerdicts, TheRecipientsKeyIdsAreReadFromTheMessagesHead) {
  const std::string Armored = Fixture("dora-to-rhea.asc");
  int Code = -1;
  const std::string Binary = RunTool("gpg", {"--batch", "--dearmor"}, Armored, Env, &Code);
  ASSERT_EQ(Code, 0);
  // Rhea's encryption subkey, as gpg's ENC_TO line names it.
  const std::vector<std::string> Rhea = {"4E0127A25C9A9C06"};
  // An empty ID list has two meanings that Complete keeps apart: a message that is not encrypted
  // (true) and a head that could not be read to the encrypted data (false). The armour is cut 40
  // characters from the blank line, which leaves 38 base64 characters, or 28 whole bytes. A packet
  // cut short yields no ID.
  struct Case {
    const char *Name;
    std::string Head;
    std::vector<std::string> Ids;
    bool Complete;
  } Cases[] = {
      {"armoured", Armored, Rhea, true},
      {"binary", Binary, Rhea, true},
      {"cut inside the session key", Binary.substr(0, 20), {}, false},
      {"armour cut inside the session key", Armored.substr(0, Armored.find("\n\n") + 40), {}, false},
      {"not OpenPGP", "Hello\r\n", {}, false},
      // Compressed data first (old format, length to the end): signed, not encrypted.
      {"not encrypted", std::string("\xA3\x01", 2) + "data", {}, true},
  };
  for (const Case &C : Cases) {
    // Starts as the opposite of the expected value, so a call that never sets it fails.
    bool Complete = !C.Complete;
    EXPECT_EQ(GnuPGRecipientKeyIds(C.Head, Complete), C.Ids) << C.Name;
    EXPECT_EQ(Complete, C.Complete) << C.Name;
  }
}

TEST(GnuPGStatus, TrustAndKeyStatesOfAGoodSignature) {
  // VALIDSIG names two fingerprints: AAAA first for the key that signed, BBBB last for its primary
  // key. They differ here so that a mix-up shows.
  const std::string Good = "[GNUPG:] NEWSIG\n[GNUPG:] GOODSIG 01 Ann <ann@example.org>\n"
                           "[GNUPG:] VALIDSIG AAAA 2021-03-01 1614600000 0 4 0 22 8 01 BBBB\n";
  // A good signature is valid only with VALIDSIG and a trust line of marginal or better. A revoked
  // or expired key outweighs even ultimate trust, whether its line stands before or after GOODSIG.
  // With two signatures the weaker one sets the state.
  struct Case {
    const char *Name;
    std::string Status;
    TGnuPGSigState State;
  } Cases[] = {
      {"marginal", Good + "[GNUPG:] TRUST_MARGINAL 0 pgp\n", gssValid},
      {"fully", Good + "[GNUPG:] TRUST_FULLY 0 pgp\n", gssValid},
      {"never", Good + "[GNUPG:] TRUST_NEVER 0 pgp\n", gssUncertified},
      {"no trust line", Good, gssUncertified},
      {"key revoked after", Good + "[GNUPG:] KEYREVOKED\n[GNUPG:] TRUST_ULTIMATE 0 pgp\n", gssKeyRevoked},
      {"key expired", "[GNUPG:] KEYEXPIRED 1614772800\n" + Good + "[GNUPG:] TRUST_ULTIMATE 0 pgp\n", gssKeyExpired},
      // A good signature without VALIDSIG was not checked whole.
      {"no VALIDSIG", "[GNUPG:] GOODSIG 01 Ann <ann@example.org>\n[GNUPG:] TRUST_ULTIMATE 0 pgp\n", gssNotChecked},
      // Two signatures, one of them by an uncertified key.
      {"two, one trusted", Good + "[GNUPG:] TRUST_ULTIMATE 0 pgp\n" + Good + "[GNUPG:] TRUST_UNDEFINED 0 pgp\n",
       gssUncertified},
  };
  for (const Case &C : Cases) {
    TPgpDecodeResult R;
    ParseGnuPGStatus(C.Status, &R);
    auto *G = dynamic_cast<TSignVerifyResultGnuPG *>(R.Signature.get());
    ASSERT_NE(G, nullptr) << C.Name;
    EXPECT_EQ(G->State, C.State) << C.Name;
    EXPECT_EQ(G->Code, C.State == gssValid ? 1 : C.State == gssKeyExpired ? 2 : 0) << C.Name;
  }
  // The sender is looked up by the primary key's fingerprint; a user ID
  // counts only at validity marginal, full or ultimate: not revoked, nor of
  // unknown, undefined or no validity (one the key's owner added himself).
  const std::string Listing = "pub:u:255:22:01:1614600000:::u:::sc::::::\n"
                              "uid:u::::1614600000::H::Ann <Ann@Example.org>::::\n"
                              "uid:r::::1614600000::H::Ann <old@example.org>::::\n"
                              "uid:f::::1614600000::H::Ann <full@example.org>::::\n"
                              "uid:m::::1614600000::H::Ann <marginal@example.org>::::\n"
                              "uid:-::::1614600000::H::Ann <unknown@example.org>::::\n"
                              "uid:q::::1614600000::H::Ann <undefined@example.org>::::\n"
                              "uid:n::::1614600000::H::Ann <never@example.org>::::\n"
                              "uid:::::1614600000::H::Ann <none@example.org>::::\n";
  // Three of the eight user IDs remain, those marked u, f and m, and Ann's address comes out in
  // lower case, so that senders can be compared with it.
  EXPECT_EQ(GnuPGUserIdAddresses(Listing),
            (std::vector<std::string>{"ann@example.org", "full@example.org", "marginal@example.org"}));
  // The signature is equally good in each round; the sender alone changes the state. An address on
  // a revoked user ID or one of unknown validity is treated as not belonging to the key.
  for (const auto &[Sender, State] : std::vector<std::pair<std::string, TGnuPGSigState>>{
           {"ann@example.org", gssValid}, {"old@example.org", gssSenderMismatch},
           {"unknown@example.org", gssSenderMismatch}}) {
    TPgpDecodeResult R;
    R.SenderEmails = {Sender};
    std::string Asked;
    ParseGnuPGStatus(Good + "[GNUPG:] TRUST_FULLY 0 pgp\n", &R, [&](const std::string &F) {
      Asked = F;
      return GnuPGUserIdAddresses(Listing);
    });
    // The lookup must use the primary key's fingerprint, because the user IDs hang on the primary
    // key and not on a signing subkey.
    EXPECT_EQ(Asked, "BBBB");
    EXPECT_EQ(dynamic_cast<TSignVerifyResultGnuPG *>(R.Signature.get())->State, State) << Sender;
  }
}

TEST(GnuPGStatus, DecryptionIsJudgedApartFromTheSignature) {
  const std::string Okay = "[GNUPG:] BEGIN_DECRYPTION\n[GNUPG:] DECRYPTION_OKAY\n[GNUPG:] GOODMDC\n";
  // A failing exit code is forgiven only when a signature line explains it: exit 2 with ERRSIG
  // passes, the same lines without it do not. Decryption must also have reached its end, and
  // BADMDC overrides DECRYPTION_OKAY. A message that was only signed counts as decrypted, as its
  // text is whole.
  struct Case {
    const char *Name;
    std::string Status;
    int Exit;
    bool Decrypted;
  } Cases[] = {
      {"clean", Okay + "[GNUPG:] END_DECRYPTION\n", 0, true},
      {"stranger's signature", "[GNUPG:] ERRSIG 01 22 10 00 1614600000 9\n" + Okay + "[GNUPG:] END_DECRYPTION\n", 2,
       true},
      {"failed for another reason", Okay + "[GNUPG:] END_DECRYPTION\n", 2, false},
      {"revoked key's signature", "[GNUPG:] REVKEYSIG 01 A\n" + Okay + "[GNUPG:] END_DECRYPTION\n", 1, true},
      {"expired signature before the integrity check", "[GNUPG:] BEGIN_DECRYPTION\n[GNUPG:] EXPSIG 01 A\n", 1,
       false},
      {"damaged", "[GNUPG:] BEGIN_DECRYPTION\n[GNUPG:] DECRYPTION_FAILED\n[GNUPG:] END_DECRYPTION\n", 2, false},
      {"bad integrity", "[GNUPG:] BADSIG 01 A\n[GNUPG:] DECRYPTION_OKAY\n[GNUPG:] BADMDC\n[GNUPG:] END_DECRYPTION\n", 2,
       false},
      {"no key", "[GNUPG:] NO_SECKEY 01\n", 2, false},
      {"signed only", "[GNUPG:] PLAINTEXT 74 0\n[GNUPG:] GOODSIG 01 A\n", 0, true},
      {"signed only by a stranger", "[GNUPG:] PLAINTEXT 74 0\n[GNUPG:] ERRSIG 01 22 10 00 1614600000 9\n", 2, true},
      {"not OpenPGP", "[GNUPG:] NODATA 1\n", 2, false},
  };
  for (const Case &C : Cases) EXPECT_EQ(GnuPGDecrypted(C.Status, C.Exit), C.Decrypted) << C.Name;
}

}  // namespace

namespace {

TEST(PgpExtRun, TheCommandLineLogShowsDescriptorNumbersNeverThePassPhrase) {
  std::string Dir = GetSystemTempDir() + "/pellam-pgplog-XXXXXX";
  ASSERT_NE(mkdtemp(Dir.data()), nullptr);
  SetExLogFolderForTest(Utf8ToUtf16(Dir));
  SetCommandLineParams({u"/LOG_PGP_COMMAND_LINE"});
  TPgpRun R;
  // The shell plays gpg's part: it reads the pass phrase from descriptor 3 and throws it away. The
  // arguments after the script are only its parameters, and the placeholder among them is to be
  // replaced by the real descriptor number, which the log then shows.
  R.Args = {"-c", "cat <&3 >/dev/null", "sh", "--passphrase-fd", std::string(1, kPassPhraseFdPlaceholder)};
  R.PassPhrase = "top secret phrase";
  int Code = -1;
  EXPECT_TRUE(RunGnuPG(nullptr, "sh", R, Code));
  EXPECT_EQ(Code, 0);
  // The switch is process-wide and is taken back before the log is read, so later tests write
  // none.
  SetCommandLineParams({});
  std::ifstream F(Utf16ToUtf8(GetExLogFileName()), std::ios::binary);
  const std::string Bytes((std::istreambuf_iterator<char>(F)), std::istreambuf_iterator<char>());
  SetExLogFolderForTest(u"");
  std::u16string Log;
  // The log is UTF-16 with the low byte first: 70 00 becomes 0x0070, "p". The casts to unsigned
  // char keep bytes from 0x80 up from turning negative and filling the high bits. An odd last byte
  // is left out.
  for (std::size_t i = 0; i + 1 < Bytes.size(); i += 2)
    Log += static_cast<char16_t>(static_cast<unsigned char>(Bytes[i]) | (static_cast<unsigned char>(Bytes[i + 1]) << 8));
  const std::string Text = Utf16ToUtf8(Log);
  EXPECT_NE(Text.find("pgplog"), std::string::npos) << Text;
  EXPECT_NE(Text.find("--passphrase-fd 3"), std::string::npos) << Text;
  // Searches for one word of the pass phrase, so a partly printed one is found too.
  EXPECT_EQ(Text.find("secret"), std::string::npos) << Text;
  std::filesystem::remove_all(Dir);
}

TEST(GnuPGKeyManager, StartedFromItsCommandLineWithoutAShell) {
  std::string Dir = GetSystemTempDir() + "/pellam-keymgr-XXXXXX";
  ASSERT_NE(mkdtemp(Dir.data()), nullptr);
  const std::string Mark = Dir + "/started";
  // Split by quoting rules: the quoted script is one argument, and the ";"
  // inside it is the script's own, not a shell's around the command line.
  PgpSettings().KeyManager = Utf8ToUtf16("sh -c 'printf \"$1\" > \"$2\"; exit 0' km 'a b' \"" + Mark + "\"");
  TPgpHostGnuPG H;
  // True means that the program was started. KeyMgr does not wait for its end, so the result has
  // to be polled for below.
  EXPECT_TRUE(H.KeyMgr(nullptr));
  std::string Got;
  // Waits up to 500 times 10 ms, five seconds. The content is compared and not just the file's
  // existence, because the shell creates the file before printf fills it. The blank in "a b"
  // survives only if the quoted argument stayed in one piece.
  for (int i = 0; i < 500 && Got != "a b"; ++i) {
    std::ifstream F(Mark);
    Got.assign((std::istreambuf_iterator<char>(F)), std::istreambuf_iterator<char>());
    if (Got != "a b") std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(Got, "a b");
  // Not set: the warning question, and false whatever the answer.
  PgpSettings().KeyManager.clear();
  EXPECT_FALSE(H.KeyMgr(nullptr));
  // This test has no fixture to reset the process-wide settings, so it does so itself.
  PgpSettings() = TPgpSettings();
  std::filesystem::remove_all(Dir);
}

}  // namespace
