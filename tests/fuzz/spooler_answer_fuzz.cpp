// Feeds arbitrary output of the external spooler program through the readers of its answers and
// the rules that turn a run into an outcome.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "printer/spooler_bridge_answer.h"
#include "printer/spooler_bridge_outcome.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tavrin::printer::spooler_bridge;
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  (void)read_print_result(bytes);
  (void)read_configure_result(bytes);
  for (int code : {0, 3}) {
    tavrin::platform::ProcessOutput output;
    output.status.value = code;
    output.standard_output = bytes;
    output.standard_error = bytes.substr(0, bytes.size() / 2);
    const auto run = decode_run(output);
    const auto printed = interpret_print_run(run, "doc", "printer");
    // A failure always carries a text to show.
    if (!printed && printed.error().empty() && code != 0) __builtin_trap();
    (void)interpret_configure_run(run);
  }
  return 0;
}
