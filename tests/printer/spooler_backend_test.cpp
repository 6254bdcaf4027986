/*
 * Tests the spooler-backed printer backend against a fake spool API that records its calls, so
 * that both the results and the exact order of calls can be checked. Listing asks for full entries
 * first and falls back to names only when that fails. A status query opens, reads and closes;
 * printing opens, starts a document and a page, writes chunks, then ends page and document and
 * closes. Failures are injected by kind of call, with a code and optionally which call of that
 * kind is to fail.
 */
#include "printer/spooler_backend.h"

#include <gtest/gtest.h>

#include "printer/log_capture.h"
#include "support/spool_api_fake.h"

namespace tavrin::printer {
namespace {

using platform::EnumLevel;
using platform::SpoolPrinterEntry;
using testing::FakeSpoolApi;
using testing::SpoolCall;
using Calls = std::vector<std::string>;

std::vector<std::uint8_t> pattern(std::size_t size) {
  std::vector<std::uint8_t> data(size);
  // The i / 251 term keeps chunks apart: i * 7 alone repeats every 256 bytes, so all full
  // 65536-byte chunks would look alike. Byte 0 is 0, but byte 65536 is (458752 + 261) & 0xFF = 5,
  // so a chunk sent twice or out of order spoils the comparison.
  for (std::size_t i = 0; i < size; ++i) data[i] = static_cast<std::uint8_t>((i * 7 + i / 251) & 0xFF);
  return data;
}

class SpoolerBackendTest : public ::testing::Test {
 protected:
  SpoolerBackendTest() : spool_(std::make_shared<FakeSpoolApi>()), backend_(spool_) {
    spool_->add_printer({"DS620", "DNP DS620", "usb://DNP/DS620", {0x0, 0x4}});
    spool_->add_printer({"CP1500", std::nullopt, std::nullopt, {0x80, 0x0}});
  }

  std::shared_ptr<FakeSpoolApi> spool_;
  SpoolerPrinterBackend backend_;
};

TEST_F(SpoolerBackendTest, EnumerationListsTheFullEntriesInTheSpoolersOrder) {
  const auto printers = backend_.enumerate_printers();
  ASSERT_TRUE(printers) << printers.error();
  ASSERT_EQ(printers->size(), 2u);
  EXPECT_EQ((*printers)[0].system_name, "DS620");
  EXPECT_TRUE((*printers)[0].is_default);
  EXPECT_TRUE((*printers)[0].is_online);
  EXPECT_EQ((*printers)[0].driver_name, "DNP DS620");
  EXPECT_EQ((*printers)[0].port_name, "usb://DNP/DS620");
  EXPECT_EQ((*printers)[1].system_name, "CP1500");
  EXPECT_FALSE((*printers)[1].is_default);
  EXPECT_FALSE((*printers)[1].is_online);  // status word says offline
  EXPECT_EQ((*printers)[1].driver_name, std::nullopt);
  EXPECT_EQ(spool_->calls(), (Calls{"enumerate 2"}));
}

TEST_F(SpoolerBackendTest, NoPrintersIsAnEmptyListNotAnError) {
  spool_->set_enumeration(EnumLevel::Full, {});
  const auto printers = backend_.enumerate_printers();
  ASSERT_TRUE(printers);
  EXPECT_TRUE(printers->empty());
  // An empty success does not trigger the names-only fallback; only a failure does.
  EXPECT_EQ(spool_->calls(), (Calls{"enumerate 2"}));
}

TEST_F(SpoolerBackendTest, EntriesWithoutAValidNameAreSkippedAndInvalidDriverOrPortIsAbsent) {
  const std::vector<std::string> invalid = {
      "\xED\xA0\x80",      // a surrogate
      "\xC0\xAF",          // overlong '/'
      "\xE0\x80\xAF",      // overlong '/'
      "\xF4\x90\x80\x80",  // above U+10FFFF
      "\xF5\x80\x80\x80",  // no such lead byte
      "\xE2\x82",          // cut short
      "a\x80",             // stray continuation byte
  };
  // These reach the edges of what is valid: U+FFFF is the last three-byte code point and U+10FFFF
  // the last of all. The first, a letter plus a combining accent, must come back unchanged rather
  // than merged into one character.
  const std::vector<std::string> valid = {"e\xCC\x81", "\xE2\x82\xAC", "\xEF\xBF\xBF", "\xF0\x9D\x84\x9E",
                                          "\xF4\x8F\xBF\xBF"};
  std::vector<SpoolPrinterEntry> entries;
  entries.push_back({std::nullopt, "Driver", "Port", 0, 0});
  for (const auto& name : invalid) entries.push_back({name, "Driver", "Port", 0, 0});
  for (const auto& name : valid) entries.push_back({name, std::nullopt, std::nullopt, 0, 0});
  // The driver is a surrogate, and the port ends in an overlong pair. A bad part makes the whole
  // field absent instead of being trimmed or repaired, and the entry itself stays because its name
  // is valid.
  entries.push_back({"Kept", "\xED\xBF\xBF", "ipp://h/\xC1\xBF", 0, 0});
  spool_->set_enumeration(EnumLevel::Full, entries);

  const auto printers = backend_.enumerate_printers();
  ASSERT_TRUE(printers);
  std::vector<std::string> names;
  for (const auto& printer : *printers) names.push_back(printer.system_name);
  auto expected = valid;
  expected.emplace_back("Kept");
  EXPECT_EQ(names, expected);
  EXPECT_EQ(printers->back().driver_name, std::nullopt);
  EXPECT_EQ(printers->back().port_name, std::nullopt);
}

TEST_F(SpoolerBackendTest, AFailedFullListingFallsBackToNamesThatCountAsOnline) {
  testing::LogCapture log("app_lib::printer::windows");
  spool_->fail(SpoolCall::EnumerateFull, 1722);
  const auto printers = backend_.enumerate_printers();
  ASSERT_TRUE(printers) << printers.error();
  ASSERT_EQ(printers->size(), 2u);
  EXPECT_TRUE((*printers)[0].is_default);
  EXPECT_FALSE((*printers)[1].is_default);
  for (const auto& printer : *printers) {
    SCOPED_TRACE(printer.system_name);
    // This holds for CP1500 too, although its status word says offline: the fallback does not
    // judge by status.
    EXPECT_TRUE(printer.is_online);
    EXPECT_EQ(printer.driver_name, std::nullopt);
    EXPECT_EQ(printer.port_name, std::nullopt);
  }
  EXPECT_EQ(spool_->calls(), (Calls{"enumerate 2", "enumerate 4"}));
  EXPECT_EQ(log.lines(),
            (Calls{"warning Level 2 printer enumeration failed (EnumPrintersW (Level 2) failed with error: "
                   "1722), attempting Level 4 fallback..."}));
}

TEST_F(SpoolerBackendTest, WhenBothListingsFailTheNamesOnlyCodeIsReported) {
  spool_->fail(SpoolCall::EnumerateFull, 1722);
  spool_->fail(SpoolCall::EnumerateNamesOnly, 5);
  const auto printers = backend_.enumerate_printers();
  ASSERT_FALSE(printers);
  // Only the second code, 5, reaches the caller; the first, 1722, ends up in the logged warning.
  EXPECT_EQ(printers.error(), "EnumPrintersW (Level 4) failed with error: 5");
}

TEST_F(SpoolerBackendTest, StatusQueryMapsTheWordsAndClosesThePrinter) {
  // 0x18 has two bits set, 0x10 and 0x8, yet the answer is one paper text and one state.
  spool_->set_status("DS620", {0x18, 0x0});
  const auto info = backend_.query_printer_status("DS620");
  ASSERT_TRUE(info) << info.error();
  EXPECT_EQ(info->paper_status, "Paper Out");
  EXPECT_EQ(info->state, model::PrinterState::PaperOut);
  EXPECT_EQ(spool_->calls(), (Calls{"open DS620", "get_status", "close"}));
}

TEST_F(SpoolerBackendTest, StatusQueryFailuresCarryTheFailedCallsCode) {
  const auto unknown = backend_.query_printer_status("Nope");
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error(), "Failed to open printer 'Nope' for status query. Win32 error: 1801");
  // Nothing was opened, so there is no close. The failed read below does close, since by then the
  // printer is open.
  EXPECT_EQ(spool_->calls(), (Calls{"open Nope"}));

  spool_->clear_records();
  spool_->fail(SpoolCall::GetStatus, 1722);
  const auto failed = backend_.query_printer_status("DS620");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "GetPrinterW failed with error: 1722");
  EXPECT_EQ(spool_->calls(), (Calls{"open DS620", "get_status", "close"}));
}

TEST_F(SpoolerBackendTest, RawDataIsWrittenInChunksOfAtMost65536Bytes) {
  struct ChunkCase {
    std::size_t size;
    std::vector<std::size_t> writes;
  };
  // Edges around the chunk size: 65536 bytes fit in one write, one byte more makes a second write
  // of 1. Zero bytes still produce a document with one empty page and a success, only without a
  // write.
  const ChunkCase cases[] = {
      {0, {}}, {1, {1}}, {65'536, {65'536}}, {65'537, {65'536, 1}}, {3 * 65'536 + 5, {65'536, 65'536, 65'536, 5}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    spool_->clear_records();
    testing::LogCapture log("app_lib::printer::windows");
    const auto data = pattern(c.size);
    const auto printed = backend_.print_raw("DS620", "TavrinPrint Job", data);
    ASSERT_TRUE(printed) << printed.error();

    const auto documents = spool_->documents();
    ASSERT_EQ(documents.size(), 1u);
    const auto& document = documents.front();
    EXPECT_EQ(document.printer, "DS620");
    EXPECT_EQ(document.name, "TavrinPrint Job");
    EXPECT_EQ(document.datatype, "RAW");
    EXPECT_EQ(document.writes, c.writes);
    EXPECT_EQ(document.bytes, data);
    EXPECT_EQ(document.pages, 1u);
    EXPECT_TRUE(document.ended);
    EXPECT_FALSE(document.aborted);

    Calls expected{"open DS620", "start_doc", "start_page"};
    for (const auto size : c.writes) expected.push_back("write " + std::to_string(size));
    expected.insert(expected.end(), {"end_page", "end_doc", "close"});
    EXPECT_EQ(spool_->calls(), expected);
    EXPECT_EQ(log.lines(),
              (Calls{"info Successfully spooled " + std::to_string(c.size) +
                     " bytes to Windows printer 'DS620' (Job ID: " + std::to_string(document.job_id) + ")"}));
  }
}

TEST_F(SpoolerBackendTest, EachFailingStepGivesItsTextAbortsOnlyAStartedDocumentAndAlwaysCloses) {
  struct FailureCase {
    const char* label;
    SpoolCall call;
    std::uint32_t code;
    // Which call of that kind fails, counted from 1: with 2 the first chunk goes through and the
    // error names offset 65536.
    unsigned at;
    const char* text;
    Calls calls;
  };
  // The clean-up depends on how far the job got: after a failed open there is nothing to undo,
  // after a failed start_doc the printer is just closed, and from then on abort comes before
  // close. A failed end_doc also leaves a document to be aborted.
  const FailureCase cases[] = {
      {"open", SpoolCall::Open, 5, 1, "Failed to open printer 'DS620'. Win32 error: 5", {"open DS620"}},
      {"start doc",
       SpoolCall::StartDoc,
       1804,
       1,
       "StartDocPrinterW failed for 'DS620'. Win32 error: 1804",
       {"open DS620", "start_doc", "close"}},
      {"start page",
       SpoolCall::StartPage,
       31,
       1,
       "StartPagePrinter failed for 'DS620'. Win32 error: 31",
       {"open DS620", "start_doc", "start_page", "abort", "close"}},
      {"second write",
       SpoolCall::Write,
       1722,
       2,
       "WritePrinter failed at offset 65536. Win32 error: 1722",
       {"open DS620", "start_doc", "start_page", "write 65536", "write 65536", "abort", "close"}},
      {"end doc",
       SpoolCall::EndDoc,
       1722,
       1,
       "EndDocPrinter failed for 'DS620'. Win32 error: 1722",
       {"open DS620", "start_doc", "start_page", "write 65536", "write 65536", "write 18928", "end_page", "end_doc",
        "abort", "close"}},
  };
  // 150000 = 65536 + 65536 + 18928, which gives a second write to fail and a shorter last one.
  const auto data = pattern(150'000);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    spool_->clear_records();
    spool_->clear_failures();
    spool_->fail(c.call, c.code, c.at);
    const auto printed = backend_.print_raw("DS620", "Job", data);
    ASSERT_FALSE(printed);
    EXPECT_EQ(printed.error(), c.text);
    EXPECT_EQ(spool_->calls(), c.calls);
    EXPECT_EQ(spool_->open_printers(), 0u);
  }
}

TEST_F(SpoolerBackendTest, TheReportedCodeIsTheFailedCallsNotTheCleanUpsAndEndPageIsNotChecked) {
  spool_->fail(SpoolCall::Write, 29);
  // The abort after the failed write fails as well, with code 6. The write's 29 must be picked up
  // before the clean-up calls run, or theirs could replace it.
  spool_->fail(SpoolCall::Abort, 6);
  const auto printed = backend_.print_raw("DS620", "Job", pattern(10));
  ASSERT_FALSE(printed);
  EXPECT_EQ(printed.error(), "WritePrinter failed at offset 0. Win32 error: 29");

  spool_->clear_failures();
  // A failing end_page alone does not spoil the job: print_raw() goes on and reports success.
  spool_->fail(SpoolCall::EndPage, 31);
  EXPECT_TRUE(backend_.print_raw("DS620", "Job", pattern(10)));
}

TEST_F(SpoolerBackendTest, AShortWriteAbortsWithTheOffsetOfItsChunk) {
  // The second write takes 100 of its 65536 bytes. The document thus holds 65536 + 100 = 65636
  // bytes, while the error gives 65536, where the chunk began and not where the data stopped.
  spool_->short_write(2, 100);
  const auto printed = backend_.print_raw("DS620", "Job", pattern(150'000));
  ASSERT_FALSE(printed);
  EXPECT_EQ(printed.error(), "WritePrinter failed at offset 65536. Win32 error: 29");
  EXPECT_EQ(spool_->calls(),
            (Calls{"open DS620", "start_doc", "start_page", "write 65536", "write 65536", "abort", "close"}));
  const auto documents = spool_->documents();
  ASSERT_EQ(documents.size(), 1u);
  EXPECT_TRUE(documents.front().aborted);
  EXPECT_EQ(documents.front().bytes.size(), 65'636u);
}

TEST_F(SpoolerBackendTest, AnUnknownPrinterFailsToOpenForPrinting) {
  const auto printed = backend_.print_raw("Nope", "Job", pattern(3));
  ASSERT_FALSE(printed);
  // The code is the same as for a status query on this name, but the text differs.
  EXPECT_EQ(printed.error(), "Failed to open printer 'Nope'. Win32 error: 1801");
  EXPECT_TRUE(spool_->documents().empty());
}

}  // namespace
}  // namespace tavrin::printer
