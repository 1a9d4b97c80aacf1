/*
 * Default host services for the UI library: allocation goes to malloc and free, the cursor calls
 * report that nothing was done, and the audio calls do nothing and return 0.
 */
#include "host_services.h"

#include <cstdlib>

namespace Tarnis {

void* CDefaultAllocImpl::Alloc(std::size_t& size) {
    return std::malloc(size);
}

void CDefaultAllocImpl::Free(void* block, std::uintptr_t /*reserved*/) {
    std::free(block);
}

bool CDefaultSysAPIManager::ClipCursor(const TRect* /*rect*/) {
    return false;
}

std::uintptr_t CDefaultSysAPIManager::SetCursor(std::uintptr_t /*cursor*/,
                                                std::uintptr_t /*reserved*/) {
    return 0;
}

std::int32_t CDefaultAudioPlayer::Play(std::uintptr_t /*sound*/) {
    return 0;
}

std::int32_t CDefaultAudioPlayer::Stop(std::uintptr_t /*sound*/) {
    return 0;
}

void CDefaultAudioPlayer::SetVolume(std::uintptr_t /*volume*/) {}

}  // namespace Tarnis
