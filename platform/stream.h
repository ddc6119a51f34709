// Readable byte streams (files and memory) for the line reader and the image
// readers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace platform {

// A readable byte source with a size and a position: what the line reader and
// the image readers take. Failures throw EInOutError.
class TStream {
public:
  virtual ~TStream() = default;
  TStream() = default;
  TStream(const TStream &) = delete;
  TStream &operator=(const TStream &) = delete;

  // Reads up to count bytes at the position and advances it; gives the number
  // read, fewer than count only at the end (0 there).
  virtual std::size_t Read(void *buffer, std::size_t count) = 0;
  virtual std::int64_t Size() const = 0;
  virtual std::int64_t Position() const = 0;
  // Moves the position; beyond the end reads give 0. Negative: EInOutError.
  virtual void SetPosition(std::int64_t position) = 0;
};

// A file opened for reading. Throws EInOutError "Cannot open file "<path>". <reason>"
// when it cannot be opened.
class TFileStream : public TStream {
public:
  explicit TFileStream(const std::string &path);
  ~TFileStream() override;

  std::size_t Read(void *buffer, std::size_t count) override;
  std::int64_t Size() const override;
  std::int64_t Position() const override { return position_; }
  void SetPosition(std::int64_t position) override;
  const std::string &FileName() const { return path_; }

private:
  std::string path_;
  int fd_ = -1;
  std::int64_t position_ = 0;
};

// Bytes held in memory (a copy of the data given).
class TMemoryStream : public TStream {
public:
  explicit TMemoryStream(std::string data) : data_(std::move(data)) {}

  std::size_t Read(void *buffer, std::size_t count) override;
  std::int64_t Size() const override { return static_cast<std::int64_t>(data_.size()); }
  std::int64_t Position() const override { return position_; }
  void SetPosition(std::int64_t position) override;

private:
  std::string data_;
  std::int64_t position_ = 0;
};

} // namespace platform
