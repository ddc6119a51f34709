// Renders a PDF or PostScript document with Ghostscript into fax pages and
// codes them into a QFF file.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/run_program.h"
#include "printlink/fax_queue.h"
#include "printlink/job_options.h"

namespace ntctl {

using printlink::ppA4;
using printlink::ppLetter;
using printlink::TPaper;

inline constexpr int kMaxPages = 1000; // a QFF page count is what a fax can carry
inline constexpr int kFaxWidth = 1728; // pixels of a fax line
// The limits of each program a rendering runs: processor time, wall-clock
// time and memory (address space).
inline constexpr long kCpuLimitSeconds = 300;
inline constexpr int kWallLimitSeconds = 600;
inline constexpr long long kMemoryLimitBytes = 1'000'000'000;

struct TRenderOptions {
  TPaper Paper = ppA4;
  bool Fine = true; // 204x196 dpi, else 204x98
  long CpuLimitSeconds = kCpuLimitSeconds;
  int WallLimitSeconds = kWallLimitSeconds;
  long long MemoryLimitBytes = kMemoryLimitBytes;
  int MaxPages = kMaxPages;
  long long MaxBytes = printlink::kMaxFaxBytes;      // the QFF may not grow past this
  long long MinFreeBytes = printlink::kMinFreeBytes; // what must stay free beside it
  // The rendering's own folder (this user's, mode 0700): the programs' home,
  // temporary and XDG folders and their working folder, so nothing of
  // another user's reaches them.
  std::string Folder;
};

// How every program of a rendering runs: an environment of its own (HOME,
// TMPDIR, XDG_CONFIG_HOME, XDG_CACHE_HOME, XDG_DATA_HOME and
// XDG_RUNTIME_DIR in options.Folder, nothing of the caller's), that folder
// to work in, and the limits.
platform::TRunOptions HelperRunOptions(const TRenderOptions &options);

// Why options.Folder may not be rendered in, or empty.
std::string FolderError(const TRenderOptions &options);

// Why a program of the rendering ended early, when a limit or a signal from
// outside ended it ("rendering needed more than 2000 MB of memory"), else
// empty; name says which program.
std::string HelperLimitError(const platform::TRunResult &ended, const TRenderOptions &options,
                             const std::string &name);

// Gets each program of a rendering while it runs, then nullptr, so another
// thread can end it (Kill) meanwhile.
using THelperWatch = std::function<void(platform::TChildProcess *helper)>;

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
TRenderResult RenderToQff(const std::string &document, const TRenderOptions &options,
                          const std::string &qffPath, const THelperWatch &watch = {});

} // namespace ntctl
