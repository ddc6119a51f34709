// What qvfax receive prints for a received fax.
#pragma once

#include <gtest/gtest.h>

#include <string>

namespace faxtest {

// The file of the "name" line, once its "log 4" and "log CODE" lines name it
// and the result line has the code and the pages; empty when none was named.
inline std::string ReceivedFileOf(const std::string &out, const std::string &result, int pages,
                                  int endLog = 5) {
  size_t name = out.find("name ");
  EXPECT_NE(name, std::string::npos) << out;
  if (name == std::string::npos)
    return "";
  std::string file = out.substr(name + 5, out.find('\n', name) - name - 5);
  EXPECT_NE(out.find("log 4 " + file + "\n"), std::string::npos) << out;
  EXPECT_NE(out.find("log " + std::to_string(endLog) + " " + file + "\n"), std::string::npos)
      << out;
  EXPECT_NE(out.find("result=" + result + " pages=" + std::to_string(pages)), std::string::npos)
      << out;
  return file;
}

} // namespace faxtest
