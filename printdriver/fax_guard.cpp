// The fax queue's guard: a job that names a second owner is looked up and
// purged the moment the scheduler reports it, so no listing shows it under
// another user's name.
#include "printdriver/fax_guard.h"

#include <cups/cups.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

#include "printlink/fax_queue.h"

namespace printdriver {
namespace {

const char *const kOwnerName = "job-originating-user-name";

ipp_t *JobRequest(ipp_op_t operation, int jobId) {
  ipp_t *request = ippNewRequest(operation);
  char uri[HTTP_MAX_URI];
  httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, "localhost", 0, "/jobs/%d",
                   jobId);
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "job-uri", nullptr, uri);
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr,
               cupsUser());
  return request;
}

// The job's owner names, every value of every attribute of that name: CUPS
// sets the authenticated owner first, and keeps what a request added after it.
std::vector<std::string> OwnerNames(ipp_t *jobAttributes) {
  std::vector<std::string> names;
  for (ipp_attribute_t *a = ippFirstAttribute(jobAttributes); a;
       a = ippNextAttribute(jobAttributes)) {
    const char *name = ippGetName(a);
    if (!name || std::strcmp(name, kOwnerName) != 0)
      continue;
    for (int i = 0; i < ippGetCount(a); ++i) {
      const char *value = ippGetString(a, i, nullptr);
      names.push_back(value ? value : "");
    }
  }
  return names;
}

// True when the job could be read and names someone beside its owner.
bool NamesASecondOwner(int jobId) {
  ipp_t *request = JobRequest(IPP_OP_GET_JOB_ATTRIBUTES, jobId);
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", nullptr,
               kOwnerName);
  ipp_t *response = cupsDoRequest(CUPS_HTTP_DEFAULT, request, "/");
  bool ok = response && ippGetStatusCode(response) <= IPP_STATUS_OK_CONFLICTING;
  std::vector<std::string> names = ok ? OwnerNames(response) : std::vector<std::string>{};
  ippDelete(response);
  // No name at all: the policy hides the job's values from us, and the job
  // is left as it is.
  if (ok && names.empty())
    std::fprintf(stderr,
                 "WARNING: QuorvaFAX fax printer: cannot read the owners of job %d; run qvntinst "
                 "again\n",
                 jobId);
  for (const std::string &name : names)
    if (name != names.front())
      return true;
  return false;
}

void Purge(int jobId) {
  ipp_t *request = JobRequest(IPP_OP_CANCEL_JOB, jobId);
  ippAddBoolean(request, IPP_TAG_OPERATION, "purge-job", 1);
  ipp_t *response = cupsDoRequest(CUPS_HTTP_DEFAULT, request, "/");
  if (response && ippGetStatusCode(response) <= IPP_STATUS_OK_CONFLICTING)
    std::fprintf(stderr,
                 "NOTICE: QuorvaFAX fax printer: job %d named a second owner and was removed\n",
                 jobId);
  else
    std::fprintf(stderr, "%scannot remove job %d, which names a second owner: %s\n",
                 printlink::kErrorPrefix, jobId, cupsLastErrorString());
  ippDelete(response);
}

} // namespace

int RunGuard(int, char **) {
  for (;;) {
    // Counted, to tell the end of our input from a garbled event.
    std::size_t got = 0;
    auto readInput = [](void *count, ipp_uchar_t *buffer, std::size_t bytes) -> ssize_t {
      ssize_t n = read(0, buffer, bytes);
      if (n > 0)
        *static_cast<std::size_t *>(count) += std::size_t(n);
      return n;
    };
    ipp_t *event = ippNew();
    ipp_state_t state;
    while ((state = ippReadIO(&got, readInput, 1, nullptr, event)) != IPP_STATE_DATA)
      if (state <= IPP_STATE_IDLE)
        break;
    if (state <= IPP_STATE_IDLE) {
      ippDelete(event);
      if (got == 0)
        return 0; // the scheduler closed our input: no more events
      std::fprintf(stderr, "%san event from the scheduler could not be read\n",
                   printlink::kErrorPrefix);
      return 1;
    }
    ipp_attribute_t *job = ippFindAttribute(event, "notify-job-id", IPP_TAG_INTEGER);
    if (job && NamesASecondOwner(ippGetInteger(job, 0)))
      Purge(ippGetInteger(job, 0));
    ippDelete(event);
  }
}

} // namespace printdriver
