// The notifier "printfaxguard": the scheduler runs it (as the print system's
// user) for the fax queue's job-created events and it removes every new job
// that names an owner beside the authenticated one, which CUPS would
// otherwise keep and list.
#pragma once

namespace printdriver {

// argv as CUPS gives a notifier: recipient URI and user data; the events come
// on standard input until the scheduler closes it. Returns the exit code.
int RunGuard(int argc, char **argv);

} // namespace printdriver
