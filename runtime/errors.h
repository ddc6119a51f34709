// Error codes of the serial, fax-image and fax-engine layers and the exception
// tree the components raise for them.
//
// A code is a signed 32-bit integer: 0 success, positive a result, negative an
// error whose magnitude is the id of its text in QFX_ERROR_STRINGS_ENGLISH.
// Engines return codes; components pass them through CheckErrorCode, which
// raises the matching exception, and event handlers' exceptions are turned back
// into codes with ErrorCodeOf.
#pragma once

#include "platform/component.h"
#include "platform/exceptions.h"

#include "runtime/error_codes.h"

#include <exception>
#include <string>
#include <utility>

namespace runtime {

// ecUnknownException: the code of an exception that is not one of the recognised
// kinds; ecOutOfMemory: insufficient memory.
using errc::ecOutOfMemory;
using errc::ecUnknownException;

class EQFXException : public platform::Exception {
public:
  // From a code: the message is LookupErrorText(code), ErrorCode keeps the code.
  explicit EQFXException(int code);
  // From a text: ErrorCode is 0.
  explicit EQFXException(std::string message);
  explicit EQFXException(const char *message) : EQFXException(std::string(message)) {}
  // Both: used for codes without a class of their own ("Qfx exception").
  EQFXException(std::string message, int code);

  static EQFXException CreateFromCode(int code) { return EQFXException(code); }
  static EQFXException CreateFromText(std::string message) {
    return EQFXException(std::move(message));
  }

  // The code the exception was raised for (negative), or 0 when made from a text.
  int ErrorCode;
};

// Categories: catch one of these to handle a whole group of codes. EProtocol has
// no leaf classes; it is raised itself.
#define QFX_CATEGORY(Name)                                                                         \
  class Name : public EQFXException {                                                              \
  public:                                                                                          \
    using EQFXException::EQFXException;                                                            \
  };
QFX_CATEGORY(EGeneral)
QFX_CATEGORY(EOpenComm)
QFX_CATEGORY(ESerialIO)
QFX_CATEGORY(EModem)
QFX_CATEGORY(ETrigger)
QFX_CATEGORY(EProtocol)
QFX_CATEGORY(EINI)
QFX_CATEGORY(EFax)
QFX_CATEGORY(ETapi)
#undef QFX_CATEGORY

// One class per condition (EBadArgument, ECommNotOpen, EFaxBusy, ETapiBusy ...).
#define QFX_LEAF(code, Class, Category)                                                            \
  class Class : public Category {                                                                  \
  public:                                                                                          \
    using Category::Category;                                                                      \
  };
#define QFX_CODE(code, Class)
#include "runtime/error_codes.def"
#undef QFX_LEAF
#undef QFX_CODE

// Returns code when it is 0 or positive, or when component is loading (its
// streamed-in setters run against closed ports). Otherwise raises:
//  - the class of the code in error_codes.def, made from the code;
//  - ecOutOfMemory: platform::EOutOfMemory; -2 to -162: platform::EInOutError with the code's
//    text and the positive code;
//  - any other code: plain EQFXException "Qfx exception" that keeps the code.
// component may be null (no loading state then).
int CheckErrorCode(const platform::TComponent *component, int code);

// The code of a caught exception: ErrorCode of an EQFXException, minus the code
// of an EInOutError, ecOutOfMemory for EOutOfMemory and std::bad_alloc,
// ecUnknownException for anything else. An exception that carries no code (made
// from a text) also gives ecUnknownException,
// never 0, so a failure cannot read back as success.
int ErrorCodeOf(const std::exception &e);
// The same for a captured exception; 0 for a null pointer, ecUnknownException for an
// exception that is not a std::exception.
int ErrorCodeOf(std::exception_ptr e);

// The text of a code (the sign is ignored), in UTF-8, at most 255 bytes cut on a
// character boundary. Without a table text: the system's text of an errno that
// maps to that run-time code, with control characters as blanks and runs of
// blanks made one; else empty.
std::string LookupErrorText(int code);
// The same text; the name the fax log and the dialogs use.
std::string ErrorCodeText(int code);

} // namespace runtime
