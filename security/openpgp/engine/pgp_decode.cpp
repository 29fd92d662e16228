// Decrypting, verifying and reading keys with the own engine.
#include <cstdio>
#include <ctime>

#include "crypto/pkcs_objects.h"
#include "security/openpgp/engine/pgp_engine.h"

namespace {
// Turns a text with armoured blocks into plain text, verified signers and import candidates.
// PgpDecode scans the text and gathers lines in order, and PgpDecodeBlock removes the armour and
// picks a path by the first packet's tag: message, lone signature or key ring. A path reports
// success by returning that tag and failure by -1, with a code in Error for some failures. Keys
// gather in the shared PgpImportCandidates, which are offered to the user before the next message
// or signature is handled and once more at the end.
int FirstTag(const std::string &Binary) {
  if (Binary.empty()) return -1;
  const auto c = static_cast<std::uint8_t>(Binary[0]);
  // Bit 7 is set in every packet header, so a byte without it starts no packet.
  if (!(c & 0x80)) return -1;
  // From 0xC0 up the header is in the new format with the tag in the low six bits; below that it
  // is in the old format, where 0x89 gives tag 2.
  return c >= 0xC0 ? (c & 0x3F) : PgpCtbTag(c);
}

// Runs before a message or signature is processed, so keys from earlier blocks of the same text
// can already be in the key rings when a signer is looked up. The reference stays bound to the
// shared pointer, so the final reset does no harm if the dialog has moved the list away.
void PgpShowImportDialog() {
  auto &candidates = PgpImportCandidates();
  if (!candidates || candidates->empty()) return;
  PgpHost().ShowImportDialog();
  // The dialog has had its chance to take them (by moving PgpImportCandidates()).
  candidates.reset();
}

// The host's own format wins; the fallback is in UTC, where time 0 reads 1970-01-01 00:00:00.
std::string DateTimeText(std::uint32_t Time) {
  if (PgpHost().FormatDateTime) return PgpHost().FormatDateTime(Time);
  const std::time_t t = static_cast<std::time_t>(Time);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
  return buf;
}

void PgpLogUnknownFormat() { PgpHost().LogAdd(4, "Unknown", "Invalid", "(unknown signature format)"); }

void PgpLogUnknownSigner(const T_PGPKEYID &Id) {
  PgpHost().LogAdd(4, "Unknown Signer, OpenPGP Key ID is " + PgpShortKeyId(Id), "Invalid", "(unknown signature)");
}

// Writes the row of a checked signature; true when it counts as valid.
bool PgpLogSignature(const PGPpubkey_t &Signer, const PGPsig_t &Sig, int Check, std::vector<std::string> *Signers,
                     int Options) {
  std::string title;
  int flags = 0;
  PgpKeyFlags(Signer, title, flags);
  // An error (-1) from the check is logged and refused just like a bad signature (1).
  if (Check != 0) {
    PgpHost().LogAdd(4, title, "Invalid", "Bad Signature");
    return false;
  }
  std::string comment = DateTimeText(Sig.timestamp);
  std::string validity = "Valid";
  // The first matching flag decides, so a key both revoked and expired is shown as revoked.
  const char *why = (flags & PgpTrustRevoked)    ? "(Revoked Key)"
                    : (flags & PgpTrustExpired)  ? "(Expired Key)"
                    : (flags & PgpTrustDisabled) ? "(Disabled Key)"
                    : (flags & 1)                ? "(Invalid Key)"
                                                 : nullptr;
  if (why) {
    validity = "Invalid";
    comment += std::string(" ") + why;
  }
  // A correct signature by an unfit key, such as an expired one, counts in the normal mode but not
  // under PgpDecodeSignedOnly; the row says Invalid in both cases.
  const bool counts = !(Options & PgpDecodeSignedOnly) || !why;
  if (counts && Signers) Signers->push_back(title);
  PgpHost().LogAdd(3, title, validity, comment);
  return counts;
}

// Without PgpDecodeSignedOnly the text is returned whatever the check says, and only the log row
// tells the outcome. The result 2 is the tag of a signature packet. Error is not touched here, so
// a refused signature leads to no error box by itself.
int PgpVerifyClearSigned(const std::string &Binary, const std::string *SignedText, std::vector<std::string> *Signers,
                         int Options, std::string &Output) {
  PGPsig_t sig;
  if (PgpReadSignature(Binary, sig) != 0) {
    PgpLogUnknownFormat();
    return -1;
  }
  const std::string text = SignedText ? *SignedText : std::string();
  const PGPpubkey_t *signer = PgpFindPubKeyById(sig.key_id);
  if (!signer) {
    PgpLogUnknownSigner(sig.key_id);
    if (Options & PgpDecodeSignedOnly) return -1;
  } else {
    const int check = PgpCheckSignature(text, sig, *signer);
    if (!PgpLogSignature(*signer, sig, check, Signers, Options) && (Options & PgpDecodeSignedOnly)) return -1;
  }
  Output = text;
  return 2;
}

// The packet's key: the default key first, else the first key with a secret part.
struct TDecryptChoice {
  TpgpKey *Key = nullptr;
  std::size_t Packet = 0;
  std::vector<std::string> Names;
};

// Matches by key ID only. When no key fits, Names still lists every packet's recipient, which the
// caller shows to explain who could decrypt the message.
TDecryptChoice PgpChooseDecryptionKey(const std::vector<PGPpkesk_t> &Packets) {
  TDecryptChoice c;
  TpgpKey *def = PgpDefaultKey();
  TpgpKeyList &list = PgpKeyList();
  for (std::size_t i = 0; i < Packets.size() && !c.Key; ++i)
    if (def && Packets[i].key_id == def->id) {
      c.Key = def;
      c.Packet = i;
    }
  if (!c.Key)
    for (auto &k : list) {
      // The default key was tried above, and a key without a secret part cannot open a session
      // key.
      if (k.get() == def || !k->F_sec) continue;
      for (std::size_t i = 0; i < Packets.size() && !c.Key; ++i)
        if (Packets[i].key_id == k->id) {
          c.Key = k.get();
          c.Packet = i;
        }
      if (c.Key) break;
    }
  // The chosen key must come first, because the caller takes Names.front() as the title of the key
  // to unlock.
  if (c.Key) c.Names.push_back(c.Key->Title());
  for (const auto &p : Packets) {
    TpgpKey *k = PgpFindKeyById(list, p.key_id);
    if (!k)
      c.Names.push_back("Unknown, OpenPGP Key ID is " + PgpShortKeyId(p.key_id));
    else if (k != c.Key)
      c.Names.push_back(k->Title());
  }
  return c;
}

// Whether a binary that starts with a signature packet goes on with more
// packets (the signed data of a signed message), unlike the signature of a
// clear-signed text, which stands alone.
bool SignatureHasData(const std::string &Binary) {
  // The size includes the packet header: a 100-byte signature in a binary of 300 bytes has data
  // after it, in one of 100 bytes it has none.
  std::size_t size = 0, hs = 0;
  return PgpPacketSize(Binary, 0, size, hs) == 0 && size < Binary.size();
}

// A message that is signed, compressed or encrypted (or several of these):
// decrypted when encrypted, inflated when compressed, then its literal
// data, checked against the signature before it when there is one.
int PgpDecryptMessage(const std::string &Binary, std::vector<std::string> *Signers, int Options, std::string &Output,
                      int &Error) {
  std::string plain;
  if (FirstTag(Binary) == 8 || FirstTag(Binary) == 2) {
    // Not encrypted: reading it needs no key of the user's own.
    plain = Binary;
  } else {
    if (!PgpDefaultKey()) {
      PgpHost().WarningBox(
          "This OpenPGP message is encrypted, and you do not have a OpenPGP private key to decrypt it. "
          "Create it first!");
      // PgpDecode has texts only for the codes 0, 2 and 3, so -1 keeps it from showing a second
      // box after this warning.
      Error = -1;
      return -1;
    }
    std::vector<PGPpkesk_t> sessionKeys;
    std::string dataPacket, packet;
    std::size_t offset = 0;
    // Session key packets (tag 1) are gathered until the encrypted data (tag 9) ends the loop. Any
    // other tag before it fails, so all session keys must precede the data.
    for (;;) {
      if (PgpNextPacket(Binary, offset, packet) != 0) {
        Error = 3;
        return -1;
      }
      const int tag = PgpCtbTag(static_cast<std::uint8_t>(packet[0]));
      if (tag == 9) {
        dataPacket = std::move(packet);
        break;
      }
      if (tag != 1) {
        Error = 3;
        return -1;
      }
      PGPpkesk_t k;
      if (PgpReadSessionKeyPacket(packet, k) != 0) {
        Error = -1;
        return -1;
      }
      sessionKeys.push_back(std::move(k));
    }
    TDecryptChoice choice = PgpChooseDecryptionKey(sessionKeys);
    if (!choice.Key) {
      TPgpPassPhraseRequest info;
      info.Caption = "OpenPGP Error";
      info.Text = PgpDefaultKeyTitle() + " is not able to OpenPGP-decrypt this message";
      info.Names = choice.Names;
      info.NamesCaption = "This OpenPGP message can be decrypted by";
      info.HelpContext = 2010;
      // Without input the dialog only informs, so the string passed for the pass phrase goes
      // unused.
      info.Input = false;
      std::string none;
      PgpHost().PassPhraseDialog(info, none);
      Error = -1;
      return -1;
    }
    PGPseckey_t key;
    const std::string title = choice.Names.front();
    // The list is passed only when it names someone besides the chosen key, hence the test for
    // two.
    if (!PgpUnlockSecretKey(choice.Key, key, choice.Names.size() >= 2 ? &choice.Names : nullptr,
                            "This OpenPGP message can be decrypted by", &title, false)) {
      Error = -1;
      return -1;
    }
    PgpHost().Hourglass(true);
    const int r = PgpOpenSessionKey(key, sessionKeys[choice.Packet], dataPacket, plain);
    PgpHost().Hourglass(false);
    // Wiped before the result is tested, so the unprotected key is cleared on failure too.
    key.Wipe();
    if (r != 0) {
      Error = 3;
      return -1;
    }
  }
  // Reached both by a message that arrived compressed and by one just decrypted. One layer of
  // compression is removed, and what follows must be an optional signature and then the literal
  // data.
  if (FirstTag(plain) == 8) {
    std::string inflated;
    const int r = PgpDecompress(plain, inflated);
    WipeString(plain);
    if (r != 0) {
      Error = 3;
      return -1;
    }
    plain = std::move(inflated);
  }
  PGPsig_t sig;
  bool hasSig = false;
  std::size_t offset = 0;
  if (FirstTag(plain) == 2) {
    std::size_t size = 0, hs = 0;
    // The size is taken from the packet's own header, so it is checked against the real length
    // before the signature is cut out.
    if (PgpPacketSize(plain, 0, size, hs) != 0 || size > plain.size() ||
        PgpReadSignature(plain.substr(0, size), sig) != 0) {
      PgpLogUnknownFormat();
      WipeString(plain);
      Error = 3;
      return -1;
    }
    hasSig = true;
    // The literal packet starts right after the signature; without a signature the offset stays 0.
    offset = size;
  }
  PGPliteral_t literal;
  const int lr = PgpReadLiteral(plain.substr(offset), literal);
  WipeString(plain);
  if (lr != 0) {
    Error = 3;
    return -1;
  }
  const PGPpubkey_t *signer = hasSig ? PgpFindPubKeyById(sig.key_id) : nullptr;
  if (hasSig && !signer) PgpLogUnknownSigner(sig.key_id);
  if (signer) {
    const int check = PgpCheckSignature(literal.data, sig, *signer);
    // In the normal mode a bad signature does not hold back the text. Under PgpDecodeSignedOnly it
    // does, as do an unknown signer and a missing signature in the branch below.
    if (!PgpLogSignature(*signer, sig, check, Signers, Options) && (Options & PgpDecodeSignedOnly)) return -1;
  } else if (Options & PgpDecodeSignedOnly) {
    return -1;
  }
  Output = literal.data;
  // This is the tag of the outermost packet (1, 8 or 2), not of the literal data, and it is what
  // PgpDecode counts as a success.
  return FirstTag(Binary);
}

int PgpCollectKeys(const std::string &Binary) {
  auto &candidates = PgpImportCandidates();
  // An existing list is kept, so the keys of several consecutive key blocks add up to one import.
  if (!candidates) candidates = std::make_unique<TpgpKeyList>();
  PgpReadKeyRing(Binary, *candidates, true);
  if (!candidates->empty()) return FirstTag(Binary);
  candidates.reset();
  return -1;
}
}  // namespace

int PgpDecodeBlock(const std::string &Block, const std::string *SignedText, std::vector<std::string> *Signers,
                   int Options, std::string &Output, int &Error) {
  std::string binary;
  if (PgpArmorDecode(Block, binary) != 0) {
    Error = 2;
    return -1;
  }
  int r = -1;
  switch (FirstTag(binary)) {
    case 1:
    case 8:
      // Must come before the message is read, since importing afterwards would be too late for the
      // signer lookup.
      PgpShowImportDialog();
      r = PgpDecryptMessage(binary, Signers, Options, Output, Error);
      break;
    case 2:
      PgpShowImportDialog();
      // A signature followed by its data is a signed message; alone it signs a clear-signed text.
      if (!SignedText && SignatureHasData(binary))
        r = PgpDecryptMessage(binary, Signers, Options, Output, Error);
      else
        r = PgpVerifyClearSigned(binary, SignedText, Signers, Options, Output);
      break;
    case 5:
    case 6:
      r = PgpCollectKeys(binary);
      break;
    // Also taken for -1, when the armour held nothing or its first byte is no packet header.
    default:
      Error = 3;
      break;
  }
  WipeString(binary);
  return r;
}

int PgpDecode(const std::string &Text, std::vector<std::string> *Signers, int Options, std::string &Result) {
  std::vector<std::string> out;
  // One error code serves all blocks and is not reset between them, so the last failure that sets
  // it decides the message at the end.
  int error = 0, decoded = 0, keyBlocks = 0, blocks = 0;
  TPgpScanHandlers h;
  h.Line = [&](const std::string &Line) { out.push_back(Line); };
  h.Block = [&](const std::string &Block, const std::string *SignedText) {
    ++blocks;
    std::string output;
    const int r = PgpDecodeBlock(Block, SignedText, Signers, Options, output, error);
    // A failed block leaves nothing in the output, while the lines around it stay.
    if (r < 0) return;
    ++decoded;
    if (r == 5 || r == 6) ++keyBlocks;
    for (auto &l : PgpSplitLines(output)) out.push_back(std::move(l));
    WipeString(output);
  };
  PgpScanArmorBlocks(Text, (Options & PgpDecodeSignedOnly) != 0, h);
  // Offers the keys of key blocks that no message or signature followed.
  PgpShowImportDialog();
  // Empty lines alone (the one after an END line) are no output.
  bool hasText = false;
  for (const auto &l : out) hasText = hasText || !l.empty();
  int result = decoded > 0 && hasText ? 0 : -1;
  // Key mode overrules the test above in both directions. A text with only a key block yields no
  // output lines and would give -1, but here succeeds; a decrypted message without a key block
  // fails.
  if ((Options & PgpDecodeKeyMode) && keyBlocks == 0) result = -1;
  if ((Options & PgpDecodeKeyMode) && keyBlocks > 0) result = 0;
  if (result == 0) Result = PgpJoinLines(out);
  // The lines may hold decrypted text and are wiped on failure as well, but only after Result has
  // been joined from them.
  for (auto &l : out) WipeString(l);
  if (result != 0 && !(Options & PgpDecodeNoMessage)) {
    // Stays null when blocks were found but failed without a code, as with a refused signature;
    // the log row is then the only notice.
    const char *text = nullptr;
    if (error == 2) text = "Cannot dearmor OpenPGP data";
    else if (error == 3) text = "Unknown OpenPGP packet format";
    else if (error == 0 && blocks == 0)
      text = (Options & PgpDecodeSignedOnly) ? "This message is not OpenPGP signed" : "This is not a OpenPGP message";
    if (text) PgpHost().ErrorBox(std::string("OpenPGP Error\n\n") + text);
  }
  return result;
}

int PgpAddKeys(const std::string &Data, int Options) {
  std::string output;
  const int r = PgpDecode(Data, nullptr, Options | PgpDecodeKeyMode, output);
  WipeString(output);
  return r;
}
