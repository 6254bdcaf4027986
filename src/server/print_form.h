#pragma once

// How the upload's form parts are understood: which part is the photo, which option a part
// carries, and how the option texts read, with the settings' defaults for what is left out.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/enums.h"
#include "model/records.h"
#include "server/multipart.h"

namespace tavrin::server::handlers {

inline constexpr std::string_view DefaultJobFileName = "print_job.jpg";

struct PrintRequestForm {
  std::optional<std::vector<std::uint8_t>> photo;
  std::string filename{DefaultJobFileName};
  // Option texts as received; the last part of each kind wins, an empty one too.
  std::optional<std::string> copies;
  std::optional<std::string> cut_mode;
  std::optional<std::string> scale;
  std::optional<std::string> x_offset;
  std::optional<std::string> y_offset;
  // Trimmed, never empty: a blank part leaves the earlier value.
  std::optional<std::string> target_printer;
  std::optional<std::string> paper_size;
};

enum class PartRole { Photo, Copies, CutMode, Scale, XOffset, YOffset, TargetPrinter, PaperSize, Ignored };

// Names are compared exactly. A part carrying a file name is the photo while none is held yet.
PartRole classify_part(const PartHeaders& part, bool has_photo);

// A photo part's file name, when not blank, names the job (before its bytes are read).
void take_photo_name(PrintRequestForm& form, const PartHeaders& part);

// Stores an option part's text by the replacement rules of its kind.
void apply_option(PrintRequestForm& form, PartRole role, std::string text);

// Trimmed, optional "+", ASCII digits, at most 4294967295.
std::optional<std::uint32_t> parse_copies(std::string_view text);
// Trimmed decimal with optional sign, point and exponent, or inf, infinity, nan in any case.
std::optional<float> parse_float(std::string_view text);

struct PrintDefaults {
  std::uint32_t default_copies = 1;
  model::CutMode auto_cut_mode = model::CutMode::None;
};

// The pending job for a form whose photo has been checked.
model::PrintJob build_print_job(const PrintRequestForm& form, std::string client_address,
                                const PrintDefaults& defaults);

}  // namespace tavrin::server::handlers
