// Jobs the fax backend held because the user's controller did not run or did
// not answer: the controller releases its user's ones once its link is up.
#pragma once

#include <string>
#include <vector>

namespace ntctl {

// Releases the calling user's jobs on queue that are held with a status
// message containing one of heldTexts, through the CUPS server libcups finds
// ($CUPS_SERVER). Returns how many were released; 0 when there is no server.
int ReleaseHeldFaxJobs(const std::string &queue, const std::vector<std::string> &heldTexts);

// What the backend holds jobs with, now and in earlier versions.
std::vector<std::string> FaxHeldTexts();

} // namespace ntctl
