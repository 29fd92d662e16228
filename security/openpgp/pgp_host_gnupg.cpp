/*
 * Drives the gpg program through pipes and judges what it did mainly by its status lines and key
 * listings. The free functions turn such text into states, addresses and options without running
 * anything; the host's methods gather settings and arguments and, apart from the version probe in
 * GetExePath, start gpg through Run. Decoding finds the recipients, gets a pass phrase from the
 * cache or the user, and passes the status lines to ParseGnuPGStatus, which leaves its verdict in
 * the decode result. Encoding and detached signing share EncodeRun. Decryption and signing have a
 * pass-phrase cache each, and a failed run drops its entry.
 */
#include "security/openpgp/pgp_host_gnupg.h"

#include "foundation/hook_tables.h"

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

// Only the first match is replaced and the inserted text is not searched again, so a "%s" within a
// user ID stays as it is.
std::u16string Replace(std::u16string Text, const std::u16string &What, const std::u16string &With) {
  const std::size_t p = Text.find(What);
  if (p != std::u16string::npos) Text.replace(p, What.size(), With);
  return Text;
}

// Lines end at LF, and one CR before it is dropped. "a\r\n\r\nb\n" gives "a", "" and "b": empty
// lines inside are kept, but the last LF adds none. A last line without LF still counts.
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

// Empty fields are kept so that field numbers hold: "uid:f::x" split at ':' gives "uid", "f", ""
// and "x". Even an empty line gives one element, so index 0 can be read at once, while higher ones
// need a check of the size.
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
  // "Ann%20B" becomes "Ann B", while "100%" and a final "%2" stay, since both digits must lie
  // inside the string. Checking the digits first also keeps stoi from throwing.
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
  // Writing leaves the position behind the data, so it goes back to 0 before the whole is read.
  S.SetPosition(0);
  return S.ReadString(S.GetSize());
}

void Append(std::vector<std::string> &A, std::initializer_list<const char *> More) {
  for (const char *m : More) A.emplace_back(m);
}

}  // namespace

// ---- dialogs and hooks ----

TGnuPGDialogs &GnuPGDialogs() {
  // The table is built once, on the first call, with defaults that need no window of their own.
  // The default Preferences answers false, so KeyMgr does not try again after asking for the
  // missing setting.
  static TGnuPGDialogs D = hook_tables::RegisteredTableOver<TGnuPGDialogs>("GnuPGDialogs", &GnuPGDialogs, [] {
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
  }());
  return D;
}
PL_REGISTER_HOOK_TABLE(GnuPGDialogs)

std::function<void(int, const std::u16string &, const std::u16string &, const std::u16string &)> &
PgpValidationLogHook() {
  // The default does nothing, so ParseGnuPGStatus can call the hook without testing whether one
  // was set.
  static std::function<void(int, const std::u16string &, const std::u16string &, const std::u16string &)> F =
      [](int, const std::u16string &, const std::u16string &, const std::u16string &) {};
  return F;
}

std::u16string GnuPGSigStateText(TGnuPGSigState State) {
  switch (State) {
    case gssValid: return u"OpenPGP Signature verified OK";
    case gssBad: return u"OpenPGP Verification Error";
    case gssNotChecked: return u"OpenPGP Signature not checked: the signer's key is missing or not usable";
    case gssKeyRevoked: return u"OpenPGP Signature by a revoked key";
    case gssKeyExpired: return u"OpenPGP Signature by an expired key";
    case gssSigExpired: return u"OpenPGP Signature has expired";
    case gssUncertified: return u"OpenPGP Good signature, unknown key: the key is not certified with a trusted signature";
    case gssSenderMismatch: return u"OpenPGP Signature by a key that does not belong to the sender";
  }
  return u"OpenPGP Verification Error";
}

void TSignVerifyResultGnuPG::Show(TForm *AOwner) { ShowPgpOutputUtf8(AOwner, GnuPGSigStateText(State), L); }

// ---- status lines, recipients, messages ----

namespace {

// The address of a user ID ("Ann <ann@example.org>" or a bare address), lower-case; empty without one.
std::string UserIdAddress(const std::string &Uid) {
  std::string A;
  const std::size_t Lt = Uid.rfind('<');
  if (Lt != std::string::npos) {
    const std::size_t Gt = Uid.find('>', Lt);
    if (Gt != std::string::npos) A = Uid.substr(Lt + 1, Gt - Lt - 1);
  } else if (Uid.find('@') != std::string::npos && Uid.find(' ') == std::string::npos) {
    A = Uid;
  }
  return A.find('@') == std::string::npos ? std::string() : LowerCaseAsciiA(A);
}

}  // namespace

// The loop gathers flags, counts and fingerprints from all the lines, and the state is chosen
// afterwards, so the order of the lines does not decide it. KeyAddresses is called only once
// everything else has passed, as the host's version of it costs a run of gpg. With a null
// APgpDecodeResult the verdict reaches only the log hook.
void ParseGnuPGStatus(const std::string &StatusText, TPgpDecodeResult *APgpDecodeResult,
                      const std::function<std::vector<std::string>(const std::string &)> &KeyAddresses) {
  bool Good = false, Bad = false, Err = false, Revoked = false, KeyExpired = false, SigExpired = false;
  bool Valid = false;  // VALIDSIG: the signature and its key were checked
  // Every signature needs a trust line of at least marginal; one without any
  // (or with undefined or never) leaves its key uncertified.
  int Signatures = 0, Trusted = 0;
  std::vector<std::string> Fingerprints;
  std::u16string Signer, Date;
  const std::vector<std::string> Lines = LinesOf(StatusText);
  for (const std::string &Line : Lines) {
    if (Line.empty()) continue;
    std::vector<std::string> T = Split(Line, ' ');
    if (T.size() < 2 || T[0] != "[GNUPG:]") continue;
    const std::string &K = T[1];
    if (K == "GOODSIG" || K == "BADSIG" || K == "EXPSIG" || K == "EXPKEYSIG" || K == "REVKEYSIG") {
      // ERRSIG is not counted here: it names no user ID, and Err settles the state whatever the
      // counts are.
      ++Signatures;
      if (K == "GOODSIG") Good = true;
      if (K == "BADSIG") Bad = true;
      if (K == "EXPSIG") SigExpired = true;
      if (K == "EXPKEYSIG") KeyExpired = true;
      if (K == "REVKEYSIG") Revoked = true;
      // "[GNUPG:] GOODSIG <key ID> <user ID>": the user ID is the rest of the line.
      std::size_t p = Line.find(' ', Line.find(K) + K.size() + 1);
      std::string Uid = p == std::string::npos ? std::string() : UnescapePercent(Line.substr(p + 1));
      if (APgpDecodeResult) APgpDecodeResult->SignersA.push_back(Uid);
      Signer = DecodeUtf8OrAnsi(Uid);
    } else if (K == "ERRSIG") {
      Err = true;
    } else if (K == "KEYREVOKED") {
      Revoked = true;
    } else if (K == "KEYEXPIRED") {
      KeyExpired = true;
    } else if (K == "VALIDSIG") {
      // Index 11 is the primary key's fingerprint and is preferred to that of the signing key at
      // index 2, which may be a subkey. A shorter line falls back to index 2. The fingerprints are
      // what KeyAddresses is asked about below.
      Valid = true;
      // "VALIDSIG <fpr> <date> <time> <expire> <version> <reserved> <pk algo> <hash algo> <class> <primary fpr>"
      Fingerprints.push_back(T.size() > 11 ? T[11] : T.size() > 2 ? T[2] : std::string());
    } else if (K == "TRUST_MARGINAL" || K == "TRUST_FULLY" || K == "TRUST_ULTIMATE") {
      ++Trusted;
    } else if (K == "SIG_ID") {
      if (T.size() > 3) Date = Utf8ToUtf16(T[3]);
    }
  }
  // A run without any signature line leaves the decode result alone and logs nothing.
  // StatusVerdict, finding no result object, then takes the state as gssNotChecked.
  if (Signatures == 0 && !Err) return;
  TGnuPGSigState State = gssValid;
  // The worst finding wins: one bad signature beside a good one gives gssBad. Two GOODSIG lines
  // with a VALIDSIG but a single TRUST_FULLY leave Trusted at 1 and Signatures at 2, which gives
  // gssUncertified.
  if (Bad) State = gssBad;
  else if (Err || !Valid) State = gssNotChecked;
  else if (Revoked) State = gssKeyRevoked;
  else if (KeyExpired) State = gssKeyExpired;
  else if (SigExpired) State = gssSigExpired;
  else if (!Good || Trusted < Signatures) State = gssUncertified;
  // This comparison can only lower a valid state. The addresses of all signing keys are pooled,
  // and each sender must be found among them; one that is not gives gssSenderMismatch. Without
  // senders or without the callback nothing is compared.
  if (State == gssValid && APgpDecodeResult && !APgpDecodeResult->SenderEmails.empty() && KeyAddresses) {
    std::vector<std::string> Held;
    for (const std::string &F : Fingerprints)
      for (const std::string &A : KeyAddresses(F)) Held.push_back(A);
    for (const std::string &S : APgpDecodeResult->SenderEmails) {
      const std::string A = UserIdAddress(S).empty() ? LowerCaseAsciiA(S) : UserIdAddress(S);
      if (std::find(Held.begin(), Held.end(), A) == Held.end()) State = gssSenderMismatch;
    }
  }
  auto R = std::make_unique<TSignVerifyResultGnuPG>();
  R->L = Lines;
  R->State = State;
  // 1 is valid, 2 a key or signature that has expired, and 0 the rest, a revoked key and a wrong
  // sender included.
  R->Code = State == gssValid ? 1 : (State == gssKeyExpired || State == gssSigExpired) ? 2 : 0;
  // R may be empty after this move, so the log line below reads the local State. Without a decode
  // result R is freed when the function ends.
  if (APgpDecodeResult) APgpDecodeResult->Signature = std::move(R);
  PgpValidationLogHook()(State == gssValid ? 3 : 4, State == gssValid ? u"Valid" : u"Invalid", Signer,
                         State == gssValid ? Date : GnuPGSigStateText(State) + u" " + Date);
}

// Answers whether the text came out, whatever its signature is worth. DECRYPTION_OKAY,
// END_DECRYPTION and ERRSIG at exit code 2 count as decrypted; the same run without ERRSIG does
// not, because nothing then explains the exit code.
bool GnuPGDecrypted(const std::string &StatusText, int ExitCode) {
  bool Encrypted = false, Okay = false, Failed = false, Ended = false, Plain = false, SignatureTrouble = false;
  for (const std::string &Line : LinesOf(StatusText)) {
    std::vector<std::string> T = Split(Line, ' ');
    if (T.size() < 2 || T[0] != "[GNUPG:]") continue;
    const std::string &K = T[1];
    // ENC_TO and NO_SECKEY mark the message as encrypted even when its decryption never starts.
    // Without them it would be judged by the looser rule for messages that are only signed.
    if (K == "BEGIN_DECRYPTION" || K == "ENC_TO" || K == "NO_SECKEY") Encrypted = true;
    else if (K == "DECRYPTION_OKAY") Okay = true;
    else if (K == "DECRYPTION_FAILED" || K == "BADMDC") Failed = true;
    else if (K == "END_DECRYPTION") Ended = true;
    else if (K == "PLAINTEXT") Plain = true;
    // A signature that is bad, cannot be checked or whose key or itself
    // expired or was revoked fails the run, not the decryption.
    else if (K == "ERRSIG" || K == "BADSIG" || K == "EXPSIG" || K == "EXPKEYSIG" || K == "REVKEYSIG")
      SignatureTrouble = true;
  }
  if (Failed) return false;
  // A signed message that is not encrypted: its text came out whole.
  if (!Encrypted && !Okay) return ExitCode == 0 || (Plain && SignatureTrouble);
  // An encrypted message needs DECRYPTION_OKAY even at exit code 0.
  if (!Okay) return false;
  return ExitCode == 0 || (Ended && SignatureTrouble);
}

std::vector<std::string> GnuPGUserIdAddresses(const std::string &Listing) {
  std::vector<std::string> R;
  for (const std::string &Line : LinesOf(Listing)) {
    const std::vector<std::string> F = Split(Line, ':');
    // "uid:<validity>:...:<user ID>": a user ID counts only at validity
    // marginal, full or ultimate; one of unknown or undefined validity is a
    // claim anyone can add to their own key.
    if (F.size() < 10 || F[0] != "uid" || F[1].size() != 1 || std::string("mfu").find(F[1][0]) == std::string::npos)
      continue;
    std::string U = F[9];
    // Unescaping has to follow the split: gpg lists a colon inside a user ID as "\x3a", and
    // turning it back earlier would shift the fields.
    UnescapeBackslashHexA(U);
    const std::string A = UserIdAddress(U);
    if (!A.empty() && std::find(R.begin(), R.end(), A) == R.end()) R.push_back(A);
  }
  return R;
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
    // The prefix is 21 characters long, so F starts at the signature type and F[2] is the hash
    // number: "D 1 8 01" gives 8. The first such line decides. A short line gives an empty name,
    // which EncodeRun treats as a failure.
    const std::vector<std::string> F = Split(Line.substr(21), ' ');
    if (F.size() < 3) return {};
    return PgpHashAlgorithmName(std::atoi(F[2].c_str()));
  }
  return {};
}

// Walks the packets at the head of a message, binary or armoured, and collects the key IDs of its
// public-key session key packets. Complete turns true only when the walk meets a packet that
// closes the recipient list. Otherwise the IDs may lack some, as when Head was cut short, and
// RecipientAddresses asks gpg instead.
std::vector<std::string> GnuPGRecipientKeyIds(const std::string &Head, bool &Complete) {
  Complete = false;
  std::string Bin;
  // The first octet of an OpenPGP packet has its top bit set, which ASCII text never has, so this
  // bit tells a binary message from an armoured one.
  if (!Head.empty() && (static_cast<unsigned char>(Head[0]) & 0x80)) {
    Bin = Head;
  } else {
    // The armour: header lines up to the first empty line, then radix-64
    // lines up to the checksum or the end line.
    std::size_t p = Head.find("-----BEGIN PGP MESSAGE-----");
    if (p == std::string::npos) return {};
    std::size_t Body = std::string::npos;
    for (std::size_t q = Head.find('\n', p); q != std::string::npos; q = Head.find('\n', q + 1)) {
      // The line that ends the armour headers may hold CR, blanks or tabs, so these are skipped
      // before LF is looked for.
      std::size_t e = q + 1;
      while (e < Head.size() && (Head[e] == '\r' || Head[e] == ' ' || Head[e] == '\t')) ++e;
      if (e < Head.size() && Head[e] == '\n') {
        Body = e + 1;
        break;
      }
    }
    if (Body == std::string::npos) return {};
    std::uint32_t Acc = 0;
    int Bits = 0;
    bool LineStart = true;
    for (std::size_t i = Body; i < Head.size(); ++i) {
      const char c = Head[i];
      // At the start of a line '=' opens the checksum and '-' the end line. A '=' further on is
      // padding and ends the data too.
      if (LineStart && (c == '=' || c == '-')) break;
      LineStart = c == '\n';
      int v = -1;
      if (c >= 'A' && c <= 'Z') v = c - 'A';
      else if (c >= 'a' && c <= 'z') v = c - 'a' + 26;
      else if (c >= '0' && c <= '9') v = c - '0' + 52;
      else if (c == '+') v = 62;
      else if (c == '/') v = 63;
      else if (c == '=') break;
      if (v < 0) continue;
      // "hQEM" has the values 33, 16, 4 and 12, which make the octets 85 01 0C in hexadecimal. Acc
      // may lose bits at its top, as no more than the lowest 12 are still needed at any time.
      Acc = (Acc << 6) | static_cast<std::uint32_t>(v);
      Bits += 6;
      if (Bits >= 8) {
        Bits -= 8;
        Bin += static_cast<char>((Acc >> Bits) & 0xFF);
      }
    }
  }
  std::vector<std::string> Ids;
  std::size_t Pos = 0;
  while (Pos < Bin.size()) {
    const auto Ctb = static_cast<unsigned char>(Bin[Pos]);
    // An octet without the top bit cannot start a packet. The IDs found so far are dropped, and
    // Complete stays false.
    if (!(Ctb & 0x80)) return {};
    int Tag = 0;
    std::size_t Len = 0, Hdr = 1;
    auto At = [&](std::size_t i) { return static_cast<std::size_t>(static_cast<unsigned char>(Bin[i])); };
    // New packet format: the first length octet chooses the form. 193 followed by 10 gives ((193 -
    // 192) << 8) + 10 + 192 = 458 octets of body behind a header of 3. When Head ends within the
    // header, the walk stops with Complete still false.
    if (Ctb & 0x40) {
      Tag = Ctb & 0x3F;
      if (Pos + 1 >= Bin.size()) return Ids;
      const std::size_t L0 = At(Pos + 1);
      if (L0 < 192) {
        Len = L0, Hdr = 2;
      } else if (L0 < 224) {
        if (Pos + 2 >= Bin.size()) return Ids;
        Len = ((L0 - 192) << 8) + At(Pos + 2) + 192, Hdr = 3;
      } else if (L0 == 255) {
        if (Pos + 5 >= Bin.size()) return Ids;
        Len = (At(Pos + 2) << 24) | (At(Pos + 3) << 16) | (At(Pos + 4) << 8) | At(Pos + 5), Hdr = 6;
      } else {
        Len = 0, Hdr = 0;  // partial lengths: only the data packet has them
      }
    } else {
      // Old format: the tag lies in bits 2 to 5, and the two lowest bits choose the size of the
      // length field. The octets 85 01 0C give tag 1 and type 1, so Hdr is 3, Len is 268 and the
      // next packet starts 271 octets on. Type 3 states no length.
      Tag = (Ctb >> 2) & 0x0F;
      const int Type = Ctb & 3;
      if (Type == 3) {
        Hdr = 0;
      } else {
        Hdr = 1 + (std::size_t(1) << Type);
        if (Pos + Hdr > Bin.size()) return Ids;
        for (std::size_t i = 1; i < Hdr; ++i) Len = (Len << 8) | At(Pos + i);
      }
    }
    // This test has to come before the one for Hdr == 0: a data packet may come without a plain
    // length, and its tag is all that is needed to finish.
    if (Tag != 1 && Tag != 3) {
      // The encrypted data: every recipient is known. A message that starts
      // with a signature, a compressed or a literal packet has none.
      Complete = Tag == 9 || Tag == 18 || Tag == 20 || Tag == 2 || Tag == 4 || Tag == 8 || Tag == 11;
      return Ids;
    }
    // A packet that is not whole within Head ends the walk with Complete false. The same check
    // keeps the reads of the key ID below inside Bin.
    if (Hdr == 0 || Pos + Hdr + Len > Bin.size()) return Ids;
    // The body starts with the version octet 3 and eight octets of key ID, hence at least 9. A tag
    // 3 packet is for a pass phrase and names no key, so it is stepped over.
    if (Tag == 1 && Len >= 9 && Bin[Pos + Hdr] == 3) {
      static const char *const Hex = "0123456789ABCDEF";
      std::string Id;
      for (std::size_t i = 1; i <= 8; ++i) {
        const std::size_t b = At(Pos + Hdr + i);
        Id += Hex[b >> 4];
        Id += Hex[b & 15];
      }
      Ids.push_back(Id);
    }
    Pos += Hdr + Len;
  }
  // Head ended before any other packet came, so Complete is still false.
  return Ids;
}

std::vector<std::string> GnuPGMessageAddresses(const std::string &ErrorText) {
  // Every "<name@host.domain>" of the messages, sorted without case, once each.
  std::vector<std::string> R;
  std::size_t p = 0;
  while ((p = ErrorText.find('<', p)) != std::string::npos) {
    // LF ends the search as well, so a '<' that is never closed does not swallow the next line.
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
  // Sorting makes the result independent of the order of the keys, so the same addresses join to
  // the same cache key in Decode.
  std::sort(R.begin(), R.end(),
            [](const std::string &a, const std::string &b) { return LowerCaseAsciiA(a) < LowerCaseAsciiA(b); });
  return R;
}

// ---- the host ----

TPgpHostGnuPG::TPgpHostGnuPG() = default;
TPgpHostGnuPG::~TPgpHostGnuPG() = default;

std::string TPgpHostGnuPG::GetExePath() {
  // The flag is read before the inherited search, so that the version probe goes with the first
  // one. The probe calls RunGnuPG with the path just found, since Run would come back to
  // GetExePath. If the probe fails or exits with an error, version keeps the value it had.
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
  // Only regular files count: a setting that names a missing file or a folder adds no option.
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
  // gpg cannot ask questions on a terminal here, so it is told not to try. Its messages are wanted
  // in UTF-8, as they are shown through ShowPgpOutputUtf8.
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
  // The two arguments build a string of one character, the placeholder that holds the position of
  // the descriptor's number.
  A.emplace_back(1, kPassPhraseFdPlaceholder);
  return A;
}

// Works on a copy of R whose Env is replaced by ExtraEnv, so an environment set by the caller does
// not reach gpg. Parsed is meant for output that code reads: LC_ALL=C keeps the messages
// untranslated. The copy's pass phrase is wiped here, while the caller wipes its own. True does
// not mean success, which ExitCode tells.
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
  // pdoReqSig with pdoNoOutput (1 + 2), or pdoVerifyOnly (8) in any combination, checks a
  // signature without asking for a pass phrase; the answer is then the signature's verdict.
  // pdoReqSig alone decrypts, and the answer is whether the text came out.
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
    return StatusVerdict(AOwner, Status.DataString(), Err.DataString(), APgpDecodeResult);
  }

  // Decryption: the recipients named for the prompt, then one run that
  // decrypts and verifies.
  const std::int64_t Start = sIn->GetPosition();
  std::vector<std::string> Addresses;
  if (!RecipientAddresses(AOwner, sIn, Start, Addresses)) return false;
  std::string Key;
  for (const std::string &A : Addresses) Key += (Key.empty() ? "" : ", ") + A;
  if (Key.empty()) Key = kUnknownRecipient;
  // Messages with unknown recipients would all share one cache key, so a pass phrase typed for one
  // could be tried on another. They are not cached.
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
  // An empty pass phrase opens no pipe. GnuPG 2 still gets the loopback mode, which keeps its
  // agent from opening a pass-phrase window of its own.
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
  if (Ran)
    ParseGnuPGStatus(Status.DataString(), APgpDecodeResult,
                     [this, AOwner](const std::string &F) { return KeyAddresses(AOwner, F); });
  if (!Ran) {
    DecDigestCache.Remove(Key);
    WipeString(Pass);
    return false;
  }
  // A signature GnuPG cannot check (a stranger's key) fails its run after
  // the text was decrypted: the text is shown, with the signature's state.
  const bool Decrypted = GnuPGDecrypted(Status.DataString(), Code);
  // The window shows gpg's messages only when no text came out; a doubtful signature on a
  // decrypted text is left to the decode result.
  if (!Decrypted) ShowPgpOutputUtf8(AOwner, u"OpenPGP Error", LinesOf(Err.DataString()));
  if (Decrypted && Err.GetSize() > 0 && Caching) {
    DecDigestCache.Add(Key, Pass, kMaxPass, PgpSettings().MinutesDec);
  } else {
    // A failed decryption drops the cached pass phrase, so the next one asks again.
    DecDigestCache.Remove(Key);
  }
  WipeString(Pass);
  return Decrypted;
}

// Answers false only when Run does. A message whose recipients cannot be named is a success with
// an empty list, and Decode then prompts for an unknown recipient. The stream is back at Start
// before any run needs it.
bool TPgpHostGnuPG::RecipientAddresses(TForm *AOwner, TStream *sIn, std::int64_t Start,
                                       std::vector<std::string> &Addresses) {
  // The session key packets stand at the head of the message: their key IDs
  // are read there, and a key listing names their user IDs, so that the
  // message itself passes through GnuPG once.
  constexpr std::int64_t kHead = 65536;
  // The buffer holds what is left of the stream, at most 65536 octets, and none if Start lies
  // behind the end. It is cut below to what was really read.
  std::string Head(static_cast<std::size_t>(std::clamp<std::int64_t>(sIn->GetSize() - Start, 0, kHead)), '\0');
  const std::int64_t Got = Head.empty() ? 0 : sIn->Read(Head.data(), static_cast<std::int64_t>(Head.size()));
  Head.resize(static_cast<std::size_t>(std::max<std::int64_t>(Got, 0)));
  sIn->SetPosition(Start);
  bool Complete = false;
  std::vector<std::string> Ids = GnuPGRecipientKeyIds(Head, Complete);
  int Code = -1;
  TMemoryStream Err;
  if (!Complete) {
    // Not read here: GnuPG lists the recipients from the whole message.
    TPgpRun Trial;
    Trial.Args = BaseArgs();
    Append(Trial.Args, {"--list-only", "--decrypt"});
    Trial.StdIn = sIn;
    Trial.StdErr = &Err;
    // Parsed is true because the addresses are picked out of gpg's messages. The exit code is
    // ignored, as only the list is wanted.
    const bool Ran = Run(AOwner, Trial, Code, true);
    sIn->SetPosition(Start);
    if (!Ran) return false;
    Addresses = GnuPGMessageAddresses(Err.DataString());
    return true;
  }
  // In OpenPGP a key ID of zeros stands for a recipient who is not named, and no key can be looked
  // up by it.
  Ids.erase(std::remove(Ids.begin(), Ids.end(), std::string(16, '0')), Ids.end());
  Addresses.clear();
  if (Ids.empty()) return true;
  TMemoryStream Out;
  TPgpRun R;
  R.Args = BaseArgs();
  Append(R.Args, {"--with-colons", "--fixed-list-mode", "--list-keys", "--"});
  for (const std::string &Id : Ids) R.Args.push_back(Id);
  R.StdOut = &Out;
  R.StdErr = &Err;
  // The exit code is not examined: a recipient whose key is not in the keyring can make gpg report
  // an error although the other keys are listed.
  if (!Run(AOwner, R, Code, true)) return false;
  // Each key by its first user ID, as GnuPG's own report of the recipients names it.
  std::string Named;
  bool Want = false;
  for (const std::string &Line : LinesOf(Out.DataString())) {
    const std::vector<std::string> F = Split(Line, ':');
    if (F.empty()) continue;
    // Want is set by each "pub" line and cleared by the first "uid" after it, so a key with three
    // user IDs contributes one.
    if (F[0] == "pub") Want = true;
    if (F[0] == "uid" && Want && F.size() > 9) {
      std::string U = F[9];
      UnescapeBackslashHexA(U);
      // The user IDs are put on lines of their own so that GnuPGMessageAddresses can pick out,
      // sort and merge the addresses as it does with gpg's messages.
      Named += "\"" + U + "\"\n";
      Want = false;
    }
  }
  Addresses = GnuPGMessageAddresses(Named);
  return true;
}

std::vector<std::string> TPgpHostGnuPG::KeyAddresses(TForm *AOwner, const std::string &Fingerprint) {
  // Only hexadecimal digits are let through, so that the argument can name nothing but a key, not
  // a search for a user ID.
  if (Fingerprint.empty() ||
      !std::all_of(Fingerprint.begin(), Fingerprint.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); }))
    return {};
  TMemoryStream Out;
  TPgpRun R;
  R.Args = BaseArgs();
  Append(R.Args, {"--with-colons", "--fixed-list-mode", "--list-keys", "--"});
  R.Args.push_back(Fingerprint);
  R.StdOut = &Out;
  int Code = -1;
  // A failed lookup gives no addresses. For a message with one signature ParseGnuPGStatus then
  // ends in gssSenderMismatch, provided that sender addresses were given.
  if (!Run(AOwner, R, Code, true) || Code != 0) return {};
  return GnuPGUserIdAddresses(Out.DataString());
}

// Expects the public listing before the secret one: "pub" and "sub" lines fill Usable, and a "sec"
// or "ssb" key is accepted only if its ID is already there. The result keeps the order of the
// secret listing, which matters because the user's choice is remembered as an index.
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
  // Accepts the current secret key if it can sign ('s' among its capabilities), is usable and is
  // not in the list yet. The last test keeps a key with several user IDs from appearing once for
  // each; the first user ID stays.
  auto Consider = [&] {
    if (Caps.find('s') == std::string::npos) return;
    if (std::find(Usable.begin(), Usable.end(), Id) == Usable.end()) return;
    if (std::any_of(R.begin(), R.end(), [&](const TGnuPGSigningKey &k) { return k.KeyId == Id; })) return;
    std::u16string Date;
    char *End = nullptr;
    // A creation field that is a number throughout counts as seconds and goes through KeyDate.
    // Anything else, such as a date already written out, is shown as it is.
    const long long Secs = std::strtoll(Created.c_str(), &End, 10);
    if (!Created.empty() && End && *End == 0 && Secs > 0)
      Date = GnuPGDialogs().KeyDate(Secs);
    else
      Date = Utf8ToUtf16(Created);
    std::string U = Uid;
    UnescapeBackslashHexA(U);
    TGnuPGSigningKey K;
    K.KeyId = Id;
    // Of a key ID with 16 digits the last eight are shown: "0123456789ABCDEF" gives "89ABCDEF",
    // then date, user ID and algorithm with length, such as "RSA/2048".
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
      // The first letter of the validity shuts out disabled (d), expired (e), invalid (i) and
      // revoked (r) keys. An empty field does not make a key usable either.
      if (!V.empty() && std::string("deir").find(V[0]) == std::string::npos) Usable.push_back(F[4]);
    } else if (Type == "sec" || Type == "ssb") {
      Len = F[2];
      Alg = F[3];
      Id = F[4];
      Created = F[5];
      Caps = F.size() > 11 ? F[11] : std::string();
      if (Type == "sec") {
        // A primary key waits for its "uid" line before it is considered, so the user ID of the
        // key before it must go. A subkey follows the user IDs and is considered at once under the
        // last one.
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
  // The order of the two listings matters: ParseSigningKeys needs the public keys with their
  // validity before it meets the secret ones.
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
    // The choice made last time for this sender is preselected, unless the list has become too
    // short for it.
    for (const auto &E : EmailItemIndices)
      if (E.first == Sender && E.second < int(Keys.size())) Index = E.second;
    std::u16string Typed;
    const std::u16string Label = Replace(u"Pick one of %d keys", u"%d", Utf8ToUtf16(std::to_string(Keys.size())));
    if (!GnuPGDialogs().PassphraseInput(AOwner, Label, Lines, Index, Typed)) return false;
    if (Index < 0 || Index >= int(Keys.size())) return false;
    // The old entry goes before the new one is added, so each sender has one remembered index.
    EmailItemIndices.erase(std::remove_if(EmailItemIndices.begin(), EmailItemIndices.end(),
                                          [&](const auto &E) { return E.first == Sender; }),
                           EmailItemIndices.end());
    EmailItemIndices.emplace_back(Sender, Index);
    KeyId = Keys[static_cast<std::size_t>(Index)].KeyId;
    PassPhrase = Utf16ToUtf8(Typed).substr(0, kMaxPass);
    std::fill(Typed.begin(), Typed.end(), u'\0');
    return true;
  }
  // With one key its description stands in the prompt, and without any the sender's address does.
  const std::u16string Name =
      Keys.empty() ? DecodeUtf8OrAnsi(Sender) : TrimW(DecodeUtf8OrAnsi(Keys.front().Display));
  std::u16string Typed;
  if (!QueryPassword(kPassCaption, Replace(kPassPrompt, u"%s", Name), Typed, int(kMaxPass), kPassHelpContext, 0))
    return false;
  // When no usable key was listed, the exact address goes to gpg, which then finds a key itself or
  // reports the error.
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
  // The guard is set before the file is written, so each return below removes it, the one after a
  // failed write included. SigFile is declared earlier and therefore outlives the reference held
  // here.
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
  // The signature goes through a file because standard input, named by "-", carries the signed
  // bytes.
  Append(R.Args, {"--status-fd", "\002", "--verify", SigFile.c_str(), "-"});
  R.StdIn = sSigned;
  R.Status = &Status;
  R.StdErr = &Err;
  if (!Run(AOwner, R, Code, false)) return false;
  return StatusVerdict(AOwner, Status.DataString(), Err.DataString(), APgpDecodeResult);
}

bool TPgpHostGnuPG::StatusVerdict(TForm *AOwner, const std::string &StatusText, const std::string &ErrText,
                                  TPgpDecodeResult *APgpDecodeResult) {
  // GnuPG's exit code says only whether a signature matched; the status
  // lines say whose key made it, whether that key holds and whether it is
  // the sender's. The window's title and the result come from them alone.
  TPgpDecodeResult Own;
  // Without a result from the caller a local one takes its place, so that the state can still be
  // read back. It holds no sender addresses, and the sender is then not compared.
  TPgpDecodeResult *Result = APgpDecodeResult ? APgpDecodeResult : &Own;
  ParseGnuPGStatus(StatusText, Result, [this, AOwner](const std::string &F) { return KeyAddresses(AOwner, F); });
  auto *G = dynamic_cast<TSignVerifyResultGnuPG *>(Result->Signature.get());
  // No signature in the status lines means gssNotChecked and so the answer false.
  const TGnuPGSigState State = G ? G->State : gssNotChecked;
  ShowPgpOutputUtf8(AOwner, GnuPGSigStateText(State), LinesOf(ErrText));
  return State == gssValid;
}

bool TPgpHostGnuPG::DetachSign(TStream *sIn, TStream *sOut, TForm *AOwner, const TPgpAddressList *SenderEmails,
                               std::string &HashName) {
  // Cleared first, so that a failure before gpg reports a hash does not leave an old name with the
  // caller.
  HashName.clear();
  return EncodeRun(sIn, sOut, AOwner, SenderEmails, nullptr, peoSign, nullptr, &HashName);
}

bool TPgpHostGnuPG::EncodeRun(TStream *sIn, TStream *sOut, TForm *AOwner, const TPgpAddressList *SenderEmails,
                              const TPgpAddressList *RecipientEmails, TPgpEncodeOptions Options,
                              const TPgpAddressList *HiddenRecipientEmails, std::string *DetachedHash) {
  // A non-null DetachedHash selects a detached signature and switches encryption off, as such a
  // signature is made of the text alone.
  const bool Sign = (Options & peoSign) != 0, Encrypt = (Options & peoEncrypt) != 0 && !DetachedHash;
  if (!Sign && !Encrypt) return false;
  TPgpRun R;
  R.Args = BaseArgs();
  std::string Sender, KeyId, Pass;
  if (Sign) {
    if (!SenderEmails || SenderEmails->empty()) return false;
    Sender = BareSender(SenderEmails->front());
    KeyId = ExactAddress(Sender);
    // A cache hit brings the pass phrase and also the key ID stored with it, so a sender with
    // several keys is not asked to choose again. Otherwise KeyId starts as the sender's address,
    // and SelectGnuPGSigningKey fills it in.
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
  // The status lines are collected only here, as they are needed just for the name of the hash.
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
  // Messages at exit code 0 are shown as a warning, and the call still succeeds.
  if (Code == 0 && Err.GetSize() > 0) ShowPgpOutputUtf8(AOwner, u"Warning", LinesOf(Err.DataString()));
  if (Code != 0) ShowPgpOutputUtf8(AOwner, u"OpenPGP Error", LinesOf(Err.DataString()));
  if (Sign) {
    // A pass phrase is kept only after a run that succeeded without any message. A warning is
    // enough to drop the entry, and the user is asked again next time.
    if (Code == 0 && Err.GetSize() == 0 && PgpSettings().CacheSig)
      SigDigestCache.Add(Sender, Pass, kMaxPass, PgpSettings().MinutesSig, KeyId);
    else
      SigDigestCache.Remove(Sender);
  }
  WipeString(Pass);
  if (Code != 0) return false;
  if (DetachedHash) {
    *DetachedHash = GnuPGCreatedHash(Status.DataString());
    // The caller needs the hash name for the header of the signed part, so a signature without one
    // is a failure although sOut has already been written.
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
  // The window opens after success too, since gpg's messages tell which keys were imported.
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
  // Exit code 0 with no output means that no key matched; that is shown as a warning and answered
  // with an empty string.
  if (Code == 0 && Out.GetSize() > 0) return Rest(Out);
  ShowPgpOutputUtf8(AOwner, Code != 0 ? u"OpenPGP Error" : u"Warning", LinesOf(Err.DataString()));
  return {};
}

bool TPgpHostGnuPG::KeyMgr(TForm *AOwner) {
  const std::u16string Line = TrimW(PgpSettings().KeyManager);
  if (Line.empty()) {
    // The retry needs a setting that is no longer empty, so the inner call goes past this branch
    // and cannot ask again without end.
    if (AskOkCancelWarning(u"The external key manager application for GnuPG is not specified.\r\n\r\nPlease "
                           u"specify the path to the .EXE file of the Key Manager in the preferences dialogue.") &&
        Config(AOwner) && !TrimW(PgpSettings().KeyManager).empty())
      KeyMgr(AOwner);
    return false;
  }
  std::vector<std::string> Args;
  // The first part of the command line is looked up as the program, and the rest become its
  // arguments. A line that cannot be split, a program that is not found and a failed start all end
  // in the same error box.
  const bool Split = SplitCommandLine(Utf16ToUtf8(Line), Args) && !Args.empty();
  const std::string Path = Split ? SearchExeOnPath(Args[0]) : std::string();
  if (!Path.empty() && SpawnProcess(Path, std::vector<std::string>(Args.begin() + 1, Args.end()))) return true;
  ErrorBox(u"The key manager could not be started.\r\n\r\n" + Line);
  return false;
}

bool TPgpHostGnuPG::Config(TForm *AOwner) { return GnuPGDialogs().Preferences(AOwner); }
