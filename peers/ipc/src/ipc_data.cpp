/*
 * Defines the special members out of line; constructing from nullptr gives the same message as
 * default construction.
 */
#include "ipc/ipc_data.h"

CIPCData::CIPCData() = default;
CIPCData::CIPCData(std::nullptr_t) {}
CIPCData::CIPCData(const CIPCData&) = default;
CIPCData::CIPCData(CIPCData&&) noexcept = default;
CIPCData& CIPCData::operator=(const CIPCData&) = default;
CIPCData& CIPCData::operator=(CIPCData&&) noexcept = default;
CIPCData::~CIPCData() = default;
