#pragma once
// The base exception of the program and the two that every unit knows:
// EAbort stops an operation quietly, ESilentException marks a failure the
// user has already been told of. Units declare their own classes with
// PELLAM_EXCEPTION_CLASS so that each reports its own class name.

#include <exception>
#include <string>

#include "platform/object.h"

class Exception : public std::exception, public TObject {
public:
  Exception() = default;
  explicit Exception(std::u16string message);
  explicit Exception(const char *message);  // 7-bit or UTF-8 text

  const std::u16string &Message() const { return fMessage; }
  void SetMessage(std::u16string message);
  // The class name as the exception log and reports show it.
  virtual const char *ClassName() const { return "Exception"; }
  const char *what() const noexcept override { return fUtf8.c_str(); }

private:
  std::u16string fMessage;
  std::string fUtf8;
};

#define PELLAM_EXCEPTION_CLASS(Name, Base)                         \
  class Name : public Base {                                       \
  public:                                                          \
    using Base::Base;                                              \
    const char *ClassName() const override { return #Name; }       \
  }

PELLAM_EXCEPTION_CLASS(EAbort, Exception);
PELLAM_EXCEPTION_CLASS(ESilentException, Exception);

// The class name of any exception: ours report their own, others "std::exception".
const char *ExceptionClassName(const std::exception &e);
// The message of any exception as UTF-16 text.
std::u16string ExceptionMessage(const std::exception &e);
