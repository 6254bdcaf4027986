/*
 * Feeds sample answer texts to read_print_result and read_configure_result and compares the
 * optional results with expected values, so a text that has to be refused is a row expecting
 * nullopt. Both readers accept a JSON object or a bare array with the fields in fixed order. The
 * tests share no state, and a failing row prints its text.
 */
#include "printer/spooler_bridge_answer.h"

#include <gtest/gtest.h>

namespace tavrin::printer::spooler_bridge {
namespace {

// The two spellings of a key count as one field: "success" next to "Success" is a duplicate and is
// refused even when the values agree, while "SUCCESS" matches neither. Unknown keys such as
// "other" are skipped.
TEST(SpoolerBridgeAnswer, PrintResultsAreReadStrictly) {
  struct Case {
    std::string text;
    std::optional<SpoolerPrintResult> expected;
  };
  // The 18446744073709551615 row is 2^64 - 1; going through a double would round it up to 2^64, so
  // it has to be read as an integer.
  const std::vector<Case> cases{
      {R"({"success":true,"spooled_ms":42})", SpoolerPrintResult{true, std::nullopt, 42}},
      {R"({"Success":true,"SpooledMs":42})", SpoolerPrintResult{true, std::nullopt, 42}},
      {R"( {"success":false,"error":"paper jam","other":[1,2]} )", SpoolerPrintResult{false, "paper jam", {}}},
      {R"({"Success":false,"Error":null,"SpooledMs":null})", SpoolerPrintResult{false, std::nullopt, std::nullopt}},
      {R"([true,null,7])", SpoolerPrintResult{true, std::nullopt, 7}},
      {R"({"success":true,"spooled_ms":18446744073709551615})", SpoolerPrintResult{true, {}, UINT64_MAX}},
      // Unreadable:
      {"", std::nullopt},
      {R"({"spooled_ms":5})", std::nullopt},
      {R"({"success":true,"Success":true})", std::nullopt},
      {R"({"success":true,"success":false})", std::nullopt},
      {R"({"success":"true"})", std::nullopt},
      {R"({"success":1})", std::nullopt},
      {R"({"success":true,"spooled_ms":-1})", std::nullopt},
      {R"({"success":true,"spooled_ms":1.5})", std::nullopt},
      {R"({"success":true,"error":5})", std::nullopt},
      {R"({"SUCCESS":true})", std::nullopt},
      {R"({"success":true} trailing)", std::nullopt},
      {R"({"success":true}{"success":true})", std::nullopt},
      {R"([true,null])", std::nullopt},
      {R"([true,null,1,2])", std::nullopt},
      {R"(true)", std::nullopt},
      {"Printed.", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(read_print_result(c.text), c.expected) << c.text;
  }
}

TEST(SpoolerBridgeAnswer, ConfigureResultsAreReadStrictly) {
  struct Case {
    std::string text;
    std::optional<SpoolerConfigureResult> expected;
  };
  // In the array form the order is success, printer name, ticket saved, error, and a three-value
  // array is refused. In the object form success alone is enough, and without it the answer is
  // unreadable.
  const std::vector<Case> cases{
      {R"({"success":true})", SpoolerConfigureResult{true, {}, {}, {}}},
      {R"({"Success":true,"PrinterName":"DS620","TicketSaved":true})", SpoolerConfigureResult{true, "DS620", true, {}}},
      {R"({"success":false,"error":"Cancelled","ticket_saved":null})",
       SpoolerConfigureResult{false, {}, {}, "Cancelled"}},
      {R"([false,"P",false,"x"])", SpoolerConfigureResult{false, "P", false, "x"}},
      {R"([false,"P",false])", std::nullopt},
      {R"({"success":true,"ticket_saved":"yes"})", std::nullopt},
      {R"({"success":true,"printer_name":"a","PrinterName":"b"})", std::nullopt},
      {R"({"printer_name":"a"})", std::nullopt},
      {R"({"success":true},)", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(read_configure_result(c.text), c.expected) << c.text;
  }
}

}  // namespace
}  // namespace tavrin::printer::spooler_bridge
