#pragma once

// The RAW road of a print: the photo prepared once, then one spool job per copy.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "base/result.h"
#include "imaging/placement.h"
#include "model/enums.h"
#include "printer/printer_manager.h"

namespace tavrin::printer {

struct CopiesRequest {
  std::string_view printer_name;  // the system's name of the printer
  std::string_view document_name;
  std::span<const std::uint8_t> image;  // JPEG or PNG as uploaded
  model::CutMode cut_mode = model::CutMode::None;
  std::uint32_t copies = 1;  // 0 prints one
  // Applied to the image itself here: a RAW job has no other way to carry them.
  imaging::ScaleOffset placement;
  // The standard media name of the page the photo fills; empty for the printer's default.
  std::string_view media;
};

// The spool job's name of copy `index` (from 1) of `count`: the document name itself for a single
// copy, "{} (Copy {}/{})" from two copies on.
std::string copy_document_name(std::string_view document_name, std::uint32_t index, std::uint32_t count);

// Prepares the image once (its error prints nothing) and sends the same JPEG once per copy, in
// order. The first refused copy ends the print with its error; copies sent before it stay queued.
// Blocks until the last copy is spooled.
Status print_copies(PrinterBackend& backend, const CopiesRequest& request);

}  // namespace tavrin::printer
