// The opening of the program's test fixtures: an empty program folder and
// settings not yet read (the services they stand in for: fake_services.h).
#pragma once

#include <string>

namespace qvtest {

// Forgets the settings read, so the next LoadSettings (or start) reads QV.INI.
void ForgetSettings();

// Empties the program folder and forgets the settings, as before a first
// start; with ini, QV.INI then holds it (say, a port chosen before, so a start
// asks nothing). Gives the folder, ending in '/'.
std::string FreshProgramFolder(const std::string &ini = "");

} // namespace qvtest
