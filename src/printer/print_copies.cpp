/*
 * Prints a photo as a run of spool jobs, one per copy. The image is prepared before the loop, so a
 * bad image fails before the backend is called, and every job gets the same prepared data.
 */
#include "printer/print_copies.h"

#include <algorithm>

#include <fmt/format.h>

#include "imaging/print_image.h"

namespace tavrin::printer {

std::string copy_document_name(std::string_view document_name, std::uint32_t index, std::uint32_t count) {
  if (count <= 1) return std::string(document_name);
  return fmt::format("{} (Copy {}/{})", document_name, index, count);
}

Status print_copies(PrinterBackend& backend, const CopiesRequest& request) {
  const auto prepared = imaging::prepare_print_image(request.image, request.cut_mode, request.placement);
  if (!prepared) return Err{prepared.error()};
  // Raised to 1 before the loop, so that the job names and the number of jobs use the same count.
  const std::uint32_t count = std::max<std::uint32_t>(request.copies, 1);
  for (std::uint32_t index = 1; index <= count; ++index) {
    auto sent = backend.print_photo(request.printer_name, copy_document_name(request.document_name, index, count),
                                    *prepared, request.media);
    if (!sent) return sent;
  }
  return {};
}

}  // namespace tavrin::printer
