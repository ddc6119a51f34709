// The backend's run: the job's document copied and handed to its user's
// controller, which renders it as that user, or the job held when no
// controller takes it; the copy goes on every way out, SIGTERM included. The
// backend never interprets a document, and a user whose controller lately
// failed has her jobs held at once, so no user's document or controller can
// hold the queue for others.
#include "printdriver/backend.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <pwd.h>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/files.h"
#include "printdriver/link_state.h"
#include "printlink/fax_queue.h"
#include "printlink/job_options.h"
#include "printlink/link_offer.h"

namespace printdriver {
namespace {

using printlink::dkUnsupported;
using printlink::DocumentKindOf;
using printlink::kErrorPrefix;
using printlink::kHeldSuffix;
using printlink::kUnsupportedText;
using printlink::OptionsFromJob;
using printlink::ppLetter;
using printlink::TJobOptions;

// What the SIGTERM handler cleans up (written before the handler can need it).
char gDocumentTemp[4096];
char gLinkSocket[4096];

extern "C" void OnTerminate(int) {
  for (const char *path : {gDocumentTemp, gLinkSocket})
    if (path[0])
      unlink(path);
  _exit(kBackendFailed);
}

int Fail(int code, const std::string &text) {
  std::fprintf(stderr, "%s%s\n", kErrorPrefix, text.c_str());
  return code;
}

// A text from outside on one line of our error output: a line break would
// start a line CUPS reads as a command (ATTR:, PPD:, STATE:).
std::string OneLine(const std::string &text) {
  std::string line = text;
  for (char &c : line)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
      c = ' ';
  return line;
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
  path = platform::TemporaryFolder() + "/printfax-" + tag + "-XXXXXX" + extension;
  return mkostemps(path.data(), int(extension.size()), O_CLOEXEC);
}

// Copies the job's document and reads its first bytes; past MaxFaxBytes, or
// with less than MinFreeBytes left beside it, the copy stops with the reason.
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
  std::string limit;
  bool copied = printlink::CopyWithinLimits(input, temp, "on the print system's disk", limit);
  if (input != 0)
    close(input);
  char head[8] = {};
  ssize_t got = copied ? pread(temp, head, sizeof(head), 0) : -1;
  close(temp);
  if (!limit.empty())
    return Fail(kBackendCancel, limit);
  if (got < 0)
    return Fail(kBackendFailed, "cannot copy the document");
  firstBytes.assign(head, std::size_t(got));
  return kBackendOk;
}

int HoldForLink(const std::string &why) {
  return Fail(kBackendHold,
              "the print-to-fax link is not set up (run qvntinst): " + why + kHeldSuffix);
}

// The job's key: its job-uuid among the options CUPS gives, when it is one.
std::string JobKeyOf(const std::string &jobOptions) {
  std::istringstream words(jobOptions);
  for (std::string word; words >> word;)
    if (word.rfind("job-uuid=", 0) == 0 && printlink::IsJobKey(word.substr(9)))
      return word.substr(9);
  return {};
}

int HandOver(uid_t user, const std::string &title, const printlink::TDocTicket &ticket,
             TLinkState &state) {
  printlink::TFd document(open(gDocumentTemp, O_RDONLY | O_CLOEXEC));
  struct stat st {};
  if (document.Get() < 0 || fstat(document.Get(), &st) != 0)
    return Fail(kBackendFailed, std::string("cannot reopen the document: ") + std::strerror(errno));
  printlink::TOffer offer;
  offer.Folder = printlink::LinkFolder();
  offer.User = user;
  offer.DocName = title;
  offer.Options = printlink::EncodeDocTicket(ticket);
  offer.Document = document.Get();
  offer.AnswerWaitMs = printlink::AnswerWaitMs(st.st_size);
  offer.OnSocket = [](const std::string &path) { Remember(gLinkSocket, path); };
  printlink::TOfferOutcome outcome = printlink::OfferDocument(offer);
  switch (outcome.Result) {
  case printlink::orTaken:
  case printlink::orRefused:
    state.OfferSettled(ticket.JobKey);
    state.UserServed(user);
    break;
  case printlink::orNoAnswer: // her controller may have it: the next offer says so
    state.HoldUser(user, std::time(nullptr) + kSilentHoldSeconds);
    break;
  case printlink::orNoController:
  case printlink::orNoLink:
    // Nobody got it this time; an earlier unanswered offer still counts.
    if (!ticket.Retry)
      state.OfferSettled(ticket.JobKey);
    if (outcome.Result == printlink::orNoController)
      state.HoldUser(user, std::time(nullptr) + kAbsentHoldSeconds);
    break;
  }
  switch (outcome.Result) {
  case printlink::orTaken:
    std::fprintf(stderr, "INFO: the document was handed to the print-to-fax controller\n");
    return kBackendOk;
  case printlink::orRefused:
    return Fail(kBackendCancel,
                "the print-to-fax controller refused the document: " + OneLine(outcome.Reason));
  case printlink::orNoController:
    return Fail(kBackendHold,
                std::string("the user's print-to-fax controller is not running") + kHeldSuffix);
  case printlink::orNoAnswer:
    return Fail(kBackendHold, "the user's print-to-fax controller did not take the document in " +
                                  std::to_string((offer.AnswerWaitMs + 500) / 1000) + " s" +
                                  kHeldSuffix);
  case printlink::orNoLink:
    break;
  }
  return HoldForLink(outcome.Reason);
}

int Run(int argc, char **argv) {
  if (geteuid() == 0 || getuid() == 0)
    return Fail(kBackendStop, "the backend must not run as root; install it with mode 0755");
  passwd *user = getpwnam(argv[2]);
  if (!user)
    return Fail(kBackendCancel, "the job's user is not known on this system");
  uid_t owner = user->pw_uid;
  // Checked before the copy, which would be lost work without a link.
  if (std::string why = printlink::CheckLinkFolder(printlink::LinkFolder()); !why.empty())
    return HoldForLink(why);
  // Before the copy too: a held user's jobs cost the queue no more than a start.
  TLinkState state(printlink::LinkFolder());
  if (state.HoldsUser(owner, std::time(nullptr)))
    return Fail(
        kBackendHold,
        std::string("the print-to-fax controller did not take the user's previous document") +
            kHeldSuffix);

  std::string firstBytes;
  if (int rc = TakeDocument(argc, argv, firstBytes))
    return rc;
  if (DocumentKindOf(firstBytes) == dkUnsupported)
    return Fail(kBackendCancel, kUnsupportedText);
  const char *ppd = std::getenv("PPD");
  TJobOptions options = OptionsFromJob(argv[5], ppd ? ppd : "");
  printlink::TDocTicket ticket;
  ticket.Letter = options.Paper == ppLetter;
  ticket.Fine = options.Fine;
  ticket.JobKey = JobKeyOf(argv[5]);
  ticket.Retry = state.OfferStarts(ticket.JobKey);
  return HandOver(owner, argv[3], ticket, state);
}

} // namespace

int RunBackend(int argc, char **argv) {
  if (argc == 1) {
    std::printf("%s\n", printlink::kDiscoveryLine);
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
  Forget(gLinkSocket);
  return rc;
}

} // namespace printdriver
