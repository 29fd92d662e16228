#include "templates/plugin_macros.h"

#include <cstdlib>
#include <exception>

#include "foundation/charsets.h"
#include "foundation/report_except.h"
#include "foundation/text_utils.h"
#include "templates/template_processor.h"

namespace {
std::string ToAnsi(const std::u16string &S) { return UnicodeToCodePage(S, LegacyAnsiCodePage()); }
std::u16string FromAnsi(const std::string &S) { return CodePageToUnicode(S, LegacyAnsiCodePage()); }
// Plug-in calls are serialised.
std::recursive_mutex gPluginLock;
constexpr int kStringType = 2;  // the value type of texts
}  // namespace

void TPLXMacroStringAdaptor::SetDataByID(int Idx, const char *Data, int Len) {
  SetStr(Idx, Data && Len > 0 ? std::string(Data, static_cast<std::size_t>(Len)) : std::string());
}

std::int32_t TPLXMacroStringAdaptor::GetIntValue(int Idx) {
  return static_cast<std::int32_t>(std::strtol(GetStr(Idx).c_str(), nullptr, 10));
}

void TPLXMacroStringAdaptor::SetIntValue(int Idx, std::int32_t Value) { SetStr(Idx, std::to_string(Value)); }

int TPLXMacroStringAdaptor::GetIDType(int Idx) { return Idx >= 0 && Idx < ItemCount() ? kStringType : 0; }

std::string TDPMacroDataContainerAdaptor::GetStr(int Idx) { return Data ? ToAnsi(Data->GetWStr(Idx)) : std::string(); }
void TDPMacroDataContainerAdaptor::SetStr(int Idx, const std::string &S) {
  if (Data) Data->SetWStr(Idx, FromAnsi(S));
}
std::int32_t TDPMacroDataContainerAdaptor::GetIntValue(int Idx) { return Data ? Data->GetInt(Idx) : 0; }
void TDPMacroDataContainerAdaptor::SetIntValue(int Idx, std::int32_t Value) {
  if (Data) Data->SetInt(Idx, Value);
}
int TDPMacroDataContainerAdaptor::GetIDType(int Idx) { return Data ? Data->GetType(Idx) : 0; }
int TDPMacroDataContainerAdaptor::ItemCount() { return Data ? Data->SlotCount() : 0; }

std::string TPLXWStringsAdaptor::GetStr(int Idx) { return Data ? ToAnsi(Data->Get(Idx)) : std::string(); }

void TPLXWStringsAdaptor::SetStr(int Idx, const std::string &S) {
  if (!Data) return;
  if (Idx >= 0 && Idx < Data->Count()) Data->Set(Idx, FromAnsi(S));
  else if (Idx == Data->Count()) Data->Add(FromAnsi(S));
}

int TPLXWStringsAdaptor::ItemCount() { return Data ? Data->Count() : 0; }

TPLXTemplateAdaptor::TPLXTemplateAdaptor(TTemplateProcessor *AProcessor) : TDPMacroDataContainerAdaptor(AProcessor) {}

int TPLXTemplateAdaptor::ExecuteMacro(const char *AMacro, int MaxLen, templates::IPLXMacroDataProvider *,
                                      templates::IPLXMacroDataProvider *OutData) {
  if (MaxLen <= 0 || !AMacro) return 0;
  try {
    auto *P = static_cast<TTemplateProcessor *>(Data);
    const std::string text = ToAnsi(P->Parse(FromAnsi(std::string(AMacro, static_cast<std::size_t>(MaxLen)))));
    if (OutData) OutData->SetDataByID(0, text.data(), static_cast<int>(text.size()));
    return 0;
  } catch (const std::exception &e) {
    WriteExLog(u"Templates", u"3", &e);
    return 1;
  }
}

std::vector<ITemplateMacroPlugin *> &TemplateMacroPlugins() {
  static std::vector<ITemplateMacroPlugin *> Plugins;
  return Plugins;
}

std::u16string RunPluginMacro(TTemplateProcessor &P, const std::u16string &Name, TMacroParams &Params) {
  if (P.IsRestricted() || Name.empty()) return std::u16string();
  std::string upper;
  for (char16_t c : Name) {
    if (c >= 0x80) return std::u16string();  // no plug-in macro has such a name
    upper += static_cast<char>(c >= u'a' && c <= u'z' ? c - 32 : c);
  }
  std::lock_guard<std::recursive_mutex> g(gPluginLock);
  for (ITemplateMacroPlugin *Plugin : TemplateMacroPlugins()) {
    if (!Plugin || !Plugin->HasMacroCapability()) continue;
    bool listed = false;
    for (const std::string &m : Plugin->MacroList()) listed = listed || m == upper;
    if (!listed) continue;
    TPLXWStringsAdaptor params(&Params);
    TPLXTemplateAdaptor data(&P);
    const int value = Plugin->ExecMacro(upper, data, params);
    return value >= 0 ? P.GetWStr(value) : std::u16string();
  }
  return std::u16string();
}
