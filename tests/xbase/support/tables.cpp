// Creating the program's tables and rows for table tests, and running a
// program with its output to a file.
#include "tests/xbase/support/tables.h"

#include "tests/common/child_process.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

#include <cstdlib>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace xbtest {

// Names the folder beside the one QV_APPDIR names, through "../", or under "/tmp/../" when the
// variable is unset.
std::string NewFolder(const std::string &name) {
  // One counter serves every name, so numbers climb across all calls. For example, "model" asked
  // for after two earlier calls of any name gets ".../model3/".
  static int counter = 0;
  // The test main points QV_APPDIR into this process's own scratch folder.
  const char *app = std::getenv("QV_APPDIR");
  std::string dir =
      std::string(app ? app : "/tmp/") + "../" + name + std::to_string(++counter) + "/";
  // Makes any missing parent folders too, and passes quietly over a folder that already exists.
  std::filesystem::create_directories(dir);
  return dir;
}

namespace {

struct FieldSpec {
  const char *name;
  const char *type;
  int width;
};

// Field order here is their order in each record. CreateNew is given the field count before any
// CreateField, and only CreateExec writes the file.
void CreateTable(xbase::Table &t, const std::string &path,
                 std::initializer_list<FieldSpec> fields) {
  t.CreateNew(path, 2, static_cast<int>(fields.size()));
  for (const auto &f : fields)
    t.CreateField(f.name, f.type, f.width, 0);
  t.CreateExec();
}

} // namespace

void CreateOutgoing(xbase::Table &t, const std::string &folder) {
  CreateTable(t, folder + "QVOUT.DBF",
              {{"SUBJECT", "C", 50},
               {"DATESENT", "D", 8},
               {"TIMESENT", "C", 5},
               {"RECIPIENT", "C", 35},
               {"PHONE", "C", 25},
               {"LASTRESULT", "C", 100},
               {"FAXDOC", "C", 12},
               {"FAXCOVER", "C", 12},
               {"NOTES", "C", 50},
               {"CODES", "C", 25},
               {"ARCHIVED", "L", 1}});
}

void CreateReceived(xbase::Table &t, const std::string &folder) {
  CreateTable(t, folder + "QVREC.DBF",
              {{"DATEREC", "D", 8},
               {"TIMEREC", "C", 5},
               {"FROM", "C", 20},
               {"PAGES", "N", 2},
               {"FAXFILE", "C", 12},
               {"NOTES", "C", 60},
               {"ARCHIVED", "L", 1}});
}

void CreatePhoneBook(xbase::Table &t, const std::string &folder) {
  CreateTable(t, folder + "QVPB.DBF", {{"NAME", "C", 35}, {"PHONE", "C", 25}});
}

// Sets just four fields and leaves the rest as Append gave them; Post then writes the row through
// the table, so its tags follow.
void AppendOut(xbase::Table &t, const OutRow &row) {
  t.Append();
  t.FieldByName("SUBJECT").SetAsString(row.subject);
  t.FieldByName("DATESENT").SetAsString(row.dateSent);
  t.FieldByName("TIMESENT").SetAsString(row.timeSent);
  t.FieldByName("ARCHIVED").SetAsBoolean(row.archived);
  t.Post();
}

void CreateOutTags(xbase::Table &t) {
  // Every tag carries this condition, so deleted rows never appear in a tag order.
  const char *cond = ".not. deleted()";
  // Only this tag gets true in that place, and the table tests list it newest send first.
  t.IndexTag("", "DATESENT", "DTOS(DATESENT)+TIMESENT", 0, true, cond);
  t.IndexTag("", "SUBJECT", "UPPER(SUBJECT)", 0, false, cond);
  t.IndexTag("", "RECIPIENT", "UPPER(RECIPIENT)", 0, false, cond);
  t.IndexTag("", "CODES", "UPPER(CODES)", 0, false, cond);
  t.IndexTag("", "ARCHIVED", "ARCHIVED", 0, false, cond);
}

// The row bytes, end mark and header count are written straight to the file and no tag is touched,
// so an open index is stale afterwards.
void WriteOutgoingRows(const std::string &folder, const std::vector<BulkOutRow> &rows) {
  const std::string path = folder + "QVOUT.DBF";
  std::vector<xbase::FieldDef> fields;
  std::uint32_t count = 0;
  int headerLen = 0;
  {
    xbase::DbfFile file;
    file.Open(path, false);
    fields = file.Fields();
    count = file.ReadState().recCount;
    headerLen = file.HeaderLength();
  }
  const auto field = [&fields](const char *name) -> const xbase::FieldDef & {
    for (const auto &f : fields)
      if (f.name == name)
        return f;
    throw std::runtime_error(name);
  };
  // Offsets count from the record's first byte, the deletion mark. For the outgoing layout, 1 +
  // 323 field bytes gives 324.
  const std::size_t recLen = static_cast<std::size_t>(fields.back().offset + fields.back().width);
  std::string data;
  data.reserve(rows.size() * recLen + 1);
  for (const BulkOutRow &row : rows) {
    std::string rec(recLen, ' ');
    rec[0] = row.deleted ? '*' : ' ';
    xbase::StoreText(field("SUBJECT"), rec.data(), row.subject);
    xbase::StoreText(field("DATESENT"), rec.data(), row.dateSent);
    xbase::StoreText(field("TIMESENT"), rec.data(), row.timeSent);
    xbase::StoreBool(field("ARCHIVED"), rec.data(), row.archived);
    data += rec;
  }
  data += '\x1a';
  std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
  // This lands on the first byte after the last counted record, where the old end mark sat, so the
  // new rows overwrite it.
  f.seekp(headerLen + static_cast<std::streamoff>(count * recLen));
  f.write(data.data(), static_cast<std::streamsize>(data.size()));
  const std::uint32_t total = count + static_cast<std::uint32_t>(rows.size());
  // The new total goes into the header's record count at byte 4, low byte first. For example, 5 +
  // 400 = 405 gives 0x95 0x01 0x00 0x00.
  char le[4] = {static_cast<char>(total & 0xFF), static_cast<char>((total >> 8) & 0xFF),
                static_cast<char>((total >> 16) & 0xFF), static_cast<char>(total >> 24)};
  f.seekp(4);
  f.write(le, 4);
}

int RunProgram(const std::vector<std::string> &argv, const std::string &outPath) {
  // Bounded only so that a hung peer cannot outlast the test's own time-out.
  return qvtest::Child(argv, outPath).Wait(300000);
}

std::uint32_t Fnv(const std::string &d, std::size_t n) {
  std::uint32_t h = 2166136261u;
  for (std::size_t i = 0; i < n; ++i) {
    // Bytes are taken unsigned, so bytes above 0x7F hash alike wherever char is signed. n must not
    // exceed d.size(), since d[i] is unchecked.
    h ^= static_cast<unsigned char>(d[i]);
    h *= 16777619u;
  }
  return h;
}

void PutU32(std::string &d, std::size_t at, std::uint32_t v) {
  // Overwrites d[at] to d[at+3] in place, so d must already hold at+4 bytes. For example,
  // 0x01020304 becomes 04 03 02 01.
  for (int i = 0; i < 4; ++i)
    d[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

} // namespace xbtest
