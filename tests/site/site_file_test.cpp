// site.json: written whole with mode 0600; a damaged file is kept aside and
// never overwritten; a failed save leaves the file as it was.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "site/site_file.h"

namespace facedesk {
namespace {

namespace fs = std::filesystem;

// Gives each test an empty folder of its own. The "data" folder in the path is not created here,
// so a first save has to create it.
class SiteFile : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the chosen name over the X characters, so this must be a writable array
        // and not a pointer to a literal.
        char dir[] = "/tmp/facedesk_site_file_XXXXXX";
        ASSERT_NE(::mkdtemp(dir), nullptr);
        folder = dir;
        file = folder / "data" / "site.json";
    }
    void TearDown() override { fs::remove_all(folder); }

    // Reads in binary so that comparisons are byte for byte. A file that cannot be opened gives an
    // empty string.
    static std::string contents(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    std::vector<fs::path> filesBeside() const {
        std::vector<fs::path> names;
        for (const auto& e : fs::directory_iterator(file.parent_path()))
            names.push_back(e.path().filename());
        // Directory iteration has no fixed order; sorting makes the result comparable with a
        // literal list.
        std::sort(names.begin(), names.end());
        return names;
    }

    fs::path folder;
    fs::path file;
};

TEST_F(SiteFile, SavedListLoadsBackAndOnlyItsOwnerCanReadIt) {
    EXPECT_EQ(loadSite(file).list.size(), 0u);  // no file yet: a new site, no error
    EXPECT_EQ(loadSite(file).error, "");

    SiteList list;
    ASSERT_EQ(list.add({"门口", "127.0.0.101", "pw\"1", "SN1"}), "");
    ASSERT_EQ(list.add({"", "127.0.0.102", "", ""}), "");
    std::string error;
    // The first save also has to create the missing parent folder.
    ASSERT_TRUE(saveSite(file, list, error)) << error;
    ASSERT_TRUE(saveSite(file, list, error)) << error;  // over an older file

    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    // The mask removes the file type bits of st_mode and leaves the permissions. The passwords
    // stand in this file, so group and others get no access.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(file.parent_path().c_str(), &st), 0);
    // The folder created by the save is closed to other users as well.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(filesBeside(), std::vector<fs::path>{"site.json"});  // no temporary left

    const SiteLoad load = loadSite(file);
    EXPECT_EQ(load.error, "");
    // Compares whole entries, serials included. The quote in the first password shows that JSON
    // escaping survives the trip.
    EXPECT_EQ(load.list.terminals(), list.terminals());
}

TEST_F(SiteFile, DamagedFileIsKeptAsideAndTheListStartsEmpty) {
    // Each case pairs a file content with a part of the error it must cause. They go from text
    // that is not JSON, over JSON of the wrong shape, to entries the list itself refuses. The last
    // is one byte over the size limit.
    const struct {
        const char* name;
        std::string text;
        const char* reason;
    } cases[] = {
        {"not JSON", "{\"terminals\": [", "parse error"},
        {"no list", "{\"format\":1}", "no \"terminals\" list"},
        {"entry of the wrong kind", "{\"terminals\":[{\"ip\":5}]}", "\"ip\" of an entry"},
        {"bad address", "{\"terminals\":[{\"ip\":\"1.2.3\"}]}", "not an IPv4 address"},
        {"same address twice", R"({"terminals":[{"ip":"127.0.0.1"},{"ip":"127.0.0.1"}]})",
         "already on the list"},
        {"too large", std::string(kSiteFileLimit + 1, ' '), "larger than"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Needed on each pass, because the end of the loop removes the folder.
        fs::create_directories(file.parent_path());
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before loadSite reads it.
        std::ofstream(file, std::ios::binary) << c.text;

        const SiteLoad load = loadSite(file);
        EXPECT_EQ(load.list.size(), 0u);
        // Saving stays allowed because the damaged file has been moved away and can no longer be
        // overwritten.
        EXPECT_TRUE(load.mayWrite);
        EXPECT_NE(load.error.find(c.reason), std::string::npos) << load.error;
        // The message must name the new path, so that the user can find the old data. An empty
        // path would match here too; the check of the name below rules that out.
        EXPECT_NE(load.error.find(load.keptAs.string()), std::string::npos);
        EXPECT_TRUE(load.keptAs.filename().string().starts_with("site.json.bad-"));
        EXPECT_EQ(contents(load.keptAs), c.text);
        // The damaged file was moved, not copied.
        EXPECT_FALSE(fs::exists(file));

        // The next save starts a new file; the damaged one stays where it was put.
        std::string error;
        ASSERT_TRUE(saveSite(file, SiteList{}, error)) << error;
        EXPECT_EQ(contents(load.keptAs), c.text);
        // Clears the file set aside and the new one, so that the next case starts clean.
        fs::remove_all(file.parent_path());
    }
}

TEST_F(SiteFile, UnreadableFileIsLeftWhereItIs) {
    // A folder in the file's place cannot be read; that is no sign of damage.
    fs::create_directories(file);
    const SiteLoad load = loadSite(file);
    // Nothing was moved aside here, so a save would hit whatever is in that place. The flag tells
    // the caller not to write.
    EXPECT_FALSE(load.mayWrite);
    EXPECT_NE(load.error.find("is not a file"), std::string::npos) << load.error;
    EXPECT_TRUE(load.keptAs.empty());
    EXPECT_EQ(filesBeside(), std::vector<fs::path>{"site.json"});
}

TEST_F(SiteFile, FailedSaveLeavesTheFileAsItWas) {
    SiteList list;
    ASSERT_EQ(list.add({"a", "127.0.0.101", "p", ""}), "");
    std::string error;
    ASSERT_TRUE(saveSite(file, list, error)) << error;
    const std::string before = contents(file);

    // The temporary file's name is taken by a folder, so it cannot be written.
    fs::path blocker = file;
    // This must match the temporary name that saveSite builds: site.json.tmp- and the process id,
    // for example site.json.tmp-4321 for process 4321.
    blocker += ".tmp-" + std::to_string(::getpid());
    fs::create_directory(blocker);
    // The list now differs from the saved one, so a write that got through would change the
    // contents compared below.
    ASSERT_EQ(list.add({"b", "127.0.0.102", "p", ""}), "");
    EXPECT_FALSE(saveSite(file, list, error));
    EXPECT_NE(error.find("cannot write"), std::string::npos) << error;
    EXPECT_EQ(contents(file), before);
}

}  // namespace
}  // namespace facedesk
