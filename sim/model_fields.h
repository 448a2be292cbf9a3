#pragma once
// Internal to the terminal model: strict reading of one request's fields and
// the two reply shapes.
#include <cstdint>
#include <string>
#include <string_view>

#include "sim/terminal_model.h"

namespace facedesk::sim {

struct TerminalModel::Fields {
    const NameValues& items;
    std::string error;  // why the last reading failed, in the terminal's words

    // The first field of that name; null when absent.
    const std::string* find(std::string_view name) const;
    bool has(std::string_view name) const { return find(name) != nullptr; }
    // A required, non-empty text of clean UTF-8.
    bool text(std::string_view name, std::string& out, std::size_t maxBytes,
              bool allowBreaks = false);
    // A required person or face identifier.
    bool id(std::string_view name, std::string& out);
    // A required decimal whole number within [min, max].
    bool whole(std::string_view name, std::int64_t min, std::int64_t max, std::int64_t& out);
    // A required JSON object of at most `maxBytes`, nested at most 4 deep.
    bool object(std::string_view name, Json& out, std::size_t maxBytes = 16384);

    bool missing(std::string_view name);
    bool invalid(std::string_view name);
};

LanAnswer ok(std::string_view msg, const Json* data = nullptr);
LanAnswer okData(std::string_view msg, const Json& data);
LanAnswer fail(std::string_view msg);

// Messages the terminal answers with.
namespace msg {
inline constexpr std::string_view kOk = "操作成功";
inline constexpr std::string_view kNoPerson = "人员不存在";
inline constexpr std::string_view kNoFace = "人脸不存在";
inline constexpr std::string_view kFull = "存储空间不足";
inline constexpr std::string_view kSaveFailed = "保存失败";
}  // namespace msg

}  // namespace facedesk::sim
