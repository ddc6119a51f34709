// Rendering into a QFF against Ghostscript's own pages: paper, resolution,
// placement, bad documents, the limits, and what another user plants in the
// shared temporary folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <sys/stat.h>

#include "ntctl/render.h"
#include "tests/common/file_io.h"
#include "tests/common/test_dirs.h"
#include "tests/printdriver/support/gs_fixtures.h"

namespace ntctl {
namespace {

namespace fs = std::filesystem;
using pdtest::Row;

class RenderTest : public testing::Test {
protected:
  // As a shared /tmp: everyone may make entries; the rendering's own folder
  // in it is this user's alone.
  void SetUp() override {
    tmp_ = qvtest::ScratchDir() + "tmp";
    fs::remove_all(tmp_);
    fs::create_directories(tmp_);
    chmod(tmp_.c_str(), 01777);
    setenv("TMPDIR", tmp_.c_str(), 1);
    NewFolder();
  }
  void TearDown() override { unsetenv("TMPDIR"); }

  // A fresh private folder for the next rendering.
  void NewFolder() {
    fs::remove_all(folder_);
    folder_ = tmp_ + "/render" + std::to_string(++folders_) + "/";
    fs::create_directories(folder_);
    chmod(folder_.c_str(), 0700);
  }
  TRenderOptions Options() const {
    TRenderOptions options;
    options.Folder = folder_;
    return options;
  }

  // What the rendering left in the shared folder, its own folder aside.
  // Ghostscript's page files left in the rendering's folder.
  std::vector<std::string> PageFiles() {
    std::vector<std::string> names;
    for (const auto &e : fs::directory_iterator(folder_))
      if (e.path().filename().string().rfind("page-", 0) == 0)
        names.push_back(e.path().filename());
    return names;
  }

  std::vector<std::string> TmpEntries() {
    std::vector<std::string> names;
    for (const auto &e : fs::directory_iterator(tmp_))
      if (e.path() != fs::path(folder_).parent_path())
        names.push_back(e.path().filename());
    return names;
  }

  std::string tmp_, folder_;
  int folders_ = 0;
};

TEST_F(RenderTest, PagesAreGhostscriptsOwnRenderingCentredOnTheFaxLine) {
  std::string pdf = qvtest::ScratchDir() + "three.pdf";
  ASSERT_TRUE(pdtest::MakePdf(pdtest::SamplePostScript(3), pdf));
  struct Case {
    TPaper paper;
    bool fine;
    std::size_t height;
  } cases[] = {{ppA4, true, 2292}, {ppA4, false, 1146}, {ppLetter, true, 2156}};
  for (const Case &c : cases) {
    TRenderOptions options = Options();
    options.Paper = c.paper;
    options.Fine = c.fine;
    // Pages an earlier rendering in the folder left are no pages of this one.
    qvtest::WriteFile(folder_ + "page-1.pbm", "P4\n8 1\n\xff");
    qvtest::WriteFile(folder_ + "page-4.pbm", "P4\n8 1\n\xff");
    std::string qff = tmp_ + "/out.QFF";
    TRenderResult r = RenderToQff(pdf, options, qff);
    ASSERT_TRUE(r.Ok) << r.Error;
    EXPECT_EQ(r.Pages, 3);
    EXPECT_TRUE(PageFiles().empty());
    auto reference = pdtest::GhostscriptPages(pdf, c.fine, c.paper == ppLetter);
    ASSERT_EQ(reference.size(), 3u);
    EXPECT_EQ(reference[0].width, c.paper == ppA4 ? 1686u : 1734u);
    std::vector<bool> fine;
    int errors = 0;
    auto pages = pdtest::LibtiffPages(qff, &fine, errors);
    EXPECT_EQ(errors, 0);
    ASSERT_EQ(pages.size(), 3u);
    for (std::size_t p = 0; p < 3; ++p) {
      EXPECT_EQ(fine[p], c.fine);
      ASSERT_EQ(pages[p].size(), c.height) << "page " << p + 1;
      EXPECT_TRUE(pages[p] == pdtest::OnFaxLine(reference[p])) << "page " << p + 1;
    }
    if (c.paper == ppA4) {
      // 21 white pixels pad each side: the edge marks start at pixel 21.
      const Row &row = pages[0][1000];
      EXPECT_EQ(row[0], 0);
      EXPECT_EQ(row[2], 0x07); // pixels 21..23 black
    }
    fs::remove(qff);
  }
  EXPECT_TRUE(TmpEntries().empty());
}

TEST_F(RenderTest, BadDocumentsEndWithTheirTextAndLeaveNothingBehind) {
  struct Case {
    const char *name;
    std::string document;
    std::string error; // the start of the error text
    long cpuLimit = kCpuLimitSeconds;
    long long maxBytes = printlink::kMaxFaxBytes;
    long long minFree = printlink::kMinFreeBytes;
  } cases[] = {
      {"error.ps",
       "%!PS\n/Helvetica findfont 20 scalefont setfont 72 700 moveto (one) show showpage\nfoo\n",
       "the document could not be rendered: Error: /undefined in foo"},
      {"empty.ps", "%!PS-Adobe-3.0\n%%Pages: 0\n%%EOF\n", "the document has no pages"},
      {"long.ps", "%!PS\n1 1 2000 {showpage} for\n",
       "the document has more than 1000 pages; a fax can carry at most 1000"},
      {"random.pdf", "%PDF-1.4\n\x93\x11\xfe garbage \x01\x02 1 0 obj <<",
       "the document could not be rendered: "},
      {"loop.ps", "%!PS\n{} loop\n", "rendering took more than 1 s of processor time", 1},
      // Dense stripes code into about a megabyte a page.
      {"stripes.ps",
       "%!PS\n1 1 50 { pop 0.4 setlinewidth 0 1.1 595 { 0 moveto 0 842 rlineto } for stroke "
       "showpage } for\n",
       "the fax would take more than 2 MB", kCpuLimitSeconds, 2'000'000},
      // No disk keeps this much free: stopped before the first page.
      {"full.ps", "%!PS\n1 1 50 { pop showpage } for\n",
       "less than 1000000000000 MB would stay free on the disk of the rendered fax",
       kCpuLimitSeconds, printlink::kMaxFaxBytes, 1'000'000'000'000'000'000},
  };
  for (const Case &c : cases) {
    std::string document = qvtest::ScratchDir() + c.name;
    qvtest::WriteFile(document, c.document);
    TRenderOptions options = Options();
    options.CpuLimitSeconds = c.cpuLimit;
    options.MaxBytes = c.maxBytes;
    options.MinFreeBytes = c.minFree;
    std::string qff = tmp_ + "/out.QFF";
    TRenderResult r = RenderToQff(document, options, qff);
    EXPECT_FALSE(r.Ok) << c.name;
    EXPECT_EQ(r.Error.rfind(c.error, 0), 0u) << c.name << ": " << r.Error;
    EXPECT_TRUE(TmpEntries().empty()) << c.name;
    EXPECT_TRUE(PageFiles().empty()) << c.name;
  }
}

// A fax carries kMaxPages pages: a document of that many is rendered whole,
// one of a page more is refused.
TEST_F(RenderTest, TheLastPageAFaxCarriesIsTakenAndOneMoreIsNot) {
  struct Case {
    int pages;
    bool ok;
  } cases[] = {{kMaxPages, true}, {kMaxPages + 1, false}};
  for (const Case &c : cases) {
    std::string document = qvtest::ScratchDir() + "pages.ps";
    qvtest::WriteFile(document, "%!PS\n1 1 " + std::to_string(c.pages) + " {showpage} for\n");
    TRenderOptions options = Options();
    options.Fine = false; // the cap is the same; the pages come twice as fast
    std::string qff = tmp_ + "/out.QFF";
    TRenderResult r = RenderToQff(document, options, qff);
    EXPECT_EQ(r.Ok, c.ok) << c.pages << ": " << r.Error;
    if (c.ok) {
      EXPECT_EQ(r.Pages, c.pages);
      std::vector<bool> fine;
      int errors = 0;
      EXPECT_EQ(pdtest::LibtiffPages(qff, &fine, errors).size(), std::size_t(c.pages));
      EXPECT_EQ(errors, 0);
    } else {
      EXPECT_EQ(r.Error, "the document has more than 1000 pages; a fax can carry at most 1000");
    }
    fs::remove(qff);
  }
  EXPECT_TRUE(TmpEntries().empty());
}

// Each limit, and a signal from outside, ends the rendering with its own
// cause named.
TEST_F(RenderTest, AnEndByALimitOrASignalNamesItsCause) {
  // Allocates a megabyte after another until none is left.
  const std::string bomb =
      "%!PS\n/a 100000 array def 0 1 99999 { a exch 1000000 string put } for\n";
  struct Case {
    const char *name;
    std::string document;
    std::string error;
    long cpu = kCpuLimitSeconds;
    int wall = kWallLimitSeconds;
    long long memory = kMemoryLimitBytes;
    int signal = 0; // sent to Ghostscript once it runs
  } cases[] = {
      {"memory", bomb, "rendering needed more than 300 MB of memory", kCpuLimitSeconds,
       kWallLimitSeconds, 300'000'000},
      {"processor time", "%!PS\n{} loop\n", "rendering took more than 1 s of processor time", 1},
      {"wall clock", "%!PS\n{ 1 pop } loop\n", "rendering took longer than 1 s", kCpuLimitSeconds,
       1},
      {"signal", "%!PS\n{} loop\n", "Ghostscript was ended by signal 15 (Terminated)",
       kCpuLimitSeconds, kWallLimitSeconds, kMemoryLimitBytes, SIGTERM},
  };
  for (const Case &c : cases) {
    std::string document = qvtest::ScratchDir() + "limit.ps";
    qvtest::WriteFile(document, c.document);
    TRenderOptions options = Options();
    options.CpuLimitSeconds = c.cpu;
    options.WallLimitSeconds = c.wall;
    options.MemoryLimitBytes = c.memory;
    TRenderResult r =
        RenderToQff(document, options, tmp_ + "/out.QFF", [&c](platform::TChildProcess *gs) {
          if (gs && c.signal)
            kill(gs->Pid(), c.signal);
        });
    EXPECT_FALSE(r.Ok) << c.name;
    EXPECT_EQ(r.Error, c.error) << c.name;
    EXPECT_TRUE(TmpEntries().empty()) << c.name;
  }
}

TEST_F(RenderTest, RendersOnlyInAFolderOfThisUsersAlone) {
  std::string document = qvtest::ScratchDir() + "one.ps";
  qvtest::WriteFile(document, "%!PS\nshowpage\n");
  for (const std::string &folder : {std::string(), tmp_}) {
    TRenderOptions options = Options();
    options.Folder = folder;
    TRenderResult r = RenderToQff(document, options, tmp_ + "/out.QFF");
    EXPECT_FALSE(r.Ok) << folder;
    EXPECT_EQ(r.Error.rfind("the document could not be rendered: ", 0), 0u) << r.Error;
  }
}

// Another user makes fontconfig's files in the shared temporary folder: a
// .fonts.conf and the user folders naming a font of hers as DejaVu Sans.
// Ghostscript itself would draw with it there; the rendering does not look.
TEST_F(RenderTest, FontsPlantedInTheSharedFolderChangeNoPixel) {
  std::string document = qvtest::ScratchDir() + "pay.ps";
  qvtest::WriteFile(document, pdtest::kPayPostScript);
  auto render = [&] {
    NewFolder();
    std::string qff = qvtest::ScratchDir() + "pay.QFF";
    TRenderResult r = RenderToQff(document, Options(), qff);
    EXPECT_TRUE(r.Ok) << r.Error;
    std::vector<bool> fine;
    int errors = 0;
    return pdtest::LibtiffPages(qff, &fine, errors);
  };
  auto clean = render();
  ASSERT_EQ(clean.size(), 1u);
  if (!pdtest::PlantFonts(tmp_))
    GTEST_SKIP() << "needs Liberation Mono";
  auto planted = [&] {
    std::vector<std::string> names;
    for (auto e = fs::recursive_directory_iterator(tmp_); e != fs::recursive_directory_iterator();
         ++e)
      if (e->path().filename().string().rfind("render", 0) == 0)
        e.disable_recursion_pending(); // the renderings' own
      else
        names.push_back(e->path());
    std::sort(names.begin(), names.end());
    return names;
  };
  std::vector<std::string> before = planted();
  ASSERT_TRUE(pdtest::FontsFoolGhostscript(tmp_, folder_, document))
      << "the planted font does not reach Ghostscript at all";

  EXPECT_TRUE(render() == clean) << "the planted font drew the page";
  EXPECT_EQ(planted(), before) << "the rendering wrote into the shared folder";
}

} // namespace
} // namespace ntctl
