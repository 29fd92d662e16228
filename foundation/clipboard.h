#pragma once
// The application's clipboard. It holds several formats at once, each named
// by its MIME type and read and written by that type; 8-bit text is the
// bytes of "text/plain". The clipboard itself is a backend: the user
// interface installs the system clipboard at start-up; until then, and in
// tests, an in-memory clipboard serves.

#include <memory>
#include <string>
#include <vector>

#include "foundation/streams.h"

// One format of the clipboard's content: its MIME type and its bytes.
struct TClipboardFormat {
  std::string MimeType;
  std::string Data;
};
using TClipboardFormats = std::vector<TClipboardFormat>;

// The MIME type of 8-bit text.
inline constexpr const char *kClipboardText = "text/plain";

// Where the clipboard's content lives.
class TClipboardBackend {
public:
  virtual ~TClipboardBackend() = default;
  // Replaces the whole content by Formats (empty: the clipboard is emptied).
  // A type given twice keeps its last data.
  virtual void SetFormats(const TClipboardFormats &Formats) = 0;
  // The bytes of MimeType; false when the clipboard holds no such format.
  virtual bool GetFormat(const std::string &MimeType, std::string &Data) = 0;
  // The types the clipboard holds now, in the order they were put there when
  // the backend knows it.
  virtual std::vector<std::string> FormatTypes() = 0;

  // 8-bit text as the only format "text/plain".
  void SetAnsiText(const std::string &Text) { SetFormats({{kClipboardText, Text}}); }
  // False when the clipboard holds no 8-bit text.
  bool GetAnsiText(std::string &Text) { return GetFormat(kClipboardText, Text); }
};

// A clipboard kept in the process (headless runs and tests).
class TMemoryClipboard : public TClipboardBackend {
public:
  void SetFormats(const TClipboardFormats &Formats) override;
  bool GetFormat(const std::string &MimeType, std::string &Data) override;
  std::vector<std::string> FormatTypes() override;

private:
  TClipboardFormats fFormats;
};

class TClipboardX : public TObject {
public:
  explicit TClipboardX(std::unique_ptr<TClipboardBackend> Backend);
  // Puts exactly ALen bytes of AText on the clipboard as 8-bit text; a
  // negative ALen means the length up to AText's terminating zero.
  void SetAnsiTextBuffer(const char *AText, int ALen);
  // When the clipboard text starts with AText: AStream gets the whole text
  // (ReadStart) or the part after AText, positioned at 0, and the answer is
  // true. Otherwise false and the stream is untouched.
  bool GetAnsiTextIfStartsWith(const std::string &AText, TMemoryStream &AStream, bool ReadStart);

  // Empties the clipboard and puts all of Formats on it at once.
  void SetFormats(const TClipboardFormats &Formats) { fBackend->SetFormats(Formats); }
  // The bytes of one format; false when the clipboard does not hold it.
  bool GetFormat(const std::string &MimeType, std::string &Data) { return fBackend->GetFormat(MimeType, Data); }
  bool HasFormat(const std::string &MimeType);
  std::vector<std::string> FormatTypes() { return fBackend->FormatTypes(); }

private:
  std::unique_ptr<TClipboardBackend> fBackend;
};

// The application's clipboard (an in-memory one until the user interface
// installs the system clipboard).
TClipboardX &Clipboard();
void SetClipboard(std::unique_ptr<TClipboardX> AClipboard);
