/*
 * Simulates a print spooler in memory: the test sets printers, status words and failures, and
 * reads back calls and documents. FakeSpoolApi keeps all of it in one shared state; open returns a
 * printer handle that works on the same state, so a test can change a printer while its handle is
 * in use. One mutex guards the state, and a spooler call is recorded and checked for an injected
 * failure before it takes effect. A handle is closed by destroying it.
 */
#include "support/spool_api_fake.h"

#include <algorithm>
#include <utility>

namespace tavrin::testing {

using platform::EnumLevel;
using platform::SpoolError;
using platform::SpoolPrinter;
using platform::SpoolPrinterEntry;
using platform::SpoolResult;
using platform::SpoolStatus;
using platform::StatusWords;
namespace spool_code = platform::spool_code;

// Held by shared_ptr from the API object and each open printer, so a handle stays usable after the
// API object is gone.
struct FakeSpoolApi::Shared {
  struct Injection {
    std::uint32_t code = 0;
    unsigned calls_before = 0;  // calls that still succeed before the failure starts
  };

  mutable std::mutex mutex;
  std::vector<Printer> printers;
  std::map<EnumLevel, std::vector<SpoolPrinterEntry>> enumerations;
  std::map<SpoolCall, Injection> injections;
  std::map<SpoolCall, std::size_t> counts;
  // Counts only writes that pass the failure check, and is cleared once used.
  std::optional<std::pair<unsigned, std::size_t>> short_write;  // writes before it, bytes taken
  std::function<void(std::string_view)> status_hook;
  std::vector<std::string> calls;
  std::vector<Document> documents;
  std::uint32_t next_job_id = 1;
  std::size_t open_printers = 0;

  // Records the call under the lock the caller holds; the injected failure, if this call fails.
  std::optional<SpoolError> record(SpoolCall call, std::string text) {
    calls.push_back(std::move(text));
    // Failed calls count too, as the injection is looked up afterwards.
    ++counts[call];
    const auto it = injections.find(call);
    if (it == injections.end()) return std::nullopt;
    // With calls_before at 2, two calls pass and count it down to 0; the third fails, as does each
    // later one, since the entry stays until it is replaced or cleared.
    if (it->second.calls_before > 0) {
      --it->second.calls_before;
      return std::nullopt;
    }
    return SpoolError{it->second.code};
  }

  // Gives the first printer of that name; use the pointer only while holding the lock, as the list
  // may change after it.
  const Printer* find(std::string_view name) const {
    const auto it = std::find_if(printers.begin(), printers.end(), [&](const Printer& p) { return p.name == name; });
    return it == printers.end() ? nullptr : &*it;
  }
};

namespace {

class FakePrinter final : public SpoolPrinter {
 public:
  FakePrinter(std::shared_ptr<FakeSpoolApi::Shared> shared, std::string name)
      : shared_(std::move(shared)), name_(std::move(name)) {}
  ~FakePrinter() override {
    std::lock_guard lock(shared_->mutex);
    // Added directly and not through record, so a close has no count and no failure can be
    // injected.
    shared_->calls.emplace_back("close");
    --shared_->open_printers;
  }
  FakePrinter(const FakePrinter&) = delete;
  FakePrinter& operator=(const FakePrinter&) = delete;

  SpoolResult<StatusWords> get_status() override {
    std::function<void(std::string_view)> hook;
    {
      std::lock_guard lock(shared_->mutex);
      hook = shared_->status_hook;
    }
    // Runs without the lock so that the hook may call the API, for example set_status; the words
    // read below then already show its change.
    if (hook) hook(name_);
    std::lock_guard lock(shared_->mutex);
    if (auto error = shared_->record(SpoolCall::GetStatus, "get_status")) return Err{*error};
    const auto* printer = shared_->find(name_);
    // The name is looked up anew at each call, so a printer removed after open reports
    // UnknownPrinter here.
    if (printer == nullptr) return Err{SpoolError{spool_code::UnknownPrinter}};
    return printer->words;
  }

  SpoolResult<std::uint32_t> start_doc(std::string_view doc_name, std::string_view datatype,
                                       std::string_view media) override {
    std::lock_guard lock(shared_->mutex);
    if (auto error = shared_->record(SpoolCall::StartDoc, "start_doc")) return Err{*error};
    FakeSpoolApi::Document document;
    document.printer = name_;
    document.name = std::string(doc_name);
    document.datatype = std::string(datatype);
    document.media = std::string(media);
    document.job_id = shared_->next_job_id++;
    // An index, since a pointer would dangle when the list of documents grows.
    document_ = shared_->documents.size();
    shared_->documents.push_back(std::move(document));
    return shared_->documents.back().job_id;
  }

  SpoolStatus start_page() override {
    std::lock_guard lock(shared_->mutex);
    if (auto error = shared_->record(SpoolCall::StartPage, "start_page")) return Err{*error};
    // Before the first successful start_doc there is no document; the call is then recorded and
    // still succeeds.
    if (auto* document = current()) ++document->pages;
    return {};
  }

  SpoolResult<std::size_t> write(std::span<const std::uint8_t> chunk) override {
    std::lock_guard lock(shared_->mutex);
    if (auto error = shared_->record(SpoolCall::Write, "write " + std::to_string(chunk.size()))) return Err{*error};
    std::size_t accepted = chunk.size();
    // With short_write(2, 10) and chunks of 100 bytes, the first write takes 100, the second 10
    // and the third 100 again.
    if (auto& pending = shared_->short_write) {
      if (pending->first > 0) {
        --pending->first;
      } else {
        accepted = std::min(accepted, pending->second);
        pending.reset();
      }
    }
    if (auto* document = current()) {
      // Keeps the size offered, while bytes gets only the part that was taken.
      document->writes.push_back(chunk.size());
      document->bytes.insert(document->bytes.end(), chunk.begin(),
                             chunk.begin() + static_cast<std::ptrdiff_t>(accepted));
    }
    return accepted;
  }

  SpoolStatus end_page() override {
    std::lock_guard lock(shared_->mutex);
    if (auto error = shared_->record(SpoolCall::EndPage, "end_page")) return Err{*error};
    return {};
  }

  SpoolStatus end_doc() override {
    std::lock_guard lock(shared_->mutex);
    if (auto error = shared_->record(SpoolCall::EndDoc, "end_doc")) return Err{*error};
    if (auto* document = current()) document->ended = true;
    return {};
  }

  SpoolStatus abort() override {
    std::lock_guard lock(shared_->mutex);
    if (auto error = shared_->record(SpoolCall::Abort, "abort")) return Err{*error};
    if (auto* document = current()) document->aborted = true;
    return {};
  }

 private:
  FakeSpoolApi::Document* current() { return document_ ? &shared_->documents[*document_] : nullptr; }

  std::shared_ptr<FakeSpoolApi::Shared> shared_;
  std::string name_;
  std::optional<std::size_t> document_;
};

}  // namespace

FakeSpoolApi::FakeSpoolApi() : shared_(std::make_shared<Shared>()) {}

void FakeSpoolApi::add_printer(Printer printer) {
  std::lock_guard lock(shared_->mutex);
  shared_->printers.push_back(std::move(printer));
}

void FakeSpoolApi::set_status(std::string_view name, StatusWords words) {
  std::lock_guard lock(shared_->mutex);
  for (auto& printer : shared_->printers) {
    // Every printer of that name changes; an unknown name changes nothing.
    if (printer.name == name) printer.words = words;
  }
}

void FakeSpoolApi::remove_printer(std::string_view name) {
  std::lock_guard lock(shared_->mutex);
  std::erase_if(shared_->printers, [&](const Printer& p) { return p.name == name; });
}

void FakeSpoolApi::set_enumeration(EnumLevel level, std::vector<SpoolPrinterEntry> entries) {
  std::lock_guard lock(shared_->mutex);
  // From now on this list replaces the one built from the printers at that level, even when it is
  // empty.
  shared_->enumerations[level] = std::move(entries);
}

void FakeSpoolApi::fail(SpoolCall call, std::uint32_t code, unsigned at) {
  std::lock_guard lock(shared_->mutex);
  // The position counts from 1, starting with the next call of that kind: 3 lets two pass, while 0
  // and 1 both fail the next call.
  shared_->injections[call] = {code, at > 0 ? at - 1 : 0};
}

void FakeSpoolApi::clear_failures() {
  std::lock_guard lock(shared_->mutex);
  shared_->injections.clear();
  shared_->short_write.reset();
}

void FakeSpoolApi::short_write(unsigned at, std::size_t accepted) {
  std::lock_guard lock(shared_->mutex);
  shared_->short_write = std::pair{at > 0 ? at - 1 : 0, accepted};
}

void FakeSpoolApi::set_status_hook(std::function<void(std::string_view)> hook) {
  std::lock_guard lock(shared_->mutex);
  shared_->status_hook = std::move(hook);
}

std::vector<std::string> FakeSpoolApi::calls() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->calls;
}

std::size_t FakeSpoolApi::count(SpoolCall call) const {
  std::lock_guard lock(shared_->mutex);
  const auto it = shared_->counts.find(call);
  return it == shared_->counts.end() ? 0 : it->second;
}

std::vector<FakeSpoolApi::Document> FakeSpoolApi::documents() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->documents;
}

std::size_t FakeSpoolApi::open_printers() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->open_printers;
}

void FakeSpoolApi::clear_records() {
  std::lock_guard lock(shared_->mutex);
  shared_->calls.clear();
  shared_->counts.clear();
  // A printer with a started document refers to this list by index, so clear between jobs and not
  // within one. Job ids go on counting, and printers, injections and the count of open handles are
  // kept.
  shared_->documents.clear();
}

SpoolResult<std::vector<SpoolPrinterEntry>> FakeSpoolApi::enumerate(EnumLevel level) {
  std::lock_guard lock(shared_->mutex);
  const bool full = level == EnumLevel::Full;
  if (auto error = shared_->record(full ? SpoolCall::EnumerateFull : SpoolCall::EnumerateNamesOnly,
                                   full ? "enumerate 2" : "enumerate 4")) {
    return Err{*error};
  }
  // An injected failure wins over a set list, and a set list wins over the printers.
  if (const auto it = shared_->enumerations.find(level); it != shared_->enumerations.end()) return it->second;
  std::vector<SpoolPrinterEntry> entries;
  for (const auto& printer : shared_->printers) {
    SpoolPrinterEntry entry;
    entry.name = printer.name;
    if (full) {
      entry.driver = printer.driver;
      entry.port = printer.port;
      entry.status = printer.words.status;
      entry.attributes = printer.words.attributes;
    } else {
      // Names-only entries leave driver, port and status at their defaults.
      entry.attributes = printer.words.attributes;
    }
    entries.push_back(std::move(entry));
  }
  return entries;
}

SpoolResult<std::unique_ptr<SpoolPrinter>> FakeSpoolApi::open(std::string_view name) {
  std::lock_guard lock(shared_->mutex);
  if (auto error = shared_->record(SpoolCall::Open, "open " + std::string(name))) return Err{*error};
  if (shared_->find(name) == nullptr) return Err{SpoolError{spool_code::UnknownPrinter}};
  // Counted only after the checks have passed, so a failed open leaves the number alone; the
  // handle's destructor takes it back.
  ++shared_->open_printers;
  return std::unique_ptr<SpoolPrinter>(std::make_unique<FakePrinter>(shared_, std::string(name)));
}

}  // namespace tavrin::testing
