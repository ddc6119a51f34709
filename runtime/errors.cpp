// Error codes to texts and exceptions: the text lookup, CheckErrorCode raising
// the matching exception, and ErrorCodeOf turning one back into a code.
#include "runtime/errors.h"

#include "platform/io_errors.h"
#include "runtime/string_resource.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

namespace runtime {
namespace {

constexpr std::size_t kMaxTextBytes = 255;

struct TCodeClass {
  int Code;
  void (*Raise)(int code); // always throws
};

constexpr TCodeClass kCodeClasses[] = {
#define QFX_LEAF(code, Class, Category) {code, [](int c) { throw Class(c); }},
#define QFX_CODE(code, Class) {code, [](int c) { throw Class(c); }},
#include "runtime/error_codes.def"
#undef QFX_LEAF
#undef QFX_CODE
};

// Cut to at most max bytes without splitting a UTF-8 sequence.
std::string CutUtf8(std::string text, std::size_t max) {
  if (text.size() <= max)
    return text;
  std::size_t end = max;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
    --end;
  text.resize(end);
  return text;
}

// The system's text of an errno that maps to run-time code id, if any.
std::string SystemText(unsigned id) {
  for (int err = 1; err < 256; ++err)
    for (auto dir :
         {platform::IoDirection::Other, platform::IoDirection::Read, platform::IoDirection::Write})
      if (static_cast<unsigned>(platform::IoCodeFromErrno(err, dir)) == id)
        return std::strerror(err);
  return {};
}

// Control characters become blanks, then every run of blanks one blank.
std::string Tidy(const std::string &text) {
  std::string out;
  for (char c : text) {
    char ch = static_cast<unsigned char>(c) < 32 ? ' ' : c;
    if (ch == ' ' && !out.empty() && out.back() == ' ')
      continue;
    out += ch;
  }
  return out;
}

} // namespace

EQFXException::EQFXException(int code) : Exception(LookupErrorText(code)), ErrorCode(code) {}

EQFXException::EQFXException(std::string message) : Exception(std::move(message)), ErrorCode(0) {}

EQFXException::EQFXException(std::string message, int code)
    : Exception(std::move(message)), ErrorCode(code) {}

int CheckErrorCode(const platform::TComponent *component, int code) {
  if (code >= 0 || (component && component->IsLoading()))
    return code;
  auto it = std::find_if(std::begin(kCodeClasses), std::end(kCodeClasses),
                         [code](const TCodeClass &c) { return c.Code == code; });
  if (it != std::end(kCodeClasses))
    it->Raise(code);
  if (code == ecOutOfMemory)
    throw platform::EOutOfMemory();
  if (code >= -162 && code <= -2)
    throw platform::EInOutError(LookupErrorText(code), -code);
  // Keeps the code: a 0 here would read back as success through ErrorCodeOf.
  throw EQFXException("Qfx exception", code);
}

int ErrorCodeOf(const std::exception &e) {
  if (auto *q = dynamic_cast<const EQFXException *>(&e))
    return q->ErrorCode != 0 ? q->ErrorCode : ecUnknownException;
  if (auto *io = dynamic_cast<const platform::EInOutError *>(&e))
    return io->ErrorCode > 0 ? -io->ErrorCode : ecUnknownException;
  if (dynamic_cast<const platform::EOutOfMemory *>(&e) || dynamic_cast<const std::bad_alloc *>(&e))
    return ecOutOfMemory;
  return ecUnknownException;
}

int ErrorCodeOf(std::exception_ptr e) {
  if (!e)
    return 0;
  try {
    std::rethrow_exception(e);
  } catch (const std::exception &ex) {
    return ErrorCodeOf(ex);
  } catch (...) {
    return ecUnknownException;
  }
}

std::string LookupErrorText(int code) {
  // Magnitude in 64 bits: the lowest int has no positive counterpart.
  auto id = static_cast<std::uint32_t>(std::llabs(static_cast<long long>(code)));
  std::string text = ErrorStrings().Text(id);
  if (text.empty())
    text = Tidy(SystemText(id));
  return CutUtf8(std::move(text), kMaxTextBytes);
}

std::string ErrorCodeText(int code) { return LookupErrorText(code); }

} // namespace runtime
