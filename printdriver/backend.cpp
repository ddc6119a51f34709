#include "printdriver/backend.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <pwd.h>
#include <string>
#include <unistd.h>

#include "ntctl/driver_link.h"
#include "ntctl/driver_link_client.h"
#include "printdriver/fax_printer.h"
#include "printdriver/render.h"

namespace printdriver {
namespace {

// What the SIGTERM handler cleans up (written before the handler can need it).
char gDocumentTemp[4096];
char gQffTemp[4096];
volatile sig_atomic_t gGhostscriptGroup = 0;
volatile sig_atomic_t gReceivedFd = -1;

extern "C" void OnTerminate(int) {
  if (gGhostscriptGroup > 0)
    kill(-gGhostscriptGroup, SIGKILL);
  if (gReceivedFd >= 0) [[maybe_unused]]
    int rc = ftruncate(gReceivedFd, 0);
  if (gDocumentTemp[0])
    unlink(gDocumentTemp);
  if (gQffTemp[0])
    unlink(gQffTemp);
  _exit(kBackendFailed);
}

int Fail(int code, const std::string &text) {
  std::fprintf(stderr, "%s%s\n", kErrorPrefix, text.c_str());
  return code;
}

void Remember(char (&slot)[4096], const std::string &path) {
  std::snprintf(slot, sizeof(slot), "%s", path.c_str());
}

void Forget(char (&slot)[4096]) {
  if (slot[0])
    unlink(slot);
  slot[0] = 0;
}

// A new 0600 file in $TMPDIR named with extension; its descriptor, or -1.
int MakeTemp(const char *tag, const std::string &extension, std::string &path) {
  const char *tmp = std::getenv("TMPDIR");
  path = std::string((tmp && *tmp) ? tmp : "/tmp") + "/printfax-" + tag + "-XXXXXX" + extension;
  return mkostemps(path.data(), int(extension.size()), O_CLOEXEC);
}

bool CopyAll(int from, int to) {
  char buffer[65536];
  for (;;) {
    ssize_t got = read(from, buffer, sizeof(buffer));
    if (got < 0 && errno == EINTR)
      continue;
    if (got < 0)
      return false;
    if (got == 0)
      return true;
    for (ssize_t done = 0; done < got;) {
      ssize_t put = write(to, buffer + done, std::size_t(got - done));
      if (put < 0 && errno == EINTR)
        continue;
      if (put <= 0)
        return false;
      done += put;
    }
  }
}

// Copies the job's document and reads its first bytes.
int TakeDocument(int argc, char **argv, std::string &firstBytes) {
  int input = 0;
  if (argc == 7) {
    input = open(argv[6], O_RDONLY | O_CLOEXEC);
    if (input < 0)
      return Fail(kBackendCancel, std::string("cannot read the document: ") + std::strerror(errno));
  }
  std::string path;
  int temp = MakeTemp("doc", "", path);
  if (temp < 0)
    return Fail(kBackendFailed,
                std::string("cannot make a temporary file: ") + std::strerror(errno));
  Remember(gDocumentTemp, path);
  bool copied = CopyAll(input, temp);
  if (input != 0)
    close(input);
  char head[8] = {};
  ssize_t got = copied ? pread(temp, head, sizeof(head), 0) : -1;
  close(temp);
  if (got < 0)
    return Fail(kBackendFailed, "cannot copy the document");
  firstBytes.assign(head, std::size_t(got));
  return kBackendOk;
}

int HandOver(const passwd &user, const std::string &title) {
  ntctl::TDriverLinkClient client(ntctl::DriverLinkName(user.pw_uid), user.pw_uid, kConnectWaitMs,
                                  kConnectRetryMs);
  std::string path;
  int fd = -1;
  std::string name = user.pw_name;
  switch (client.DocStart(title, path, fd)) {
  case ntctl::lsOk:
    break;
  case ntctl::lsNoServer:
    return Fail(kBackendHold,
                std::string(kHeldText) + " " + name + "; the job is held until it starts");
  case ntctl::lsOtherUser:
    return Fail(kBackendCancel, "the fax link for " + name + " is served by another user");
  case ntctl::lsRefused:
    return Fail(kBackendHold, "the print-to-fax controller refused the document");
  case ntctl::lsBroken:
    return Fail(kBackendFailed, "the print-to-fax link failed");
  }
  gReceivedFd = fd;
  int qff = open(gQffTemp, O_RDONLY | O_CLOEXEC);
  bool written = qff >= 0 && CopyAll(qff, fd) && fsync(fd) == 0;
  if (qff >= 0)
    close(qff);
  if (!written) {
    [[maybe_unused]] int rc = ftruncate(fd, 0);
    close(fd);
    gReceivedFd = -1;
    return Fail(kBackendFailed,
                std::string("the fax file could not be handed over: ") + std::strerror(errno));
  }
  gReceivedFd = -1;
  close(fd);
  if (client.DocEnd(path) != ntctl::lsOk)
    return Fail(kBackendFailed, "the print-to-fax link failed");
  return kBackendOk;
}

int Run(int argc, char **argv) {
  if (geteuid() == 0 || getuid() == 0)
    return Fail(kBackendStop, "the backend must not run as root; install it with mode 0755");
  passwd *user = getpwnam(argv[2]);
  if (!user)
    return Fail(kBackendCancel, std::string("unknown user ") + argv[2]);
  passwd owner = *user;
  std::string userName = owner.pw_name;
  owner.pw_name = userName.data();

  std::string firstBytes;
  if (int rc = TakeDocument(argc, argv, firstBytes))
    return rc;
  if (DocumentKindOf(firstBytes) == dkUnsupported)
    return Fail(kBackendCancel,
                "unsupported document format (only PDF and PostScript are rendered)");

  const char *ppd = std::getenv("PPD");
  TRenderOptions options = OptionsFromJob(argv[5], ppd ? ppd : "");
  std::string qffPath;
  int qff = MakeTemp("qff", ".QFF", qffPath); // the converter keeps a name with extension
  if (qff < 0)
    return Fail(kBackendFailed,
                std::string("cannot make a temporary file: ") + std::strerror(errno));
  close(qff);
  Remember(gQffTemp, qffPath);
  TRenderResult rendered =
      RenderToQff(gDocumentTemp, options, qffPath, [](int pgid) { gGhostscriptGroup = pgid; });
  Forget(gDocumentTemp);
  if (!rendered.Ok)
    return Fail(kBackendCancel, rendered.Error);
  std::fprintf(stderr, "INFO: %d fax page(s) rendered\n", rendered.Pages);
  return HandOver(owner, argv[3]);
}

} // namespace

int RunBackend(int argc, char **argv) {
  if (argc == 1) {
    std::printf("%s\n", kDiscoveryLine);
    return kBackendOk;
  }
  if (argc < 6 || argc > 7) {
    std::fprintf(stderr, "Usage: %s job-id user title copies options [file]\n", argv[0]);
    return kBackendFailed;
  }
  struct sigaction action {};
  action.sa_handler = OnTerminate;
  sigemptyset(&action.sa_mask);
  sigaction(SIGTERM, &action, nullptr);
  signal(SIGPIPE, SIG_IGN);
  int rc = Run(argc, argv);
  Forget(gDocumentTemp);
  Forget(gQffTemp);
  return rc;
}

} // namespace printdriver
