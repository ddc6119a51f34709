// The print road's helper.
//   road_tool pages QFF DOCUMENT: compares each page of a QFF, decoded by
//     libtiff, with Ghostscript's rendering of DOCUMENT (at the QFF's
//     resolution, on A4, centred on the 1728-pixel fax line). Prints
//     "page N: WxH black B differing D" per page; exits 0 when the page counts
//     agree and every page differs in under 2% of its black pixels, else 1.
//   road_tool state QUEUE ID: prints the job's state (pending, held,
//     processing, stopped, canceled, aborted, completed; none when unknown).
//   road_tool last QUEUE: prints the highest job id of the queue (0: none).
// Both job commands ask the scheduler of CUPS_SERVER. Bad arguments exit 2.
#include <bit>
#include <cstdio>
#include <cstdlib>
#include <cups/cups.h>
#include <string>
#include <vector>

#include "tests/common/test_dirs.h"
#include "tests/printdriver/support/gs_fixtures.h"

namespace {

long Black(const std::vector<pdtest::Row> &rows) {
  long n = 0;
  for (const pdtest::Row &row : rows)
    for (std::uint8_t byte : row)
      n += std::popcount(byte);
  return n;
}

// Pixels set in one page and not the other; a missing row counts whole.
long Differing(const std::vector<pdtest::Row> &a, const std::vector<pdtest::Row> &b) {
  long n = 0;
  for (std::size_t y = 0; y < std::max(a.size(), b.size()); ++y) {
    const pdtest::Row empty;
    const pdtest::Row &ra = y < a.size() ? a[y] : empty;
    const pdtest::Row &rb = y < b.size() ? b[y] : empty;
    for (std::size_t x = 0; x < std::max(ra.size(), rb.size()); ++x)
      n += std::popcount(std::uint8_t((x < ra.size() ? ra[x] : 0) ^ (x < rb.size() ? rb[x] : 0)));
  }
  return n;
}

const char *StateName(ipp_jstate_t state) {
  switch (state) {
  case IPP_JSTATE_PENDING:
    return "pending";
  case IPP_JSTATE_HELD:
    return "held";
  case IPP_JSTATE_PROCESSING:
    return "processing";
  case IPP_JSTATE_STOPPED:
    return "stopped";
  case IPP_JSTATE_CANCELED:
    return "canceled";
  case IPP_JSTATE_ABORTED:
    return "aborted";
  case IPP_JSTATE_COMPLETED:
    return "completed";
  }
  return "none";
}

int Jobs(const std::string &command, const char *queue, int id) {
  cups_job_t *jobs = nullptr;
  int n = cupsGetJobs2(CUPS_HTTP_DEFAULT, &jobs, queue, 0, CUPS_WHICHJOBS_ALL);
  if (n < 0) {
    std::fprintf(stderr, "road_tool: %s\n", cupsLastErrorString());
    return 1;
  }
  const char *state = "none";
  int last = 0;
  for (int i = 0; i < n; ++i) {
    last = std::max(last, jobs[i].id);
    if (jobs[i].id == id)
      state = StateName(jobs[i].state);
  }
  cupsFreeJobs(n, jobs);
  if (command == "state")
    std::printf("%s\n", state);
  else
    std::printf("%d\n", last);
  return 0;
}

int Pages(int argc, char **argv) {
  if (argc != 4)
    return 2;
  qvtest::PrepareTestDirs();
  std::vector<bool> fine;
  int errors = 0;
  auto pages = pdtest::LibtiffPages(argv[2], &fine, errors);
  bool ok = errors == 0 && !pages.empty();
  auto reference = pdtest::GhostscriptPages(argv[3], !fine.empty() && fine[0], false);
  if (pages.size() != reference.size()) {
    std::printf("pages: QFF %zu, Ghostscript %zu\n", pages.size(), reference.size());
    ok = false;
  }
  for (std::size_t p = 0; p < std::min(pages.size(), reference.size()); ++p) {
    std::vector<pdtest::Row> expected = pdtest::OnFaxLine(reference[p]);
    std::size_t width = 0;
    for (const pdtest::Row &row : pages[p])
      width = std::max(width, row.size() * 8);
    long black = std::max(Black(pages[p]), Black(expected));
    long differing = Differing(pages[p], expected);
    std::printf("page %zu: %zux%zu black %ld differing %ld\n", p + 1, width, pages[p].size(), black,
                differing);
    ok = ok && black > 0 && differing * 50 < black;
  }
  if (errors)
    std::printf("libtiff reported %d error(s)\n", errors);
  qvtest::RemoveTestDirs();
  return ok ? 0 : 1;
}

} // namespace

int main(int argc, char **argv) {
  std::string command = argc > 1 ? argv[1] : "";
  int rc = 2;
  if (command == "pages")
    rc = Pages(argc, argv);
  else if (command == "state" && argc == 4)
    rc = Jobs(command, argv[2], std::atoi(argv[3]));
  else if (command == "last" && argc == 3)
    rc = Jobs(command, argv[2], 0);
  if (rc == 2)
    std::fprintf(stderr, "usage: road_tool pages QFF DOCUMENT | state QUEUE ID | last QUEUE\n");
  return rc;
}
