#include "image/CacheQueue.h"

#include <unistd.h>

#include <algorithm>

namespace velmarond::image {

TSourceFile::~TSourceFile() {
  if (Descriptor >= 0) ::close(Descriptor);
}

TCacheQueue::TCacheQueue(std::uint32_t blockLimit, TCacheContent content)
    : Limit(blockLimit < 2 ? 2 : blockLimit), TakesExtents(content == TCacheContent::BytesOrSourceExtents) {}

TCacheBlock TCacheQueue::NewBlock() {
  {
    std::lock_guard lock(Guard);
    if (!Spare.empty()) {
      TCacheBlock block = std::move(Spare.back());
      Spare.pop_back();
      return block;
    }
  }
  TCacheBlock block;
  block.Data = std::make_unique_for_overwrite<std::uint8_t[]>(CacheBlockBytes);
  return block;
}

bool TCacheQueue::Commit(TCacheBlock block) {
  std::unique_lock lock(Guard);
  if (Committed.size() >= Limit) {
    if (!Ready) {
      Ready = true;
      Changed.notify_all();
    }
    ProducerWaiting = true;
    Changed.wait(lock, [this] { return IsAborted || Committed.size() <= Limit - Limit / 8; });
    ProducerWaiting = false;
  }
  if (IsAborted) return false;
  Committed.push_back(std::move(block));
  if (WriterWants != 0 && Committed.size() >= WriterWants) Changed.notify_all();
  return true;
}

void TCacheQueue::FinishProducing() {
  std::lock_guard lock(Guard);
  Produced = true;
  Ready = true;
  Changed.notify_all();
}

TCacheQueue::TTake TCacheQueue::Take(std::vector<TCacheBlock>& blocks, std::size_t max) {
  std::unique_lock lock(Guard);
  // A full queue always satisfies the writer, so the two sides never wait for each other.
  const std::size_t wanted = std::clamp<std::size_t>(max, 1, Limit);
  WriterWants = wanted;
  Changed.wait(lock, [&] { return IsAborted || Committed.size() >= wanted || Produced; });
  WriterWants = 0;
  if (IsAborted) return TTake::Aborted;
  if (Committed.empty()) return TTake::End;
  while (!Committed.empty() && blocks.size() < max) {
    blocks.push_back(std::move(Committed.front()));
    Committed.pop_front();
  }
  if (ProducerWaiting && Committed.size() <= Limit - Limit / 8) Changed.notify_all();
  return TTake::Block;
}

void TCacheQueue::Recycle(TCacheBlock block) {
  if (!block.Data) return;  // a source extent: letting go of it may close its file
  block.Source.reset();
  // Every block is kept for reuse: there are never more than were alive at once, and a fresh one
  // would cost an allocation per 64 KiB.
  std::lock_guard lock(Guard);
  Spare.push_back(std::move(block));
}

bool TCacheQueue::WaitReady() {
  std::unique_lock lock(Guard);
  Changed.wait(lock, [this] { return IsAborted || Ready; });
  return !IsAborted;
}

void TCacheQueue::WaitProduced() {
  std::unique_lock lock(Guard);
  Changed.wait(lock, [this] { return Produced; });
}

void TCacheQueue::Abort() {
  std::lock_guard lock(Guard);
  IsAborted = true;
  Changed.notify_all();
}

bool TCacheQueue::Aborted() const {
  std::lock_guard lock(Guard);
  return IsAborted;
}

std::uint64_t TCacheQueue::CommittedBytes() const {
  std::lock_guard lock(Guard);
  return std::uint64_t{Committed.size()} * CacheBlockBytes;
}

}  // namespace velmarond::image
