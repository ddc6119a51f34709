// The captioned panel most forms are laid out on, under the names the
// program's forms use.
#pragma once

#include "platform/qt/graphic_panel.h"

namespace app {

using platform::bsNone;
using platform::bsSingle;
using platform::bvLowered;
using platform::bvNone;
using platform::bvRaised;
using platform::DrawBevelFrame;
using platform::taCenter;
using platform::taLeftJustify;
using platform::TAlignment;
using platform::taRightJustify;
using platform::TBevelRect;
using platform::TBorderStyle;
using platform::TGraphicPanel;
using platform::TPanelBevel;

} // namespace app
