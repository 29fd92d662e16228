#ifndef PELLAM_PAV_H
#define PELLAM_PAV_H
/* The interface of anti-virus libraries: the PAV_ functions a library
   exports (each one optional), the report buffers and the stream a library
   reads a checked object from and writes a cured one to. Every function
   answers a 32-bit result; the yes/no ones answer 0 for yes. Check and cure
   results: 0 clean (a cure wrote nothing), 1 infected and curable (a cure
   wrote the cured object), 2 infected and not curable, -1 not supported,
   -2 not curable, the object must go, -3 error. */

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Report buffers hold this many characters, the last one always 0: 8-bit
   text in the legacy ANSI code page, or UTF-16 for the Ex functions. */
#define PAV_REPORT_CHARS 1025

/* A stream handed to a library for the length of one call. The library
   neither frees it nor keeps it. Read answers the bytes read (0 at the end,
   -1 on an error), Write the bytes written; Seek answers the new position
   (-1 when it cannot move) and takes the origins 0 start, 1 current, 2 end. */
typedef struct PAVStream PAVStream;
struct PAVStream {
  void *Self;
  int32_t (*Read)(PAVStream *Stream, void *Buffer, int32_t Count);
  int32_t (*Write)(PAVStream *Stream, const void *Buffer, int32_t Count);
  int64_t (*Seek)(PAVStream *Stream, int64_t Offset, int32_t Origin);
};

/* PAV_GetName, PAV_GetVersion: asked first with a null buffer and size -1,
   they answer the length they need; then they fill Size characters. */
typedef int32_t (*TAVStringFunc)(char *Buffer, int32_t Size);
/* PAV_Initialize, PAV_Uninitialize, PAV_ComNeeded, PAV_ConfigNeeded,
   PAV_GetStatus, PAV_Setup, PAV_MemoryChecking, PAV_FileChecking,
   PAV_StreamChecking. */
typedef int32_t (*TAVBooleanFunc)(void);
/* PAV_SetCfgData hands the library its configuration block; PAV_GetCfgData
   fills the caller's block of *Size bytes and sets *Size to the size needed
   or written. */
typedef int32_t (*TAVSetCfgDataFunc)(const void *Data, int32_t Size);
typedef int32_t (*TAVGetCfgDataFunc)(void *Data, int32_t *Size);
/* PAV_CheckFile, PAV_CureFile (in place): the file's path in UTF-8. */
typedef int32_t (*TAVCheckFileFunc)(const char *FileName, char *Report);
typedef int32_t (*TAVCureFileFunc)(const char *FileName, char *Report);
/* PAV_CheckMemory; PAV_CureMemory cures in place and may change *Size
   (never beyond the block's size). */
typedef int32_t (*TAVCheckMemoryFunc)(const void *Data, int32_t Size, char *Report);
typedef int32_t (*TAVCureMemoryFunc)(void *Data, int32_t *Size, char *Report);
/* PAV_CheckStream, PAV_CureStream with an 8-bit report. */
typedef int32_t (*TAVCheckStreamFunc)(PAVStream *In, char *Report);
typedef int32_t (*TAVCureStreamFunc)(PAVStream *In, PAVStream *Out, char *Report);
/* PAV_CheckStreamEx, PAV_CureStreamEx with a UTF-16 report and the name the
   object had in its message (zero-terminated UTF-16, may be empty). */
typedef int32_t (*TAVCheckStreamExFunc)(PAVStream *In, uint16_t *Report, const uint16_t *RealName);
typedef int32_t (*TAVCureStreamExFunc)(PAVStream *In, PAVStream *Out, uint16_t *Report, const uint16_t *RealName);

#ifdef __cplusplus
}
#endif

#endif
