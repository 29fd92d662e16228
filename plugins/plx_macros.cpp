/*
 * Connects the template engine's macros with the macro plug-ins, in both directions. For a macro
 * that a plug-in offers, the engine's data and parameter providers are wrapped in counted objects
 * with a C function table, and the plug-in reads and writes them through that table while it runs.
 * When a plug-in passes its own providers to ExecuteMacro, they are wrapped the other way round
 * for the engine. A static object enters the bridge in the engine's list of macro plug-ins at
 * program start.
 */
#include "plugins/plx_macros.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "foundation/charsets.h"
#include "foundation/report_except.h"
#include "plugins/pellam_plugin.h"

namespace {

const PLXGUID kIMacroDataProvider = PLX_IID_IMACRODATAPROVIDER;
// The most a plug-in may store in one item.
constexpr std::int32_t kMaxItemBytes = 10240000;

// The cast holds because kMacroVtbl is put only into the interface of a TPLXMacroProviderIntf, by
// its constructor below.
TPLXMacroProviderIntf *AdaptorOf(IPLXMacroDataProvider *S) {
  return static_cast<TPLXMacroProviderIntf *>(plx::ObjectOf(S));
}
// Can be nullptr, so each table entry tests it before use and answers 0, or PLX_E_POINTER in
// ExecuteMacro.
templates::IPLXMacroDataProvider *DataOf(IPLXMacroDataProvider *S) { return S ? AdaptorOf(S)->Data() : nullptr; }

// The template side over a C provider that a plug-in handed in.
class TForeignMacroProvider : public templates::IPLXMacroDataProvider {
public:
  // Inside this class the bare name is the template side's base.
  explicit TForeignMacroProvider(::IPLXMacroDataProvider *P) : fP(P) {}
  // Asks for the size with a null buffer first, then fetches. The second answer is not relied on:
  // with a first answer of 100, a second of 40 gives 40 bytes, 150 gives 100 and a negative one
  // gives an empty string.
  std::string GetDataByID(int Idx) override {
    const std::int32_t n = fP->lpVtbl->GetDataByID(fP, Idx, nullptr, 0);
    if (n <= 0) return {};
    std::string s(static_cast<std::size_t>(std::min(n, kMaxItemBytes)), '\0');
    const std::int32_t got = fP->lpVtbl->GetDataByID(fP, Idx, s.data(), static_cast<std::int32_t>(s.size()));
    s.resize(static_cast<std::size_t>(std::clamp<std::int32_t>(got, 0, static_cast<std::int32_t>(s.size()))));
    return s;
  }
  void SetDataByID(int Idx, const char *Data, int Len) override { fP->lpVtbl->SetDataByID(fP, Idx, Data, Len); }
  std::int32_t GetIntValue(int Idx) override { return fP->lpVtbl->GetIntValue(fP, Idx); }
  void SetIntValue(int Idx, std::int32_t Value) override { fP->lpVtbl->SetIntValue(fP, Idx, Value); }
  int GetIDType(int Idx) override { return fP->lpVtbl->GetIDType(fP, Idx); }
  int ItemCount() override { return fP->lpVtbl->ItemCount(fP); }
  int ExecuteMacro(const char *AMacro, int MaxLen, templates::IPLXMacroDataProvider *,
                   templates::IPLXMacroDataProvider *) override {
    (void)AMacro;
    (void)MaxLen;
    return 0;
  }

private:
  ::IPLXMacroDataProvider *fP;
};

// No exception of the program crosses into a plug-in's code.
template <class F>
auto Guarded(F Act, decltype(Act()) Failed) {
  try {
    return Act();
  } catch (const std::exception &e) {
    WriteExLog(u"TPellamPlugin", u"IPLXMacroDataProvider", &e);
  }
  return Failed;
}

// The entries are matched by position, so their order must stay that of IPLXMacroDataProviderVtbl.
// The lambdas capture nothing, which is what lets them become plain function pointers.
const IPLXMacroDataProviderVtbl kMacroVtbl = {
    plx::CallQueryInterface<IPLXMacroDataProvider>,
    plx::CallAddRef<IPLXMacroDataProvider>,
    plx::CallRelease<IPLXMacroDataProvider>,
    // GetDataByID
    [](IPLXMacroDataProvider *S, std::int32_t ID, void *B, std::int32_t BSize) -> std::int32_t {
      return Guarded(
          [&]() -> std::int32_t {
            templates::IPLXMacroDataProvider *d = DataOf(S);
            if (!d) return 0;
            const std::string s = d->GetDataByID(ID);
            const auto len = static_cast<std::int32_t>(std::min<std::size_t>(s.size(), 0x7fffffff));
            // A null buffer is the question for the size. Otherwise at most BSize bytes are
            // copied, with no terminator added: an item of 10 bytes and a BSize of 4 copies and
            // answers 4, a BSize of 0 or less answers 0.
            if (!B) return len;
            const std::int32_t n = std::min(BSize, len);
            if (n <= 0) return 0;
            std::memcpy(B, s.data(), static_cast<std::size_t>(n));
            return n;
          },
          0);
    },
    // SetDataByID
    [](IPLXMacroDataProvider *S, std::int32_t ID, const void *B, std::int32_t BSize) -> std::int32_t {
      return Guarded(
          [&]() -> std::int32_t {
            templates::IPLXMacroDataProvider *d = DataOf(S);
            if (!d) return 0;
            // A null buffer stores an empty item. A BSize of -5 becomes 0 and 20000000 becomes
            // 10240000; the answer is the length passed on, so the plug-in can see that its data
            // was cut.
            const std::int32_t n = B ? std::clamp(BSize, 0, kMaxItemBytes) : 0;
            d->SetDataByID(ID, static_cast<const char *>(B), n);
            return n;
          },
          0);
    },
    [](IPLXMacroDataProvider *S, std::int32_t ID) -> std::int32_t {
      return Guarded([&]() -> std::int32_t { return DataOf(S) ? DataOf(S)->GetIntValue(ID) : 0; }, 0);
    },
    [](IPLXMacroDataProvider *S, std::int32_t ID, std::int32_t Value) -> std::int32_t {
      return Guarded(
          [&]() -> std::int32_t {
            if (DataOf(S)) DataOf(S)->SetIntValue(ID, Value);
            return 0;
          },
          0);
    },
    [](IPLXMacroDataProvider *S, std::int32_t ID) -> std::int32_t {
      return Guarded([&]() -> std::int32_t { return DataOf(S) ? DataOf(S)->GetIDType(ID) : 0; }, 0);
    },
    [](IPLXMacroDataProvider *S) -> std::int32_t {
      return Guarded([&]() -> std::int32_t { return DataOf(S) ? DataOf(S)->ItemCount() : 0; }, 0);
    },
    // ExecuteMacro: our own providers are used directly, a plug-in's through the C interface.
    [](IPLXMacroDataProvider *S, const char *AMacro, std::int32_t MaxLen, IPLXMacroDataProvider *InData,
       IPLXMacroDataProvider *OutData) -> PLXRESULT {
      return Guarded(
          [&]() -> PLXRESULT {
            templates::IPLXMacroDataProvider *d = DataOf(S);
            if (!d || !AMacro) return PLX_E_POINTER;
            // Finds the template side of a provider argument: null stays null, one of our wrappers
            // gives its inner provider without the detour through C, anything else gets the
            // foreign wrapper.
            auto side = [](IPLXMacroDataProvider *P, TForeignMacroProvider &Foreign) -> templates::IPLXMacroDataProvider * {
              if (!P) return nullptr;
              TPLXObject *own = nullptr;
              if (GetPLXObject(reinterpret_cast<IPLXUnknown *>(P), own))
                if (auto *a = dynamic_cast<TPLXMacroProviderIntf *>(own)) return a->Data();
              return &Foreign;
            };
            // Both wrappers are built even for null arguments, but side() hands one out only for a
            // provider that is present. They live until ExecuteMacro has returned.
            TForeignMacroProvider in(InData), out(OutData);
            const int r = d->ExecuteMacro(AMacro, MaxLen, side(InData, in), side(OutData, out));
            return r == 0 ? PLX_S_OK : PLX_E_FAIL;
          },
          PLX_E_FAIL);
    },
};

class TPluginTemplateMacros : public ITemplateMacroPlugin {
public:
  bool HasMacroCapability() override {
    for (const auto &p : *PluginList())
      if (p->Capa & PLXC_MACRO) return true;
    return false;
  }
  // Names go out in the legacy ANSI code page and ExecMacro converts them back through the same
  // one before it compares, so the two conversions must stay a pair. A name offered by two
  // plug-ins is listed twice.
  std::vector<std::string> MacroList() override {
    std::vector<std::string> names;
    for (const auto &p : *PluginList())
      if (p->Capa & PLXC_MACRO)
        for (const std::u16string &m : p->MacroList) names.push_back(UnicodeToCodePage(m, LegacyAnsiCodePage()));
    return names;
  }
  // The first plug-in in list order that offers exactly this name runs it, and its answer is
  // returned; -1 when none does.
  int ExecMacro(const std::string &Name, templates::IPLXMacroDataProvider &Data,
                templates::IPLXMacroDataProvider &Params) override {
    const std::u16string name = CodePageToUnicode(Name, LegacyAnsiCodePage());
    // Holding the list here keeps the plug-in alive while its code runs, even if the list is
    // replaced meanwhile.
    const std::shared_ptr<const TPluginList> plugins = PluginList();
    for (const auto &p : *plugins) {
      if (!(p->Capa & PLXC_MACRO) || std::find(p->MacroList.begin(), p->MacroList.end(), name) == p->MacroList.end())
        continue;
      auto *templ = new TPLXMacroProviderIntf(Data);
      auto *params = new TPLXMacroProviderIntf(Params);
      TPLXRef<IPLXMacroDataProvider> t(templ->Intf()), a(params->Intf());
      // The wrappers are counted, so a plug-in may keep one after the call, while Data and Params
      // belong to the caller. Declared after t and a, detach is destroyed before them, when their
      // references still hold both wrappers.
      struct TDetach {
        TPLXMacroProviderIntf *T, *A;
        ~TDetach() {
          T->Detach();
          A->Detach();
        }
      } detach{templ, params};
      return p->ExecMacro(name, t.Get(), a.Get());
    }
    return -1;
  }
};

// Built on first use, so it exists whenever the static registration below runs.
TPluginTemplateMacros &Macros() {
  static TPluginTemplateMacros macros;
  return macros;
}

struct TMacroRegistration {
  TMacroRegistration() { TemplateMacroPlugins().push_back(&Macros()); }
} gMacroRegistration;

}  // namespace

// Stores this beside the function table so that a C call finds its way back to the object. AData
// is not owned and must stay valid until Detach.
TPLXMacroProviderIntf::TPLXMacroProviderIntf(templates::IPLXMacroDataProvider &AData)
    : fIntf{&kMacroVtbl, this}, fData(&AData) {}

void *TPLXMacroProviderIntf::FindInterface(const PLXGUID &IID) { return IID == kIMacroDataProvider ? &fIntf : nullptr; }

ITemplateMacroPlugin &PluginTemplateMacros() { return Macros(); }
