#pragma once
// Template macros that plug-ins provide. A plug-in that declares the macro
// capability lists the upper-case names of its macros; a template naming one
// runs it with two data providers: one over the processor's values (through
// which the plug-in can also expand template text) and one over the macro's
// parameters. The plug-in layer registers its loaded plug-ins here.

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

class TDataContainer;
class TMacroParams;
class TTemplateProcessor;

// Numbered items of 8-bit text and numbers, as plug-ins read and write them
// (the plug-in layer adapts its C interface of the same name to this one).
namespace templates {
class IPLXMacroDataProvider {
public:
  virtual ~IPLXMacroDataProvider() = default;
  virtual std::string GetDataByID(int Idx) = 0;
  virtual void SetDataByID(int Idx, const char *Data, int Len) = 0;
  virtual std::int32_t GetIntValue(int Idx) = 0;
  virtual void SetIntValue(int Idx, std::int32_t Value) = 0;
  // The item's value type (that of the typed value containers; 0 when absent).
  virtual int GetIDType(int Idx) = 0;
  virtual int ItemCount() = 0;
  // Expands the MaxLen bytes of template text at AMacro into item 0 of
  // OutData; 0 on success.
  virtual int ExecuteMacro(const char *AMacro, int MaxLen, IPLXMacroDataProvider *InData,
                           IPLXMacroDataProvider *OutData) = 0;
};
}  // namespace templates

// Data access on top of GetStr and SetStr; numbers are their decimal texts.
// ExecuteMacro does nothing and answers 0.
class TPLXMacroStringAdaptor : public templates::IPLXMacroDataProvider {
public:
  virtual std::string GetStr(int Idx) = 0;
  virtual void SetStr(int Idx, const std::string &S) = 0;
  std::string GetDataByID(int Idx) override { return GetStr(Idx); }
  void SetDataByID(int Idx, const char *Data, int Len) override;
  std::int32_t GetIntValue(int Idx) override;
  void SetIntValue(int Idx, std::int32_t Value) override;
  int GetIDType(int) override;
  int ExecuteMacro(const char *, int, templates::IPLXMacroDataProvider *, templates::IPLXMacroDataProvider *) override { return 0; }
};

// The values of a typed value container (not owned), texts in the ANSI code page.
class TDPMacroDataContainerAdaptor : public TPLXMacroStringAdaptor {
public:
  explicit TDPMacroDataContainerAdaptor(TDataContainer *AData) : Data(AData) {}
  std::string GetStr(int Idx) override;
  void SetStr(int Idx, const std::string &S) override;
  std::int32_t GetIntValue(int Idx) override;
  void SetIntValue(int Idx, std::int32_t Value) override;
  int GetIDType(int Idx) override;
  int ItemCount() override;
  TDataContainer *Data;
};

// A macro's parameter list (not owned). Reading an entry expands it; writing
// the entry just past the end appends one, which is expanded when read;
// other indexes outside the list are ignored.
class TPLXWStringsAdaptor : public TPLXMacroStringAdaptor {
public:
  explicit TPLXWStringsAdaptor(TMacroParams *AData) : Data(AData) {}
  std::string GetStr(int Idx) override;
  void SetStr(int Idx, const std::string &S) override;
  int ItemCount() override;
  TMacroParams *Data;
};

// The processor's values; ExecuteMacro expands template text in the
// processor's current context.
class TPLXTemplateAdaptor : public TDPMacroDataContainerAdaptor {
public:
  explicit TPLXTemplateAdaptor(TTemplateProcessor *AProcessor);
  int ExecuteMacro(const char *AMacro, int MaxLen, templates::IPLXMacroDataProvider *InData,
                   templates::IPLXMacroDataProvider *OutData) override;
};

// A loaded plug-in as the templates see it.
class ITemplateMacroPlugin {
public:
  virtual ~ITemplateMacroPlugin() = default;
  // Whether its capability flags include the macro capability.
  virtual bool HasMacroCapability() = 0;
  // The upper-case names of its macros.
  virtual std::vector<std::string> MacroList() = 0;
  // Runs a macro: the number of the processor's value that holds the result,
  // or a negative code.
  virtual int ExecMacro(const std::string &Name, templates::IPLXMacroDataProvider &Data, templates::IPLXMacroDataProvider &Params) = 0;
};
// The loaded plug-ins in loading order (not owned); empty until the plug-in
// layer registers them.
std::vector<ITemplateMacroPlugin *> &TemplateMacroPlugins();

// The value of a macro that no built-in knows: that of the first plug-in
// listing the name; empty when none does, when it answers no value, and in
// a received template.
std::u16string RunPluginMacro(TTemplateProcessor &P, const std::u16string &Name, TMacroParams &Params);
