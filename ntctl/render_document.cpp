// The document's kind from its first bytes, TIFF pages through tiff2pdf, and
// the render options of a ticket.
#include "ntctl/render_document.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>

#include "platform/fd.h"
#include "platform/files.h"
#include "platform/run_program.h"
#include "printlink/driver_link.h"

namespace ntctl {

using printlink::dkPicture;
using printlink::dkTiff;
using printlink::dkUnsupported;
using printlink::DocumentKindOf;
using printlink::kUnsupportedText;
using printlink::TDocumentKind;

namespace {

// Returns up to the first eight bytes, fewer for a shorter file; a file that cannot be opened
// gives an empty string, since gcount is then 0.
std::string FirstBytes(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  char head[8] = {};
  in.read(head, sizeof(head));
  return std::string(head, std::size_t(in.gcount()));
}

// Returns the last line that is not blank, without its trailing spaces and line ends: "a\nb:
// bad\n\n" gives "b: bad". With no newline before it, start is npos and start + 1 wraps to 0, so
// the text is taken from its beginning.
std::string LastLine(const std::string &text) {
  std::size_t end = text.find_last_not_of(" \t\r\n");
  if (end == std::string::npos)
    return {};
  std::size_t start = text.rfind('\n', end);
  return text.substr(start == std::string::npos ? 0 : start + 1, end + 1 - (start + 1));
}

// CUPS's picture filter, run by us (as the printing user).
std::string ImageToPdfFilter() {
  const char *bin = std::getenv("CUPS_SERVERBIN");
  // CUPS_SERVERBIN "/opt/cups" gives "/opt/cups/filter/imagetopdf"; an unset or empty variable
  // falls back to /usr/lib/cups.
  return std::string((bin && *bin) ? bin : "/usr/lib/cups") + "/filter/imagetopdf";
}

// Runs a converter of the document into a PDF at pdfPath (written by the
// program itself, or, fromOutput, taken from its output); empty, or why not
// ("the what could not be read ...").
std::string ToPdf(const std::vector<std::string> &argv, const std::string &pdfPath, bool fromOutput,
                  const std::string &what, const TRenderOptions &options,
                  const THelperWatch &watch) {
  platform::TRunOptions run = HelperRunOptions(options);
  run.CaptureStdout = fromOutput;
  platform::TFd out;
  if (fromOutput) {
    // The output file is made (mode 0600, emptied) before the program starts, so failing to make
    // it runs nothing.
    out.Reset(open(pdfPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    if (out.Get() < 0)
      return "the " + what + " could not be read: " + std::strerror(errno);
  }
  platform::TChildProcess child;
  if (!child.Start(argv, run))
    return "the " + what + " could not be read: " + child.Wait().StartError;
  if (watch)
    watch(&child);
  // The output is copied out before Wait, and a failed copy is reported like a nonzero exit.
  bool copied = !fromOutput || printlink::CopyAll(child.StdoutFd(), out.Get());
  platform::TRunResult ended = child.Wait();
  if (watch)
    watch(nullptr);
  // A limit or outside signal is named first; any other signal gets the generic text, and a
  // nonzero exit gets the last line of stderr.
  if (std::string limit = HelperLimitError(ended, options, argv[0]); !limit.empty())
    return limit;
  if (ended.Signal != 0)
    return "the " + what + " could not be read (ended by signal " + std::to_string(ended.Signal) +
           ")";
  if (ended.ExitCode != 0 || !copied) {
    std::string why = LastLine(ended.Stderr);
    return "the " + what + " could not be read" + (why.empty() ? std::string() : ": " + why);
  }
  return {};
}

} // namespace

// Only paper and resolution come from the ticket; the limits keep their defaults and Folder stays
// empty.
TRenderOptions RenderOptionsOf(const printlink::TDocTicket &ticket) {
  TRenderOptions options;
  options.Paper = ticket.Letter ? ppLetter : ppA4;
  options.Fine = ticket.Fine;
  return options;
}

TRenderResult RenderDocument(const std::string &documentPath, const TRenderOptions &options,
                             const std::string &qffPath, const THelperWatch &watch) {
  // The kind is judged before the folder is checked, so an unsupported document fails with
  // kUnsupportedText even when the folder is unusable.
  TDocumentKind kind = DocumentKindOf(FirstBytes(documentPath));
  TRenderResult result;
  if (kind == dkUnsupported) {
    result.Error = kUnsupportedText;
    return result;
  }
  if (std::string why = FolderError(options); !why.empty()) {
    result.Error = "the document could not be rendered: " + why;
    return result;
  }
  if (kind != dkTiff && kind != dkPicture)
    return RenderToQff(documentPath, options, qffPath, watch);
  // TIFFs and pictures go through a PDF beside the QFF: "x.qff" gives "x.qff.pdf".
  std::string pdf = qffPath + ".pdf";
  if (kind == dkTiff)
    result.Error = ToPdf({"tiff2pdf", "-o", pdf, documentPath}, pdf, false, "TIFF", options, watch);
  else
    result.Error = ToPdf({ImageToPdfFilter(), "1", "fax", "fax", "1",
                          options.Paper == ppLetter ? "media=Letter" : "media=A4", documentPath},
                         pdf, true, "picture", options, watch);
  if (result.Error.empty())
    result = RenderToQff(pdf, options, qffPath, watch);
  // The intermediate PDF is removed whether the conversion or the rendering succeeded or not.
  std::remove(pdf.c_str());
  return result;
}

} // namespace ntctl
