/*
 * Asks systemd to power off by running systemctl as a child process and waiting for it; callers
 * reach this through a replaceable global pointer.
 */
#include "platform/power.h"

#include <spawn.h>
#include <sys/wait.h>

#include <vector>

extern char** environ;

namespace kestrel {

namespace {
PowerControl gRealPower;
PowerControl* gPower = &gRealPower;
}  // namespace

bool PowerControl::EnablePrivilege(const std::string&) {
    return true;
}
bool PowerControl::DisablePrivilege(const std::string&) {
    return true;
}

bool PowerControl::PowerOff(bool force) {
    std::vector<char*> argv = {const_cast<char*>("systemctl"), const_cast<char*>("poweroff")};
    if (force) argv.push_back(const_cast<char*>("--force"));
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, "systemctl", nullptr, nullptr, argv.data(), environ) != 0) return false;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return false;
    // The exit code means something only after a normal exit, so a child killed by a signal counts
    // as failure.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

PowerControl& GetPowerControl() {
    return *gPower;
}
// Only the pointer is kept: the control must stay alive until another replaces it.
void SetPowerControlForTesting(PowerControl* control) {
    gPower = control ? control : &gRealPower;
}

}  // namespace kestrel
