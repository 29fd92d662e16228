#pragma once
// The application's clipboard for 8-bit text. The clipboard itself is a
// backend: the user interface installs the system clipboard at start-up;
// until then, and in tests, an in-memory clipboard serves.

#include <memory>
#include <string>

#include "foundation/streams.h"

// Where the clipboard's 8-bit text lives.
class TClipboardBackend {
public:
  virtual ~TClipboardBackend() = default;
  virtual void SetAnsiText(const std::string &Text) = 0;
  // False when the clipboard holds no 8-bit text.
  virtual bool GetAnsiText(std::string &Text) = 0;
};

// A clipboard kept in the process (headless runs and tests).
class TMemoryClipboard : public TClipboardBackend {
public:
  void SetAnsiText(const std::string &Text) override {
    fText = Text;
    fHas = true;
  }
  bool GetAnsiText(std::string &Text) override {
    Text = fText;
    return fHas;
  }

private:
  std::string fText;
  bool fHas = false;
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

private:
  std::unique_ptr<TClipboardBackend> fBackend;
};

// The application's clipboard (an in-memory one until the user interface
// installs the system clipboard).
TClipboardX &Clipboard();
void SetClipboard(std::unique_ptr<TClipboardX> AClipboard);
