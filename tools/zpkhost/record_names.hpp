// The name of a record file: the header's identifier and start time, made unique among
// the names already used in the batch.
#pragma once

#include <cstdint>
#include <set>
#include <string>

namespace zpkhost {

std::string UniqueRecordName(const std::uint8_t* header, const std::set<std::string>& used);

}  // namespace zpkhost
