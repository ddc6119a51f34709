// What the image tests share: pages in and out of QFF files, decoding, program
// runs and PBM files.
#pragma once

#include "faximage/converter.h"
#include "faximage/unpacker.h"

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace fxtest {

using Row = std::vector<uint8_t>;

struct Page {
  std::vector<Row> rows;
  bool fine = false;
};

std::string Scratch(const std::string &name);
std::vector<uint8_t> ReadBytes(const std::string &path);
void WriteBytes(const std::string &path, const std::vector<uint8_t> &bytes);
bool Exists(const std::string &path);

// A reader delivering the given pages; the pages must outlive the converter.
faximage::TReadLineProc MemoryReader(const std::vector<Page> &pages);
// Converts pages to a QFF file with the converter's defaults changed by setup.
int ConvertPages(const std::vector<Page> &pages, const std::string &path,
                 const std::function<void(faximage::TFaxConverterData &)> &setup = {});

// One QFF page in either variant, written as it is (header page count = pages).
struct RawPage {
  uint16_t flags = 0;
  std::vector<uint8_t> data;
};
std::vector<uint8_t> QffFileBytes(const std::vector<RawPage> &pages, int pageCount = -1);
// The coded bytes of a page of line records with the length words removed.
std::vector<uint8_t> RecordPayload(const std::vector<uint8_t> &qff, int page);

struct Decoded {
  int rc = 0;
  std::vector<Row> rows;
  uint32_t badCodes = 0;
};
// Decodes a page as coded (no doubling, no yield) and collects every line.
Decoded DecodeRows(const std::string &path, uint32_t page, bool reference = false,
                   const std::function<void(faximage::TFaxUnpackerData &)> &setup = {});

Row RandomRow(std::mt19937 &rng, size_t bytes, int runScale);
Row WhiteRow(size_t bytes);

// Runs a program with an argument vector; returns its exit status and output.
// With stdoutFile, standard output goes there and output gets standard error.
int RunProgram(const std::vector<std::string> &argv, std::string *output = nullptr,
               const std::string &stdoutFile = "");

// PBM (P4) of rows, 1 = black, width in pixels.
void WritePbm(const std::string &path, const std::vector<Row> &rows, uint32_t width);

} // namespace fxtest
