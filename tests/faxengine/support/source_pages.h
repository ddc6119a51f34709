// Source pages for whole-call tests against independent fax machines: known
// images as binary PBM files, encoded into a QFF document by qfftool, and the
// far end's pages compared with them by ImageMagick.
#pragma once

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "faximage/qff_format.h"
#include "tests/common/child_process.h"
#include "tests/common/file_io.h"
#include "tests/common/test_dirs.h"
#include "tests/faxengine/support/qff_bytes.h"
#include "tools/qvmodemsim/pages.h"

namespace faxtest {

inline constexpr int kSourceWidth = 1728;
inline constexpr int kSourceRows = 200;

inline std::string BuiltTool(const std::string &name) {
  return std::string(std::getenv("QV_BINARY_DIR")) + "/tools/" + name;
}

inline int RunTool(const std::vector<std::string> &args, const std::string &out) {
  return qvtest::Child(args, out).Wait(30000);
}

// A page of bars and blocks that differ by seed, as a binary PBM.
inline void WriteSourcePbm(const std::string &path, int seed) {
  std::string bits;
  for (int y = 0; y < kSourceRows; ++y)
    for (int x = 0; x < kSourceWidth / 8; ++x) {
      bool black = ((x / (3 + seed)) % 2 == 0 && (y / 10) % 3 == seed % 3) ||
                   (y > 100 + seed * 10 && y < 140 && x > 20 && x < 60 + seed * 10);
      bits += char(black ? 0xFF : 0x00);
    }
  std::ofstream(path, std::ios::binary) << "P4\n"
                                        << kSourceWidth << " " << kSourceRows << "\n"
                                        << bits;
}

// A 2-page QFF made by our encoder from known images (page 2 fine when asked);
// the source images are added to sources.
inline std::string MakeSourceDocument(const std::string &dir, bool finePage2,
                                      std::vector<std::string> &sources) {
  std::string fileBytes;
  for (int p = 0; p < 2; ++p) {
    std::string pbm = dir + "src" + std::to_string(p) + ".pbm";
    WriteSourcePbm(pbm, p);
    sources.push_back(pbm);
    std::string one = dir + "one" + std::to_string(p) + ".QFF";
    std::vector<std::string> args = {BuiltTool("qfftool"), "encode", pbm, one};
    if (p == 1 && finePage2)
      args.insert(args.begin() + 2, "--fine");
    if (RunTool(args, dir + "enc.out") != 0)
      return "";
    fileBytes += qvtest::ReadFile(one).substr(faximage::qffFirstPageOffset);
  }
  std::string doc = dir + "doc.QFF";
  qvtest::WriteFile(doc, QffFileBytes(2, fileBytes));
  return doc;
}

// The simulator's built-in test pages as a QFF document at path; their data
// is added to pages when given.
inline std::string WriteSimulatorDocument(const std::string &path,
                                          std::vector<std::string> *pages = nullptr) {
  std::vector<TPage> builtIn;
  for (const auto &p : qvmodemsim::BuiltInPages()) {
    builtIn.push_back({0, p.data});
    if (pages)
      pages->push_back(p.data);
  }
  qvtest::WriteFile(path, QffBytes(builtIn));
  return path;
}

// The number of pixels that differ between a received page, below its first
// chopRows rows, and its source; "" when all are the same, else ImageMagick's
// report.
inline std::string PageDifference(const std::string &received, int chopRows,
                                  const std::string &source, const std::string &tag) {
  std::string dir = qvtest::ScratchDir();
  std::string got = dir + "got-" + tag + ".pbm";
  if (RunTool({"convert-im6.q16", received, "-chop", "0x" + std::to_string(chopRows), got},
              dir + "conv.out") != 0)
    return "convert: " + qvtest::ReadFile(dir + "conv.out");
  RunTool({"compare-im6.q16", "-metric", "AE", got, source, "null:"}, dir + "cmp.out");
  std::string report = qvtest::ReadFile(dir + "cmp.out");
  return report == "0" ? "" : report;
}

} // namespace faxtest
