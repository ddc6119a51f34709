// The files around a cover template: names found without regard to letter
// case, the .DES description, and the names of new cover pages.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace coverdesign {

// The existing file at path, its folder searched without regard to the
// name's letter case; nothing when there is none.
std::optional<std::string> FindTemplateFile(const std::string &path);

// path with its file name in the letter case of an existing file, else as given.
std::string ExistingSpelling(const std::string &path);

// The file beside path with the extension changed to extension (with its
// dot): an existing spelling in any letter case, else the name as given.
std::string SiblingFile(const std::string &path, const std::string &extension);

// At most maxBytes of the file at path (found as FindTemplateFile does);
// nothing when it is missing or cannot be read.
std::optional<std::string> ReadTemplateBytes(const std::string &path, size_t maxBytes);

// The description's first line, "" when the file is missing or empty.
std::string ReadDescription(const std::string &path);
// Replaces the file (an existing spelling in any case) atomically with text's
// first line and CR LF. Throws platform::EInOutError and keeps the old file.
void WriteDescription(const std::string &path, const std::string &text);

// SEND/COV + "%5.5d" + .QFF in the program folder, reserved by creating it
// empty and exclusively. Throws when the folder refuses or every name is taken.
std::string NextCoverFileName();

} // namespace coverdesign
