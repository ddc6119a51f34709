// qfftool: QFF pages to and from PBM, documents to QFF, a page's coded bytes as a
// G3 TIFF. Viewing, printing and text in a system font need Qt's windowing
// libraries, which take longer to load than a page takes to code: those
// commands run in qfftool-qt, which this process becomes.
#include "tools/qff_tool/codec_commands.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Replaces this process by qfftool-qt with the same command line; returns
// only when it cannot start, after saying why.
bool BecomeQtTool(char **argv) {
  std::error_code ec;
  std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
  std::string helper = (self.parent_path() / QFFTOOL_QT_PATH).lexically_normal().string();
  if (!ec)
    execv(helper.c_str(), argv);
  std::fprintf(stderr, "qfftool: %s: cannot start (%s)\n", helper.c_str(),
               std::strerror(ec ? ec.value() : errno));
  return false;
}

} // namespace

int main(int argc, char **argv) {
  // A file size limit makes a write fail with its error instead of killing the tool.
  std::signal(SIGXFSZ, SIG_IGN);
  std::vector<std::string> args(argv + 1, argv + argc);
  int rc;
  if (args.size() >= 3 && args[0] == "encode") {
    bool fine = args[1] == "--fine";
    if (args.size() != (fine ? 4u : 3u))
      return qfftool::Usage();
    rc = qfftool::Encode(args[fine ? 2 : 1], args[fine ? 3 : 2], fine);
  } else if (args.size() == 4 && (args[0] == "decode" || args[0] == "g3tiff")) {
    uint32_t page =
        uint32_t(std::min<unsigned long>(std::strtoul(args[2].c_str(), nullptr, 10), UINT32_MAX));
    rc = args[0] == "decode" ? qfftool::Decode(args[1], page, args[3])
                             : qfftool::G3Tiff(args[1], page, args[3]);
  } else if (args.size() == 4 && args[0] == "join") {
    return qfftool::Join(args[1], args[2], args[3]);
  } else if (!args.empty() && args[0] == "convert") {
    rc = qfftool::Convert(args, [argv] { return BecomeQtTool(argv); });
    if (rc == -1)
      return qfftool::Usage();
  } else if (!args.empty() && (args[0] == "view" || args[0] == "print")) {
    BecomeQtTool(argv);
    return 1;
  } else {
    return qfftool::Usage();
  }
  return rc == 0 ? 0 : 1;
}
