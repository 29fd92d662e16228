// A stand-in mail-client library for the crash reports' client lines: it
// exports the twelve Simple MAPI calls, or all but one when built with
// PELLAM_MAPI_STUB_PARTIAL. The calls do nothing.
#define STUB(name) \
  extern "C" __attribute__((visibility("default"))) unsigned long name() { return 0; }
STUB(MAPIAddress)
STUB(MAPIDeleteMail)
STUB(MAPIDetails)
STUB(MAPIFindNext)
STUB(MAPIFreeBuffer)
STUB(MAPILogoff)
STUB(MAPILogon)
STUB(MAPIReadMail)
STUB(MAPIResolveName)
STUB(MAPISaveMail)
STUB(MAPISendDocuments)
#ifndef PELLAM_MAPI_STUB_PARTIAL
STUB(MAPISendMail)
#endif
