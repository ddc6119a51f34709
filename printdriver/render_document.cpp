// The document's kind from its first bytes, TIFF pages through tiff2pdf, and
// the render options' text.
#include "printdriver/render_document.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "platform/run_program.h"

namespace printdriver {
namespace {

// Reads at most the first 8 bytes, which is enough for every signature DocumentKindOf tests. A
// short file gives fewer bytes, and an unopenable one gives an empty string, which counts as
// unsupported.
std::string FirstBytes(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  char head[8] = {};
  in.read(head, sizeof(head));
  return std::string(head, std::size_t(in.gcount()));
}

// Returns the last non-blank line, so tiff2pdf's final error message becomes the reason. For
// "bad\nno pages\n" it gives "no pages". Without any newline, start is npos and start + 1 wraps to
// 0, so the whole trimmed text is returned.
std::string LastLine(const std::string &text) {
  std::size_t end = text.find_last_not_of(" \t\r\n");
  if (end == std::string::npos)
    return {};
  std::size_t start = text.rfind('\n', end);
  return text.substr(start == std::string::npos ? 0 : start + 1, end + 1 - (start + 1));
}

// Every page of a TIFF into a PDF at pdfPath; empty, or why not.
std::string TiffToPdf(const std::string &tiffPath, const std::string &pdfPath, long cpuSeconds,
                      const std::function<void(int)> &onStart) {
  const char *tmp = std::getenv("TMPDIR");
  std::string tmpDir = (tmp && *tmp) ? tmp : "/tmp";
  platform::TRunOptions run;
  // The child gets only a fixed PATH, the C locale and a temporary folder: $TMPDIR when set and
  // non-empty, else /tmp.
  run.Environment = std::vector<std::string>{"PATH=/usr/bin:/bin", "LC_ALL=C", "TMPDIR=" + tmpDir};
  run.CpuLimitSeconds = cpuSeconds;
  run.CaptureStdout = false;
  platform::TChildProcess child;
  // When the start fails, Wait still supplies the start error used in the reason.
  if (!child.Start({"tiff2pdf", "-o", pdfPath, tiffPath}, run))
    return "the TIFF could not be read: " + child.Wait().StartError;
  // onStart learns the child's pid while it runs and 0 once it has ended, so a caller can stop it
  // in between.
  if (onStart)
    onStart(child.Pid());
  platform::TRunResult ended = child.Wait();
  if (onStart)
    onStart(0);
  // SIGXCPU and SIGKILL are reported as running past the CPU limit. Any other signal counts as an
  // unreadable TIFF.
  if (ended.Signal != 0 && ended.Signal != SIGXCPU && ended.Signal != SIGKILL)
    return "the TIFF could not be read (tiff2pdf ended by signal " + std::to_string(ended.Signal) +
           ")";
  if (ended.Signal != 0)
    return "rendering took longer than " + std::to_string(cpuSeconds) + " s";
  if (ended.ExitCode != 0) {
    std::string why = LastLine(ended.Stderr);
    return "the TIFF could not be read" + (why.empty() ? std::string() : ": " + why);
  }
  return {};
}

} // namespace

std::string RenderOptionsText(const TRenderOptions &options) {
  return std::string("PageSize=") + (options.Paper == ppLetter ? "Letter" : "A4") +
         " Resolution=" + (options.Fine ? "204x196dpi" : "204x98dpi");
}

TRenderResult RenderDocument(const std::string &documentPath, const TRenderOptions &options,
                             const std::string &qffPath, const std::function<void(int)> &onStart) {
  TDocumentKind kind = DocumentKindOf(FirstBytes(documentPath));
  if (kind == dkUnsupported) {
    TRenderResult refused;
    refused.Error = "unsupported document format (only PDF, PostScript and TIFF are rendered)";
    return refused;
  }
  if (kind != dkTiff)
    return RenderToQff(documentPath, options, qffPath, onStart);
  // A TIFF is first turned into a PDF beside the output file, and that PDF is rendered. The
  // intermediate file is removed whether either step succeeded or not.
  std::string pdf = qffPath + ".pdf";
  TRenderResult result;
  result.Error = TiffToPdf(documentPath, pdf, options.CpuLimitSeconds, onStart);
  if (result.Error.empty())
    result = RenderToQff(pdf, options, qffPath, onStart);
  std::remove(pdf.c_str());
  return result;
}

} // namespace printdriver
