// The Windows side of the simulated machine, shared by the simulated program
// and the tool doubles: reading and writing the description file, the
// partitions' folders, and their drive letters through Wine's mount manager.
#pragma once

#include <optional>
#include <string>

#include "machine_description.h"

namespace velmora::simulation {

// The environment variable that names the description for the doubles; the
// simulated program sets it for every tool it starts.
inline constexpr wchar_t kMachineVariable[] = L"VELMORA_MACHINE";

// The description named by VELMORA_MACHINE; empty when it is not set.
std::wstring machineFileFromEnvironment();

// Reads the description; empty when the file is missing or has no [machine].
std::optional<MachineDescription> readMachine(const std::wstring& file);
// Replaces the description in one step (a reader sees the old or the new
// file, never half of one); false on failure.
bool writeMachine(const std::wstring& file, const MachineDescription& machine);

// The folder beside the description that stands for the partition; made
// when missing.
std::wstring partitionFolder(const std::wstring& machineFile, std::uint32_t disk, std::uint32_t partition);

// Gives `letter` to `folder` through Wine's mount manager: the letter then
// exists in every process at once, as a removable drive. False when not
// under Wine or when the manager refuses.
bool defineDriveLetter(wchar_t letter, const std::wstring& folder);
// Takes the letter away again; false when it could not.
bool removeDriveLetter(wchar_t letter);

// Gives every described letter of the disks that do not hold the system to
// its partition's folder, or takes them all away (`release`).
void mountMachineLetters(const std::wstring& machineFile, const MachineDescription& machine, bool release = false);

// The inventory pass of the simulated machine: the disks of the description
// (none when it cannot be read). Each pass is recorded (records\machine.txt)
// and, with [machine] inventoryPause=MS in the scenario, takes that long.
void buildSimulatedInventory(const std::wstring& machineFile, DiskInventory& inventory);
ProtectedDisks readSimulatedProtectedDisks(const std::wstring& machineFile);

// Everything in a folder goes; the folder stays.
void emptyFolder(const std::wstring& folder);

}  // namespace velmora::simulation
