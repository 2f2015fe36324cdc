// The host's 19 services are the shared host harness's service table; zpkhost names them
// as its own. Each call goes to the one active ServiceHost: the record store of the import
// command, or the scripted host of a validator check.
#pragma once

#include "host_harness/service_table.hpp"

namespace zpkhost {

using varlo::harness::kServiceSlots;
using varlo::harness::kServiceVersion;
using varlo::harness::ServiceArray;
using varlo::harness::ServiceHost;
using varlo::harness::ServiceTable;
using varlo::harness::SetActiveServiceHost;

}  // namespace zpkhost
