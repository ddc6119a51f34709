// The fax queue's guard: a job that names a second owner is looked up and
// purged the moment the scheduler reports it, so no listing shows it under
// another user's name.
#include "printdriver/fax_guard.h"

#include <cups/cups.h>

#include <cstdio>
#include <cstring>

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

// How many owner names the job's attributes hold, counting every attribute
// of that name: a request may add its own after the one CUPS sets.
int OwnerNameCount(ipp_t *jobAttributes) {
  int names = 0;
  for (ipp_attribute_t *a = ippFirstAttribute(jobAttributes); a;
       a = ippNextAttribute(jobAttributes)) {
    const char *name = ippGetName(a);
    if (name && std::strcmp(name, kOwnerName) == 0)
      names += ippGetCount(a);
  }
  return names;
}

// Reads the job's owner names; true when it was read and names more than one.
bool NamesASecondOwner(int jobId) {
  ipp_t *request = JobRequest(IPP_OP_GET_JOB_ATTRIBUTES, jobId);
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", nullptr,
               kOwnerName);
  ipp_t *response = cupsDoRequest(CUPS_HTTP_DEFAULT, request, "/");
  bool ok = response && ippGetStatusCode(response) <= IPP_STATUS_OK_CONFLICTING;
  int names = ok ? OwnerNameCount(response) : 0;
  ippDelete(response);
  // The authenticated owner alone shows as one name; none means the policy
  // hides the job's values from us, and the job is left as it is.
  if (ok && names == 0)
    std::fprintf(stderr,
                 "WARNING: QuorvaFAX fax printer: cannot read the owners of job %d; run qvntinst "
                 "again\n",
                 jobId);
  return names > 1;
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
    ipp_t *event = ippNew();
    ipp_state_t state;
    while ((state = ippReadFile(0, event)) != IPP_STATE_DATA)
      if (state <= IPP_STATE_IDLE)
        break;
    if (state <= IPP_STATE_IDLE) {
      // The scheduler closed our input: no more events.
      ippDelete(event);
      return 0;
    }
    ipp_attribute_t *job = ippFindAttribute(event, "notify-job-id", IPP_TAG_INTEGER);
    if (job && NamesASecondOwner(ippGetInteger(job, 0)))
      Purge(ippGetInteger(job, 0));
    ippDelete(event);
  }
}

} // namespace printdriver
