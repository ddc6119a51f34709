// The "printfax" backend program: CUPS runs it with the job's arguments.
#include "printdriver/backend.h"

int main(int argc, char **argv) { return printdriver::RunBackend(argc, argv); }
