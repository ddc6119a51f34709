#pragma once

namespace faximage {

// Error codes of the image layer; each has its text in the error string table.
constexpr int ecFileNotFound = -2;
constexpr int ecInvalidHandle = -6;
constexpr int ecOutOfMemory = -8;
constexpr int ecReadPastEof = -100;
constexpr int ecDiskFull = -101;
constexpr int ecBadArgument = -1002;
constexpr int ecGotQuitMessage = -1003;
constexpr int ecNotQffFile = -8001;
constexpr int ecUserAbort = -8003;
constexpr int ecCreateBitmapFailed = -8005;
constexpr int ecBmpTooTall = -8054;

} // namespace faximage
