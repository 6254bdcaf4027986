/*
 * Runs the external spooler program for two tasks: printing an image and showing its configure
 * dialog. Both find the program first, build a command line, and turn the decoded output into the
 * result. Printing goes through a temporary file, because the program receives a path rather than
 * the bytes, and runs under a time limit taken from the copy count. Configuring spawns the program
 * instead, so that its process id is at hand while a second thread runs the caller's centring
 * callback.
 */
#include "printer/spooler_bridge.h"

#include <exception>
#include <system_error>
#include <thread>

#include <fmt/format.h>

#include "base/logging.h"
#include "imaging/print_image.h"
#include "model/image_header.h"
#include "printer/spooler_bridge_temp_image.h"

namespace tavrin::printer::spooler_bridge {
namespace {

const base::NamedLogger bridge_log("app_lib::printer::spooler_bridge");

constexpr std::string_view NotFound = "TavrinPrinterSpooler.exe not found";

// A tall photo on 2-strip paper becomes the sheet with the strip twice; anything else goes as it
// is, since the program lays it out itself.
Result<imaging::Bytes> prepare_for_program(imaging::Bytes image, model::CutMode cut_mode) {
  auto raised = imaging::ensure_print_resolution(std::move(image), cut_mode);
  if (!raised) return raised;
  if (cut_mode != model::CutMode::TwoStrip) return raised;
  const auto size = model::read_image_dimensions(*raised);
  // An unreadable size or a zero width leaves no ratio to compute, so the picture goes on
  // undoubled.
  if (!size || size->width == 0) return raised;
  // Height over width decides: 1200x1800 gives 1.5 and is returned as it is, 600x1800 gives 3.0
  // and goes on to the sheet.
  if (static_cast<float>(size->height) / static_cast<float>(size->width) < 1.8F) return raised;
  return imaging::prepare_print_image(*raised, model::CutMode::TwoStrip);
}

// Runs the caller's centring beside the program; a failure there never affects the run.
class CentringThread {
 public:
  CentringThread(const DialogCentring& centre, pid_t pid) {
    if (!centre) return;
    try {
      thread_ = std::thread([this, centre, pid] {
        // An exception leaving a thread's function would terminate the whole process, so it is
        // swallowed here.
        try {
          centre(pid, done_);
        } catch (...) {
        }
      });
    } catch (const std::system_error&) {
      // Without a thread the dialog opens where the program puts it.
    }
  }
  ~CentringThread() {
    // The flag must be set before the join: the callback is handed it as its sign to finish, and
    // the join blocks until the callback returns.
    done_.store(true);
    if (thread_.joinable()) thread_.join();
  }
  // The thread holds this object's address, so the object must not be copied.
  CentringThread(const CentringThread&) = delete;
  CentringThread& operator=(const CentringThread&) = delete;

 private:
  std::atomic<bool> done_{false};
  std::thread thread_;
};

}  // namespace

Status spooler_print(const SpoolerHost& host, SpoolerPrintRequest request) {
  const auto program = locate_spooler_helper(host.search);
  if (!program) return Err{std::string(NotFound)};

  auto image = prepare_for_program(std::move(request.image), request.cut_mode);
  if (!image) return Err{image.error()};

  auto temp = TempImageFile::create(host.temp_dir, *image);
  if (!temp) return Err{temp.error()};

  const auto arguments =
      print_command_line({temp->path(), request.printer_name, request.copies, request.scale, request.x_offset,
                          request.y_offset, request.document_name, request.ticket_path});
  const auto limit = host.print_time_limit.for_copies(request.copies);
  auto output = host.runner->run(*program, arguments, limit, request.stop);
  if (!output) return Err{fmt::format("Failed to invoke TavrinPrinterSpooler.exe: {}", output.error())};

  const auto run = decode_run(*output);
  // Tested before the time-out, so a run flagged as both is reported as stopped.
  if (output->stopped) return Err{std::string(StoppedText)};
  if (output->timed_out) {
    bridge_log->warn("TavrinPrinterSpooler print timed out after {} s and was killed: stdout={}, stderr={}",
                     seconds_text(limit), run.standard_output, run.standard_error);
    return Err{fmt::format("TavrinPrinterSpooler.exe timed out after {} s", seconds_text(limit))};
  }
  return interpret_print_run(run, request.document_name, request.printer_name);
}

Result<ConfigureOutcome> spooler_configure(const SpoolerHost& host, const SpoolerConfigureRequest& request) {
  const auto program = locate_spooler_helper(host.search);
  if (!program) return Err{std::string(NotFound)};

  // A folder that cannot be created does not end the call; the program is still launched.
  std::error_code ignored;
  std::filesystem::create_directories(request.output_path.parent_path(), ignored);

  const auto arguments = configure_command_line({request.printer_num, request.printer_name, request.output_path});
  auto child = host.runner->spawn(*program, arguments);
  if (!child) return Err{fmt::format("Failed to launch TavrinPrinterSpooler configure: {}", child.error())};

  Result<platform::ProcessOutput> output = Err{std::string()};
  {
    // The inner scope ends the centring thread before the output is examined, on failure too.
    CentringThread centring(request.centre, (*child)->pid());
    output = (*child)->wait(std::nullopt);
  }
  if (!output) return Err{fmt::format("Failed to wait for TavrinPrinterSpooler configure: {}", output.error())};
  return interpret_configure_run(decode_run(*output));
}

}  // namespace tavrin::printer::spooler_bridge
