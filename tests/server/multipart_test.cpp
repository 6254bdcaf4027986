/*
 * Checks the multipart reader and the two helpers around it: picking the boundary out of a content
 * type, and replacing bad UTF-8. Bodies come from a FakeBody that cuts them into pieces of a
 * chosen size, so delimiters and headers get split at awkward places. A small coroutine drains the
 * reader into plain structs, which the tests compare whole. The reader is driven in strict turns:
 * ask for a part, read its content, ask for the next.
 */
#include <gtest/gtest.h>

#include "fake_body.h"
#include "server/lossy_utf8.h"
#include "server/multipart.h"

namespace tavrin::server {
namespace {

using testing::FakeBody;

struct ReadPart {
  std::string name;
  std::optional<std::string> filename;
  std::optional<std::string> content;  // absent when reading it failed
  bool operator==(const ReadPart&) const = default;
};

// GoogleTest finds this by argument-dependent lookup and uses it to print readable parts when a
// comparison fails.
void PrintTo(const ReadPart& part, std::ostream* out) {
  *out << "{" << part.name << ", " << part.filename.value_or("(none)") << ", " << part.content.value_or("(failed)")
       << "}";
}

struct ReadForm {
  std::vector<ReadPart> parts;
};

// Collects parts until next_part gives none, which is how both a proper end and a broken form show
// up here. A part whose content fails is kept with empty content, and the loop still asks for
// another part, so the reader must answer that call with an end too. The body is taken by
// reference and has to outlive the coroutine.
boost::asio::awaitable<ReadForm> read_all(BodySource& body, std::string boundary, MultipartLimits limits = {}) {
  MultipartReader reader(body, boundary, limits);
  ReadForm form;
  for (;;) {
    auto part = co_await reader.next_part();
    if (!part) break;
    auto bytes = co_await reader.read_bytes();
    ReadPart read{part->name, part->filename, std::nullopt};
    if (bytes) read.content = std::string(bytes->begin(), bytes->end());
    form.parts.push_back(std::move(read));
  }
  co_return form;
}

std::vector<ReadPart> read_in_pieces(const std::string& body, std::size_t piece, MultipartLimits limits = {},
                                     std::string boundary = "XyZ") {
  FakeBody source(body, piece);
  // The run finishes before this returns, so the coroutine's reference to the local source stays
  // valid throughout.
  return testing::run_coroutine(read_all(source, std::move(boundary), limits)).parts;
}

// Type and parameter name match in any case, a quoted value may hold spaces, semicolons and
// escaped quotes, and the first of two boundaries wins. An empty boundary, one with a carriage
// return and one of 201 characters are all refused.
TEST(FormDataBoundaryTest, AcceptsOnlyFormDataWithAUsableBoundary) {
  const struct {
    std::string content_type;
    std::optional<std::string> boundary;
  } cases[] = {
      {"multipart/form-data; boundary=----WebKitFormBoundary7MA4", "----WebKitFormBoundary7MA4"},
      {"Multipart/Form-Data;BOUNDARY=abc", "abc"},
      {"multipart/form-data; charset=utf-8; boundary=\"a b;c\"", "a b;c"},
      {"multipart/form-data; boundary=\"q\\\"x\"", "q\"x"},
      {"multipart/form-data; boundary=first; boundary=second", "first"},
      {"multipart/form-data", std::nullopt},
      {"multipart/form-data; boundary=", std::nullopt},
      {"multipart/form-data; boundary=\"\"", std::nullopt},
      {"multipart/mixed; boundary=abc", std::nullopt},
      {"application/x-www-form-urlencoded", std::nullopt},
      {"", std::nullopt},
      {"multipart/form-data; boundary=\"a\rb\"", std::nullopt},
      {"multipart/form-data; boundary=" + std::string(201, 'b'), std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.content_type);
    EXPECT_EQ(form_data_boundary(c.content_type), c.boundary);
  }
}

TEST(MultipartReaderTest, ReadsEveryPartWhateverPiecesTheBodyArrivesIn) {
  // Preamble, transport padding, a part without headers, header names in any case, a quoted name
  // with an escaped quote, contents that almost hold the delimiter, and an epilogue.
  const std::string body =
      "preamble to skip\r\n"
      "--XyZ  \t\r\n"
      "content-disposition: form-data; name=\"copies\"\r\n\r\n"
      "2\r\n"
      "--XyZ\r\n"
      "Content-Type: image/jpeg\r\n"
      "CONTENT-DISPOSITION: form-data; filename=\"a \\\"b\\\".jpg\"; name=file\r\n\r\n"
      "\xFF\xD8--XyZ\r\n-XyZ\r\n--Xy\r\n\xFF\xD9\r\n"
      "--XyZ\r\n\r\n"
      "anonymous\r\n"
      "--XyZ--\r\n"
      "epilogue";
  const std::vector<ReadPart> expected{
      {"copies", std::nullopt, "2"},
      {"file", "a \"b\".jpg", "\xFF\xD8--XyZ\r\n-XyZ\r\n--Xy\r\n\xFF\xD9"},
      {"", std::nullopt, "anonymous"},
  };
  // Size 1 splits every delimiter and line ending across reads, 3 and 7 cut at shifting offsets,
  // and the full size delivers everything in one read. The parts must come out the same each time.
  for (std::size_t piece : {std::size_t{1}, std::size_t{3}, std::size_t{7}, body.size()}) {
    SCOPED_TRACE(piece);
    EXPECT_EQ(read_in_pieces(body, piece), expected);
  }
}

TEST(MultipartReaderTest, BodyStartingWithTheBoundaryAndEmptyParts) {
  // Here no line break precedes the first delimiter, and each empty content leaves the headers'
  // blank line directly followed by the next delimiter. An empty file name must stay distinct from
  // an absent one.
  const auto body = testing::form_body({testing::field("a", ""), testing::file_part("file", "", "")});
  EXPECT_EQ(read_in_pieces(body, 2), (std::vector<ReadPart>{{"a", std::nullopt, ""}, {"file", "", ""}}));
}

TEST(MultipartReaderTest, MalformedOrBrokenFormsStopReadingAfterTheWholeParts) {
  // The cases cut this form at found positions. Adding 2 to the place of "1.5" leaves the body
  // ending in "1.", so the second part is announced but its content fails. Cutting inside the
  // headers means the second part is never announced at all.
  const auto complete = testing::form_body({testing::field("copies", "2"), testing::field("scale", "1.5")});
  const struct {
    const char* name;
    std::string body;
    std::vector<ReadPart> parts;
  } cases[] = {
      {"truncated inside a part",
       complete.substr(0, complete.find("1.5") + 2),
       {{"copies", std::nullopt, "2"}, {"scale", std::nullopt, std::nullopt}}},
      // Without its delimiter a part cannot be told complete.
      {"no closing boundary",
       complete.substr(0, complete.rfind("--XyZ--")),
       {{"copies", std::nullopt, "2"}, {"scale", std::nullopt, std::nullopt}}},
      {"truncated inside part headers",
       complete.substr(0, complete.find("name=\"scale\"")),
       {{"copies", std::nullopt, "2"}}},
      {"no boundary at all", "just some text", {}},
      {"other text after a boundary", "--XyZ\r\n\r\na\r\n--XyZabc\r\n\r\nb\r\n--XyZ--", {{"", std::nullopt, "a"}}},
      {"header line without a colon", "--XyZ\r\nnonsense\r\n\r\na\r\n--XyZ--", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(read_in_pieces(c.body, 5), c.parts);
  }
}

TEST(MultipartReaderTest, PartHeadersAreBounded) {
  const std::string big(200, 'h');
  // The first part's header lines come to 249 bytes: 40 for the disposition, 2 for the line break,
  // 7 for the "X-Big: " prefix and 200 for the value. That lies between the two limits tried
  // below.
  const auto body = testing::form_body({{"Content-Disposition: form-data; name=\"a\"\r\nX-Big: " + big, "1"},
                                        {"Content-Disposition: form-data; name=\"b\"", "2"}});
  EXPECT_EQ(read_in_pieces(body, 16, MultipartLimits{300}).size(), 2u);
  // Overlong headers end the whole form, so the small second part is not returned either.
  EXPECT_TRUE(read_in_pieces(body, 16, MultipartLimits{100}).empty());
  // Without a blank line the headers never end; the reader gives up at the bound, not at the end.
  const std::string endless = "--XyZ\r\nX-Endless: " + std::string(100'000, 'e');
  FakeBody source(endless, 64);
  EXPECT_TRUE(testing::run_coroutine(read_all(source, "XyZ", MultipartLimits{1000})).parts.empty());
  // Over 100,000 bytes are on offer; staying under 2000 shows that reading stopped soon after the
  // 1000-byte bound.
  EXPECT_LT(source.consumed(), 2000u);
}

TEST(MultipartReaderTest, BodyFailureEndsTheForm) {
  const auto body = testing::form_body({testing::field("copies", "2")});
  // Dropping the last 4 bytes removes the closing dashes and line break but leaves "--XyZ" in
  // place. The content "2" is therefore delimited and whole, and the failure strikes only while
  // the reader looks for what follows the boundary.
  FakeBody source(body.substr(0, body.size() - 4), 8, "length limit exceeded");
  EXPECT_EQ(testing::run_coroutine(read_all(source, "XyZ")).parts,
            (std::vector<ReadPart>{{"copies", std::nullopt, "2"}}));
}

TEST(MultipartReaderTest, TextAndNamesAreReadLossily) {
  const auto body = testing::form_body(
      {{"Content-Disposition: form-data; name=\"printer\xC3\"; filename=\"f\xE2\x82.jpg\"", "P\xFF\xC3\xA9"}});
  FakeBody source(body, 4);
  MultipartReader reader(source, "XyZ");
  // A coroutine lambda keeps its captures in the closure object, so `read` has to stay alive until
  // the run ends.
  auto read = [&]() -> boost::asio::awaitable<std::vector<std::string>> {
    auto part = co_await reader.next_part();
    auto text = co_await reader.read_text();
    co_return std::vector<std::string>{part->name, *part->filename, *text};
  };
  // A lone lead byte and a sequence missing its last byte each become one replacement character,
  // while the valid two-byte character in the text passes unchanged.
  EXPECT_EQ(testing::run_coroutine(read()),
            (std::vector<std::string>{"printer\xEF\xBF\xBD", "f\xEF\xBF\xBD.jpg", "P\xEF\xBF\xBD\xC3\xA9"}));
}

// One replacement stands for each longest prefix that could still have begun a valid character. E2
// 82 is such a prefix and gives one; in ED A0 80 the A0 may not follow ED, so each of the three
// bytes gives its own. The literals around FF are split because a following "b" would be read as
// another hex digit, and the last case passes its length so that the embedded zero byte is kept.
TEST(LossyUtf8Test, ReplacesEachMaximalBadSequence) {
  const struct {
    std::string in;
    std::string out;
  } cases[] = {
      {"plain", "plain"},
      {"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},
      {"a\xFF"
       "b",
       "a\xEF\xBF\xBD"
       "b"},
      {"\xE2\x82", "\xEF\xBF\xBD"},                                              // truncated sequence: one replacement
      {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},                                  // overlong lead
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},                  // surrogate
      {"\xF4\x90\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // above U+10FFFF
      {std::string("a\0b", 3), std::string("a\0b", 3)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(lossy_utf8(c.in), c.out);
  }
}

}  // namespace
}  // namespace tavrin::server
