/*
 * Checks the table of embedded site files from two sides. The table generated from the test site
 * must give back the bytes that read_fixture finds on disk, and a table built here from Brotli
 * streams made by compress must refuse the damaged ones. The remaining tests cover script hashes,
 * content types and the table that the program itself carries.
 */
#include "shell/asset_table.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <brotli/encode.h>

namespace tavrin::shell {
// The table generated from tests/shell/site by the build's own generator.
AssetTable test_site_assets();
}  // namespace tavrin::shell

namespace tavrin::shell {
namespace {

// `relative` must not begin with a slash: joining an absolute path would drop the site folder,
// which is why the caller strips the first character. Binary mode keeps the PNG's bytes unchanged.
std::string read_fixture(const std::string& relative) {
  std::ifstream in(std::filesystem::path(TAVRIN_TEST_SITE) / relative, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<unsigned char> compress(const std::string& text) {
  std::vector<unsigned char> out(BrotliEncoderMaxCompressedSize(text.size()) + 16);
  // Goes in as the room available and comes back as the length written, to which the buffer is
  // then cut.
  std::size_t size = out.size();
  EXPECT_TRUE(BrotliEncoderCompress(5, 22, BROTLI_MODE_GENERIC, text.size(),
                                    reinterpret_cast<const std::uint8_t*>(text.data()), &size, out.data()));
  out.resize(size);
  return out;
}

TEST(AssetTable, EveryFileOfTheFolderComesBackExactlyInPathOrder) {
  const AssetTable table = test_site_assets();
  std::vector<std::string> paths;
  for (const auto& record : table.list()) paths.emplace_back(record.path);
  // Comparing whole vectors checks the order as well as that no file is lacking or extra.
  EXPECT_EQ(paths, (std::vector<std::string>{"/app-icon.png", "/assets/app.js", "/assets/style.css", "/index.html"}));
  for (const auto& path : paths) {
    const auto bytes = table.lookup(path);
    ASSERT_TRUE(bytes) << path;
    EXPECT_EQ(*bytes, read_fixture(path.substr(1))) << path;
  }
}

// The lookup does not normalise: letter case, a trailing slash or space, a doubled slash and ".."
// each make a different path, and "/" does not stand for the index page.
TEST(AssetTable, OnlyTheExactPathFindsAFile) {
  const AssetTable table = test_site_assets();
  for (const char* path : {"index.html", "/Index.html", "/INDEX.HTML", "/index.html/", "", "/", "/assets/../index.html",
                           "/assets/app.js ", "//index.html"}) {
    EXPECT_FALSE(table.lookup(path)) << path;
  }
}

TEST(AssetTable, ScriptHashesAreTheSameForEveryPage) {
  const AssetTable table = test_site_assets();
  const std::vector<std::string> expected{"'sha256-sdU4k75+E1xUIkgWIEMzBHvmz1HI3K7pUW4vAtYfn9o='"};
  EXPECT_EQ(table.script_hashes("/index.html"), expected);
  EXPECT_EQ(table.script_hashes("/other.html"), expected);
  // 53 is two quotes, the seven characters of "sha256-" and the 44 that Base64 needs for a 32-byte
  // digest.
  EXPECT_EQ(expected[0].size(), 53U);
}

// Each broken record differs from the good stream in its own way: a changed byte in the middle, a
// byte after the end, the last two bytes cut off, or no stream at all. The extra zero byte shows
// that input left over after a complete stream counts as corrupt too.
TEST(AssetTable, CorruptRecordsAnswerNothing) {
  const std::string text(20000, 'x');
  const auto good = compress(text);
  auto flipped = good;
  flipped[flipped.size() / 2] ^= 0x5a;
  auto trailing = good;
  trailing.push_back(0);
  const std::vector<unsigned char> truncated(good.begin(), good.end() - 2);
  const std::vector<unsigned char> garbage{0xff, 0xff, 0xff, 0xff, 0xff, 0xff};

  // The records are built from pointers into the vectors above, so those vectors are declared
  // first and outlive the table.
  const std::array<AssetRecord, 5> records{{
      {"/a", {flipped.data(), flipped.size()}},
      {"/b", {good.data(), good.size()}},
      {"/c", {garbage.data(), garbage.size()}},
      {"/d", {trailing.data(), trailing.size()}},
      {"/e", {truncated.data(), truncated.size()}},
  }};
  const AssetTable table(records, {});
  EXPECT_FALSE(table.lookup("/a"));
  // The intact record sits between broken ones, so a bad neighbour must not spoil it.
  ASSERT_TRUE(table.lookup("/b"));
  EXPECT_EQ(*table.lookup("/b"), text);
  EXPECT_FALSE(table.lookup("/c"));
  EXPECT_FALSE(table.lookup("/d"));
  EXPECT_FALSE(table.lookup("/e"));
  // Empty input is an error, not an empty file.
  EXPECT_FALSE(decompress_brotli({}));
}

TEST(AssetTable, LargeFilesDecompressOverManySteps) {
  std::string text;
  // The product wraps at 32 bits, giving 0, 2654435761, 1013904226 and so on. Such scattered
  // digits compress poorly, whereas repeated text would shrink to a few bytes.
  for (std::uint32_t i = 0; text.size() < 300000; ++i) text += std::to_string(i * 2654435761U) + ",";
  const auto stream = compress(text);
  // Guards the test's own premise: the stream must exceed 12288 bytes, or decompression might not
  // need many steps.
  ASSERT_GT(stream.size(), 4096U * 3);
  const auto bytes = decompress_brotli(stream);
  ASSERT_TRUE(bytes);
  EXPECT_EQ(*bytes, text);
}

// The type comes from the path alone, so these files need not exist in a table. An unknown or
// absent extension falls back to application/octet-stream, and .woff must not be confused with
// .woff2.
TEST(AssetTable, ContentTypesFollowTheFileKind) {
  struct Case {
    const char* path;
    const char* type;
  };
  for (const Case& c : {Case{"/index.html", "text/html; charset=utf-8"}, Case{"/assets/index-x.js", "text/javascript"},
                        Case{"/assets/index-x.css", "text/css"}, Case{"/app-icon.png", "image/png"},
                        Case{"/assets/outfit-latin-400.woff2", "font/woff2"}, Case{"/assets/f.woff", "font/woff"},
                        Case{"/noextension", "application/octet-stream"}}) {
    EXPECT_EQ(content_type_for(c.path), c.type) << c.path;
  }
}

TEST(AssetTable, TheProgramsTableHasItsPage) {
  const auto page = embedded_ui_assets().lookup("/index.html");
  ASSERT_TRUE(page);
  // The tag is left open in the search text so that further attributes on the element do not
  // matter.
  EXPECT_NE(page->find("<div id=\"root\""), std::string::npos);
}

}  // namespace
}  // namespace tavrin::shell
