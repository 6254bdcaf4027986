/*
 * Checks how print jobs, server status and printers are created, written as JSON and read back. On
 * the way out, to_json and append_members must keep a fixed member order and leave absent
 * optionals out, with https_port as the exception. On the way in, text passes through
 * parse_strict_json and then read_configured_printer, which accepts an object with snake or camel
 * case keys or an array of values by position. Errors travel back as exact texts, which are
 * compared word for word.
 */
#include "model/records.h"

#include <limits>

#include <gtest/gtest.h>

namespace tavrin::model {
namespace {

// Returns the keys in iteration order, which lets a test check the order without repeating the
// values. The expected lists are not alphabetical, so this relies on Json keeping insertion order.
std::vector<std::string> keys_of(const Json& object) {
  std::vector<std::string> keys;
  for (const auto& [key, value] : object.items()) keys.push_back(key);
  return keys;
}

TEST(PrintJobCreate, StampsIdsTimesAndDefaults) {
  auto job = PrintJob::create("10.0.0.5", "photo.jpg", 0, CutMode::TwoStrip, std::nullopt);
  // A request for 0 copies is raised to 1; the next check shows that 5 is kept.
  EXPECT_EQ(job.copies, 1u);
  EXPECT_EQ(PrintJob::create("a", "b", 5, CutMode::None, std::nullopt).copies, 5u);
  // The 4 characters of the prefix plus 32 hexadecimal digits. Both searches below start at
  // position 4 to pass over the prefix, whose own hyphen and letters would fail them.
  EXPECT_EQ(job.id.size(), 36u);
  EXPECT_TRUE(job.id.starts_with("job-"));
  EXPECT_EQ(job.id.find('-', 4), std::string::npos);
  EXPECT_EQ(job.id.find_first_not_of("0123456789abcdef", 4), std::string::npos);
  // Both times must come from one reading of the clock; two readings could differ.
  EXPECT_EQ(job.created_at, job.updated_at);
  EXPECT_TRUE(job.created_at.ends_with("+00:00"));
  EXPECT_EQ(job.status, JobStatus::Pending);
  EXPECT_EQ(job.retry_count, 0u);
  EXPECT_EQ(job.cut_mode, CutMode::TwoStrip);
  // Ids must differ even for jobs made right after each other from the same client and file.
  EXPECT_NE(job.id, PrintJob::create("10.0.0.5", "photo.jpg", 1, CutMode::None, std::nullopt).id);
}

TEST(RecordJson, JobLeavesAbsentOptionalsOutAndWritesFieldsInOrder) {
  PrintJob job;
  job.id = "job-1";
  job.client_ip = "10.0.0.5";
  job.filename = "a.jpg";
  job.copies = 2;
  job.created_at = "2024-01-01T00:00:00+00:00";
  job.updated_at = job.created_at;
  // Compares the whole text, so an optional that is unset but written as null fails here too.
  EXPECT_EQ(dump_json(to_json(job)),
            R"({"id":"job-1","client_ip":"10.0.0.5","filename":"a.jpg","copies":2,"cut_mode":"none",)"
            R"("status":"pending","created_at":"2024-01-01T00:00:00+00:00",)"
            R"("updated_at":"2024-01-01T00:00:00+00:00","retry_count":0})");

  job.target_printer = "Booth A";
  job.assigned_printer = "Booth A";
  job.paper_size = "4x6";
  // JSON has no NaN, so a present but unusable number is written as null. That differs from an
  // absent scale, which has no key.
  job.scale = std::numeric_limits<float>::quiet_NaN();
  job.x_offset = 1.0f;
  job.y_offset = -0.1f;
  job.completed_at = job.created_at;
  job.error_message = "boom";
  job.status = JobStatus::Failed;
  const auto full = to_json(job);
  EXPECT_EQ(keys_of(full),
            (std::vector<std::string>{"id", "client_ip", "filename", "copies", "target_printer", "assigned_printer",
                                      "cut_mode", "paper_size", "status", "scale", "x_offset", "y_offset", "created_at",
                                      "updated_at", "completed_at", "error_message", "retry_count"}));
  const auto text = dump_json(full);
  // 1.0 keeps its fraction, and -0.1 must be written in the shortest form for a float; widened to
  // double first, it would show as -0.10000000149011612.
  EXPECT_NE(text.find(R"("scale":null,"x_offset":1.0,"y_offset":-0.1)"), std::string::npos) << text;
}

TEST(RecordJson, ServerStatusAlwaysWritesHttpsPortAndOmitsOtherAbsentOptionals) {
  ServerStatus status;
  status.port = 47821;
  status.version = "0.1.0";
  EXPECT_EQ(dump_json(to_json(status)),
            R"({"is_running":false,"port":47821,"https_port":null,"https_active":false,"ip":"","server_name":"",)"
            R"("version":"0.1.0","mdns_active":false,"active_printers":0,"queue_length":0,"computer_name":"",)"
            R"("connected_clients":0,"total_prints":0})");
  status.https_port = 47822;
  status.uptime_seconds = 9;
  status.last_printed_thumbnail = "data:image/jpeg;base64,AA==";
  // The members are added to an object that already holds a key, so append_members must keep
  // success and place its own members after it.
  Json answer = Json::object();
  answer["success"] = true;
  append_members(status, answer);
  const auto keys = keys_of(answer);
  EXPECT_EQ(keys.front(), "success");
  EXPECT_EQ(keys.back(), "uptime_seconds");
  EXPECT_EQ(answer["https_port"], 47822);
}

// last_seen and ticket_path are unset and so missing from the list, while total_printed_count
// appears because it was given a value.
TEST(RecordJson, PrinterEntryAndSystemPrinterFieldOrder) {
  ConfiguredPrinter printer;
  printer.id = "printer-default";
  printer.total_printed_count = 3;
  EXPECT_EQ(keys_of(to_json(printer)),
            (std::vector<std::string>{"id", "system_name", "alias", "is_online", "is_ready", "status", "paper_status",
                                      "ribbon_status", "paper_size", "cut_mode", "active_jobs", "enabled", "is_default",
                                      "total_printed_count"}));
  EXPECT_EQ(dump_json(to_json(ActivityEntry{"u", "t", "Ready to print", "info"})),
            R"({"id":"u","timestamp":"t","message":"Ready to print","level":"info"})");
  EXPECT_EQ(dump_json(to_json(SystemPrinter{"DNP", true, false, std::nullopt, "usb://x"})),
            R"({"system_name":"DNP","is_default":true,"is_online":false,"port_name":"usb://x"})");
}

// A member list without its braces, so that tests can append further members before closing it. It
// leaves out status and the four optional fields at the end, which makes it the smallest input the
// object form accepts here.
constexpr std::string_view MinimalPrinter =
    R"("id":"p1","system_name":"DNP DS-RX1","alias":"Booth A","is_online":true,"is_ready":false,)"
    R"("paper_status":"OK","ribbon_status":"OK","paper_size":"4x6","cut_mode":"2x6","active_jobs":0,"enabled":true)";

// A syntax error is returned in the same way as a field error, so callers look at a single result.
Result<ConfiguredPrinter> read_printer_text(std::string_view text) {
  auto value = parse_strict_json(text);
  if (!value) return Err{value.error()};
  return read_configured_printer(*value);
}

TEST(ConfiguredPrinterReader, AcceptsBothKeyFormsAndDefaultsTheOptionalFields) {
  // The unknown key color is ignored and does not cause a rejection.
  auto printer = read_printer_text("{" + std::string(MinimalPrinter) + R"(,"color":"red"})");
  ASSERT_TRUE(printer) << printer.error();
  // A missing status becomes Ready even though is_ready is false in this input; the two fields are
  // independent.
  EXPECT_EQ(printer->status, PrinterState::Ready);
  EXPECT_FALSE(printer->is_default);
  EXPECT_FALSE(printer->total_printed_count);
  EXPECT_EQ(printer->cut_mode, CutMode::TwoStrip);
  // 2x6 is accepted as a spelling on input, but output always uses 2-strip for this mode, so
  // reading and writing again can change the text.
  EXPECT_NE(dump_json(to_json(*printer)).find(R"("cut_mode":"2-strip")"), std::string::npos);

  // The status may also be an object with the state as its key. The count is 2^64 - 1, which a
  // signed 64-bit integer or a double could not hold exactly. A null last_seen counts as absent.
  auto camel = read_printer_text(
      R"({"id":"p2","systemName":"S","alias":"B","isOnline":false,"isReady":true,"status":{"offline":null},)"
      R"("paperStatus":"Paper Out","ribbonStatus":"OK","paperSize":"Auto","cutMode":"none","activeJobs":4,)"
      R"("enabled":false,"isDefault":true,"totalPrintedCount":18446744073709551615,"lastSeen":null,"ticketPath":"t"})");
  ASSERT_TRUE(camel) << camel.error();
  EXPECT_EQ(camel->system_name, "S");
  EXPECT_EQ(camel->status, PrinterState::Offline);
  EXPECT_EQ(camel->active_jobs, 4u);
  EXPECT_EQ(camel->total_printed_count, 18446744073709551615ull);
  EXPECT_FALSE(camel->last_seen);
  EXPECT_EQ(camel->ticket_path, "t");

  // A null count is read as absent and is then left out when written, not returned as null.
  auto null_count = read_printer_text("{" + std::string(MinimalPrinter) + R"(,"total_printed_count":null})");
  ASSERT_TRUE(null_count);
  EXPECT_EQ(dump_json(to_json(*null_count)).find("total_printed_count"), std::string::npos);
}

TEST(ConfiguredPrinterReader, RejectionsNameTheField) {
  struct Case {
    std::string text;
    std::string_view error;
  };
  const std::string base(MinimalPrinter);
  // Both spellings of a key count as one field, so isOnline after is_online is a duplicate.
  // Problems are reported in reading order: the second activeJobs fails as a duplicate before its
  // -1 is looked at, and is_online with 1 fails on its type although later fields are missing.
  // When several fields are missing, the first in field order is named.
  const Case cases[] = {
      {"{" + base + R"(,"isOnline":true})", "duplicate field `is_online`"},
      {"{" + base + R"(,"id":"again"})", "duplicate field `id`"},
      {R"({"id":"p1","system_name":"S","is_online":true})", "missing field `alias`"},
      {R"({"id":"p1","alias":"A"})", "missing field `system_name`"},
      {"{" + base + R"(,"activeJobs":-1})", "duplicate field `active_jobs`"},
      {R"({"id":"p","system_name":"s","alias":"a","is_online":true,"is_ready":true,"paper_status":"OK",)"
       R"("ribbon_status":"OK","paper_size":"4x6","cut_mode":"none","active_jobs":-1,"enabled":true})",
       "invalid value: integer `-1`, expected u32"},
      {R"({"id":"p","system_name":"s","alias":"a","is_online":true,"is_ready":true,"paper_status":"OK",)"
       R"("ribbon_status":"OK","paper_size":"4x6","cut_mode":"none","active_jobs":1.5,"enabled":true})",
       "invalid type: floating point `1.5`, expected u32"},
      {R"({"id":"p","system_name":"s","alias":"a","is_online":1,"is_ready":true})",
       "invalid type: integer `1`, expected a boolean"},
      {R"("printer")", "invalid type: string \"printer\", expected struct ConfiguredPrinter"},
      {R"(["p","s","a",true,true,"ready","OK","OK","4x6","none",0])",
       "invalid length 11, expected struct ConfiguredPrinter with 16 elements"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto printer = read_printer_text(c.text);
    ASSERT_FALSE(printer);
    EXPECT_EQ(printer.error(), c.error);
  }
}

// Values go by position in field order. The first twelve are required, including the sixth,
// status, which the object form lets callers omit; the last four may be left off from the end.
TEST(ConfiguredPrinterReader, ArrayFormTakesTwelveToSixteenValues) {
  auto twelve = read_printer_text(R"(["p","s","a",true,true,"busy","OK","OK","4x6","4x6",2,true])");
  ASSERT_TRUE(twelve) << twelve.error();
  EXPECT_EQ(twelve->status, PrinterState::Busy);
  // The ninth value is the paper size and the tenth the cut mode; both are 4x6 here but are read
  // into different types.
  EXPECT_EQ(twelve->cut_mode, CutMode::FourBySix);
  auto sixteen = read_printer_text(R"(["p","s","a",true,true,"busy","OK","OK","4x6","4x6",2,true,true,7,"x","y"])");
  ASSERT_TRUE(sixteen) << sixteen.error();
  EXPECT_EQ(sixteen->ticket_path, "y");
  // Seventeen values are one too many: extra array values are rejected, unlike unknown keys in an
  // object.
  EXPECT_FALSE(read_printer_text(R"(["p","s","a",true,true,"busy","OK","OK","4x6","4x6",2,true,true,7,"x","y",1])"));
}

}  // namespace
}  // namespace tavrin::model
