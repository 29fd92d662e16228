/*
 * Implements the PGP host that works through a replaceable set of SDK components instead of
 * plug-in libraries. The methods fetch the shared components anew from PgpSdkComponents and mostly
 * answer false or empty when there are none. Streams are read whole into strings, passed to the
 * components, and the result is written to the output stream. CheckAvail only looks for the
 * product's files, while Init starts the components and the destructor finalizes them.
 */
#include "security/openpgp/pgp_host_sdk.h"

#include <algorithm>

#include "foundation/charsets.h"
#include "foundation/message_boxes.h"
#include "foundation/report_except.h"
#include "foundation/text_utils.h"
#include "msgformat/address_lists.h"
#include "platform/pipe_runner.h"
#include "platform/utf.h"

namespace {

std::string ReadRestOf(TStream *S) {
  if (!S) return {};
  // Reads from the current position, not from the start. A null stream or one already at its end
  // gives an empty string, which the callers treat as a failure.
  const std::int64_t Left = S->GetSize() - S->GetPosition();
  return Left > 0 ? S->ReadString(Left) : std::string();
}

std::vector<std::string> LinesOf(const std::string &Text) {
  std::vector<std::string> R;
  std::size_t Start = 0;
  // The test is <= so that text ending in a line feed yields a last empty line: "a\r\nb\n" gives
  // "a", "b" and "", and empty text gives one empty line.
  while (Start <= Text.size()) {
    std::size_t End = Text.find('\n', Start);
    if (End == std::string::npos) End = Text.size();
    std::string L = Text.substr(Start, End - Start);
    if (!L.empty() && L.back() == '\r') L.pop_back();
    R.push_back(std::move(L));
    if (End == Text.size()) break;
    Start = End + 1;
  }
  return R;
}

std::string JoinWithCommas(const TPgpAddressList *L) {
  std::string R;
  if (L)
    for (const std::string &E : *L) R += (R.empty() ? "" : ",") + E;
  return R;
}

}  // namespace

std::shared_ptr<TPgpSdkComponents> &PgpSdkComponents() {
  // Holds a null pointer until someone sets it. Callers copy the shared_ptr, so the components
  // stay alive through a call even if the holder is changed meanwhile.
  static auto *C = new std::shared_ptr<TPgpSdkComponents>;
  return *C;
}

std::function<bool(const std::string &)> &PgpSdkFileFound() {
  // The default looks the name up on the search path; the returned reference lets a caller put
  // another test in its place.
  static std::function<bool(const std::string &)> F = [](const std::string &Name) {
    return !SearchExeOnPath(Name).empty();
  };
  return F;
}

std::string StripClearSignArmour(const std::string &Text) {
  const std::vector<std::string> Lines = LinesOf(Text);
  // The first group: the lines after "BEGIN PGP SIGNED MESSAGE" up to the
  // first "BEGIN PGP SIGNATURE", which an "END PGP SIGNATURE" line follows.
  std::size_t Begin = Lines.size(), Sig = Lines.size(), End = Lines.size();
  // An index equal to Lines.size() means "not found yet". The markers are sought strictly in turn,
  // so Sig lies after Begin and the range cut out below is never reversed.
  for (std::size_t i = 0; i < Lines.size(); ++i) {
    if (Begin == Lines.size()) {
      if (Lines[i].rfind("-----BEGIN PGP SIGNED MESSAGE-----", 0) == 0) Begin = i;
    } else if (Sig == Lines.size()) {
      if (Lines[i].rfind("-----BEGIN PGP SIGNATURE-----", 0) == 0) Sig = i;
    } else if (Lines[i].rfind("-----END PGP SIGNATURE-----", 0) == 0) {
      End = i;
      break;
    }
  }
  // Without all three markers the text is returned untouched, so plain decrypted text passes
  // through unchanged.
  if (End == Lines.size()) return Text;
  std::vector<std::string> Body(Lines.begin() + static_cast<std::ptrdiff_t>(Begin) + 1,
                                Lines.begin() + static_cast<std::ptrdiff_t>(Sig));
  // The armour headers ("Hash: ...") up to the empty line, then empty lines.
  std::size_t k = 0;
  while (k < Body.size() && !Body[k].empty()) ++k;
  while (k < Body.size() && Body[k].empty()) ++k;
  std::string R;
  for (std::size_t i = k; i < Body.size(); ++i) {
    std::string L = Body[i];
    // Undoes the dash escaping of clear-signed text: "- -----BEGIN" becomes "-----BEGIN". Only one
    // "- " is removed from a line.
    if (L.rfind("- ", 0) == 0) L.erase(0, 2);
    // Each line ends in CRLF, whatever line ending the input had.
    R += L + "\r\n";
  }
  return R;
}

TPGPHost678::~TPGPHost678() {
  if (AllCompInitialized)
    if (auto C = PgpSdkComponents()) C->Finalize();
}

bool TPGPHost678::CheckAvail() {
  // Only success is remembered; after a failure the files are searched for again at the next call.
  if (IsAvailable) return true;
  static const char *const kFiles[] = {"PGPSDK.dll", "PGP_SDK.dll", "PGPsdkNL.dll", "PGPsdkUI.dll",
                                       "PGPclientLib.dll", "PGPcl.dll", "PGPsc.dll"};
  std::vector<std::string> Found;
  for (const char *F : kFiles)
    if (PgpSdkFileFound()(F)) Found.emplace_back(F);
  auto Has = [&](std::initializer_list<const char *> Set) {
    return std::all_of(Set.begin(), Set.end(),
                       [&](const char *F) { return std::find(Found.begin(), Found.end(), F) != Found.end(); });
  };
  // One complete set is enough. "PGPSDK.dll" with the NL and UI libraries already satisfies the
  // last set, while "PGP_SDK.dll" needs all five names of the second.
  IsAvailable = Has({"PGPSDK.dll", "PGPsdkNL.dll", "PGPsdkUI.dll", "PGPsc.dll"}) ||
                Has({"PGP_SDK.dll", "PGPsdkNL.dll", "PGPsdkUI.dll", "PGPcl.dll", "PGPsc.dll"}) ||
                Has({"PGPSDK.dll", "PGPsdkNL.dll", "PGPsdkUI.dll", "PGPclientLib.dll", "PGPsc.dll"}) ||
                Has({"PGPSDK.dll", "PGPsdkNL.dll", "PGPsdkUI.dll"});
  return IsAvailable;
}

bool TPGPHost678::Init() {
  auto C = PgpSdkComponents();
  // Both outcomes are final for this host. Missing components count as a failure too, so they must
  // be in place before the first Init; a later call does not try again.
  if (!AllCompInitialized && !FatalError) {
    if (C && C->Initialize())
      AllCompInitialized = true;
    else
      FatalError = true;
  }
  return AllCompInitialized;
}

bool TPGPHost678::Decode(TStream *sIn, TStream *sOut, TForm *, TPgpDecodeResult *, TPgpDecodeOptions Options) {
  auto C = PgpSdkComponents();
  if (!C) return false;
  try {
    TPgpSdkComponents::TDecodeSettings S;
    S.ShowSigLog = !(Options & pdoNoOutput);
    S.WantSignature = (Options & pdoReqSig) != 0;
    const std::string Input = ReadRestOf(sIn);
    if (Input.empty()) return false;
    // Starts as the input, so when the components deliver no text the input itself, less any
    // clear-sign armour, is what gets written.
    std::string TextA = Input;
    // Stays true when no signature is reported, so an unsigned message can succeed; a bad
    // signature turns the answer false even with code 0.
    bool Ok = true;
    const int Code = C->DecodeBuffer(
        S, Input, [&](const std::string &Out) { TextA = Out; },
        [&](bool Good) { Ok = Good; });
    const std::string Out = StripClearSignArmour(TextA);
    // Written before the code and the signature are judged, so sOut can hold text although the
    // answer is false.
    if (!Out.empty() && sOut) sOut->Write(Out.data(), static_cast<std::int64_t>(Out.size()));
    return Code == 0 && Ok;
  } catch (const std::exception &E) {
    WriteExLog(u"pgptop", u"6", &E);
    return false;
  }
}

bool TPGPHost678::Encode(TStream *sIn, TStream *sOut, TForm *, const TPgpAddressList *SenderEmails,
                         const TPgpAddressList *RecipientEmails, TPgpEncodeOptions Options, const TPgpAddressList *) {
  auto C = PgpSdkComponents();
  if (!C) return false;
  bool Ok = false;
  try {
    // Finds the keys for a comma-separated address list and keeps the ids of those not disabled,
    // revoked or expired. A null list searches with an empty string.
    auto Usable = [&](const TPgpAddressList *L, std::uint32_t Flags) {
      std::vector<std::string> R;
      for (const auto &K : C->FindKeys(JoinWithCommas(L), Flags))
        if (!K.Disabled && !K.Revoked && !K.Expired) R.push_back(K.HexId);
      return R;
    };
    const std::vector<std::string> Senders = Usable(SenderEmails, 0x2E0006), Rcpts = Usable(RecipientEmails, 0x2E0002);
    PwdCancelled = false;
    TPgpSdkComponents::TEncodeSettings S;
    // The first usable sender key signs. Any usable sender key also turns on encrypting to self.
    if (!Senders.empty()) S.SignKeyID = Senders.front();
    S.EncryptKeyIDs = Rcpts;
    // With no usable recipient key the prompt is set from the start, which also rules out the
    // second attempt below.
    if (Rcpts.empty()) S.KeyDlgPrompt = "Please Add Recipients";
    S.EncryptToSelf = !Senders.empty();
    const std::string Text = ReadRestOf(sIn);
    if (Text.empty()) return false;
    std::string Encoded;
    // Captures S and Encoded by reference, so the second attempt sees the prompt set after the
    // first and fills the same result.
    auto Call = [&] {
      std::u16string Failure;
      // Without peoEncrypt the text is clear-signed, whether or not peoSign is set.
      const int Code = (Options & peoEncrypt)
                           ? C->KeyEncryptBuffer(S, Text, (Options & peoSign) != 0, (Options & peoSmime) != 0,
                                                 Encoded, Failure)
                           : C->ClearSignBuffer(S, Text, (Options & peoSmime) != 0, Encoded, Failure);
      // A failure text is shown at each attempt, so two failed attempts can show two boxes. The
      // text makes the attempt fail even when the code is 0.
      if (!Failure.empty()) ErrorBox(Failure);
      return Code == 0 && Failure.empty();
    };
    Ok = Call();
    // At most two attempts are made: an empty prompt means the first ran with the recipient keys
    // found above.
    if (!Ok && S.KeyDlgPrompt.empty()) {
      // Once more with the recipient dialog of the SDK.
      S.KeyDlgPrompt = "Please Add Recipients";
      Ok = Call();
    }
    if (Ok && !Encoded.empty() && sOut) sOut->Write(Encoded.data(), static_cast<std::int64_t>(Encoded.size()));
  } catch (const std::exception &E) {
    WriteExLog(u"pgptop", u"7", &E);
    return false;
  }
  return Ok;
}

bool TPGPHost678::AddKeys(TStream *sIn, TForm *) {
  auto C = PgpSdkComponents();
  if (!C) return false;
  try {
    const std::string Keys = ReadRestOf(sIn);
    if (Keys.empty()) return false;
    // True afterwards means that the import came back without throwing.
    C->KeyImport(Keys);
    return true;
  } catch (const std::exception &E) {
    WriteExLog(u"pgptop", u"9", &E);
    return false;
  }
}

std::string TPGPHost678::ArmoredPubkeyA(TForm *, const std::string &AID) {
  auto C = PgpSdkComponents();
  if (!C) return {};
  std::u16string Name, Addr;
  SplitAddressW(DecodeUtf8OrAnsi(AID), Name, Addr);
  // A name that merely equals the address is no filter; then the address alone decides.
  const std::u16string Filter = Name != Addr ? UpperCaseW(TrimW(Name)) : std::u16string();
  std::vector<std::string> Ids;
  for (const auto &K : C->KeyRing()) {
    std::u16string KName, KAddr;
    SplitAddressW(DecodeUtf8OrAnsi(K.UserId), KName, KAddr);
    // The name matches as a part, ignoring case: "Ann" accepts a key named "Joanna". The address
    // must match as a whole, also ignoring case.
    if (!Filter.empty() && UpperCaseW(KName).find(Filter) == std::u16string::npos) continue;
    if (LowerCaseW(KAddr) != LowerCaseW(Addr)) continue;
    Ids.push_back(K.HexId);
  }
  // All matching keys go into one export call; with no match there is no call and the result is
  // empty.
  return Ids.empty() ? std::string() : C->KeyExport(Ids);
}

// The product's key manager is found through a registry of another system:
// there is none to start here.
bool TPGPHost678::KeyMgr(TForm *) { return false; }

bool TPGPHost678::Config(TForm *) {
  auto C = PgpSdkComponents();
  if (C) C->ShowPrefsDialog();
  // True even when there are no components and no dialog was shown.
  return true;
}
