/* Another program's side of Simple MAPI, written in C against pellam_mapi.h and
   linked with libpellam-mapi.so: it logs on to the running program and sends
   one message through it.

   mapi_send [--dialog] PROFILE TO SUBJECT NOTE [FILE...]

   Prints each call's result code ("MAPILogon 0") and ends with the result
   of MAPISendMail (0 for success), or 100 when the arguments are wrong. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "plugins/simplemapi/client/pellam_mapi.h"

static const char *BaseName(const char *Path) {
  const char *slash = strrchr(Path, '/');
  return slash ? slash + 1 : Path;
}

int main(int argc, char **argv) {
  int arg = 1;
  uint32_t flags = 0;
  if (arg < argc && strcmp(argv[arg], "--dialog") == 0) {
    flags |= MAPI_DIALOG;
    ++arg;
  }
  if (argc - arg < 4) {
    fprintf(stderr, "usage: mapi_send [--dialog] PROFILE TO SUBJECT NOTE [FILE...]\n");
    return 100;
  }
  const char *profile = argv[arg], *to = argv[arg + 1], *subject = argv[arg + 2], *note = argv[arg + 3];
  const int nfiles = argc - arg - 4;

  LHANDLE session = 0;
  uint32_t r = MAPILogon(0, profile, NULL, 0, 0, &session);
  printf("MAPILogon %u %llu\n", r, (unsigned long long)session);
  if (r != SUCCESS_SUCCESS) return (int)r;

  MapiRecipDesc recip;
  memset(&recip, 0, sizeof recip);
  recip.ulRecipClass = MAPI_TO;
  recip.lpszAddress = (char *)to;

  MapiFileDesc *files = nfiles > 0 ? calloc((size_t)nfiles, sizeof(MapiFileDesc)) : NULL;
  for (int i = 0; i < nfiles; ++i) {
    files[i].nPosition = (uint32_t)-1;
    files[i].lpszPathName = argv[arg + 4 + i];
    files[i].lpszFileName = (char *)BaseName(argv[arg + 4 + i]);
  }

  MapiMessage msg;
  memset(&msg, 0, sizeof msg);
  msg.lpszSubject = (char *)subject;
  msg.lpszNoteText = (char *)note;
  msg.nRecipCount = 1;
  msg.lpRecips = &recip;
  msg.nFileCount = (uint32_t)nfiles;
  msg.lpFiles = files;

  r = MAPISendMail(session, 0, &msg, flags, 0);
  printf("MAPISendMail %u\n", r);
  free(files);
  printf("MAPILogoff %u\n", MAPILogoff(session, 0, 0, 0));
  fflush(stdout);
  return (int)r;
}
