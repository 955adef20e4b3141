// Running the real oku binary on a pseudo-terminal, to answer its questions the way a user at a
// terminal does: the program's standard input, output and error are the terminal's slave side and
// it is the terminal's session leader (so Ctrl-C typed as a key becomes SIGINT), while the test
// holds the master side: it waits for text, types keys and collects everything shown.
//
// Output read from a terminal has CR LF line ends (the terminal's output processing); every text
// this runner returns or searches has them turned back into LF. What the terminal echoes of the
// typed keys is part of the output, as on a screen: a line typed in line mode shows up followed
// by LF, Ctrl-C shows as "^C".
//
// Every wait has a timeout; the child is killed when the runner is destroyed while it still runs.
//
// A conversation is a list of steps played in order (converse): wait until the screen shows a
// text, then type keys. Tests that only need a terminal for the program's own process (no
// program started) open a bare pair with open_pty_pair.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace okutest {

struct PtyOptions {
    std::string cwd;                              // working directory ("" keeps the test's)
    std::map<std::string, std::string> env;       // added to PATH, TZ=UTC and LC_ALL=C
};

struct PtyResult {
    int exit_code = -1;   // the exit status, 128 + signal, or -2 when the run timed out
    std::string output;   // everything shown on the terminal, with LF line ends
};

// A pseudo-terminal, both sides open, its modes as the system makes them; nobody's controlling
// terminal. The caller closes both. Throws when none can be had.
struct PtyPair {
    int master = -1;
    int slave = -1;
};
PtyPair open_pty_pair();

class PtyProcess {
public:
    // Starts OKU_BINARY with the arguments (argument 0 excluded).
    explicit PtyProcess(const std::vector<std::string>& args, const PtyOptions& options = {});
    ~PtyProcess();
    PtyProcess(const PtyProcess&) = delete;
    PtyProcess& operator=(const PtyProcess&) = delete;

    // Reads until the output after the previous match contains the text; on success the next
    // wait searches only after this match, so a question asked twice is waited for twice.
    // False when the timeout passes or the program ends first.
    bool wait_for(std::string_view text, std::chrono::milliseconds timeout = std::chrono::seconds(5));

    // True once the program reads single keys: the terminal's line mode and echo are off. Keys
    // sent after this are taken by the program itself, not edited or echoed by the terminal.
    bool wait_for_key_reading(std::chrono::milliseconds timeout = std::chrono::seconds(5));

    // Types the keys (bytes as a keyboard sends them: "\r" for Enter, "\x03" for Ctrl-C).
    void send(std::string_view keys);

    // Waits for the program to end, reading all its output.
    PtyResult finish(std::chrono::milliseconds timeout = std::chrono::seconds(5));

    // Everything shown so far, with LF line ends.
    std::string output() const;

private:
    // Reads what is available within the time left; false once the terminal has closed.
    bool read_some(std::chrono::steady_clock::time_point deadline);

    int master_ = -1;
    pid_t pid_ = -1;
    bool closed_ = false;      // the slave side is closed: the program has ended
    std::string raw_;          // bytes read from the master, unchanged
    std::size_t cursor_ = 0;   // where the next wait_for searches from, in output()
};

// One step of a conversation: wait until the screen shows the text, then type the keys. With
// `key` set the keys are typed once the program reads single keys, else as soon as the text shows
// (the terminal's line mode takes them).
struct PtyStep {
    std::string wait;
    std::string keys;
    bool key = false;
};

// Plays the steps in order. "" when every step's text was shown (and its keys read as asked);
// else which step failed and the screen so far, controls made visible.
std::string converse(PtyProcess& program, const std::vector<PtyStep>& steps);

// Control characters made visible for failure messages: LF stays, other bytes outside printable
// ASCII become <HH>.
std::string visible(std::string_view text);

}  // namespace okutest
