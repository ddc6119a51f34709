// qvfax: drives the fax engine on a serial port from the shell.
#include <csignal>
#include <string>
#include <vector>

#include "tools/qvfax/commands.h"

int main(int argc, char **argv) {
  std::signal(SIGPIPE, SIG_IGN);
  std::vector<std::string> words(argv + 1, argv + argc);
  return qvfax::RunCommandLine(words, stdout, stderr);
}
