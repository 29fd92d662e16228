#pragma once
// The test plug-in with objects of its own (tests/plugins, "objects"),
// loaded for real, and the functions it exports for the tests.

#include <dlfcn.h>

#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "plugins/pellam_plx.h"

class TObjectsPlugin {
public:
  TObjectsPlugin() : fLib(dlopen(PELLAM_TEST_PLUGIN_DIR "/plx_objects.so", RTLD_NOW | RTLD_LOCAL)) {}
  ~TObjectsPlugin() {
    if (fLib) dlclose(fLib);
  }
  TObjectsPlugin(const TObjectsPlugin &) = delete;
  TObjectsPlugin &operator=(const TObjectsPlugin &) = delete;
  bool Loaded() const { return fLib != nullptr; }

  // A notificator with one reference, answering Answer; with UnregisterSelf
  // it unregisters itself from the event it is called for.
  IPLXEventNotificator *MakeNotificator(int Id, std::int32_t Answer = 0, bool UnregisterSelf = false) {
    return Fn<IPLXEventNotificator *(*)(int, std::int32_t, int)>("test_make_notificator")(Id, Answer, UnregisterSelf);
  }
  IPLXStringProvider *MakeForeignProvider() {
    return Fn<IPLXStringProvider *(*)()>("test_make_foreign_provider")();
  }
  IPLXStream *MakeStream() { return Fn<IPLXStream *(*)()>("test_make_stream")(); }
  // The references a notificator of the plug-in holds.
  int Refs(void *Obj) { return Fn<int (*)(void *)>("test_refs")(Obj); }
  // The ids of the notificators in calling order since the last ClearLog.
  std::vector<int> CallLog() {
    std::vector<int> out(4096);
    const int n = Fn<int (*)(int *, int)>("test_call_log")(out.data(), static_cast<int>(out.size()));
    out.resize(static_cast<std::size_t>(std::min<int>(n, 4096)));
    return out;
  }
  int CallCount() { return Fn<int (*)(int *, int)>("test_call_log")(nullptr, 0); }
  void ClearLog() { Fn<void (*)()>("test_clear_log")(); }
  void SetUnregister(PLXRESULT (*F)(std::int32_t, IPLXDataProvider *, IPLXEventNotificator *)) {
    Fn<void (*)(decltype(F))>("test_set_unregister")(F);
  }
  // The subjects event 8 read through the message objects, one a line.
  std::u16string Subjects() {
    auto f = Fn<int (*)(char16_t *, int)>("test_subjects");
    std::u16string out(static_cast<std::size_t>(f(nullptr, 0)), u'\0');
    out.resize(static_cast<std::size_t>(f(out.data(), static_cast<int>(out.size()))));
    return out;
  }
  // Sets Flags on the messages whose subject held "urgent"; how many took them.
  int FlagKept(std::uint32_t Flags) { return Fn<int (*)(std::uint32_t)>("test_flag_kept")(Flags); }
  // What event 9 saw last: 7 taken, 9 deleted (Booleans), 2 whether a message came.
  int AfterFilter(int Which) { return Fn<int (*)(int)>("test_after_filter")(Which); }

private:
  template <class F>
  F Fn(const char *Name) {
    void *p = fLib ? dlsym(fLib, Name) : nullptr;
    if (!p) throw std::runtime_error(std::string("the test plug-in lacks ") + Name);
    return reinterpret_cast<F>(p);
  }
  void *fLib;
};
