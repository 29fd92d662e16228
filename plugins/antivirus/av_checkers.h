#pragma once
// Anti-virus checkers: objects that check or cure one file, memory block or
// stream at a time and answer a result code with a report. The library
// checker drives an anti-virus library through its PAV_ exports
// (plugins/antivirus/pellam_pav.h); the sample checker finds test words and
// serves the tests. Checkers hold no lock: a worker thread checks with
// duplicates of its own.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/streams.h"
#include "plugins/antivirus/pellam_pav.h"

// Result codes of every check and cure.
constexpr int kAVClean = 0;
constexpr int kAVInfectedCurable = 1;
constexpr int kAVInfected = 2;
constexpr int kAVNotSupported = -1;
constexpr int kAVMustRemove = -2;
constexpr int kAVError = -3;
constexpr int kAVNotChecked = -5;

class TAVChecker {
public:
  virtual ~TAVChecker() = default;
  TAVChecker() = default;
  TAVChecker(const TAVChecker &) = delete;
  TAVChecker &operator=(const TAVChecker &) = delete;

  // A new checker of the same kind for another thread.
  virtual std::unique_ptr<TAVChecker> Duplicate() = 0;
  // Checks or cures a stream from its start through the first capability the
  // checker has: streams, then memory, then a temporary file. -5 with none.
  virtual int CheckStream(TStream &In, std::u16string &Msg, const std::u16string &ARealName);
  virtual int CureStream(TStream &In, TStream &Out, std::u16string &Msg, const std::u16string &ARealName);

  virtual void Initialize(const std::u16string &AParam) = 0;
  virtual void UnInitialize() = 0;
  virtual std::u16string GetName() = 0;
  virtual bool ComNeeded() { return false; }
  // What follows the class name in the settings file.
  virtual std::u16string GetParam() { return {}; }
  virtual std::u16string GetVersion() = 0;
  virtual std::u16string GetDLLPath() { return u"(none)"; }
  virtual int SetCfgData(const void *, std::int32_t) { return 0; }
  virtual int GetCfgData(void *, std::int32_t &) { return 0; }
  virtual bool ConfigNeeded() { return false; }
  virtual bool GetStatus() = 0;
  virtual bool Setup() = 0;
  virtual bool MemoryChecking() = 0;
  virtual bool FileChecking() = 0;
  virtual bool StreamChecking() = 0;
  virtual int CheckFileW(const std::u16string &AFileNameW, std::u16string &Msg, const std::u16string &ARealName) = 0;
  virtual int CureFileW(const std::u16string &AFileNameW, std::u16string &Msg) = 0;
  virtual int CheckMemory(const void *Data, std::int32_t DataSize, std::u16string &Msg) = 0;
  virtual int CureMemory(void *Data, std::int32_t &DataSize, std::u16string &Msg) = 0;
  virtual int DoCheckStream(TStream &In, std::u16string &Msg, const std::u16string &ARealName) = 0;
  virtual int DoCureStream(TStream &In, TStream &Out, std::u16string &Msg, const std::u16string &ARealName) = 0;

  // The configuration block the library handed out after its set-up.
  std::vector<std::uint8_t> CfgData;
  // The checker shares its library with the checker it was duplicated from.
  bool IsRef = false;
};

// A checker over one anti-virus library, loaded with dlopen.
class TAVDLLPlugin : public TAVChecker {
public:
  TAVDLLPlugin() = default;
  ~TAVDLLPlugin() override;

  std::unique_ptr<TAVChecker> Duplicate() override;
  // AParam is a library path or a bare file name. A bare name is looked for
  // in the working directory first, then by the system's library search
  // (never in the current directory).
  void Initialize(const std::u16string &AParam) override;
  void UnInitialize() override;
  std::u16string GetName() override;
  bool ComNeeded() override;
  std::u16string GetParam() override { return fDLLPath; }
  std::u16string GetVersion() override;
  std::u16string GetDLLPath() override { return fDLLPath; }
  int SetCfgData(const void *AData, std::int32_t ADataSize) override;
  int GetCfgData(void *AData, std::int32_t &ADataSize) override;
  bool ConfigNeeded() override;
  bool GetStatus() override;
  bool Setup() override;
  bool MemoryChecking() override;
  bool FileChecking() override;
  bool StreamChecking() override;
  int CheckFileW(const std::u16string &AFileNameW, std::u16string &Msg, const std::u16string &ARealName) override;
  int CureFileW(const std::u16string &AFileNameW, std::u16string &Msg) override;
  int CheckMemory(const void *Data, std::int32_t DataSize, std::u16string &Msg) override;
  int CureMemory(void *Data, std::int32_t &DataSize, std::u16string &Msg) override;
  int DoCheckStream(TStream &In, std::u16string &Msg, const std::u16string &ARealName) override;
  int DoCureStream(TStream &In, TStream &Out, std::u16string &Msg, const std::u16string &ARealName) override;

  // The path actually loaded (empty when nothing was).
  const std::u16string &DLLPath() const { return fDLLPath; }
  // The loader's text when Initialize loaded nothing; empty when it loaded.
  const std::u16string &LoadError() const { return fLoadError; }

private:
  void ClearEntries();
  std::u16string LibraryText(TAVStringFunc F, const std::u16string &Default);

  std::u16string fParam;
  void *fModule = nullptr;
  // A duplicate's own reference to the shared library, so that the library
  // stays mapped while a worker thread still checks with the duplicate after
  // the preferences removed the checker it came from.
  void *fRefHold = nullptr;
  std::u16string fDLLPath, fLoadError;
  TAVStringFunc fGetName = nullptr, fGetVersion = nullptr;
  TAVBooleanFunc fInitialize = nullptr, fUnInitialize = nullptr, fComNeeded = nullptr, fConfigNeeded = nullptr,
                 fGetStatus = nullptr, fSetup = nullptr, fMemoryChecking = nullptr, fFileChecking = nullptr,
                 fStreamChecking = nullptr;
  TAVSetCfgDataFunc fSetCfgData = nullptr;
  TAVGetCfgDataFunc fGetCfgData = nullptr;
  TAVCheckFileFunc fCheckFile = nullptr;
  TAVCureFileFunc fCureFile = nullptr;
  TAVCheckMemoryFunc fCheckMemory = nullptr;
  TAVCureMemoryFunc fCureMemory = nullptr;
  TAVCheckStreamFunc fDoCheckStreamOld = nullptr;
  TAVCureStreamFunc fDoCureStreamOld = nullptr;
  TAVCheckStreamExFunc fDoCheckStreamEx = nullptr;
  TAVCureStreamExFunc fDoCureStreamEx = nullptr;
};

// The built-in checker for tests: "abracadabra" and "abracracadabra" are a
// curable virus, "abraquakazyabra" one that cannot be cured; the cure
// replaces each "abracadabra" by eleven "#".
class TSampleAVChecker : public TAVChecker {
public:
  std::unique_ptr<TAVChecker> Duplicate() override { return std::make_unique<TSampleAVChecker>(); }
  void Initialize(const std::u16string &) override {}
  void UnInitialize() override {}
  std::u16string GetName() override { return u"Sample Virus Checker (testing only)"; }
  std::u16string GetVersion() override { return u"1.0"; }
  int SetCfgData(const void *, std::int32_t) override { return kAVNotSupported; }
  int GetCfgData(void *, std::int32_t &) override { return kAVNotSupported; }
  bool GetStatus() override { return true; }
  bool Setup() override { return false; }
  bool MemoryChecking() override { return false; }
  bool FileChecking() override { return false; }
  bool StreamChecking() override { return true; }
  int CheckFileW(const std::u16string &, std::u16string &, const std::u16string &) override { return kAVNotSupported; }
  int CureFileW(const std::u16string &, std::u16string &) override { return kAVNotSupported; }
  int CheckMemory(const void *, std::int32_t, std::u16string &) override { return kAVNotSupported; }
  int CureMemory(void *, std::int32_t &, std::u16string &) override { return kAVNotSupported; }
  int DoCheckStream(TStream &In, std::u16string &Msg, const std::u16string &ARealName) override;
  int DoCureStream(TStream &In, TStream &Out, std::u16string &Msg, const std::u16string &ARealName) override;
};

// Whether the stream holds Word (byte for byte), read from its start in
// windows of 16,384 bytes with zero bytes taken as byte 1.
bool AVStreamContains(TStream &In, std::string_view Word);
