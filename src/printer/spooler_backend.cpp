#include "printer/spooler_backend.h"

#include <algorithm>
#include <optional>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "base/logging.h"
#include "base/text.h"

namespace tavrin::printer {
namespace {

using platform::EnumLevel;
using platform::SpoolPrinterEntry;

const base::NamedLogger backend_log{"app_lib::printer::windows"};

// A text the spooler gave that is not valid UTF-8 counts as not given.
std::optional<std::string> valid_text(const std::optional<std::string>& text) {
  if (!text || !base::is_valid_utf8(*text)) return std::nullopt;
  return text;
}

std::vector<model::SystemPrinter> to_system_printers(const std::vector<SpoolPrinterEntry>& entries, EnumLevel level) {
  std::vector<model::SystemPrinter> printers;
  for (const auto& entry : entries) {
    auto name = valid_text(entry.name);
    if (!name) continue;
    model::SystemPrinter printer;
    printer.system_name = std::move(*name);
    printer.is_default = (entry.attributes & platform::printer_attribute::Default) != 0;
    if (level == EnumLevel::Full) {
      printer.driver_name = valid_text(entry.driver);
      printer.port_name = valid_text(entry.port);
      printer.is_online = map_printer_status(entry.status, entry.attributes).is_online;
    } else {
      printer.is_online = true;
    }
    printers.push_back(std::move(printer));
  }
  return printers;
}

}  // namespace

SpoolerPrinterBackend::SpoolerPrinterBackend(std::shared_ptr<platform::SpoolApi> spool) : spool_(std::move(spool)) {}

std::string enumeration_error(std::uint32_t code) {
  return fmt::format("EnumPrintersW (Level 4) failed with error: {}", code);
}

bool is_spooler_unreachable_error(std::string_view error) {
  return error == enumeration_error(platform::spool_code::SpoolerUnreachable);
}

Result<std::vector<model::SystemPrinter>> SpoolerPrinterBackend::enumerate_printers() {
  const auto full = spool_->enumerate(EnumLevel::Full);
  if (full) return to_system_printers(*full, EnumLevel::Full);
  const auto full_error = fmt::format("EnumPrintersW (Level 2) failed with error: {}", full.error().code);
  backend_log->warn("Level 2 printer enumeration failed ({}), attempting Level 4 fallback...", full_error);

  const auto names = spool_->enumerate(EnumLevel::NamesOnly);
  if (!names) return Err{enumeration_error(names.error().code)};
  return to_system_printers(*names, EnumLevel::NamesOnly);
}

Result<PrinterStatusInfo> SpoolerPrinterBackend::query_printer_status(std::string_view printer_name) {
  const auto printer = spool_->open(printer_name);
  if (!printer) {
    return Err{fmt::format("Failed to open printer '{}' for status query. Win32 error: {}", printer_name,
                           printer.error().code)};
  }
  const auto words = (*printer)->get_status();
  if (!words) return Err{fmt::format("GetPrinterW failed with error: {}", words.error().code)};
  return map_printer_status(words->status, words->attributes);
}

Status SpoolerPrinterBackend::print_raw(std::string_view printer_name, std::string_view doc_name,
                                        std::span<const std::uint8_t> data) {
  return print_photo(printer_name, doc_name, data, {});
}

// Every error code below is taken from the failed call before any clean-up (abort, or the close
// when `printer` goes out of scope) can replace it.
Status SpoolerPrinterBackend::print_photo(std::string_view printer_name, std::string_view doc_name,
                                          std::span<const std::uint8_t> data, std::string_view media) {
  const auto opened = spool_->open(printer_name);
  if (!opened) {
    return Err{fmt::format("Failed to open printer '{}'. Win32 error: {}", printer_name, opened.error().code)};
  }
  platform::SpoolPrinter& printer = **opened;

  const auto job_id = printer.start_doc(doc_name, platform::RawDatatype, media);
  if (!job_id) {
    // Nothing was started, so there is nothing to withdraw.
    return Err{fmt::format("StartDocPrinterW failed for '{}'. Win32 error: {}", printer_name, job_id.error().code)};
  }

  if (const auto page = printer.start_page(); !page) {
    const auto code = page.error().code;
    (void)printer.abort();
    return Err{fmt::format("StartPagePrinter failed for '{}'. Win32 error: {}", printer_name, code)};
  }

  std::size_t written = 0;
  while (written < data.size()) {
    const auto chunk = data.subspan(written, std::min(RawChunkSize, data.size() - written));
    const auto took = printer.write(chunk);
    if (!took || *took < chunk.size()) {
      // A short write is a failure of its own: the rest is not retried, and the call itself left
      // no code, so it counts as a write fault.
      const auto code = took ? platform::spool_code::WriteFault : took.error().code;
      (void)printer.abort();
      return Err{fmt::format("WritePrinter failed at offset {}. Win32 error: {}", written, code)};
    }
    written += chunk.size();
  }

  (void)printer.end_page();
  // Ending the document hands the job over to the spooler; when that fails the printer never
  // receives it, so the job is withdrawn and the failure reported instead of a success.
  if (const auto ended = printer.end_doc(); !ended) {
    const auto code = ended.error().code;
    (void)printer.abort();
    return Err{fmt::format("EndDocPrinter failed for '{}'. Win32 error: {}", printer_name, code)};
  }

  backend_log->info("Successfully spooled {} bytes to Windows printer '{}' (Job ID: {})", written, printer_name,
                    *job_id);
  return {};
}

}  // namespace tavrin::printer
