#pragma once
// The status bar's log line, its encryption-state element and the tray
// icon's rules, without their widgets: the image of a log line by its type
// character, the update of the log line from the current account's lines
// (with the information page reloaded at most once a second), the texts of
// the encryption state, the tray click that hides a window in front and
// restores one behind, and the tray hint of the unread count.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// Status bar element ids.
inline constexpr std::uint32_t kStatusAccount = 1;
inline constexpr std::uint32_t kStatusLogLine = 2;
inline constexpr std::uint32_t kStatusCrypto = 4;
inline constexpr std::uint32_t kStatusMsgShown = 5;

// The image of a log line of type Type in the log images: "!" 1, "*" and
// "?" 0, "<" 3, ">" 2, anything else kNoLogImage.
inline constexpr int kNoLogImage = -555;
int LogLineImage(char16_t Type);

struct TLogLine {
  std::u16string Text;
  int Image = kNoLogImage;
};

// What the log line shows of the current account.
struct TUserLogInput {
  bool HasAccount = false;
  bool PasswordEntered = false;
  // The account's lines with their type characters, copied under its log lock.
  std::vector<std::pair<char16_t, std::u16string>> Lines;
  bool ShowsInfoPage = false;  // the list frame has no current folder
};

class TUserLogView {
public:
  // Tick count in milliseconds; the platform's when empty.
  explicit TUserLogView(std::function<std::uint64_t()> Ticks = {}) : fTicks(std::move(Ticks)) {}
  // Refreshes the hints and the line; answers whether the information page
  // is to be reloaded (not when the last reload was 1000 ms ago or less).
  bool Update(const TUserLogInput &In);
  // The lines of the current account with their images (the element's hints).
  const std::vector<TLogLine> &Hints() const { return fHints; }
  // The line element 2 shows; empty text: the element is cleared.
  const TLogLine &Shown() const { return fShown; }

private:
  std::function<std::uint64_t()> fTicks;
  std::vector<TLogLine> fHints;
  TLogLine fShown;
  std::uint64_t fLastInfoViewLoaded = 0;
  bool fInfoViewLoaded = false;
  bool fInUpdate = false;
};

// Element 4: the caption, glyph name and hint of the store's encryption state.
struct TCryptoState {
  std::u16string Caption, Glyph, Hint;
};
TCryptoState CryptoStateOf(bool Encrypted);

// The tray click: true hides the window (it was in front: visible, not
// minimised and deactivated less than 500 ms ago, which the click itself
// does), false restores it. A tick count below the deactivation's (a
// wrapped counter) tells nothing and restores.
inline constexpr std::uint64_t kTrayClickRecentMs = 500;
bool TrayClickHides(bool Visible, bool Minimised, std::uint64_t LastDeactivate, std::uint64_t Now);

// DoMinimize: whether the tray icon is shown and whether the window is
// hidden rather than minimised. A window is hidden only while its tray icon
// shows, so that it can always be brought back.
struct TMinimizeAction {
  bool ShowTray = false, Hide = false;
};
TMinimizeAction MinimizeActionOf(bool MiniTray, bool AlwaysInTray, bool TaskBarShow);
// DoActivateMain: whether the tray icon shows once the window is back.
bool TrayVisibleWhenRestored(bool AlwaysInTray, bool TaskBarShow);

// The tray hint for the unread count: message 270 with the count, 269 at 0.
std::u16string TrayHint(int Unread);
