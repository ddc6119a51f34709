// Profile files: load, list, read every key, edit and write back, read again.
#include "platform/exceptions.h"
#include "platform/ini_file.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::string path = qvfuzz::WriteInput(data, size, "QV.INI");
  try {
    platform::TMemIniFile ini(path);
    std::vector<std::pair<std::string, std::string>> seen;
    for (const std::string &section : ini.ReadSections())
      for (const std::string &key : ini.ReadSection(section)) {
        seen.emplace_back(section, key);
        std::string value = ini.ReadString(section, key, "");
        ini.ReadInteger(section, key, 0);
        // A value read and written back reads the same.
        try {
          ini.WriteString(section, key, value);
        } catch (const platform::EIniFileException &) {
          continue; // names that could not be read back are refused
        }
        if (ini.ReadString(section, key, "") != value)
          __builtin_trap();
      }
    ini.WriteString("Fuzz", "Key", " value ");
    ini.UpdateFile();
    platform::TMemIniFile again(path);
    if (again.ReadString("Fuzz", "Key", "") != " value ")
      __builtin_trap();
  } catch (const platform::Exception &) {
  }
  return 0;
}
