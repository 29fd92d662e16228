#include "security/openpgp/pgp_host_gnupg.h"

#include <algorithm>
#include <cctype>

#include <sys/stat.h>
#include <unistd.h>

#include "config/security_settings.h"
#include "foundation/charsets.h"
#include "foundation/date_time.h"
#include "foundation/files_paths.h"
#include "foundation/message_boxes.h"
#include "foundation/text_utils.h"
#include "model/account_dialogs.h"
#include "msgformat/address_lists.h"
#include "platform/pipe_runner.h"
#include "platform/process.h"
#include "platform/utf.h"

namespace {

const char16_t *const kPassCaption = u"OpenPGP Pass Phrase Input";
const char16_t *const kPassPrompt = u"Input OpenPGP key pass phrase for %s";
const char16_t *const kPassPromptMany =
    u"Input OpenPGP key pass phrase for one of the following recipients of the message: %s.";
const char *const kUnknownRecipient = "<unknown recipient>";
constexpr std::uint32_t kPassHelpContext = 2007;
constexpr std::size_t kMaxPass = 255;

std::u16string Replace(std::u16string Text, const std::u16string &What, const std::u16string &With) {
  const std::size_t p = Text.find(What);
  if (p != std::u16string::npos) Text.replace(p, What.size(), With);
  return Text;
}

std::vector<std::string> LinesOf(const std::string &Text) {
  std::vector<std::string> R;
  std::size_t Start = 0;
  while (Start < Text.size()) {
    std::size_t End = Text.find('\n', Start);
    if (End == std::string::npos) End = Text.size();
    std::string L = Text.substr(Start, End - Start);
    if (!L.empty() && L.back() == '\r') L.pop_back();
    R.push_back(std::move(L));
    Start = End + 1;
  }
  return R;
}

std::vector<std::string> Split(const std::string &Line, char Sep) {
  std::vector<std::string> R;
  std::size_t Start = 0;
  for (;;) {
    const std::size_t End = Line.find(Sep, Start);
    R.push_back(Line.substr(Start, End == std::string::npos ? std::string::npos : End - Start));
    if (End == std::string::npos) break;
    Start = End + 1;
  }
  return R;
}

// GnuPG's status lines escape bytes as "%XX"; a malformed escape stays.
std::string UnescapePercent(const std::string &S) {
  std::string R;
  for (std::size_t i = 0; i < S.size(); ++i) {
    if (S[i] == '%' && i + 2 < S.size() && std::isxdigit(static_cast<unsigned char>(S[i + 1])) &&
        std::isxdigit(static_cast<unsigned char>(S[i + 2]))) {
      R += static_cast<char>(std::stoi(S.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      R += S[i];
    }
  }
  return R;
}

// An address as GnuPG's exact user-ID match ("<ann@example.org>"); other
// entries (key IDs, names) stay as they are.
std::string ExactAddress(const std::string &Entry) {
  if (Entry.find('@') != std::string::npos && Entry.find('<') == std::string::npos) return "<" + Entry + ">";
  return Entry;
}

std::string BareSender(const std::string &Entry) {
  std::u16string Name, Addr;
  SplitAddressW(DecodeUtf8OrAnsi(Entry), Name, Addr);
  return Utf16ToUtf8(Addr);
}

std::string Rest(TStream &S) {
  S.SetPosition(0);
  return S.ReadString(S.GetSize());
}

void Append(std::vector<std::string> &A, std::initializer_list<const char *> More) {
  for (const char *m : More) A.emplace_back(m);
}

}  // namespace

// ---- dialogs and hooks ----

TGnuPGDialogs &GnuPGDialogs() {
  static TGnuPGDialogs D = [] {
    TGnuPGDialogs R;
    R.PassphraseInput = [](TForm *, const std::u16string &Label, const std::vector<std::u16string> &Signers,
                           int &Index, std::u16string &PassPhrase) {
      // Without the window: the list goes with the pass-phrase prompt, and
      // the typed text is the pass phrase for the preselected key.
      PassPhrase.clear();
      return EnterPasswordEx(u"Passphrase Input", Label, PassPhrase, Signers, Label, 0, int(kMaxPass)) == 1 &&
             Index >= 0;
    };
    R.KeyDate = [](std::int64_t Seconds) {
      return DateToLongEnglishW(UnixToDateTime(static_cast<std::uint32_t>(Seconds)));
    };
    R.Preferences = [](TForm *) { return false; };
    return R;
  }();
  return D;
}

std::function<void(int, const std::u16string &, const std::u16string &, const std::u16string &)> &
PgpValidationLogHook() {
  static std::function<void(int, const std::u16string &, const std::u16string &, const std::u16string &)> F =
      [](int, const std::u16string &, const std::u16string &, const std::u16string &) {};
  return F;
}

void TSignVerifyResultGnuPG::Show(TForm *AOwner) {
  ShowPgpOutputUtf8(AOwner, Code == 1 ? u"OpenPGP Signature verified OK" : u"OpenPGP Verification Error", L);
}

// ---- status lines, recipients, messages ----

void ParseGnuPGStatus(const std::string &StatusText, TPgpDecodeResult *APgpDecodeResult) {
  bool Good = false, Bad = false, Err = false;
  std::u16string Signer, Date;
  const std::vector<std::string> Lines = LinesOf(StatusText);
  for (const std::string &Line : Lines) {
    if (Line.empty()) continue;
    std::vector<std::string> T = Split(Line, ' ');
    if (T.size() < 2 || T[0] != "[GNUPG:]") continue;
    const std::string &K = T[1];
    if (K == "GOODSIG" || K == "BADSIG") {
      (K == "GOODSIG" ? Good : Bad) = true;
      // "[GNUPG:] GOODSIG <key ID> <user ID>": the user ID is the rest of the line.
      std::size_t p = Line.find(' ', Line.find(K) + K.size() + 1);
      std::string Uid = p == std::string::npos ? std::string() : UnescapePercent(Line.substr(p + 1));
      if (APgpDecodeResult) APgpDecodeResult->SignersA.push_back(Uid);
      Signer = DecodeUtf8OrAnsi(Uid);
    } else if (K == "ERRSIG") {
      Err = true;
    } else if (K == "SIG_ID") {
      if (T.size() > 3) Date = Utf8ToUtf16(T[3]);
    }
  }
  if (!Good && !Bad && !Err) return;
  auto R = std::make_unique<TSignVerifyResultGnuPG>();
  R->L = Lines;
  const bool Valid = Good && !Bad && !Err;
  R->Code = Valid ? 1 : 0;
  if (APgpDecodeResult) APgpDecodeResult->Signature = std::move(R);
  PgpValidationLogHook()(Valid ? 3 : 4, Valid ? u"Valid" : u"Invalid", Signer, Date);
}

std::vector<std::string> GnuPGRecipientOptions(const TPgpAddressList *Recipients, const TPgpAddressList *Senders,
                                               const TPgpAddressList *Hidden, bool EncryptToDefKey) {
  std::vector<std::string> R, Used;
  auto Add = [&](const TPgpAddressList *L, const char *Option) {
    if (!L) return;
    for (const std::string &E : *L) {
      if (E.empty()) continue;
      const std::string Low = LowerCaseAsciiA(E);
      if (std::find(Used.begin(), Used.end(), Low) != Used.end()) continue;
      Used.push_back(Low);
      R.emplace_back(Option);
      R.push_back(ExactAddress(E));
    }
  };
  Add(Recipients, "--recipient");
  if (EncryptToDefKey) Add(Senders, "--recipient");
  Add(Hidden, "--hidden-recipient");
  return R;
}

std::string GnuPGCreatedHash(const std::string &StatusText) {
  // "[GNUPG:] SIG_CREATED <type> <pk algo> <hash algo> <class> <time> <fpr>"
  for (const std::string &Line : LinesOf(StatusText)) {
    if (Line.rfind("[GNUPG:] SIG_CREATED ", 0) != 0) continue;
    const std::vector<std::string> F = Split(Line.substr(21), ' ');
    if (F.size() < 3) return {};
    return PgpHashAlgorithmName(std::atoi(F[2].c_str()));
  }
  return {};
}

std::vector<std::string> GnuPGMessageAddresses(const std::string &ErrorText) {
  // Every "<name@host.domain>" of the messages, sorted without case, once each.
  std::vector<std::string> R;
  std::size_t p = 0;
  while ((p = ErrorText.find('<', p)) != std::string::npos) {
    const std::size_t e = ErrorText.find_first_of(">\n", p + 1);
    if (e == std::string::npos) break;
    if (ErrorText[e] == '>') {
      const std::string A = ErrorText.substr(p + 1, e - p - 1);
      const std::size_t at = A.find('@');
      if (at != std::string::npos && at > 0 && A.find('.', at + 2) != std::string::npos && A.back() != '.') {
        const bool Known = std::any_of(R.begin(), R.end(), [&](const std::string &x) {
          return LowerCaseAsciiA(x) == LowerCaseAsciiA(A);
        });
        if (!Known) R.push_back(A);
      }
    }
    p = e;
  }
  std::sort(R.begin(), R.end(),
            [](const std::string &a, const std::string &b) { return LowerCaseAsciiA(a) < LowerCaseAsciiA(b); });
  return R;
}

// ---- the host ----

TPgpHostGnuPG::TPgpHostGnuPG() = default;
TPgpHostGnuPG::~TPgpHostGnuPG() = default;

std::string TPgpHostGnuPG::GetExePath() {
  const bool First = !ExePathChecked;
  const std::string P = TpgpHostExtExe::GetExePath();
  if (First && !P.empty()) {
    // GnuPG 1.4 takes its pass phrase without the loopback option.
    TMemoryStream Out;
    TPgpRun R;
    R.Args = {"--version"};
    R.Env = {"LC_ALL=C"};
    R.StdOut = &Out;
    int Code = 0;
    if (RunGnuPG(nullptr, P, R, Code) && Code == 0)
      version = Out.DataString().find("(GnuPG) 1.") != std::string::npos ? gpgv1 : gpgv2;
  }
  return P;
}

std::vector<std::string> TPgpHostGnuPG::KeyringArgs() const {
  std::vector<std::string> R;
  const std::string Pub = Utf16ToUtf8(PgpSettings().Pubring), Sec = Utf16ToUtf8(PgpSettings().Secring);
  auto Exists = [](const std::string &F) {
    struct stat st {};
    return !F.empty() && ::stat(F.c_str(), &st) == 0 && S_ISREG(st.st_mode);
  };
  if (Exists(Pub)) {
    R.emplace_back("--keyring");
    R.push_back(Pub);
  }
  // GnuPG 2 keeps secret keys with its agent and ignores the option.
  if (version == gpgv1 && Exists(Sec)) {
    R.emplace_back("--secret-keyring");
    R.push_back(Sec);
  }
  return R;
}

std::vector<std::string> TPgpHostGnuPG::BaseArgs() const {
  std::vector<std::string> A = {"--batch", "--no-tty", "--display-charset", "utf-8"};
  for (auto &K : KeyringArgs()) A.push_back(K);
  return A;
}

std::vector<std::string> TPgpHostGnuPG::CommentArgs() const {
  std::string C = Utf16ToUtf8(PgpSettings().CommentBlock);
  if (C.empty()) return {};
  C.erase(std::remove_if(C.begin(), C.end(), [](char c) { return c == '"' || c == '\''; }), C.end());
  return {"--comment", C};
}

std::vector<std::string> TPgpHostGnuPG::PassPhraseArgs() const {
  std::vector<std::string> A;
  if (version == gpgv2) Append(A, {"--pinentry-mode", "loopback"});
  A.emplace_back("--passphrase-fd");
  A.emplace_back(1, kPassPhraseFdPlaceholder);
  return A;
}

bool TPgpHostGnuPG::Run(TForm *AOwner, const TPgpRun &R, int &ExitCode, bool Parsed) {
  TPgpRun Q = R;
  Q.Env = ExtraEnv;
  if (Parsed) Q.Env.push_back("LC_ALL=C");
  const std::string Path = GetExePath();
  if (Path.empty()) return false;
  const bool Ok = RunGnuPG(AOwner, Path, Q, ExitCode);
  WipeString(Q.PassPhrase);
  return Ok;
}

bool TPgpHostGnuPG::Decode(TStream *sIn, TStream *sOut, TForm *AOwner, TPgpDecodeResult *APgpDecodeResult,
                           TPgpDecodeOptions Options) {
  if (!sIn) return false;
  const bool VerifyMode = ((Options & pdoReqSig) && (Options & pdoNoOutput)) || (Options & pdoVerifyOnly);
  TMemoryStream Err, Status;
  int Code = -1;
  if (VerifyMode) {
    // The status lines give the signature's state; the signed text is
    // written out only when the caller asked for it.
    const bool WantText = sOut && !(Options & pdoNoOutput);
    TPgpRun R;
    R.Args = BaseArgs();
    Append(R.Args, {"--status-fd", "\002"});
    R.Args.emplace_back(WantText ? "--decrypt" : "--verify");
    R.StdIn = sIn;
    R.Status = &Status;
    R.StdErr = &Err;
    R.StdOut = WantText ? sOut : nullptr;
    if (!Run(AOwner, R, Code, false)) return false;
    ParseGnuPGStatus(Status.DataString(), APgpDecodeResult);
    ShowPgpOutputUtf8(AOwner, Code == 0 ? u"OpenPGP Signature verified OK" : u"OpenPGP Verification Error",
                      LinesOf(Err.DataString()));
    return Code == 0;
  }

  // Decryption: a listing run names the recipients for the prompt.
  const std::int64_t Start = sIn->GetPosition();
  TPgpRun Trial;
  Trial.Args = BaseArgs();
  Append(Trial.Args, {"--list-only", "--decrypt"});
  Trial.StdIn = sIn;
  Trial.StdErr = &Err;
  if (!Run(AOwner, Trial, Code, true)) return false;
  const std::vector<std::string> Addresses = GnuPGMessageAddresses(Err.DataString());
  std::string Key;
  for (const std::string &A : Addresses) Key += (Key.empty() ? "" : ", ") + A;
  if (Key.empty()) Key = kUnknownRecipient;
  const bool Caching = PgpSettings().CacheDec && Key != kUnknownRecipient;
  std::string Pass;
  if (!(Caching && DecDigestCache.Find(Key, Pass, kMaxPass, PgpSettings().MinutesDec))) {
    std::u16string Typed;
    const std::u16string Prompt = Replace(Addresses.size() < 2 ? kPassPrompt : kPassPromptMany, u"%s",
                                          DecodeUtf8OrAnsi(Key));
    if (!QueryPassword(kPassCaption, Prompt, Typed, int(kMaxPass), kPassHelpContext, 0)) return false;
    Pass = Utf16ToUtf8(Typed);
    std::fill(Typed.begin(), Typed.end(), u'\0');
  }
  sIn->SetPosition(Start);
  Err.Clear();
  TPgpRun R;
  R.Args = BaseArgs();
  if (!Pass.empty()) {
    for (auto &P : PassPhraseArgs()) R.Args.push_back(P);
  } else if (version == gpgv2) {
    Append(R.Args, {"--pinentry-mode", "loopback"});
  }
  Append(R.Args, {"--status-fd", "\002", "--decrypt"});
  R.StdIn = sIn;
  R.PassPhrase = Pass;
  R.Status = &Status;
  R.StdErr = &Err;
  R.StdOut = sOut;
  const bool Ran = Run(AOwner, R, Code, false);
  if (Ran) ParseGnuPGStatus(Status.DataString(), APgpDecodeResult);
  if (!Ran) {
    DecDigestCache.Remove(Key);
    WipeString(Pass);
    return false;
  }
  if (Code != 0) ShowPgpOutputUtf8(AOwner, u"OpenPGP Error", LinesOf(Err.DataString()));
  if (Code == 0 && Err.GetSize() > 0 && Caching) {
    DecDigestCache.Add(Key, Pass, kMaxPass, PgpSettings().MinutesDec);
  } else {
    // A failed decryption drops the cached pass phrase, so the next one asks again.
    DecDigestCache.Remove(Key);
  }
  WipeString(Pass);
  return Code == 0;
}

std::vector<TGnuPGSigningKey> TPgpHostGnuPG::ParseSigningKeys(const std::string &Listing) {
  std::vector<std::string> Usable;
  std::vector<TGnuPGSigningKey> R;
  std::string Len, Alg, Id, Created, Caps, Uid;
  auto AlgName = [](const std::string &A) -> std::string {
    if (A == "1") return "RSA";
    if (A == "16" || A == "20") return "ElGamal";
    if (A == "17") return "DSA";
    return "Alg(" + A + ")";
  };
  auto Consider = [&] {
    if (Caps.find('s') == std::string::npos) return;
    if (std::find(Usable.begin(), Usable.end(), Id) == Usable.end()) return;
    if (std::any_of(R.begin(), R.end(), [&](const TGnuPGSigningKey &k) { return k.KeyId == Id; })) return;
    std::u16string Date;
    char *End = nullptr;
    const long long Secs = std::strtoll(Created.c_str(), &End, 10);
    if (!Created.empty() && End && *End == 0 && Secs > 0)
      Date = GnuPGDialogs().KeyDate(Secs);
    else
      Date = Utf8ToUtf16(Created);
    std::string U = Uid;
    UnescapeBackslashHexA(U);
    TGnuPGSigningKey K;
    K.KeyId = Id;
    K.Display = (Id.size() > 8 ? Id.substr(8, 8) : Id) + " " + Utf16ToUtf8(Date) + " " + U + " " + AlgName(Alg) + "/" +
                Len;
    R.push_back(std::move(K));
  };
  for (const std::string &Line : LinesOf(Listing)) {
    const std::vector<std::string> F = Split(Line, ':');
    if (F.size() < 10) continue;
    const std::string &Type = F[0];
    if (Type == "pub" || Type == "sub") {
      const std::string &V = F[1];
      if (!V.empty() && std::string("deir").find(V[0]) == std::string::npos) Usable.push_back(F[4]);
    } else if (Type == "sec" || Type == "ssb") {
      Len = F[2];
      Alg = F[3];
      Id = F[4];
      Created = F[5];
      Caps = F.size() > 11 ? F[11] : std::string();
      if (Type == "sec") {
        Uid.clear();
      } else {
        Consider();
      }
    } else if (Type == "uid") {
      Uid = F[9];
      Consider();
    }
  }
  return R;
}

bool TPgpHostGnuPG::SelectGnuPGSigningKey(TForm *AOwner, const std::string &Sender, std::string &KeyId,
                                          std::string &PassPhrase) {
  std::string Listing;
  for (const char *Which : {"--list-public-keys", "--list-secret-keys"}) {
    TMemoryStream Out;
    TPgpRun R;
    R.Args = BaseArgs();
    R.Args.emplace_back(Which);
    Append(R.Args, {"--with-colons", "--fixed-list-mode", "--"});
    R.Args.push_back(Sender);
    R.StdOut = &Out;
    int Code = 0;
    if (!Run(AOwner, R, Code, true)) return false;
    Listing += Out.DataString();
  }
  const std::vector<TGnuPGSigningKey> Keys = ParseSigningKeys(Listing);
  if (Keys.size() > 1) {
    std::vector<std::u16string> Lines;
    for (const auto &K : Keys) Lines.push_back(DecodeUtf8OrAnsi(K.Display));
    int Index = 0;
    for (const auto &E : EmailItemIndices)
      if (E.first == Sender && E.second < int(Keys.size())) Index = E.second;
    std::u16string Typed;
    const std::u16string Label = Replace(u"Pick one of %d keys", u"%d", Utf8ToUtf16(std::to_string(Keys.size())));
    if (!GnuPGDialogs().PassphraseInput(AOwner, Label, Lines, Index, Typed)) return false;
    if (Index < 0 || Index >= int(Keys.size())) return false;
    EmailItemIndices.erase(std::remove_if(EmailItemIndices.begin(), EmailItemIndices.end(),
                                          [&](const auto &E) { return E.first == Sender; }),
                           EmailItemIndices.end());
    EmailItemIndices.emplace_back(Sender, Index);
    KeyId = Keys[static_cast<std::size_t>(Index)].KeyId;
    PassPhrase = Utf16ToUtf8(Typed).substr(0, kMaxPass);
    std::fill(Typed.begin(), Typed.end(), u'\0');
    return true;
  }
  const std::u16string Name =
      Keys.empty() ? DecodeUtf8OrAnsi(Sender) : TrimW(DecodeUtf8OrAnsi(Keys.front().Display));
  std::u16string Typed;
  if (!QueryPassword(kPassCaption, Replace(kPassPrompt, u"%s", Name), Typed, int(kMaxPass), kPassHelpContext, 0))
    return false;
  KeyId = Keys.empty() ? ExactAddress(Sender) : Keys.front().KeyId;
  PassPhrase = Utf16ToUtf8(Typed).substr(0, kMaxPass);
  std::fill(Typed.begin(), Typed.end(), u'\0');
  return true;
}

bool TPgpHostGnuPG::Encode(TStream *sIn, TStream *sOut, TForm *AOwner, const TPgpAddressList *SenderEmails,
                           const TPgpAddressList *RecipientEmails, TPgpEncodeOptions Options,
                           const TPgpAddressList *HiddenRecipientEmails) {
  return EncodeRun(sIn, sOut, AOwner, SenderEmails, RecipientEmails, Options, HiddenRecipientEmails, nullptr);
}

bool TPgpHostGnuPG::VerifyDetached(TStream *sSigned, const std::string &Signature, TForm *AOwner,
                                   TPgpDecodeResult *APgpDecodeResult) {
  if (!sSigned || Signature.empty()) return false;
  const std::string SigFile = Utf16ToUtf8(MakeTempFileName());
  if (SigFile.empty()) return false;
  struct TRemoveFile {
    const std::string &Name;
    ~TRemoveFile() { ::unlink(Name.c_str()); }
  } Remove{SigFile};
  TMemoryStream Sig(Signature);
  if (!SaveRestToFile(&Sig, Utf8ToUtf16(SigFile))) return false;
  TMemoryStream Err, Status;
  int Code = -1;
  TPgpRun R;
  R.Args = BaseArgs();
  Append(R.Args, {"--status-fd", "\002", "--verify", SigFile.c_str(), "-"});
  R.StdIn = sSigned;
  R.Status = &Status;
  R.StdErr = &Err;
  if (!Run(AOwner, R, Code, false)) return false;
  ParseGnuPGStatus(Status.DataString(), APgpDecodeResult);
  ShowPgpOutputUtf8(AOwner, Code == 0 ? u"OpenPGP Signature verified OK" : u"OpenPGP Verification Error",
                    LinesOf(Err.DataString()));
  return Code == 0;
}

bool TPgpHostGnuPG::DetachSign(TStream *sIn, TStream *sOut, TForm *AOwner, const TPgpAddressList *SenderEmails,
                               std::string &HashName) {
  HashName.clear();
  return EncodeRun(sIn, sOut, AOwner, SenderEmails, nullptr, peoSign, nullptr, &HashName);
}

bool TPgpHostGnuPG::EncodeRun(TStream *sIn, TStream *sOut, TForm *AOwner, const TPgpAddressList *SenderEmails,
                              const TPgpAddressList *RecipientEmails, TPgpEncodeOptions Options,
                              const TPgpAddressList *HiddenRecipientEmails, std::string *DetachedHash) {
  const bool Sign = (Options & peoSign) != 0, Encrypt = (Options & peoEncrypt) != 0 && !DetachedHash;
  if (!Sign && !Encrypt) return false;
  TPgpRun R;
  R.Args = BaseArgs();
  std::string Sender, KeyId, Pass;
  if (Sign) {
    if (!SenderEmails || SenderEmails->empty()) return false;
    Sender = BareSender(SenderEmails->front());
    KeyId = ExactAddress(Sender);
    const bool Found = PgpSettings().CacheSig &&
                       SigDigestCache.Find(Sender, Pass, kMaxPass, PgpSettings().MinutesSig, &KeyId);
    if (!Found && !SelectGnuPGSigningKey(AOwner, Sender, KeyId, Pass)) return false;
    if (!Pass.empty()) {
      for (auto &P : PassPhraseArgs()) R.Args.push_back(P);
    } else if (version == gpgv2) {
      Append(R.Args, {"--pinentry-mode", "loopback"});
    }
    // The signing key must be this one: with --default-key GnuPG would sign
    // with another secret key when it finds none for the sender.
    Append(R.Args, {"--armor", "--local-user"});
    R.Args.push_back(KeyId);
    if (DetachedHash)
      // The signed part goes out as it is: a text-mode signature of its bytes,
      // with the status line that names the hash for the part's header.
      Append(R.Args, {"--status-fd", "\002", "--textmode", "--detach-sign"});
    else if (Encrypt)
      Append(R.Args, {"--encrypt", "--sign"});
    else
      R.Args.emplace_back("--clearsign");
  } else {
    Append(R.Args, {"--armor", "--encrypt"});
  }
  if (Encrypt)
    for (auto &O : GnuPGRecipientOptions(RecipientEmails, SenderEmails, HiddenRecipientEmails,
                                         PgpSettings().EncryptToDefKey))
      R.Args.push_back(O);
  for (auto &C : CommentArgs()) R.Args.push_back(C);
  TMemoryStream Err, Status;
  R.StdIn = sIn;
  R.StdOut = sOut;
  R.StdErr = &Err;
  if (DetachedHash) R.Status = &Status;
  R.PassPhrase = Pass;
  int Code = -1;
  const bool Ran = Run(AOwner, R, Code, false);
  WipeString(R.PassPhrase);
  if (!Ran) {
    if (Sign) SigDigestCache.Remove(Sender);
    WipeString(Pass);
    return false;
  }
  if (Code == 0 && Err.GetSize() > 0) ShowPgpOutputUtf8(AOwner, u"Warning", LinesOf(Err.DataString()));
  if (Code != 0) ShowPgpOutputUtf8(AOwner, u"OpenPGP Error", LinesOf(Err.DataString()));
  if (Sign) {
    if (Code == 0 && Err.GetSize() == 0 && PgpSettings().CacheSig)
      SigDigestCache.Add(Sender, Pass, kMaxPass, PgpSettings().MinutesSig, KeyId);
    else
      SigDigestCache.Remove(Sender);
  }
  WipeString(Pass);
  if (Code != 0) return false;
  if (DetachedHash) {
    *DetachedHash = GnuPGCreatedHash(Status.DataString());
    if (DetachedHash->empty()) {
      ShowPgpOutputUtf8(AOwner, u"OpenPGP Error", {"gpg did not report the signature it made"});
      return false;
    }
  }
  return true;
}

bool TPgpHostGnuPG::AddKeys(TStream *sIn, TForm *AOwner) {
  TPgpRun R;
  R.Args = BaseArgs();
  Append(R.Args, {"--armor", "--import"});
  TMemoryStream Err;
  R.StdIn = sIn;
  R.StdErr = &Err;
  int Code = -1;
  if (!Run(AOwner, R, Code, false)) return false;
  ShowPgpOutputUtf8(AOwner, Code == 0 ? u"OpenPGP Public Keys Imported OK" : u"OpenPGP Error",
                    LinesOf(Err.DataString()));
  return Code == 0;
}

std::string TPgpHostGnuPG::ArmoredPubkeyA(TForm *AOwner, const std::string &AID) {
  TPgpRun R;
  R.Args = BaseArgs();
  Append(R.Args, {"--armor", "--export", "--"});
  R.Args.push_back(ExactAddress(AID));
  TMemoryStream Out, Err;
  R.StdOut = &Out;
  R.StdErr = &Err;
  int Code = -1;
  if (!Run(AOwner, R, Code, false)) return {};
  if (Code == 0 && Out.GetSize() > 0) return Rest(Out);
  ShowPgpOutputUtf8(AOwner, Code != 0 ? u"OpenPGP Error" : u"Warning", LinesOf(Err.DataString()));
  return {};
}

bool TPgpHostGnuPG::KeyMgr(TForm *AOwner) {
  const std::u16string Line = TrimW(PgpSettings().KeyManager);
  if (Line.empty()) {
    if (AskOkCancelWarning(u"The external key manager application for GnuPG is not specified.\r\n\r\nPlease "
                           u"specify the path to the .EXE file of the Key Manager in the preferences dialogue.") &&
        Config(AOwner) && !TrimW(PgpSettings().KeyManager).empty())
      KeyMgr(AOwner);
    return false;
  }
  std::vector<std::string> Args;
  const bool Split = SplitCommandLine(Utf16ToUtf8(Line), Args) && !Args.empty();
  const std::string Path = Split ? SearchExeOnPath(Args[0]) : std::string();
  if (!Path.empty() && SpawnProcess(Path, std::vector<std::string>(Args.begin() + 1, Args.end()))) return true;
  ErrorBox(u"The key manager could not be started.\r\n\r\n" + Line);
  return false;
}

bool TPgpHostGnuPG::Config(TForm *AOwner) { return GnuPGDialogs().Preferences(AOwner); }
