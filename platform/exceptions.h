// The exception classes the system raises itself, each with a message and a
// help context.
#pragma once

#include <exception>
#include <string>

namespace platform {

// Base of every exception the system raises itself: a message and a help context.
class Exception : public std::exception {
public:
  explicit Exception(std::string message, int helpContext = 0)
      : message_(std::move(message)), helpContext_(helpContext) {}
  const char *what() const noexcept override { return message_.c_str(); }
  const std::string &Message() const noexcept { return message_; }
  void SetMessage(std::string message) { message_ = std::move(message); }
  int HelpContext() const noexcept { return helpContext_; }
  void SetHelpContext(int helpContext) noexcept { helpContext_ = helpContext; }

private:
  std::string message_;
  int helpContext_;
};

// An input/output failure; ErrorCode is the positive run-time code (2 to 162).
class EInOutError : public Exception {
public:
  EInOutError(std::string message, int errorCode, int systemError = 0)
      : Exception(std::move(message)), ErrorCode(errorCode), SystemError(systemError) {}
  int ErrorCode;
  int SystemError; // the errno behind it, when one is known; else 0
};

class EOutOfMemory : public Exception {
public:
  EOutOfMemory() : Exception("Out of memory") {}
};

class EIniFileException : public Exception {
public:
  using Exception::Exception;
};

} // namespace platform
