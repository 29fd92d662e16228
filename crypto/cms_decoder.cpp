/*
 * Opens an encrypted or compressed message layer by layer and writes out the data or signed object
 * inside. DecodeCmsContent turns the input into a TCmsContent, and DecryptMessage loops over its
 * state, replacing that object with its inner content until nothing is left to open. An envelope
 * stops the loop in stPIN until KeyLoader has a usable key; the function returns there and the
 * next call goes on from the same place. Errors are recorded in the shared TMsgCryptoContext, and
 * a finished run passes through stDone, which drops content and key.
 */
#include "crypto/cms_decoder.h"

#include <openssl/bio.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/pkcs12.h>
#include <openssl/x509.h>

#include "crypto/cms_compressed.h"
#include "crypto/cms_idea_envelope.h"
#include "crypto/der_codec.h"

TCmsContent::~TCmsContent() { CMS_ContentInfo_free(Cms); }

TX509EnvelopedKeyLoader::~TX509EnvelopedKeyLoader() {
  FreeKey();
  X509_free(RecipientCert);
}

// Swapping with an empty vector gives up the buffer, which clear() would keep. With the flags
// reset, GetKey asks for key data again; RecipientCert stays until the destructor.
void TX509EnvelopedKeyLoader::FreeKey() {
  EVP_PKEY_free(RecipientKey);
  RecipientKey = nullptr;
  TSecretBytes().swap(EncryptedRecipientPrivateKeyData);
  PrivateKeyDecrypted = SessionKeyDecrypted = EncryptedRecipientPrivateKeyDataSet = false;
}

// On success the caller owns Key; on failure it is null.
int OpenPrivateKey(int KeyAlgorithm, const std::uint8_t *Data, std::size_t Size, const std::uint8_t *Pass,
                   std::size_t PassSize, EVP_PKEY *&Key) {
  Key = nullptr;
  // The 1 MiB limit also keeps the size within the range of the casts below.
  if (Size == 0 || Size > 1 << 20) return ceKeyRejected;
  const unsigned char *p = Data;
  PKCS8_PRIV_KEY_INFO *p8 = nullptr;
  if (KeyAlgorithm == kpaEncryptedPkcs8) {
    X509_SIG *sig = d2i_X509_SIG(nullptr, &p, static_cast<long>(Size));
    if (!sig) return ceKeyRejected;
    if (PassSize > 1024) {
      X509_SIG_free(sig);
      return ceWrongPassphrase;
    }
    p8 = PKCS8_decrypt(sig, reinterpret_cast<const char *>(Pass), static_cast<int>(PassSize));
    X509_SIG_free(sig);
    if (!p8) return ceWrongPassphrase;  // a wrong pass phrase leaves bad padding or no key info
  } else if (KeyAlgorithm == kpaPlainPkcs8) {
    p8 = d2i_PKCS8_PRIV_KEY_INFO(nullptr, &p, static_cast<long>(Size));
    if (!p8) return ceKeyRejected;
  } else {
    return ceUnsupportedCipher;
  }
  Key = EVP_PKCS82PKEY(p8);
  PKCS8_PRIV_KEY_INFO_free(p8);
  // A wrong pass phrase can by chance leave bytes that parse as key info but hold no key, so for a
  // protected key this too counts as a wrong pass phrase.
  if (!Key) return KeyAlgorithm == kpaEncryptedPkcs8 ? ceWrongPassphrase : ceKeyRejected;
  return 0;
}

namespace {

// Decrypts the session key of recipient info Index with Key into the
// EnvelopedData; false when it does not open (a wrong key and a wrong
// padding alike).
bool DecryptSessionKey(CMS_ContentInfo *Cms, int Index, EVP_PKEY *Key, X509 *Cert) {
  STACK_OF(CMS_RecipientInfo) *ris = CMS_get0_RecipientInfos(Cms);
  if (!ris || Index < 0 || Index >= sk_CMS_RecipientInfo_num(ris)) return false;
  CMS_RecipientInfo *ri = sk_CMS_RecipientInfo_value(ris, Index);
  const int type = CMS_RecipientInfo_type(ri);
  if (type == CMS_RECIPINFO_TRANS) {
    // The recipient info takes over the reference it is given, so one is added to keep the
    // loader's own valid. When the call fails, that extra reference is still ours to free.
    EVP_PKEY_up_ref(Key);
    if (CMS_RecipientInfo_set0_pkey(ri, Key) <= 0) {
      EVP_PKEY_free(Key);
      return false;
    }
    const int rc = CMS_RecipientInfo_decrypt(Cms, ri);
    // Drops the added reference, so the parsed message does not hold on to the private key.
    CMS_RecipientInfo_set0_pkey(ri, nullptr);
    return rc > 0;
  }
  if (type == CMS_RECIPINFO_AGREE) {
    STACK_OF(CMS_RecipientEncryptedKey) *reks = CMS_RecipientInfo_kari_get0_reks(ri);
    for (int i = 0; i < sk_CMS_RecipientEncryptedKey_num(reks); ++i) {
      CMS_RecipientEncryptedKey *rek = sk_CMS_RecipientEncryptedKey_value(reks, i);
      // One key agreement entry can carry encrypted keys for several recipients. With a
      // certificate only the matching one is tried; without one, the first.
      if (Cert && CMS_RecipientEncryptedKey_cert_cmp(rek, Cert) != 0) continue;
      if (CMS_RecipientInfo_kari_set0_pkey_and_peer(ri, Key, nullptr) <= 0) return false;
      const int rc = CMS_RecipientInfo_kari_decrypt(Cms, ri, rek);
      CMS_RecipientInfo_kari_set0_pkey(ri, nullptr);
      return rc > 0;
    }
  }
  return false;
}

std::string ObjectText(const ASN1_OBJECT *O) {
  char buffer[128];
  const int n = OBJ_obj2txt(buffer, sizeof buffer, O, 1);
  // OBJ_obj2txt returns the length the full text needs, so 128 or more means it was cut; an empty
  // string is returned then, not a shortened identifier.
  return n > 0 && n < static_cast<int>(sizeof buffer) ? std::string(buffer, static_cast<std::size_t>(n)) : std::string();
}

// The content object of a content type and its DER content (for data, the bytes).
std::unique_ptr<TCmsContent> MakeContent(const std::string &Type, TSecretBytes Bytes) {
  auto c = std::make_unique<TCmsContent>();
  c->ContentType = Type;
  if (Type == kOidData) {
    c->Kind = TCmsContent::ckData;
    c->Bytes = std::move(Bytes);
  } else if (Type == kOidCompressedData) {
    c->Kind = TCmsContent::ckCompressed;
    c->Bytes = std::move(Bytes);
  } else if (Type == kOidEnvelopedData || Type == kOidAuthEnvelopedData || Type == kOidSignedData) {
    // Decrypted content comes without its ContentInfo, which the parser and the receiver of a
    // signed object both expect, so it is put back around the bytes.
    const std::string wrapped =
        EncodeContentInfo(Type, std::string(reinterpret_cast<const char *>(Bytes.data()), Bytes.size()));
    if (Type != kOidSignedData) return DecodeCmsContent(reinterpret_cast<const std::uint8_t *>(wrapped.data()), wrapped.size());
    c->Kind = TCmsContent::ckNested;
    c->Bytes.assign(wrapped.begin(), wrapped.end());
  } else {
    // Any other content is nothing a message can show: an error, never the
    // bytes handed on as if they were a signed object.
    return nullptr;
  }
  return c;
}

bool ReadWhole(TStream &S, TSecretBytes &Out) {
  Out.clear();
  std::uint8_t chunk[65536];
  for (;;) {
    const std::int64_t n = S.Read(chunk, sizeof chunk);
    if (n < 0) return false;
    if (n == 0) break;
    Out.insert(Out.end(), chunk, chunk + n);
  }
  // The buffer can hold message content, and the stack would keep it after the return.
  WipeSecretMemory(chunk, sizeof chunk);
  return true;
}

// A short write counts as a failure.
bool WriteAll(TStream &S, const TSecretBytes &Data) {
  return S.Write(Data.data(), static_cast<std::int64_t>(Data.size())) == static_cast<std::int64_t>(Data.size());
}

}  // namespace

std::unique_ptr<TCmsContent> DecodeCmsContent(const std::uint8_t *Data, std::size_t Size) {
  if (Size == 0 || Size > static_cast<std::size_t>(INT32_MAX)) return nullptr;
  std::string type;
  const std::uint8_t *inner = nullptr;
  std::size_t innerSize = 0;
  // CompressedData is read by our own codec (the library has no zlib for CMS).
  if (DecodeContentInfo(Data, Size, type, inner, innerSize) && type == kOidCompressedData)
    return MakeContent(type, TSecretBytes(inner, inner + innerSize));
  const unsigned char *p = Data;
  CMS_ContentInfo *cms = d2i_CMS_ContentInfo(nullptr, &p, static_cast<long>(Size));
  if (!cms) return nullptr;
  type = ObjectText(CMS_get0_type(cms));
  auto c = std::make_unique<TCmsContent>();
  c->ContentType = type;
  if (type == kOidEnvelopedData || type == kOidAuthEnvelopedData) {
    // AuthEnvelopedData (AES-GCM) opens as EnvelopedData does; the library
    // checks its tag before the content is handed out.
    c->Kind = TCmsContent::ckEnveloped;
    // The content object now owns cms, which is why this branch returns before the free at the
    // end.
    c->Cms = cms;
    if (type == kOidEnvelopedData && IsIdeaEnvelope(Data, Size)) {
      c->Idea = true;
      // The IDEA code works from the encoded bytes, not from the parsed object, so they are kept.
      c->Raw.assign(Data, Data + Size);
    }
    return c;
  }
  if (type == kOidData) {
    // The content is optional; when it is absent, Bytes stays empty.
    ASN1_OCTET_STRING **content = CMS_get0_content(cms);
    c->Kind = TCmsContent::ckData;
    if (content && *content)
      c->Bytes.assign(ASN1_STRING_get0_data(*content), ASN1_STRING_get0_data(*content) + ASN1_STRING_length(*content));
  } else if (type == kOidSignedData) {
    c->Kind = TCmsContent::ckNested;
    // d2i has moved p to the end of the object, so bytes that follow it in the input are left out.
    c->Bytes.assign(Data, p);
  } else {
    c.reset();  // a content type no message is made of
  }
  CMS_ContentInfo_free(cms);
  return c;
}

// The flags record which steps are done, so a repeated call goes on with the first open one: key
// data, private key, session key.
int TX509EnvelopedKeyLoader::GetKey(TCmsContent &C) {
  if (!EncryptedRecipientPrivateKeyDataSet) return mcrKeyDataNeeded;
  if (!PrivateKeyDecrypted) {
    // A protected key is not opened here; the answer stays 9 until PrivateKeyDecrypted is set.
    if (KeyAlgorithm != kpaPlainPkcs8) return mcrPassphraseNeeded;
    const int rc = OpenPrivateKey(KeyAlgorithm, EncryptedRecipientPrivateKeyData.data(),
                                  EncryptedRecipientPrivateKeyData.size(), nullptr, 0, RecipientKey);
    if (rc != 0) {
      ctx->SetError(rc);
      return mcrError;
    }
    PrivateKeyDecrypted = true;
  }
  if (!SessionKeyDecrypted) {
    // The IDEA path puts the session key into C.SessionKey, the other one into the parsed object,
    // where CMS_decrypt finds it.
    const bool opened = C.Idea ? DecryptIdeaSessionKey(C.Raw.data(), C.Raw.size(), EncryptedRecipientSessionKey,
                                                       RecipientKey, C.SessionKey)
                               : DecryptSessionKey(C.Cms, EncryptedRecipientSessionKey, RecipientKey, RecipientCert);
    if (!opened) {
      ctx->SetError(ceCryptoFailed, RecipientCert);
      return mcrError;
    }
    SessionKeyDecrypted = true;
  }
  return mcrSuccess;
}

int TCryptoSecureMailDecoderInternal::DecryptMessage(TStream &InMsg, TStream &OutMsg) {
  // Only a completed write changes this, so each other way to the end returns an error or, with
  // none recorded, mcrNothing. That is also what a call after the end gets.
  int result = mcrError;
  for (;;) {
    switch (state) {
      case stUndef:
      case stInitial: {
        TSecretBytes input;
        if (!ReadWhole(InMsg, input) || !(ct = DecodeCmsContent(input.data(), input.size()))) {
          ctx->SetError(ceBadInput);
          state = stDone;
        } else {
          state = stProgress1;
        }
        break;
      }
      case stProgress1:
        if (TX509EnvelopedKeyLoader::SupportsCT(*ct)) {
          KeyLoader = std::make_unique<TX509EnvelopedKeyLoader>(ctx);
          state = stPIN;
        } else {
          state = stProgress2;
        }
        break;
      case stPIN: {
        const int rc = KeyLoader->GetKey(*ct);
        // state, ct and KeyLoader are kept, so the next call enters here and does not read InMsg
        // again.
        if (rc == mcrKeyDataNeeded || rc == mcrPassphraseNeeded) return rc;  // resumes here
        state = rc == mcrSuccess ? stProgress2 : stDone;
        break;
      }
      case stTokenDecryptFullContent:
        ctx->SetError(ceCryptoFailed);
        state = stDone;
        break;
      case stProgress2: {
        std::unique_ptr<TCmsContent> next;
        if (ct->Kind == TCmsContent::ckEnveloped && ct->Idea) {
          TSecretBytes content;
          std::string type;
          const int rc = DecryptIdeaContent(ct->Raw.data(), ct->Raw.size(), ct->SessionKey, content, type);
          if (rc == 0) next = MakeContent(type, std::move(content));
          if (!next) ctx->SetError(rc ? rc : ceBadInput);
        } else if (ct->Kind == TCmsContent::ckEnveloped) {
          BIO *out = BIO_new(BIO_s_secmem());
          // No key or certificate is passed because stPIN has already put the session key into the
          // object.
          const bool ok = out && CMS_decrypt(ct->Cms, nullptr, nullptr, nullptr, out, CMS_BINARY) > 0;
          if (ok) {
            const std::string type = ObjectText(CMS_get0_eContentType(ct->Cms));
            char *data = nullptr;
            // data points into the BIO, so it has to be copied before BIO_free; a negative length
            // counts as empty.
            const long n = BIO_get_mem_data(out, &data);
            next = MakeContent(type, TSecretBytes(data, data + (n > 0 ? n : 0)));
            if (!next) ctx->SetError(ceBadInput);
          } else {
            ctx->SetError(ceCryptoFailed);  // the same failure as a wrong key
          }
          BIO_free(out);
        } else if (ct->Kind == TCmsContent::ckCompressed) {
          TctCompressedData compressed;
          const int rc = compressed.Decode(ct->Bytes.data(), ct->Bytes.size());
          if (rc == 0)
            next = MakeContent(compressed.EncapContentType, std::move(compressed.Content));
          if (!next) ctx->SetError(ceBadInput);
        } else {
          // Data and signed objects need no opening and pass through unchanged.
          next = std::move(ct);
        }
        if (next) {
          ct = std::move(next);
          state = stContentReady;
        } else {
          state = stDone;
        }
        break;
      }
      case stContentReady:
        if (ct->Kind == TCmsContent::ckData || ct->Kind == TCmsContent::ckNested) {
          if (!WriteAll(OutMsg, ct->Bytes)) {
            ctx->SetError(ceWriteFailed);
            state = stDone;
            break;
          }
          result = ct->Kind == TCmsContent::ckData ? mcrSuccess : mcrNestedObject;
          state = stDone;
        } else {
          // The key belonged to the envelope just opened. An inner envelope gets a new loader and
          // asks for its key again: envelope, compressed, data goes through stProgress1 twice but
          // through stPIN once.
          KeyLoader.reset();
          state = stProgress1;
        }
        break;
      case stProgress3:
      case stProgress4:
      case stProgress5:
      case stError:
        state = stDone;
        break;
      case stDone:
        ct.reset();
        KeyLoader.reset();
        state = stExit;
        break;
      case stExit:
        return result == mcrError && !ctx->HasError ? mcrNothing : result;
    }
  }
}
