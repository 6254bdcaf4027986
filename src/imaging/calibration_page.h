#pragma once

// The calibration page the operator prints from the printers tab: frame, colour bands, swatches, grey
// ramp, cut guide and a footer naming the printer, the time and the cut mode.

#include <string>
#include <string_view>

#include "imaging/print_image.h"
#include "imaging/raster.h"
#include "model/enums.h"

namespace tavrin::imaging {

// The calibration page for a printer, prepared like a photo.
Result<Bytes> render_test_pattern(std::string_view printer_name, model::CutMode cut_mode);

// A 2x6 strip page for the 2-strip cut, else a 4x6 page, portrait at 300 DPI. `time_text` is written
// as it is.
Raster draw_calibration_page(std::string_view printer_name, model::CutMode cut_mode, std::string_view time_text);

// The printer line's upper-casing: ASCII letters, and the lower-case characters whose capital form
// is made of font letters (German sharp s to "SS", the "fi" ligature to "FI" ...). Other characters
// stay as they are: the font has no glyph for them either way.
std::string upper_case_for_font(std::string_view text);

}  // namespace tavrin::imaging
