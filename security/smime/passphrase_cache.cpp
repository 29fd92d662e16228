/*
 * Keeps pass phrases in one process-wide list and runs the prompt loops that fill it. A loop takes
 * a pass phrase from the list or the dialog, tries it on the key, stores it only after it worked,
 * and otherwise removes the entry and asks again with a reason in front of the prompt. Expiry has
 * no timer: it happens inside a lookup, so an old entry stays in memory until the next one. The
 * settings, clock, dialog and certificate viewer are replaceable objects returned by reference.
 */
#include "security/smime/passphrase_cache.h"

#include <chrono>
#include <memory>

#include "crypto/cms_decoder.h"
#include "foundation/message_boxes.h"
#include "platform/utf.h"

namespace {

// One cached pass phrase; Action and PvtDataChecksum together are its key, and time_ is the clock
// value of its storing or its last hit.
struct TPassphraseCacheItem {
  TPassphraseAction Action = paUndef;
  std::uint32_t PvtDataChecksum = 0;
  TSecretBytes passphrase;  // wiped when freed
  std::int64_t time_ = 0;
  ~TPassphraseCacheItem() {
    WipeSecretMemory(passphrase.data(), passphrase.size());
    Action = paUndef;
    PvtDataChecksum = 0;
    time_ = 0;
  }
};

// Null until the first pass phrase is stored and again after a reset. The items are held by
// pointer, so one returned by Find stays valid when the list grows, but not after Expire or a
// removal.
std::unique_ptr<std::vector<std::unique_ptr<TPassphraseCacheItem>>> gCache;

// 60 seconds of 10,000,000 units of 100 ns each.
constexpr std::int64_t kFileTimePerMinute = 600000000;

// Drops what has expired, or everything when caching is off.
void Expire() {
  if (!gCache) return;
  if (!PassphraseSettings().CachePassphrase) {
    gCache.reset();
    return;
  }
  // With CacheMinutes 5, life is 3,000,000,000 units, and an entry exactly that old is already
  // dropped. The loop runs from the back so that an erase does not shift items still to be
  // checked.
  const std::int64_t now = PassphraseClock()();
  const std::int64_t life = static_cast<std::int64_t>(PassphraseSettings().CacheMinutes) * kFileTimePerMinute;
  for (std::size_t i = gCache->size(); i-- > 0;)
    if (now - (*gCache)[i]->time_ >= life) gCache->erase(gCache->begin() + static_cast<std::ptrdiff_t>(i));
}

TPassphraseCacheItem *Find(TPassphraseAction Action, std::uint32_t Checksum) {
  if (!gCache) return nullptr;
  for (auto &item : *gCache)
    if (item->Action == Action && item->PvtDataChecksum == Checksum) return item.get();
  return nullptr;
}

// The wipe has to come first: clear() sets the size to 0, and the wipe would then cover no bytes.
void Clear(TSecretBytes &B) {
  WipeSecretMemory(B.data(), B.size());
  B.clear();
}

}  // namespace

TPassphraseSettings &PassphraseSettings() {
  static TPassphraseSettings settings;
  return settings;
}

std::function<std::int64_t()> &PassphraseClock() {
  static std::function<std::int64_t()> clock = [] {
    // 100 ns units since 1601-01-01 UTC.
    const auto since1970 = std::chrono::duration_cast<std::chrono::microseconds>(
                               std::chrono::system_clock::now().time_since_epoch())
                               .count();
    // Microseconds times 10 are 100 ns units; the constant is the span from 1601 to 1970 in those
    // units.
    return since1970 * 10 + 116444736000000000LL;
  };
  return clock;
}

bool GetCachedPassphrase(TPassphraseAction Action, std::uint32_t Checksum, TSecretBytes &Buffer,
                         std::size_t MaxLength) {
  Clear(Buffer);
  // Runs before the settings check, so that the first lookup after caching is switched off also
  // frees the entries.
  Expire();
  if (!PassphraseSettings().CachePassphrase) return false;
  TPassphraseCacheItem *item = Find(Action, Checksum);
  if (!item) return false;
  Buffer.assign(item->passphrase.begin(),
                item->passphrase.begin() + static_cast<std::ptrdiff_t>(std::min(MaxLength, item->passphrase.size())));
  item->time_ = PassphraseClock()();
  return true;
}

// An existing entry keeps its pass phrase and its time; to replace a pass phrase, remove the entry
// first, as the prompt loops do after a failure. A new one is cut to kMaxPassphraseLength bytes.
void PutCachedPassphrase(TPassphraseAction Action, std::uint32_t Checksum, const TSecretBytes &Passphrase) {
  if (!PassphraseSettings().CachePassphrase) return;
  if (!gCache) gCache = std::make_unique<std::vector<std::unique_ptr<TPassphraseCacheItem>>>();
  TPassphraseCacheItem *item = Find(Action, Checksum);
  if (!item) {
    auto made = std::make_unique<TPassphraseCacheItem>();
    made->Action = Action;
    made->passphrase.assign(Passphrase.begin(),
                            Passphrase.begin() + static_cast<std::ptrdiff_t>(std::min(kMaxPassphraseLength, Passphrase.size())));
    made->time_ = PassphraseClock()();
    item = made.get();
    gCache->push_back(std::move(made));
  }
  // Completes the key of a new item, which Find cannot match before this; for a found item the
  // value is the same.
  item->PvtDataChecksum = Checksum;
}

void RemoveCachedPassphrase(TPassphraseAction Action, std::uint32_t Checksum) {
  if (!PassphraseSettings().CachePassphrase || !gCache) return;
  std::erase_if(*gCache, [&](const std::unique_ptr<TPassphraseCacheItem> &i) {
    return i->Action == Action && i->PvtDataChecksum == Checksum;
  });
}

// Counts expired entries too, until a lookup drops them.
std::size_t CachedPassphraseCount() { return gCache ? gCache->size() : 0; }
void ClearPassphraseCache() { gCache.reset(); }

TEnterPasswordFunc &SmimeEnterPassword() {
  // Returns only IDOK or IDCANCEL, so the certificate viewer is not reached through this default.
  // Both text copies of the answer are wiped once the bytes are in Passphrase.
  static TEnterPasswordFunc dialog = [](const std::u16string &Caption, const std::u16string &Prompt,
                                        TSecretBytes &Passphrase, std::uint32_t, int, const std::u16string &,
                                        HWND Owner) {
    TInputRequest request;
    request.Caption = Caption;
    request.Prompt = Prompt;
    request.Kind = TInputKind::Password;
    request.Owner = Owner;
    std::u16string answer;
    const bool ok = GetMessageBoxPresenter()->AskInput(request, answer);
    std::string utf8 = Utf16ToUtf8(answer);
    WipeString(answer);
    Passphrase.assign(utf8.begin(), utf8.end());
    WipeString(utf8);
    return ok ? IDOK : IDCANCEL;
  };
  return dialog;
}

std::function<void(X509 *, HWND)> &SmimeShowCertificate() {
  static std::function<void(X509 *, HWND)> show = [](X509 *, HWND) {};
  return show;
}

namespace {

constexpr const char16_t *kWrongPassphrase = u"The password you had previously entered was invalid. Please try again.  ";

// The key's pass phrase into Buffer: the cached one, else the one the user
// types (the custom button shows the certificate and asks again). False
// when the user cancels.
bool PromptPassphrase(HWND Owner, const TSmimeKeyRef &Key, TPassphraseAction Action, const std::u16string &Prefix,
                      TSecretBytes &Buffer) {
  const std::u16string prompt =
      Prefix + u"Input password to decrypt a private key of S/MIME certificate for " + Key.SubjectCaption + u".";
  Clear(Buffer);
  // A key without a checksum has no cache key, so it is asked for each time.
  if (Key.HasChecksum && GetCachedPassphrase(Action, Key.Checksum, Buffer)) return true;
  for (;;) {
    const int rc = SmimeEnterPassword()(u"S/MIME Input Password", prompt, Buffer, 0, 2005, u"Browse...", Owner);
    if (rc == IDOK) {
      // The same limit as in the cache, so the pass phrase tried on the key is the one that would
      // be stored.
      if (Buffer.size() > kMaxPassphraseLength) Buffer.resize(kMaxPassphraseLength);
      return true;
    }
    // The dialog may have filled the buffer although the user did not confirm.
    Clear(Buffer);
    if (rc != IDYES) {
      if (Key.HasChecksum) RemoveCachedPassphrase(Action, Key.Checksum);
      return false;
    }
    SmimeShowCertificate()(Key.Cert, Owner);
  }
}

}  // namespace

// Loops until the key accepts a pass phrase, the user cancels, or an error comes up that another
// pass phrase cannot cure.
int AskCertPassphrase(TMsgCryptoInterface &I, HWND Owner, const TSmimeKeyRef &Key, TSecretBytes *DHOutput,
                      TPassphraseAction Action) {
  std::u16string prefix;
  TSecretBytes buffer;
  for (;;) {
    if (!PromptPassphrase(Owner, Key, Action, prefix, buffer)) return mcrCancelled;
    const int result = DHOutput ? I.GetStaticDhPeerKeyData(Key.Algorithm, Key.Data.data(), Key.Data.size(),
                                                           buffer.data(), buffer.size(), *DHOutput)
                                : I.SetPassword(buffer.data(), buffer.size());
    if (result == mcrSuccess) {
      if (Key.HasChecksum) PutCachedPassphrase(Action, Key.Checksum, buffer);
      Clear(buffer);
      return mcrSuccess;
    }
    Clear(buffer);
    // Without this the next round would take the same refused pass phrase from the cache and never
    // reach the dialog.
    if (Key.HasChecksum) RemoveCachedPassphrase(Action, Key.Checksum);
    TErrorType type = etCryptoModule;
    int code = 0;
    if (I.GetError(type, code) != mcrSuccess) return result;
    if (type == etCryptoModule) {
      // Among the crypto module's own errors only a wrong pass phrase is worth another try; the
      // rest go back to the caller. Errors of another type are shown as the prefix of the next
      // prompt.
      if (code != ceWrongPassphrase) return result;
      prefix = kWrongPassphrase;
    } else {
      prefix = GetCryptoErrorText(I);
    }
  }
}

// Any refusal by Open counts as a wrong pass phrase, so only success or a cancel ends the loop.
// Open must not keep a reference to the buffer, which is wiped right after the call.
int AskKeyPassphrase(HWND Owner, const TSmimeKeyRef &Key, TPassphraseAction Action,
                     const std::function<bool(const TSecretBytes &Passphrase)> &Open) {
  std::u16string prefix;
  TSecretBytes buffer;
  for (;;) {
    if (!PromptPassphrase(Owner, Key, Action, prefix, buffer)) return mcrCancelled;
    const bool opened = Open(buffer);
    if (opened && Key.HasChecksum) PutCachedPassphrase(Action, Key.Checksum, buffer);
    Clear(buffer);
    if (opened) return mcrSuccess;
    if (Key.HasChecksum) RemoveCachedPassphrase(Action, Key.Checksum);
    prefix = kWrongPassphrase;
  }
}

EVP_PKEY *OpenProtectedSigningKey(HWND Owner, const TSmimeKeyRef &Key) {
  EVP_PKEY *key = nullptr;
  // The result code is not needed: key stays null unless an attempt opened it.
  AskKeyPassphrase(Owner, Key, paSign, [&](const TSecretBytes &Passphrase) {
    return OpenPrivateKey(Key.Algorithm, Key.Data.data(), Key.Data.size(), Passphrase.data(), Passphrase.size(),
                          key) == 0;
  });
  return key;
}
