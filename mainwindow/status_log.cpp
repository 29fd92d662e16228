/*
 * Turns plain state into display decisions that the caller applies. Only TUserLogView keeps state
 * between calls: Update rebuilds the hints and the shown line, then weighs the remembered reload
 * tick for its answer. The other functions work from their arguments and the message texts.
 */
#include "mainwindow/status_log.h"

#include "foundation/messages.h"
#include "foundation/text_format.h"
#include "platform/message_loop.h"

namespace {

constexpr std::uint64_t kInfoViewReloadMs = 1000;

}  // namespace

int LogLineImage(char16_t Type) {
  switch (Type) {
    case u'!': return 1;
    case u'*':
    case u'?': return 0;
    case u'<': return 3;
    case u'>': return 2;
    default: return kNoLogImage;
  }
}

bool TUserLogView::Update(const TUserLogInput &In) {
  if (fInUpdate) return false;
  fInUpdate = true;
  // Clears the flag on every way out; left set, it would turn away all later updates.
  struct TReset {
    bool &Flag;
    ~TReset() { Flag = false; }
  } reset{fInUpdate};
  if (!In.HasAccount || !In.PasswordEntered) {
    fHints.clear();
    fShown = {};
    return false;
  }
  fHints.resize(In.Lines.size());
  for (std::size_t i = 0; i < In.Lines.size(); ++i) {
    fHints[i].Text = In.Lines[i].second;
    fHints[i].Image = LogLineImage(In.Lines[i].first);
  }
  fShown = fHints.empty() ? TLogLine{} : fHints.back();
  if (!In.ShowsInfoPage) return false;
  const std::uint64_t now = fTicks ? fTicks() : GetTickCount64();
  // After a reload at 10000, tick 11000 is refused and 11001 accepted. The flag lets the first
  // reload through at any tick.
  if (fInfoViewLoaded && now - fLastInfoViewLoaded <= kInfoViewReloadMs) return false;
  fInfoViewLoaded = true;
  fLastInfoViewLoaded = now;
  return true;
}

TCryptoState CryptoStateOf(bool Encrypted) {
  TCryptoState s;
  s.Caption = Encrypted ? GetLngString(2607) : GetLngString(2609);
  s.Glyph = Encrypted ? u"OTFE" : u"Plain";
  s.Hint = GetLngString(2664);
  return s;
}

bool TrayClickHides(bool Visible, bool Minimised, std::uint64_t LastDeactivate, std::uint64_t Now) {
  if (!Visible || Minimised || Now < LastDeactivate) return false;
  // 10300 after 10000 gives 300 and hides; a difference of exactly 500 restores.
  return Now - LastDeactivate < kTrayClickRecentMs;
}

std::u16string TrayHint(int Unread) {
  if (Unread == 0) return GetLngStringDef(269, u"Pellam: no unread messages");
  return FormatW(GetLngStringDef(270, u"Pellam: %d unread messages"), {Unread});
}

TMinimizeAction MinimizeActionOf(bool MiniTray, bool AlwaysInTray, bool TaskBarShow) {
  TMinimizeAction a;
  a.ShowTray = MiniTray || AlwaysInTray;
  // MiniTray hides even with TaskBarShow set; AlwaysInTray alone hides only without it.
  a.Hide = a.ShowTray && (!TaskBarShow || MiniTray);
  return a;
}

bool TrayVisibleWhenRestored(bool AlwaysInTray, bool TaskBarShow) { return AlwaysInTray || !TaskBarShow; }
