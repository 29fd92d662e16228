#include "security/openpgp/pgp_host.h"

#include <array>

#include "config/security_settings.h"
#include "config/workplace_settings.h"
#include "foundation/file_streams.h"
#include "foundation/message_boxes.h"
#include "foundation/text_reader.h"
#include "foundation/text_utils.h"
#include "model/security_objects.h"
#include "msgformat/address_lists.h"
#include "foundation/charsets.h"
#include "platform/utf.h"
#include "security/openpgp/pgp_host_cmdln.h"
#include "security/openpgp/pgp_host_gnupg.h"
#include "security/openpgp/pgp_host_plugins.h"
#include "security/openpgp/pgp_host_sdk.h"
#include "security/openpgp/pgp_host_varo.h"

const char16_t *const kNotPgpMessage = u"This is not a OpenPGP message";
const char16_t *const kNotPgpSigned = u"This message is not OpenPGP signed";
const char16_t *const kPgpNoHiddenRecipients =
    u"The chosen OpenPGP implementation cannot encrypt to Bcc recipients without naming them to every "
    u"recipient. Remove the Bcc recipients or send them separate messages.";
const char16_t *const kPgpNoDetachedSignature =
    u"The chosen OpenPGP implementation cannot sign this message as PGP/MIME: the text it signed differs "
    u"from the message (for example in blanks at line ends). Sign the message without PGP/MIME, or choose "
    u"GnuPG as the OpenPGP implementation.";

TPgpDecodeResult::TPgpDecodeResult() = default;
TPgpDecodeResult::~TPgpDecodeResult() = default;

namespace {

// A place of the list whose back end has not been plugged in: never available.
class TPgpHostAbsent : public TPgpHostAbstract {
public:
  explicit TPgpHostAbsent(TPgpCapabilities ACaps) : fCaps(ACaps) {}
  bool Decode(TStream *, TStream *, TForm *, TPgpDecodeResult *, TPgpDecodeOptions) override { return false; }
  bool Encode(TStream *, TStream *, TForm *, const TPgpAddressList *, const TPgpAddressList *, TPgpEncodeOptions,
              const TPgpAddressList *) override {
    return false;
  }
  bool CheckAvail() override { return false; }
  bool Init() override { return false; }
  bool AddKeys(TStream *, TForm *) override { return false; }
  bool KeyMgr(TForm *) override { return false; }
  bool Config(TForm *) override { return false; }
  std::string ArmoredPubkeyA(TForm *, const std::string &) override { return {}; }
  TPgpCapabilities Capabilities() override { return fCaps; }

private:
  TPgpCapabilities fCaps;
};

struct THostList {
  bool Made = false;
  std::array<std::unique_ptr<TPgpHostAbstract>, kPgpHostCount> Hosts;
};

// Never destroyed by itself: the hosts are freed when this unit ends (below),
// and a host may still reach the list while it is freed.
THostList &Hosts() {
  static auto *L = new THostList;
  return *L;
}

// The rest of a stream from its position.
std::string ReadRest(TStream *S) {
  std::string R;
  if (!S) return R;
  const std::int64_t Left = S->GetSize() - S->GetPosition();
  if (Left <= 0) return R;
  R.resize(static_cast<std::size_t>(Left));
  R.resize(static_cast<std::size_t>(S->Read(R.data(), Left)));
  return R;
}

bool WriteAll(TStream *S, const std::string &Data) {
  if (!S) return true;
  if (Data.empty()) return true;
  return S->Write(Data.data(), static_cast<std::int64_t>(Data.size())) == static_cast<std::int64_t>(Data.size());
}

std::string ArmorLine(const char *Kind, const char *Label) {
  return std::string("-----") + Kind + " PGP " + Label + "-----";
}

}  // namespace

// ---- TpgpHostSDK ----

bool TpgpHostSDK::Encode(TStream *sIn, TStream *sOut, TForm *AOwner, const TPgpAddressList *,
                         const TPgpAddressList *RecipientEmails, TPgpEncodeOptions Options,
                         const TPgpAddressList *HiddenRecipientEmails) {
  std::vector<std::string> Rcpts;
  if (RecipientEmails) Rcpts = *RecipientEmails;
  // The buffer back ends encrypt to a plain list: hidden ones only reach a
  // host that offers pcHideRecipients, which these do not.
  (void)HiddenRecipientEmails;
  const std::string Source = ReadRest(sIn);
  std::string Dest;
  const int Code = PGPEncode(AOwner, Rcpts, (Options & peoEncrypt) != 0, (Options & peoSign) != 0,
                             (Options & peoCompress) != 0, Source, Dest);
  if (Code != 0) return false;
  return WriteAll(sOut, Dest);
}

bool TpgpHostSDK::Decode(TStream *sIn, TStream *sOut, TForm *AOwner, TPgpDecodeResult *APgpDecodeResult,
                         TPgpDecodeOptions Options) {
  const std::string Source = ReadRest(sIn);
  if (Source.empty()) return false;
  std::string Dest;
  const int Code = PGPDecode(AOwner, Source, Dest, (Options & pdoReqSig) ? 1 : 0, APgpDecodeResult);
  if (Code == 0 && Dest == Source) {
    // The back end passed the text through: nothing of OpenPGP in it.
    ErrorBox((Options & pdoReqSig) ? kNotPgpSigned : kNotPgpMessage);
    return false;
  }
  if (Options & pdoNoOutput) return Code == 0;
  return Code == 0 && WriteAll(sOut, Dest);
}

bool TpgpHostSDK::AddKeys(TStream *sIn, TForm *AOwner) { return pgpAddKey(AOwner, ReadRest(sIn)) == 0; }

// ---- the host list ----

void CreatePgpHosts() {
  THostList &L = Hosts();
  if (L.Made) return;
  L.Made = true;
  // The order is what "PGP Mode" stores: own engine, PGP command line, the
  // two plug-in libraries, GnuPG, PGP SDK.
  const std::array<TPgpCapabilities, kPgpHostCount> Caps = {
      kAllPgpCapabilities,
      PgpCap(pcGetPubkey) | PgpCap(pcSmartMatch),
      PgpCap(pcKeyMgr) | PgpCap(pcConfig),
      PgpCap(pcKeyMgr) | PgpCap(pcConfig),
      PgpCap(pcGetPubkey) | PgpCap(pcConfig) | PgpCap(pcHideRecipients),
      PgpCap(pcReqSig) | PgpCap(pcRetSigners) | PgpCap(pcGetPubkey) | PgpCap(pcKeyMgr) | PgpCap(pcConfig),
  };
  for (int i = 0; i < kPgpHostCount; ++i) {
    if (L.Hosts[static_cast<std::size_t>(i)]) continue;  // a back end plugged in before the list was made
    if (i == 0)
      L.Hosts[0] = std::make_unique<TPgpHostVaro>();
    else if (i == 1)
      L.Hosts[1] = std::make_unique<TPgpHostCmdLn>();
    else if (i == 2)
      L.Hosts[2] = std::make_unique<TPGPHostV553>();
    else if (i == 3)
      L.Hosts[3] = std::make_unique<TPGPHostV60>();
    else if (i == 4)
      L.Hosts[4] = std::make_unique<TPgpHostGnuPG>();
    else if (i == 5)
      L.Hosts[5] = std::make_unique<TPGPHost678>();
    else
      L.Hosts[static_cast<std::size_t>(i)] = std::make_unique<TPgpHostAbsent>(Caps[static_cast<std::size_t>(i)]);
  }
}

TPgpHostAbstract *PgpHostAt(int Index) {
  CreatePgpHosts();
  if (Index < 0 || Index >= kPgpHostCount) return nullptr;
  return Hosts().Hosts[static_cast<std::size_t>(Index)].get();
}

void SetPgpHost(int Index, std::unique_ptr<TPgpHostAbstract> Host) {
  if (Index < 0 || Index >= kPgpHostCount) return;
  Hosts().Hosts[static_cast<std::size_t>(Index)] = std::move(Host);
  if (!Hosts().Hosts[static_cast<std::size_t>(Index)]) {
    // An emptied place gets its default back when the list is made again.
    Hosts().Made = false;
  }
}

void FreePgpHosts() {
  THostList &L = Hosts();
  for (auto &H : L.Hosts) H.reset();
  L.Made = false;
}

std::function<int()> &PgpModeSource() {
  static std::function<int()> F = [] { return WorkplaceSettings().PGPMode; };
  return F;
}

// ---- entry points ----

bool GetActivePgpHost(TPgpHostAbstract *&Host) {
  Host = nullptr;
  TPgpHostAbstract *H = PgpHostAt(PgpModeSource()());
  if (!H || !H->CheckAvail() || !H->Init()) return false;
  Host = H;
  return true;
}

bool HasPgpBlockLine(const std::vector<std::string> &Lines, unsigned Mask) {
  static const std::array<std::string, 5> Prefixes = {
      "-----BEGIN PGP PUBLIC", "-----BEGIN PGP PRIVATE", "-----BEGIN PGP SECRET", "-----BEGIN PGP MESSAGE",
      "-----BEGIN PGP SIGNED MESSAGE"};
  for (const std::string &L : Lines) {
    if (L.size() <= 10 || L[0] != '-' || L[1] != '-') continue;
    for (std::size_t b = 0; b < Prefixes.size(); ++b)
      if ((Mask & (1u << b)) && L.compare(0, Prefixes[b].size(), Prefixes[b]) == 0) return true;
  }
  return false;
}

std::string PgpArmorBody(const std::string &Data) {
  static const char kB64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  auto Encode = [](const unsigned char *p, std::size_t n) {
    std::string R;
    for (std::size_t i = 0; i < n; i += 3) {
      const std::uint32_t v = (std::uint32_t(p[i]) << 16) | (i + 1 < n ? std::uint32_t(p[i + 1]) << 8 : 0u) |
                              (i + 2 < n ? std::uint32_t(p[i + 2]) : 0u);
      R += kB64[(v >> 18) & 63];
      R += kB64[(v >> 12) & 63];
      R += i + 1 < n ? kB64[(v >> 6) & 63] : '=';
      R += i + 2 < n ? kB64[v & 63] : '=';
    }
    return R;
  };
  const auto *p = reinterpret_cast<const unsigned char *>(Data.data());
  const std::string B = Encode(p, Data.size());
  std::string R;
  for (std::size_t i = 0; i < B.size(); i += 64) R += B.substr(i, 64) + "\r\n";
  // CRC-24 of the data (initial value 0xB704CE, generator 0x1864CFB).
  std::uint32_t crc = 0xB704CEu;
  for (unsigned char c : Data) {
    crc ^= std::uint32_t(c) << 16;
    for (int k = 0; k < 8; ++k) {
      crc <<= 1;
      if (crc & 0x1000000u) crc ^= 0x1864CFBu;
    }
  }
  crc &= 0xFFFFFFu;
  const unsigned char c3[3] = {static_cast<unsigned char>(crc >> 16), static_cast<unsigned char>(crc >> 8),
                               static_cast<unsigned char>(crc)};
  R += "=" + Encode(c3, 3);
  return R;
}

bool PgpImportKeys(TStream *Stream, TForm *AOwner) {
  TPgpHostAbstract *H = nullptr;
  if (!Stream || !GetActivePgpHost(H)) return false;
  const std::int64_t Pos = Stream->GetPosition();
  std::vector<std::string> Lines;
  if (!ReadStreamLinesA(Stream, Lines)) Lines = {"?"};
  Stream->SetPosition(Pos);
  if (HasPgpBlockLine(Lines, 7)) return H->AddKeys(Stream, AOwner);
  // Anything else is taken as binary key material.
  const std::string Body = PgpArmorBody(ReadRest(Stream));
  Stream->SetPosition(Pos);
  std::string Text = ArmorLine("BEGIN", "PUBLIC KEY BLOCK") + "\r\nVersion: 2.6\r\n";
  const std::u16string &Comment = PgpSettings().CommentBlock;
  if (!Comment.empty()) Text += "Comment: " + Utf16ToUtf8(Comment) + "\r\n";
  Text += "\r\n" + Body + "\r\n" + ArmorLine("END", "PUBLIC KEY BLOCK");
  TMemoryStream M(std::move(Text));
  M.SetPosition(0);
  return H->AddKeys(&M, AOwner);
}

std::unique_ptr<TPgpAddressList> BareAddressList(const TPgpAddressList *List) {
  if (!List) return nullptr;
  auto R = std::make_unique<TPgpAddressList>();
  for (const std::string &E : *List) {
    std::u16string Name, Addr;
    SplitAddressW(DecodeUtf8OrAnsi(E), Name, Addr);
    R->push_back(Utf16ToUtf8(Addr));
  }
  return R;
}

namespace {

// The Bcc rule: a host that hides recipients gets them; any other host is
// refused when there are some (with the message), so no Bcc address lands in
// the copy every recipient sees.
bool BccAllowed(TPgpHostAbstract *H, const TPgpAddressList *BccEmails, bool Encrypt) {
  if (!Encrypt || !BccEmails || BccEmails->empty()) return true;
  if (H->Capabilities() & PgpCap(pcHideRecipients)) return true;
  ErrorBox(kPgpNoHiddenRecipients);
  return false;
}

}  // namespace

bool PgpEncodeStream(TStream *sIn, TStream *sOut, const TPgpAddressList *SenderEmails,
                     const TPgpAddressList *RecipientEmails, const TPgpAddressList *BccEmails, bool Encrypt,
                     bool Sign, bool Extra, TForm *AOwner) {
  if (!Encrypt && !Sign) return false;
  TPgpHostAbstract *H = nullptr;
  if (!GetActivePgpHost(H)) return false;
  if (!BccAllowed(H, BccEmails, Encrypt)) return false;
  TPgpEncodeOptions Options = 0;
  if (Encrypt) Options |= peoEncrypt;
  if (Sign) Options |= peoSign;
  if (Extra) Options |= peoCompress;
  const TPgpAddressList *Hidden = Encrypt && BccEmails && !BccEmails->empty() ? BccEmails : nullptr;
  if (H->Capabilities() & PgpCap(pcSmartMatch))
    return H->Encode(sIn, sOut, AOwner, SenderEmails, RecipientEmails, Options, Hidden);
  auto S = BareAddressList(SenderEmails);
  auto R = BareAddressList(RecipientEmails);
  auto B = BareAddressList(Hidden);
  return H->Encode(sIn, sOut, AOwner, S.get(), R.get(), Options, B.get());
}

std::string PgpHashAlgorithmName(int Algorithm) {
  switch (Algorithm) {
    case 1: return "md5";
    case 2: return "sha1";
    case 3: return "ripemd160";
    case 8: return "sha256";
    case 9: return "sha384";
    case 10: return "sha512";
    case 11: return "sha224";
    case 12: return "sha3-256";
    case 14: return "sha3-512";
    default: return {};
  }
}

bool PgpDetachedFromClearSigned(const std::string &ClearSigned, const std::string &Body, std::string &Signature,
                                std::string &HashName) {
  Signature.clear();
  HashName.clear();
  std::vector<std::string> Lines;
  for (std::size_t Pos = 0; Pos < ClearSigned.size();) {
    std::size_t End = ClearSigned.find('\n', Pos);
    if (End == std::string::npos) End = ClearSigned.size();
    std::string Line = ClearSigned.substr(Pos, End - Pos);
    if (!Line.empty() && Line.back() == '\r') Line.pop_back();
    Lines.push_back(std::move(Line));
    Pos = End + 1;
  }
  std::size_t i = 0;
  while (i < Lines.size() && Lines[i] != "-----BEGIN PGP SIGNED MESSAGE-----") ++i;
  if (i == Lines.size()) return false;
  std::string Hash = "md5";
  for (++i; i < Lines.size() && !Lines[i].empty(); ++i)
    if (Lines[i].size() > 5 && LowerCaseAsciiA(Lines[i].substr(0, 5)) == "hash:") {
      Hash = LowerCaseAsciiA(TrimA(Lines[i].substr(5)));
      // One signature has one hash: a list of several is not taken apart.
      if (Hash.find(',') != std::string::npos) return false;
    }
  if (i == Lines.size()) return false;
  // The signed text: the lines up to the signature block, dash escapes
  // removed, joined with CR LF; the line end before the block is not part of it.
  std::string Text;
  bool First = true;
  for (++i; i < Lines.size() && Lines[i] != "-----BEGIN PGP SIGNATURE-----"; ++i) {
    const std::string &L = Lines[i];
    if (!First) Text += "\r\n";
    First = false;
    Text += L.rfind("- ", 0) == 0 ? L.substr(2) : L;
  }
  if (i == Lines.size() || Text != Body) return false;
  for (; i < Lines.size(); ++i) {
    Signature += Lines[i] + "\r\n";
    if (Lines[i] == "-----END PGP SIGNATURE-----") break;
  }
  if (i == Lines.size()) {
    Signature.clear();
    return false;
  }
  HashName = Hash;
  return true;
}

bool PgpDetachSignStream(TStream *sIn, TStream *sOut, const TPgpAddressList *SenderEmails, std::string &HashName,
                         TForm *AOwner) {
  HashName.clear();
  if (!sIn || !sOut) return false;
  TPgpHostAbstract *H = nullptr;
  if (!GetActivePgpHost(H)) return false;
  std::unique_ptr<TPgpAddressList> Bare;
  if (!(H->Capabilities() & PgpCap(pcSmartMatch))) {
    Bare = BareAddressList(SenderEmails);
    SenderEmails = Bare.get();
  }
  if (H->Capabilities() & PgpCap(pcDetachSign)) return H->DetachSign(sIn, sOut, AOwner, SenderEmails, HashName);
  std::string Body(static_cast<std::size_t>(sIn->GetSize() - sIn->GetPosition()), '\0');
  if (!Body.empty()) sIn->ReadBuffer(Body.data(), static_cast<std::int64_t>(Body.size()));
  // Hosts differ in the last line end: some sign it and write one more before
  // the signature block, others take the line end before the block as the
  // end of the text, so the body's own last one needs one more line after it.
  std::string Signature;
  for (const std::string &Input : {Body, Body + "\r\n"}) {
    TMemoryStream In(Input), Out;
    if (!H->Encode(&In, &Out, AOwner, SenderEmails, nullptr, peoSign, nullptr)) return false;
    if (PgpDetachedFromClearSigned(Out.DataString(), Body, Signature, HashName)) break;
    // Only a text that lost the body's last line end is worth a second run.
    const std::string &Text = Out.DataString();
    const bool LostLineEnd = Body.size() >= 2 && Body.compare(Body.size() - 2, 2, "\r\n") == 0 && Input == Body;
    std::string Ignored, IgnoredHash;
    if (!LostLineEnd ||
        !PgpDetachedFromClearSigned(Text, Body.substr(0, Body.size() - 2), Ignored, IgnoredHash)) {
      ErrorBox(kPgpNoDetachedSignature);
      return false;
    }
  }
  if (Signature.empty()) {
    ErrorBox(kPgpNoDetachedSignature);
    return false;
  }
  sOut->WriteBuffer(Signature.data(), static_cast<std::int64_t>(Signature.size()));
  return true;
}

bool PgpEncodeLines(std::vector<std::string> &Lines, const TPgpAddressList *SenderEmails,
                    const TPgpAddressList *RecipientEmails, const TPgpAddressList *BccEmails, bool Encrypt,
                    bool Sign, bool Extra, TForm *AOwner) {
  // The edited text is one text for everybody and cannot be split into
  // copies: PgpEncodeStream refuses Bcc recipients a host cannot hide.
  std::string Text;
  for (const std::string &L : Lines) Text += L + "\r\n";
  TMemoryStream In(std::move(Text)), Out;
  if (!PgpEncodeStream(&In, &Out, SenderEmails, RecipientEmails, BccEmails, Encrypt, Sign, Extra, AOwner))
    return false;
  Out.SetPosition(0);
  std::vector<std::string> R;
  if (!ReadStreamLinesA(&Out, R)) return false;
  Lines = std::move(R);
  return true;
}

bool PgpDecodeStream(TStream *sIn, TStream *sOut, TPgpDecodeResult *APgpDecodeResult, TPgpDecodeOptions Options,
                     TForm *AOwner) {
  TPgpHostAbstract *H = nullptr;
  if (!GetActivePgpHost(H)) return false;
  if (Options & pdoNoOutput) return H->Decode(sIn, nullptr, AOwner, APgpDecodeResult, Options);
  if (sOut) return H->Decode(sIn, sOut, AOwner, APgpDecodeResult, Options);
  // No output asked for, yet the host writes one: kept in memory for the
  // call (no plaintext in a temporary file) and dropped.
  TMemoryStream Dropped;
  const bool R = H->Decode(sIn, &Dropped, AOwner, APgpDecodeResult, Options);
  std::string &D = const_cast<std::string &>(Dropped.DataString());
  std::fill(D.begin(), D.end(), '\0');
  return R;
}

bool PgpVerifyDetachedStream(TStream *sSigned, const std::string &Signature, TPgpDecodeResult *APgpDecodeResult,
                             TForm *AOwner, bool &Supported) {
  Supported = false;
  TPgpHostAbstract *H = nullptr;
  if (!GetActivePgpHost(H) || !(H->Capabilities() & PgpCap(pcVerifyDetached))) return false;
  Supported = true;
  return H->VerifyDetached(sSigned, Signature, AOwner, APgpDecodeResult);
}

bool PgpKeyMgr(TForm *AOwner) {
  TPgpHostAbstract *H = nullptr;
  return GetActivePgpHost(H) && H->KeyMgr(AOwner);
}

bool PgpConfig(TForm *AOwner) {
  TPgpHostAbstract *H = nullptr;
  return GetActivePgpHost(H) && H->Config(AOwner);
}

std::string PgpGetArmoredPubKey(TForm *AOwner, const std::string &AID) {
  TPgpHostAbstract *H = nullptr;
  if (!GetActivePgpHost(H)) return {};
  return H->ArmoredPubkeyA(AOwner, AID);
}

std::function<bool(TForm *AOwner)> &PgpImplementationChooser() {
  static std::function<bool(TForm *)> F = [](TForm *) { return false; };
  return F;
}

bool SelectPgpImplementation(TForm *AOwner) {
  CreatePgpHosts();
  return PgpImplementationChooser()(AOwner);
}

namespace {

// The hosts end with the program's units (host 0 shuts its engine down).
struct THostsAtExit {
  ~THostsAtExit() { FreePgpHosts(); }
} gHostsAtExit;

}  // namespace
