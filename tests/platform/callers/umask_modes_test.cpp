// The files a user's programs leave in the program folder: shareable
// documents follow the umask, what holds fax numbers stays private whatever
// the umask, and every folder is private.
#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <sys/stat.h>

#include "app/app_utils.h"
#include "app/send_fax.h"
#include "coverdesign/cover_des_files.h"
#include "coverdesign/cover_objects.h"
#include "coverdesign/object_filer.h"
#include "tests/common/test_dirs.h"

namespace fs = std::filesystem;

namespace {

class TUmaskScope {
public:
  explicit TUmaskScope(mode_t mask) : saved_(umask(mask)) {}
  ~TUmaskScope() { umask(saved_); }

private:
  mode_t saved_;
};

// Every entry below dir (relative name) with its permission bits.
std::map<std::string, mode_t> ModesBelow(const std::string &dir) {
  std::map<std::string, mode_t> modes;
  for (const auto &e : fs::recursive_directory_iterator(dir)) {
    struct stat st {};
    if (lstat(e.path().c_str(), &st) == 0)
      modes[fs::relative(e.path(), dir).string()] = st.st_mode & 07777;
  }
  return modes;
}

TEST(UmaskModes, DocumentsFollowTheUmaskNumbersAndFoldersStayPrivate) {
  struct Case {
    mode_t umask;
    mode_t document; // templates and designs
  } cases[] = {{077, 0600}, {022, 0644}};
  for (const Case &c : cases) {
    TUmaskScope scope(c.umask);
    const std::string app = qvtest::ScratchDir() + "umask" + std::to_string(c.umask) + "/";
    setenv("QV_APPDIR", app.c_str(), 1);

    app::CreateFaxDirs(); // SEND/, Receive/, Covers/ with the default template
    app::TSessionLog log;
    log.Add("Dialing 555 1234");
    ASSERT_TRUE(log.Save(app + "Lastsend.log"));
    const std::string covers = app::GetCoversDir();
    {
      coverdesign::TTemplateFileStage stage(covers);
      stage.Add(covers + "MINE.DES", "Mine\r\n");
      stage.Commit();
    }
    coverdesign::TFaxCoverPanel panel;
    coverdesign::TKLabelObjectFiler::SaveToFile(panel, covers + "MINE.FCS");

    std::map<std::string, mode_t> modes = ModesBelow(app);
    for (const char *name : {"SEND", "Receive", "Covers", "Covers/QV0001.FCT", "Covers/MINE.DES",
                             "Covers/MINE.FCS", "Lastsend.log"})
      EXPECT_TRUE(modes.count(name)) << name;
    for (const auto &[name, mode] : modes) {
      mode_t want = fs::is_directory(app + name)  ? 0700
                    : name == "Lastsend.log"      ? 0600
                    : name.starts_with("Covers/") ? c.document
                                                  : 0600;
      EXPECT_EQ(mode, want) << "umask 0" << std::oct << c.umask << ": " << name << " is 0" << mode;
    }
  }
}

} // namespace
