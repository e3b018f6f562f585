// Powering the machine off after a list update: the privilege calls and the request itself,
// behind an interface that tests replace (no test ever powers anything off). Main thread.
#pragma once

#include <string>

namespace kestrel {

class PowerControl {
  public:
    virtual ~PowerControl() = default;
    // Nothing to enable here: whether the user may power off is systemd's decision.
    virtual bool EnablePrivilege(const std::string& name);
    virtual bool DisablePrivilege(const std::string& name);
    // "systemctl poweroff", with "--force" when force is set; false when it could not be asked.
    virtual bool PowerOff(bool force);
};

PowerControl& GetPowerControl();
void SetPowerControlForTesting(PowerControl* control);  // nullptr restores the real one

}  // namespace kestrel
