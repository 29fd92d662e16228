#pragma once
// The reader of a linker map file (the text map that lies beside a module,
// written by scripts/gen-map.py): it maps the file into memory, scans its
// segment, public-symbol and line-number tables and answers which unit,
// routine and source line hold an address. Map strings point into the
// mapping and become strings only for an answer.
//
// The whole reader works without the heap (arrays grow in pages of their
// own, the file is mapped with plain system calls), so the crash handler may
// use it from a signal handler through the no-throw constructor.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "foundation/exceptions.h"
#include "foundation/streams.h"

PELLAM_EXCEPTION_CLASS(EError, Exception);

// A failure of a system call: the message carries the error's text and code.
class EWin32Error : public EError {
public:
  explicit EWin32Error(const std::string &Msg);  // captures errno
  const char *ClassName() const override { return "EWin32Error"; }
  int LastError() const { return FLastError; }
  const std::string &LastErrorMsg() const { return FLastErrorMsg; }

private:
  int FLastError = 0;
  std::string FLastErrorMsg;
};

#define PELLAM_WIN32_ERROR_CLASS(Name)                       \
  class Name : public EWin32Error {                          \
  public:                                                    \
    using EWin32Error::EWin32Error;                          \
    const char *ClassName() const override { return #Name; } \
  }
PELLAM_WIN32_ERROR_CLASS(EFileMappingError);
PELLAM_WIN32_ERROR_CLASS(EFileMappingViewError);
#undef PELLAM_WIN32_ERROR_CLASS

// A position inside the mapped text; nullptr stands for none.
using TMapString = const char *;

struct TMapAddress {
  std::uint16_t Segment = 0;
  std::int32_t Offset = 0;
};

struct TMapSegmentClass {
  std::uint16_t Segment;
  std::uint32_t Addr;  // the class's start offset as written
  std::uint32_t VA;    // Addr made relative (AddrToVA)
  std::uint32_t Len;
  TMapString SectionName;
  TMapString GroupName;
};

struct TMapSegment {
  std::uint16_t Segment;
  std::uint32_t StartVA;
  std::uint32_t EndVA;  // exclusive
  TMapString UnitName;
};

struct TMapProcName {
  std::uint16_t Segment;
  std::uint32_t VA;
  TMapString ProcName;
};

struct TMapLineNumber {
  std::uint16_t Segment;
  std::uint32_t VA;
  std::int32_t LineNumber;
};

// A read-only stream over a memory-mapped file.
class TFileMappingStream : public TStream {
public:
  // Maps the whole file read-only (copy-on-write when the access part of
  // FileMode is 2). An unopenable file raises EOSErrorW, a failed size or
  // mapping EFileMappingViewError or EFileMappingError.
  TFileMappingStream(const std::string &FileName, int FileMode);
  TFileMappingStream(const TFileMappingStream &) = delete;
  TFileMappingStream &operator=(const TFileMappingStream &) = delete;
  ~TFileMappingStream() override;

  // The no-throw form: an empty optional-like stream when the file cannot be
  // mapped (errno tells why). Uses only system calls.
  struct TNoThrow {};
  TFileMappingStream(const char *FileName, TNoThrow) noexcept;
  bool Mapped() const { return FMapping != nullptr; }

  std::int64_t Read(void *Buffer, std::int64_t Count) override;
  // Copies into the mapped memory only when Count fits before the end.
  std::int64_t Write(const void *Buffer, std::int64_t Count) override;
  std::int64_t Seek(std::int64_t Offset, TSeekOrigin Origin) override;
  std::int64_t GetSize() override { return FSize; }
  const char *Memory() const { return static_cast<const char *>(FMapping); }
  std::int64_t Size() const { return FSize; }

private:
  // 0 on success, else the errno value; Stage tells which step failed (1 open, 2 size, 3 map).
  int Map(const char *FileName, bool Writable, int &Stage) noexcept;

  int FFileHandle = -1;
  void *FMapping = nullptr;
  std::int64_t FSize = 0;
  std::int64_t FPosition = 0;
};

// A growable array of records kept in pages of its own (no heap).
template <class T>
class TRecordArray {
public:
  TRecordArray() = default;
  TRecordArray(const TRecordArray &) = delete;
  TRecordArray &operator=(const TRecordArray &) = delete;
  ~TRecordArray() { Free(); }
  // False when no memory could be had (the record is dropped).
  bool Append(const T &Item, std::size_t Step);
  void Free();
  std::size_t Count() const { return fCount; }
  T *Data() { return fData; }
  const T *Data() const { return fData; }
  const T &operator[](std::size_t I) const { return fData[I]; }

private:
  T *fData = nullptr;
  std::size_t fCount = 0;
  std::size_t fCapacity = 0;
  std::size_t fBytes = 0;
};

// The scan of a map file; the six operations receive what it finds.
class TAbstractMapParser : public TObject {
public:
  // Maps the file when it exists; without it there is no stream and Parse does nothing.
  explicit TAbstractMapParser(const std::string &MapFileName, std::uintptr_t Module = 0);
  // The same without raising: a file that cannot be mapped counts as missing.
  TAbstractMapParser(const char *MapFileName, TFileMappingStream::TNoThrow, std::uintptr_t Module = 0) noexcept;
  ~TAbstractMapParser() override = default;

  void Parse();
  // The map string as text: "(" strings give their inside; otherwise up to the
  // line end or "(", and unless IgnoreSpaces up to the first blank.
  std::string MapStringToStr(TMapString MapString, bool IgnoreSpaces = false) const;
  // The same into Buffer (cut to Size − 1 bytes, NUL-terminated); the length.
  std::size_t MapStringToBuf(TMapString MapString, bool IgnoreSpaces, char *Buffer, std::size_t Size) const;

  bool LinkerBug() const { return FLinkerBug; }
  std::string LinkerBugUnitName() const { return MapStringToStr(FLinkerBugUnitName, false); }
  TFileMappingStream *Stream() { return FStream ? &*FStream : nullptr; }

protected:
  virtual void AddSegmentClass(TMapAddress Address, std::uint32_t Len, TMapString SectionName,
                               TMapString GroupName) = 0;
  virtual void AddSegment(TMapAddress Address, std::uint32_t Len, TMapString GroupName, TMapString UnitName) = 0;
  virtual void AddPublicByName(TMapAddress Address, TMapString Name) = 0;
  virtual void AddPublicByValue(TMapAddress Address, TMapString Name) = 0;
  virtual void StartLineNumberUnit(TMapString UnitName, TMapString UnitFileName) = 0;
  virtual void AddLineNumber(std::int32_t LineNumber, TMapAddress Address) = 0;

  bool FLinkerBug = false;
  TMapString FLinkerBugUnitName = nullptr;
  std::optional<TFileMappingStream> FStream;
  TMapString FLastUnitName = nullptr;
  TMapString FLastUnitFileName = nullptr;

private:
  const char *TextEnd() const;
};

// The map scanner: keeps segments, routines and lines sorted by address and
// answers lookups by bisection. Addresses are relative to the module's first
// code segment: callers pass (run-time address − module base − 4096).
class TMapScanner : public TAbstractMapParser {
public:
  explicit TMapScanner(const std::string &MapFileName, std::uintptr_t Module = 0);
  TMapScanner(const char *MapFileName, TFileMappingStream::TNoThrow, std::uintptr_t Module = 0) noexcept;

  // The StartVA of the unit segment holding Addr; -1 when none.
  std::int64_t ModuleStartFromAddr(std::uint32_t Addr) const;
  std::string ModuleNameFromAddr(std::uint32_t Addr) const;
  std::string ProcNameFromAddr(std::uint32_t Addr, std::uint32_t &Offset) const;
  // The line holding Addr, 0 when none.
  std::int32_t LineNumberFromAddr(std::uint32_t Addr, std::uint32_t &Offset) const;

  // The records behind the answers, for callers that must not allocate.
  const TMapSegment *SegmentFromAddr(std::uint32_t Addr) const;
  const TMapProcName *ProcFromAddr(std::uint32_t Addr) const;

  int LineNumberErrors() const { return FLineNumberErrors; }
  const TRecordArray<TMapProcName> &ProcNames() const { return FProcNames; }
  const TRecordArray<TMapSegment> &Segments() const { return FSegments; }
  const TRecordArray<TMapLineNumber> &LineNumbers() const { return FLineNumbers; }

protected:
  void AddSegmentClass(TMapAddress Address, std::uint32_t Len, TMapString SectionName, TMapString GroupName) override;
  void AddSegment(TMapAddress Address, std::uint32_t Len, TMapString GroupName, TMapString UnitName) override;
  void AddPublicByName(TMapAddress Address, TMapString Name) override;
  void AddPublicByValue(TMapAddress Address, TMapString Name) override;
  void StartLineNumberUnit(TMapString UnitName, TMapString UnitFileName) override;
  void AddLineNumber(std::int32_t LineNumber, TMapAddress Address) override;

private:
  void Build();
  std::uint32_t AddrToVA(std::uint32_t A) const;
  const TMapSegmentClass *ClassFor(const TMapAddress &Address) const;

  TRecordArray<TMapSegmentClass> FSegmentClasses;
  TRecordArray<TMapLineNumber> FLineNumbers;
  TRecordArray<TMapProcName> FProcNames;
  TRecordArray<TMapSegment> FSegments;
  int FLineNumberErrors = 0;
  TMapString FUnitFileName = nullptr;
};

// The map file of a module: its path with the extension (from ".so" on for
// a shared library) replaced by "map", or ".map" added when it has none.
std::string MapFileNameOf(const std::string &ModulePath);
// The same into Buffer without the heap; false when it does not fit.
bool MapFileNameOf(const char *ModulePath, char *Buffer, std::size_t Size);
