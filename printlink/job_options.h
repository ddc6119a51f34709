// A print job as the fax queue takes it: the paper and resolution its options
// ask for, which the backend reads without interpreting the document, and the
// document's kind from its first bytes (the backend refuses other kinds, the
// controller renders each its own way).
#pragma once

#include <string>

namespace printlink {

enum TPaper { ppA4, ppLetter };

struct TJobOptions {
  TPaper Paper = ppA4;
  bool Fine = true; // 204x196 dpi, else 204x98
};

// Paper and resolution from the job's options ("PageSize=Letter",
// "media=A4", "Resolution=204x98dpi"), else from the queue's PPD defaults
// (*DefaultPageSize, *DefaultResolution) at ppdPath, else A4 fine.
TJobOptions OptionsFromJob(const std::string &jobOptions, const std::string &ppdPath);

enum TDocumentKind { dkPdf, dkPostScript, dkTiff, dkPicture, dkUnsupported };
// What the document's first bytes say it is (dkPicture: PNG, JPEG, GIF, BMP
// or PNM).
TDocumentKind DocumentKindOf(const std::string &firstBytes);

// Why a document of another kind is refused.
inline constexpr const char *kUnsupportedText =
    "unsupported document format (only PDF, PostScript, TIFF and pictures are rendered)";

} // namespace printlink
