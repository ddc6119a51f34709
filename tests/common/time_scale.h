// Wall-clock bounds in tests: instrumented builds run two to five times slower
// than plain ones, so their bounds get that much more room.
#pragma once

namespace qvtest {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr int kTimeScale = 4;
#else
inline constexpr int kTimeScale = 1;
#endif

} // namespace qvtest
