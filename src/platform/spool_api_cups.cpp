// The spooler on Linux: CUPS, through libcups. Every call opens its own connection to the
// scheduler (libcups keeps its defaults per thread, a connection belongs to one thread), so calls
// from different threads never share anything.

#include <cerrno>
#include <csignal>
#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <cups/cups.h>
#include <pthread.h>

#include "platform/cups_translation.h"
#include "platform/spool_api.h"

namespace tavrin::platform {
namespace {

constexpr int ConnectTimeoutMs = 30'000;
// Without a limit a scheduler that stops answering would hold the status monitor forever.
constexpr double RequestTimeoutSeconds = 30.0;

// A write to a scheduler that has gone away raises SIGPIPE, whose default action ends the
// program. The calling thread holds the signal back for the length of one call and discards one
// that arrived meanwhile; the failed write then reports EPIPE like any other transport failure.
class SigpipeGuard {
 public:
  SigpipeGuard() {
    sigemptyset(&pipe_);
    sigaddset(&pipe_, SIGPIPE);
    sigset_t pending;
    sigpending(&pending);
    was_pending_ = sigismember(&pending, SIGPIPE) == 1;
    pthread_sigmask(SIG_BLOCK, &pipe_, &previous_);
  }
  ~SigpipeGuard() {
    if (!was_pending_) {
      sigset_t pending;
      sigpending(&pending);
      if (sigismember(&pending, SIGPIPE) == 1) {
        const timespec no_wait{};
        while (sigtimedwait(&pipe_, nullptr, &no_wait) == -1 && errno == EINTR) {
        }
      }
    }
    pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
  }
  SigpipeGuard(const SigpipeGuard&) = delete;
  SigpipeGuard& operator=(const SigpipeGuard&) = delete;

 private:
  sigset_t pipe_{};
  sigset_t previous_{};
  bool was_pending_ = false;
};

struct HttpCloser {
  void operator()(http_t* http) const { httpClose(http); }
};
using HttpPtr = std::unique_ptr<http_t, HttpCloser>;

struct IppDeleter {
  void operator()(ipp_t* ipp) const { ippDelete(ipp); }
};
using IppPtr = std::unique_ptr<ipp_t, IppDeleter>;

SpoolResult<HttpPtr> connect_to_scheduler() {
  HttpPtr http(
      httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1, ConnectTimeoutMs, nullptr));
  if (!http) return Err{SpoolError{spool_code::SpoolerUnreachable}};
  httpSetTimeout(http.get(), RequestTimeoutSeconds, nullptr, nullptr);
  return http;
}

// A failure on the connection itself means the scheduler is out of reach, whatever status libcups
// made up for it; otherwise the scheduler's own answer decides.
SpoolError request_error(http_t* http) {
  if (httpError(http) != 0) return {spool_code::SpoolerUnreachable};
  return {cups::spool_code_for_ipp_status(cupsLastError())};
}

SpoolError transfer_error(http_t* http, std::uint32_t otherwise) {
  if (httpError(http) != 0) return {spool_code::SpoolerUnreachable};
  return {otherwise};
}

bool request_failed() { return cupsLastError() > IPP_STATUS_OK_CONFLICTING; }

std::string printer_uri(const std::string& name) {
  char uri[HTTP_MAX_URI];
  const std::string resource = "/printers/" + name;
  httpAssembleURI(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, "localhost", ippPort(), resource.c_str());
  return uri;
}

IppPtr new_request(ipp_op_t operation, const std::vector<const char*>& requested) {
  ipp_t* request = ippNewRequest(operation);
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
  ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", static_cast<int>(requested.size()),
                nullptr, requested.data());
  return IppPtr(request);
}

// Hands the request over (libcups frees it) and keeps the answer.
IppPtr send_request(http_t* http, IppPtr request) { return IppPtr(cupsDoRequest(http, request.release(), "/")); }

struct QueueRecord {
  std::optional<std::string> name;
  std::optional<std::string> make_and_model;
  std::optional<std::string> device_uri;
  cups::QueueFacts facts;
};

std::optional<std::string> string_value(ipp_attribute_t* attribute) {
  const char* text = ippGetString(attribute, 0, nullptr);
  if (text == nullptr) return std::nullopt;
  return std::string(text);
}

void apply_attribute(QueueRecord& record, ipp_attribute_t* attribute) {
  const char* raw_name = ippGetName(attribute);
  if (raw_name == nullptr) return;
  const std::string_view name(raw_name);
  if (name == "printer-name") {
    record.name = string_value(attribute);
  } else if (name == "printer-make-and-model") {
    record.make_and_model = string_value(attribute);
  } else if (name == "device-uri") {
    record.device_uri = string_value(attribute);
  } else if (name == "printer-state") {
    record.facts.state = ippGetInteger(attribute, 0);
  } else if (name == "printer-is-accepting-jobs") {
    record.facts.accepting_jobs = ippGetBoolean(attribute, 0) != 0;
  } else if (name == "printer-state-reasons") {
    for (int i = 0; i < ippGetCount(attribute); ++i) {
      if (const char* reason = ippGetString(attribute, i, nullptr)) record.facts.reasons.emplace_back(reason);
    }
  }
}

// One record per printer group of the answer, in the scheduler's order.
std::vector<QueueRecord> read_queue_records(ipp_t* response) {
  std::vector<QueueRecord> records;
  bool in_group = false;
  for (ipp_attribute_t* attribute = ippFirstAttribute(response); attribute != nullptr;
       attribute = ippNextAttribute(response)) {
    if (ippGetGroupTag(attribute) != IPP_TAG_PRINTER) {
      in_group = false;
      continue;
    }
    if (!in_group) {
      records.emplace_back();
      in_group = true;
    }
    apply_attribute(records.back(), attribute);
  }
  return records;
}

// The user's default queue as every CUPS client sees it (LPDEST/PRINTER, lpoptions, the
// scheduler's default); none is not an error.
std::optional<std::string> default_queue_name(http_t* http) {
  cups_dest_t* dest = cupsGetNamedDest(http, nullptr, nullptr);
  if (dest == nullptr) return std::nullopt;
  std::optional<std::string> name;
  if (dest->name != nullptr) name = dest->name;
  cupsFreeDests(1, dest);
  return name;
}

// The job's options: the picture fills the page (it already has the page's shape), on the named
// media when there is one (else the queue's default).
class JobOptions {
 public:
  explicit JobOptions(std::string_view media) {
    num_ = cupsAddOption("print-scaling", "fill", num_, &options_);
    if (!media.empty()) num_ = cupsAddOption("media", std::string(media).c_str(), num_, &options_);
  }
  ~JobOptions() { cupsFreeOptions(num_, options_); }
  JobOptions(const JobOptions&) = delete;
  JobOptions& operator=(const JobOptions&) = delete;

  int count() const { return num_; }
  cups_option_t* get() const { return options_; }

 private:
  int num_ = 0;
  cups_option_t* options_ = nullptr;
};

const std::vector<const char*> StatusAttributes = {"printer-name", "printer-state", "printer-state-reasons",
                                                   "printer-is-accepting-jobs"};

class CupsPrinter final : public SpoolPrinter {
 public:
  CupsPrinter(HttpPtr http, std::string name) : http_(std::move(http)), name_(std::move(name)) {}

  ~CupsPrinter() override {
    // A document left open would stay in the scheduler as a job that never completes.
    if (streaming_ || (job_id_ != 0 && !ended_)) (void)abort();
  }
  CupsPrinter(const CupsPrinter&) = delete;
  CupsPrinter& operator=(const CupsPrinter&) = delete;

  SpoolResult<StatusWords> get_status() override {
    SigpipeGuard guard;
    if (streaming_) return Err{SpoolError{spool_code::Busy}};
    auto request = new_request(IPP_OP_GET_PRINTER_ATTRIBUTES, StatusAttributes);
    ippAddString(request.get(), IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, printer_uri(name_).c_str());
    const auto response = send_request(http_.get(), std::move(request));
    if (!response || request_failed()) return Err{request_error(http_.get())};
    const auto records = read_queue_records(response.get());
    if (records.empty()) return Err{SpoolError{spool_code::UnknownPrinter}};
    return cups::translate_queue_facts(records.front().facts);
  }

  SpoolResult<std::uint32_t> start_doc(std::string_view doc_name, std::string_view datatype,
                                       std::string_view media) override {
    SigpipeGuard guard;
    if (datatype != RawDatatype) return Err{SpoolError{spool_code::InvalidDatatype}};
    if (job_id_ != 0 && !ended_) return Err{SpoolError{spool_code::Busy}};
    const std::string title(doc_name);
    const JobOptions options(media);
    const int job_id = cupsCreateJob(http_.get(), name_.c_str(), title.c_str(), options.count(), options.get());
    if (job_id <= 0) return Err{request_error(http_.get())};
    job_id_ = job_id;
    ended_ = false;
    bytes_written_ = 0;
    streaming_ = true;
    // The scheduler types the document itself (image/jpeg, image/png): a queue with a driver
    // renders the picture for its printer, a queue without one passes the bytes on untouched.
    // Submitted as raw data, a driver queue would hand the printer bytes it cannot print.
    if (cupsStartDocument(http_.get(), name_.c_str(), job_id_, title.c_str(), CUPS_FORMAT_AUTO, 1) !=
        HTTP_STATUS_CONTINUE) {
      const auto error = transfer_error(http_.get(), spool_code::GeneralFailure);
      (void)abort();
      return Err{error};
    }
    return static_cast<std::uint32_t>(job_id_);
  }

  // The scheduler sees one byte stream per document; pages exist only for the spooler's shape.
  SpoolStatus start_page() override {
    if (!streaming_) return Err{SpoolError{spool_code::GeneralFailure}};
    return {};
  }

  SpoolResult<std::size_t> write(std::span<const std::uint8_t> chunk) override {
    SigpipeGuard guard;
    if (!streaming_) return Err{SpoolError{spool_code::GeneralFailure}};
    if (chunk.empty()) return std::size_t{0};
    if (cupsWriteRequestData(http_.get(), reinterpret_cast<const char*>(chunk.data()), chunk.size()) !=
        HTTP_STATUS_CONTINUE) {
      return Err{transfer_error(http_.get(), spool_code::WriteFault)};
    }
    bytes_written_ += chunk.size();
    return chunk.size();
  }

  SpoolStatus end_page() override { return {}; }

  SpoolStatus end_doc() override {
    SigpipeGuard guard;
    if (!streaming_) return Err{SpoolError{spool_code::GeneralFailure}};
    if (bytes_written_ == 0) {
      // The scheduler refuses a document without bytes and would keep the job open for good; an
      // empty RAW document prints nothing, so the job is withdrawn and the document counts as done.
      const auto withdrawn = abort();
      ended_ = true;
      return withdrawn;
    }
    streaming_ = false;
    if (cupsFinishDocument(http_.get(), name_.c_str()) > IPP_STATUS_OK_CONFLICTING) {
      return Err{request_error(http_.get())};
    }
    ended_ = true;
    return {};
  }

  SpoolStatus abort() override {
    SigpipeGuard guard;
    if (streaming_) {
      // The interrupted request cannot be finished; a fresh connection cancels the job.
      streaming_ = false;
      http_.reset();
      auto http = connect_to_scheduler();
      if (!http) return Err{http.error()};
      http_ = std::move(*http);
    }
    if (job_id_ == 0 || ended_) return {};
    const int job_id = std::exchange(job_id_, 0);
    if (cupsCancelJob2(http_.get(), name_.c_str(), job_id, 0) > IPP_STATUS_OK_CONFLICTING) {
      return Err{request_error(http_.get())};
    }
    return {};
  }

 private:
  HttpPtr http_;
  std::string name_;
  int job_id_ = 0;
  bool streaming_ = false;
  bool ended_ = false;
  std::size_t bytes_written_ = 0;
};

class CupsSpoolApi final : public SpoolApi {
 public:
  SpoolResult<std::vector<SpoolPrinterEntry>> enumerate(EnumLevel level) override {
    SigpipeGuard guard;
    auto http = connect_to_scheduler();
    if (!http) return Err{http.error()};
    const bool full = level == EnumLevel::Full;
    auto request = new_request(
        IPP_OP_CUPS_GET_PRINTERS,
        full ? std::vector<const char*>{"printer-name", "printer-make-and-model", "device-uri", "printer-state",
                                        "printer-state-reasons", "printer-is-accepting-jobs"}
             : std::vector<const char*>{"printer-name"});
    const auto response = send_request(http->get(), std::move(request));
    std::vector<SpoolPrinterEntry> entries;
    if (!response || request_failed()) {
      // The scheduler answers "not found" when it has no queues at all.
      if (httpError(http->get()) == 0 && cupsLastError() == IPP_STATUS_ERROR_NOT_FOUND) return entries;
      return Err{request_error(http->get())};
    }
    const auto default_name = default_queue_name(http->get());
    for (auto& record : read_queue_records(response.get())) {
      record.facts.is_default = record.name && record.name == default_name;
      SpoolPrinterEntry entry;
      entry.name = std::move(record.name);
      if (full) {
        entry.driver = std::move(record.make_and_model);
        if (record.device_uri) entry.port = cups::strip_uri_credentials(*record.device_uri);
        const auto words = cups::translate_queue_facts(record.facts);
        entry.status = words.status;
        entry.attributes = words.attributes;
      } else if (record.facts.is_default) {
        entry.attributes = printer_attribute::Default;
      }
      entries.push_back(std::move(entry));
    }
    return entries;
  }

  SpoolResult<std::unique_ptr<SpoolPrinter>> open(std::string_view name) override {
    SigpipeGuard guard;
    if (!cups::is_valid_queue_name(name)) return Err{SpoolError{spool_code::UnknownPrinter}};
    auto http = connect_to_scheduler();
    if (!http) return Err{http.error()};
    const std::string queue(name);
    auto request = new_request(IPP_OP_GET_PRINTER_ATTRIBUTES, {"printer-name"});
    ippAddString(request.get(), IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, printer_uri(queue).c_str());
    const auto response = send_request(http->get(), std::move(request));
    if (!response || request_failed()) return Err{request_error(http->get())};
    return std::unique_ptr<SpoolPrinter>(std::make_unique<CupsPrinter>(std::move(*http), queue));
  }
};

}  // namespace

std::shared_ptr<SpoolApi> make_system_spool_api() { return std::make_shared<CupsSpoolApi>(); }

}  // namespace tavrin::platform
