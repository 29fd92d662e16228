#pragma once
// The decrypting half of the message crypto interface: the context each
// interface keeps, and the de-enveloping state machine that DecryptMessage
// runs over it. The machine keeps its state between calls, so a caller that
// got 7 (key data needed) or 9 (pass phrase needed) supplies what is missing
// and calls again with the same streams.

#include <openssl/cms.h>

#include <memory>
#include <string>
#include <vector>

#include "crypto/msg_crypto_interface.h"

enum TCryptoMailDecoderState {
  stUndef, stInitial, stProgress1, stPIN, stTokenDecryptFullContent, stContentReady, stProgress2,
  stProgress3, stProgress4, stProgress5, stError, stDone, stExit
};

// The current content object of the machine.
struct TCmsContent {
  enum TKind { ckData, ckEnveloped, ckCompressed, ckNested } Kind = ckData;
  std::string ContentType;  // dotted
  TSecretBytes Bytes;       // data: the content; compressed: the DER CompressedData; nested: the DER ContentInfo
  CMS_ContentInfo *Cms = nullptr;  // enveloped: the parsed object (owned)
  bool Idea = false;               // enveloped under IDEA-CBC, opened by our own code
  TSecretBytes Raw;                // enveloped under IDEA-CBC: the DER ContentInfo
  TSecretBytes SessionKey;         // enveloped under IDEA-CBC: the decrypted session key
  ~TCmsContent();
};

struct TMsgCryptoContext;

// The recipient's key material for one EnvelopedData.
class TX509EnvelopedKeyLoader {
public:
  explicit TX509EnvelopedKeyLoader(TMsgCryptoContext *ACtx) : ctx(ACtx) {}
  ~TX509EnvelopedKeyLoader();
  // Only EnvelopedData is opened with a key.
  static bool SupportsCT(const TCmsContent &C) { return C.Kind == TCmsContent::ckEnveloped; }
  // 7 without key data, 9 without a decrypted private key; else decrypts the
  // session key into the content object (1, or 11 with the error set).
  int GetKey(TCmsContent &C);
  void FreeKey();

  bool EncryptedRecipientPrivateKeyDataSet = false;
  bool PrivateKeyDecrypted = false;
  bool SessionKeyDecrypted = false;
  int EncryptedRecipientSessionKey = -1;  // the recipient info's index
  TSecretBytes EncryptedRecipientPrivateKeyData;
  int KeyAlgorithm = kpaPlainPkcs8;
  EVP_PKEY *RecipientKey = nullptr;  // the decrypted private key (owned)
  X509 *RecipientCert = nullptr;     // a reference (owned)
  TMsgCryptoContext *ctx;
};

class TCryptoSecureMailDecoderInternal {
public:
  explicit TCryptoSecureMailDecoderInternal(TMsgCryptoContext *ACtx) : ctx(ACtx) {}
  int DecryptMessage(TStream &InMsg, TStream &OutMsg);

  TCryptoMailDecoderState state = stInitial;
  std::unique_ptr<TCmsContent> ct;
  std::unique_ptr<TX509EnvelopedKeyLoader> KeyLoader;
  TMsgCryptoContext *ctx;
};

struct TMsgCryptoContext {
  int Handle = 0;
  TRandAbstract *RandHandle = nullptr;
  std::unique_ptr<TCryptoSecureMailDecoderInternal> Decoder;
  std::unique_ptr<TRecipientCertList> Certs;  // the recipient certificates of encryption
  TErrorType ErrorType = etCryptoModule;
  int ErrorCode = 0;
  bool HasError = false;
  TRecipientQuery Info;  // certificates that caused an error

  // Sets an error; with a certificate, its issuer and serial number join the info lists.
  void SetError(int Code, X509 *Cert = nullptr);
};

// Decodes a DER (or BER) ContentInfo into a content object; null when it is none.
std::unique_ptr<TCmsContent> DecodeCmsContent(const std::uint8_t *Data, std::size_t Size);
// Opens a protected private key: 0 with the key, else the error code (5 wrong pass phrase, 7 undecodable).
int OpenPrivateKey(int KeyAlgorithm, const std::uint8_t *Data, std::size_t Size, const std::uint8_t *Pass,
                   std::size_t PassSize, EVP_PKEY *&Key);
