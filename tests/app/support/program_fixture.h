// The opening of the program's test fixtures: an empty program folder,
// settings not yet read, and questions nobody scripted counted as failures.
#pragma once

#include <string>

namespace platform {
class TScriptedMessageService;
}

namespace qvtest {

// Forgets the settings read, so the next LoadSettings (or start) reads QV.INI.
void ForgetSettings();

// Empties the program folder and forgets the settings, as before a first
// start; with ini, QV.INI then holds it (say, a port chosen before, so a start
// asks nothing). Gives the folder, ending in '/'.
std::string FreshProgramFolder(const std::string &ini = "");

// A question the test did not script fails the test and is answered No.
void FailOnUnscripted(platform::TScriptedMessageService &messages);

} // namespace qvtest
