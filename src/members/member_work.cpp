// The member in progress and the member commands' state of the run.
#include "members/member_work.hpp"

#include "driver/run.hpp"
#include "members/output.hpp"

namespace oku {

MemberCommands& commands_of(Run& run) { return *run.commands; }

OpenMember::OpenMember(Run& run, MemberWork& work)
    : run_(run), work_(work), outer_(run.member), exceptions_(std::uncaught_exceptions()) {
    run.member = &work;
}

OpenMember::~OpenMember() {
    // An end of the run has given the output up already; anything else that unwinds through here
    // leaves no file of the member behind.
    if (std::uncaught_exceptions() > exceptions_) {
        try {
            end_member_output(run_, work_.output);
        } catch (...) {
        }
    }
    run_.member = outer_;
}

}  // namespace oku
