#pragma once

// A spooler in memory for unit tests: scriptable printers and status words, a failure at any call
// (the n-th of its kind and every later one), short writes, and a record of every call and every
// document with the bytes it received. Safe to use from several threads.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/spool_api.h"

namespace tavrin::testing {

enum class SpoolCall : std::uint8_t {
  EnumerateFull,
  EnumerateNamesOnly,
  Open,
  GetStatus,
  StartDoc,
  StartPage,
  Write,
  EndPage,
  EndDoc,
  Abort,
};

class FakeSpoolApi final : public platform::SpoolApi {
 public:
  struct Printer {
    std::string name;
    std::optional<std::string> driver;
    std::optional<std::string> port;
    platform::StatusWords words;
  };

  struct Document {
    std::string printer;
    std::string name;
    std::string datatype;
    std::string media;
    std::uint32_t job_id = 0;
    std::vector<std::uint8_t> bytes;  // what the spooler took
    std::vector<std::size_t> writes;  // the size of every write asked for, in order
    unsigned pages = 0;
    bool ended = false;
    bool aborted = false;
  };

  FakeSpoolApi();

  // Both enumeration levels list the printers in the order added, unless a level was given its
  // own list with set_enumeration.
  void add_printer(Printer printer);
  void set_status(std::string_view name, platform::StatusWords words);
  void remove_printer(std::string_view name);
  void set_enumeration(platform::EnumLevel level, std::vector<platform::SpoolPrinterEntry> entries);

  // The at-th call of that kind from now on (1 = the next one) and every later one fail with code.
  void fail(SpoolCall call, std::uint32_t code, unsigned at = 1);
  void clear_failures();
  // The at-th write from now on takes only `accepted` bytes of its chunk.
  void short_write(unsigned at, std::size_t accepted);
  // Runs at the start of every status query, outside the fake's lock: lets a test hold a query.
  void set_status_hook(std::function<void(std::string_view printer)> hook);

  // Every call in order: "enumerate 2", "open <name>", "get_status", "start_doc", "start_page",
  // "write <size>", "end_page", "end_doc", "abort", "close".
  std::vector<std::string> calls() const;
  std::size_t count(SpoolCall call) const;
  std::vector<Document> documents() const;
  std::size_t open_printers() const;
  void clear_records();

  platform::SpoolResult<std::vector<platform::SpoolPrinterEntry>> enumerate(platform::EnumLevel level) override;
  platform::SpoolResult<std::unique_ptr<platform::SpoolPrinter>> open(std::string_view name) override;

  struct Shared;

 private:
  std::shared_ptr<Shared> shared_;
};

}  // namespace tavrin::testing
