#pragma once

#include <string>

#include "xbase/table.h"

namespace xbtest {

// A fresh empty folder with a trailing '/', unique within the test process.
std::string NewFolder(const std::string &name);

// The outgoing fax layout (11 fields) created in folder as QVOUT.DBF.
void CreateOutgoing(xbase::Table &t, const std::string &folder);
// The phone book layout created in folder as QVPB.DBF.
void CreatePhoneBook(xbase::Table &t, const std::string &folder);

struct OutRow {
  const char *subject;
  const char *dateSent; // "YYYYMMDD" or ""
  const char *timeSent;
  bool archived = false;
};
void AppendOut(xbase::Table &t, const OutRow &row);

std::string ReadFile(const std::string &path);
void WriteFile(const std::string &path, const std::string &data);

} // namespace xbtest
