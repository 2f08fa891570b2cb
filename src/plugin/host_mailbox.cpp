/*
 * Creates, maps and unmaps the shared page: Create builds a mailbox in a new anonymous memory
 * file, Map attaches to an existing descriptor, and the destructor unmaps.
 */
#include "host_mailbox.h"

#include <sys/mman.h>
#include <unistd.h>

#include <new>

namespace skitterun {

TMailboxMapping& TMailboxMapping::operator=(TMailboxMapping&& other) noexcept {
  if (this != &other) {
    TMailboxMapping gone(std::exchange(mailbox_, std::exchange(other.mailbox_, nullptr)));
  }
  return *this;
}

TMailboxMapping::~TMailboxMapping() {
  if (mailbox_) munmap(mailbox_, HostMailboxSize);
}

TMailboxMapping TMailboxMapping::Create(TFd& descriptor) {
  TFd page(memfd_create("skitterun-mailbox", MFD_CLOEXEC));
  if (!page.valid() || ftruncate(page.get(), HostMailboxSize) != 0) return {};
  TMailboxMapping mapping = Map(page.get());
  if (!mapping) return {};
  // Constructed here and not in Map, so that a side mapping the page later finds the words as they
  // stand instead of resetting them.
  new (mapping.mailbox_) THostMailbox;
  descriptor = std::move(page);
  return mapping;
}

TMailboxMapping TMailboxMapping::Map(int descriptor) {
  void* page = mmap(nullptr, HostMailboxSize, PROT_READ | PROT_WRITE, MAP_SHARED, descriptor, 0);
  if (page == MAP_FAILED) return {};
  return TMailboxMapping(static_cast<THostMailbox*>(page));
}

}  // namespace skitterun
