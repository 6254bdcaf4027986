/*
 * Builds the program's printer manager in one call, wrapping the system's spool API in a backend
 * the manager shares.
 */
#include "printer/printer_manager.h"

#include "platform/spool_api.h"
#include "printer/spooler_backend.h"

namespace tavrin::printer {

std::shared_ptr<PrinterManager> make_system_printer_manager() {
  return std::make_shared<PrinterManager>(std::make_shared<SpoolerPrinterBackend>(platform::make_system_spool_api()));
}

}  // namespace tavrin::printer
