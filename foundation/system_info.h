#pragma once
// Facts about the program and the machine: the program's version texts, the
// operating system's name and version, processor features, string values of
// the registry store, and a few display constants.

#include <cstdint>
#include <string>

// ---- Version texts (build-time constants of the program) -------------------

// Fills the version texts once per process (later calls do nothing).
void LoadVersionInfo();
// Drops the version texts and the version lock; the shutdown of the utility
// units calls it. Afterwards GetFileVersionText answers an empty text.
void FinalizeVersionInfo();
// Removes trailing ".0" components while at least two dots remain:
// "5.1.0.0" gives "5.1", "5.1.0.2" stays.
std::u16string ShortenFileVersion(const std::u16string &Version);
// Scans Size UTF-16 units of Block for Key followed by a zero unit and answers
// the zero-terminated value after it (one more zero skipped); empty when absent.
std::u16string FindVersionValue(const char16_t *Block, const std::u16string &Key, std::size_t Size);
// 0 ProductName, 1 ProductVersion, 2 LegalCopyright, 3 FileVersion,
// 4 FileDescription, 5 AboutDescription; any other kind gives an empty text.
std::u16string GetVersionInfoItem(int Kind);
std::u16string GetProductName();
std::u16string GetLegalCopyright();
// The shortened file version ("0.1"); empty before the unit starts or after FinalizeVersionInfo.
std::u16string GetFileVersionText();
// InternalName followed by the suffix set at start-up; the single-instance names use it.
std::u16string GetInternalNameText();
std::u16string GetInternalName();  // the same as GetInternalNameText
void SetInternalNameSuffix(const std::u16string &Suffix);
// The program's name, " (v", its version and ")": the mailer name of new messages.
std::u16string GetProgramNameVersion();
// The same with every character above 127 replaced by "_" (report headers).
std::u16string GetProgramNameVersionAscii();
// The program's word size in bits (64 on a 64-bit build).
int GetProgramBits();

// ---- Operating system -----------------------------------------------------

// Number of a Windows version; Linux answers 0.
int GetWindowsVersionKind();
// The system's name and kernel release, e.g. "Debian GNU/Linux 12 (bookworm) Linux 6.1.0-18-amd64".
std::u16string GetWindowsVersionText();
// Number and text of a Windows edition; Linux answers 0 and an empty text.
int GetWindowsEditionKind();
std::u16string GetWindowsEditionText();
// Service-pack number and text; Linux answers 0 and an empty text.
int GetWindowsServicePackNumber();
std::u16string GetWindowsServicePackText();
// Version text, edition, " " and service pack, then the architecture
// (" X64 (AMD or Intel)", " X86", " ARM64", ...); crash reports use it.
std::u16string GetWindowsVersionDescription();
// The system's short name for identification ("Debian GNU/Linux"), from
// /etc/os-release, else the kernel's name.
std::u16string GetWindowsPlatformName();
// Reads the operating-system facts (uname, /etc/os-release) once; the unit calls it when it starts.
void CaptureOsVersionInfo();

// ---- Processor and process ------------------------------------------------

bool CpuidAvailable();
std::uint32_t MaxExtendedCpuidLeaf();   // EAX of CPUID 80000000h, 0 without CPUID
std::uint32_t CpuidExtendedFeatures();  // EDX of CPUID 80000001h, 0 when that leaf is missing
bool CpuHasNx();                        // no-execute bit (EDX bit 20 of 80000001h)
bool CpuHasTsc();                       // time-stamp counter (leaf 1 EDX bit 4)
bool CpuidHasTsc();
// The processor's time-stamp counter; a monotonic nanosecond count where there is none.
std::uint64_t ReadTimeStampCounter();
// Terminal-session number of the process; Linux has none and answers 0.
std::uint32_t GetProcessSessionId();

// ---- Registry store -------------------------------------------------------
// Registry values live in an INI file ("registry.ini" in the working
// directory): sections named "<root name>\<sub key>" hold "name=value" lines.
// Key and value names compare ignoring case.

using HKEY = std::intptr_t;
constexpr HKEY HKEY_CLASSES_ROOT = 0x80000000;
constexpr HKEY HKEY_CURRENT_USER = 0x80000001;
constexpr HKEY HKEY_LOCAL_MACHINE = 0x80000002;
constexpr HKEY HKEY_USERS = 0x80000003;
constexpr HKEY INVALID_REG_KEY = -1;
constexpr std::uint32_t KEY_QUERY_VALUE = 0x0001;

// Points the store at another file (the working directory may move; tests).
void SetRegistryStoreFile(const std::u16string &FileName);
std::u16string GetRegistryStoreFile();
// Opens Root\SubKey; the handle, or INVALID_REG_KEY when the key does not exist.
HKEY OpenRegKey(HKEY Root, const std::u16string &SubKey, std::uint32_t Access);
HKEY OpenRegKeyRead(HKEY Root, const std::u16string &SubKey);
void CloseRegKey(HKEY Key);
// The value's text of any length; empty when the key is invalid or the value absent.
std::u16string ReadRegStrValue(HKEY Key, const std::u16string &Name);
std::u16string ReadRegStr(HKEY Root, const std::u16string &SubKey, const std::u16string &Name);
// True when the value exists and is not empty.
bool ReadRegistryString(HKEY Root, const std::u16string &Key, const std::u16string &Name, std::u16string &Value);
std::u16string ReadRegistryStringDef(HKEY Root, const std::u16string &Key, const std::u16string &Name,
                                     const std::u16string &Default);

// ---- Display --------------------------------------------------------------

// Vertical screen resolution; the core has no display and answers 96.
int ScreenPixelsPerInchY();
// Common-controls initialisation exists only on Windows: false, and nothing to do.
bool InitCommonControlsExDyn(std::uint32_t Classes);
void InitCommonControlsClasses(std::uint32_t Classes);
