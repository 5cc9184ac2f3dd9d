// The Windows implementations of the migration workers' seams.
#pragma once

#include <string>

#include "common/notifier.h"
#include "disk/usb_disk_list.h"
#include "migration/migration_services.h"
#include "migration/pe_builder.h"

namespace velmora {

MigrationFiles& systemMigrationFiles();
// WIMGAPI.DLL from the system directory, loaded on first use.
WimImaging& systemWimImaging();

// The PE builder on this machine's disks, tools and files.
PeBuilderServices systemPeBuilderServices(DiskList& diskList, Notifier& notifier);

// GetSourcePath with the configuration beside the program, on a copy of the
// disk list taken under its lock.
std::wstring systemSourcePath(DiskList& diskList);

}  // namespace velmora
