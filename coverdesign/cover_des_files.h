// The cover designer's template files in Covers/: the name proposed for a new
// template, the save of a template's four files as one step, and deletion.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace coverdesign {

// "QV" + four digits + ".FCS", the first not present in coversDir in any
// letter case, trying 0001 to 9999 and then 0000; "" when all are taken.
std::string ProposeTemplateName(const std::string &coversDir);

// The files of one save, each written in full into a staging folder beside
// its target before any target is touched, then renamed over the targets in
// the order added. A failure while staging changes none of the targets.
class TTemplateFileStage {
public:
  // Creates folder when missing and the staging folder in it. Throws
  // platform::EInOutError.
  explicit TTemplateFileStage(const std::string &folder);
  // Removes the staging folder with whatever is left in it.
  ~TTemplateFileStage();
  TTemplateFileStage(const TTemplateFileStage &) = delete;
  TTemplateFileStage &operator=(const TTemplateFileStage &) = delete;

  // Where the file for target is staged (same file name, staging folder).
  std::string StagedPath(const std::string &target) const;
  // Stages bytes for target. Throws platform::EInOutError.
  void Add(const std::string &target, std::string_view bytes);
  // Takes a file the caller has written into the staging folder.
  void AddWritten(const std::string &target, const std::string &staged);
  // Renames every staged file over its target (an existing spelling of the
  // target in another letter case is replaced). Throws platform::EInOutError
  // "Unable to write to <target>".
  void Commit();

private:
  std::string folder_;
  std::string stage_;
  struct TEntry {
    std::string Target;
    std::string Staged;
  };
  std::vector<TEntry> entries_;
};

// The description file's bytes: text's first line and CR LF.
std::string DescriptionBytes(const std::string &text);

// Deletes fcsPath and the files of the same name with the extensions ".FCT",
// ".DES" and ".BMP", each found without regard to letter case; failures are
// ignored.
void DeleteTemplateFiles(const std::string &fcsPath);

} // namespace coverdesign
