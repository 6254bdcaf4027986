#pragma once

// The printing backend as the rest of the program reaches it, and the one manager that carries
// it. The composition root owns the manager and hands it to the print routine and the status
// monitor.

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.h"
#include "model/records.h"
#include "printer/status_mapping.h"

namespace tavrin::printer {

// Everything that talks to the system's print spooler. Called from several threads at once (the
// status monitor and a print job may overlap), so an implementation must allow concurrent calls.
// Each call blocks for as long as the spooler takes; failures are English texts for the UI.
class PrinterBackend {
 public:
  virtual ~PrinterBackend() = default;

  virtual Result<std::vector<model::SystemPrinter>> enumerate_printers() = 0;
  virtual Result<PrinterStatusInfo> query_printer_status(std::string_view printer_name) = 0;
  // Sends the bytes to the printer as one RAW spool job; the data stays the caller's.
  virtual Status print_raw(std::string_view printer_name, std::string_view doc_name,
                           std::span<const std::uint8_t> data) = 0;
  // The same for a prepared photo that is to fill a page of `media` (a standard media name; empty
  // for the printer's default). A backend whose spooler takes no media name sends it as print_raw.
  virtual Status print_photo(std::string_view printer_name, std::string_view doc_name,
                             std::span<const std::uint8_t> data, std::string_view media) {
    static_cast<void>(media);
    return print_raw(printer_name, doc_name, data);
  }
};

// Built once at start-up and never changed, so it needs no lock.
class PrinterManager {
 public:
  explicit PrinterManager(std::shared_ptr<PrinterBackend> backend_in) : backend(std::move(backend_in)) {}

  const std::shared_ptr<PrinterBackend> backend;
  // Printing goes through the external spooler program when it is found, RAW otherwise.
  const bool prefer_spooler_helper = true;
};

// The manager over the system's spooler: the composition root's one call.
std::shared_ptr<PrinterManager> make_system_printer_manager();

}  // namespace tavrin::printer
