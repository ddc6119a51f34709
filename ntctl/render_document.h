// A printed document as the fax queue takes it (PDF, PostScript or TIFF)
// rendered into a QFF, with the render options the link's ticket gives.
#pragma once

#include <functional>
#include <string>

#include "ntctl/render.h"
#include "printlink/driver_message.h"

namespace ntctl {

// The paper and resolution the link's ticket carries, as render options.
TRenderOptions RenderOptionsOf(const printlink::TDocTicket &ticket);

// Renders the document at documentPath into a new QFF at qffPath with
// RenderToQff; a TIFF is first turned into a PDF of all its pages beside
// qffPath (by tiff2pdf), a picture into a PDF of one page (by CUPS's
// imagetopdf), both run as Ghostscript is. watch gets each of them while it
// runs.
TRenderResult RenderDocument(const std::string &documentPath, const TRenderOptions &options,
                             const std::string &qffPath, const THelperWatch &watch = {});

} // namespace ntctl
