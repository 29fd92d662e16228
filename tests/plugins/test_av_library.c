/* The test anti-virus libraries, built from this one source with the exports
   each one offers chosen by definitions:
   PAV_STREAM      stream checking (the Ex functions), file checking, names
   PAV_MEMORY      memory checking only, no PAV_StreamChecking
   PAV_MEMORY_OFF  PAV_MemoryChecking answers no, though PAV_CheckMemory exists
   PAV_NAME_ZERO   PAV_GetName answers 0 to the size question
   PAV_NAME_BIG    PAV_GetName answers 2000 to the size question
   Each one finds the EICAR test string and counts its initialisations. */

#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include "plugins/antivirus/pellam_pav.h"

#define EXPORT __attribute__((visibility("default")))

static const char kEicar[] = "EICAR-STANDARD-ANTIVIRUS-TEST-FILE";
static const char kReport[] = "Eicar-Test-Signature";
static int gInits, gUninits;
static const void *gLastMemory;

__attribute__((unused)) static int Holds(const char *Data, size_t Size) {
  const size_t n = sizeof(kEicar) - 1;
  for (size_t i = 0; i + n <= Size; ++i)
    if (memcmp(Data + i, kEicar, n) == 0) return 1;
  return 0;
}

__attribute__((unused)) static int32_t Answer(int Found, char *Report) {
  if (!Found) return 0;
  if (Report) memcpy(Report, kReport, sizeof(kReport));
  return 2;
}

EXPORT int32_t PAV_Initialize(void) { return ++gInits, 0; }
EXPORT int32_t PAV_Uninitialize(void) { return ++gUninits, 0; }
EXPORT int32_t PAV_GetStatus(void) { return 0; }

/* What the tests read back. */
EXPORT int test_av_inits(void) { return gInits; }
EXPORT int test_av_uninits(void) { return gUninits; }
EXPORT const void *test_av_last_memory(void) { return gLastMemory; }

static int32_t Text(const char *Value, char *Buffer, int32_t Size) {
  const int32_t n = (int32_t)strlen(Value);
  if (!Buffer || Size < 0) return n;
  memcpy(Buffer, Value, (size_t)(Size < n ? Size : n));
  return Size < n ? Size : n;
}

#if defined(PAV_NAME_ZERO)
EXPORT int32_t PAV_GetName(char *Buffer, int32_t Size) { return Buffer ? Text("never asked", Buffer, Size) : 0; }
#elif defined(PAV_NAME_BIG)
EXPORT int32_t PAV_GetName(char *Buffer, int32_t Size) { return Buffer ? Text("never asked", Buffer, Size) : 2000; }
#else
EXPORT int32_t PAV_GetName(char *Buffer, int32_t Size) { return Text("Test EICAR library", Buffer, Size); }
#endif
EXPORT int32_t PAV_GetVersion(char *Buffer, int32_t Size) { return Text("2.5", Buffer, Size); }

#if defined(PAV_MEMORY) || defined(PAV_MEMORY_OFF)
#ifdef PAV_MEMORY
EXPORT int32_t PAV_MemoryChecking(void) { return 0; }
#else
EXPORT int32_t PAV_MemoryChecking(void) { return 1; }
#endif
EXPORT int32_t PAV_CheckMemory(const void *Data, int32_t Size, char *Report) {
  gLastMemory = Data;
  return Answer(Size > 0 && Holds((const char *)Data, (size_t)Size), Report);
}
#endif

#if defined(PAV_STREAM) || defined(PAV_MEMORY_OFF)
EXPORT int32_t PAV_FileChecking(void) { return 0; }
EXPORT int32_t PAV_CheckFile(const char *FileName, char *Report) {
  FILE *f = fopen(FileName, "rb");
  if (!f) return -3;
  static char data[1 << 20];
  const size_t n = fread(data, 1, sizeof(data), f);
  fclose(f);
  return Answer(Holds(data, n), Report);
}
#endif

#ifdef PAV_STREAM
EXPORT int32_t PAV_StreamChecking(void) { return 0; }
EXPORT int32_t PAV_CheckStreamEx(PAVStream *In, uint16_t *Report, const uint16_t *RealName) {
  static char data[1 << 20];
  int32_t size = 0, n;
  (void)RealName;
  In->Seek(In, 0, 0);
  while (size < (int32_t)sizeof(data) && (n = In->Read(In, data + size, (int32_t)sizeof(data) - size)) > 0) size += n;
  if (!Holds(data, (size_t)size)) return 0;
  for (size_t i = 0; i < sizeof(kReport); ++i) Report[i] = (uint16_t)kReport[i];
  return 2;
}
#endif
