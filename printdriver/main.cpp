#include "printdriver/backend.h"

int main(int argc, char **argv) { return printdriver::RunBackend(argc, argv); }
