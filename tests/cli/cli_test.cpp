// Whole-program cases kept as small fixture folders under tests/cli/cases, run against the real
// binary. Each folder holds:
//   args            the words of the command line, one per line
//   *.recipe        archives to build first: NAME.recipe makes NAME.oku (volumes: NAME.o01, ...),
//                   in the case of the recipe's name, so that lookups ignoring case are exercised
//   uses            names of shared recipes in tests/cli/recipes to build the same way, one a line
//   files/          files copied into the working folder first (list files, switch files)
//   stdin           standard input (none: /dev/null)
//   env             KEY=VALUE lines added to the environment
//   expected.out    standard output       (missing: empty)
//   expected.err    standard error        (missing: empty)
//   expected.code   the exit code         (missing: 0)
//   expected.files  NAME lines: files that must exist afterwards, and "!NAME" ones that must not;
//                   expected.NAME beside it, when present, is the file's expected content
// Every case runs again with --json when it lists or tests, and with one thread and with several
// (OKU_THREADS) unless it chooses the count itself: those runs must agree to the byte and the file.
// Set OKU_UPDATE_FIXTURES=1 to rewrite expected.out, expected.err and expected.code from what the
// program does now (then read the diff before committing it).
#include <gtest/gtest.h>

#include <time.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <sstream>

#include "support/folders.hpp"
#include "support/harness.hpp"
#include "support/json.hpp"
#include "writer/recipe.hpp"

namespace okutest {
namespace {

namespace fs = std::filesystem;

const fs::path CASES = fs::path(OKU_TEST_DIR) / "cli" / "cases";
const fs::path SHARED_RECIPES = fs::path(OKU_TEST_DIR) / "cli" / "recipes";

std::vector<std::string> case_names() {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(CASES))
        if (e.is_directory()) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

std::string read_optional(const fs::path& p) { return fs::exists(p) ? read_file(p.string()) : std::string(); }

// NAME.recipe becomes NAME.oku in the working folder (volumes NAME.o01 and so on).
void build_recipe_file(const fs::path& recipe_path, const std::string& into) {
    const Recipe recipe = parse_recipe(read_file(recipe_path.string()), recipe_path.parent_path());
    ASSERT_TRUE(recipe.error.empty()) << recipe_path << ": " << recipe.error;
    std::string error;
    const std::vector<std::string> files = build_recipe(recipe, error);
    ASSERT_TRUE(error.empty()) << recipe_path << ": " << error;
    const std::vector<std::string> names = volume_names(recipe_path.stem().string() + ".oku", files.size());
    for (std::size_t i = 0; i < files.size(); ++i) write_file(into + "/" + names[i], files[i]);
}

void build_recipes(const fs::path& dir, const std::string& into) {
    for (const auto& e : fs::directory_iterator(dir))
        if (e.path().extension() == ".recipe") build_recipe_file(e.path(), into);
    for (const std::string& name : lines_of(read_optional(dir / "uses")))
        if (!name.empty()) build_recipe_file(SHARED_RECIPES / (name + ".recipe"), into);
}

// The case's archives and files made in work, and the options its run takes.
ProcessOptions prepare_case(const fs::path& dir, const TempDir& work) {
    build_recipes(dir, work.path);
    if (fs::exists(dir / "files"))
        fs::copy(dir / "files", work.path, fs::copy_options::recursive | fs::copy_options::overwrite_existing);

    ProcessOptions options;
    options.cwd = work.path;
    if (fs::exists(dir / "stdin")) options.stdin_data = read_file((dir / "stdin").string());
    for (const std::string& line : lines_of(read_optional(dir / "env"))) {
        const auto eq = line.find('=');
        if (eq != std::string::npos) options.env[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return options;
}

// The case's run, its folder prepared.
ProcessResult run_case(const fs::path& dir, const ProcessOptions& options) {
    return run_oku(lines_of(read_optional(dir / "args")), options);
}

int expected_code(const fs::path& dir) {
    const std::string code = read_optional(dir / "expected.code");
    return code.empty() ? 0 : std::stoi(code);
}

class Cli : public testing::TestWithParam<std::string> {};

TEST_P(Cli, Case) {
    const fs::path dir = CASES / GetParam();
    TempDir work;
    const ProcessResult r = run_case(dir, prepare_case(dir, work));

    if (std::getenv("OKU_UPDATE_FIXTURES")) {
        write_file((dir / "expected.out").string(), r.out);
        if (!r.err.empty() || fs::exists(dir / "expected.err")) write_file((dir / "expected.err").string(), r.err);
        write_file((dir / "expected.code").string(), std::to_string(r.exit_code) + "\n");
        return;
    }
    EXPECT_EQ(r.out, read_optional(dir / "expected.out"));
    EXPECT_EQ(r.err, read_optional(dir / "expected.err"));
    EXPECT_EQ(r.exit_code, expected_code(dir));
    for (const std::string& line : lines_of(read_optional(dir / "expected.files"))) {
        if (line.empty()) continue;
        if (line[0] == '!') {
            EXPECT_FALSE(exists(work.file(line.substr(1)))) << line;
            continue;
        }
        EXPECT_TRUE(exists(work.file(line))) << line;
        const fs::path content = dir / ("expected." + line);
        if (fs::exists(content)) {
            EXPECT_EQ(read_file(work.file(line)), read_file(content.string())) << line;
        }
    }
}

std::string test_name(const testing::TestParamInfo<std::string>& param) {
    std::string n = param.param;
    std::replace(n.begin(), n.end(), '-', '_');
    return n;
}

INSTANTIATE_TEST_SUITE_P(Fixtures, Cli, testing::ValuesIn(case_names()), test_name);

// The command letter of a case's run: its first word that is no switch, upper-cased.
char command_of(const std::vector<std::string>& args) {
    for (const std::string& a : args)
        if (!a.empty() && a[0] != '-') return static_cast<char>(std::toupper(static_cast<unsigned char>(a[0])));
    return 0;
}

// The cases that list or test.
std::vector<std::string> listing_case_names() {
    std::vector<std::string> names;
    for (const std::string& name : case_names()) {
        const char command = command_of(lines_of(read_optional(CASES / name / "args")));
        if (command == 'L' || command == 'V' || command == 'T') names.push_back(name);
    }
    return names;
}

bool is_crc_text(const JsonValue& v) {
    return v.kind == JsonValue::Kind::String && v.text.size() == 8 &&
           v.text.find_first_not_of("0123456789abcdef") == std::string::npos;
}

bool is_date_text(const JsonValue& v) {
    static const std::regex DATE(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d)");
    return v.kind == JsonValue::Kind::String && std::regex_match(v.text, DATE);
}

// One member of a line: its fields, of their kinds; a verdict when the run tests.
void expect_member_fields(const JsonValue& m, bool tested) {
    EXPECT_EQ(m["name"].kind, JsonValue::Kind::String);
    for (const char* number : {"size", "packed_size", "method", "attributes"})
        EXPECT_EQ(m[number].kind, JsonValue::Kind::Number) << number;
    EXPECT_TRUE(is_crc_text(m["crc32"])) << m["crc32"].text;
    EXPECT_TRUE(is_date_text(m["modified"])) << m["modified"].text;
    if (tested) {
        EXPECT_EQ(m["verdict"].kind, JsonValue::Kind::String);
    }
}

// Every case that lists or tests, run again with --json: standard output holds JSON Lines alone,
// one object per archive with the fields of its members and its totals, whatever the case does
// (damage, questions, volumes, errors), and the exit code is the case's own.
class CliJson : public testing::TestWithParam<std::string> {};

TEST_P(CliJson, ValidLinesWithTheirFieldsAndTheSameExitCode) {
    const fs::path dir = CASES / GetParam();
    TempDir work;
    const ProcessOptions options = prepare_case(dir, work);
    std::vector<std::string> args = lines_of(read_optional(dir / "args"));
    const bool tested = command_of(args) == 'T';
    args.insert(args.begin(), "--json");
    const ProcessResult r = run_oku(args, options);

    EXPECT_EQ(r.exit_code, expected_code(dir));
    std::string error;
    const std::optional<std::vector<JsonValue>> lines = parse_json_lines(r.out, error);
    ASSERT_TRUE(lines) << error << "\n" << r.out;
    for (const JsonValue& line : *lines) {
        EXPECT_EQ(line["archive"].kind, JsonValue::Kind::String);
        for (const JsonValue& m : line["members"].items) expect_member_fields(m, tested);
        EXPECT_EQ(line["totals"]["members"].whole(), line["members"].items.size());
    }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, CliJson, testing::ValuesIn(listing_case_names()), test_name);

// ---- Any number of threads, the same run ---------------------------------------------------

// The cases that leave the count of threads to the run: those that give --threads or OKU_THREADS
// themselves test the choice and keep it.
std::vector<std::string> thread_case_names() {
    std::vector<std::string> names;
    for (const std::string& name : case_names()) {
        const std::string args = read_optional(CASES / name / "args");
        const std::string env = read_optional(CASES / name / "env");
        if (args.find("--threads") == std::string::npos && env.find("OKU_THREADS") == std::string::npos)
            names.push_back(name);
    }
    return names;
}

// Every case run with one thread, with the processors this machine gives, and with four (several
// workers even on two processors), each in a folder of its own: standard output and error, the exit
// code and every file and directory left (name, mode, time, bytes) are the same whatever the count.
// The archives and files of the three folders all get the time the test began, so that what shows
// their times (an index file, -u) sees the same in each run.
class CliThreads : public testing::TestWithParam<std::string> {};

TEST_P(CliThreads, AnyCountGivesWhatOneGives) {
    const fs::path dir = CASES / GetParam();
    const std::vector<ThreadCount> counts = usual_thread_counts();
    timespec began {};
    ::clock_gettime(CLOCK_REALTIME, &began);
    // File times are taken from a coarse clock: from a little before the test began.
    const std::int64_t since_ns = (std::int64_t{began.tv_sec} - 1) * 1000000000;
    std::vector<CountedRun> runs(counts.size());
    for (std::size_t i = 0; i < counts.size(); ++i) {
        TempDir work;
        ProcessOptions options = prepare_case(dir, work);
        set_times(work.path, began);
        for (const auto& [name, value] : counts[i].env) options.env[name] = value;
        runs[i].result = run_case(dir, options);
        runs[i].folder = folder_state(work.path, since_ns);
    }
    expect_same_as_first(counts, runs);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, CliThreads, testing::ValuesIn(thread_case_names()), test_name);

}  // namespace
}  // namespace okutest
