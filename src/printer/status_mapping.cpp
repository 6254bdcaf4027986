/*
 * Translates the spooler's two bit words into texts, flags and a single state. Several bits can be
 * set at once, so each function tests them in order of priority and reports the first match. The
 * texts and the state are worked out separately, so they can carry different details of the same
 * fault.
 */
#include "printer/status_mapping.h"

#include "platform/spool_api.h"

namespace tavrin::printer {
namespace {

namespace bits = platform::printer_status;

// These three share one state, so a jam gives the state PaperOut beside the text "Paper Jam".
// Manual feed is left out: on its own it leaves an online printer Ready.
constexpr std::uint32_t PaperFaults = bits::PaperOut | bits::PaperJam | bits::PaperProblem;
constexpr std::uint32_t NeedsAttention =
    bits::OutputBinFull | bits::OutOfMemory | bits::UserIntervention | bits::Paused;
constexpr std::uint32_t Working =
    bits::IoActive | bits::Busy | bits::Waiting | bits::Processing | bits::Initializing | bits::WarmingUp;

// True when at least one bit of the mask is set, not only when all are.
bool has(std::uint32_t word, std::uint32_t mask) { return (word & mask) != 0; }

// With PaperOut and PaperJam both set, the text is "Paper Out".
const char* paper_text(std::uint32_t status) {
  if (has(status, bits::PaperOut)) return "Paper Out";
  if (has(status, bits::PaperJam)) return "Paper Jam";
  if (has(status, bits::PaperProblem)) return "Paper Problem";
  if (has(status, bits::ManualFeed)) return "Manual Feed Required";
  return "OK";
}

const char* ribbon_text(std::uint32_t status) {
  if (has(status, bits::NoToner)) return "Ribbon Out";
  if (has(status, bits::TonerLow)) return "Ribbon Low";
  return "OK";
}

// First condition that holds wins; manual feed and a low ribbon change only the texts.
model::PrinterState state_of(std::uint32_t status, bool online) {
  using model::PrinterState;
  // Being offline hides every other condition in the state, though the texts still show it: an
  // offline printer with a jam has the state Offline and the text "Paper Jam".
  if (!online) return PrinterState::Offline;
  if (has(status, bits::DoorOpen)) return PrinterState::CoverOpen;
  if (has(status, PaperFaults)) return PrinterState::PaperOut;
  if (has(status, bits::NoToner)) return PrinterState::RibbonOut;
  if (has(status, bits::Error | NeedsAttention)) return PrinterState::Error;
  // Tested before the working bits, so a printer that is both printing and busy shows as Printing.
  if (has(status, bits::Printing)) return PrinterState::Printing;
  if (has(status, Working)) return PrinterState::Busy;
  return PrinterState::Ready;
}

}  // namespace

PrinterStatusInfo map_printer_status(std::uint32_t status, std::uint32_t attributes) {
  PrinterStatusInfo info;
  info.paper_status = paper_text(status);
  info.ribbon_status = ribbon_text(status);
  // WorkOffline is an attribute bit; the status bit of the same value means "printing".
  info.is_online =
      !has(attributes, platform::printer_attribute::WorkOffline) && !has(status, bits::Offline | bits::NotAvailable);
  info.state = state_of(status, info.is_online);
  info.is_ready = info.state == model::PrinterState::Ready;
  return info;
}

}  // namespace tavrin::printer
