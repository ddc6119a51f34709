// The designer tests' set-up and tear-down, and their file and template
// helpers.
#include "tests/coverdesign/designer/support/designer_fixtures.h"

#include "platform/folders.h"
#include "tests/common/file_io.h"

#include <filesystem>
#include <fstream>
#include <sstream>

namespace qvtest {

// Each test starts in an empty program folder of its own (tests/common/test_dirs.h).
void DesignerTest::SetUp() {
  // Makes messages the message service until scope_ is reset in TearDown, and installs the
  // recording help service.
  scope_ = std::make_unique<platform::TMessageServiceScope>(messages);
  platform::SetHelpService(&help);
}

void DesignerTest::TearDown() {
  // Tear-down undoes SetUp's two steps in reverse order.
  platform::SetHelpService(nullptr);
  scope_.reset();
}

std::string DesignerTest::CoversDir() {
  std::string dir = platform::GetAppDir() + "Covers/";
  // Creates the folder if needed and does nothing if it already exists.
  std::filesystem::create_directories(dir);
  return dir;
}

void DesignerTest::WriteFile(const std::string &path, const std::string &bytes) {
  // Binary and truncating, so the file holds exactly these bytes. A failing ASSERT here only
  // leaves this helper, not the calling test.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
  ASSERT_TRUE(out.good()) << path;
}

std::string DesignerTest::ReadFile(const std::string &path) { return qvtest::ReadFile(path); }

void DesignerTest::MakeTemplate(const std::string &dir, const std::string &base,
                                const char *description, const QImage *picture) {
  // The .FCS only holds placeholder bytes; the .DES gets a CRLF after the description text.
  WriteFile(dir + base + ".FCS", "design");
  if (description) {
    WriteFile(dir + base + ".DES", std::string(description) + "\r\n");
  }
  if (picture) {
    ASSERT_TRUE(picture->save(QString::fromStdString(dir + base + ".bmp"), "BMP"));
  }
}

} // namespace qvtest
