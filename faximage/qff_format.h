// The QFF fax file layout: file header, page headers and the line records
// that hold Modified Huffman coded rows.
#pragma once

#include <array>
#include <cstdint>
#include <ctime>
#include <memory>
#include <string>

namespace faximage {

constexpr int qffFileHeaderSize = 64;
constexpr int qffPageHeaderSize = 16;
constexpr uint32_t qffFirstPageOffset = 64;
constexpr int qffStationIdMax = 20;
// Longest line record a reader accepts; the writer never makes longer ones.
constexpr int qffMaxRecord = 4096;

constexpr uint16_t pfHighRes = 1;
constexpr uint16_t pfWide = 2;
constexpr uint16_t pfLineRecords = 4;

// Densities of a page's pixels: across, and down at fine and standard resolution.
constexpr double qffDotsPerInch = 204;
constexpr double qffFineLinesPerInch = 196;
constexpr double qffStandardLinesPerInch = 98;

struct TQffFileHeader {
  std::array<uint8_t, 6> Signature{};
  uint32_t DateTime = 0;
  uint8_t StationIdLen = 0;
  std::array<char, qffStationIdMax> StationId{};
  uint16_t PageCount = 0;
  uint32_t FirstPageOffset = 0;
};

struct TQffPageHeader {
  uint32_t DataLength = 0;
  uint16_t Flags = 0;
};

extern const std::array<uint8_t, 6> qffSignature;

// Field by field, little-endian; reserved bytes are written as zero.
std::array<uint8_t, qffFileHeaderSize> PackFileHeader(const TQffFileHeader &header);
TQffFileHeader UnpackFileHeader(const uint8_t *bytes);
std::array<uint8_t, qffPageHeaderSize> PackPageHeader(const TQffPageHeader &header);
TQffPageHeader UnpackPageHeader(const uint8_t *bytes);

bool HasQffSignature(const TQffFileHeader &header);

// The station ID as stored: the length byte counts, anything above 20 counts as 20.
std::string StationIdOf(const TQffFileHeader &header);
// Cuts at 20 bytes on a UTF-8 character boundary and pads with blanks.
void PutStationId(TQffFileHeader &header, const std::string &id);

// DOS packed local date/time; 0 when the year lies outside 1980..2099.
uint32_t DosDateTime(const std::tm &local);
uint32_t DosDateTimeNow();

bool IsQffFile(const std::string &fileName);
int ReadQffHeader(const std::string &fileName, TQffFileHeader &header);
int ReadQffPageHeader(const std::string &fileName, int pageNumber, TQffPageHeader &pageHeader);

// Shared by the readers above and the unpacker, which keeps its file open.
class QffReadFile {
public:
  QffReadFile() = default;
  QffReadFile(const QffReadFile &) = delete;
  QffReadFile &operator=(const QffReadFile &) = delete;
  ~QffReadFile();
  int Open(const std::string &fileName);
  // Reads exactly count bytes: ecReadPastEof when the file ends first.
  int ReadExact(void *dest, size_t count);
  // Reads up to count bytes; returns the count read or a negative code.
  long long ReadSome(void *dest, size_t count);
  int Seek(uint64_t position);
  // Bytes from the position to the end of the file (0 when unknown).
  uint64_t BytesLeft() const;
  int ReadHeader(TQffFileHeader &header);
  // Positions the file after page pageNumber's header (1-based) and returns it;
  // ecNotQffFile above the page count.
  int FindPage(const TQffFileHeader &header, int pageNumber, TQffPageHeader &pageHeader);

private:
  long long ReadFile(uint8_t *dest, size_t count);

  int fd_ = -1;
  uint64_t pos_ = 0; // where the next read starts
  // The file from aheadAt_ on, read whole by the first small read there: the
  // headers and a page of a usual fax come in one call.
  std::unique_ptr<uint8_t[]> ahead_;
  uint64_t aheadAt_ = 0;
  size_t aheadLen_ = 0;
};

} // namespace faximage
