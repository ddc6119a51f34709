// Renders a PDF or PostScript document with Ghostscript into fax pages and
// codes them into a QFF file.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "printlink/fax_queue.h"

namespace printdriver {

inline constexpr int kMaxPages = 1000;        // a QFF page count is what a fax can carry
inline constexpr int kFaxWidth = 1728;        // pixels of a fax line
inline constexpr long kCpuLimitSeconds = 300; // Ghostscript's CPU time per document

enum TPaper { ppA4, ppLetter };

struct TRenderOptions {
  TPaper Paper = ppA4;
  bool Fine = true;                        // 204x196 dpi, else 204x98
  long CpuLimitSeconds = kCpuLimitSeconds; // Ghostscript's CPU time
  int MaxPages = kMaxPages;
  long long MaxBytes = printlink::kMaxFaxBytes;      // the QFF may not grow past this
  long long MinFreeBytes = printlink::kMinFreeBytes; // what must stay free beside it
};

// Paper and resolution from the job's options ("PageSize=Letter",
// "media=A4", "Resolution=204x98dpi"), else from the queue's PPD defaults
// (*DefaultPageSize, *DefaultResolution) at ppdPath, else A4 fine.
TRenderOptions OptionsFromJob(const std::string &jobOptions, const std::string &ppdPath);

enum TDocumentKind { dkPdf, dkPostScript, dkTiff, dkPicture, dkUnsupported };
// What the document's first bytes say it is (dkPicture: PNG, JPEG, GIF, BMP
// or PNM).
TDocumentKind DocumentKindOf(const std::string &firstBytes);

// Ghostscript's argument vector for a document.
std::vector<std::string> GhostscriptArguments(const TRenderOptions &options,
                                              const std::string &document);

struct TRenderResult {
  bool Ok = false;
  std::string Error; // the text for the job's status when not Ok
  int Pages = 0;
};

// Renders document into a new QFF at qffPath (removed again on any failure).
// Past MaxBytes, or with less than MinFreeBytes left on qffPath's disk, the
// rendering stops at the next page with the reason.
// onStart gets Ghostscript's process group while it runs (0 when it ended),
// so a signal handler can stop it.
TRenderResult RenderToQff(const std::string &document, const TRenderOptions &options,
                          const std::string &qffPath,
                          const std::function<void(int pgid)> &onStart = {});

} // namespace printdriver
