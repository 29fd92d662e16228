#pragma once
// Window sizes: windows and dialogs remember their position, size and state
// between runs in "integers.ini" of the working directory, one section per
// window. A size taken at another pixel density is not restored. A window may
// keep integers of its own in its section through a hook. The saver talks to
// the window through TSizedWindow, which the Qt adapter implements.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "config/ini_files.h"

struct TWindowRect {
  std::int32_t Left = 0, Top = 0, Width = 0, Height = 0;
  bool operator==(const TWindowRect &) const = default;
};

enum TWindowShowState { wshNormal = 0, wshMaximized = 1, wshMinimized = 2 };

// What the saver needs of a window.
class TSizedWindow {
public:
  virtual ~TSizedWindow() = default;
  // Whether the window exists (its placement can be read).
  virtual bool Exists() const = 0;
  // The current left, top, width and height.
  virtual TWindowRect Bounds() const = 0;
  // The normal (restored) rectangle, its origin in work-area coordinates;
  // false when it cannot be read.
  virtual bool NormalRect(TWindowRect &R) const = 0;
  virtual TWindowShowState State() const = 0;
  virtual void SetState(TWindowShowState State) = 0;
  // A fixed-size dialog frame: only its position is kept.
  virtual bool IsDialogStyle() const = 0;
  // The logical pixels per inch of the window's screen.
  virtual void LogicalDpi(std::int32_t &X, std::int32_t &Y) const = 0;
  // The work area of the primary monitor.
  virtual TWindowRect PrimaryWorkArea() const = 0;
  // Places the window at R kept on a monitor's work area, with R's size only
  // when UseSize; true when it was placed. A rectangle on no monitor is not
  // placed: only its size is applied (with UseSize).
  virtual bool PlaceFormRect(const TWindowRect &R, bool UseSize) = 0;
  // From now on the window opens on the desktop rather than a default monitor.
  virtual void SetDefaultMonitorDesktop() = 0;
};

class TIntegerSaverAbstract {
public:
  virtual ~TIntegerSaverAbstract() = default;
  virtual void SetSection(const std::u16string &Section) = 0;
  virtual std::int32_t ReadIntegerDef(const std::u16string &Name, std::int32_t Default) = 0;
  virtual void WriteInteger(const std::u16string &Name, std::int32_t Value) = 0;
};

// The integer store over "integers.ini" (through the store cipher when the
// store is encrypted). Section and key names are narrowed to ASCII, other
// characters becoming blanks.
class TIntegerSaverIniFile : public TIntegerSaverAbstract {
public:
  TIntegerSaverIniFile() = default;
  ~TIntegerSaverIniFile() override;
  // Opens the file when it is not open.
  void OpenFile();
  void SetSection(const std::u16string &Section) override;
  std::int32_t ReadIntegerDef(const std::u16string &Name, std::int32_t Default) override;
  void WriteInteger(const std::u16string &Name, std::int32_t Value) override;
  // Writes pending changes now, raising when the file cannot be written.
  void Flush();

private:
  std::unique_ptr<TBigIniFile> Ini;
  std::string FSection;
};

std::u16string IntegersIniFileName();

// Called after the saver's own work with its argument, true when loading, and the store.
// A normal rectangle in work-area coordinates as a screen rectangle: the
// work area's origin is added to each coordinate that lies within the work
// area's extent (a window on a monitor beyond it keeps its coordinate).
TWindowRect NormalRectToScreen(TWindowRect R, const TWindowRect &Work);

using TFormSizesHook = std::function<void(void *Arg, bool Loading, TIntegerSaverAbstract &Store)>;

class TFormSizesSaver {
public:
  // Restores size (unless PosOnly), position and state. Asking a dialog-style
  // window for sizes raises.
  static void LoadFromRegistry(TSizedWindow &Window, const std::u16string &Key, bool PosOnly,
                               const TFormSizesHook &Hook = {}, void *HookArg = nullptr,
                               const std::u16string &Prefix = {});
  static void SaveToRegistry(TSizedWindow &Window, const std::u16string &Key, const TFormSizesHook &Hook = {},
                             void *HookArg = nullptr, const std::u16string &Prefix = {});
  // Only the hook's own integers.
  static void SaveToRegistryNoPos(TSizedWindow &Window, const std::u16string &Key, const TFormSizesHook &Hook = {},
                                  void *HookArg = nullptr, const std::u16string &Prefix = {});
};
