/*
 * Runs the simulator inside the current process. InProcessSim owns a Simulator and writes its
 * installation into the registry. It then exposes each present adapter as in-process device
 * objects whose requests go to Simulator::Handle, plus any DOS names the OS kind defines. devices_
 * and dosNames_ keep one slot per adapter: Publish fills a slot and Withdraw empties it.
 * RemoveCard and InsertCard change the simulator's presence flag and then withdraw or publish that
 * one adapter.
 */
#include "platform/device.h"
#include "platform/machine.h"
#include "sim/sim.h"

namespace sim {

std::unique_ptr<InProcessSim> InProcessSim::Start(Scenario s, std::string* error) {
    std::string err;
    if (!platform::EnsureMachine(&err)) {
        if (error) *error = "cannot use the machine: " + err;
        return nullptr;
    }
    // If a later step returns nullptr, the host's destructor withdraws every slot, so objects that
    // were already published are removed again.
    std::unique_ptr<InProcessSim> host(new InProcessSim());
    host->sim_ = std::make_unique<Simulator>(std::move(s));
    if (!host->sim_->Install(&err)) {
        if (error) *error = "cannot install: " + err;
        return nullptr;
    }
    const std::size_t n = host->sim_->AdapterCount();
    host->devices_.resize(n);
    host->dosNames_.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
        if (host->sim_->Present(i) && !host->Publish(i, error)) return nullptr;
    }
    return host;
}

std::unique_ptr<InProcessSim> InProcessSim::Start(const std::string& nameOrPath, std::string* error) {
    auto s = LoadScenario(nameOrPath, error);
    if (!s) return nullptr;
    return Start(std::move(*s), error);
}

InProcessSim::~InProcessSim() {
    for (std::size_t i = 0; i < devices_.size(); ++i) Withdraw(i);
}

bool InProcessSim::Publish(std::size_t adapter, std::string* error) {
    // A filled slot means the adapter is already published, so a repeated InsertCard does not add
    // a second set of objects.
    if (!devices_[adapter].empty()) return true;
    Simulator* sim = sim_.get();
    for (const platform::DeviceObjectName& object : sim->DeviceObjects(adapter)) {
        // Each handler holds a raw simulator pointer and the adapter index. The destructor body
        // clears devices_ before the member sim_ is destroyed.
        devices_[adapter].push_back(std::make_unique<platform::InProcessDevice>(
            object, [sim, adapter](platform::DeviceRequest& r) { return sim->Handle(adapter, r); }));
    }
    for (const auto& [name, target] : sim->DosNames(adapter)) {
        if (!win::DefineDosDevice(win::DDD_RAW_TARGET_PATH, name.c_str(), target.c_str())) {
            if (error) *error = "cannot define the DOS name " + name + " (error " + std::to_string(win::GetLastError()) + ")";
            // Removes this adapter's device objects and the names defined so far before reporting
            // the failure.
            Withdraw(adapter);
            return false;
        }
        dosNames_[adapter].emplace_back(name, target);
    }
    return true;
}

void InProcessSim::Withdraw(std::size_t adapter) {
    devices_[adapter].clear();
    for (const auto& [name, target] : dosNames_[adapter]) {
        win::DefineDosDevice(win::DDD_RAW_TARGET_PATH | win::DDD_REMOVE_DEFINITION | win::DDD_EXACT_MATCH_ON_REMOVE,
                             name.c_str(), target.c_str());
    }
    dosNames_[adapter].clear();
}

void InProcessSim::RemoveCard(std::size_t adapter) {
    if (adapter >= devices_.size()) return;
    sim_->SetPresent(adapter, false);
    Withdraw(adapter);
}

void InProcessSim::InsertCard(std::size_t adapter) {
    if (adapter >= devices_.size()) return;
    sim_->SetPresent(adapter, true);
    Publish(adapter, nullptr);
}

}  // namespace sim
