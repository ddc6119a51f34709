// The Ghostscript run that draws a print job's pages, and coding them into a
// QFF file.
#include "ntctl/render.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <poll.h>
#include <sstream>
#include <string_view>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include "faximage/converter.h"
#include "faximage/raster_words.h"
#include "platform/fd.h"

namespace ntctl {
namespace {

constexpr int kLineBytes = kFaxWidth / 8;
constexpr int kReaderFailed = -1;

// Reads a P4 (raw PBM) page from a file Ghostscript has written.
class TPbmStream {
public:
  void Reset(int fd) {
    fd_ = fd;
    pos_ = len_ = 0;
  }

  // 1: a page header was read; 0: the stream ended cleanly; -1: garbage.
  int Header(std::uint32_t &width, std::uint32_t &height) {
    int c = SkipSpace();
    if (c < 0)
      return 0;
    if (c != 'P' || Byte() != '4')
      return -1;
    long w = Number(), h = Number();
    if (w <= 0 || h <= 0 || w > 65535 || h > 65535)
      return -1;
    Byte(); // the one whitespace byte before the raster
    width = std::uint32_t(w);
    height = std::uint32_t(h);
    return 1;
  }

  // Large counts go straight from the file into place, past the buffer.
  bool Read(std::uint8_t *into, std::size_t count) {
    std::size_t n = std::min(count, len_ - pos_);
    std::memcpy(into, buffer_ + pos_, n);
    pos_ += n;
    into += n;
    count -= n;
    while (count > 0) {
      ssize_t got = read(fd_, into, count);
      if (got < 0 && errno == EINTR)
        continue;
      if (got <= 0)
        return false;
      into += got;
      count -= std::size_t(got);
    }
    return true;
  }

private:
  bool Fill() {
    ssize_t got;
    do
      got = read(fd_, buffer_, sizeof(buffer_));
    while (got < 0 && errno == EINTR);
    if (got <= 0)
      return false;
    pos_ = 0;
    len_ = std::size_t(got);
    return true;
  }
  int Byte() {
    if (pos_ == len_ && !Fill())
      return -1;
    return buffer_[pos_++];
  }
  int SkipSpace() {
    for (;;) {
      int c = Byte();
      if (c == '#')
        while (c >= 0 && c != '\n')
          c = Byte();
      if (c < 0 || !std::isspace(c))
        return c;
    }
  }
  long Number() {
    int c = SkipSpace();
    long value = 0;
    if (c < '0' || c > '9')
      return -1;
    while (c >= '0' && c <= '9' && value < 1000000) {
      value = value * 10 + (c - '0');
      c = Byte();
      if (c >= 0 && !(c >= '0' && c <= '9')) {
        --pos_; // give back the delimiter
        break;
      }
    }
    return value;
  }

  int fd_ = -1;
  std::uint8_t buffer_[4096];
  std::size_t pos_ = 0;
  std::size_t len_ = 0;
};

// Places Ghostscript's rows on the fax line, centred (a wider page loses the
// same amount on both sides): each row goes into a white frame wide enough that
// every output byte is two neighbouring frame bytes shifted alike.
class TCentring {
public:
  void Start(std::uint32_t width) {
    rowBytes_ = (width + 7) / 8;
    lastMask_ = std::uint8_t(width % 8 ? 0xFF00 >> (width % 8) : 0xFF);
    // Output pixel 0 is source pixel (width - kFaxWidth) / 2, which is at least
    // -kFaxWidth / 2: the frame has a whole line of room on the left.
    const long left = kLineBytes + 1;
    long first = 8 * left + (long(width) - kFaxWidth) / 2;
    at_ = std::size_t(first / 8);
    bits_ = unsigned(first % 8);
    frame_.assign(std::size_t(left) + rowBytes_ + kLineBytes + 16, 0);
    row_ = frame_.data() + left;
  }

  void Row(const std::uint8_t *source, std::uint8_t *raster) {
    std::memcpy(row_, source, rowBytes_);
    row_[rowBytes_ - 1] &= lastMask_; // the bits past the width are not the page's
    const std::uint8_t *p = frame_.data() + at_;
    for (int j = 0; j < kLineBytes; j += 8) {
      std::uint64_t w =
          faximage::LoadBig64(p + j) << bits_ | std::uint64_t(p[j + 8]) >> (8 - bits_);
      faximage::StoreBig64(raster + j, w);
    }
  }

private:
  std::vector<std::uint8_t> frame_;
  std::uint8_t *row_ = nullptr;
  std::size_t rowBytes_ = 0, at_ = 0;
  unsigned bits_ = 0;
  std::uint8_t lastMask_ = 0xFF;
};

static_assert(kLineBytes % 8 == 0);

// Rows read at a time: a whole page.
constexpr std::size_t kRowsChunkBytes = 1 << 20;

// Ghostscript's page files in the rendering's folder ("page-1.pbm", ...).
constexpr const char *kPagePrefix = "page-";
constexpr const char *kPageSuffix = ".pbm";

std::string PagePath(const std::string &folder, int page) {
  return folder + "/" + kPagePrefix + std::to_string(page) + kPageSuffix;
}

// The page number of a page file's name, else 0.
int PageNumber(std::string_view name) {
  std::string_view prefix = kPagePrefix, suffix = kPageSuffix;
  if (!name.starts_with(prefix) || !name.ends_with(suffix) ||
      name.size() <= prefix.size() + suffix.size())
    return 0;
  int page = 0;
  for (char c : name.substr(prefix.size(), name.size() - prefix.size() - suffix.size())) {
    if (c < '0' || c > '9' || page > 1000000)
      return 0;
    page = page * 10 + (c - '0');
  }
  return page;
}

// Removes the page files in folder (left by a rendering that stopped early).
void RemovePageFiles(const std::string &folder) {
  DIR *dir = opendir(folder.c_str());
  if (!dir)
    return;
  while (dirent *e = readdir(dir))
    if (PageNumber(e->d_name) > 0)
      unlinkat(dirfd(dir), e->d_name, 0);
  closedir(dir);
}

// The converter's reader over Ghostscript's pages. Ghostscript writes each
// page into a file of its own in the rendering's folder and closes it whole;
// a page is read once its file is closed (or Ghostscript has ended), and
// removed. Pages written past the page cap, or past the free-space margin,
// stop the rendering at once.
struct TPageReader {
  std::string folder;
  int watch = -1; // inotify on the folder, before Ghostscript starts
  int endFd = -1; // Ghostscript's output: its end of file is Ghostscript's end
  bool ended = false;
  int closedUpTo = 0; // the highest page whose file was closed
  int maxPages;
  TPbmStream stream;
  platform::TFd page;
  std::uint32_t width = 0, height = 0, row = 0;
  int pages = 0;
  bool tooMany = false;
  bool garbled = false;
  std::function<std::string()> growthLimit; // why the fax may not grow, or empty
  std::string overLimit;
  TCentring centring;
  std::unique_ptr<std::uint8_t[]> rows; // rows read ahead of the converter (not cleared)
  std::size_t rowsSize = 0, rowBytes = 0, held = 0, next = 0;

  TPageReader(std::string pageFolder, int limit) : folder(std::move(pageFolder)), maxPages(limit) {}

  bool NextPage() {
    page.Reset();
    if (growthLimit && !(overLimit = growthLimit()).empty())
      return false;
    if (!WaitForPage(pages + 1))
      return false;
    std::string path = PagePath(folder, pages + 1);
    page.Reset(open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (page.Get() < 0)
      return false; // no more pages
    unlink(path.c_str());
    stream.Reset(page.Get());
    if (stream.Header(width, height) <= 0) {
      garbled = true;
      return false;
    }
    ++pages;
    row = 0;
    held = next = 0;
    rowBytes = (width + 7) / 8;
    centring.Start(width);
    return true;
  }

  int ReadLine(std::uint8_t *raster, int &len, bool &endOfPage, bool &morePages) {
    if (row < height) {
      if (next == held && !ReadRows())
        return kReaderFailed;
      centring.Row(&rows[next++ * rowBytes], raster);
      ++row;
      len = kLineBytes;
      return 0;
    }
    endOfPage = true;
    morePages = NextPage();
    return (tooMany || garbled || !overLimit.empty()) ? kReaderFailed : 0;
  }

private:
  // True once page n's file is whole: closed, or Ghostscript has ended
  // (whether it wrote the page then shows when it is opened).
  bool WaitForPage(int n) {
    while (closedUpTo < n && !ended) {
      pollfd fds[2] = {{watch, POLLIN, 0}, {endFd, POLLIN, 0}};
      if (poll(fds, 2, -1) < 0) {
        if (errno == EINTR)
          continue;
        garbled = true;
        return false;
      }
      if (fds[0].revents & POLLIN) {
        alignas(inotify_event) char events[8192];
        ssize_t got = read(watch, events, sizeof(events));
        for (ssize_t at = 0; at < got;) {
          const auto *event = reinterpret_cast<const inotify_event *>(events + at);
          if (event->len > 0)
            closedUpTo = std::max(closedUpTo, PageNumber(event->name));
          at += ssize_t(sizeof(inotify_event) + event->len);
        }
        if (closedUpTo > maxPages) {
          tooMany = true;
          return false;
        }
        // Pages written ahead take room on the folder's disk too.
        if (growthLimit && !(overLimit = growthLimit()).empty())
          return false;
      }
      if (fds[1].revents) {
        char drain[256];
        ssize_t got = read(endFd, drain, sizeof(drain));
        ended = got == 0 || (got < 0 && errno != EINTR && errno != EAGAIN);
      }
    }
    return true;
  }

  bool ReadRows() {
    std::size_t count =
        std::min<std::size_t>(height - row, std::max<std::size_t>(1, kRowsChunkBytes / rowBytes));
    if (rowsSize < count * rowBytes) {
      rowsSize = count * rowBytes;
      rows.reset(new std::uint8_t[rowsSize]);
    }
    if (!stream.Read(rows.get(), count * rowBytes)) {
      garbled = true;
      return false;
    }
    held = count;
    next = 0;
    return true;
  }
};

std::string FirstLine(const std::string &text) {
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    line.erase(line.find_last_not_of(" \t\r") + 1);
    line.erase(0, line.find_first_not_of(" \t"));
    if (!line.empty())
      return line;
  }
  return "Ghostscript ended with an error";
}

// Why the QFF at qffPath may not grow any further, or empty.
std::string LimitError(const std::string &qffPath, const TRenderOptions &options) {
  struct stat st {};
  if (stat(qffPath.c_str(), &st) == 0 && st.st_size > options.MaxBytes)
    return "the fax would take more than " + printlink::SizeText(options.MaxBytes);
  std::size_t slash = qffPath.rfind('/');
  std::string folder = slash == std::string::npos ? "." : qffPath.substr(0, slash + 1);
  struct statvfs disk {};
  if (statvfs(folder.c_str(), &disk) != 0)
    return {};
  return printlink::FreeSpaceShortfall(disk, 0, options.MinFreeBytes,
                                       "on the disk of the rendered fax");
}

// The folder without its final '/'.
std::string FolderPath(const TRenderOptions &options) {
  std::string folder = options.Folder;
  while (folder.size() > 1 && folder.back() == '/')
    folder.pop_back();
  return folder;
}

// What the programs write when an allocation fails: Ghostscript's VMerror,
// the C library's and C++'s texts.
bool OutOfMemory(const std::string &errors) {
  for (const char *text : {"VMerror", "Cannot allocate memory", "ut of memory", "bad_alloc"})
    if (errors.find(text) != std::string::npos)
      return true;
  return false;
}

} // namespace

platform::TRunOptions HelperRunOptions(const TRenderOptions &options) {
  const std::string home = FolderPath(options);
  platform::TRunOptions run;
  run.Environment = std::vector<std::string>{"PATH=/usr/bin:/bin",
                                             "LC_ALL=C",
                                             "HOME=" + home,
                                             "TMPDIR=" + home,
                                             "XDG_CONFIG_HOME=" + home + "/.config",
                                             "XDG_CACHE_HOME=" + home + "/.cache",
                                             "XDG_DATA_HOME=" + home + "/.local/share",
                                             "XDG_RUNTIME_DIR=" + home};
  run.WorkingFolder = home;
  run.CpuLimitSeconds = options.CpuLimitSeconds;
  run.MemoryLimitBytes = options.MemoryLimitBytes;
  run.TimeoutMs = options.WallLimitSeconds * 1000;
  return run;
}

std::string FolderError(const TRenderOptions &options) {
  const std::string folder = FolderPath(options);
  struct stat st {};
  if (folder.empty())
    return "no folder of its own to render in";
  if (lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid() ||
      (st.st_mode & 077) != 0)
    return folder + " is not a folder of this user's alone to render in";
  return {};
}

std::string HelperLimitError(const platform::TRunResult &ended, const TRenderOptions &options,
                             const std::string &name) {
  if (ended.TimedOut)
    return "rendering took longer than " + std::to_string(options.WallLimitSeconds) + " s";
  // SIGXCPU at the limit; SIGKILL a little later for a program that ignores it.
  if (ended.Signal == SIGXCPU ||
      (ended.Signal == SIGKILL && !ended.Killed && options.CpuLimitSeconds > 0 &&
       ended.CpuSeconds >= double(options.CpuLimitSeconds)))
    return "rendering took more than " + std::to_string(options.CpuLimitSeconds) +
           " s of processor time";
  if ((ended.Signal != 0 || ended.ExitCode != 0) && OutOfMemory(ended.Stderr))
    return "rendering needed more than " + printlink::SizeText(options.MemoryLimitBytes) +
           " of memory";
  if (ended.Signal != 0 && !ended.Killed) {
    const char *what = sigdescr_np(ended.Signal);
    return name + " was ended by signal " + std::to_string(ended.Signal) + " (" +
           (what ? what : "unknown") + ")";
  }
  return {};
}

std::vector<std::string> GhostscriptArguments(const TRenderOptions &options,
                                              const std::string &document) {
  // '%' is Ghostscript's own in a file name.
  std::string pages;
  for (char c : FolderPath(options) + "/" + kPagePrefix)
    pages += c == '%' ? std::string("%%") : std::string(1, c);
  pages += std::string("%d") + kPageSuffix;
  return {"gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-dPDFSTOPONERROR",
          "-sstdout=%stderr", // PostScript's own output goes with the error reports
          // Colours become grey by the plain formula, not through colour
          // management: a fax page is black and white, and photographs render in
          // half the time.
          "-dUseFastColor=true", "-sDEVICE=pbmraw", options.Fine ? "-r204x196" : "-r204x98",
          options.Paper == ppLetter ? "-sPAPERSIZE=letter" : "-sPAPERSIZE=a4", "-dFIXEDMEDIA",
          "-dFitPage", "-sOutputFile=" + pages, document};
}

TRenderResult RenderToQff(const std::string &document, const TRenderOptions &options,
                          const std::string &qffPath, const THelperWatch &watch) {
  TRenderResult result;
  if (std::string why = FolderError(options); !why.empty()) {
    result.Error = "the document could not be rendered: " + why;
    std::remove(qffPath.c_str());
    return result;
  }
  const std::string folder = FolderPath(options);
  RemovePageFiles(folder);
  TPageReader reader(folder, options.MaxPages);
  platform::TFd pageWatch(inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
  if (pageWatch.Get() < 0 ||
      inotify_add_watch(pageWatch.Get(), folder.c_str(), IN_CLOSE_WRITE) < 0) {
    result.Error = std::string("the document could not be rendered: cannot watch ") + folder +
                   ": " + std::strerror(errno);
    std::remove(qffPath.c_str());
    return result;
  }
  reader.watch = pageWatch.Get();
  platform::TChildProcess gs;
  if (!gs.Start(GhostscriptArguments(options, document), HelperRunOptions(options))) {
    result.Error = "the document could not be rendered: " + gs.Wait().StartError;
    std::remove(qffPath.c_str());
    return result;
  }
  if (watch)
    watch(&gs);
  reader.endFd = gs.StdoutFd();
  reader.growthLimit = [&] { return LimitError(qffPath, options); };
  faximage::ConverterPtr cvt;
  faximage::NewConverter(
      cvt, &reader,
      [&reader](faximage::TFaxConverterData &, std::uint8_t *raster, int &len, bool &endOfPage,
                bool &morePages) { return reader.ReadLine(raster, len, endOfPage, morePages); },
      [&reader](faximage::TFaxConverterData &, const std::string &) {
        return reader.NextPage() ? 0 : kReaderFailed;
      },
      nullptr, "");
  cvt->Options = 0; // the pages come centred and at fax resolution
  faximage::SetConverterMargins(*cvt, 0, 0);
  faximage::SetConverterResolution(*cvt, options.Fine);
  int rc = faximage::ConvertToQff(*cvt, document, qffPath);
  faximage::FreeConverter(cvt);
  if (rc == 0 && reader.overLimit.empty())
    reader.overLimit = LimitError(qffPath, options); // the last page
  // Ghostscript may still be writing pages nobody reads; at a clean end of its
  // output (no page at all) it is left to finish and report.
  bool killed = rc != 0 && (!reader.overLimit.empty() || !(reader.pages == 0 && !reader.garbled));
  if (killed)
    gs.Kill();
  platform::TRunResult ended = gs.Wait();
  if (watch)
    watch(nullptr);
  reader.page.Reset();
  RemovePageFiles(folder);
  result.Pages = reader.pages;
  std::string limit = HelperLimitError(ended, options, "Ghostscript");

  if (reader.tooMany)
    result.Error = "the document has more than " + std::to_string(options.MaxPages) +
                   " pages; a fax can carry at most " + std::to_string(options.MaxPages);
  else if (!reader.overLimit.empty())
    result.Error = reader.overLimit;
  else if (!limit.empty())
    result.Error = limit;
  else if (ended.Signal != 0 || ended.ExitCode != 0)
    result.Error = "the document could not be rendered: " + FirstLine(ended.Stderr);
  else if (reader.pages == 0)
    result.Error = "the document has no pages";
  else if (reader.garbled)
    result.Error = "the document could not be rendered: Ghostscript's output was cut short";
  else if (rc != 0)
    result.Error = "the fax file could not be written (error " + std::to_string(rc) + ")";
  result.Ok = result.Error.empty();
  if (!result.Ok) {
    std::remove(qffPath.c_str());
    result.Pages = 0;
  }
  return result;
}

} // namespace ntctl
