// T with -jt1 and -jt2 compares a member only with a regular file of its name. Anything else in
// its place (a FIFO without a writer, a device, a directory, a socket) is reported as not found,
// as a missing file is, and is not opened: the run neither waits for a writer nor acts on a
// device.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <string>

#include "support/archives.hpp"
#include "support/harness.hpp"

namespace okutest {
namespace {

namespace fs = std::filesystem;

constexpr const char* CONTENT = "compared bytes\n";
constexpr const char* MATCHED = "Matched,     CRC OK    \n";
constexpr const char* NOT_FOUND = "NOT found,   CRC OK    \n";

// A socket bound at the path, left there when the descriptor is closed.
void make_socket(const std::string& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    ASSERT_LT(path.size(), sizeof address.sun_path);
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    EXPECT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    ::close(fd);
}

struct CompareCase {
    const char* name;
    std::function<void(const std::string& path)> make;  // what stands at ONE.TXT (nothing: none)
    const char* level;
    const char* verdict;
};

void PrintTo(const CompareCase& c, std::ostream* os) { *os << c.name; }

class CompareTarget : public testing::TestWithParam<CompareCase> {};

TEST_P(CompareTarget, OnlyARegularFileIsCompared) {
    const CompareCase& c = GetParam();
    TempDir work;
    ASSERT_NO_FATAL_FAILURE(build_archive(work.path,
                                          std::string("archive name=CMP.OKU\nmember name=ONE.TXT data=\"") +
                                              "compared bytes\\n\"\n",
                                          "CMP.OKU"));
    if (c.make) {
        ASSERT_NO_FATAL_FAILURE(c.make(work.file("ONE.TXT")));
    }
    ProcessOptions options;
    options.cwd = work.path;
    options.timeout_seconds = 10;  // a FIFO opened for reading would wait for ever
    const ProcessResult r = run_oku({"t", c.level, "cmp", "one.txt"}, options);
    ASSERT_NE(r.exit_code, -2) << "the run waited:\n" << r.out;
    const bool matched = std::string(c.verdict) == MATCHED;
    EXPECT_EQ(r.exit_code, matched ? 0 : 3) << r.out;
    EXPECT_NE(r.out.find(c.verdict), std::string::npos) << r.out;
    // What stood there still does, unchanged in kind.
    if (c.make) {
        EXPECT_TRUE(exists(work.file("ONE.TXT")));
    }
}

const CompareCase COMPARE_CASES[] = {
    {"regular_file", [](const std::string& p) { write_file(p, CONTENT); }, "-jt1", MATCHED},
    {"link_to_a_regular_file",
     [](const std::string& p) {
         write_file(p + ".real", CONTENT);
         fs::create_symlink(p + ".real", p);
     },
     "-jt1", MATCHED},
    {"missing_file", nullptr, "-jt1", NOT_FOUND},
    {"fifo_without_a_writer", [](const std::string& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }, "-jt1", NOT_FOUND},
    {"fifo_without_a_writer_named_with_jt2", [](const std::string& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); },
     "-jt2", NOT_FOUND},
    {"link_to_the_null_device", [](const std::string& p) { fs::create_symlink("/dev/null", p); }, "-jt1", NOT_FOUND},
    {"directory", [](const std::string& p) { fs::create_directory(p); }, "-jt1", NOT_FOUND},
    {"socket", make_socket, "-jt1", NOT_FOUND},
};

INSTANTIATE_TEST_SUITE_P(Kinds, CompareTarget, testing::ValuesIn(COMPARE_CASES),
                         [](const testing::TestParamInfo<CompareCase>& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace okutest
