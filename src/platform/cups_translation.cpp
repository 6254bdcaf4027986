/*
 * Translates what a CUPS queue reports into status bits, attribute bits and spool codes, with two
 * text helpers for URIs and queue names. For a queue, each reason loses its severity suffix, is
 * looked up in a fixed table and adds its bit to the status word. The functions share only
 * constant tables, so they can be called in any order.
 */
#include "platform/cups_translation.h"

#include <algorithm>
#include <array>
#include <utility>

namespace tavrin::platform::cups {
namespace {

// Several keywords may share one bit, so a status word cannot be turned back into the reasons
// behind it.
struct ReasonBit {
  std::string_view keyword;
  std::uint32_t bit;
};

// Keywords without their severity suffix. A backend reports the same condition as -error,
// -warning or -report depending on how sure it is (offline is usually "offline-report"), so the
// suffix does not decide whether the condition holds.
constexpr std::array ReasonBits = {
    ReasonBit{"media-empty", printer_status::PaperOut},
    ReasonBit{"media-needed", printer_status::PaperOut},
    ReasonBit{"media-jam", printer_status::PaperJam},
    ReasonBit{"input-tray-missing", printer_status::PaperProblem},
    ReasonBit{"input-manual-input-request", printer_status::ManualFeed},
    ReasonBit{"door-open", printer_status::DoorOpen},
    ReasonBit{"cover-open", printer_status::DoorOpen},
    ReasonBit{"interlock-open", printer_status::DoorOpen},
    ReasonBit{"marker-supply-empty", printer_status::NoToner},
    ReasonBit{"toner-empty", printer_status::NoToner},
    ReasonBit{"marker-supply-low", printer_status::TonerLow},
    ReasonBit{"toner-low", printer_status::TonerLow},
    ReasonBit{"offline", printer_status::Offline},
    ReasonBit{"shutdown", printer_status::NotAvailable},
    ReasonBit{"timed-out", printer_status::NotAvailable},
    ReasonBit{"output-area-full", printer_status::OutputBinFull},
    ReasonBit{"spool-area-full", printer_status::OutOfMemory},
    ReasonBit{"paused", printer_status::Paused},
};

constexpr std::array<std::string_view, 3> SeveritySuffixes = {"-error", "-warning", "-report"};

// Returns views into `reason`, which must outlive them. "media-jam-error" gives "media-jam" and
// "-error"; "door-open" comes back whole with an empty suffix. The strict size test leaves a bare
// "-error" whole, so the keyword is never empty because of a cut.
std::pair<std::string_view, std::string_view> split_severity(std::string_view reason) {
  for (const auto suffix : SeveritySuffixes) {
    if (reason.size() > suffix.size() && reason.ends_with(suffix)) {
      return {reason.substr(0, reason.size() - suffix.size()), suffix};
    }
  }
  return {reason, {}};
}

}  // namespace

// Bits accumulate: a stopped queue with the reasons "offline-report" and "xyz-error" ends up with
// Paused, Offline and Error.
StatusWords translate_queue_facts(const QueueFacts& facts) {
  StatusWords words;
  if (facts.state == StateProcessing) words.status |= printer_status::Printing;
  // A stopped queue holds its jobs until it is enabled again: the spooler's "paused".
  if (facts.state == StateStopped) words.status |= printer_status::Paused;

  for (const auto& reason : facts.reasons) {
    const auto [keyword, severity] = split_severity(reason);
    const auto known = std::find_if(ReasonBits.begin(), ReasonBits.end(),
                                    [&, name = keyword](const ReasonBit& entry) { return entry.keyword == name; });
    if (known != ReasonBits.end()) {
      // A known keyword sets its bit whatever its severity. An unknown one counts only with
      // "-error"; with another suffix or none it is ignored.
      words.status |= known->bit;
    } else if (severity == "-error") {
      // A condition we have no word for that still stops the printer.
      words.status |= printer_status::Error;
    }
  }

  // Refusing jobs is an attribute and leaves the status word alone, so a queue can be printing and
  // refuse new jobs at the same time.
  if (!facts.accepting_jobs) words.attributes |= printer_attribute::WorkOffline;
  if (facts.is_default) words.attributes |= printer_attribute::Default;
  return words;
}

// Meant for failed requests: a success status is not listed, so it would also come out as
// GeneralFailure. Several statuses share a code, so the exact cause is lost here.
std::uint32_t spool_code_for_ipp_status(int ipp_status) {
  switch (ipp_status) {
    case 0x0400: return spool_code::InvalidParameter;    // bad-request
    case 0x0401:                                         // forbidden
    case 0x0402:                                         // not-authenticated
    case 0x0403:                                         // not-authorized
    case 0x1000:                                         // authentication canceled
    case 0x1001: return spool_code::AccessDenied;        // secure connection failed
    case 0x0404: return spool_code::NotSupported;        // not-possible
    case 0x0406:                                         // not-found
    case 0x0407: return spool_code::UnknownPrinter;      // gone
    case 0x040A: return spool_code::InvalidDatatype;     // document-format-not-supported
    case 0x0502: return spool_code::SpoolerUnreachable;  // service-unavailable
    case 0x0506:                                         // not-accepting-jobs
    case 0x050A: return spool_code::NotReady;            // printer-is-deactivated
    case 0x0507:                                         // busy
    case 0x050B: return spool_code::Busy;                // too-many-jobs
    default: return spool_code::GeneralFailure;
  }
}

std::string strip_uri_credentials(std::string_view uri) {
  const auto scheme_end = uri.find("://");
  if (scheme_end == std::string_view::npos) return std::string(uri);
  const auto authority_begin = scheme_end + 3;
  // Without a path, query or fragment the search gives npos, which min turns into the end of the
  // text. Looking for '@' only inside the authority leaves one in the path alone.
  const auto authority_end = std::min(uri.find_first_of("/?#", authority_begin), uri.size());
  const auto authority = uri.substr(authority_begin, authority_end - authority_begin);
  // User information ends at the authority's last '@' (an '@' inside it is percent-encoded).
  const auto at = authority.rfind('@');
  if (at == std::string_view::npos) return std::string(uri);
  std::string stripped(uri.substr(0, authority_begin));
  stripped += uri.substr(authority_begin + at + 1);
  return stripped;
}

bool is_valid_queue_name(std::string_view name) {
  // The limit counts bytes, so a name in a multi-byte encoding reaches it with fewer characters.
  if (name.empty() || name.size() > 127) return false;
  return std::none_of(name.begin(), name.end(), [](char c) {
    // Plain char may be signed, and bytes from 0x80 up would then be negative and fail the <= 0x20
    // test. The cast lets UTF-8 names through.
    const auto byte = static_cast<unsigned char>(c);
    return byte <= 0x20 || byte == 0x7F || c == '/' || c == '\\' || c == '?' || c == '\'' || c == '"' || c == '#' ||
           c == '@';
  });
}

}  // namespace tavrin::platform::cups
