// The bash completion, loaded into a plain bash and asked as bash asks it:
// COMP_WORDS split at blanks and at "=", the word under the cursor last.
#include <set>

#include "tests/cli/cli_fixture.h"

namespace facedesk::test {
namespace {

// Runs inside bash with the words as $1 onwards. The word under the cursor is the last: for "help"
// "setS", COMP_WORDS has three entries and COMP_CWORD is 2. Status 9 tells a script that failed to
// load from an empty answer.
const char* kScript = R"(source "$COMPLETION" || exit 9
[[ $1 == --registered ]] && { complete -p facedesk-cli; exit; }
COMP_WORDS=("$PROGRAM" "$@")
COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
_facedesk_cli
printf '%s\n' "${COMPREPLY[@]}"
)";

std::set<std::string> complete(const std::vector<std::string>& words) {
    // The "bash" after the script becomes $0; without it the first word would be lost from "$@".
    std::vector<std::string> argv{"/bin/bash", "--norc", "--noprofile", "-c", kScript, "bash"};
    argv.insert(argv.end(), words.begin(), words.end());
    CliProcess bash(argv, {std::string("COMPLETION=") + FACEDESK_CLI_COMPLETION,
                           std::string("PROGRAM=") + FACEDESK_CLI_PROGRAM});
    const CliResult r = bash.finish();
    EXPECT_EQ(r.status, 0) << r.err;
    std::set<std::string> candidates;
    std::size_t start = 0;
    for (auto end = r.out.find('\n'); end != std::string::npos; end = r.out.find('\n', start)) {
        // With no candidates printf still prints one empty line, which is skipped here so that the
        // result is an empty set. Order and duplicates are lost in the set.
        if (end > start) candidates.insert(r.out.substr(start, end - start));
        start = end + 1;
    }
    return candidates;
}

using Set = std::set<std::string>;

TEST(CliCompletion, CommandsOperationsOptionsAndFields) {
    // Checks the registration itself, since the other cases call the function directly and would
    // pass without it.
    EXPECT_EQ(complete({"--registered"}), Set{"complete -F _facedesk_cli facedesk-cli"});

    // File names are completed from the working directory, so both files must exist before the
    // table is run; their content does not matter.
    writeFile("photo.jpg", "x");
    writeFile("photo.bmp", "x");
    // Each row must match completely, so a surplus candidate fails too. In the personId row that
    // field is already given, and "f" leaves faceId.
    const std::vector<std::pair<std::vector<std::string>, Set>> exact = {
        {{"--ip", "1.2.3.4", "person/cr"},
         {"person/createOrUpdate", "person/create", "person/createPasstime"}},
        {{"--ip", "1.2.3.4", "person/create", "--field", ""}, {"id=", "name=", "idcardNum="}},
        // Options with their values, "--ip=..." and "--field NAME=VALUE", are stepped over.
        {{"--ip", "=", "1.2.3.4", "face/create", "--field", "personId", "=", "7", "--field", "f"},
         {"faceId="}},
        {{"--ip", "1.2.3.4", "face/create", "--field", "imgBase64", "=", "photo."},
         {"photo.jpg", "photo.bmp"}},
        {{"--ip", "1.2.3.4", "setTime", "--field", ""}, {}},
        {{"help", "setS"}, {"setScreenOrt"}},
        {{"listen", "--"}, {"--port", "--har", "--help"}},
        {{"--ip", "1.2.3.4", "photo", "-"},
         {"--ip", "--password", "--password-file", "-o", "--output", "--har", "--help"}},
        {{"--json", "photo.b"}, {"photo.bmp"}},
        {{"--ip", ""}, {}},
    };
    for (const auto& [words, candidates] : exact) {
        SCOPED_TRACE(words.back());
        EXPECT_EQ(complete(words), candidates);
    }

    // The first word: the commands and every operation.
    const Set first = complete({""});
    for (const char* word : {"operations", "help", "photo", "listen", "getDeviceKey",
                             "person/create", "device/openDoorControl", "DownloadImg"}) {
        EXPECT_EQ(first.count(word), 1u) << word;
    }
    // A lower bound, so that new operations do not break the test while a list cut short does.
    EXPECT_GT(first.size(), 40u);
    const Set options = complete({"--ip", "1.2.3.4", "getDeviceKey", "--"});
    for (const char* option :
         {"--field", "--json", "--jobs", "--har", "--hosts", "--site", "--password-file"}) {
        EXPECT_EQ(options.count(option), 1u) << option;
    }
}

}  // namespace
}  // namespace facedesk::test
