/*
 * Saves and restores a window's position, size and show state as integers in one INI section named
 * by the caller's key. Saving and loading each make a store of their own, choose its section
 * first, then read or write the prefixed names and last hand the same store to the caller's hook.
 * Loading starts from the window's current bounds, so a name the file lacks leaves that value as
 * it is. Saving ends with an explicit flush, which lets a write failure reach the caller.
 */
#include "config/window_sizes.h"

#include "config/settings_services.h"
#include "config/store_files.h"
#include "foundation/charsets.h"
#include "foundation/exceptions.h"
#include "foundation/text_utils.h"

namespace {

// Blanks at either end would not survive the file, whose names are trimmed when read.
std::string Narrow(const std::u16string &S) { return TrimA(NarrowToAsciiA(S, ' ')); }

}  // namespace

std::u16string IntegersIniFileName() { return SettingsWorkingDir() + u"integers.ini"; }

TIntegerSaverIniFile::~TIntegerSaverIniFile() = default;

void TIntegerSaverIniFile::OpenFile() {
  // The file is opened at the first use and kept for the store's life; a change of section only
  // changes FSection.
  if (!Ini) Ini = std::make_unique<TBigIniFile>(IntegersIniFileName(), IsStoreEncrypted());
}

void TIntegerSaverIniFile::SetSection(const std::u16string &Section) {
  OpenFile();
  FSection = Narrow(Section);
}

std::int32_t TIntegerSaverIniFile::ReadIntegerDef(const std::u16string &Name, std::int32_t Default) {
  OpenFile();
  return Ini->ReadInteger(FSection, Narrow(Name), Default);
}

void TIntegerSaverIniFile::WriteInteger(const std::u16string &Name, std::int32_t Value) {
  OpenFile();
  Ini->WriteInteger(FSection, Narrow(Name), Value);
}

void TIntegerSaverIniFile::Flush() {
  // A store that never opened its file has nothing pending.
  if (Ini) Ini->FlushFile();
}

void TFormSizesSaver::LoadFromRegistry(TSizedWindow &Window, const std::u16string &Key, bool PosOnly,
                                       const TFormSizesHook &Hook, void *HookArg, const std::u16string &Prefix) {
  TIntegerSaverIniFile store;
  store.SetSection(Key);
  const TWindowRect current = Window.Bounds();
  TWindowRect wanted = current;
  bool sizeDropped = false;
  if (!PosOnly) {
    // This stands before any placement, so a refused load leaves the window as it was.
    if (Window.IsDialogStyle())
      throw Exception("Cannot change window width or height for a dialog (BorderStyle=bsDialog");
    const std::int32_t dpiX = store.ReadIntegerDef(Prefix + u"DpiX", 0);
    const std::int32_t dpiY = store.ReadIntegerDef(Prefix + u"DpiY", 0);
    std::int32_t nowX = 0, nowY = 0;
    Window.LogicalDpi(nowX, nowY);
    // A size saved at 96 and loaded at 120 is dropped. When either stored density is absent or not
    // positive, the size is taken as it stands.
    if (dpiX > 0 && dpiY > 0 && (dpiX != nowX || dpiY != nowY)) {
      sizeDropped = true;
    } else {
      wanted.Width = store.ReadIntegerDef(Prefix + u"Width", current.Width);
      wanted.Height = store.ReadIntegerDef(Prefix + u"Height", current.Height);
    }
  }
  wanted.Left = store.ReadIntegerDef(Prefix + u"Left", current.Left);
  wanted.Top = store.ReadIntegerDef(Prefix + u"Top", current.Top);
  // A dropped size forces the placement even when the stored position equals the current one.
  if (sizeDropped || !(wanted == current)) {
    const bool useSize = !PosOnly && !sizeDropped;
    if (Window.PlaceFormRect(wanted, useSize)) Window.SetDefaultMonitorDesktop();
  }
  // An absent state, wshNormal or an unknown number leaves the window's state alone.
  const std::int32_t state = store.ReadIntegerDef(Prefix + u"State", 0);
  if (state == wshMaximized)
    Window.SetState(wshMaximized);
  else if (state == wshMinimized)
    Window.SetState(wshMinimized);
  if (Hook) Hook(HookArg, true, store);
}

TWindowRect NormalRectToScreen(TWindowRect R, const TWindowRect &Work) {
  // Each axis is judged by itself: with a work area at 64 that is 1856 wide, 100 becomes 164,
  // while 2000 is not below 1920 and stays.
  if (R.Left < Work.Left + Work.Width) R.Left += Work.Left;
  if (R.Top < Work.Top + Work.Height) R.Top += Work.Top;
  return R;
}

void TFormSizesSaver::SaveToRegistry(TSizedWindow &Window, const std::u16string &Key, const TFormSizesHook &Hook,
                                     void *HookArg, const std::u16string &Prefix) {
  TIntegerSaverIniFile store;
  store.SetSection(Key);
  const TWindowRect work = Window.PrimaryWorkArea();
  TWindowRect r;
  // The normal rectangle comes first, so that a maximized window does not store its maximized
  // bounds as its size.
  bool haveNormal = Window.Exists() && Window.NormalRect(r) && r.Width > 0 && r.Height > 0;
  if (haveNormal) {
    r = NormalRectToScreen(r, work);
  } else {
    r = Window.Bounds();
  }
  const bool dialog = Window.IsDialogStyle();
  // An empty rectangle writes nothing here, so the placement stored earlier stays in the file.
  if (r.Width > 0 && r.Height > 0) {
    store.WriteInteger(Prefix + u"Left", r.Left);
    store.WriteInteger(Prefix + u"Top", r.Top);
    if (!dialog) {
      store.WriteInteger(Prefix + u"Width", r.Width);
      store.WriteInteger(Prefix + u"Height", r.Height);
      std::int32_t dpiX = 0, dpiY = 0;
      Window.LogicalDpi(dpiX, dpiY);
      store.WriteInteger(Prefix + u"DpiX", dpiX);
      store.WriteInteger(Prefix + u"DpiY", dpiY);
    }
  }
  if (!dialog) store.WriteInteger(Prefix + u"State", static_cast<std::int32_t>(Window.State()));
  if (Hook) Hook(HookArg, false, store);
  store.Flush();
}

void TFormSizesSaver::SaveToRegistryNoPos(TSizedWindow &, const std::u16string &Key, const TFormSizesHook &Hook,
                                          void *HookArg, const std::u16string &) {
  TIntegerSaverIniFile store;
  store.SetSection(Key);
  if (Hook) Hook(HookArg, false, store);
  store.Flush();
}
