#pragma once

// The print spooler as the printing backend sees it: enumerate the printers, open one, read its
// status and attribute words, and spool a RAW document through start / write / end calls. The
// shape follows the spooler the backend was written for, so its rules (error texts with the code
// of the failed call, the enumeration fallback, chunked writes, abort and close) are written once
// and tested on the fake; each platform supplies an implementation that speaks these words.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace tavrin::platform {

// The code that a failed call leaves, read when the call fails (never after a clean-up call).
struct SpoolError {
  std::uint32_t code = 0;
  bool operator==(const SpoolError&) const = default;
};

template <class T>
using SpoolResult = Result<T, SpoolError>;
using SpoolStatus = Result<void, SpoolError>;

// Codes with the numbers the error texts expect.
namespace spool_code {
inline constexpr std::uint32_t AccessDenied = 5;
inline constexpr std::uint32_t NotReady = 21;  // the printer accepts no jobs
inline constexpr std::uint32_t WriteFault = 29;
inline constexpr std::uint32_t GeneralFailure = 31;
inline constexpr std::uint32_t NotSupported = 50;
inline constexpr std::uint32_t InvalidParameter = 87;
inline constexpr std::uint32_t Busy = 170;
inline constexpr std::uint32_t SpoolerUnreachable = 1722;
inline constexpr std::uint32_t UnknownPrinter = 1801;
inline constexpr std::uint32_t InvalidDatatype = 1804;
}  // namespace spool_code

// Bits of a printer's status word.
namespace printer_status {
inline constexpr std::uint32_t Paused = 0x1;
inline constexpr std::uint32_t Error = 0x2;
inline constexpr std::uint32_t PendingDeletion = 0x4;
inline constexpr std::uint32_t PaperJam = 0x8;
inline constexpr std::uint32_t PaperOut = 0x10;
inline constexpr std::uint32_t ManualFeed = 0x20;
inline constexpr std::uint32_t PaperProblem = 0x40;
inline constexpr std::uint32_t Offline = 0x80;
inline constexpr std::uint32_t IoActive = 0x100;
inline constexpr std::uint32_t Busy = 0x200;
inline constexpr std::uint32_t Printing = 0x400;
inline constexpr std::uint32_t OutputBinFull = 0x800;
inline constexpr std::uint32_t NotAvailable = 0x1000;
inline constexpr std::uint32_t Waiting = 0x2000;
inline constexpr std::uint32_t Processing = 0x4000;
inline constexpr std::uint32_t Initializing = 0x8000;
inline constexpr std::uint32_t WarmingUp = 0x10000;
inline constexpr std::uint32_t TonerLow = 0x20000;
inline constexpr std::uint32_t NoToner = 0x40000;
inline constexpr std::uint32_t PagePunt = 0x80000;
inline constexpr std::uint32_t UserIntervention = 0x100000;
inline constexpr std::uint32_t OutOfMemory = 0x200000;
inline constexpr std::uint32_t DoorOpen = 0x400000;
inline constexpr std::uint32_t PowerSave = 0x1000000;
}  // namespace printer_status

// Bits of a printer's attribute word (a different word from the status: WorkOffline and the
// status bit Printing share a value).
namespace printer_attribute {
inline constexpr std::uint32_t Default = 0x4;
inline constexpr std::uint32_t WorkOffline = 0x400;
}  // namespace printer_attribute

// The RAW datatype: the bytes go to the device untouched, unless the printer has a driver that
// renders them (on CUPS a picture is submitted with its own type, see the CUPS implementation).
inline constexpr std::string_view RawDatatype = "RAW";

enum class EnumLevel : std::uint8_t {
  Full = 2,       // name, driver, port, status and attributes
  NamesOnly = 4,  // name and attributes
};

// One enumerated printer. Texts are as the spooler gave them, not yet checked as UTF-8; an
// absent text is one the spooler did not give.
struct SpoolPrinterEntry {
  std::optional<std::string> name;
  std::optional<std::string> driver;
  std::optional<std::string> port;  // the device URI, without credentials
  std::uint32_t status = 0;
  std::uint32_t attributes = 0;
};

struct StatusWords {
  std::uint32_t status = 0;
  std::uint32_t attributes = 0;
  bool operator==(const StatusWords&) const = default;
};

// One open printer. Destroying it closes it; a started document that was neither ended nor
// aborted is withdrawn then.
class SpoolPrinter {
 public:
  virtual ~SpoolPrinter() = default;

  virtual SpoolResult<StatusWords> get_status() = 0;
  // Starts one document; the result is the spool job id (never 0). `media` is a standard media name
  // for the page the document is to fill, or empty for the printer's default.
  virtual SpoolResult<std::uint32_t> start_doc(std::string_view doc_name, std::string_view datatype,
                                               std::string_view media) = 0;
  virtual SpoolStatus start_page() = 0;
  // Hands one chunk to the spooler; the result is the number of bytes it took.
  virtual SpoolResult<std::size_t> write(std::span<const std::uint8_t> chunk) = 0;
  virtual SpoolStatus end_page() = 0;
  virtual SpoolStatus end_doc() = 0;
  // Withdraws the started document.
  virtual SpoolStatus abort() = 0;
};

// Calls may come from several threads at once; each open printer is used by one thread.
class SpoolApi {
 public:
  virtual ~SpoolApi() = default;

  // The printers in the spooler's order; no printers is an empty list, not an error.
  virtual SpoolResult<std::vector<SpoolPrinterEntry>> enumerate(EnumLevel level) = 0;
  virtual SpoolResult<std::unique_ptr<SpoolPrinter>> open(std::string_view name) = 0;
};

// The system's spooler (CUPS on Linux), reached through the client library's default server.
std::shared_ptr<SpoolApi> make_system_spool_api();

}  // namespace tavrin::platform
