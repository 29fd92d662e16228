/*
 * Ties exception classes to the values of one enum through a virtual method, so a handler can
 * catch the common base and still learn how the connection ended. A macro generates the classes
 * that differ just in name and status; the one that carries an error code is written out. Several
 * classes share a status, so the class tells the cause and the status the consequence. Code that
 * catches a wider type goes through CompletionStatusOf.
 */
#pragma once
// How an IMAP connection ends, and the exceptions that end it: each answers
// the completion status the queue thread acts on.

#include <cstdint>
#include <string>

#include "foundation/exceptions.h"

// The values count up from 0, so itcsUndefined is 0 and itcsUnexpectedException is 10. A value
// inserted in the middle renumbers those after it.
enum TImapThreadCompletionStatus {
  itcsUndefined,
  itcsNotYetCompleted,
  itcsLoginFailed,
  itcsGracefulLogout,
  itcsUnexpectedBye,
  itcsUnexpectedSocketError,
  itcsUnexpectedImapIrrecoverableError,
  itcsUnexpectedSocketClosedNoError,
  itcsSocketClosedDuringIdle,
  itcsUnexpectedExternalUserAbort,
  itcsUnexpectedException
};

class EImapException : public Exception {
public:
  using Exception::Exception;
  const char *ClassName() const override { return "EImapException"; }
  // Pure, so a subclass has to choose its status before it can be thrown.
  virtual TImapThreadCompletionStatus ThreadCompletionStatus() const = 0;
};

// #Name makes the class name the text that ClassName returns, and the inherited constructors let a
// class be thrown with the same arguments as its base. The closing semicolon comes from the place
// of use.
#define PELLAM_IMAP_EXCEPTION(Name, Base, Status)                                         \
  class Name : public Base {                                                              \
  public:                                                                                 \
    using Base::Base;                                                                     \
    const char *ClassName() const override { return #Name; }                              \
    TImapThreadCompletionStatus ThreadCompletionStatus() const override { return Status; } \
  }

PELLAM_IMAP_EXCEPTION(EImapLoginFailed, EImapException, itcsLoginFailed);
// A cancelled login ends with the same status as a refused one; a handler that must tell them
// apart has to look at the class.
PELLAM_IMAP_EXCEPTION(EImapLoginCancelled, EImapException, itcsLoginFailed);
PELLAM_IMAP_EXCEPTION(EImapBadAuthMechanism, EImapException, itcsLoginFailed);
PELLAM_IMAP_EXCEPTION(EImapNoCompatibleAuth, EImapException, itcsLoginFailed);
PELLAM_IMAP_EXCEPTION(EImapLoginResponseBad, EImapException, itcsLoginFailed);
PELLAM_IMAP_EXCEPTION(EImapLoginResponseNo, EImapException, itcsLoginFailed);
PELLAM_IMAP_EXCEPTION(EImapGracefulLogout, EImapException, itcsGracefulLogout);
PELLAM_IMAP_EXCEPTION(EImapUnexpectedBye, EImapException, itcsUnexpectedBye);
PELLAM_IMAP_EXCEPTION(EImapUnexpectedSocketError, EImapException, itcsUnexpectedSocketError);
// A timeout counts as a socket error in the status, although no error code travels with it.
PELLAM_IMAP_EXCEPTION(EImapUnexpectedSocketTimeout, EImapException, itcsUnexpectedSocketError);
PELLAM_IMAP_EXCEPTION(EImapUnexpectedImapIrrecoverableErrorAbstract, EImapException,
                      itcsUnexpectedImapIrrecoverableError);
PELLAM_IMAP_EXCEPTION(EImapUnexpectedImapIrrecoverableErrorParsing, EImapException,
                      itcsUnexpectedImapIrrecoverableError);
PELLAM_IMAP_EXCEPTION(EImapUnexpectedImapIrrecoverableErrorCantSelectFolder, EImapException,
                      itcsUnexpectedImapIrrecoverableError);
PELLAM_IMAP_EXCEPTION(EImapUnexpectedImapIrrecoverableErrorSTARTTLS, EImapException,
                      itcsUnexpectedImapIrrecoverableError);
PELLAM_IMAP_EXCEPTION(EImapUnexpectedSocketClosedNoError, EImapException, itcsUnexpectedSocketClosedNoError);
PELLAM_IMAP_EXCEPTION(EImapSocketClosedDuringIdle, EImapException, itcsSocketClosedDuringIdle);
PELLAM_IMAP_EXCEPTION(EImapUnexpectedExternalUserAbort, EImapException, itcsUnexpectedExternalUserAbort);
PELLAM_IMAP_EXCEPTION(EImapSocketTerminatedByUser, EImapException, itcsUnexpectedExternalUserAbort);
PELLAM_IMAP_EXCEPTION(EImapUnexpectedException, EImapException, itcsUnexpectedException);
PELLAM_IMAP_EXCEPTION(EImapAssertion, EImapException, itcsUnexpectedException);

// A socket failure with its error code; the message is the code, a blank and
// the system's text for it (empty for code 0).
class EImapUnexpectedSocketErrorWithStatus : public EImapException {
public:
  explicit EImapUnexpectedSocketErrorWithStatus(std::int32_t AStatus);
  const char *ClassName() const override { return "EImapUnexpectedSocketErrorWithStatus"; }
  TImapThreadCompletionStatus ThreadCompletionStatus() const override { return itcsUnexpectedSocketError; }
  // Keeps the raw number, so a handler need not parse it out of the message.
  std::int32_t fStatus;
};

#undef PELLAM_IMAP_EXCEPTION

// The completion status an exception stands for: its own for the IMAP
// classes, itcsUnexpectedException for every other.
TImapThreadCompletionStatus CompletionStatusOf(const std::exception &E);
