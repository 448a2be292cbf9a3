#pragma once
// Parameterised tests over the LAN operation catalogue: the rows to run and a
// test name for each ("person/create" → person_create).
#include <gtest/gtest.h>

#include <cctype>
#include <ostream>
#include <string>
#include <vector>

#include "client/lan_catalog.h"

namespace facedesk {

// How a row shows in test names and failures: by its path.
inline void PrintTo(const LanOperation* op, std::ostream* os) {
    *os << op->path;
}

}  // namespace facedesk

namespace facedesk::test {

// Every row, or only those sent over HTTP (all but the FTP photo download).
inline std::vector<const LanOperation*> catalogueRows(bool httpOnly) {
    std::vector<const LanOperation*> rows;
    for (const LanOperation& op : lanOperations()) {
        if (!httpOnly || op.verb != LanVerb::Ftp) rows.push_back(&op);
    }
    return rows;
}

inline std::string rowName(const ::testing::TestParamInfo<const LanOperation*>& info) {
    std::string name;
    for (const char c : info.param->path) {
        name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    }
    return name;
}

}  // namespace facedesk::test
