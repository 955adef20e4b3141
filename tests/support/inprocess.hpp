// Running the program inside the test process: a Run whose standard streams are temporary
// files, for unit tests of operations that print or end the run, and whole runs through
// run_program.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "members/member_work.hpp"
#include "run/errors.hpp"
#include "run/run.hpp"
#include "support/harness.hpp"

namespace okutest {

// A Run with captured standard output and error and a given standard input.
struct CapturedRun {
    explicit CapturedRun(const std::string& stdin_data = "", std::map<std::string, std::string> env = {});
    ~CapturedRun();
    CapturedRun(const CapturedRun&) = delete;
    CapturedRun& operator=(const CapturedRun&) = delete;

    std::string out();   // standard output so far
    std::string err();   // standard error so far
    // Runs f; returns the exit code when it ended the run, -1 when it returned.
    int ends_with(const std::function<void()>& f);

    TempDir dir;
    int in_fd = -1, out_fd = -1, err_fd = -1;
    std::map<std::string, std::string> environment;
    std::unique_ptr<oku::Run> run;
    oku::MemberCommands commands;  // the run's, as the entry gives each run
};

struct InProcessResult {
    int exit_code = -1;
    std::string out;
    std::string err;
    int members_decoded_ahead = 0;
    int members_streamed = 0;
};

// How a run in process decodes: every member in its turn; ahead as the run goes (the program's
// way); or every member the workers may take by them.
enum class Ahead { Off, AsItComes, EveryMember };

// One whole run of the program in this process.
InProcessResult run_in_process(const std::vector<std::string>& args, const std::string& stdin_data = "",
                               const std::map<std::string, std::string>& env = {}, Ahead ahead = Ahead::AsItComes);

}  // namespace okutest
