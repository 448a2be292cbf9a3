/*
 * Covers the buttons that work with photo files: resizing photo.bmp into photo2.jpg, sending that
 * file as a face picture, and the registration on a device that is tracked by a task id. Files
 * pass between the buttons through the working directory, so the fixture gives each test an empty
 * one. Failures are expected in the recorded error dialogs, with no request sent and the old photo
 * kept.
 */
#include <gtest/gtest.h>

#include <QImage>
#include <QImageReader>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "common/base64.h"
#include "page_fixture.h"

namespace facedesk::test {
namespace {

namespace fs = std::filesystem;

// Runs each test in a fresh working directory: the page reads and writes
// photo.bmp and photo2.jpg there.
class PhotoFilesTest : public CloudPageTest {
protected:
    void SetUp() override {
        // The page is built here, before the directory changes, and still finds the files of the
        // new one: it resolves the relative names at the click.
        CloudPageTest::SetUp();
        std::string pattern = (fs::temp_directory_path() / "cloud_page_XXXXXX").string();
        // mkdtemp writes the generated name over the six X's in place, so pattern holds the real
        // path afterwards.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
        oldCwd_ = fs::current_path();
        fs::current_path(dir_);
    }
    void TearDown() override {
        // Leave the directory before deleting it; otherwise the process would stand in a directory
        // that no longer exists, and later relative paths would fail.
        fs::current_path(oldCwd_);
        fs::remove_all(dir_);
    }

    static void writeFile(const std::string& name, const std::string& bytes) {
        // The temporary stream closes at the end of the statement, so the bytes are on disk before
        // the next click.
        std::ofstream(name, std::ios::binary) << bytes;
    }

    fs::path dir_, oldCwd_;
};

// BitBtn13 asks for the state and stores the task id; BitBtn14 sends that id with the next
// registration. No authentication has happened, so the token field is missing from the forms too.
TEST_F(PhotoFilesTest, RegistrationTaskIdRoundTrip) {
    const Samples& s = samples();
    const std::string registration = "person/" + s.person1 + "/device/" + s.device3;

    click("BitBtn14");  // "拍照注册" before any task id: no taskId field
    EXPECT_EQ(platform().lastRequest().target, prefix() + registration + "/registeration");
    EXPECT_FALSE(platform().lastRequest().hasField("taskId"));

    // The failed reply carries data on purpose: T0 must not be stored, because result is 0.
    platform().queueReply(prefix() + registration + "/registeration/state",
                          CannedReply::json(R"({"result":0,"data":"T0"})"));
    click("BitBtn13");  // a failure leaves the task id alone
    EXPECT_EQ(page().taskId, "");

    platform().queueReply(prefix() + registration + "/registeration/state",
                          CannedReply::json(R"({"result":1,"data":"T1","msg":"ok"})"));
    click("BitBtn13");
    EXPECT_EQ(platform().lastRequest().fields, (NameValues{{"versionNo", "v1"},
                                                           {"appId", s.appId},
                                                           {"deviceKey", s.device3},
                                                           {"personGuid", s.person1}}));
    EXPECT_EQ(page().taskId, "T1");

    click("BitBtn14");
    // The same four fields as in the state request, with taskId added at the end; the comparison
    // includes the order.
    EXPECT_EQ(platform().lastRequest().fields, (NameValues{{"versionNo", "v1"},
                                                           {"appId", s.appId},
                                                           {"deviceKey", s.device3},
                                                           {"personGuid", s.person1},
                                                           {"taskId", "T1"}}));
}

TEST_F(PhotoFilesTest, PhotoRegistrationSendsTheFileInBase64Lines) {
    // 57 bytes make exactly one 76-character line, which still ends in CR LF.
    const std::string bytes(57, '\xA5');
    writeFile("photo2.jpg", bytes);
    // Set directly instead of authenticating, so that the token field takes its place after appId.
    page().token = "TK";
    click("BitBtn8");  // "照片注册"

    const RecordedRequest r = platform().lastRequest();
    const std::string person = samples().person5;
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.target, prefix() + "person/" + person + "/face");
    EXPECT_EQ(r.fieldNames(),
              (std::vector<std::string>{"versionNo", "appId", "token", "guid", "type", "img"}));
    EXPECT_EQ(r.field("guid"), person);
    EXPECT_EQ(r.field("type"), "1");
    EXPECT_EQ(r.field("img"), base64Encode(bytes) + "\r\n");
    // The default reply is a success, which writes four lines: result, data, msg and code.
    EXPECT_EQ(memoLines().size(), 4);
    EXPECT_TRUE(dialogs_.errors.empty());
}

// The two spellings name one file: "Photo2.jpg" is taken when it is there.
TEST_F(PhotoFilesTest, PhotoRegistrationFindsThePhotoUnderEitherSpelling) {
    // Each case lists the files present and the content that must be sent. With both spellings
    // there, the capital one wins.
    const struct {
        std::vector<std::pair<const char*, const char*>> files;
        const char* sent;
    } cases[] = {
        {{{"Photo2.jpg", "capital"}}, "capital"},
        {{{"photo2.jpg", "lower"}}, "lower"},
        {{{"photo2.jpg", "lower"}, {"Photo2.jpg", "capital"}}, "capital"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sent);
        // The cases share one directory, so the files of the previous case must go; fs::remove
        // just returns false for a missing one.
        for (const char* name : {"Photo2.jpg", "photo2.jpg"}) fs::remove(name);
        for (const auto& [name, bytes] : c.files) writeFile(name, bytes);
        platform().clearRequests();
        click("BitBtn8");
        ASSERT_EQ(platform().requestCount(), 1u);
        EXPECT_EQ(platform().lastRequest().field("img"), base64EncodeLines(c.sent));
    }
    EXPECT_TRUE(dialogs_.errors.empty());
}

TEST_F(PhotoFilesTest, PhotoRegistrationWithoutTheFileShowsAnErrorAndSendsNothing) {
    click("BitBtn8");
    EXPECT_EQ(platform().requestCount(), 0u);
    ASSERT_EQ(dialogs_.errors.size(), 1u);
    // The message names the lower-case spelling, although the capital one is accepted too.
    EXPECT_TRUE(dialogs_.errors[0].contains("photo2.jpg"));
    EXPECT_TRUE(memoLines().isEmpty());

    fs::create_directory("photo2.jpg");  // opens, but cannot be read
    click("BitBtn8");
    EXPECT_EQ(platform().requestCount(), 0u);
    // The count includes the error of the first click, so the unreadable directory added exactly
    // one.
    EXPECT_EQ(dialogs_.errors.size(), 2u);
}

TEST_F(PhotoFilesTest, ResizeMakesA640x480OrA480x640Jpeg) {
    struct Case {
        int width, height, expectedWidth, expectedHeight;
    };
    // The result has one of two fixed sizes and does not keep the proportions: 300 x 300 is
    // enlarged and stretched to 480 x 640, since a square counts as portrait.
    const Case cases[] = {{800, 600, 640, 480}, {300, 300, 480, 640}, {600, 800, 480, 640}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        QImage image(c.width, c.height, QImage::Format_RGB32);
        image.fill(Qt::darkCyan);
        ASSERT_TRUE(image.save("photo.bmp", "BMP"));
        click("BitBtn19");  // "调整照片大小"
        QImageReader reader("photo2.jpg");
        // Judges the format by the bytes, so a BMP merely named .jpg would not pass.
        reader.setDecideFormatFromContent(true);
        EXPECT_EQ(reader.format(), "jpeg");
        EXPECT_EQ(reader.size(), QSize(c.expectedWidth, c.expectedHeight));
    }
    EXPECT_TRUE(dialogs_.errors.empty());
    EXPECT_EQ(platform().requestCount(), 0u);
}

// The installer's own "Photo2.jpg": the resize writes it, and the
// registration then sends the resized picture.
TEST_F(PhotoFilesTest, RegistrationAfterAResizeSendsTheResizedPhotoUnderEitherSpelling) {
    for (const char* spelling : {"Photo2.jpg", "photo2.jpg"}) {
        SCOPED_TRACE(spelling);
        for (const char* name : {"Photo2.jpg", "photo2.jpg"}) fs::remove(name);
        // Not a decodable picture: had the resize left it in place, the size check below would see
        // a null image and fail.
        writeFile(spelling, "the installer's old photo");
        QImage image(800, 600, QImage::Format_RGB32);
        image.fill(Qt::darkCyan);
        ASSERT_TRUE(image.save("photo.bmp", "BMP"));
        click("BitBtn19");  // "调整照片大小"
        page().token = "TK";
        click("BitBtn8");  // "照片注册"

        std::ifstream in(spelling, std::ios::binary);
        const std::string resized(std::istreambuf_iterator<char>(in), {});
        EXPECT_EQ(QImage::fromData(QByteArray::fromStdString(resized)).size(), QSize(640, 480));
        // Adds two booleans. A sum of 2 would mean the resize had created the other spelling
        // beside the existing file, and the registration could then pick the stale one.
        EXPECT_EQ(fs::exists("Photo2.jpg") + fs::exists("photo2.jpg"), 1) << "one file, not two";
        // Requests pile up over the two spellings, so the check is for at least one, and
        // lastRequest() gives the current one.
        ASSERT_GE(platform().requestCount(), 1u);
        EXPECT_EQ(platform().lastRequest().field("img"), base64EncodeLines(resized));
    }
    EXPECT_TRUE(dialogs_.errors.empty());
}

// Two different failures, a missing source and one that cannot be decoded. Each adds one error,
// and neither may truncate or replace the existing photo2.jpg.
TEST_F(PhotoFilesTest, ResizeFailuresShowAnErrorAndKeepTheOldPhoto) {
    writeFile("photo2.jpg", "old");
    click("BitBtn19");  // no photo.bmp
    writeFile("photo.bmp", "not a picture");
    click("BitBtn19");
    EXPECT_EQ(dialogs_.errors.size(), 2u);
    std::ifstream in("photo2.jpg", std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "old");
}

}  // namespace
}  // namespace facedesk::test
