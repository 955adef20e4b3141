// The member in progress and the member commands' state of the run.
#include "members/member_work.hpp"

#include "run/run.hpp"

namespace oku {

MemberCommands& commands_of(Run& run) { return *run.commands; }

namespace {

MemberWork& fresh_member(Run& run) {
    MemberCommands& commands = commands_of(run);
    commands.member.emplace();
    run.member = &*commands.member;
    return *commands.member;
}

}  // namespace

OpenMember::OpenMember(Run& run)
    : work(fresh_member(run)), run_(run), exceptions_(std::uncaught_exceptions()) {}

OpenMember::~OpenMember() {
    // A run that ends through here leaves the record to the exit handler.
    if (std::uncaught_exceptions() > exceptions_) return;
    run_.member = nullptr;
    commands_of(run_).member.reset();
}

}  // namespace oku
