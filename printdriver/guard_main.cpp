// The "printfaxguard" notifier program: CUPS runs it for the fax queue's
// job-created events.
#include "printdriver/fax_guard.h"

int main(int argc, char **argv) { return printdriver::RunGuard(argc, argv); }
