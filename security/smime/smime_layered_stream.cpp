/*
 * Runs sign, encrypt and sign as a chain of layers that push data forward: the Put of one layer
 * ends in the Put of the next, and the last writes to the output stream. Each layer reads its
 * input as a message of its own, so the outer header fields travel on from layer to layer while
 * the Content-* fields and the body go into the signature or envelope. A failure comes back as
 * false through the sinks, and a layer that failed takes nothing more. The layers must be ended
 * from the innermost outwards.
 */
#include "security/smime/smime_layered_stream.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <functional>
#include <memory>
#include <string>

#include "crypto/cms_compressed.h"
#include "crypto/smime_cert_services.h"
#include "foundation/message_boxes.h"
#include "security/smime/smime_framing.h"
#include "security/smime/smime_store_internal.h"

namespace {

using TSink = std::function<bool(const char *Data, std::size_t Size)>;

// One layer: takes a message in pieces, turns its line ends into CR LF as
// SplitSmimeMessage does, keeps the header until the empty line and then
// passes the body on as it comes.
class TLayer {
public:
  virtual ~TLayer() = default;

  // A CR is held back until the next byte, perhaps in the next piece, shows whether an LF belongs
  // to it. The pieces "a\r" and "\nb\n" give "a\r\nb\r\n": the first passes on "a", the second
  // completes the held pair, swallows its LF and puts a CR before the bare one. A lone CR becomes
  // a full line end too.
  bool Put(const char *Data, std::size_t Size) {
    if (fFailed) return false;
    fCanonical.clear();
    fCanonical.reserve(Size + Size / 16 + 2);
    for (std::size_t i = 0; i < Size; ++i) {
      const char c = Data[i];
      if (fPendingCR) {
        fPendingCR = false;
        fCanonical += "\r\n";
        if (c == '\n') continue;
      }
      if (c == '\r') {
        fPendingCR = true;
        continue;
      }
      if (c == '\n') fCanonical += '\r';
      fCanonical += c;
    }
    if (!Take(fCanonical.data(), fCanonical.size())) fFailed = true;
    return !fFailed;
  }

  bool End() {
    if (fFailed) return false;
    // A CR at the very end has no byte after it to settle it, so it is completed here, before the
    // header check, because it may finish the empty line.
    if (fPendingCR && !Take("\r\n", 2)) return fFailed = true, false;
    fPendingCR = false;
    // A message without an empty line is all header.
    if (!fInBody && !StartBody(fHeader)) return fFailed = true, false;
    if (!OnEnd()) return fFailed = true, false;
    return true;
  }

protected:
  // The split of the header (its Entity the Content-* fields and the empty line).
  virtual bool OnHeader(const TSmimeSplit &Split) = 0;
  // The next bytes of the entity, its header first.
  virtual bool OnEntity(const char *Data, std::size_t Size) = 0;
  virtual bool OnEnd() = 0;

private:
  bool Take(const char *Data, std::size_t Size) {
    if (fInBody) return OnEntity(Data, Size);
    // The empty line may straddle two pieces, with up to three of its four bytes already held, so
    // the search steps back that far. With 100 bytes held it starts at 97 and does not scan the
    // whole header again.
    const std::size_t from = fHeader.size() < 3 ? 0 : fHeader.size() - 3;
    fHeader.append(Data, Size);
    const std::size_t end = fHeader.find("\r\n\r\n", from);
    if (end == std::string::npos) return true;
    const std::string rest = fHeader.substr(end + 4);
    fHeader.resize(end + 4);
    return StartBody(fHeader) && (rest.empty() || OnEntity(rest.data(), rest.size()));
  }

  bool StartBody(const std::string &Header) {
    fInBody = true;
    TMemoryStream header(Header);
    TSmimeSplit split;
    if (!SplitSmimeMessage(header, split)) return false;
    return OnHeader(split) && OnEntity(split.Entity.data(), split.Entity.size());
  }

  std::string fHeader, fCanonical;
  bool fInBody = false, fPendingCR = false, fFailed = false;
};

// Base64 in lines of 76 characters as Base64Lines writes them, of bytes that
// come in pieces.
class TBase64LineWriter {
public:
  explicit TBase64LineWriter(TSink Down) : fDown(std::move(Down)) {}
  bool Put(const char *Data, std::size_t Size) {
    fPending.append(Data, Size);
    // 57 bytes make exactly 76 characters without padding, so only whole groups of 57 are encoded
    // and the rest waits: 120 bytes give two lines and leave 6.
    const std::size_t lines = fPending.size() / 57;
    if (lines == 0) return true;
    fText.resize(lines * 78 + 1);
    for (std::size_t i = 0; i < lines; ++i) {
      EVP_EncodeBlock(reinterpret_cast<unsigned char *>(&fText[i * 78]),
                      reinterpret_cast<const unsigned char *>(fPending.data() + i * 57), 57);
      // EVP_EncodeBlock ends its output with a NUL, which falls where the CR goes, so the line end
      // must be set after the encoding.
      fText[i * 78 + 76] = '\r', fText[i * 78 + 77] = '\n';
    }
    fPending.erase(0, lines * 57);
    return fDown(fText.data(), lines * 78);
  }
  bool End() {
    // Nothing left means that Put wrote every line in full; another CR LF would add an empty line.
    if (fPending.empty()) return true;
    fText.assign(((fPending.size() + 2) / 3) * 4 + 1, '\0');
    const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char *>(fText.data()),
                                  reinterpret_cast<const unsigned char *>(fPending.data()),
                                  static_cast<int>(fPending.size()));
    fText.resize(static_cast<std::size_t>(n));
    fText += "\r\n";
    fPending.clear();
    return fDown(fText.data(), fText.size());
  }

private:
  TSink fDown;
  std::string fPending, fText;
};

// A multipart/signed with a detached signature around the entity.
class TSignLayer : public TLayer {
public:
  TSignLayer(TSink Down, TSmimeAccount &Account, HWND Owner)
      : fDown(std::move(Down)), fAccount(Account), fOwner(Owner) {}

protected:
  bool OnHeader(const TSmimeSplit &Split) override {
    // The signer begins before the head is written because the head names its digest in micalg,
    // while the signature itself follows only in OnEnd.
    if (!fSigner.Begin(Split.Senders, sdfContentInfo | sdfDetached, "", fOwner, SmimeAccountCerts(fAccount, fOwner)))
      return false;
    fBoundary = NewSmimeBoundary();
    const std::string head = MultipartSignedHead(Split.OuterHeader, fSigner.MicalgName(), fBoundary);
    return fDown(head.data(), head.size());
  }
  bool OnEntity(const char *Data, std::size_t Size) override {
    return fSigner.Write(Data, Size) && fDown(Data, Size);
  }
  bool OnEnd() override {
    std::string der;
    if (!fSigner.Finish(der)) {
      ErrorBox(u"Cannot sign the message", fOwner);
      return false;
    }
    const std::string tail = MultipartSignedTail(der, fBoundary);
    return fDown(tail.data(), tail.size());
  }

private:
  TSink fDown;
  TSmimeAccount &fAccount;
  HWND fOwner;
  TSignedDataWriter fSigner;
  std::string fBoundary;
};

// An application/pkcs7-mime enveloped-data of the entity to the recipients.
class TEnvelopeLayer : public TLayer {
public:
  TEnvelopeLayer(TSink Down, TSmimeStoreInternalImplementation &Store, TSmimeAccount &Account, HWND Owner)
      : fDown(std::move(Down)), fStore(Store), fAccount(Account), fOwner(Owner),
        fBase64([this](const char *Data, std::size_t Size) { return fDown(Data, Size); }) {}
  ~TEnvelopeLayer() override { OPENSSL_cleanse(fPrefix.data(), fPrefix.size()); }

protected:
  bool OnHeader(const TSmimeSplit &Split) override {
    // OnlyRecipients, when set, replaces To and Cc; ProcessParsed sets it to a single address to
    // make a Bcc copy.
    const std::vector<std::string> &recipients =
        fAccount.OnlyRecipients.empty() ? Split.Recipients : fAccount.OnlyRecipients;
    if (recipients.empty()) {
      ErrorBox(u"The message to encrypt has no recipients", fOwner);
      return false;
    }
    int result = mcrNothing;
    fCrypto = fStore.PrepareRecipientCerts(Split.Senders, recipients, fAccount, fOwner, result);
    if (result == mcrSuccess)
      result = fCrypto->BeginEncryptStream([this](const char *Data, std::size_t Size) { return Envelope(Data, Size); },
                                           SmimeSettings().EncryptionAlgorithm, kOidData);
    if (result != mcrSuccess) {
      if (result == mcrError) ErrorBox(GetCryptoErrorText(*fCrypto), fOwner);
      return false;
    }
    fOuterHeader = Split.OuterHeader;
    return true;
  }
  bool OnEntity(const char *Data, std::size_t Size) override {
    return fCrypto->EncryptStreamWrite(Data, Size) == mcrSuccess;
  }
  bool OnEnd() override {
    if (fCrypto->EncryptStreamFinish() != mcrSuccess) {
      ErrorBox(GetCryptoErrorText(*fCrypto), fOwner);
      return false;
    }
    return Head() && fBase64.End();
  }

private:
  // The part's header names the kind of envelope, which its first bytes tell.
  bool Envelope(const char *Data, std::size_t Size) {
    // With pieces of 20 and 30 bytes, the first is held; the second brings fPrefix to 50, so Head
    // writes the part's header and passes all 50 to fBase64. An envelope that stays under 32 bytes
    // gets its header from OnEnd.
    if (fHeadWritten) return fBase64.Put(Data, Size);
    fPrefix.append(Data, Size);
    return fPrefix.size() < 32 || Head();
  }
  bool Head() {
    if (fHeadWritten) return true;
    fHeadWritten = true;
    const std::string head = Pkcs7MimeHead(fOuterHeader, EnvelopeSmimeType(fPrefix));
    return fDown(head.data(), head.size()) && fBase64.Put(fPrefix.data(), fPrefix.size());
  }

  TSink fDown;
  TSmimeStoreInternalImplementation &fStore;
  TSmimeAccount &fAccount;
  HWND fOwner;
  TBase64LineWriter fBase64;
  std::unique_ptr<TMsgCryptoInterface> fCrypto;
  std::string fOuterHeader, fPrefix;
  bool fHeadWritten = false;
};

}  // namespace

// SignEncryptSignLayered does not ask this itself. Its caller must, and only after
// ApplySmimeSettings, which fills the settings read here.
bool CanLayerSmimeStream() { return !SmimeSettings().Compress && SmimeSettings().EncryptionAlgorithm != smeIDEA; }

bool SignEncryptSignLayered(TStream &In, TStream &Out, TSmimeAccount &Account, HWND Owner) {
  auto *store = dynamic_cast<TSmimeStoreInternalImplementation *>(&SmimeStore());
  if (!store) return false;
  const std::int64_t start = Out.GetPosition();
  // Built from the last layer to the first, because each sink refers to the layer after it, which
  // must outlive it.
  TSignLayer outer(
      [&Out](const char *Data, std::size_t Size) {
        return Out.Write(Data, static_cast<std::int64_t>(Size)) == static_cast<std::int64_t>(Size);
      },
      Account, Owner);
  TEnvelopeLayer envelope([&outer](const char *Data, std::size_t Size) { return outer.Put(Data, Size); }, *store,
                          Account, Owner);
  TSignLayer inner([&envelope](const char *Data, std::size_t Size) { return envelope.Put(Data, Size); }, Account,
                   Owner);
  bool ok = true;
  {
    std::string chunk(1 << 16, '\0');
    for (std::int64_t n; ok && (n = In.Read(chunk.data(), static_cast<std::int64_t>(chunk.size()))) > 0;)
      ok = inner.Put(chunk.data(), static_cast<std::size_t>(n));
    OPENSSL_cleanse(chunk.data(), chunk.size());
  }
  // Each End may push a closing piece into the next layer, which must still be open: the inner
  // signature's tail has to be encrypted before the envelope ends, and the last base64 line signed
  // before the outer signature is made.
  ok = ok && inner.End() && envelope.End() && outer.End();
  if (ok) {
    Account.CommitEmailCertAssociationQueue();
    return true;
  }
  Account.RollbackEmailCertAssociationQueue();
  // The layers write as they go, so a late failure leaves part of a message after start.
  if (start >= 0) try {
      Out.SetSize(start);
    } catch (const std::exception &) {
      // a stream that cannot be cut keeps what was written; the caller has false
    }
  return false;
}
