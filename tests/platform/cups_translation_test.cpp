#include "platform/cups_translation.h"

#include <gtest/gtest.h>

namespace tavrin::platform::cups {
namespace {

struct FactsCase {
  const char* label = "";
  QueueFacts facts;
  std::uint32_t status = 0;
  std::uint32_t attributes = 0;
};

TEST(CupsTranslation, QueueFactsBecomeStatusAndAttributeWords) {
  const FactsCase cases[] = {
      {"idle, accepting", {3, {}, true, false}, 0x0, 0x0},
      {"idle with none", {3, {"none"}, true, false}, 0x0, 0x0},
      {"processing", {4, {}, true, false}, 0x400, 0x0},
      {"stopped (cupsdisable)", {5, {"paused"}, true, false}, 0x1, 0x0},
      {"stopped without reason", {5, {}, true, false}, 0x1, 0x0},
      {"rejecting (cupsreject)", {3, {}, false, false}, 0x0, 0x400},
      {"default", {3, {}, true, true}, 0x0, 0x4},
      {"media-empty-error", {3, {"media-empty-error"}, true, false}, 0x10, 0x0},
      {"media-empty-warning", {3, {"media-empty-warning"}, true, false}, 0x10, 0x0},
      {"media-empty", {3, {"media-empty"}, true, false}, 0x10, 0x0},
      {"media-needed-error", {3, {"media-needed-error"}, true, false}, 0x10, 0x0},
      {"media-jam-error", {3, {"media-jam-error"}, true, false}, 0x8, 0x0},
      {"input-tray-missing", {3, {"input-tray-missing-error"}, true, false}, 0x40, 0x0},
      {"manual input", {3, {"input-manual-input-request-report"}, true, false}, 0x20, 0x0},
      {"door-open-error", {3, {"door-open-error"}, true, false}, 0x400000, 0x0},
      {"cover-open-warning", {3, {"cover-open-warning"}, true, false}, 0x400000, 0x0},
      {"interlock-open", {3, {"interlock-open-error"}, true, false}, 0x400000, 0x0},
      {"marker-supply-empty", {3, {"marker-supply-empty-error"}, true, false}, 0x40000, 0x0},
      {"toner-empty", {3, {"toner-empty-error"}, true, false}, 0x40000, 0x0},
      {"marker-supply-low", {3, {"marker-supply-low-warning"}, true, false}, 0x20000, 0x0},
      {"toner-low", {3, {"toner-low-report"}, true, false}, 0x20000, 0x0},
      {"offline-report", {3, {"offline-report"}, true, false}, 0x80, 0x0},
      {"shutdown", {3, {"shutdown-error"}, true, false}, 0x1000, 0x0},
      {"timed-out", {3, {"timed-out-error"}, true, false}, 0x1000, 0x0},
      {"output-area-full", {3, {"output-area-full-error"}, true, false}, 0x800, 0x0},
      {"spool-area-full", {3, {"spool-area-full-error"}, true, false}, 0x200000, 0x0},
      {"unknown error", {3, {"other-error"}, true, false}, 0x2, 0x0},
      {"unknown filter error", {3, {"cups-missing-filter-error"}, true, false}, 0x2, 0x0},
      {"unknown warning ignored", {3, {"cups-insecure-filter-warning"}, true, false}, 0x0, 0x0},
      {"unknown report ignored", {3, {"connecting-to-device-report"}, true, false}, 0x0, 0x0},
      {"a bare suffix names nothing", {3, {"-error"}, true, false}, 0x0, 0x0},
      {"near miss is not a reason", {3, {"media-empty-errors"}, true, false}, 0x0, 0x0},
      {"everything at once",
       {5, {"paused", "media-jam-error", "door-open-error", "toner-low-warning"}, false, true},
       0x1 | 0x8 | 0x400000 | 0x20000,
       0x400 | 0x4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const auto words = translate_queue_facts(c.facts);
    EXPECT_EQ(words.status, c.status);
    EXPECT_EQ(words.attributes, c.attributes);
  }
}

TEST(CupsTranslation, FailedRequestStatusesKeepTheCodesTheErrorTextsExpect) {
  const std::pair<int, std::uint32_t> cases[] = {
      {0x0406, 1801},  // not-found: unknown printer
      {0x0407, 1801},  // gone
      {0x0502, 1722},  // service-unavailable: spooler unreachable
      {0x0400, 87},   {0x0401, 5},    {0x0402, 5},  {0x0403, 5},  {0x1000, 5},   {0x1001, 5},
      {0x0404, 50},   {0x040A, 1804}, {0x0506, 21}, {0x050A, 21}, {0x0507, 170}, {0x050B, 170},
      {0x0500, 31},   {0x0504, 31},   {0x0405, 31}, {0x0000, 31},
  };
  for (const auto& [ipp, code] : cases) {
    SCOPED_TRACE(ipp);
    EXPECT_EQ(spool_code_for_ipp_status(ipp), code);
  }
}

TEST(CupsTranslation, DeviceUrisLoseTheirCredentialsOnly) {
  const std::pair<const char*, const char*> cases[] = {
      {"ipp://user:secret@printer.local:631/ipp/print", "ipp://printer.local:631/ipp/print"},
      {"smb://user:pa%40ss@server/share", "smb://server/share"},
      {"smb://DOMAIN;user@server/share", "smb://server/share"},
      {"socket://[fe80::1%25eth0]:9100", "socket://[fe80::1%25eth0]:9100"},
      {"socket://10.0.0.5:9100", "socket://10.0.0.5:9100"},
      {"ipp://host/printers/a@b", "ipp://host/printers/a@b"},  // an '@' in the path is no user
      {"ipp://host?x=u@v", "ipp://host?x=u@v"},
      {"usb://Maker/Model?serial=123", "usb://Maker/Model?serial=123"},
      {"file:/dev/null", "file:/dev/null"},
      {"tavrintest:/tmp/out.bin", "tavrintest:/tmp/out.bin"},
      {"ipp://@host/", "ipp://host/"},
      {"", ""},
  };
  for (const auto& [uri, expected] : cases) {
    SCOPED_TRACE(uri);
    EXPECT_EQ(strip_uri_credentials(uri), expected);
  }
}

TEST(CupsTranslation, QueueNamesTheSchedulerCouldHold) {
  EXPECT_TRUE(is_valid_queue_name("DNP_DS620"));
  EXPECT_TRUE(is_valid_queue_name("Kasir-Fotó"));
  EXPECT_TRUE(is_valid_queue_name(std::string(127, 'a')));
  for (const std::string& bad :
       {std::string(), std::string(128, 'a'), std::string("a b"), std::string("a/b"), std::string("a\\b"),
        std::string("a?b"), std::string("a#b"), std::string("a'b"), std::string("a\"b"), std::string("a@host"),
        std::string("a\tb"), std::string("a\x7f"), std::string("a\0b", 3)}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(is_valid_queue_name(bad));
  }
}

}  // namespace
}  // namespace tavrin::platform::cups
