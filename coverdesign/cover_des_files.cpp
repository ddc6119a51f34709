// Proposing a new template name, staging a template's files so they replace
// the old ones together, and deleting a template's files.
#include "coverdesign/cover_des_files.h"

#include "coverdesign/template_files.h"
#include "platform/exceptions.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/io_errors.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <unistd.h>

namespace coverdesign {
namespace {

// The part after the last slash, or the whole path when it has none, so "Covers/QV0001.FCS" gives
// "QV0001.FCS".
std::string FileNameOf(const std::string &path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

} // namespace

std::string ProposeTemplateName(const std::string &coversDir) {
  char name[16];
  // The remainder wraps the last try round to 0: i = 7 gives "QV0007.FCS" and i = 10000 gives
  // "QV0000.FCS". The ten characters and the terminator fit the buffer.
  for (int i = 1; i <= 10000; ++i) {
    std::snprintf(name, sizeof name, "QV%04d.FCS", i % 10000);
    if (!platform::FindFileNoCase(coversDir, name))
      return name;
  }
  return "";
}

TTemplateFileStage::TTemplateFileStage(const std::string &folder)
    : folder_(folder.empty() || folder.back() == '/' ? folder : folder + "/") {
  platform::ForceFolder(folder_);
  // The staging folder sits inside the target folder, so each later rename stays on one file
  // system. mkdtemp replaces the X's in the string in place.
  std::string templ = folder_ + ".save-XXXXXX";
  if (!mkdtemp(templ.data()))
    throw platform::EInOutError("Unable to write to " + folder_,
                                platform::IoCodeFromErrno(errno, platform::IoDirection::Write));
  stage_ = templ + "/";
}

TTemplateFileStage::~TTemplateFileStage() {
  std::error_code ec;
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::filesystem::remove_all(stage_, ec);
}

std::string TTemplateFileStage::StagedPath(const std::string &target) const {
  return stage_ + FileNameOf(target);
}

void TTemplateFileStage::Add(const std::string &target, std::string_view bytes) {
  platform::WriteFileAtomic(StagedPath(target), bytes, platform::kUmaskMode);
  AddWritten(target, StagedPath(target));
}

void TTemplateFileStage::AddWritten(const std::string &target, const std::string &staged) {
  entries_.push_back({target, staged});
}

void TTemplateFileStage::Commit() {
  for (const TEntry &e : entries_) {
    const std::string final = ExistingSpelling(e.Target);
    // A failure throws after the entries before it have already replaced their targets; the
    // entries after it leave their targets as they were.
    if (std::rename(e.Staged.c_str(), final.c_str()) != 0)
      throw platform::EInOutError("Unable to write to " + final,
                                  platform::IoCodeFromErrno(errno, platform::IoDirection::Write));
  }
  // Syncing the folder makes the renames themselves durable. A folder that cannot be opened is
  // left unsynced.
  const int dirFd = open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd >= 0) {
    fsync(dirFd);
    close(dirFd);
  }
}

std::string DescriptionBytes(const std::string &text) {
  // "Sales\r\nNotes" gives "Sales\r\n". Text with no break is kept whole, and empty text gives
  // just CR LF.
  return text.substr(0, text.find_first_of("\r\n")) + "\r\n";
}

void DeleteTemplateFiles(const std::string &fcsPath) {
  std::vector<std::string> paths{fcsPath};
  for (const char *ext : {".FCT", ".DES", ".BMP"})
    paths.push_back(SiblingFile(fcsPath, ext));
  // Each path is looked up without regard to letter case. A missing file is skipped, and a failed
  // removal is ignored.
  for (const std::string &path : paths)
    if (const auto found = FindTemplateFile(path))
      std::remove(found->c_str());
}

} // namespace coverdesign
