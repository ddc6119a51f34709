# Writes OUT, a source file holding the day of the build (UTC, or the day of
# SOURCE_DATE_EPOCH when set), and rewrites it only when the day changed, so a
# build on the same day compiles nothing again.
string(TIMESTAMP year "%Y" UTC)
string(TIMESTAMP month "%m" UTC)
string(TIMESTAMP day "%d" UTC)
math(EXPR month "${month}")
math(EXPR day "${day}")
set(text "// Generated at build time (cmake/BuildDate.cmake).
#include \"app/settings.h\"

namespace app {

std::chrono::year_month_day ProgramBuildDate() {
  return {std::chrono::year{${year}}, std::chrono::month{${month}}, std::chrono::day{${day}}};
}

} // namespace app
")
if(EXISTS "${OUT}")
  file(READ "${OUT}" old)
  if(old STREQUAL text)
    return()
  endif()
endif()
file(WRITE "${OUT}" "${text}")
