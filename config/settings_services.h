#pragma once
// What the settings sections of global.ini and the security settings files
// need of the windows and back ends above the configuration: the screen the
// layout is kept for, the system hot-key list, the ticker, and the S/MIME decoder and TLS certificate check to select. Each
// hook has a neutral default until its owner fills it; tests put fakes in.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// The screen a window layout is kept for.
struct TScreenMetrics {
  int Width = 0;
  int Height = 0;
  int DpiX = 96;
  int DpiY = 96;
};

// One hot key of the system hot-key list: its identifier and key code with modifiers.
struct THotkeyState {
  int Id = 0;
  std::uint16_t Key = 0;
};

// The S/MIME decoder and TLS certificate check classes that the S/MIME engine setting chooses.
enum TSMimeDecoderClass { smdOwn, smdCryptoApi };
enum TTlsVerifyEngineClass { tveInternal, tveCryptoApi };

struct TSettingsSectionServices {
  std::function<TScreenMetrics()> CurrentScreen = [] { return TScreenMetrics{1024, 768, 96, 96}; };
  // The hot keys of the system hot-key list, and setting one's key code.
  std::function<std::vector<THotkeyState>()> Hotkeys = [] { return std::vector<THotkeyState>(); };
  std::function<void(int Id, std::uint16_t Key)> SetHotkey = [](int, std::uint16_t) {};
  // Whether the edition shows the message ticker.
  std::function<bool()> TickerSupported = [] { return false; };
  std::function<void(TSMimeDecoderClass)> SelectSMimeDecoder = [](TSMimeDecoderClass) {};
  std::function<void(TTlsVerifyEngineClass)> SetTlsVerifyEngine = [](TTlsVerifyEngineClass) {};
};
TSettingsSectionServices &SettingsSectionServices();

// The working directory of the settings files, with a trailing "/"
// (the workplace hook when set, else GetDefaultMailDir).
std::u16string SettingsWorkingDir();
