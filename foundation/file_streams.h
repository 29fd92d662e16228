#pragma once
// File streams: TDosStream over one file descriptor, its buffered form
// TBufStream with a read/write window, and streams on new temporary files.
// Every failure is reported through Status, a numbered message and either the
// OnError event or EDosStreamError.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/streams.h"

// Open flags; a set of them is a TFileOpenFlags word (member n is bit n).
enum TFileOpenFlag : std::uint32_t {
  foRead = 1u << 0,
  foWrite = 1u << 1,
  foTruncate = 1u << 2,      // truncate an existing file
  foAppend = 1u << 3,        // start at the end
  foNew = 1u << 4,           // create (or overwrite); with foFailExist fail when it exists
  foAlways = 1u << 5,        // open, creating the file when absent
  foFailExist = 1u << 6,
  foShareDenyRead = 1u << 7,
  foShareAllowRead = 1u << 8,
  foShareAllowWrite = 1u << 9,
  foRandom = 1u << 10,       // random-access cache hint
  foSequental = 1u << 11,    // sequential cache hint
  foDelClose = 1u << 12,     // the file goes when the stream closes
  fo_Normal = 1u << 13,
  fo_Archive = 1u << 14,
  fo_Hidden = 1u << 15,
  fo_ReadOnly = 1u << 16,    // a new file is created without write permission
  fo_System = 1u << 17,
  fo_Compressed = 1u << 18,
  fo_ManualDeleteOnClose = 1u << 19,  // the stream deletes its file when destroyed
};
using TFileOpenFlags = std::uint32_t;

// emAfterCreation: a failed open does not raise; the stream then has Status -1.
enum TDosStreamExceptionMode { emAlways, emAfterCreation };

class TDosStream;
using TOnDosStreamError = std::function<void(TDosStream &Sender, const std::u16string &Msg)>;

// A failure of a file stream; the message names the file.
class EDosStreamError : public EStreamError {
public:
  EDosStreamError(const std::u16string &AMsg, std::int32_t AStatus, const std::u16string &AFNameW,
                  std::uint32_t AErrorCode);
  const char *ClassName() const override { return "EDosStreamError"; }
  std::u16string F_Msg;
  std::int32_t F_Status;
  std::u16string F_FNameW;
  std::uint32_t F_ErrorCode;
};

// A stream over one file. Status: 0 good, -1 open failed, -2 read failed,
// -3 write failed (sticky: the stream stays failed), -4 seek failed.
class TDosStream : public TStream {
public:
  // Opens Fn with Mode (CreateW).
  TDosStream(const std::u16string &Fn, TFileOpenFlags Mode, TDosStreamExceptionMode AExceptionMode = emAlways);
  static std::unique_ptr<TDosStream> CreateW(const std::u16string &Fn, TFileOpenFlags Mode,
                                             TDosStreamExceptionMode AExceptionMode = emAlways);
  ~TDosStream() override;
  TDosStream(const TDosStream &) = delete;
  TDosStream &operator=(const TDosStream &) = delete;

  std::int64_t Read(void *Buffer, std::int64_t Count) override;
  std::int64_t Write(const void *Buffer, std::int64_t Count) override;
  std::int64_t Seek(std::int64_t Offset, TSeekOrigin Origin) override;
  std::int64_t GetSize() override;
  void SetSize(std::int64_t NewSize) override;
  virtual std::int64_t GetPosition();
  virtual void SetPosition(std::int64_t Pos);
  // Writes what is held in memory (nothing for the plain stream).
  virtual void Flush();
  // Flush, then end the file at the position.
  virtual void Truncate();

  // The bytes of S; the bytes and CR LF; UTF-16 text as UTF-8 and CR LF.
  void WriteStr(const std::string &S);
  void WriteLn(const std::string &S);
  void WriteLn(const std::u16string &S);

  std::int32_t Status() const { return fStatus; }
  std::uint32_t ErrorCode() const { return fErrorCode; }
  const std::u16string &FileName() const { return FNameW; }
  int Handle() const { return F; }
  bool ReadAllowed() const { return fReadAllowed; }
  bool ManualDeleteOnClose() const { return fManualDeleteOnClose; }
  void SetManualDeleteOnClose(bool Value) { fManualDeleteOnClose = Value; }
  void SetOnError(TOnDosStreamError Handler) { fOnError = std::move(Handler); }

protected:
  // Sets Status to Code and reports it: a message from the table with the
  // quoted file name and the system's text, to OnError or raised.
  void ReportStatus(std::int32_t Code, bool CanRaise);
  // The file's size from the system, or -1.
  std::int64_t FileSize() const;
  void SetErrorCode(std::uint32_t Code) { fErrorCode = Code; }
  // Moves the descriptor's offset; -1 (and errno) on failure.
  std::int64_t FileSeek(std::int64_t Offset, int Whence) const;

  int F = -1;

private:
  TOnDosStreamError fOnError;
  bool fReadAllowed = false;
  bool fManualDeleteOnClose = false;
  bool fDeleteOnClose = false;
  TDosStreamExceptionMode fExceptionMode;
  std::int32_t fStatus = 0;
  std::u16string FNameW;
  std::uint32_t fErrorCode = 0;
};

// A file stream with a window of BufSize bytes: small reads and writes are
// served from memory, writes of more than two thirds of the window go to the
// file directly.
class TBufStream : public TDosStream {
public:
  TBufStream(const std::u16string &Fn, TFileOpenFlags Mode, TDosStreamExceptionMode AExceptionMode,
             std::int64_t ABufSize);
  ~TBufStream() override;

  std::int64_t Read(void *Buffer, std::int64_t Count) override;
  std::int64_t Write(const void *Buffer, std::int64_t Count) override;
  std::int64_t Seek(std::int64_t Offset, TSeekOrigin Origin) override;
  std::int64_t GetSize() override;
  void SetSize(std::int64_t NewSize) override;
  std::int64_t GetPosition() override;
  void SetPosition(std::int64_t Pos) override;
  void Flush() override;

  bool Buffered() const { return FBuffered; }
  // Off: flush and work on the file directly; on: a new window at the file's offset.
  void SetBuffered(bool Value);

private:
  // Writes the window at its file offset; false (reported) when it did not all go.
  bool WriteWindow();
  void LogUnwrittenWindow(const std::u16string &Place);

  bool FBuffered = false;
  std::vector<char> Buf;
  std::int64_t BufSize = 0;
  std::int64_t BufBytes = 0;
  std::int64_t BufPos = 0;
  bool BufModified = false;
  std::int64_t RealPos = 0;
};

// Streams on a new file in the temporary folder, deleted with the stream when asked.
class TTempDosStream : public TDosStream {
public:
  explicit TTempDosStream(bool ADeleteOnClose);
};

class TTempBufStream : public TBufStream {
public:
  TTempBufStream(std::int64_t ABufSize, bool ADeleteOnClose);
};

// Status of a TDosStream; 0 for any other stream.
std::int32_t GetDosStreamStatus(TStream &Stream);
// Writes the memory stream as the whole file; true when all of it was written.
bool SaveMemStreamToFile(const std::u16string &FileName, TMemoryStream &MemStream);
// Reads the whole file into the memory stream (position 0); false when it cannot be opened.
bool LoadFileToMemStream(const std::u16string &FileName, TMemoryStream &MemStream);
