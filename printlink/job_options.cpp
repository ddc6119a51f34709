// The paper and resolution of a print job from its CUPS options and the
// queue's PPD, and the kind of its document.
#include "printlink/job_options.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <sstream>
#include <string_view>

namespace printlink {
namespace {

std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// Only recognised names change the paper. Anything else, such as "Plain" from a media list, keeps
// the earlier choice.
void ApplyPaper(const std::string &value, TJobOptions &options) {
  std::string v = Lower(value);
  if (v == "a4")
    options.Paper = ppA4;
  else if (v == "letter" || v == "na_letter_8.5x11in")
    options.Paper = ppLetter;
}

void ApplyResolution(const std::string &value, TJobOptions &options) {
  std::string v = Lower(value);
  if (v == "204x196dpi")
    options.Fine = true;
  else if (v == "204x98dpi")
    options.Fine = false;
}

// The value of a "*DefaultName: value" line of a PPD, or empty.
std::string PpdDefault(const std::string &ppdText, const std::string &name) {
  std::istringstream in(ppdText);
  std::string key = "*Default" + name + ":";
  for (std::string line; std::getline(in, line);) {
    // Only a line starting with the key matches, and the first such line wins: "*DefaultPageSize:
    // Letter\r" gives "Letter".
    if (line.rfind(key, 0) != 0)
      continue;
    std::string value = line.substr(key.size());
    value.erase(0, value.find_first_not_of(" \t"));
    value.erase(value.find_last_not_of(" \t\r") + 1);
    return value;
  }
  return {};
}

} // namespace

TJobOptions OptionsFromJob(const std::string &jobOptions, const std::string &ppdPath) {
  TJobOptions options;
  // PPD defaults are applied first so that the job's own options, read after, override them. A PPD
  // that cannot be read leaves A4 fine.
  if (!ppdPath.empty()) {
    std::ifstream in(ppdPath, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    ApplyPaper(PpdDefault(text.str(), "PageSize"), options);
    ApplyResolution(PpdDefault(text.str(), "Resolution"), options);
  }
  std::istringstream words(jobOptions);
  // Options are whitespace-separated name=value words. Words without '=' are skipped, names match
  // regardless of case, and a later word overrides an earlier one.
  for (std::string word; words >> word;) {
    std::size_t eq = word.find('=');
    if (eq == std::string::npos)
      continue;
    std::string name = Lower(word.substr(0, eq));
    std::string value = word.substr(eq + 1);
    if (name == "pagesize" || name == "media") {
      // media may list several values ("A4,Plain"): the paper is among them.
      std::istringstream parts(value);
      for (std::string part; std::getline(parts, part, ',');)
        ApplyPaper(part, options);
    } else if (name == "resolution") {
      ApplyResolution(value, options);
    }
  }
  return options;
}

TDocumentKind DocumentKindOf(const std::string &firstBytes) {
  if (firstBytes.rfind("%PDF-", 0) == 0)
    return dkPdf;
  if (firstBytes.rfind("%!", 0) == 0)
    return dkPostScript;
  // The TIFF signatures contain a zero byte, so their strings are built with an explicit length of
  // 4; a plain literal would stop at the zero.
  if (firstBytes.rfind(std::string("II*\0", 4), 0) == 0 ||
      firstBytes.rfind(std::string("MM\0*", 4), 0) == 0)
    return dkTiff;
  for (std::string_view magic : {std::string_view("\x89PNG"), std::string_view("\xFF\xD8\xFF"),
                                 std::string_view("GIF8"), std::string_view("BM")})
    if (firstBytes.rfind(magic, 0) == 0)
      return dkPicture;
  // PNM files start with "P", a digit from 1 to 6 and whitespace, as in "P6\n".
  if (firstBytes.size() >= 3 && firstBytes[0] == 'P' && firstBytes[1] >= '1' &&
      firstBytes[1] <= '6' && std::isspace(static_cast<unsigned char>(firstBytes[2])))
    return dkPicture;
  // Anything else, including the empty string from an unreadable file, is unsupported.
  return dkUnsupported;
}

} // namespace printlink
