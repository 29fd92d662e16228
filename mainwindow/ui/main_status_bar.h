#pragma once
// The main window's status bar: its five elements on the vista status bar
// (the current account, the log line with its images, the shown messages,
// the list's counters and the store's encryption state), their glyphs, and
// the bar as screen readers see it: one accessible child per element whose
// name is the element's caption.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "widgets/ui/vista_status_bar.h"

class TBitmap32HolderImageList;

class TMainStatusBar : public TMxVistaStatusBar {
public:
  explicit TMainStatusBar(QWidget *Parent = nullptr);
  ~TMainStatusBar() override;

  // The elements, in the bar's order: account (id 1, button), log line
  // (id 2, button), shown messages (id 5, button, hidden until the counts differ),
  // counters (no id) and encryption state (id 4).
  TMxVistaStatusBarElement &Account() { return *fAccount; }
  TMxVistaStatusBarElement &LogLine() { return *fLogLine; }
  TMxVistaStatusBarElement &MsgShown() { return *fMsgShown; }
  TMxVistaStatusBarElement &MsgCounts() { return *fMsgCounts; }
  TMxVistaStatusBarElement &CryptoState() { return *fCrypto; }

  // The current account's name with its glyph; empty: no account.
  void SetAccount(const std::u16string &Name);
  // The log line: Text with image Image of the log images (any number
  // outside them draws none) and the hint of all lines.
  void SetLogLine(const std::u16string &Text, int Image, const std::u16string &Hint);
  // The log line's image number as last set (-1 when cleared).
  int LogImage() const { return fLogImage; }
  // The encryption state with the glyph of that name ("Plain" or "OTFE").
  void SetCryptoState(const std::u16string &Caption, const std::u16string &Glyph, const std::u16string &Hint);

  // Loads the glyphs of the glyph manager once it exists (again after a theme change).
  void LoadImages();

  // A click on an element, with the element's id (0 for the counters).
  std::function<void(std::uint32_t Id)> OnClick;

private:
  void Clicked(std::uint32_t Id);
  void ImagesFor(TMxVistaStatusBarElement &El, TBitmap32HolderImageList *List, int Index);

  TMxVistaStatusBarElement *fAccount = nullptr, *fLogLine = nullptr, *fMsgShown = nullptr, *fMsgCounts = nullptr,
                           *fCrypto = nullptr;
  std::unique_ptr<TBitmap32HolderImageList> fAccountImages, fLogImages, fCryptoImages;
  int fLogImage = -1;
  std::u16string fCryptoGlyph;
};

// Makes Qt's accessibility ask us for every vista status bar's interface (once).
void InstallStatusBarAccessible();
