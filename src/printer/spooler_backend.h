#pragma once

// The printing backend on the system's print spooler (the SpoolApi of the platform layer).

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/spool_api.h"
#include "printer/printer_manager.h"

namespace tavrin::printer {

// RAW data goes to the spooler in pieces of at most this many bytes, straight from the caller's
// buffer.
inline constexpr std::size_t RawChunkSize = 65'536;

// The enumeration's error once both listings failed, with the code of the names-only one.
std::string enumeration_error(std::uint32_t code);
// Whether an enumeration error says that the print system could not be reached at all.
bool is_spooler_unreachable_error(std::string_view error);

// Keeps nothing between calls: every call opens and releases its own printer, so concurrent calls
// are independent. Failures are returned, never logged or retried here.
class SpoolerPrinterBackend final : public PrinterBackend {
 public:
  explicit SpoolerPrinterBackend(std::shared_ptr<platform::SpoolApi> spool);

  // The full listing; when it fails, the names-only listing (those printers count as online).
  Result<std::vector<model::SystemPrinter>> enumerate_printers() override;
  Result<PrinterStatusInfo> query_printer_status(std::string_view printer_name) override;
  Status print_raw(std::string_view printer_name, std::string_view doc_name,
                   std::span<const std::uint8_t> data) override;
  Status print_photo(std::string_view printer_name, std::string_view doc_name, std::span<const std::uint8_t> data,
                     std::string_view media) override;

 private:
  std::shared_ptr<platform::SpoolApi> spool_;
};

}  // namespace tavrin::printer
