// Face query and record listing end to end: the simulated terminal answers
// the query, its FTP service serves the photos, files land in the working
// directory.
#include <QBuffer>
#include <QCheckBox>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <filesystem>

#include "tests/lan_page/lan_window_fixture.h"

namespace facedesk::test {
namespace {

namespace fs = std::filesystem;

// Encodes in memory, without a file. The pixels are never set, since the tests identify a photo by
// its size alone.
std::string jpeg(int width, int height) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImage(width, height, QImage::Format_RGB32).save(&buffer, "JPG");
    return bytes.toStdString();
}

// Adds photos on the simulated terminal and a clean set of output files to the window fixture. The
// photos are set once for the suite, the files are removed before each test, and loops over cases
// call SetUp() to get the same clean start.
class QueryTest : public LanWindowTest {
protected:
    static void SetUpTestSuite() {
        LanWindowTest::SetUpTestSuite();
        // Two photos of different sizes, so the one shown last is known.
        terminal().setPhoto("/a/b/p1.jpg", jpeg(5, 4));
        terminal().setPhoto("/p2.jpg", jpeg(7, 3));
    }
    void SetUp() override {
        LanWindowTest::SetUp();
        // Tests share one working directory, so a file left by an earlier case would make a failed
        // download look successful. Removing a file that does not exist is no error.
        for (const char* f : {"p1.jpg", "p2.jpg", "missing.jpg", "face.json"}) fs::remove(f);
    }
    static std::string read(const char* name) {
        QFile f(QString::fromLatin1(name));
        // The marker keeps a missing file apart from an empty one, which would read as an empty
        // string.
        return f.open(QIODevice::ReadOnly) ? f.readAll().toStdString() : std::string("<none>");
    }
    QSize shownPhoto() { return control<QLabel>("imgRecImg")->pixmap().size(); }
};

// p1 in /a/b, a photo that is not there, p2 at the root (a path without a
// directory part).
const char* kFaces =
    R"([{"personId":"10001","faceId":"1","path":"ftp://10.9.9.9:21/a/b/p1.jpg","feature":"a/b"},)"
    R"({"personId":"10001","faceId":"2","path":"ftp://h:8010/a/b/missing.jpg"},)"
    R"({"personId":"张三","faceId":"3","path":"p2.jpg"}])";

// Follows one reply through three results: a panel line per face, face.json, and the downloaded
// photos. The hosts in the paths differ from the terminal's, yet p1.jpg arrives, so only the
// directory and file name of a path count for the download.
TEST_F(QueryTest, FaceQueryWritesFaceJsonListsAndDownloads) {
    terminal().queueReply(
        "/face/find", CannedReply::json(std::string(R"({"success":true,"data":)") + kFaces + "}"));
    click("BitBtn62");
    // All faces are listed before the first download line. The photo that is not there gets no
    // success line and does not stop p2.jpg after it.
    EXPECT_EQ(panelLines(), (QStringList{"10001,1,ftp://10.9.9.9:21/a/b/p1.jpg",
                                         "10001,2,ftp://h:8010/a/b/missing.jpg", "张三,3,p2.jpg",
                                         "p1.jpg 下载成功。", "p2.jpg 下载成功。"}));
    EXPECT_EQ(read("face.json"),
              R"([{"personId":"10001","faceId":"1","path":"ftp:\/\/10.9.9.9:21\/a\/b\/p1.jpg",)"
              R"("feature":"a\/b"},{"personId":"10001","faceId":"2",)"
              R"("path":"ftp:\/\/h:8010\/a\/b\/missing.jpg"},)"
              R"({"personId":"\u5f20\u4e09","faceId":"3","path":"p2.jpg"}])");
    EXPECT_TRUE(fs::exists("p1.jpg"));
    EXPECT_FALSE(fs::exists("missing.jpg"));
    // The label keeps the last photo that was downloaded, p2 with 7 x 3, not p1 with 5 x 4.
    EXPECT_EQ(shownPhoto(), QSize(7, 3));
}

TEST_F(QueryTest, FaceQueryEdgeReplies) {
    // A list nested far deeper than any terminal nests, sent as text.
    const std::string deep = std::string(100000, '[') + std::string(100000, ']');
    // Only a real array under data produces face.json, and an empty one still does. Without data
    // the whole reply is shown; with data of another kind an error line is. Data sent as a string
    // is parsed as JSON, and there the 513th opening bracket, at byte 513, is the first beyond the
    // limit of 512.
    const struct {
        std::string reply;
        QStringList panel;
        const char* faceJson;
    } cases[] = {
        {R"({"success":true,"data":[]})", {}, "[]"},
        {R"({"success":true,"msg":"none"})", {R"({"success":true,"msg":"none"})"}, "<none>"},
        {R"({"success":false,"msg":"x"})", {R"({"success":false,"msg":"x"})"}, "<none>"},
        {R"({"success":true,"data":{"faces":1}})", {"无法列出人脸：数据不是数组"}, "<none>"},
        {R"({"success":true,"data":")" + deep + R"("})",
         {"无法列出人脸：数据不是有效的 JSON：[json.exception.parse_error.101] parse error at "
          "byte 513: nested deeper than 512 levels"},
         "<none>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reply);
        // The first case writes face.json, so without a fresh start the later cases would find
        // that file instead of none.
        SetUp();
        terminal().queueReply("/face/find", CannedReply::json(c.reply));
        click("BitBtn62");
        EXPECT_EQ(panelLines(), c.panel);
        EXPECT_EQ(read("face.json"), c.faceJson);
    }
}

TEST_F(QueryTest, RecordQueryListsThePageAndDownloadsThePhotos) {
    // The times are milliseconds counted from 1970-01-01 08:00:00, whatever the zone of the
    // process: "0" lists as 08:00:00 that day, and 86400000, one day, as 08:00:00 on the 2nd.
    const std::string data =
        R"({"pageInfo":{"index":0,"length":20,"total":3,"size":1},"records":[)"
        R"({"personId":"10001","time":"0","path":"ftp://h/a/b/p1.jpg","state":1,"type":"face_0"},)"
        R"({"personId":"10001","time":"86400000","path":"ftp://h/a/b/missing.jpg","state":2,"type":"face_1"},)"
        R"({"personId":"10002","time":"1505802056000","path":"p2.jpg","state":0,"type":"face_0"}]})";
    // The two buttons differ only in the path they ask; query, list format and downloads have to
    // be the same.
    for (const char* button : {"BitBtn43", "BitBtn77"}) {
        SCOPED_TRACE(button);
        SetUp();
        const std::string path =
            button == std::string("BitBtn43") ? "/findRecords" : "/findICRecords";
        terminal().queueReply(path, CannedReply::json(R"({"success":true,"data":)" + data + "}"));
        click(button);
        const auto request = onlyRequest();
        EXPECT_EQ(request.path, path);
        // With the date box unchecked the range is sent as 0 and 0, and the pickers are ignored.
        EXPECT_EQ(request.query,
                  "pass=12345678&personId=10001&length=20&index=0&startTime=0&endTime=0");
        // The fourth column is the file name cut from the path; a path with no directory, such as
        // p2.jpg, appears the same in both columns.
        EXPECT_EQ(
            panelLines(),
            (QStringList{"pageInfo: index:0,length:20,total:3,size:1;",
                         "10001,1970-01-01 08:00:00,ftp://h/a/b/p1.jpg,p1.jpg,1,face_0",
                         "10001,1970-01-02 08:00:00,ftp://h/a/b/missing.jpg,missing.jpg,2,face_1",
                         "10002,2017-09-19 14:20:56,p2.jpg,p2.jpg,0,face_0", "p1.jpg 下载成功。",
                         "p2.jpg 下载成功。"}));
        EXPECT_EQ(shownPhoto(), QSize(7, 3));
    }
}

// On failure there is no page line, no record line and no download, just the reply as it came.
TEST_F(QueryTest, FailedRecordQueryShowsOnlyTheReplyText) {
    const std::string fail = R"({"success":false,"msg":"busy"})";
    for (const char* path : {"/findRecords", "/findICRecords"}) {
        SCOPED_TRACE(path);
        SetUp();
        terminal().queueReply(path, CannedReply::json(fail));
        click(path == std::string("/findRecords") ? "BitBtn43" : "BitBtn77");
        EXPECT_EQ(onlyRequest().path, path);
        EXPECT_EQ(panelLines(), QStringList{QString::fromStdString(fail)});
    }
}

TEST_F(QueryTest, RecordQueryRangeAndBadInput) {
    control<QCheckBox>("chkRecDate")->setChecked(true);
    terminal().queueReply(
        "/findRecords",
        CannedReply::json(R"({"success":true,"data":{"pageInfo":{},"records":[]}})"));
    click("BitBtn43");
    auto request = onlyRequest();
    // The picker value is sent as displayed. Had it gone through UTC, the hours would differ in
    // the test's time zone.
    EXPECT_EQ(request.queryValue("startTime"), "2017-09-19 14:20:56");
    EXPECT_EQ(request.queryValue("endTime"), "2017-09-19 14:21:35");
    // Members missing from pageInfo are shown as 0, and an empty record list adds no lines.
    EXPECT_EQ(panelLines(), QStringList{"pageInfo: index:0,length:0,total:0,size:0;"});

    control<QCheckBox>("CheckBox1")->setChecked(true);
    terminal().clearRequests();
    terminal().queueReply("/findRecords", CannedReply::json(R"({"success":true,"data":[1]})"));
    click("BitBtn43");
    request = onlyRequest();
    // CheckBox1 switches to the dashed form, which keeps the date and sends zeros for the time:
    // 14:20:56 becomes 00-00-00.
    EXPECT_EQ(request.queryValue("startTime"), "2017-09-19-00-00-00");
    EXPECT_EQ(panelLines().last(), "无法列出记录：数据不是对象");

    terminal().clearRequests();
    // The page length is converted before the request is built, so text that is no number gives
    // one error and nothing is sent.
    setText("edtPageLen", "twenty");
    click("BitBtn43");
    EXPECT_EQ(terminal().requestCount(), 0u);
    ASSERT_EQ(dialogs.errors.size(), 1);
    dialogs.errors.clear();
}

}  // namespace
}  // namespace facedesk::test
