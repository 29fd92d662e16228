/*
 * Keeps the program's current theme colours in a single manager and pushes each change to the
 * attached clients. Start-up registrations create the manager and release it at shutdown; outside
 * that span ThemeManager returns null. The free functions below derive single colours.
 */
#include "widgets/theme_manager.h"

#include <algorithm>
#include <memory>

#include "foundation/png_images.h"
#include "foundation/startup_mgr.h"
#include "widgets/vista_tabs.h"

namespace {
std::unique_ptr<TThemeManager> &Instance() {
  static std::unique_ptr<TThemeManager> manager;
  return manager;
}
}  // namespace

int TThemeManager::Attach(TThemeClient Client) {
  const int handle = FNextHandle++;
  // Called before the move, which leaves Client empty; a new client thus has the current colours
  // at once.
  Client(FColors);
  FClients.emplace_back(handle, std::move(Client));
  return handle;
}

void TThemeManager::Detach(int Handle) {
  FClients.erase(std::remove_if(FClients.begin(), FClients.end(), [&](const auto &C) { return C.first == Handle; }),
                 FClients.end());
}

void TThemeManager::SetColors(const TThemeColors &Colors) {
  if (Colors == FColors) return;
  // Stored before the loop, so a client attached during it receives the new colours from Attach.
  FColors = Colors;
  // A copy: a client may detach while it is told.
  const auto clients = FClients;
  for (const auto &[handle, client] : clients) client(FColors);
}

TThemeManager *ThemeManager() { return Instance().get(); }

void CreateThemeManager() {
  if (!Instance()) Instance() = std::make_unique<TThemeManager>();
}

void FreeThemeManager() { Instance().reset(); }

namespace {
// The program's theme manager lives from the first start-up stage to the
// shutdown; the windows' theme watcher feeds it once the application is up.
TStartupRegistration gInitializeThemeManager(CreateThemeManager, slmStartImmediately, 0, u"InitializeThemeManager");
TStartupRegistration gFinalizeThemeManager(FreeThemeManager, slmShutdown, 0, u"FinalizeThemeManager");
}  // namespace

TColor ThemeColorOf(const TThemeColors &Colors, TColorType Type) {
  switch (Type) {
    case mctWindowBorder: return Colors.WindowBorder;
    case mctControlBorder: return Colors.ControlBorder;
    case mctGenericBorder: return Colors.GenericBorder;
    default: return Colors.Colorization;
  }
}

TColor GenericBorderFor(TColor Colorization) {
  // The image is read once, at the first call; 0x9B9B9B serves when it is empty.
  static const std::uint32_t Grey = [] {
    const auto Parts = LoadPngBitmap32Res(u"THEMEMANAGER_PNG");
    return Parts->Empty() ? 0x9B9B9Bu : Parts->Pixel(0, 0) & 0xFFFFFF;
  }();
  // ColorizeBitmap works on 0xRRGGBB words; colours are 0x00BBGGRR.
  std::vector<std::uint32_t> Pixel{Grey};
  ColorizeBitmap(Pixel, SwapRedBlue(Colorization));
  return SwapRedBlue(Pixel[0]);
}

// Shifts each channel separately, so none carries into the next: 0x00F01080 with Amount 32 gives
// 0x00FF30A0, blue stopping at 255. A negative Amount darkens.
TColor LightenColor(TColor Color, int Amount) {
  TColor Result = 0;
  for (int Shift = 0; Shift <= 16; Shift += 8) {
    const int C = std::clamp(static_cast<int>((Color >> Shift) & 0xFF) + Amount, 0, 255);
    Result |= static_cast<TColor>(C) << Shift;
  }
  return Result;
}
