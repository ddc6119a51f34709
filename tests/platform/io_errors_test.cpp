// errno values to run-time file error codes.
#include "platform/io_errors.h"

#include <cerrno>
#include <gtest/gtest.h>

using platform::IoCodeFromErrno;
using platform::IoDirection;

// Several errno values share one code: ENOENT, ENXIO and ENODEV all give 2, and ENOSPC, EDQUOT and
// EFBIG all give 101.
TEST(IoCodeFromErrno, MapsEveryListedErrno) {
  struct Case {
    int err;
    int code;
  } cases[] = {{ENOENT, 2},       {ENXIO, 2},   {ENODEV, 2},   {ENOTDIR, 3},  {ELOOP, 3},
               {ENAMETOOLONG, 3}, {EMFILE, 4},  {ENFILE, 4},   {EACCES, 5},   {EPERM, 5},
               {EISDIR, 5},       {EBADF, 6},   {ENOMEM, 8},   {ENOSPC, 101}, {EDQUOT, 101},
               {EFBIG, 101},      {EROFS, 150}, {EINVAL, 162}, {EAGAIN, 162}};
  for (const auto &c : cases)
    EXPECT_EQ(IoCodeFromErrno(c.err), c.code) << "errno " << c.err;
}

// Only EIO depends on the direction: it gives 161 for a read, 160 for a write, and 154 when no
// direction is passed.
TEST(IoCodeFromErrno, IoErrorDependsOnDirection) {
  EXPECT_EQ(IoCodeFromErrno(EIO, IoDirection::Read), 161);
  EXPECT_EQ(IoCodeFromErrno(EIO, IoDirection::Write), 160);
  EXPECT_EQ(IoCodeFromErrno(EIO), 154);
}
