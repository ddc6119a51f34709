// Releasing this user's held fax jobs through CUPS requests, by their held
// status texts, old ones included.
#include "ntctl/held_jobs.h"

#include <algorithm>
#include <cups/cups.h>
#include <pwd.h>
#include <unistd.h>
#include <vector>

#include "printlink/fax_queue.h"

namespace ntctl {
namespace {

// One job gathered from the Get-Jobs response; an Id of 0 means no job-id was seen in its group,
// and such a record is never kept.
struct THeldJob {
  int Id = 0;
  bool Held = false;
  std::string Message;
};

// Empty when the real user id has no passwd entry, in which case ReleaseHeldFaxJobs releases
// nothing.
std::string CurrentUserName() {
  passwd *p = getpwuid(getuid());
  return p ? p->pw_name : std::string();
}

} // namespace

// The current held text comes first, then each earlier one in order; any job whose message
// contains one of them counts as held by the backend.
std::vector<std::string> FaxHeldTexts() {
  std::vector<std::string> texts{printlink::kHeldSuffix};
  texts.insert(texts.end(), std::begin(printlink::kEarlierHeldTexts),
               std::end(printlink::kEarlierHeldTexts));
  return texts;
}

int ReleaseHeldFaxJobs(const std::string &queue, const std::vector<std::string> &heldTexts) {
  std::string user = CurrentUserName();
  if (user.empty())
    return 0;
  char uri[1024];
  httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof(uri), "ipp", nullptr, "localhost", 0,
                   "/printers/%s", queue.c_str());
  ipp_t *request = ippNewRequest(IPP_OP_GET_JOBS);
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri);
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr,
               user.c_str());
  // Together with requesting-user-name, my-jobs limits the listing to this user's jobs, and
  // which-jobs excludes finished ones.
  ippAddBoolean(request, IPP_TAG_OPERATION, "my-jobs", 1);
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "which-jobs", nullptr, "not-completed");
  static const char *const attributes[] = {"job-id", "job-state", "job-printer-state-message"};
  ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", 3, nullptr,
                attributes);
  // cupsDoRequest frees request itself; a null response means no server answered, so nothing is
  // released.
  ipp_t *response = cupsDoRequest(CUPS_HTTP_DEFAULT, request, "/");
  if (!response)
    return 0;
  std::vector<THeldJob> jobs;
  THeldJob job;
  // Attributes come as one flat list, with groups split by unnamed separator attributes, so job
  // collects fields until the next separator; the leading operation group has no job-id and is
  // dropped.
  for (ipp_attribute_t *a = ippFirstAttribute(response); a; a = ippNextAttribute(response)) {
    const char *name = ippGetName(a);
    if (!name) { // a group separator ends one job
      if (job.Id)
        jobs.push_back(job);
      job = THeldJob{};
      continue;
    }
    std::string n = name;
    if (n == "job-id")
      job.Id = ippGetInteger(a, 0);
    else if (n == "job-state")
      job.Held = ippGetInteger(a, 0) == IPP_JSTATE_HELD;
    else if (n == "job-printer-state-message" && ippGetString(a, 0, nullptr))
      job.Message = ippGetString(a, 0, nullptr);
  }
  // The last job's group has no separator after it.
  if (job.Id)
    jobs.push_back(job);
  ippDelete(response);

  int released = 0;
  // Substring match: a message counts when any of heldTexts occurs anywhere in it, and an empty
  // heldTexts matches nothing.
  auto ours = [&heldTexts](const std::string &message) {
    return std::any_of(heldTexts.begin(), heldTexts.end(), [&](const std::string &text) {
      return message.find(text) != std::string::npos;
    });
  };
  for (const THeldJob &j : jobs) {
    // Jobs that are held with some other message, or not held at all, are left untouched.
    if (!j.Held || !ours(j.Message))
      continue;
    ipp_t *release = ippNewRequest(IPP_OP_RELEASE_JOB);
    ippAddString(release, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri);
    ippAddInteger(release, IPP_TAG_OPERATION, IPP_TAG_INTEGER, "job-id", j.Id);
    ippAddString(release, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr,
                 user.c_str());
    ipp_t *answer = cupsDoRequest(CUPS_HTTP_DEFAULT, release, "/jobs/");
    // Status codes up to IPP_STATUS_OK_CONFLICTING are the successful ones; a missing answer or an
    // error status is not counted.
    if (answer && ippGetStatusCode(answer) <= IPP_STATUS_OK_CONFLICTING)
      ++released;
    ippDelete(answer);
  }
  return released;
}

} // namespace ntctl
