// The CUPS backend "printfax": offers a job's document to the job user's
// print-to-fax controller over the driver link, which renders it.
#pragma once

namespace printdriver {

// CUPS backend exit codes.
inline constexpr int kBackendOk = 0;
inline constexpr int kBackendFailed = 1;
inline constexpr int kBackendHold = 3;
inline constexpr int kBackendStop = 4;
inline constexpr int kBackendCancel = 5;

// argv as CUPS gives it: none (discovery) or job, user, title, copies,
// options[, file]. Returns the backend's exit code.
int RunBackend(int argc, char **argv);

} // namespace printdriver
