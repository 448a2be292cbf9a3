#include <gtest/gtest.h>

#include <QImage>
#include <QImageReader>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "client/ovira.h"

namespace facedesk {
namespace {

namespace fs = std::filesystem;

class ResizePhoto : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "resize_photo_XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
    }
    void TearDown() override { fs::remove_all(dir_); }

    // A picture of the given size in `format`, under a name that hides it.
    std::string writePicture(int width, int height, const char* format) {
        const std::string path = (dir_ / "photo.bmp").string();
        QImage image(width, height, QImage::Format_RGB32);
        image.fill(Qt::darkCyan);
        EXPECT_TRUE(image.save(QString::fromStdString(path), format));
        return path;
    }

    fs::path dir_;
};

struct SizeCase {
    int width, height;
    int expectedWidth, expectedHeight;
};

TEST_F(ResizePhoto, ShrinksToTheLimitsAndRewritesAsJpeg) {
    const SizeCase cases[] = {
        {1000, 500, 640, 320},  // landscape: width limited to 640
        {500, 1000, 240, 480},  // portrait: height limited to 480
        {600, 400, 600, 400},   // within the limits: size kept, still rewritten
        {700, 700, 480, 480},   // square counts as portrait
        {2560, 10, 640, 2},     // 2.5 rounds to the even neighbour
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        const std::string file = writePicture(c.width, c.height, "PNG");
        TOvira client;
        ASSERT_TRUE(client.resizePhoto(file));
        QImageReader reader(QString::fromStdString(file));
        reader.setDecideFormatFromContent(true);
        EXPECT_EQ(reader.format(), "jpeg");
        const QImage result = reader.read();
        EXPECT_EQ(result.width(), c.expectedWidth);
        EXPECT_EQ(result.height(), c.expectedHeight);
    }
}

TEST_F(ResizePhoto, FailsWithoutTouchingAFileItCannotUse) {
    TOvira client;
    EXPECT_FALSE(client.resizePhoto((dir_ / "missing.jpg").string()));

    const std::string text = (dir_ / "notes.jpg").string();
    std::ofstream(text, std::ios::binary) << "not a picture";
    EXPECT_FALSE(client.resizePhoto(text));
    std::ifstream in(text, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "not a picture");

    // 3000 x 1 would need a height of 0.
    const std::string thin = writePicture(3000, 1, "PNG");
    EXPECT_FALSE(client.resizePhoto(thin));
    QImageReader reader(QString::fromStdString(thin));
    reader.setDecideFormatFromContent(true);
    EXPECT_EQ(reader.format(), "png");
    EXPECT_TRUE(client.rltMsg.empty());
    // No temporary file left behind beside the two pictures.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator{}), 2);
}

}  // namespace
}  // namespace facedesk
