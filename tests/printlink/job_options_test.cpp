// What the queue reads of a job: paper and resolution from its options or the
// queue's PPD, and the document's kind from its first bytes.
#include <gtest/gtest.h>

#include "printlink/job_options.h"
#include "tests/common/file_io.h"
#include "tests/common/test_dirs.h"

namespace printlink {
namespace {

TEST(JobOptions, PaperAndResolutionComeFromTheJobElseTheQueueDefaults) {
  std::string ppd = qvtest::ScratchDir() + "queue.ppd";
  qvtest::WriteFile(ppd, "*DefaultPageSize: Letter\n*DefaultResolution: 204x98dpi\n");
  struct Case {
    const char *options;
    std::string ppd;
    TPaper paper;
    bool fine;
  } cases[] = {
      {"", "", ppA4, true},
      {"", ppd, ppLetter, false},
      {"PageSize=A4 Resolution=204x196dpi", ppd, ppA4, true},
      {"media=Letter,Plain job-uuid=x", "", ppLetter, true},
      {"PageSize=Legal Resolution=300dpi", ppd, ppLetter, false}, // unknown values keep the default
  };
  for (const Case &c : cases) {
    TJobOptions o = OptionsFromJob(c.options, c.ppd);
    EXPECT_EQ(o.Paper, c.paper) << c.options;
    EXPECT_EQ(o.Fine, c.fine) << c.options;
  }
  EXPECT_EQ(DocumentKindOf("%PDF-1.7"), dkPdf);
  EXPECT_EQ(DocumentKindOf("%!PS-Adobe"), dkPostScript);
  for (const char *other : {"", "%", "PK\x03\x04", " %PDF-", "\x1b%-12345X"})
    EXPECT_EQ(DocumentKindOf(other), dkUnsupported) << other;
}

} // namespace
} // namespace printlink
