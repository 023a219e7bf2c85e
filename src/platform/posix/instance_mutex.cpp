// Off Windows there is no kernel mutex: the activation request decides.
#include "platform/instance_mutex.h"

namespace cvn::platform
{
InstanceMutex::InstanceMutex(InstanceMutex&&) noexcept = default;
InstanceMutex& InstanceMutex::operator=(InstanceMutex&&) noexcept = default;
InstanceMutex::~InstanceMutex() = default;

MutexProbe InstanceMutex::probe(const std::string&) noexcept
{
    return MutexProbe::undetermined;
}

void InstanceMutex::close() noexcept {}
} // namespace cvn::platform
