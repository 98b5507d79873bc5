// A small reader of the Unicode Character Database property files, for tests.
//
// Tests compare the compiled tables with the vendored Unicode files through this reader, which
// shares nothing with the table generator, so a fault in the generator cannot hide in both. It
// understands the common format of the property files: data lines "XXXX[..YYYY] ; field ; ..." with
// comments after '#'. Files are located under SNIPPET_SOURCE_DIR/data/ucd/<version>; a missing or
// unreadable file throws std::runtime_error. Everything is read eagerly into plain vectors; nothing
// is cached, so each test pays for the files it opens (a few milliseconds each).
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "generated/unicode_version.hpp"

namespace snippet::testing {

inline constexpr char32_t UCD_CODE_POINT_COUNT = 0x110000;
// The version the tables were generated from, which every vendored file's header must name.
inline constexpr std::string_view UCD_VERSION = generated::UNICODE_VERSION;
inline constexpr std::string_view UCD_DIRECTORY = generated::UNICODE_DATA_DIRECTORY;

inline std::filesystem::path ucd_path(std::string_view relative) {
    return std::filesystem::path(SNIPPET_SOURCE_DIR) / UCD_DIRECTORY / relative;
}

struct UcdEntry {
    char32_t first;
    char32_t last;
    std::vector<std::string> fields;  // the fields after the code point field, trimmed
};

namespace detail {

inline std::string trim(std::string_view s) {
    const auto begin = s.find_first_not_of(" \t\r");
    if (begin == std::string_view::npos) return {};
    const auto end = s.find_last_not_of(" \t\r");
    return std::string(s.substr(begin, end - begin + 1));
}

inline std::ifstream open_ucd(std::string_view relative) {
    std::ifstream in(ucd_path(relative));
    if (!in) throw std::runtime_error("cannot open " + ucd_path(relative).string());
    return in;
}

inline char32_t parse_code_point(const std::string& hex) {
    std::size_t used = 0;
    const unsigned long value = std::stoul(hex, &used, 16);
    if (used != hex.size() || value >= UCD_CODE_POINT_COUNT) throw std::runtime_error("bad code point " + hex);
    return char32_t(value);
}

}  // namespace detail

// The first line of a file, which names its Unicode version.
inline std::string ucd_first_line(std::string_view relative) {
    std::ifstream in = detail::open_ucd(relative);
    std::string line;
    std::getline(in, line);
    return line;
}

inline std::vector<UcdEntry> read_ucd_entries(std::string_view relative) {
    std::ifstream in = detail::open_ucd(relative);
    std::vector<UcdEntry> entries;
    std::string line;
    while (std::getline(in, line)) {
        const std::string data = detail::trim(std::string_view(line).substr(0, line.find('#')));
        if (data.empty()) continue;
        std::vector<std::string> fields;
        std::size_t from = 0;
        for (;;) {
            const std::size_t semicolon = data.find(';', from);
            fields.push_back(detail::trim(std::string_view(data).substr(from, semicolon - from)));
            if (semicolon == std::string::npos) break;
            from = semicolon + 1;
        }
        const std::string& cps = fields.front();
        const std::size_t dots = cps.find("..");
        UcdEntry entry;
        entry.first = detail::parse_code_point(cps.substr(0, dots));
        entry.last = dots == std::string::npos ? entry.first : detail::parse_code_point(cps.substr(dots + 2));
        entry.fields.assign(fields.begin() + 1, fields.end());
        entries.push_back(std::move(entry));
    }
    return entries;
}

// A property with one value per code point: the first field of each line, `default_value` for
// code points the file does not list.
class UcdProperty {
public:
    UcdProperty(std::string_view relative, const std::string& default_value) : ids_(UCD_CODE_POINT_COUNT, 0) {
        names_.push_back(default_value);
        std::map<std::string, uint16_t> known{{default_value, 0}};
        for (const UcdEntry& e : read_ucd_entries(relative)) {
            const auto [it, added] = known.emplace(e.fields.at(0), uint16_t(names_.size()));
            if (added) names_.push_back(e.fields.at(0));
            for (char32_t c = e.first; c <= e.last; ++c) ids_[c] = it->second;
        }
    }

    const std::string& operator[](char32_t c) const { return names_[ids_.at(c)]; }

private:
    std::vector<std::string> names_;
    std::vector<uint16_t> ids_;
};

// Membership of every code point in the binary property `name` of the file.
inline std::vector<bool> ucd_binary_property(std::string_view relative, std::string_view name) {
    std::vector<bool> members(UCD_CODE_POINT_COUNT, false);
    bool seen = false;
    for (const UcdEntry& e : read_ucd_entries(relative)) {
        if (e.fields.at(0) != name) continue;
        seen = true;
        for (char32_t c = e.first; c <= e.last; ++c) members[c] = true;
    }
    if (!seen) throw std::runtime_error("no property " + std::string(name) + " in " + std::string(relative));
    return members;
}

// The definition of the pictographs that may follow a ZWJ: Extended_Pictographic and (Emoji or
// unassigned), from emoji-data.txt and the derived general categories.
inline std::vector<bool> ucd_emoji_pictographic_definition() {
    const std::vector<bool> pictographic = ucd_binary_property("emoji/emoji-data.txt", "Extended_Pictographic");
    const std::vector<bool> emoji = ucd_binary_property("emoji/emoji-data.txt", "Emoji");
    const UcdProperty category("extracted/DerivedGeneralCategory.txt", "Cn");
    std::vector<bool> members(UCD_CODE_POINT_COUNT);
    for (char32_t c = 0; c < UCD_CODE_POINT_COUNT; ++c) {
        members[c] = pictographic[c] && (emoji[c] || category[c] == "Cn");
    }
    return members;
}

// The tests' own UTF-8 encoder, so that a fault in the library's cannot cancel out in a comparison.
inline void append_utf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xC0 | (c >> 6));
        out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += char(0xE0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    } else {
        out += char(0xF0 | (c >> 18));
        out += char(0x80 | ((c >> 12) & 0x3F));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
}

}  // namespace snippet::testing
