// Checked reading of a QFF file's page chain and joining of QFF files (cover
// and body) into one fax.
#pragma once

#include "faximage/qff_format.h"

#include <cstdint>
#include <string>

namespace faximage {

// A QFF file opened read-only whose page chain was checked against its size:
// the first page starts at or after the file header, every page header and its
// data lie inside the file, and there are as many pages as the header counts.
// Pages occupy [FirstPage, End); bytes after End are not part of the fax.
class TQffPageSource {
public:
  TQffPageSource() = default;
  TQffPageSource(const TQffPageSource &) = delete;
  TQffPageSource &operator=(const TQffPageSource &) = delete;
  ~TQffPageSource();

  // 0, ecNotQffFile for a bad signature or a broken chain, or the open/read error.
  int Open(const std::string &fileName);
  // When Open found the chain broken, where: "page 2 of 3 runs past the end of the
  // file" and the like; empty otherwise.
  const std::string &Damage() const { return damage_; }

  const TQffFileHeader &Header() const { return header_; }
  uint64_t FirstPage() const { return header_.FirstPageOffset; }
  uint64_t End() const { return end_; }

  // Appends bytes [from, End) to outFd: from 0 for a whole file with its header,
  // FirstPage() for the pages alone. 0, or the read or write error code.
  int AppendTo(int outFd, uint64_t from) const;

private:
  int fd_ = -1;
  TQffFileHeader header_;
  uint64_t end_ = 0;
  std::string damage_;
};

// Writes Dest as the pages of Cover followed by the pages of Body, under
// Cover's file header with the summed page count. False when a source is
// missing or fails its checks, when Dest is one of the sources (by name or
// identity; nothing is written then), when the pages would number more than
// 65535, or when writing fails (Dest is removed). A failure of Body's checks
// leaves Dest holding the cover alone. Failure to create Dest throws
// platform::EInOutError. On false Why (when given) gets the file at fault and the
// reason, as "file: reason".
bool JoinQffFiles(const std::string &Dest, const std::string &Cover, const std::string &Body,
                  std::string *Why = nullptr);

// True when page 1 of both files has the same resolution. A file the unpacker
// cannot read throws its EQFXException.
bool SameFaxResolution(const std::string &FileA, const std::string &FileB);

} // namespace faximage
