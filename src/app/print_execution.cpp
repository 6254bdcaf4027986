/*
 * Turns a print request into one blocking call, to the external program or to the RAW spooler.
 * Queued jobs come in through the routine from make_print_routine and calibration prints through
 * test_print_blocking; both end in print_job_blocking, so the road is chosen in one place. Each
 * call builds its own SpoolerHost from the shared PrintHost and the application handle it was
 * given.
 */
#include "app/print_execution.h"

#include <span>
#include <system_error>
#include <utility>

#include "base/base64.h"
#include "imaging/calibration_page.h"
#include "model/paper_size.h"
#include "printer/print_copies.h"

namespace tavrin::app {

namespace fs = std::filesystem;
namespace bridge = printer::spooler_bridge;

namespace {

// The link names the running binary whatever the working folder or the command line was. When it
// cannot be read the folder stays unset and start-up goes on.
std::optional<fs::path> running_program_dir() {
  std::error_code error;
  auto program = fs::read_symlink("/proc/self/exe", error);
  if (error) return std::nullopt;
  return program.parent_path();
}

// The external program's road is taken when the manager prefers it and it is there now; it is
// looked for again when it runs, and missing then is that print's failure, not a change of road.
bool takes_program_road(const printer::PrinterManager& manager, const bridge::SpoolerHost& host) {
  // The order matters: a manager that does not prefer the program costs no search.
  return manager.prefer_spooler_helper && bridge::locate_spooler_helper(host.search).has_value();
}

// The media a spooler with drivers is asked for: the standard name of the printer's paper, or for
// a printer that takes every size, of the paper the photo's pixel size implies (the one its
// resolution is raised for); nothing where that paper has no standard name.
std::string_view media_for(const std::optional<std::string>& paper_size, std::span<const std::uint8_t> image) {
  if (!paper_size) return {};
  auto size = model::parse_paper_size(*paper_size);
  // Only Auto depends on the photo; a named size is used as parsed, whatever the pixels suggest.
  if (size == model::PaperSize::Auto) size = model::paper_size_from_image(image);
  return model::standard_media_name(size).value_or(std::string_view());
}

}  // namespace

PrintHost system_print_host() {
  PrintHost host;
  host.runner = platform::make_posix_process_runner();
  host.executable_dir = running_program_dir();
  std::error_code error;
  // The error-code form leaves an empty path on failure instead of throwing. The next call
  // overwrites `error`, so the check after it concerns the temporary folder alone.
  host.working_dir = fs::current_path(error);
  host.temp_dir = fs::temp_directory_path(error);
  if (error) host.temp_dir = "/tmp";
  return host;
}

bridge::SpoolerHost spooler_host(const PrintHost& host, const std::shared_ptr<state::EventSink>& app_handle) {
  bridge::SpoolerHost out;
  // A null handle, or one without this interface, makes the cast yield null, and resource_dir then
  // stays unset.
  if (const auto* shell = dynamic_cast<const ShellResourceFolder*>(app_handle.get())) {
    out.search.resource_dir = shell->resource_dir();
  }
  out.search.executable_dir = host.executable_dir;
  out.search.working_dir = host.working_dir;
  // A borrowed pointer: the PrintHost, or another owner of its runner, must outlive the returned
  // SpoolerHost.
  out.runner = host.runner.get();
  out.temp_dir = host.temp_dir;
  out.print_time_limit = host.print_time_limit;
  return out;
}

Status print_job_blocking(const PrintHost& host, printer::PrinterManager& manager, const queue::PrintRequest& request) {
  // Built for each print because the resource folder comes from the handle inside the request.
  const auto spooler = spooler_host(host, request.app_handle);
  if (takes_program_road(manager, spooler)) {
    bridge::SpoolerPrintRequest program;
    program.image = request.image;
    program.document_name = request.document_name;
    program.printer_name = request.printer_name;
    program.ticket_path = request.ticket_path;
    program.cut_mode = request.cut_mode;
    program.copies = request.copies;
    program.scale = request.scale;
    program.x_offset = request.x_offset;
    program.y_offset = request.y_offset;
    program.stop = request.stop;
    return bridge::spooler_print(spooler, std::move(program));
  }
  // The ticket path and the stop token go only to the external program. The media name is worked
  // out only here, so its look at the image is skipped on the other road.
  return printer::print_copies(*manager.backend, {request.printer_name,
                                                  request.document_name,
                                                  request.image,
                                                  request.cut_mode,
                                                  request.copies,
                                                  {request.scale, request.x_offset, request.y_offset},
                                                  media_for(request.paper_size, request.image)});
}

Status test_print_blocking(const PrintHost& host, const std::shared_ptr<state::EventSink>& app_handle,
                           state::AppState& state, printer::PrinterManager& manager, std::string_view printer_name,
                           model::CutMode cut_mode, const std::optional<std::string>& ticket_path) {
  auto page = imaging::render_test_pattern(printer_name, cut_mode);
  // A failed rendering returns before the preview is touched, so the previous last print stays in
  // the state.
  if (!page) return Err{page.error()};
  // Must come before the image is moved into the request below, which takes the bytes out of
  // `page`.
  state.set_last_print("data:image/jpeg;base64," + base::base64_encode(*page));

  queue::PrintRequest request;
  request.app_handle = app_handle;
  request.printer_name = std::string(printer_name);
  request.ticket_path = ticket_path;
  request.document_name = std::string(CalibrationDocumentName);
  request.image = std::move(*page);
  request.copies = 1;
  request.cut_mode = cut_mode;
  return print_job_blocking(host, manager, request);
}

// Goes to the external program whatever the manager prefers, as no manager is consulted; the RAW
// road has no part in it.
Result<bridge::ConfigureOutcome> configure_spooler_blocking(const PrintHost& host,
                                                            const std::shared_ptr<state::EventSink>& app_handle,
                                                            const ConfigureRequest& request) {
  return bridge::spooler_configure(spooler_host(host, app_handle),
                                   {request.printer_num, request.printer_name, request.output_path, request.centre});
}

queue::PrintRoutine make_print_routine(std::shared_ptr<const PrintHost> host,
                                       std::shared_ptr<printer::PrinterManager> manager) {
  // The routine shares ownership of both objects, so the host, and with it the runner that each
  // SpoolerHost borrows, lives as long as any copy of the routine.
  return [host = std::move(host), manager = std::move(manager)](const queue::PrintRequest& request) {
    return print_job_blocking(*host, *manager, request);
  };
}

}  // namespace tavrin::app
