/* A test anti-virus library over ClamAV's library: memory blocks and files
   are scanned with the signatures of the folder named by the configuration
   block (its bytes are the folder's path), or else by the environment
   variable PELLAM_TEST_CLAMAV_DB. Mail is parsed by ClamAV itself, so a
   signature inside an encoded attachment is found. */

#include <clamav.h>
#include <fcntl.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "plugins/antivirus/pellam_pav.h"

/* Wraps one shared scan engine behind the exported PAV functions. PAV_Initialize has to come
   first, since the library must be initialised before an engine is made; the engine itself is
   loaded at the first status query or scan, or at once by PAV_SetCfgData. Replacing or freeing the
   engine must not overlap a scan that uses it. */
#define EXPORT __attribute__((visibility("default")))

/* Outside LoadEngine this is either NULL or an engine that is loaded and compiled. */
static struct cl_engine *gEngine;
static char gDb[4096];

static void FreeEngine(void) {
  if (gEngine) cl_engine_free(gEngine);
  gEngine = NULL;
}

/* Loads the signatures of the folder; 0 on success. */
static int LoadEngine(const char *Dir) {
  unsigned int signatures = 0;
  /* The old engine goes before the new folder is tried, so a failed load leaves none. */
  FreeEngine();
  if (!Dir || !*Dir) return -1;
  gEngine = cl_engine_new();
  if (!gEngine) return -1;
  /* An engine can scan only after it is compiled, and signatures can't be added after that, hence
     this order. */
  if (cl_load(Dir, gEngine, &signatures, CL_DB_STDOPT) != CL_SUCCESS || cl_engine_compile(gEngine) != CL_SUCCESS) {
    FreeEngine();
    return -1;
  }
  return 0;
}

static int EnsureEngine(void) {
  if (gEngine) return 0;
  /* A path once set is kept even if its load failed, so later calls try that folder again and the
     environment is not consulted. */
  if (!*gDb) {
    const char *env = getenv("PELLAM_TEST_CLAMAV_DB");
    if (!env || strlen(env) >= sizeof(gDb)) return -1;
    strcpy(gDb, env);
  }
  return LoadEngine(gDb);
}

static void Options(struct cl_scan_options *O) {
  memset(O, 0, sizeof(*O));
  /* Turns on every parser, so that archives, mail and documents are unpacked. */
  O->parse = ~0u;
}

/* Maps clean to 0, a find to 2 and any other result to -3; Report is written only for a find. */
static int32_t Answer(cl_error_t R, const char *Name, char *Report) {
  if (R == CL_CLEAN) return 0;
  if (R != CL_VIRUS) return -3;
  if (Report && Name) {
    strncpy(Report, Name, PAV_REPORT_CHARS - 1);
    /* strncpy leaves no terminator when the name fills the space. */
    Report[PAV_REPORT_CHARS - 1] = 0;
  }
  return 2;
}

EXPORT int32_t PAV_Initialize(void) { return cl_init(CL_INIT_DEFAULT) == CL_SUCCESS ? 0 : 1; }
EXPORT int32_t PAV_Uninitialize(void) { return FreeEngine(), 0; }
EXPORT int32_t PAV_GetStatus(void) { return EnsureEngine() == 0 ? 0 : 1; }
EXPORT int32_t PAV_MemoryChecking(void) { return 0; }
EXPORT int32_t PAV_FileChecking(void) { return 0; }

/* Without a buffer the full length is returned, here 19 for the library's name; with a Size of 6
   only "ClamAV" is copied, without a terminator, and 6 is returned. */
static int32_t Text(const char *Value, char *Buffer, int32_t Size) {
  const int32_t n = (int32_t)strlen(Value);
  if (!Buffer || Size < 0) return n;
  memcpy(Buffer, Value, (size_t)(Size < n ? Size : n));
  return Size < n ? Size : n;
}
EXPORT int32_t PAV_GetName(char *Buffer, int32_t Size) { return Text("ClamAV test library", Buffer, Size); }
EXPORT int32_t PAV_GetVersion(char *Buffer, int32_t Size) { return Text(cl_retver(), Buffer, Size); }

EXPORT int32_t PAV_SetCfgData(const void *Data, int32_t Size) {
  /* Data needs no terminator; the limit of 4095 bytes leaves room for the one added below. */
  if (!Data || Size <= 0 || Size >= (int32_t)sizeof(gDb)) return -3;
  memcpy(gDb, Data, (size_t)Size);
  gDb[Size] = 0;
  return LoadEngine(gDb) == 0 ? 0 : -3;
}

EXPORT int32_t PAV_GetCfgData(void *Data, int32_t *Size) {
  const int32_t n = (int32_t)strlen(gDb);
  if (!Size) return -3;
  /* A path that doesn't fit is not copied, yet the call still answers 0; the caller learns the
     needed length, without terminator, from Size. */
  if (Data && *Size >= n) memcpy(Data, gDb, (size_t)n);
  *Size = n;
  return 0;
}

EXPORT int32_t PAV_CheckMemory(const void *Data, int32_t Size, char *Report) {
  const char *name = NULL;
  unsigned long scanned = 0;
  struct cl_scan_options o;
  cl_fmap_t *map;
  cl_error_t r;
  /* The check also loads the engine at first use, so it must precede the scan. */
  if (EnsureEngine() != 0 || Size < 0) return -3;
  map = cl_fmap_open_memory(Data, (size_t)Size);
  if (!map) return -3;
  Options(&o);
  r = cl_scanmap_callback(map, NULL, &name, &scanned, gEngine, &o, NULL);
  cl_fmap_close(map);
  return Answer(r, name, Report);
}

EXPORT int32_t PAV_CheckFile(const char *FileName, char *Report) {
  const char *name = NULL;
  unsigned long scanned = 0;
  struct cl_scan_options o;
  cl_error_t r;
  int fd;
  if (EnsureEngine() != 0) return -3;
  fd = open(FileName, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -3;
  Options(&o);
  r = cl_scandesc(fd, FileName, &name, &scanned, gEngine, &o);
  close(fd);
  return Answer(r, name, Report);
}
