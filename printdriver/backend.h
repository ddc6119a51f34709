// The CUPS backend "printfax": renders a job into a QFF and hands it to the
// job user's print-to-fax controller over the driver link.
#pragma once

namespace printdriver {

// argv as CUPS gives it: none (discovery) or job, user, title, copies,
// options[, file]. Returns the backend's exit code.
int RunBackend(int argc, char **argv);

} // namespace printdriver
