/*
 * Runs read_installer_language over real files and checks two things apart: the code it returns
 * and which files are left on disk. The fixture creates the folders, write puts raw bytes into one
 * of them, and read passes the list in order of priority. A last test checks the order in which
 * installer_language_folders builds such a list.
 */
#include "state/installer_language.h"

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace tavrin::state {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// Three candidate folders, as the data, resource and executable folders would be.
class InstallerLanguageTest : public ::testing::Test {
 protected:
  InstallerLanguageTest() {
    for (const char* name : {"data", "resources", "exe"}) {
      folders_.push_back(temp_ / name);
      fs::create_directory(folders_.back());
    }
  }

  fs::path file(std::size_t folder) const { return folders_[folder] / "installer_lang.txt"; }
  void write(std::size_t folder, const std::string& bytes) const {
    // The unnamed stream closes at the end of this statement, so the bytes are on disk before read
    // runs; binary mode keeps line breaks as given.
    std::ofstream(file(folder), std::ios::binary) << bytes;
  }
  std::optional<std::string> read() const { return read_installer_language(folders_); }

  TempDir temp_;
  std::vector<fs::path> folders_;
};

TEST_F(InstallerLanguageTest, OneFileGivesItsCodeOnlyWhenExactAndIsDeletedWhenReadable) {
  struct Case {
    const char* name;
    std::string bytes;
    std::optional<std::string> language;
    bool deleted;
  };
  // Code and deletion are independent: " ID\r\n" is trimmed and lower-cased to "id", while "id-ID"
  // gives no code yet its file still goes. The UTF-16 text needs its length of 6, as a plain
  // literal would end at the first zero byte.
  const Case cases[] = {
      {"code with blanks and line break", " ID\r\n", "id", true},
      {"en", "en", "en", true},
      {"no aliases", "indonesian", std::nullopt, true},
      {"regional form", "id-ID", std::nullopt, true},
      {"empty", "", std::nullopt, true},
      {"byte-order mark is not white space", "\xef\xbb\xbfid", std::nullopt, true},
      {"UTF-16 is left in place", std::string("\xff\xfei\0d\0", 6), std::nullopt, false},
      {"invalid UTF-8 is left in place", "id\xc0", std::nullopt, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    write(0, c.bytes);
    EXPECT_EQ(read(), c.language);
    EXPECT_EQ(!fs::exists(file(0)), c.deleted);
    // Clears a file the case left in place, so the next one starts with an empty folder; removing
    // a missing file is no error.
    fs::remove(file(0));
  }
}

TEST_F(InstallerLanguageTest, FirstCodeDecidesAndEveryReadableFileIsDeleted) {
  write(0, "en");
  write(2, "id");
  EXPECT_EQ(read(), "en");
  EXPECT_FALSE(fs::exists(file(0)));
  EXPECT_FALSE(fs::exists(file(2)));

  // Text that is no code does not end the search: folder 1 decides, ahead of "en" in folder 2.
  write(0, "indonesian");
  write(1, "id\n");
  write(2, "en");
  EXPECT_EQ(read(), "id");
  for (std::size_t i = 0; i < 3; ++i) EXPECT_FALSE(fs::exists(file(i))) << i;

  EXPECT_EQ(read(), std::nullopt);
}

TEST_F(InstallerLanguageTest, SameFileNamedTwiceAndOddEntriesAreHandled) {
  write(0, "id");
  const std::vector<fs::path> twice = {folders_[0], folders_[0]};
  EXPECT_EQ(read_installer_language(twice), "id");

  // A folder of that name cannot be read and stays; a FIFO must not block the start-up.
  fs::create_directory(file(1));
  ASSERT_EQ(::mkfifo(file(2).c_str(), 0600), 0);
  EXPECT_EQ(read(), std::nullopt);
  EXPECT_TRUE(fs::is_directory(file(1)));
  EXPECT_TRUE(fs::exists(file(2)));

  const std::vector<fs::path> missing = {temp_ / "absent"};
  EXPECT_EQ(read_installer_language(missing), std::nullopt);
}

TEST(InstallerLanguageFolders, DataFolderThenResourcesThenExecutableFolder) {
  const auto exe_folder = fs::read_symlink("/proc/self/exe").parent_path();
  EXPECT_EQ(installer_language_folders(fs::path("/srv/appdata/tavrinprint-assistant"), fs::path("/opt/res")),
            (std::vector<fs::path>{"/srv/appdata/tavrinprint-assistant", "/opt/res", exe_folder}));
  // A folder that is not known is left out rather than listed as an empty path.
  EXPECT_EQ(installer_language_folders(std::nullopt, std::nullopt), (std::vector<fs::path>{exe_folder}));
}

}  // namespace
}  // namespace tavrin::state
