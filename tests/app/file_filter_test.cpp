// The console's filter form turned into the one Qt's file dialog reads.
#include <gtest/gtest.h>

#include "app/dialogs.h"

namespace facedesk {
namespace {

TEST(FileFilter, ConvertsToQtForm) {
    const std::pair<const char*, const char*> cases[] = {
        {"图片|*.jpg;*.jpeg;*.bmp", "图片 (*.jpg *.jpeg *.bmp)"},
        {"Text|*.txt|All|*.*", "Text (*.txt);;All (*.*)"},
        {"", ""},
        {"no patterns", ""},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(qtFileFilter(QString::fromUtf8(in)), QString::fromUtf8(out)) << in;
}

}  // namespace
}  // namespace facedesk
