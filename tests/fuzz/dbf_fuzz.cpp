// Tables: the input is a .DBF and its .CDX (the first four bytes give the DBF's
// length); the table is opened, its records walked and its fields read.
#include "tests/fuzz/fuzz_support.h"
#include "xbase/errors.h"
#include "xbase/table.h"

#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 4)
    return 0;
  uint32_t dbfSize;
  std::memcpy(&dbfSize, data, 4);
  data += 4;
  size -= 4;
  if (dbfSize > size)
    dbfSize = uint32_t(size);
  qvfuzz::WriteInput(data, dbfSize, "T.DBF");
  qvfuzz::WriteInput(data + dbfSize, size - dbfSize, "T.CDX");
  xbase::Environment env;
  xbase::Table table(env);
  try {
    table.Open(qvfuzz::ScratchFolder(), "T.DBF", false);
    int rows = 0;
    for (table.First(); !table.Eof() && rows < 1000; table.Next(), ++rows)
      for (int i = 0; i < table.FieldCount(); ++i)
        table.Fields(i).AsString();
    for (const auto &tag : table.Tags()) {
      table.SetOrder(table.TagArea(tag.name));
      rows = 0;
      for (table.First(); !table.Eof() && rows < 1000; table.Next(), ++rows)
        ;
    }
  } catch (const xbase::EXBaseError &) {
  }
  return 0;
}
