// PCX input through its reader and the converter core.
#include "faximage/pcx_reader.h"
#include "tests/fuzz/image_fuzz_common.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  qvfuzz::ConvertImage(data, size, "in.pcx", faximage::NewPcxConverter, faximage::FreePcxConverter);
  return 0;
}
