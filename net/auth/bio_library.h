#pragma once
// The biometric reader library: an optional outside component through which
// a logon captures a biometric record (the X-BIO mechanism sends it). It is
// loaded once per process from the library the setting names; without one,
// or when it lacks any of its ten entries, there is none and the biometric
// choices stay disabled.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/message_loop.h"

// What the program calls of the library.
class TBioApi {
public:
  virtual ~TBioApi() = default;
  // The name of the reader at Index; false past the last.
  virtual bool EnumReader(int Index, std::string &Name) = 0;
  // A handle of the named reader, or 0.
  virtual std::intptr_t InitReader(const std::string &Name) = 0;
  virtual void CloseReader(std::intptr_t Handle) = 0;
  // Captures a record: called without a buffer it gives the size needed,
  // then fills the buffer. The GUI form shows the library's own dialog.
  virtual bool CaptureBIR(std::intptr_t Handle, void *Buffer, std::size_t &Size) = 0;
  virtual bool CaptureBIRGui(int Flags, HWND Owner, void *Buffer, std::size_t &Size) = 0;
};

// The setting BioLibrary: the path of the reader library; empty for none.
std::u16string &BioLibrarySetting();
// Loads the library once; later calls answer the first result. Null when
// there is none.
TBioApi *LoadBioLibrary();
// Replaces the library of the process (a fake in tests; null: none, and the
// next LoadBioLibrary loads again).
void SetBioLibrary(std::unique_ptr<TBioApi> Api);

// The readers' names, at most 64.
std::vector<std::string> BioReaderNames(TBioApi &Api);
// The index to select for the stored reader: its own, else the first, else -1.
int BioReaderIndex(const std::vector<std::string> &Names, const std::string &Stored);

// Captures a record with the named reader (its own dialog when Gui, owned by
// Owner); false when the library or the reader fails or the record is empty
// or larger than 1 MB.
bool BioCaptureRecord(TBioApi &Api, const std::string &Reader, bool Gui, HWND Owner, std::string &Record);
