// Runs every case of the Unicode word-break test file through the segmenter, with and without the
// ASCII fast path, and requires exactly the reference boundaries. The file is parsed here, from
// scratch, so that nothing of the table generator is trusted.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "base/utf8.hpp"
#include "uax29/word/segmenter.hpp"
#include "ucd_file.hpp"

namespace snippet {
namespace {

const std::string TEST_FILE = testing::ucd_path("auxiliary/WordBreakTest.txt").string();
const std::string EXPECTED_HEADER = "# WordBreakTest-" + std::string(testing::UCD_VERSION) + ".txt";
constexpr size_t EXPECTED_CASES = 1944;

// The two marks of the file, as UTF-8 bytes.
constexpr std::string_view BREAK_MARK = "\xC3\xB7";     // DIVISION SIGN
constexpr std::string_view NO_BREAK_MARK = "\xC3\x97";  // MULTIPLICATION SIGN

struct Case {
    size_t line_number;
    std::string source;  // the line without its comment, for messages
    std::string text;
    std::vector<uint64_t> boundaries;
};

// One line: marks and hex code points separated by white space, starting and ending with a mark.
Case parse_case(size_t line_number, const std::string& line) {
    Case result{line_number, line.substr(0, line.find('#')), {}, {}};
    std::istringstream fields(result.source);
    std::string field;
    while (fields >> field) {
        if (field == BREAK_MARK) {
            result.boundaries.push_back(result.text.size());
        } else if (field == NO_BREAK_MARK) {
            continue;
        } else {
            size_t used = 0;
            const unsigned long code_point = std::stoul(field, &used, 16);
            EXPECT_EQ(used, field.size()) << "line " << line_number << ": bad field " << field;
            uint8_t bytes[4];
            const uint32_t n = utf8::encode(char32_t(code_point), bytes);
            result.text.append(reinterpret_cast<const char*>(bytes), n);
        }
    }
    return result;
}

std::vector<Case> load_cases() {
    std::ifstream in(TEST_FILE);
    EXPECT_TRUE(in.good()) << "cannot open " << TEST_FILE;
    std::vector<Case> cases;
    std::string line;
    size_t line_number = 0;
    while (std::getline(in, line)) {
        ++line_number;
        if (line_number == 1) {
            EXPECT_EQ(line.rfind(EXPECTED_HEADER, 0), 0u) << "unexpected header: " << line;
        }
        const size_t first = line.find_first_not_of(" \t");
        if (first == std::string::npos || line[first] == '#') continue;
        cases.push_back(parse_case(line_number, line));
    }
    return cases;
}

template <bool UseAsciiFastPath>
std::vector<uint64_t> boundaries_of(std::string_view text) {
    std::vector<uint64_t> offsets;
    detail::run_word_boundaries<UseAsciiFastPath>(
        text, [&](uint64_t offset, SegmentFlags) { offsets.push_back(offset); });
    return offsets;
}

template <bool UseAsciiFastPath>
void run_all_cases() {
    const std::vector<Case> cases = load_cases();
    ASSERT_EQ(cases.size(), EXPECTED_CASES);
    for (const Case& c : cases) {
        ASSERT_FALSE(c.text.empty()) << "line " << c.line_number;
        EXPECT_EQ(boundaries_of<UseAsciiFastPath>(c.text), c.boundaries)
            << "line " << c.line_number << ": " << c.source;
    }
}

TEST(SegmenterConformance, EveryCaseWithFastPath) { run_all_cases<true>(); }

TEST(SegmenterConformance, EveryCaseWithoutFastPath) { run_all_cases<false>(); }

}  // namespace
}  // namespace snippet
