/*
 * Implements the in-memory backend as a short list searched from the front, and the text
 * operations that work over any backend. TClipboardX owns its backend and replaces a null one with
 * a TMemoryClipboard, so its methods use it without a check. One shared TClipboardX is made on
 * demand under a lock.
 */
#include "foundation/clipboard.h"

#include <cstring>
#include <mutex>

// A repeated type overwrites the earlier data but keeps its place: A, B, A gives the order A, B
// with the last data of A.
void TMemoryClipboard::SetFormats(const TClipboardFormats &Formats) {
  fFormats.clear();
  for (const TClipboardFormat &f : Formats) {
    bool replaced = false;
    for (TClipboardFormat &have : fFormats)
      if (have.MimeType == f.MimeType) {
        have.Data = f.Data;
        replaced = true;
      }
    if (!replaced) fFormats.push_back(f);
  }
}

// Data is left as it was when the type is not found.
bool TMemoryClipboard::GetFormat(const std::string &MimeType, std::string &Data) {
  for (const TClipboardFormat &f : fFormats)
    if (f.MimeType == MimeType) {
      Data = f.Data;
      return true;
    }
  return false;
}

std::vector<std::string> TMemoryClipboard::FormatTypes() {
  std::vector<std::string> types;
  for (const TClipboardFormat &f : fFormats) types.push_back(f.MimeType);
  return types;
}

TClipboardX::TClipboardX(std::unique_ptr<TClipboardBackend> Backend) : fBackend(std::move(Backend)) {
  if (!fBackend) fBackend = std::make_unique<TMemoryClipboard>();
}

void TClipboardX::SetAnsiTextBuffer(const char *AText, int ALen) {
  if (!AText) {
    // A null pointer still stores "text/plain", with no bytes.
    fBackend->SetAnsiText({});
    return;
  }
  std::size_t len = ALen < 0 ? std::strlen(AText) : static_cast<std::size_t>(ALen);
  fBackend->SetAnsiText(std::string(AText, len));
}

bool TClipboardX::HasFormat(const std::string &MimeType) {
  for (const std::string &type : fBackend->FormatTypes())
    if (type == MimeType) return true;
  return false;
}

bool TClipboardX::GetAnsiTextIfStartsWith(const std::string &AText, TMemoryStream &AStream, bool ReadStart) {
  std::string text;
  if (!fBackend->GetAnsiText(text)) return false;
  // 8-bit clipboard text ends at its first zero byte.
  std::size_t zero = text.find('\0');
  if (zero != std::string::npos) text.resize(zero);
  if (text.size() < AText.size() || text.compare(0, AText.size(), AText) != 0) return false;
  std::string part = ReadStart ? text : text.substr(AText.size());
  // The size is set before writing so that a longer earlier content leaves no tail.
  AStream.SetSize(static_cast<std::int64_t>(part.size()));
  AStream.SetPosition(0);
  if (!part.empty()) AStream.WriteBuffer(part.data(), static_cast<std::int64_t>(part.size()));
  AStream.SetPosition(0);
  return true;
}

namespace {
std::mutex gClipboardLock;
std::unique_ptr<TClipboardX> gClipboard;
}  // namespace

TClipboardX &Clipboard() {
  // The lock covers lookup and creation, not later use of the returned reference, which ends with
  // the next SetClipboard.
  std::lock_guard<std::mutex> lock(gClipboardLock);
  if (!gClipboard) gClipboard = std::make_unique<TClipboardX>(std::make_unique<TMemoryClipboard>());
  return *gClipboard;
}

void SetClipboard(std::unique_ptr<TClipboardX> AClipboard) {
  std::lock_guard<std::mutex> lock(gClipboardLock);
  gClipboard = std::move(AClipboard);
}
