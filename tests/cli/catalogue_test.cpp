// The catalogue of LAN operations drives what the command line offers and
// what the simulator answers: every row is listed by `operations`, described
// by `help` in the installer's words, and routed by the simulated terminal;
// nothing is offered or routed that has no row.
#include <algorithm>

#include "sim/terminal_model.h"
#include "tests/cli/cli_fixture.h"
#include "tests/support/catalogue_rows.h"

namespace facedesk::test {
namespace {

class CatalogueRow : public ::testing::TestWithParam<const LanOperation*> {};

TEST_P(CatalogueRow, IsListedAndDescribed) {
    const LanOperation& op = *GetParam();
    const CliResult list = runCli({"operations"});
    ASSERT_EQ(list.status, 0);
    std::string line;
    for (std::size_t start = 0; start < list.out.size();) {
        const auto end = list.out.find('\n', start);
        const std::string candidate = list.out.substr(start, end - start);
        if (candidate.substr(0, candidate.find(' ')) == op.path) line = candidate;
        start = end == std::string::npos ? list.out.size() : end + 1;
    }
    ASSERT_FALSE(line.empty()) << list.out;
    EXPECT_NE(line.find(" " + std::string(lanVerbName(op.verb)) + " "), std::string::npos) << line;
    EXPECT_TRUE(line.ends_with(op.summary)) << line;

    const CliResult help = runCli({"help", std::string(op.path)});
    ASSERT_EQ(help.status, 0) << help.err;
    EXPECT_TRUE(help.out.starts_with(std::string(op.path) + ": " + std::string(op.summary) + "\n"))
        << help.out;
    for (const LanParam& p : op.params) {
        EXPECT_NE(help.out.find("  --field " + std::string(p.name) + "="), std::string::npos)
            << p.name;
        EXPECT_NE(help.out.find(std::string(p.help)), std::string::npos) << p.name;
    }
    // The client's own names are no help to an installer.
    EXPECT_EQ(help.out.find("Offline_"), std::string::npos) << help.out;
    EXPECT_EQ(help.out.find("TOvira"), std::string::npos) << help.out;
}

TEST_P(CatalogueRow, IsRoutedByTheSimulator) {
    const LanOperation& op = *GetParam();
    sim::TerminalModel model{sim::ModelSettings{"127.0.9.40", 8010, {}, {}}};
    std::string error;
    ASSERT_TRUE(model.open("SERIAL", "pw", "", error)) << error;
    const std::string path = "/" + std::string(op.path);
    const sim::LanAnswer answer =
        model.handle({std::string(lanVerbName(op.verb)), path, {{"pass", "pw"}}});
    if (op.verb == LanVerb::Ftp) {
        EXPECT_EQ(answer.status, 404);  // photos come from the FTP service
        return;
    }
    EXPECT_EQ(answer.status, 200) << answer.body;
    EXPECT_EQ(Json::parse(answer.body)["msg"].get<std::string>().find("接口不存在"),
              std::string::npos);
    // The other verb is refused as a terminal refuses it.
    const std::string other = op.verb == LanVerb::Get ? "POST" : "GET";
    EXPECT_EQ(model.handle({other, path, {{"pass", "pw"}}}).status, 405);
}

INSTANTIATE_TEST_SUITE_P(Catalogue, CatalogueRow, ::testing::ValuesIn(catalogueRows(false)),
                         rowName);

TEST(Catalogue, NothingIsOfferedOrRoutedWithoutARow) {
    for (const auto path : sim::TerminalModel::behaviourPaths()) {
        const LanOperation* op = findLanOperation(path);
        EXPECT_TRUE(op != nullptr && op->verb != LanVerb::Ftp) << path;
    }
    const CliResult list = runCli({"operations"});
    std::size_t lines = 0;
    for (const char c : list.out) lines += c == '\n' ? 1 : 0;
    EXPECT_EQ(lines, lanOperations().size());
    EXPECT_NE(runCli({"help", "Offline_personCreate"}).status, 0);
}

TEST(Catalogue, RecordQueriesSayHowToListEveryPerson) {
    for (const char* op : {"findRecords", "findICRecords"}) {
        const CliResult help = runCli({"help", op});
        ASSERT_EQ(help.status, 0);
        const auto field = help.out.find("  --field personId=TEXT");
        ASSERT_NE(field, std::string::npos) << help.out;
        const std::string fieldLine = help.out.substr(field, help.out.find('\n', field) - field);
        EXPECT_NE(fieldLine.find("-1: every person's records"), std::string::npos) << fieldLine;
        std::string prose = help.out;  // the description is wrapped
        std::replace(prose.begin(), prose.end(), '\n', ' ');
        EXPECT_NE(prose.find("personId -1 lists every person's records"), std::string::npos)
            << help.out;
    }
}

}  // namespace
}  // namespace facedesk::test
