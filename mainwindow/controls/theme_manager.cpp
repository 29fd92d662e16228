/*
 * Keeps one program-wide theme manager that hands the current colours to attached clients, at once
 * on attaching and again on each real change. It exists only between CreateThemeManager and
 * FreeThemeManager; outside that span ThemeManager returns null.
 */
#include "mainwindow/controls/theme_manager.h"

#include <algorithm>
#include <memory>

namespace {
std::unique_ptr<TThemeManager> &Instance() {
  static std::unique_ptr<TThemeManager> manager;
  return manager;
}
}  // namespace

int TThemeManager::Attach(TThemeClient Client) {
  const int handle = FNextHandle++;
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
  // Stored before anyone is told, so a client attaching during the round gets the new colours from
  // Attach.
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
